#pragma once

namespace vcl {

// The calendar clock: days since 1899-12-30 00:00 in local time, the time of
// day as the fraction (one second is 1/86400).
double Now();

// Milliseconds in one day, for turning day fractions into waits.
inline constexpr double kMillisecondsPerDay = 86400000.0;

} // namespace vcl
