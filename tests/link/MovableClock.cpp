/*
 * Defines vcl::Now as the local wall clock in days since 1899-12-30, plus an offset `moved`.
 * MoveAfterNextRead arms a one-read countdown; the read after that adds pendingMove to the offset,
 * which stays until Reset.
 */
#include "MovableClock.h"

#include "vcl/Clock.h"

#include <atomic>
#include <ctime>

namespace {

// Days from 1899-12-30 to 1970-01-01.
constexpr double kUnixEpochDay = 25569.0;

std::atomic<double> moved{0};
std::atomic<double> pendingMove{0};
std::atomic<int> readsBeforeMove{-1}; // -1: no move pending

double LocalClock() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    // tm_gmtoff shifts UTC seconds to local time; at Unix time 0 in UTC the result is exactly
    // 25569.0.
    const double seconds = static_cast<double>(now.tv_sec + local.tm_gmtoff) + now.tv_nsec / 1e9;
    return kUnixEpochDay + seconds / 86400.0;
}

} // namespace

namespace movable_clock {

void MoveAfterNextRead(double days) {
    pendingMove = days;
    readsBeforeMove = 1;
}

void Reset() {
    readsBeforeMove = -1;
    moved = 0;
}

} // namespace movable_clock

double vcl::Now() {
    const double local = LocalClock();
    int before = readsBeforeMove;
    if (before == 0 && readsBeforeMove.compare_exchange_strong(before, -1))
        moved = moved + pendingMove;
    else if (before > 0)
        readsBeforeMove.compare_exchange_strong(before, before - 1);
    return local + moved;
}
