// The transport against a simulated instrument on a real pseudo-terminal.

#include "InPort3.h"

#include "InstrumentSim.h"
#include "TempConfigHome.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <string>

namespace {

// ReplyTimeout is kept in days, so a limit in milliseconds is divided by this constant. For
// example, 10000 ms is 10000 / 86400000.
constexpr double MsPerDay = 86400000.0;

class InPort3Test : public ::testing::Test {
  protected:
    void SetUp() override {
        // The COM2 variable points the port name at the simulator's pseudo-terminal before the
        // port is opened.
        qputenv("COM2", QByteArray::fromStdString(sim.path()));
        InPort3::PortName = "COM2";
        InPort3::BaudRate = 9600;
        // An answered exchange ends at its answer: a generous limit costs nothing there.
        InPort3::ReplyTimeout = 10000 / MsPerDay;
        // A stop left over from another test would otherwise end this test's exchanges.
        InPort3::StopFlag = 0;
        ASSERT_EQ(InPort3::OpenPortByName(InPort3::PortName), InPort3::ResultOk);
    }
    void TearDown() override {
        // Each test's port is closed here, matching the open in SetUp.
        CloseHandle(InPort3::PortHandle);
        qunsetenv("COM2");
    }

    // For the exchanges that wait out a silent line.
    static void ShortLimitForSilence() { InPort3::ReplyTimeout = 150 / MsPerDay; }

    static InstrumentSim::Instrument Meter(int deviceType) {
        InstrumentSim::Instrument meter;
        meter.deviceType = deviceType;
        return meter;
    }

    TempConfigHome home;
    InstrumentSim sim;
};

TEST_F(InPort3Test, RequestLengthOutsideTwoTo220IsRefusedAndNothingIsWritten) {
    struct Case {
        std::size_t length;
        int32_t result;
    };
    // Requests of 1 and 221 characters are refused. Requests of 2 and 220 characters are written
    // and, with no instrument, time out.
    const Case cases[] = {{1, InPort3::ResultNotSent},
                          {221, InPort3::ResultNotSent},
                          {2, InPort3::ResultNoAnswer},
                          {220, InPort3::ResultNoAnswer}};
    ShortLimitForSilence();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        sim.clearRequests();
        // The request has exactly c.length characters. For example, length 2 gives ":7".
        const std::string request = ":" + std::string(c.length - 1, '7');
        std::string text = request;
        EXPECT_EQ(InPort3::Transact(text), c.result);
        // The next frame on the line shows whether this one went out before it.
        std::string marker = ":9;0;";
        // The marker frame follows on the line, so the simulator's log shows whether the tested
        // frame went out before it.
        InPort3::Transact(marker);
        const std::vector<std::string> logged = sim.requests();
        if (c.result == InPort3::ResultNotSent) {
            // A refused request leaves the text untouched, and only the marker reaches the line.
            EXPECT_EQ(text, request);
            ASSERT_EQ(logged.size(), 1u);
            EXPECT_EQ(logged[0], marker);
        } else {
            ASSERT_EQ(logged.size(), 2u);
            // The text becomes the frame actually written, and that frame begins with the request
            // as given.
            EXPECT_EQ(logged[0], text);
            EXPECT_EQ(logged[0].substr(0, c.length), request);
        }
    }
}

TEST_F(InPort3Test, RequestsGoOutWithTheirCrcAndCr) {
    struct Case {
        std::string request;
        std::string frame;
    };
    const Case cases[] = {{":1;0;", ":1;0;50730\r"}, {":1;37;005001;", ":1;37;005001;30753\r"}};
    ShortLimitForSilence();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        sim.clearRequests();
        std::string text = c.request;
        // No instrument answers, yet the text is still replaced by the frame that was sent, with
        // its checksum and CR added.
        EXPECT_EQ(InPort3::Transact(text), InPort3::ResultNoAnswer);
        EXPECT_EQ(text, c.frame);
        ASSERT_EQ(sim.requests().size(), 1u);
        EXPECT_EQ(sim.requests()[0], c.frame);
    }
}

TEST_F(InPort3Test, AnIdentifyAnswerComesBackWhole) {
    sim.setInstrument(79, Meter(66));
    std::string text = ":79;0;";
    ASSERT_EQ(InPort3::Transact(text), InPort3::ResultOk);
    // After the exchange the text holds the whole answer frame. ParseByteAnswer then cuts it down
    // to the value field and sets the value.
    EXPECT_EQ(text, InstrumentSim::answerFrame(79, {"66"}));
    int32_t value = -1;
    ASSERT_TRUE(InPort3::ParseByteAnswer(text, 79, value));
    EXPECT_EQ(value, 66);
    EXPECT_EQ(text, "66");
}

