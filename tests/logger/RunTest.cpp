// The polling run against simulated instruments on pseudo-terminals.
#include "InstrumentSim.h"
#include "LoggerFixture.h"
#include "MoreCOM.h"
#include "comm/Comm.h"
#include "vcl/StringGrid.h"

#include "PointChart.h"
#include "vcl/ComboBox.h"
#include <QCheckBox>
#include <QPushButton>
#include <QTimer>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/file.h>
#include <unistd.h>

using namespace std::chrono_literals;
using F2::PointRec;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Builds an instrument whose only setting is the answer text for each channel.
InstrumentSim::Instrument Meter(std::map<int, std::string> channels) {
    InstrumentSim::Instrument meter;
    meter.channels = std::move(channels);
    return meter;
}

// The body of every logged request, e.g. "1;0;" for channel 0.
std::vector<std::string> Bodies(const InstrumentSim& sim) {
    std::vector<std::string> bodies;
    for (const std::string& raw : sim.requests()) {
        // Example: for a raw frame "A;1;0;B", first is 1 and crc is 5, so substr(2, 4) gives
        // "1;0;" with its closing ';' kept.
        const auto first = raw.find(';');
        const auto crc = raw.find_last_of(';');
        bodies.push_back(raw.substr(first + 1, crc - first));
    }
    return bodies;
}

// True when the port can be opened now, that is no run holds it.
bool PortIsFree(int number) {
    // A share mode of 0 asks for exclusive access, so the open fails while a run still holds the
    // port. A path that does not exist also reads as not free.
    const HANDLE handle = CreateFileA(("COM" + std::to_string(number)).c_str(), GENERIC_READ | GENERIC_WRITE,
                                      0, nullptr, OPEN_EXISTING, 0, 0);
    if (handle == INVALID_HANDLE_VALUE) return false;
    CloseHandle(handle);
    return true;
}

// True when some program holds the line open as a port (ports are opened with an exclusive lock).
bool HeldOpen(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    // A refused open with EBUSY counts as held; any other open failure counts as not held.
    if (fd < 0) return errno == EBUSY;
    // A non-blocking exclusive lock fails while another descriptor holds the lock on the line.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

bool NoPortOpen() {
    // True only when every opened flag and every stored handle is zero, meaning the run released
    // all its ports.
    return std::all_of(F1::PortOpened.begin(), F1::PortOpened.end(),
                       [](auto opened) { return opened == 0; }) &&
           std::all_of(F1::PortHandles.begin(), F1::PortHandles.end(),
                       [](auto handle) { return handle == 0; });
}

class RunTest : public LoggerTest {
  protected:
    void SetUp() override {
        LoggerTest::SetUp();
        // Every run test has COM2 routed to com2; tests that need more ports route them before
        // SetPoints.
        SetPort(2, com2.path());
        CreateForms();
    }
    InstrumentSim com2;
};

} // namespace

// Twelve points on COM2, instrument 1, channels 0 to 11, each channel answering 10 plus its
// number.
TEST_F(RunTest, TwelvePointsOnOnePortShareOneHandle) {
    std::vector<PointRec> points;
    for (int k = 0; k < 12; ++k)
        points.push_back({2, 1, std::uint8_t(k)});
    std::map<int, std::string> channels;
    for (int k = 0; k < 12; ++k)
        channels[k] = std::to_string(10 + k);
    com2.setInstrument(1, Meter(channels));
    SetPoints(points);

    int openPorts = -1;
    RunUntil([&] {
        // Sampled on every tick while the run is live, because by the time RunUntil returns the
        // ports are already closed.
        openPorts = int(std::count(F1::PortOpened.begin(), F1::PortOpened.end(), 1));
        // The last point reads channel 11, which answers 21; cells carry four leading spaces.
        return com2.answerCount() >= 12 && Cell(12) == "    21";
    });

    EXPECT_EQ(openPorts, 1);
    const std::vector<std::string> bodies = Bodies(com2);
    ASSERT_GE(bodies.size(), 12u);
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(bodies[k], "1;" + std::to_string(k) + ";");
        EXPECT_EQ(Cell(k + 1), QStringLiteral("    %1").arg(10 + k));
    }
    EXPECT_TRUE(NoPortOpen());
    EXPECT_TRUE(PortIsFree(2));
    EXPECT_TRUE(form1->BtnStart->isEnabled());
}

