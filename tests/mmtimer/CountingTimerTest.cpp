// The counting timer: ticks read off the monotonic clock, no thread of its own.
#include "MMTimer.h"
#include "ThreadCount.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

long long WholePeriods(Clock::duration span, std::chrono::milliseconds period) {
    // Integer division of durations counts whole periods only. For example, 25 ms over a 7 ms
    // period gives 3.
    return span / period;
}

// A callback that does nothing, used to start timers that call a function.
void Idle(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {}

} // namespace

// The lower bound uses the shortest span the timer could have run, from after its start to before
// the question. The upper bound uses the longest, from before its start to after the question. The
// ticks must lie between the two wherever the calls really happened.
TEST(CountingTimer, CountsTheWholePeriodsBetweenItsStartAndTheQuestion) {
    for (UINT delay : {2u, 7u}) {
        SCOPED_TRACE(delay);
        const auto period = std::chrono::milliseconds(delay);
        const auto beforeStart = Clock::now();
        MMRESULT id = timeSetCountingEvent(delay);
        const auto afterStart = Clock::now();
        ASSERT_NE(id, 0u);
        for (int question = 0; question < 3; ++question) {
            std::this_thread::sleep_for(25ms);
            // The preset shows whether the call wrote the count at all.
            DWORD ticks = 12345;
            const auto beforeQuestion = Clock::now();
            ASSERT_EQ(timeGetEventTicks(id, &ticks), TIMERR_NOERROR);
            const auto afterQuestion = Clock::now();
            EXPECT_GE(ticks, WholePeriods(beforeQuestion - afterStart, period));
            EXPECT_LE(ticks, WholePeriods(afterQuestion - beforeStart, period));
        }
        EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    }
}

TEST(CountingTimer, RunsNoThread) {
    // The thread count is read before the timer starts and again while it runs for 20 ms, and the
    // two must be equal.
    const std::size_t before = ThreadsOfThisProcess();
    MMRESULT id = timeSetCountingEvent(2);
    ASSERT_NE(id, 0u);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(ThreadsOfThisProcess(), before);
    timeKillEvent(id);
}

TEST(CountingTimer, AKilledOrUnknownTimerHasNoTicks) {
    MMRESULT id = timeSetCountingEvent(2);
    ASSERT_NE(id, 0u);
    ASSERT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    // The count stays 77 through every failed call below, so a refused question writes nothing.
    DWORD ticks = 77;
    EXPECT_EQ(timeGetEventTicks(id, &ticks), TIMERR_NOCANDO);
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOCANDO);
    EXPECT_EQ(timeGetEventTicks(0, &ticks), TIMERR_NOCANDO);
    EXPECT_EQ(ticks, 77u);

    // A timer with a callback has no ticks to tell either.
    MMRESULT calling = timeSetEvent(1000, 0, Idle, 0, TIME_PERIODIC);
    ASSERT_NE(calling, 0u);
    EXPECT_EQ(timeGetEventTicks(calling, &ticks), TIMERR_NOCANDO);
    timeKillEvent(calling);
}

TEST(CountingTimer, ImpossibleDelaysStartNothing) {
    // A delay of 0 or of 1000001 returns id 0.
    EXPECT_EQ(timeSetCountingEvent(0), 0u);
    EXPECT_EQ(timeSetCountingEvent(1000001), 0u);
}

TEST(CountingTimer, SharesTheLimitOfRunningTimersWithTimersThatCall) {
    // Either kind fills the places the other would take.
    const struct {
        const char* filledWith;
        MMRESULT (*start)();
        MMRESULT (*other)();
    } cases[] = {
        {"counting timers", [] { return timeSetCountingEvent(1000); },
         [] { return timeSetEvent(1000, 0, Idle, 0, TIME_PERIODIC); }},
        {"timers that call", [] { return timeSetEvent(1000, 0, Idle, 0, TIME_PERIODIC); },
         [] { return timeSetCountingEvent(1000); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filledWith);
        std::vector<MMRESULT> running;
        // Timers of one kind are started until a start returns 0.
        for (MMRESULT id; (id = c.start()) != 0;)
            running.push_back(id);
        EXPECT_EQ(running.size(), kMaxRunningTimers);
        // Once the limit is reached, the other kind is refused as well.
        EXPECT_EQ(c.other(), 0u);
        timeKillEvent(running.back());
        // The freed place goes to the other kind, and its id replaces the killed one so the final
        // loop stops it too.
        running.back() = c.other();
        EXPECT_NE(running.back(), 0u);
        for (MMRESULT id : running)
            timeKillEvent(id);
    }
}
