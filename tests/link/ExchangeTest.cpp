// The port and the exchange over a pseudo-terminal with the simulated
// instrument at its far end. Built once against each variant of the link.
#include "Comm.h"
#include "InstrumentSim.h"
#include "LeastAnswerTime.h"
#include "LinkVariant.h"
#include "MMTimer.h"
#include "MeterLine.h"
#include "MoreCOM.h"
#include "TempConfigHome.h"

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace MoreCOM;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The longest answer each variant returns whole. The case one character longer must fail with code
// 15.
constexpr size_t kLongestAnswer = kLogger ? 249 : 253;

// The answer the simulated meter sends to kBody at address 1, and what `text` holds after a
// successful exchange.
const std::string kAnswer = "!1;12.5;48762\r";

// SetUp opens port 2 on each test's own simulator line. TearDown runs before the members are
// destroyed, so the port is closed while `sim` still exists.
class LINK_SUITE(Exchange) : public ::testing::Test {
  protected:
    void SetUp() override {
        PointPortAtMeter(sim);
        ASSERT_TRUE(OpenPort()) << ErrorCode;
        // OpenPort must have stored a real handle, not only returned true.
        ASSERT_GT(PortHandle, 0);
    }
    void TearDown() override {
        CloseTheirPort();
        // Unsetting COM2 keeps a later test from opening this test's line, which disappears with
        // its simulator.
        unsetenv("COM2");
    }
    // Starts from default Faults each time, so each call replaces all earlier faults rather than
    // adding to them.
    template <class Change> void setFaults(Change change) {
        InstrumentSim::Faults faults;
        change(faults);
        sim.setFaults(faults);
    }
    // One exchange for channel 0 at address 1; the text after it.
    struct Result {
        bool ok;
        int32_t code;
        std::string text;
    };
    // On success `text` becomes the answer; on failure the tests expect the request left
    // unchanged. ErrorCode is read straight after the call, before anything else can change it.
    Result exchange(double timeOut = 2 * kSecond) {
        std::string text = RequestText(kBody, 1);
        bool ok = Exchange(text, 1, timeOut);
        return {ok, ErrorCode, text};
    }

    TempConfigHome config;
    InstrumentSim sim;
};

} // namespace

// Both variants must put the same bytes on the line: the logger frames kBody itself, while the
// tester sends the frame that RequestText built. In each case exactly one frame arrives.
TEST_F(LINK_SUITE(Exchange), AnAnswerComesBackWholeAndParses) {
    Result result = exchange();
    ASSERT_TRUE(result.ok) << result.code;
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.text, kAnswer);
    EXPECT_TRUE(ParseAnswer(result.text, 1, AnswerFields, 1));
    EXPECT_EQ(AnswerFields[0], "12.5");
    ASSERT_EQ(sim.requests().size(), 1u);
    EXPECT_EQ(sim.requests()[0], "\xFF:1;1;0;7627\r");
}

TEST_F(LINK_SUITE(Exchange), TheAnswerIsCutToTheCapacity) {
    std::string text = RequestText(kBody, 1);
    // A capacity of 5 keeps "!1;12", the first five characters, and the call still succeeds. The
    // tester gets address 0, as in Exchange.
    ASSERT_TRUE(SendReceive(text, 5, kLogger ? 1 : 0, 2 * kSecond));
    EXPECT_EQ(text, kAnswer.substr(0, 5));
}

