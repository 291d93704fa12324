#include "MMTimer.h"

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
    std::atomic<UINT> lastMessage = 99;
    std::atomic<DWORD_PTR> lastReserved = 99;
};

void Count(UINT timerId, UINT message, DWORD_PTR user, DWORD_PTR reserved1, DWORD_PTR reserved2) {
    auto* calls = reinterpret_cast<Calls*>(user);
    calls->lastId = timerId;
    calls->lastMessage = message;
    calls->lastReserved = reserved1 | reserved2;
    ++calls->count;
}

DWORD_PTR UserOf(Calls& calls) {
    return reinterpret_cast<DWORD_PTR>(&calls);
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
    EXPECT_LE(ticks, elapsed / 2 + 1);
    EXPECT_EQ(calls.lastId, id);
    EXPECT_EQ(calls.lastMessage, 0u);
    EXPECT_EQ(calls.lastReserved, 0u);
}

TEST(MMTimer, AKilledTimerCallsNoMore) {
    Calls calls;
    MMRESULT id = timeSetEvent(2, 0, Count, UserOf(calls), TIME_PERIODIC);
    ASSERT_NE(id, 0u);
    while (calls.count < 3)
        std::this_thread::sleep_for(2ms);
    ASSERT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    int afterKill = calls.count;
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(calls.count, afterKill);
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOCANDO);
}

TEST(MMTimer, AOneShotTimerCallsOnce) {
    Calls calls;
    MMRESULT id = timeSetEvent(5, 0, Count, UserOf(calls), TIME_ONESHOT);
    ASSERT_NE(id, 0u);
    while (calls.count < 1)
        std::this_thread::sleep_for(2ms);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(calls.count, 1);
}

TEST(MMTimer, ImpossibleTimersAreNotStarted) {
    Calls calls;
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
    running.back() = timeSetEvent(1000, 0, Count, UserOf(calls), TIME_PERIODIC);
    EXPECT_NE(running.back(), 0u);
    for (MMRESULT id : running)
        timeKillEvent(id);
}

namespace {
std::atomic<int> selfKillCalls = 0;
void KillItself(UINT timerId, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    ++selfKillCalls;
    timeKillEvent(timerId);
}
} // namespace

TEST(MMTimer, ACallbackMayKillItsOwnTimer) {
    ASSERT_NE(timeSetEvent(2, 0, KillItself, 0, TIME_PERIODIC), 0u);
    while (selfKillCalls < 1)
        std::this_thread::sleep_for(2ms);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(selfKillCalls, 1);
}