// Rows follow point order: row 1 is COM1 channel 0, row 2 is COM3 channel 1, row 3 is COM1 channel
// 2.
TEST_F(RunTest, PointsOnTwoPortsGoToTheirOwnLines) {
    InstrumentSim com1, com3;
    SetPort(1, com1.path());
    SetPort(3, com3.path());
    com1.setInstrument(5, Meter({{0, "1.5"}, {2, "1.7"}}));
    com3.setInstrument(6, Meter({{1, "3.25"}}));
    SetPoints({{1, 5, 0}, {3, 6, 1}, {1, 5, 2}});

    // When the first request arrives, the run holds the second port already.
    std::atomic<int> secondPortHeld{-1};
    // The value is recorded only once, at the first request on COM1, and shows whether COM3 was
    // already open before polling began. Returning nullopt leaves the normal reply in place.
    com1.setAnswerHook([&](const InstrumentSim::Request&) -> std::optional<InstrumentSim::Reply> {
        if (secondPortHeld < 0) secondPortHeld = HeldOpen(com3.path());
        return std::nullopt;
    });
    RunUntil([&] { return Cell(3) == "    1.7"; });

    EXPECT_EQ(secondPortHeld, 1);
    EXPECT_EQ(Cell(1), "    1.5");
    EXPECT_EQ(Cell(2), "    3.25");
    ASSERT_GE(com1.requestCount(), 2u);
    EXPECT_EQ(com1.requests()[0], InstrumentSim::requestFrame(5, "1;0;"));
    EXPECT_EQ(com1.requests()[1], InstrumentSim::requestFrame(5, "1;2;"));
    EXPECT_EQ(com3.requests()[0], InstrumentSim::requestFrame(6, "1;1;"));
    EXPECT_TRUE(PortIsFree(1));
    EXPECT_TRUE(PortIsFree(3));
}

TEST_F(RunTest, SecondPortThatCannotOpenClosesTheFirstAndSendsNothing) {
    InstrumentSim com1;
    SetPort(1, com1.path());
    // COM3 is routed to a path that does not exist, so opening the second port fails.
    SetPort(3, home.file(QStringLiteral("no-such-port")).toStdString());
    com1.setInstrument(1, Meter({{0, "1"}}));
    SetPoints({{1, 1, 0}, {3, 1, 0}});

    // Called directly, not through RunUntil, because the failed open ends the click without
    // starting a run.
    form1->BtnStartClick();

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Нельзя открыть   COM-порт"));
    EXPECT_EQ(boxes[0].kind, vcl::MsgKind::Error);
    EXPECT_EQ(boxes[0].button, vcl::MsgButton::Cancel);
    // No request reaches COM1 within 200 ms, so the port opened first was given up without sending
    // anything.
    EXPECT_FALSE(com1.waitForRequests(1, 200ms));
    EXPECT_TRUE(NoPortOpen());
    EXPECT_TRUE(PortIsFree(1));
    EXPECT_TRUE(form1->BtnStart->isEnabled());
    EXPECT_TRUE(form1->BtnSetup->isEnabled());
}

