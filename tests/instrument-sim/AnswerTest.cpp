// Commands 0, 1, 37 and 38 answered over the pseudo-terminal, byte for byte.

#include "SimFixture.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace {

// The instrument at address 1 is of type 58, with three channels, parameter 000100 and three
// password words. The one at 79 is of type 66 and has nothing else, which is enough for the
// identify command 0.
class Answers : public SimLineTest {
  protected:
    void SetUp() override {
        InstrumentSim::Instrument meter;
        meter.deviceType = 58;
        meter.channels = {{0, "12.5"}, {1, "$12"}, {2, "-3.25"}};
        meter.parameters = {{"000100", "0100"}};
        sim.setInstrument(1, meter);
        // Word 1 is read through parameter 005001, low byte first, so 0x1234 answers "3412". Words
        // 2 and 3 start at zero so that a write to them can be seen.
        sim.setPassword(1, 1, 0x1234);
        sim.setPassword(1, 2, 0);
        sim.setPassword(1, 3, 0);
        InstrumentSim::Instrument other;
        other.deviceType = 66;
        sim.setInstrument(79, other);
    }
};

// Each case is a request, sent with or without the 0xFF lead byte, and the exact bytes expected
// back. When requestFrame gets false as its third argument it leaves the lead byte out; the Hooks
// test below shows this through Request::leadByte. A channel value beginning with "$", such as
// "$12", is answered as it stands. The last case reads password word 1: 0x1234 comes back as
// "3412".
TEST_F(Answers, AnswerEachCommandWithAndWithoutTheLeadByte) {
    struct Case {
        std::string request, answer;
    } cases[] = {
        {"\xFF:1;1;0;7627\r", "!1;12.5;48762\r"},
        {InstrumentSim::requestFrame(1, "1;1;"), InstrumentSim::answerFrame(1, {"$12"})},
        {InstrumentSim::requestFrame(1, "1;2;", false), InstrumentSim::answerFrame(1, {"-3.25"})},
        {":1;0;50730\r", "!1;58;64790\r"},
        {"\xFF:1;0;50730\r", "!1;58;64790\r"},
        {InstrumentSim::requestFrame(79, "0;", false), "!79;66;35\r"},
        {"\xFF:1;37;000100;5357\r", InstrumentSim::answerFrame(1, {"0100"})},
        {":1;37;005001;30753\r", InstrumentSim::answerFrame(1, {"3412"})},
    };
    for (const Case& c : cases)
        expectAnswer(c.request, c.answer);
}

// Command 38 stores the value and confirms it with the field "$0". Reading the parameter
// afterwards returns the new value, not the configured "0100".
TEST_F(Answers, WriteChangesTheParameterAndIsConfirmed) {
    expectAnswer("\xFF:1;38;000100;0000803F;9197\r", "!1;$0;14401\r");
    EXPECT_EQ(sim.parameter(1, "000100"), "0000803F");
    expectAnswer("\xFF:1;37;000100;5357\r", InstrumentSim::answerFrame(1, {"0000803F"}));
}

// Password words go over the line low byte first in both directions. Written "CDAB" is stored as
// 0xABCD, and a stored 0x00FF is read back as "FF00".
TEST_F(Answers, PasswordWordsTravelLowByteFirst) {
    expectAnswer(InstrumentSim::requestFrame(1, "38;005002;CDAB;", false), "!1;$0;14401\r");
    EXPECT_EQ(sim.password(1, 2), 0xABCD);
    sim.setPassword(1, 3, 0x00FF);
    expectAnswer(InstrumentSim::requestFrame(1, "37;005003;", false),
                 InstrumentSim::answerFrame(1, {"FF00"}));
}

