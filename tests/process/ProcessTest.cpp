/*
 * Checks that SetPriorityClass lowers the nice value of the caller and of a second live thread for
 * the real-time class, that the normal class puts both back to 0, and that a foreign handle or an
 * unknown class fails with the matching last error. NiceOf and OtherThread let each test read the
 * nice value of a thread other than the caller.
 */
#include "Process.h"

#include "AnyNiceAllowed.h"

#include <future>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

// With PRIO_PROCESS and a thread id, getpriority on Linux reads that one thread's nice value; 0
// means the calling thread.
int NiceOf(pid_t thread) {
    return getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
}

// A second thread of the process, waiting until the object goes.
class OtherThread {
  public:
    // Declaration order matters: both promises exist before thread_ starts, and id_ is set only
    // after the new thread has reported its id, so id() is valid as soon as construction returns.
    OtherThread()
        : thread_([this] {
              started_.set_value(static_cast<pid_t>(syscall(SYS_gettid)));
              done_.get_future().wait();
          }),
          id_(started_.get_future().get()) {}
    // Releases the waiting thread before joining it; joining first would block forever.
    ~OtherThread() {
        done_.set_value();
        thread_.join();
    }
    OtherThread(const OtherThread&) = delete;
    OtherThread& operator=(const OtherThread&) = delete;
    pid_t id() const { return id_; }

  private:
    std::promise<pid_t> started_;
    std::promise<void> done_;
    std::thread thread_;
    pid_t id_;
};

} // namespace

TEST(Process, RealTimeLowersTheNiceOfEveryThreadAsFarAsAllowedAndNormalRestoresZero) {
    // Every expectation below, including the return to 0, assumes the process started at 0.
    if (NiceOf(0) != 0) GTEST_SKIP() << "started at another nice value";
    const OtherThread other;
    const pid_t otherThread = other.id();

    BOOL raised = SetPriorityClass(GetCurrentProcess(), REALTIME_PRIORITY_CLASS);
    bool privileged = geteuid() == 0;
    // Without root the lowest allowed nice value may be 0, so an ordinary user is only required
    // not to end up with a higher nice value.
    if (privileged) {
        EXPECT_TRUE(raised);
        EXPECT_EQ(NiceOf(0), -20);
        EXPECT_EQ(NiceOf(otherThread), -20);
    } else {
        EXPECT_LE(NiceOf(0), 0);
    }
    EXPECT_TRUE(SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS));
    EXPECT_EQ(NiceOf(0), 0);
    EXPECT_EQ(NiceOf(otherThread), 0);
}

// What an ordinary user cannot see on the system itself: with every nice value allowed, the real-time
// class goes all the way to -20 on every thread, from any starting value, and the normal class back to 0.
TEST(Process, WithEveryNiceAllowedRealTimeIsTheHighestOnEveryThread) {
    const int systemNice = NiceOf(0);
    AnyNiceAllowed allowed(5);
    const OtherThread other;
    const pid_t otherThread = other.id();

    EXPECT_TRUE(SetPriorityClass(GetCurrentProcess(), REALTIME_PRIORITY_CLASS));
    EXPECT_EQ(allowed.NiceOf(), -20);
    EXPECT_EQ(allowed.NiceOf(otherThread), -20);
    EXPECT_TRUE(SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS));
    EXPECT_EQ(allowed.NiceOf(), 0);
    EXPECT_EQ(allowed.NiceOf(otherThread), 0);
    EXPECT_EQ(NiceOf(0), systemNice) << "the system's own value stays untouched";
}

TEST(Process, OnlyTheCurrentProcessAndKnownClassesAreAccepted) {
    EXPECT_FALSE(SetPriorityClass(1234, NORMAL_PRIORITY_CLASS));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(SetPriorityClass(GetCurrentProcess(), 0x7));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}
