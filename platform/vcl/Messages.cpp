#include "Messages.h"

#include "Clock.h"
#include "MessagesTestSeam.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <optional>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace vcl {
namespace {

// The longest single wait, so that a change of the local time's offset (a
// time zone or summer time) is seen soon. A setting of the clock itself is
// seen at once (ClockSetNotice).
constexpr double kLongestWaitMs = 1000.0;

// A descriptor that becomes readable when the system clock is set: a timer
// on the calendar clock, armed far in the future, that the kernel cancels at
// every setting of the clock. One per thread, kept for the thread's life.
class ClockSetNotice {
  public:
    ClockSetNotice() : fd_(timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC)) { Arm(); }
    ~ClockSetNotice() {
        if (fd_ >= 0) close(fd_);
    }
    ClockSetNotice(const ClockSetNotice&) = delete;
    ClockSetNotice& operator=(const ClockSetNotice&) = delete;

    // -1 when the system gives no such notice; waits then end within
    // kLongestWaitMs as for an offset change.
    int fd() const { return fd_; }

    // After the notice has come: takes it and arms the timer again.
    void Taken() {
        std::uint64_t expirations;
        if (read(fd_, &expirations, sizeof expirations) < 0 && errno == ECANCELED) Arm();
    }

    // Makes the notice come now, as a setting of the clock would: the timer
    // runs out at once. Taken() then leaves it run out, which still reports a
    // later setting of the clock. False when there is no notice.
    bool ComeNow() { return fd_ >= 0 && RunOutIn(0); }

  private:
    void Arm() {
        if (fd_ >= 0) RunOutIn(kTenYears);
    }

    bool RunOutIn(time_t seconds) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        itimerspec expiry{};
        expiry.it_value.tv_sec = now.tv_sec + seconds;
        return timerfd_settime(fd_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &expiry, nullptr) == 0;
    }

    static constexpr time_t kTenYears = 10 * 366 * 86400;
    int fd_;
};

ClockSetNotice& ThisThreadsClockSetNotice() {
    thread_local ClockSetNotice notice;
    return notice;
}

// How long to wait for the clock to read later than deadline; 0 when it does.
int MillisecondsUntilPast(double deadline) {
    double left = (deadline - Now()) * kMillisecondsPerDay;
    if (left < 0) return 0;
    // One more millisecond, so that the clock is past the deadline, not on it.
    return static_cast<int>(std::ceil(std::min(left, kLongestWaitMs))) + 1;
}

// Without an application there are no window events: wait on the descriptor.
void WaitWithoutEventLoop(int fd, int waitMs, ClockSetNotice& clockSet) {
    pollfd entries[2] = {{clockSet.fd(), POLLIN, 0}, {fd, POLLIN, 0}};
    poll(entries, fd >= 0 ? 2 : 1, waitMs);
    if (entries[0].revents) clockSet.Taken();
}

} // namespace

namespace detail {

bool GiveThisThreadsClockSetNotice() {
    return ThisThreadsClockSetNotice().ComeNow();
}

} // namespace detail

void ProcessMessages() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void WaitForInputOrMessage(int fd, double deadline) {
    int waitMs = MillisecondsUntilPast(deadline);
    if (waitMs == 0) return;
    ClockSetNotice& clockSet = ThisThreadsClockSetNotice();
    if (!QCoreApplication::instance()) return WaitWithoutEventLoop(fd, waitMs, clockSet);
    // The notifiers and the timer only wake the event loop; whatever wakes
    // it is handled by the one round of processing below.
    std::optional<QSocketNotifier> readable;
    if (fd >= 0) readable.emplace(fd, QSocketNotifier::Read);
    std::optional<QSocketNotifier> clockWasSet;
    bool clockSetNoticed = false;
    if (clockSet.fd() >= 0) {
        clockWasSet.emplace(clockSet.fd(), QSocketNotifier::Read);
        QObject::connect(&*clockWasSet, &QSocketNotifier::activated, [&] { clockSetNoticed = true; });
    }
    QTimer deadlineTimer;
    deadlineTimer.setTimerType(Qt::PreciseTimer);
    deadlineTimer.setSingleShot(true);
    deadlineTimer.start(waitMs);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (clockSetNoticed) clockSet.Taken();
}

} // namespace vcl