// Each request here must get no answer at all: no error frame and no stray byte.
TEST_F(Answers, StaySilentOnWhatNoInstrumentWouldAnswer) {
    const std::string cases[] = {
        InstrumentSim::requestFrame(2, "0;"),            // no instrument there
        "\xFF:1;1;0;7628\r",                             // wrong CRC
        "\xFF:1;1;0;\r",                                 // no CRC
        InstrumentSim::requestFrame(1, "1;9;"),          // unknown channel
        InstrumentSim::requestFrame(1, "37;999999;"),    // unknown parameter
        InstrumentSim::requestFrame(1, "38;999999;01;"), // unknown parameter
        InstrumentSim::requestFrame(1, "5;"),            // unknown command
        InstrumentSim::requestFrame(1, "1;"),            // channel missing
        "garbage without a frame\r",
    };
    for (const std::string& request : cases)
        expectNoAnswer(request);
    // The write to the unknown parameter 999999 was refused and must not have created it.
    EXPECT_EQ(sim.parameter(1, "999999"), std::nullopt);
}

// The log keeps requests exactly as they came, lead byte included, in the order sent. It also
// keeps those that got no answer, such as the wrong-CRC request in the middle.
TEST_F(Answers, LogKeepsEveryRequestAsReceived) {
    const std::string sent[] = {"\xFF:1;1;0;7627\r", "\xFF:1;1;0;7628\r", ":1;0;50730\r"};
    for (const std::string& request : sent)
        ASSERT_TRUE(client.send(request));
    // A send only puts bytes on the line. The log fills as the simulator reads them, so the test
    // waits for all three.
    ASSERT_TRUE(sim.waitForRequests(3, 5s));
    EXPECT_EQ(sim.requests(), std::vector<std::string>(std::begin(sent), std::end(sent)));
    sim.clearRequests();
    EXPECT_EQ(sim.requestCount(), 0u);
}

// A request that reaches the simulator in two reads is put back together, and two requests in one
// write are answered one after the other, in order.
TEST_F(Answers, RequestsSplitOrJoinedOnTheLineAreTakenApart) {
    const std::string firstPart = "\xFF:1;1;";
    ASSERT_TRUE(client.send(firstPart));
    // Without this wait both writes could arrive as one read, and the reassembly would go
    // untested.
    ASSERT_TRUE(sim.waitForBytesRead(firstPart.size(), 10s)) << "the first part was not read alone";
    expectAnswer("0;7627\r", "!1;12.5;48762\r");
    expectAnswer("\xFF:1;1;0;7627\r:1;0;50730\r", "!1;12.5;48762\r!1;58;64790\r");
    // The log holds the reassembled request, not its two fragments.
    EXPECT_EQ(sim.requests().front(), "\xFF:1;1;0;7627\r");
}

// A ":" or a lead byte after the start of an unfinished frame drops what came before and starts a
// new frame. The third case shows that a ":" inside the value of a complete frame does not.
TEST_F(Answers, WholeFrameBehindTheRemainsOfABrokenOneIsAnswered) {
    expectAnswer("\xFF:1;1;:1;0;50730\r", "!1;58;64790\r");
    expectAnswer("\xFF:1;1;0;76\xFF:1;1;0;7627\r", "!1;12.5;48762\r");
    // A ":" inside a value belongs to its frame.
    expectAnswer(InstrumentSim::requestFrame(1, "38;000100;12:30;"), "!1;$0;14401\r");
    EXPECT_EQ(sim.parameter(1, "000100"), "12:30");
}

// A second thread keeps rewriting channel 0. Each of the 50 answers must be the complete,
// correctly framed answer for one of the four values, never a mix of two of them.
TEST_F(Answers, ChannelValuesChangedWhileServingAreAnsweredWhole) {
    const std::string values[] = {"1.5", "-22.75", "$12", "100"};
    sim.setChannel(1, 0, values[0]);
    std::atomic<bool> done{false};
    std::thread changer([&] {
        for (int i = 0; !done; ++i)
            sim.setChannel(1, 0, values[i % 4]);
    });
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(client.send("\xFF:1;1;0;7627\r"));
        const std::string answer = client.readLine();
        bool known = false;
        for (const std::string& value : values)
            known = known || answer == InstrumentSim::answerFrame(1, {value});
        EXPECT_TRUE(known) << answer;
    }
    // The changer loops until done is set, so it has to be stopped before join.
    done = true;
    changer.join();
}