TEST_F(LINK_SUITE(Exchange), FaultsOfTheLine) {
    // The fields after `code` have defaults, so most rows give only the fault, the result and the
    // code. A timeOut of 0 still makes one read.
    const struct {
        const char* what;
        void (*fault)(InstrumentSim::Faults&);
        bool ok;
        int32_t code;
        double timeOut = 2 * kSecond;
        void (*before)() = nullptr; // done to the link once the port is open
        size_t requests = 1;        // what the instrument receives
        size_t answerLength = kAnswer.size();
    } cases[] = {
        {"a silent line", [](InstrumentSim::Faults& f) { f.silent = true; }, false, 9},
        {"an answer without CR", [](InstrumentSim::Faults& f) { f.ending = InstrumentSim::Ending::None; },
         false, 7},
        {"garbage before the !", [](InstrumentSim::Faults& f) { f.garbage = "\x01xx;12\r\n"; }, true, 0},
        {"an answer split over many reads",
         [](InstrumentSim::Faults& f) {
             // Six pieces 20 ms apart make the answer arrive over several reads.
             f.splitPieces = 6;
             f.splitGapMs = 20;
         },
         true, 0},
        {"an answer paced at the baud rate", [](InstrumentSim::Faults& f) { f.paced = true; }, true, 0},
        {"a late answer within the limit", [](InstrumentSim::Faults& f) { f.lateMs = 200; }, true, 0},
        {"a hang-up", [](InstrumentSim::Faults& f) { f.hangUp = true; }, false, 18},
        {"the longest answer, returned whole",
         [](InstrumentSim::Faults& f) { f.tooLong = static_cast<int>(kLongestAnswer); }, true, 0, 2 * kSecond,
         nullptr, 1, kLongestAnswer},
        {"one character more: the wrong length",
         [](InstrumentSim::Faults& f) { f.tooLong = static_cast<int>(kLongestAnswer + 1); }, false, 15},
        {"a silent line with no time still reads once", [](InstrumentSim::Faults& f) { f.silent = true; },
         false, 9, 0},
        {"stop before the call writes nothing", [](InstrumentSim::Faults&) {}, false, 0, 2 * kSecond,
         [] { StopFlag = 1; }, 0},
        {"no port open fails the write", [](InstrumentSim::Faults&) {}, false, 16, 2 * kSecond,
         CloseTheirPort, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case on a line of its own: a hang-up ends a line for good.
        InstrumentSim line;
        InstrumentSim::Faults faults;
        c.fault(faults);
        line.setFaults(faults);
        // Closes the handle from SetUp or from the previous case first, since OpenPort sets
        // PortHandle anew.
        CloseTheirPort();
        PointPortAtMeter(line);
        ASSERT_TRUE(OpenPort());
        // Runs after the port opens. Setting Stop must keep the call from writing at all, and
        // closing the port must make the write fail with 16.
        if (c.before) c.before();
        std::string request = RequestText(kBody, 1);
        std::string text = request;
        EXPECT_EQ(Exchange(text, 1, c.timeOut), c.ok);
        EXPECT_EQ(ErrorCode, c.code);
        if (c.ok) {
            EXPECT_EQ(text.size(), c.answerLength);
            EXPECT_EQ(text.front(), '!');
            EXPECT_EQ(text.back(), '\r');
            ASSERT_TRUE(ParseAnswer(text, 1, AnswerFields, 1)) << text;
            const std::string& field = AnswerFields[0];
            // Long answers may pad the field with leading zeros; dropping them lets "00012.5" and
            // "12.5" compare equal.
            EXPECT_EQ(field.substr(field.find_first_not_of('0')), "12.5")
                << "the field, or the field padded with zeros";
        } else {
            // A failed exchange must leave the caller's text untouched.
            EXPECT_EQ(text, request);
        }
        // Rows that send nothing wait 200 ms to show that no frame arrives late.
        if (c.requests > 0)
            EXPECT_TRUE(line.waitForRequests(c.requests, 10s));
        else
            EXPECT_FALSE(line.waitForRequests(1, 200ms));
        // The exact count catches a frame sent twice.
        EXPECT_EQ(line.requestCount(), c.requests);
        // Clears Stop so the next case is not stopped before it writes.
        StopFlag = 0;
        CloseTheirPort();
    }
}

TEST_F(LINK_SUITE(Exchange), WholeReadsBeforeTheBangAreDropped) {
    // The noise is as long as the answer and contains no '!'. The 100 ms gap makes the bytes come
    // in more than one read, and nothing before the '!' may reach `text`.
    const std::string noise(kAnswer.size(), 'x');
    sim.setAnswerHook([noise](const InstrumentSim::Request&) {
        return std::optional(InstrumentSim::Reply::raw(noise + kAnswer));
    });
    setFaults([](auto& f) {
        f.splitPieces = 2;
        f.splitGapMs = 100;
    });
    Result result = exchange();
    ASSERT_TRUE(result.ok) << result.code;
    EXPECT_EQ(result.text, kAnswer);
}

TEST_F(LINK_SUITE(Exchange), BytesBehindTheCrInTheSameReadAreDropped) {
    // A second frame follows the CR within the same reply.
    sim.setAnswerHook([](const InstrumentSim::Request&) {
        return std::optional(InstrumentSim::Reply::raw(kAnswer + "!1;7;" + "\r"));
    });
    EXPECT_TRUE(exchange().ok);
    sim.setAnswerHook({});
    // The next exchange, on a silent line, must time out with 9. This shows the bytes behind the
    // first CR were dropped, not kept as an answer.
    setFaults([](auto& f) { f.silent = true; });
    Result second = exchange(0.3 * kSecond);
    EXPECT_FALSE(second.ok);
    EXPECT_EQ(second.code, 9);
}

TEST_F(LINK_SUITE(Exchange), BytesThatCameAfterAnExchangeAreReadByTheNext) {
    // The instrument answers only once the first exchange has given up.
    auto firstOver = std::make_shared<std::promise<void>>();
    // The hook holds back the simulator's answer until set_value below. It gives up after 30 s, so
    // the simulator cannot hang if the test stops early.
    sim.setAnswerHook([over = firstOver->get_future().share()](const InstrumentSim::Request&) {
        over.wait_for(30s);
        return std::optional<InstrumentSim::Reply>();
    });
    Result first = exchange(0.1 * kSecond);
    // Lets the simulator answer only after the first exchange has timed out.
    firstOver->set_value();
    EXPECT_EQ(first.code, 9);
    // The answer must be on the line before the second exchange starts.
    ASSERT_TRUE(sim.waitForAnswers(1, 10s));
    sim.setAnswerHook({});
    // With the line silent, the only bytes the second exchange can read are the answer left over
    // from the first.
    setFaults([](auto& f) { f.silent = true; });
    // Even with no time at all, one read is made, and it finds the answer.
    Result second = exchange(0);
    ASSERT_TRUE(second.ok) << second.code;
    EXPECT_EQ(second.text, kAnswer);
}

TEST_F(LINK_SUITE(Exchange), StopDuringTheWaitEndsTheExchange) {
    setFaults([](auto& f) { f.silent = true; });
    // QTimer::singleShot fires only when the Qt event loop runs, so this test passes only if the
    // exchange handles events while it waits.
    QTimer::singleShot(100, [] { StopFlag = 1; });
    auto start = Clock::now();
    Result result = exchange(30 * kSecond);
    EXPECT_FALSE(result.ok);
    // Stop ends the call with code 0, not the timeout code, and leaves the request in `text`.
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.text, RequestText(kBody, 1));
    // Far below the 30 s limit, so the wait did end at Stop.
    EXPECT_LT(Clock::now() - start, 20s);
#ifndef MORECOM_LOGGER
    // The tester's answer timer must be released when Stop ends the wait.
    EXPECT_EQ(TimerId, 0u);
#endif
}