TEST_F(InPort3Test, CrLfInOneReadIsABrokenAnswerThatStillChecks) {
    sim.setInstrument(1, Meter(58));
    InstrumentSim::Faults faults;
    faults.ending = InstrumentSim::Ending::CrLf;
    sim.setFaults(faults);
    std::string text = ":1;0;";
    // CR and LF arriving in one read make the result a broken answer. The text still holds the
    // whole frame and passes the byte check.
    EXPECT_EQ(InPort3::Transact(text), InPort3::ResultBrokenAnswer);
    EXPECT_EQ(text, "!1;58;64790\r\n");
    int32_t value = -1;
    EXPECT_TRUE(InPort3::ParseByteAnswer(text, 1, value));
    EXPECT_EQ(value, 58);
}

TEST_F(InPort3Test, AnAnswerEndsAtTheReadThatEndsWithCr) {
    sim.setInstrument(1, Meter(58));
    InstrumentSim::Faults faults;
    faults.trailer = "\n";
    // The LF follows the CR 200 ms later, after the exchange has already ended at the CR.
    faults.trailerGapMs = 200;
    sim.setFaults(faults);
    std::string text = ":1;0;";
    EXPECT_EQ(InPort3::Transact(text), InPort3::ResultOk);
    EXPECT_EQ(text, "!1;58;64790\r");
    // The LF that came later is passed over by the next exchange's wait for "!".
    ASSERT_TRUE(sim.waitForAnswers(1, std::chrono::seconds(5)));
    sim.clearFaults();
    text = ":1;0;";
    EXPECT_EQ(InPort3::Transact(text), InPort3::ResultOk);
    EXPECT_EQ(text, "!1;58;64790\r");
}

TEST_F(InPort3Test, AnswerLengthLimit) {
    struct Case {
        int length;
        int32_t result;
    };
    // A 249-character answer is accepted. A 250-character one is a broken answer, and its text is
    // cut to AnswerLimit characters.
    const Case cases[] = {{249, InPort3::ResultOk}, {250, InPort3::ResultBrokenAnswer}};
    sim.setInstrument(1, Meter(58));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        InstrumentSim::Faults faults;
        faults.tooLong = c.length;
        sim.setFaults(faults);
        std::string text = ":1;0;";
        EXPECT_EQ(InPort3::Transact(text), c.result);
        EXPECT_EQ(text.size(), std::min<std::size_t>(c.length, InPort3::AnswerLimit));
        EXPECT_EQ(text.front(), '!');
    }
}

TEST_F(InPort3Test, NoByteWithinTheTimeLimitIsNoAnswerAndKeepsTheFrame) {
    ShortLimitForSilence();
    std::string text = ":1;0;";
    EXPECT_EQ(InPort3::Transact(text), InPort3::ResultNoAnswer);
    EXPECT_EQ(text, ":1;0;50730\r");
}

TEST_F(InPort3Test, StopWhileWaitingForTheAnswerEndsWithoutErrorAndKeepsTheFrame) {
    // The one-minute limit makes sure the stop, not the limit, ends the wait. The timer can only
    // fire if Qt events are processed during Transact's wait.
    InPort3::ReplyTimeout = 60000 / MsPerDay;
    QTimer stop;
    QObject::connect(&stop, &QTimer::timeout, [] { InPort3::StopFlag = 1; });
    stop.start(30);
    std::string text = ":1;0;";
    EXPECT_EQ(InPort3::Transact(text), InPort3::ResultOk);
    // A stop returns ResultOk but leaves the sent frame in the text, since no answer arrived.
    EXPECT_EQ(InPort3::StopFlag, 1);
    EXPECT_EQ(text, ":1;0;50730\r");
}

TEST_F(InPort3Test, BytesWithoutBangWhenTheLimitPassesStartTheAnswer) {
    sim.setInstrument(1, Meter(58));
    // Garbage and a whole answer left on the line behind the first exchange's answer.
    const std::string leftOver = std::string(60, 'x') + InstrumentSim::answerFrame(1, {"66"});
    InstrumentSim::Faults faults;
    faults.trailer = leftOver;
    faults.trailerGapMs = 200;
    sim.setFaults(faults);
    std::string text = ":1;0;";
    ASSERT_EQ(InPort3::Transact(text), InPort3::ResultOk);
    ASSERT_TRUE(sim.waitForAnswers(1, std::chrono::seconds(5)));
    InstrumentSim::Faults silent;
    silent.silent = true;
    sim.setFaults(silent);
    // No time at all: the limit has passed at the first pass, whose byte is the first garbage byte.
    InPort3::ReplyTimeout = 0;
    text = ":1;0;";
    // The text begins at the first garbage byte. The byte check then skips the garbage before "!",
    // as the "garbage before the bang" case below also shows.
    EXPECT_EQ(InPort3::Transact(text), InPort3::ResultOk);
    EXPECT_EQ(text, leftOver);
    int32_t value = -1;
    EXPECT_TRUE(InPort3::ParseByteAnswer(text, 1, value));
    EXPECT_EQ(value, 66);
}