// Level 1 has the password "demo" and level 2 "other". Challenges are fixed to the bytes 0 to 20
// unless a test resets them.
class Authorization : public SimLineTest {
  protected:
    InstrumentSim::Challenge counting{};
    void SetUp() override {
        // A Challenge holds 21 bytes, so the counting challenge reads as 42 hex digits, "0001…14".
        for (int i = 0; i < 21; ++i)
            counting[i] = static_cast<uint8_t>(i);
        InstrumentSim::Instrument meter;
        meter.levels = {{1, "demo"}, {2, "other"}};
        meter.challenge = counting;
        sim.setInstrument(1, meter);
    }
    // Proofs are written as command 38 to parameter 000000, the same parameter whose read gives
    // the challenge.
    std::string answerRequest(const std::string& value) {
        return InstrumentSim::requestFrame(1, "38;000000;" + value + ";");
    }
};

// Reading 000000 answers the challenge in uppercase hex and leaves it pending. The right proof for
// level 1 is confirmed with "$0", grants level 1 and uses the challenge up.
TEST_F(Authorization, ChallengeThenRightDigestIsAccepted) {
    expectAnswer("\xFF:1;37;000000;59628\r",
                 InstrumentSim::answerFrame(1, {"000102030405060708090A0B0C0D0E0F1011121314"}));
    EXPECT_EQ(sim.pendingChallenge(1), counting);
    expectAnswer(answerRequest(InstrumentSim::authorizationValue(counting, 1, "demo")), "!1;$0;14401\r");
    EXPECT_EQ(sim.grantedLevel(1), 1);
    EXPECT_EQ(sim.pendingChallenge(1), std::nullopt);
}

// With no fixed challenge, each read gives 42 uppercase hex digits, and two reads differ. The
// proof is built from whatever challenge the simulator then holds pending.
TEST_F(Authorization, RandomChallengesDifferAndTheReceivedOneCounts) {
    InstrumentSim::Instrument meter = *sim.instrument(1);
    meter.challenge.reset();
    sim.setInstrument(1, meter);
    std::string fields[2];
    for (std::string& field : fields) {
        ASSERT_TRUE(client.send("\xFF:1;37;000000;59628\r"));
        const std::string answer = client.readLine();
        ASSERT_EQ(answer.substr(0, 3), "!1;");
        // The field runs from after "!1;" up to the next ";".
        field = answer.substr(3, answer.find(';', 3) - 3);
        EXPECT_EQ(field.size(), 42u);
        EXPECT_EQ(field.find_first_not_of("0123456789ABCDEF"), std::string::npos) << field;
    }
    EXPECT_NE(fields[0], fields[1]);
    const auto challenge = sim.pendingChallenge(1);
    ASSERT_TRUE(challenge);
    expectAnswer(answerRequest(InstrumentSim::authorizationValue(*challenge, 2, "other")), "!1;$0;14401\r");
    EXPECT_EQ(sim.grantedLevel(1), 2);
}

// Each wrong proof is answered with "$1" and grants no level. "No challenge asked" comes right
// after a refused attempt and uses the right proof, so it passes only if a refusal also uses up
// the pending challenge.
TEST_F(Authorization, WrongProofsAreRefused) {
    const std::string right = InstrumentSim::authorizationValue(counting, 1, "demo");
    struct Case {
        const char* what;
        bool challengeFirst;
        std::string value;
    } cases[] = {
        {"wrong password", true, InstrumentSim::authorizationValue(counting, 1, "dem0")},
        {"password of another level", true, InstrumentSim::authorizationValue(counting, 2, "demo")},
        {"unknown level", true, InstrumentSim::authorizationValue(counting, 7, "demo")},
        {"no challenge asked", false, right},
        {"digest cut short", true, right.substr(0, 40)},
        {"not hex", true, "$" + right.substr(1)},
    };
    for (const Case& c : cases) {
        if (c.challengeFirst) {
            ASSERT_TRUE(client.send("\xFF:1;37;000000;59628\r"));
            // The challenge answer is read and thrown away, so that it is not taken for the reply
            // to the write.
            client.readLine();
        }
        expectAnswer(answerRequest(c.value), InstrumentSim::answerFrame(1, {"$1"}));
        EXPECT_EQ(sim.grantedLevel(1), std::nullopt) << c.what;
    }
}

