#pragma once

// A benchmark's figure beside its goal. Each is printed on a line of its own,
//
//     FIGURE<tab>name<tab>value unit<tab>goal<tab>met | MISSED | reference
//
// which scripts/bench gathers into its closing table; a figure that could not
// be measured is MISSED. Numbers are written with a decimal point whatever the
// locale.
#include <benchmark/benchmark.h>
#include <string_view>

namespace figures {

enum class Goal {
    Under,  // value < limit
    AtMost, // value <= limit
    Within, // |value| <= limit
    // 0 <= value <= limit: a time held against what a real line takes, which it can exceed by at
    // most the limit and never undercut
    FromZeroTo,
};

// Prints the line; true when the goal is met.
bool Report(std::string_view name, double value, std::string_view unit, Goal goal, double limit);
// A figure without a goal, printed beside those that have one to explain them.
void ReportReference(std::string_view name, double value, std::string_view unit);
// A figure that could not be measured, with the reason; the benchmark ends with that error.
void ReportUnmeasured(benchmark::State& state, std::string_view name, const char* why);

} // namespace figures
