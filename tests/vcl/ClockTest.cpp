#include "Clock.h"

#include <QDateTime>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

namespace {

// The same calendar day number, worked out by Qt from the local date and time.
double DaysOf(const QDateTime& local) {
    return QDate(1899, 12, 30).daysTo(local.date()) + local.time().msecsSinceStartOfDay() / 86400000.0;
}

class TimeZone {
  public:
    explicit TimeZone(const char* zone)
        : had_(std::getenv("TZ") != nullptr), old_(had_ ? std::getenv("TZ") : "") {
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone() {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    bool had_;
    std::string old_;
};

constexpr double kOneSecond = 1.0 / 86400;

} // namespace

TEST(Clock, NowCountsLocalDaysSince18991230) {
    double before = DaysOf(QDateTime::currentDateTime());
    double now = vcl::Now();
    double after = DaysOf(QDateTime::currentDateTime());
    EXPECT_GE(now, before - kOneSecond);
    EXPECT_LE(now, after + kOneSecond);
}

TEST(Clock, NowFollowsTheLocalTimeZone) {
    double utc, east;
    {
        TimeZone zone("UTC0");
        utc = vcl::Now();
    }
    {
        TimeZone zone("XYZ-3");
        east = vcl::Now();
    }
    EXPECT_NEAR(east - utc, 3.0 / 24, kOneSecond);
}

TEST(Clock, NowHasTheResolutionOfMilliseconds) {
    // The smallest of a few steps: a busy machine may preempt the test between two readings.
    double smallestStep = 1.0;
    for (int i = 0; i < 20; ++i) {
        double first = vcl::Now();
        double later = first;
        while (later == first)
            later = vcl::Now();
        smallestStep = std::min(smallestStep, later - first);
    }
    EXPECT_LT(smallestStep, 0.001 / 86400);
}