// The same correct proof sent twice is refused the second time, because the first acceptance used
// up the challenge.
TEST_F(Authorization, AChallengeServesOneAnswerOnly) {
    const std::string value = InstrumentSim::authorizationValue(counting, 1, "demo");
    ASSERT_TRUE(client.send("\xFF:1;37;000000;59628\r"));
    client.readLine();
    expectAnswer(answerRequest(value), "!1;$0;14401\r");
    expectAnswer(answerRequest(value), InstrumentSim::answerFrame(1, {"$1"}));
}

class Hooks : public SimLineTest {};

// The hook sees each request and chooses the reply: a field framed like a normal answer, raw bytes
// sent as given, silence, or nullopt to fall back on the configured answer.
TEST_F(Hooks, ReplaceTheConfiguredAnswer) {
    addProbeInstrument();
    // The hook and the test body both touch seen, so both lock the mutex.
    std::mutex mutex;
    std::vector<InstrumentSim::Request> seen;
    sim.setAnswerHook([&](const InstrumentSim::Request& request) -> std::optional<InstrumentSim::Reply> {
        std::lock_guard lock(mutex);
        seen.push_back(request);
        if (request.fields == std::vector<std::string>{"37", "000200"})
            return InstrumentSim::Reply::field("0A0B");
        if (request.fields == std::vector<std::string>{"37", "000201"})
            return InstrumentSim::Reply::raw("xyz\r\n");
        // An empty raw reply puts nothing on the line, as the last expectNoAnswer checks.
        if (request.fields == std::vector<std::string>{"37", "000202"}) return InstrumentSim::Reply::raw("");
        if (request.fields == std::vector<std::string>{"0"} && request.address == 3)
            return InstrumentSim::Reply::silence();
        return std::nullopt;
    });
    expectAnswer(InstrumentSim::requestFrame(1, "37;000200;"), InstrumentSim::answerFrame(1, {"0A0B"}));
    expectAnswer(InstrumentSim::requestFrame(1, "37;000201;", false), "xyz\r\n");
    expectAnswer(probeRequest(), probeAnswer()); // nullopt: as configured
    // With an instrument at address 3, the silence that follows is the hook's doing and not the
    // absence of an instrument.
    sim.setInstrument(3, InstrumentSim::Instrument{});
    expectNoAnswer(InstrumentSim::requestFrame(3, "0;"));
    expectNoAnswer(InstrumentSim::requestFrame(1, "37;000202;"));

    std::lock_guard lock(mutex);
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_TRUE(seen[0].leadByte);
    EXPECT_FALSE(seen[1].leadByte);
    EXPECT_EQ(seen[1].raw, InstrumentSim::requestFrame(1, "37;000201;", false));
    EXPECT_TRUE(seen[0].crcOk);
    EXPECT_EQ(seen[3].address, 3);
}

// The hook is called even for a wrong CRC and an address with no instrument. A field reply then
// carries the request's address, 4.
TEST_F(Hooks, SeeRequestsWithAWrongCrcAndMayAnswerThem) {
    sim.setAnswerHook([](const InstrumentSim::Request& request) -> std::optional<InstrumentSim::Reply> {
        if (!request.crcOk) return InstrumentSim::Reply::field("BAD");
        return std::nullopt;
    });
    expectAnswer("\xFF:4;1;0;1\r", InstrumentSim::answerFrame(4, {"BAD"}));
}

// The hook may call back into the simulator. The channel it sets is used in the answer to the same
// request, so the hook runs before that answer is built.
TEST_F(Hooks, MayChangeTheSimulatorFromItsThread) {
    // The instrument has no channel 0 until the hook sets one.
    sim.setInstrument(1, InstrumentSim::Instrument{});
    sim.setAnswerHook([this](const InstrumentSim::Request& request) -> std::optional<InstrumentSim::Reply> {
        sim.setChannel(request.address, 0, "42");
        return std::nullopt;
    });
    expectAnswer("\xFF:1;1;0;7627\r", InstrumentSim::answerFrame(1, {"42"}));
}

} // namespace
