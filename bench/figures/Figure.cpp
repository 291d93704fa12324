#include "Figure.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace figures {
namespace {

bool Met(double value, Goal goal, double limit) {
    switch (goal) {
    case Goal::Under:
        return value < limit;
    case Goal::AtMost:
        return value <= limit;
    case Goal::Within:
        return std::fabs(value) <= limit;
    }
    return false;
}

std::string GoalText(Goal goal, double limit, std::string_view unit) {
    const char* words = goal == Goal::Under ? "under" : goal == Goal::AtMost ? "at most" : "within +-";
    char text[96];
    std::snprintf(text, sizeof text, "%s %g %.*s", words, limit, static_cast<int>(unit.size()), unit.data());
    return text;
}

void PrintLine(std::string_view name, std::string_view value, std::string_view goal, bool met) {
    std::printf("FIGURE\t%.*s\t%.*s\t%.*s\t%s\n", static_cast<int>(name.size()), name.data(),
                static_cast<int>(value.size()), value.data(), static_cast<int>(goal.size()), goal.data(),
                met ? "met" : "MISSED");
    std::fflush(stdout);
}

} // namespace

bool Report(std::string_view name, double value, std::string_view unit, Goal goal, double limit) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4g %.*s", value, static_cast<int>(unit.size()), unit.data());
    const bool met = std::isfinite(value) && Met(value, goal, limit);
    PrintLine(name, text, GoalText(goal, limit, unit), met);
    return met;
}

void ReportUnmeasured(std::string_view name, std::string_view why) {
    PrintLine(name, "not measured: " + std::string(why), "-", false);
}

} // namespace figures
