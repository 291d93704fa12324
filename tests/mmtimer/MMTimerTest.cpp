/*
 * Tests the callback timer. timeSetEvent starts a timer that calls a function with the timer's id
 * and a user value, and timeKillEvent stops it. Each test passes the address of a Calls record as
 * that user value. The callback then writes into the record while the test reads it, so every
 * field is atomic. CalledAtLeast polls the record, and fixed sleeps show that no call comes after
 * a timer is over.
 */
#include "MMTimer.h"
#include "WaitFor.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

struct Calls {
    std::atomic<int> count = 0;
    std::atomic<UINT> lastId = 0;
    // The start values of 99 make a call that writes 0 into these fields visible.
    std::atomic<UINT> lastMessage = 99;
    std::atomic<DWORD_PTR> lastReserved = 99;
};

void Count(UINT timerId, UINT message, DWORD_PTR user, DWORD_PTR reserved1, DWORD_PTR reserved2) {
    // The user value is the address that UserOf made from the test's Calls record.
    auto* calls = reinterpret_cast<Calls*>(user);
    calls->lastId = timerId;
    calls->lastMessage = message;
    // Both reserved arguments are folded into one field, so one check shows that both were zero.
    calls->lastReserved = reserved1 | reserved2;
    ++calls->count;
}

DWORD_PTR UserOf(Calls& calls) {
    return reinterpret_cast<DWORD_PTR>(&calls);
}

void CountAndKillItself(UINT timerId, UINT message, DWORD_PTR user, DWORD_PTR reserved1,
                        DWORD_PTR reserved2) {
    Count(timerId, message, user, reserved1, reserved2);
    // The timer is killed from within its own callback.
    timeKillEvent(timerId);
}

// Waits until the callback has been called at least n times; false when the limit passes first.
bool CalledAtLeast(const Calls& calls, int n, std::chrono::milliseconds limit = 10s) {
    return WaitFor([&] { return calls.count >= n; }, limit);
}

} // namespace

TEST(MMTimer, APeriodicTimerTicksOnItsScheduleAndNeverAhead) {
    Calls calls;
    auto start = Clock::now();
    MMRESULT id = timeSetEvent(2, 0, Count, UserOf(calls), TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    std::this_thread::sleep_for(200ms);
    int ticks = calls.count;
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    EXPECT_GE(ticks, 1);
    // A 2 ms period allows at most one call per 2 ms plus one. For example, 201 ms elapsed allows
    // 101 calls.
    EXPECT_LE(ticks, elapsed / 2 + 1);
    EXPECT_EQ(calls.lastId, id);
    EXPECT_EQ(calls.lastMessage, 0u);
    EXPECT_EQ(calls.lastReserved, 0u);
}

// A timer that is over calls no more: killed after some ticks, a one-shot after its call, or one that
// its own callback killed.
TEST(MMTimer, ATimerThatIsOverCallsNoMore) {
    const struct {
        const char* what;
        UINT delay;
        UINT kind;
        LPTIMECALLBACK callback;
        int callsBefore; // waited for before the timer is over
        bool killed;     // killed by the test then
    } cases[] = {
        {"killed", 2, TIME_PERIODIC, Count, 3, true},
        {"one-shot", 5, TIME_ONESHOT, Count, 1, false},
        {"killed by its callback", 2, TIME_PERIODIC, CountAndKillItself, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Calls calls;
        MMRESULT id = timeSetEvent(c.delay, 0, c.callback, UserOf(calls), c.kind);
        ASSERT_NE(id, 0u);
        // Waits up to 10 s for the calls the case needs before the timer counts as over.
        ASSERT_TRUE(CalledAtLeast(calls, c.callsBefore));
        if (c.killed) {
            ASSERT_EQ(timeKillEvent(id), TIMERR_NOERROR);
            // A second kill of the same timer is refused.
            EXPECT_EQ(timeKillEvent(id), TIMERR_NOCANDO);
        }
        const int over = calls.count;
        if (!c.killed) {
            // A one-shot timer, and a timer killed in its first callback, must each have been
            // called exactly once.
            EXPECT_EQ(over, 1);
        }
        // Thirty more milliseconds must bring no further call.
        std::this_thread::sleep_for(30ms);
        EXPECT_EQ(calls.count, over);
    }
}

TEST(MMTimer, ImpossibleTimersAreNotStarted) {
    Calls calls;
    // A zero delay, a null callback and an unknown kind 7 each return id 0.
    EXPECT_EQ(timeSetEvent(0, 0, Count, UserOf(calls), TIME_PERIODIC), 0u);
    EXPECT_EQ(timeSetEvent(2, 0, nullptr, 0, TIME_PERIODIC), 0u);
    EXPECT_EQ(timeSetEvent(2, 0, Count, UserOf(calls), 7), 0u);
    EXPECT_EQ(timeKillEvent(0), TIMERR_NOCANDO);
}

TEST(MMTimer, OnlySoManyTimersRunAtOnce) {
    Calls calls;
    std::vector<MMRESULT> running;
    for (UINT i = 0; i < kMaxRunningTimers; ++i) {
        running.push_back(timeSetEvent(1000, 0, Count, UserOf(calls), TIME_PERIODIC));
        EXPECT_NE(running.back(), 0u);
    }
    EXPECT_EQ(timeSetEvent(1000, 0, Count, UserOf(calls), TIME_PERIODIC), 0u);
    timeKillEvent(running.back());
    // Killing one running timer frees a place for a new one.
    running.back() = timeSetEvent(1000, 0, Count, UserOf(calls), TIME_PERIODIC);
    EXPECT_NE(running.back(), 0u);
    for (MMRESULT id : running)
        timeKillEvent(id);
}
