#include "Clock.h"
#include "Messages.h"
#include "MessagesTestSeam.h"
#include "WaitHelpers.h"

#include <QApplication>
#include <chrono>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>

using namespace std::chrono_literals;

namespace {

// With an application, as every program has, a wait runs the event loop;
// without one it polls the descriptors itself.
enum class WaitKind { InTheEventLoop, WithoutAnEventLoop };

const char* NameOf(WaitKind kind) {
    return kind == WaitKind::InTheEventLoop ? "InTheEventLoop" : "WithoutAnEventLoop";
}

void PrintTo(WaitKind kind, std::ostream* os) {
    *os << NameOf(kind);
}

std::string NameOfCase(const testing::TestParamInfo<WaitKind>& info) {
    return NameOf(info.param);
}

// No wait lasts longer, whether a notice comes or not.
constexpr std::chrono::milliseconds kLongestWait = 1s;

std::chrono::nanoseconds CpuTimeOfThisProcess() {
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

// Waits on a silent line, as the exchange waits on its port, while the
// thread's real notice of a setting of the system clock is made to come.
class ClockSetNotice : public testing::TestWithParam<WaitKind> {
  protected:
    void SetUp() override {
        if (GetParam() == WaitKind::InTheEventLoop) {
            application_.emplace(argc_, argv_);
            vcl::ProcessMessages(); // what starting the application has posted
        }
        ASSERT_EQ(QCoreApplication::instance() != nullptr, GetParam() == WaitKind::InTheEventLoop);
    }

    // One wait for a deadline the given seconds ahead; how long it lasted.
    std::chrono::steady_clock::duration OneWait(double seconds) {
        auto start = std::chrono::steady_clock::now();
        vcl::WaitForInputOrMessage(line_.readEnd(), SecondsFromNow(seconds));
        return std::chrono::steady_clock::now() - start;
    }

    // Waits pass after pass, as callers do, until the clock is past a deadline the given seconds ahead.
    void WaitUntilPast(double seconds) {
        double deadline = SecondsFromNow(seconds);
        while (!(deadline < vcl::Now()))
            vcl::WaitForInputOrMessage(line_.readEnd(), deadline);
    }

    Pipe line_; // nothing is ever put into it

  private:
    static inline int argc_ = 1;
    static inline char name_[] = "vcl_clock_set_notice";
    static inline char* argv_[] = {name_, nullptr};
    std::optional<QApplication> application_;
};

TEST_P(ClockSetNotice, EndsTheWaitAtOnce) {
    // Several notices, so that one late wake-up on a loaded machine does not decide.
    constexpr int kNotices = 5;
    std::chrono::steady_clock::duration waited{};
    for (int notice = 0; notice < kNotices; ++notice) {
        ASSERT_TRUE(vcl::detail::GiveThisThreadsClockSetNotice());
        waited += OneWait(30);
    }
    // Unnoticed, every one of the waits would have lasted the longest wait.
    EXPECT_LT(waited, kNotices * kLongestWait / 2);
}

TEST_P(ClockSetNotice, IsTakenSoTheNextWaitLastsUntilItsDeadline) {
    ASSERT_TRUE(vcl::detail::GiveThisThreadsClockSetNotice());
    OneWait(30);
    double deadline = SecondsFromNow(0.3);
    vcl::WaitForInputOrMessage(line_.readEnd(), deadline);
    EXPECT_LT(deadline, vcl::Now()) << "it ended " << (deadline - vcl::Now()) * vcl::kMillisecondsPerDay
                                    << " ms before its deadline";
}

TEST_P(ClockSetNotice, LeavesTheWaitsAfterItIdle) {
    ASSERT_TRUE(vcl::detail::GiveThisThreadsClockSetNotice());
    auto wallStart = std::chrono::steady_clock::now();
    auto cpuStart = CpuTimeOfThisProcess();
    for (int pass = 0; pass < 3; ++pass)
        WaitUntilPast(0.2);
    auto wall = std::chrono::steady_clock::now() - wallStart;
    auto cpu = CpuTimeOfThisProcess() - cpuStart;
    // Waits that return at once would spin through nearly all of the time;
    // the bound leaves room for a loaded machine.
    EXPECT_LT(cpu, wall / 4);
}

INSTANTIATE_TEST_SUITE_P(Waits, ClockSetNotice,
                         testing::Values(WaitKind::InTheEventLoop, WaitKind::WithoutAnEventLoop), NameOfCase);

} // namespace
