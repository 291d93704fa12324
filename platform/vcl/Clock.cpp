/*
 * Reads the wall clock and adds the local zone offset, so whole days count local midnights.
 */
#include "Clock.h"

#include <ctime>

namespace vcl {
namespace {
// Days from 1899-12-30 to 1970-01-01.
constexpr double kUnixEpochDay = 25569.0;
} // namespace

double Now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    // tm_gmtoff is seconds east of UTC: at UTC+2, 7200 is added.
    double seconds = static_cast<double>(now.tv_sec + local.tm_gmtoff) + now.tv_nsec / 1e9;
    return kUnixEpochDay + seconds / 86400.0;
}

} // namespace vcl
