/*
 * Prints benchmark figures as tab-separated FIGURE lines and judges each against its goal. Report
 * checks the value with Met, writes it to four significant digits and the limit as exactly as it
 * reads back with Quantity, phrases the goal with GoalText, and prints through PrintLine.
 * PrintLine flushes, so each line reaches the output at once. ReportReference and ReportUnmeasured
 * print the same form of line with a dash for the goal; ReportUnmeasured also ends the benchmark
 * with its reason as the error.
 */
#include "Figure.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace figures {
namespace {

// Four significant digits: 1234.567 is shown as 1235, and 0.012345 as 0.01235.
constexpr int kShownDigits = 4;

bool Met(double value, Goal goal, double limit) {
    switch (goal) {
    case Goal::Under:
        return value < limit;
    case Goal::AtMost:
        return value <= limit;
    case Goal::Within:
        return std::fabs(value) <= limit;
    case Goal::FromZeroTo:
        return value >= 0 && value <= limit;
    }
    // A value outside the enumeration meets no goal.
    return false;
}

// The number and its unit; `digits` significant digits, or as many as it takes to read it back when 0.
std::string Quantity(double value, std::string_view unit, int digits = 0) {
    char number[64];
    const auto written =
        digits > 0 ? std::to_chars(number, number + sizeof number, value, std::chars_format::general, digits)
                   : std::to_chars(number, number + sizeof number, value);
    return std::string(number, written.ptr) + " " + std::string(unit);
}

std::string GoalText(Goal goal, double limit, std::string_view unit) {
    switch (goal) {
    case Goal::Under:
        return "under " + Quantity(limit, unit);
    case Goal::AtMost:
        return "at most " + Quantity(limit, unit);
    case Goal::Within:
        return "within +- " + Quantity(limit, unit);
    case Goal::FromZeroTo:
        return "0 to " + Quantity(limit, unit);
    }
    return {};
}

void PrintLine(std::string_view name, std::string_view value, std::string_view goal,
               std::string_view verdict) {
    std::printf("FIGURE\t%.*s\t%.*s\t%.*s\t%.*s\n", static_cast<int>(name.size()), name.data(),
                static_cast<int>(value.size()), value.data(), static_cast<int>(goal.size()), goal.data(),
                static_cast<int>(verdict.size()), verdict.data());
    std::fflush(stdout);
}

} // namespace

bool Report(std::string_view name, double value, std::string_view unit, Goal goal, double limit) {
    // Met alone would take minus infinity as under any limit, so a value that is not finite is
    // always missed.
    const bool met = std::isfinite(value) && Met(value, goal, limit);
    PrintLine(name, Quantity(value, unit, kShownDigits), GoalText(goal, limit, unit), met ? "met" : "MISSED");
    return met;
}

void ReportReference(std::string_view name, double value, std::string_view unit) {
    PrintLine(name, Quantity(value, unit, kShownDigits), "-", "reference");
}

void ReportUnmeasured(benchmark::State& state, std::string_view name, const char* why) {
    PrintLine(name, "not measured: " + std::string(why), "-", "MISSED");
    state.SkipWithError(why);
}

} // namespace figures