TEST_F(InPort3Test, AWriteToALineThatHungUpIsNotSent) {
    sim.hangUp();
    std::string text = ":1;0;";
    // The frame is built into the text even though the write fails.
    EXPECT_EQ(InPort3::Transact(text), InPort3::ResultNotSent);
    EXPECT_EQ(text, ":1;0;50730\r");
}

TEST(InPort3Open, APortThatDoesNotExistIsHeldOrCannotBeSetUpFails) {
    TempConfigHome home;
    InstrumentSim sim;
    InPort3::BaudRate = 9600;
    qputenv("COM3", "/nonexistent/tty");
    // A path that does not exist fails to open.
    EXPECT_EQ(InPort3::OpenPortByName("COM3"), InPort3::ResultPortOpenFailed);
    qputenv("COM3", QByteArray::fromStdString(sim.path()));
    ASSERT_EQ(InPort3::OpenPortByName("COM3"), InPort3::ResultOk);
    const HANDLE first = InPort3::PortHandle;
    // A port already held by the first handle cannot be opened a second time.
    EXPECT_EQ(InPort3::OpenPortByName("COM3"), InPort3::ResultPortOpenFailed); // held by the first
    CloseHandle(first);
    // A speed the line cannot take: the handle is closed again, so the port opens afterwards.
    InPort3::BaudRate = 0;
    // Baud rate 0 fails at setup. Because the handle is closed again, the open after it succeeds.
    EXPECT_EQ(InPort3::OpenPortByName("COM3"), InPort3::ResultPortSetupFailed);
    InPort3::BaudRate = 9600;
    ASSERT_EQ(InPort3::OpenPortByName("COM3"), InPort3::ResultOk);
    CloseHandle(InPort3::PortHandle);
    qunsetenv("COM3");
}

// ---- the answer checks, on frames the simulator's own code builds ----

struct AnswerCase {
    const char* what;
    std::string answer;
    int32_t address;
    bool accepted;
    int32_t value;
    std::string valueText;
};

// Builds an answer with a single value field, using the simulator's own framing and checksum.
std::string Frame(int address, const std::string& field) {
    return InstrumentSim::answerFrame(address, {field});
}

// On true the value and the value field's text; on false both stay as they were.
template <std::size_t N>
void ExpectChecks(bool (*check)(std::string&, int32_t, int32_t&), const AnswerCase (&cases)[N]) {
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = c.answer;
        int32_t value = -7;
        EXPECT_EQ(check(text, c.address, value), c.accepted);
        EXPECT_EQ(value, c.accepted ? c.value : -7);
        EXPECT_EQ(text, c.accepted ? c.valueText : c.answer);
    }
}

// A byte field is decimal from 0 to 255 or "$" hex, so "$10" gives 16. "$1A", a real number, a
// negative number and 256 are refused. The checksum may have leading zeros, and the frame must end
// with CR or LF.
TEST(InPort3Check, ByteAnswers) {
    const AnswerCase cases[] = {
        {"identify 79", "!79;66;35\r", 79, true, 66, "66"},
        {"CRC with leading zeros", "!79;66;00035\r", 79, true, 66, "66"},
        {"write confirmation", "!1;$0;14401\r", 1, true, 0, "$0"},
        {"served type", "!1;58;64790\r", 1, true, 58, "58"},
        {"LF after the CRC", "!1;58;64790\n", 1, true, 58, "58"},
        {"garbage before the bang", "zz!1;58;64790\r", 1, true, 58, "58"},
        {"hex field", Frame(1, "$10"), 1, true, 16, "$10"},
        {"hex byte with a letter", Frame(1, "$1A"), 1, false, 0, ""},
        {"real field", Frame(1, "1.5"), 1, false, 0, ""},
        {"over a byte", Frame(1, "256"), 1, false, 0, ""},
        {"negative", Frame(1, "-1"), 1, false, 0, ""},
        {"another address", Frame(2, "58"), 1, false, 0, ""},
        {"wrong CRC", "!1;58;64791\r", 1, false, 0, ""},
        {"ends after the CRC", "!1;58;64790", 1, false, 0, ""},
        {"two value fields", InstrumentSim::answerFrame(1, {"58", "1"}), 1, false, 0, ""},
        {"empty address", Frame(1, "58").replace(1, 1, ""), 1, false, 0, ""},
        {"empty field", Frame(1, ""), 1, false, 0, ""},
        {"no bang", "1;58;64790\r", 1, false, 0, ""},
        {"bang last", "!", 1, false, 0, ""},
    };
    ExpectChecks(InPort3::ParseByteAnswer, cases);
}

