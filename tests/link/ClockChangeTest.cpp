// The answer time limit is kept on the calendar clock: a change of the local clock during the wait
// shortens or lengthens it. The clock is moved right after the exchange has taken its start time.
#include "Comm.h"
#include "InstrumentSim.h"
#include "LinkVariant.h"
#include "MoreCOM.h"
#include "MovableClock.h"
#include "TempConfigHome.h"

#include <QTimer>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace MoreCOM;

namespace {

constexpr double kSecond = 1.0 / 86400;
constexpr double kHour = 3600 * kSecond;
const std::string kBody = "1;0;";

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
        InstrumentSim::Instrument meter;
        meter.channels[0] = "12.5";
        sim.setInstrument(1, meter);
        InstrumentSim::Faults faults;
        faults.silent = c.silent;
        faults.lateMs = c.lateMs;
        sim.setFaults(faults);
        setenv("COM2", sim.path().c_str(), 1);
        PortIndex = 1;
        StopFlag = 0;
        ASSERT_TRUE(OpenPort()) << ErrorCode;
        // Should the clock's move be missed, Stop ends the wait long before its limit.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { StopFlag = 1; });
        guard.start(30000);
        std::string text = kLogger ? kBody : RequestFrame(1, kBody);
        if (c.move != 0) movable_clock::MoveAfterNextRead(c.move);
        const bool ok = SendReceive(text, 255, kLogger ? 1 : 0, c.timeOut);
        movable_clock::Reset();
        EXPECT_EQ(StopFlag, 0) << "the wait ran until Stop";
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(ErrorCode, c.code);
#ifdef MORECOM_LOGGER
        CloseHandle(PortHandle);
        PortHandle = 0;
#else
        ClosePort();
#endif
        StopFlag = 0;
        unsetenv("COM2");
    }
}

} // namespace