TEST_F(LINK_SUITE(Exchange), APortOpenElsewhereDoesNotOpen) {
    // OpenPort clears PortHandle on failure, so the fixture's handle is saved here and put back
    // for TearDown to close.
    HANDLE held = PortHandle;
    // The line is still open from SetUp, so a second open of it fails with 5.
    EXPECT_FALSE(OpenPort());
    EXPECT_EQ(ErrorCode, 5);
    EXPECT_EQ(PortHandle, 0);
    PortHandle = held;
}

TEST(LINK_SUITE(OpenPort), MissingPortsAndFilesThatAreNoPorts) {
    TempConfigHome config;
    std::string file = config.file("COM6").toStdString();
    std::ofstream(file) << "not a port";
    setenv("COM6", file.c_str(), 1);
    setenv("COM9", config.file("no-such-device").toLocal8Bit().constData(), 1);
    // A character device that is no terminal opens but cannot be set up.
    setenv("COM8", "/dev/null", 1);
    // PortIndex n opens COM(n+1), just as index 1 opens COM2. So 8 is COM9, which does not exist;
    // 5 is COM6, a regular file; and 7 is COM8, /dev/null. Each case expects its own code.
    const struct {
        int32_t portIndex;
        int32_t code;
    } cases[] = {{8, 5}, {5, 21}, {7, 6}};
    for (const auto& c : cases) {
        PortIndex = c.portIndex;
        // Setting a nonzero handle beforehand shows that a failed open sets it back to 0.
        PortHandle = 77;
        EXPECT_FALSE(OpenPort());
        EXPECT_EQ(ErrorCode, c.code) << c.portIndex;
        EXPECT_EQ(PortHandle, 0);
    }
    // The file's handle was closed again: it opens exclusively once more.
    HANDLE again = CreateFileA("COM6", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, 0);
    // Share mode 0 opens exclusively, which works only if the failed OpenPort closed its handle on
    // the file.
    EXPECT_GT(again, 0);
    CloseHandle(again);
    // Removes the names so they cannot reach later tests.
    for (const char* name : {"COM6", "COM8", "COM9"})
        unsetenv(name);
}

TEST(LINK_SUITE(OpenPort), APortIndexOfTenAndMoreOpensItsComName) {
    TempConfigHome config;
    InstrumentSim sim;
    setenv("COM12", sim.path().c_str(), 1);
    // Index 11 means COM12, a name with two digits.
    PortIndex = 11;
    EXPECT_TRUE(OpenPort());
    CloseTheirPort();
    unsetenv("COM12");
}

#ifdef MORECOM_LOGGER