// A word field is hex with the low byte first, so "3412" gives 0x1234, "12" gives 0x1200 and an
// empty field gives 0. Six digits "123456" are accepted as 0x1234 + 0x56 × 256 = 0x6834, while
// "FFFFFF" is out of range.
TEST(InPort3Check, WordAnswers) {
    const AnswerCase cases[] = {
        {"low byte first", Frame(1, "3412"), 1, true, 0x1234, "3412"},
        {"lower case letters", Frame(1, "cdab"), 1, true, 0xABCD, "cdab"},
        {"two digits are the high byte", Frame(1, "12"), 1, true, 0x1200, "12"},
        {"empty field", Frame(1, ""), 1, true, 0, ""},
        {"six digits still swapped", Frame(1, "123456"), 1, true, 0x1234 + 0x56 * 256, "123456"},
        {"six digits out of range", Frame(1, "FFFFFF"), 1, false, 0, ""},
        {"dollar in the field", Frame(1, "$"), 1, false, 0, ""},
        {"dollar word", Frame(1, "$12"), 1, false, 0, ""},
        {"minus in the field", Frame(1, "-12"), 1, false, 0, ""},
        {"nine digits", Frame(1, "100000000"), 1, false, 0, ""},
        {"another address", Frame(3, "3412"), 1, false, 0, ""},
    };
    ExpectChecks(InPort3::ParseWordAnswer, cases);
}

TEST(InPort3Check, AddressAndCrcFollowTheFieldNumberRule) {
    struct Case {
        std::string address;
        bool accepted;
    };
    // The address field is compared by its number; "$" and leading zeros are allowed.
    const Case cases[] = {{"01", true},         {"$1", true},         {"$00000001", true}, {"-1", false},
                          {"1.0", false},       {"1-", false},        {"-$1", false},      {"$", false},
                          {"$000000001", true}, {"4294967297", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const std::string covered = c.address + ";58;";
        // The checksum comes from the simulator's crc16 over the address and value fields, so each
        // case differs only in how the address is written.
        std::string text = "!" + covered + std::to_string(InstrumentSim::crc16(covered)) + "\r";
        int32_t value = 0;
        // Every accepted form is the number 1. "4294967297" is 2^32 + 1, and refusing it shows the
        // number does not wrap around to 1.
        EXPECT_EQ(InPort3::ParseByteAnswer(text, 1, value), c.accepted);
    }
}

TEST(InPort3Digits, Conversions) {
    struct Nibble {
        int n;
        const char* shape;
    };
    const Nibble shapes[] = {{0, "0"},  {9, "9"},  {10, "A"}, {11, "b"}, {12, "C"},
                             {13, "d"}, {14, "E"}, {15, "F"}, {16, "?"}, {-1, "?"}};
    for (const Nibble& s : shapes) {
        std::string text;
        // Values from 0 to 15 become one digit, and anything else becomes "?". The table expects
        // 11 and 13 in lower case and the other letters in upper case.
        InPort3::NibbleToHexDigit(s.n, text);
        EXPECT_EQ(text, s.shape) << s.n;
    }
    struct Char {
        const char* text;
        int value;
    };
    const Char chars[] = {{"0", 0},  {"9", 9}, {"A", 10}, {"f", 15}, {"F", 15},
                          {"b", 11}, {"g", 7}, {" ", 7},  {"10", 1}};
    for (const Char& c : chars)
        EXPECT_EQ(InPort3::HexCharToNibble(c.text, 7), c.value) << c.text;
    struct Byte {
        uint8_t b;
        const char* text;
    };
    const Byte bytes[] = {{10, "0A"}, {0, "00"}, {0xAB, "AB"}, {0xFF, "FF"}, {0x5C, "5C"}};
    for (const Byte& b : bytes) {
        std::string text;
        // Always two upper-case digits, with a leading zero where needed, so 10 gives "0A".
        InPort3::ByteToHex(b.b, text);
        EXPECT_EQ(text, b.text);
    }
}

} // namespace
