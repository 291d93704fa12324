// The answer time limit is kept on the calendar clock: a change of the local clock during the wait
// shortens or lengthens it. The clock is moved right after the exchange has taken its start time.
#include "InstrumentSim.h"
#include "MeterLine.h"
#include "MoreCOM.h"
#include "MovableClock.h"
#include "TempConfigHome.h"

#include <QTimer>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace MoreCOM;

namespace {

constexpr double kHour = 3600 * kSecond;

struct ClockCase {
    const char* what;
    double move; // of the clock, in days, once the wait has begun
    bool silent; // the line; else the answer comes this late:
    int lateMs;
    double timeOut; // in days
    bool ok;
    int32_t code;
};

TEST(LINK_SUITE(ClockChange), TheLimitFollowsTheCalendarClock) {
    const ClockCase cases[] = {
        {"moved forward past a limit of an hour", 2 * kHour, true, 0, kHour, false, 9},
        {"moved back before a limit of half a second", -kHour, false, 1500, 0.5 * kSecond, true, 0},
        {"left alone, that limit passes first", 0, false, 1500, 0.5 * kSecond, false, 9},
    };
    TempConfigHome config;
    for (const ClockCase& c : cases) {
        SCOPED_TRACE(c.what);
        InstrumentSim sim;
        InstrumentSim::Faults faults;
        faults.silent = c.silent;
        faults.lateMs = c.lateMs;
        sim.setFaults(faults);
        PointPortAtMeter(sim);
        ASSERT_TRUE(OpenPort()) << ErrorCode;
        // Should the clock's move be missed, Stop ends the wait long before its limit.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { StopFlag = 1; });
        guard.start(30000);
        std::string text = RequestText(kBody, 1);
        if (c.move != 0) movable_clock::MoveAfterNextRead(c.move);
        const bool ok = Exchange(text, 1, c.timeOut);
        movable_clock::Reset();
        EXPECT_EQ(StopFlag, 0) << "the wait ran until Stop";
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(ErrorCode, c.code);
        CloseTheirPort();
        StopFlag = 0;
        unsetenv("COM2");
    }
}

} // namespace