// Bodies of 241 characters and the addresses -1, 255 and INT32_MIN are refused with 19 before
// anything is written.
TEST_F(LINK_SUITE(Exchange), RequestsTheLinkMustNotFrameAreRefused) {
    const struct {
        std::string body;
        int32_t address;
    } refused[] = {{std::string(241, '1'), 1}, {kBody, -1}, {kBody, 255}, {kBody, INT32_MIN}};
    for (const auto& r : refused) {
        bool messagesProcessed = false;
        // This zero-time timer fires only when events are processed. It must still be pending
        // after the call, which shows a refusal returns without running the event loop.
        QTimer::singleShot(0, [&] { messagesProcessed = true; });
        std::string text = r.body;
        ErrorCode = 0;
        EXPECT_FALSE(SendReceive(text, 255, r.address, 2 * kSecond));
        EXPECT_EQ(ErrorCode, 19);
        EXPECT_EQ(text, r.body);
        EXPECT_FALSE(messagesProcessed);
        // Runs the pending timer so it cannot fire during the next case.
        QCoreApplication::processEvents();
    }
    // None of the refused requests may reach the instrument.
    EXPECT_FALSE(sim.waitForRequests(1, 200ms));
}

TEST_F(LINK_SUITE(Exchange), TheLongestBodyAndTheHighestAddressAreSent) {
    setFaults([](auto& f) { f.silent = true; });
    // 239 ones plus ';' make 240 characters, one under the refused 241. The address 254 is one
    // under the refused 255.
    std::string body(239, '1');
    body += ';';
    std::string text = body;
    EXPECT_FALSE(SendReceive(text, 255, 254, 0.1 * kSecond));
    EXPECT_EQ(ErrorCode, 9);
    ASSERT_TRUE(sim.waitForRequests(1, 10s));
    // The logger must build the same frame the simulator builds for that address and body.
    EXPECT_EQ(sim.requests()[0], InstrumentSim::requestFrame(254, body));
}

#else

TEST_F(LINK_SUITE(Exchange), TheAnswerTimeCountsTicksUntilTheBang) {
    constexpr int delayMs = 200;
    setFaults([](auto& f) { f.lateMs = delayMs; });
    auto start = Clock::now();
    Result result = exchange();
    auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    ASSERT_TRUE(result.ok) << result.code;
    // AnswerTime counts 2 ms ticks, so it is always even.
    EXPECT_EQ(static_cast<int64_t>(AnswerTime) % 2, 0);
    // Whole 2 ms ticks from the end of the write.
    EXPECT_GE(AnswerTime, LeastAnswerTimeMs(delayMs));
    // Ticks run from the end of the write, so they fit within the measured call plus one tick.
    EXPECT_LE(AnswerTime, elapsedMs + 2);
    EXPECT_EQ(TimerId, 0u);
}

// Two pieces arrive 500 ms apart. The answer time must be taken at the read that brought the '!',
// at least 400 ms before the call returned, not at the CR.
TEST_F(LINK_SUITE(Exchange), TheAnswerTimeIsTakenAtTheReadThatBroughtTheBang) {
    setFaults([](auto& f) {
        f.splitPieces = 2;
        f.splitGapMs = 500;
    });
    auto start = Clock::now();
    Result result = exchange(5 * kSecond);
    auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    ASSERT_TRUE(result.ok) << result.code;
    EXPECT_EQ(result.text, kAnswer);
    EXPECT_LE(AnswerTime, elapsedMs - 400);
}

TEST_F(LINK_SUITE(Exchange), WithoutATimerTheExchangeWorksAndTheAnswerTimeIsZero) {
    // Every timer the system allows is taken.
    auto idle = [](UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {};
    std::vector<MMRESULT> taken;
    // Each timer has a period of 100000 ms and an empty callback, so it only occupies a slot until
    // killed.
    for (MMRESULT id; (id = timeSetEvent(100000, 0, idle, 0, TIME_PERIODIC)) != 0;)
        taken.push_back(id);
    ASSERT_FALSE(taken.empty());
    setFaults([](auto& f) { f.lateMs = 100; });
    Result result = exchange();
    // The timers are killed before the ASSERT. If it failed first, it would return early and leave
    // every slot taken for later tests.
    for (MMRESULT id : taken)
        timeKillEvent(id);
    ASSERT_TRUE(result.ok) << result.code;
    // With no timer, no ticks are counted, so AnswerTime stays 0 while the exchange still
    // succeeds.
    EXPECT_EQ(AnswerTime, 0);
}

// With address 0, the tester sends the frame exactly as given, lead byte and checksum included.
// The silent line lets the call fail soon after the write.
TEST_F(LINK_SUITE(Exchange), TheFrameIsSentAsTheCallerBuiltIt) {
    std::string frame = "\xFF:1;37;000000;59628\r";
    std::string text = frame;
    setFaults([](auto& f) { f.silent = true; });
    EXPECT_FALSE(SendReceive(text, 255, 0, 0.1 * kSecond));
    ASSERT_TRUE(sim.waitForRequests(1, 10s));
    EXPECT_EQ(sim.requests()[0], frame);
}

#endif