// The cell and the chart value of answers that are, or are not, numbers, and of a refused address.
TEST_F(RunTest, CellsAndChartValuesFollowTheAnswers) {
    // Point 5 uses address 255, which the run refuses; the other five points read channels 0 to 4
    // from address 1.
    com2.setInstrument(1, Meter({{0, "$12"}, {1, "12.5.1"}, {2, "-3.25"}, {3, "$1A"}, {4, "7"}}));
    SetPoints({{2, 1, 0}, {2, 1, 1}, {2, 1, 2}, {2, 1, 3}, {2, 255, 4}, {2, 1, 4}});

    // Series 5 belongs to the last point, so its first value means one full cycle has ended.
    RunUntil([&] { return form1->Chart->Count(5) >= 1; });

    EXPECT_EQ(Cell(1), "    $12");
    EXPECT_EQ(Cell(2), "    12.5.1");
    EXPECT_EQ(Cell(3), "    -3.25");
    EXPECT_EQ(Cell(4), QStringLiteral("   Ошибка"));
    EXPECT_EQ(Cell(5), QStringLiteral("Неизвестная ошибка  19"));
    EXPECT_EQ(Cell(6), "    7");
    // Series i belongs to row i+1. Answers that are not plain numbers, as well as the refused
    // address, are plotted as -10000.
    const std::vector<double> expected{-10000, -10000, -3.25, -10000, -10000, 7};
    for (int i = 0; i < 6; ++i)
        EXPECT_THAT(Points(i).front(), QPointF(0, expected[i])) << "series " << i;
    // The refused address never reaches the line.
    for (const std::string& request : com2.requests())
        EXPECT_EQ(request.find(":255;"), std::string::npos);
}

TEST_F(RunTest, SilentInstrumentShowsNoAnswerAndTheChartGetsMinus10000) {
    com2.setInstrument(1, Meter({{0, "4"}}));
    // No instrument answers at address 9, so the second point gets no reply.
    SetPoints({{2, 1, 0}, {2, 9, 0}});

    RunUntil([&] { return form1->Chart->Count(1) >= 1; });

    EXPECT_EQ(Cell(1), "    4");
    EXPECT_EQ(Cell(2), QStringLiteral("Нет ответа"));
    EXPECT_EQ(Points(1).front(), QPointF(0, -10000));
}

// Channel k answers k+1, so row k reads k and series i should end at y = i+1.
TEST_F(RunTest, TwentyPointsChartOnlyTheFirstEight) {
    std::vector<PointRec> points;
    std::map<int, std::string> channels;
    for (int k = 0; k < 20; ++k) {
        points.push_back({2, 1, std::uint8_t(k)});
        channels[k] = std::to_string(k + 1);
    }
    com2.setInstrument(1, Meter(channels));
    SetPoints(points);

    RunUntil([&] { return form1->Chart->Count(0) >= 2; });

    for (int k = 1; k <= 20; ++k)
        EXPECT_EQ(Cell(k), QStringLiteral("    %1").arg(k));
    // Every charted series should hold one point per completed cycle, with x counting from 0.
    const qsizetype cycles = form1->Chart->Count(0);
    for (int i = 0; i < 8; ++i) {
        const std::vector<QPointF> series = Points(i);
        ASSERT_EQ(qsizetype(series.size()), cycles) << "series " << i;
        EXPECT_EQ(series.back(), QPointF(double(cycles - 1), i + 1));
    }
    // Only eight series exist, even though twenty points were polled.
    EXPECT_EQ(form1->Chart->chart()->series().size(), 8);
}

// With no pause, cycles follow each other; each answer carries its own number, so the points on the
// chart show which cycles they came from once the series has filled.
TEST_F(RunTest, SeriesKeepsTheNewest1501PointsWithoutPause) {
    com2.setInstrument(1, Meter({{0, "0"}}));
    std::atomic<int> answered{0};
    // Each reply carries a running count instead of the channel's fixed answer, so a point's y
    // shows which cycle produced it.
    com2.setAnswerHook([&](const InstrumentSim::Request&) {
        return InstrumentSim::Reply::field(std::to_string(++answered));
    });
    SetPoints({{2, 1, 0}}, 0);

    RunUntil([&] { return answered >= 1510; }, 60s);

    const std::vector<QPointF> series = Points(0);
    // After 1510 or more answers, only the newest 1501 stay, renumbered along x from 0 to 1500.
    ASSERT_EQ(series.size(), 1501u);
    for (std::size_t x = 0; x < series.size(); ++x)
        ASSERT_EQ(series[x].x(), double(x));
    for (std::size_t x = 1; x < series.size(); ++x)
        ASSERT_EQ(series[x].y(), series[x - 1].y() + 1);
    // A first y above 1 means the oldest points were dropped rather than the newest.
    EXPECT_GT(series.front().y(), 1);
}

TEST_F(RunTest, StopDuringAnExchangeKeepsTheCellAndCleansUp) {
    // At this speed the answer wait is long, so Stop arrives while the run is still waiting.
    form1->BoxSpeed->setItemIndex(0); // 300 baud: almost four seconds to wait for an answer
    form1->BoxSpeedChange();
    SetPoints({{2, 1, 0}});
    // A marker value that must survive, since the stopped exchange writes nothing to the cell.
    form1->SG->setCells(1, 1, QStringLiteral("old"));

    RunUntil([&] { return com2.requestCount() >= 1; });

    EXPECT_EQ(Cell(1), "old");
    EXPECT_EQ(form1->Chart->Count(0), 0);
    EXPECT_TRUE(NoPortOpen());
    EXPECT_TRUE(PortIsFree(2));
    EXPECT_TRUE(form1->BtnStart->isEnabled());
    EXPECT_TRUE(form1->BoxSpeed->isEnabled());
}

TEST_F(RunTest, StopDuringThePauseEndsTheRun) {
    com2.setInstrument(1, Meter({{0, "2"}}));
    // A 99999-second pause keeps the run idle after its first cycle, so Stop always lands in the
    // pause.
    SetPoints({{2, 1, 0}}, 99999);

    bool disabledDuringRun = false;
    RunUntil([&] {
        // Sampled while the run is live: the start, setup and speed controls are disabled and only
        // Stop is enabled.
        disabledDuringRun = !form1->BtnStart->isEnabled() && !form1->BtnSetup->isEnabled() &&
                            !form1->BoxSpeed->isEnabled() && form1->BtnStop->isEnabled();
        return form1->Chart->Count(0) == 1;
    });

    EXPECT_TRUE(disabledDuringRun);
    EXPECT_EQ(com2.requestCount(), 1u);
    EXPECT_TRUE(NoPortOpen());
    EXPECT_TRUE(form1->BtnStart->isEnabled());
}

TEST_F(RunTest, StopWhileIdleDoesNotHinderTheNextRun) {
    com2.setInstrument(1, Meter({{0, "5"}}));
    SetPoints({{2, 1, 0}});
    // Stop is clicked with no run in progress. It must raise no message box and leave the next run
    // able to start.
    form1->BtnStop->click();
    EXPECT_TRUE(boxes.empty());

    RunUntil([&] { return Cell(1) == "    5"; });
}

TEST_F(RunTest, ClosingTheWindowDuringARunStopsItAndWritesTheSpeed) {
    com2.setInstrument(1, Meter({{0, "5"}}));
    SetPoints({{2, 1, 0}}, 99999);
    form1->BoxSpeed->setItemIndex(6);
    form1->show();

    // Queued before BtnStartClick blocks, so the timer is created inside the run's event handling.
    // Being parented to form1, it is deleted along with the window.
    QTimer::singleShot(0, form1.get(), [&] {
        QTimer* watch = new QTimer(form1.get());
        QObject::connect(watch, &QTimer::timeout, form1.get(), [&, watch] {
            if (form1->Chart->Count(0) == 1) {
                watch->stop();
                form1->close();
            }
        });
        watch->start(2);
    });
    form1->BtnStartClick();

    EXPECT_FALSE(form1->isVisible());
    EXPECT_TRUE(NoPortOpen());
    EXPECT_TRUE(PortIsFree(2));
    // Closing must also write the chosen speed index, here 6, to the settings file.
    EXPECT_NE(ReadSettings().find("Speed=6"), std::string::npos) << ReadSettings();
}
