// Every fault the simulator can put on the line, seen from the client's end.

#include "SimFixture.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace {

// Each test sets the faults it needs. Parameter 000100 is added so that the silent-line test can
// check that a write is not applied.
class Faults : public SimLineTest {
  protected:
    void SetUp() override {
        InstrumentSim::Instrument meter = Meter();
        meter.parameters["000100"] = "0100";
        sim.setInstrument(1, meter);
    }
    // A default Faults value stands for no fault at all.
    static InstrumentSim::Faults faults() { return {}; }

    // Sends the request, reads the answer of `size` bytes, and checks that no byte came before
    // the line could have carried it: the k-th byte not before `earliest(k)` after the request.
    template <typename Earliest> std::string readNoEarlierThan(std::size_t size, Earliest earliest) {
        // The time is taken before the send, so each delay is measured from the request.
        const auto sent = PtyClient::Clock::now();
        EXPECT_TRUE(client.send(kMeterRequest));
        const auto chunks = client.readChunks(size, 10s);
        std::size_t received = 0;
        for (const auto& chunk : chunks) {
            received += chunk.bytes.size();
            // received counts every byte so far, including this chunk. For example, in the split
            // test the chunk that brings byte 10 of 14 must arrive at least 200 ms after the send.
            EXPECT_GE(chunk.at - sent, earliest(received)) << "after " << received << " bytes";
        }
        return Joined(chunks);
    }
};

TEST_F(Faults, ShapeTheAnswerAsAsked) {
    struct Case {
        const char* what;
        InstrumentSim::Faults faults;
        std::string answer;
    } cases[] = {
        {"none", faults(), kMeterAnswer},
        {"garbage",
         [] {
             auto f = faults();
             f.garbage = "xx\xFE";
             return f;
         }(),
         "xx\xFE" + kMeterAnswer},
        {"other address",
         [] {
             auto f = faults();
             f.answerAddress = 7;
             return f;
         }(),
         InstrumentSim::answerFrame(7, {"12.5"})},
        {"bad CRC",
         [] {
             // Here the sent CRC is 48763 where the right one is 48762.
             auto f = faults();
             f.badCrc = true;
             return f;
         }(),
         "!1;12.5;48763\r"},
        {"CR LF",
         [] {
             auto f = faults();
             // CrLf adds "\n" after the usual "\r". None drops the "\r" altogether.
             f.ending = InstrumentSim::Ending::CrLf;
             return f;
         }(),
         kMeterAnswer + "\n"},
        {"no CR",
         [] {
             auto f = faults();
             f.ending = InstrumentSim::Ending::None;
             return f;
         }(),
         "!1;12.5;48762"},
        {"garbage and CR LF",
         [] {
             auto f = faults();
             f.garbage = "\n";
             f.ending = InstrumentSim::Ending::CrLf;
             return f;
         }(),
         "\n" + kMeterAnswer + "\n"},
    };
    for (const Case& c : cases) {
        sim.setFaults(c.faults);
        SCOPED_TRACE(c.what);
        expectAnswer(kMeterRequest, c.answer);
    }
}

// tooLong pads the field with leading zeros so that the whole answer, from "!" to "\r", has
// exactly the given length. The field still ends in "12.5", and the CRC matches the padded text.
TEST_F(Faults, TooLongAnswersHaveExactlyTheLengthAskedAndARightCrc) {
    for (int length : {20, 249, 250, 253, 254, 255, 300}) {
        auto f = faults();
        f.tooLong = length;
        sim.setFaults(f);
        ASSERT_TRUE(client.send(kMeterRequest));
        const std::string answer = client.read(length);
        ASSERT_EQ(answer.size(), static_cast<std::size_t>(length));
        // Nothing may follow the padded answer.
        EXPECT_EQ(client.readFor(30ms), "");
        const std::size_t last = answer.rfind(';');
        ASSERT_EQ(answer.substr(0, 3), "!1;");
        const std::string field = answer.substr(3, last - 3);
        EXPECT_EQ(field.substr(field.size() - 4), "12.5") << length;
        // The first non-zero character is where "12.5" begins, so the padding is zeros only.
        EXPECT_EQ(field.find_first_not_of('0'), field.size() - 4) << length;
        // The CRC covers the text after "!" up to and including the last ";", and is sent in
        // decimal.
        EXPECT_EQ(std::stoi(answer.substr(last + 1)), InstrumentSim::crc16(answer.substr(1, last))) << length;
        EXPECT_EQ(answer.back(), '\r');
    }
}

// A silent line logs the request but neither answers it nor applies its write.
TEST_F(Faults, SilentLineLogsTheRequestAndDoesNothing) {
    addProbeInstrument();
    sim.setParameter(1, "000100", "0100");
    auto f = faults();
    f.silent = true;
    sim.setFaults(f);
    expectNoAnswer(InstrumentSim::requestFrame(1, "38;000100;FFFF;"));
    EXPECT_EQ(sim.parameter(1, "000100"), "0100");
    EXPECT_EQ(sim.requests().front(), InstrumentSim::requestFrame(1, "38;000100;FFFF;"));
}

TEST_F(Faults, LateAnswerWaitsBeforeItsFirstByte) {
    auto f = faults();
    f.lateMs = 300;
    sim.setFaults(f);
    EXPECT_EQ(readNoEarlierThan(kMeterAnswer.size(), [](std::size_t) { return 300ms; }), kMeterAnswer);
}

// A paced answer's k-th byte arrives no sooner than k character times after the send. The
// character time comes from the client's speed and frame, which setLine changes for each setting.
TEST_F(Faults, PacedAnswerTakesTheWireTimeOfTheClientsSettings) {
    auto f = faults();
    f.paced = true;
    sim.setFaults(f);
    for (const LineSetting& c : kLineSettings) {
        SCOPED_TRACE(c.speed);
        setLine(c.speed, c.frame);
        EXPECT_EQ(
            readNoEarlierThan(kMeterAnswer.size(), [&](std::size_t bytes) { return c.character * bytes; }),
            kMeterAnswer);
    }
}

// For the 14-byte answer, size/3 is 4 and size*2/3 is 9. Bytes after the 4th must wait at least
// 100 ms, and bytes after the 9th at least 200 ms.
TEST_F(Faults, SplitAnswerComesInPiecesWithGaps) {
    auto f = faults();
    f.splitPieces = 3;
    f.splitGapMs = 100;
    sim.setFaults(f);
    const std::size_t size = kMeterAnswer.size();
    const std::string answer = readNoEarlierThan(size, [&](std::size_t bytes) {
        return bytes > size * 2 / 3 ? 200ms : bytes > size / 3 ? 100ms : 0ms;
    });
    EXPECT_EQ(answer, kMeterAnswer);
}

// The client's side of a line whose far end went away: poll reports the hang-up, a read brings
// nothing, a write fails with EIO.
void ExpectHungUp(PtyClient& client) {
    pollfd fd{client.fd(), POLLIN, 0};
    // The wait for the hang-up to show is at most 5 s.
    ASSERT_EQ(poll(&fd, 1, 5000), 1);
    EXPECT_TRUE(fd.revents & POLLHUP);
    char byte;
    EXPECT_LE(::read(client.fd(), &byte, 1), 0);
    // errno is cleared so that the check sees only what write sets.
    errno = 0;
    EXPECT_EQ(::write(client.fd(), "x", 1), -1);
    EXPECT_EQ(errno, EIO);
}

// The hang-up fault still logs the request before it closes the line.
TEST_F(Faults, HangUpOnRequestClosesTheLine) {
    auto f = faults();
    f.hangUp = true;
    sim.setFaults(f);
    ASSERT_TRUE(client.send(kMeterRequest));
    ExpectHungUp(client);
    EXPECT_TRUE(sim.hungUp());
    EXPECT_EQ(sim.requests(), std::vector<std::string>{kMeterRequest});
}

// A hang-up asked for while the answer to a request is still to come closes the line at once; the
// answer never comes.
void ExpectHangUpCutsTheAnswerShort(InstrumentSim& sim, PtyClient& client) {
    ASSERT_TRUE(client.send(kMeterRequest));
    // Waiting for the request to be logged makes the hang-up come while its answer is still due.
    ASSERT_TRUE(sim.waitForRequests(1, 5s));
    sim.hangUp();
    EXPECT_TRUE(sim.hungUp());
    ExpectHungUp(client);
    // No answer was sent before the line closed.
    EXPECT_EQ(sim.answerCount(), 0u);
}

TEST_F(Faults, HangUpNowClosesTheLineEvenDuringALateAnswer) {
    auto f = faults();
    // The 60 s delay is far longer than any wait in the test, so the answer is still pending when
    // the hang-up comes.
    f.lateMs = 60'000;
    sim.setFaults(f);
    ExpectHangUpCutsTheAnswerShort(sim, client);
}

TEST_F(Faults, HangUpNowClosesTheLineEvenDuringASlowPacedAnswer) {
    auto f = faults();
    f.paced = true;
    sim.setFaults(f);
    // 200 ms a character: the answer would end seconds after the hang-up.
    setLine(B50, CS8);
    ExpectHangUpCutsTheAnswerShort(sim, client);
}

// After clearFaults the same request gets the plain answer, with no garbage and the right CRC.
TEST_F(Faults, ClearedFaultsGiveTheNormalAnswerAgain) {
    auto f = faults();
    f.badCrc = true;
    f.garbage = "zz";
    sim.setFaults(f);
    expectAnswer(kMeterRequest, "zz!1;12.5;48763\r");
    sim.clearFaults();
    expectAnswer(kMeterRequest, kMeterAnswer);
}

// The trailer byte is the only byte that must wait the 150 ms gap.
TEST_F(Faults, TrailerFollowsTheAnswerAfterItsGap) {
    auto f = faults();
    f.trailer = "\n";
    f.trailerGapMs = 150;
    sim.setFaults(f);
    const std::size_t size = kMeterAnswer.size();
    EXPECT_EQ(readNoEarlierThan(size + 1, [&](std::size_t bytes) { return bytes > size ? 150ms : 0ms; }),
              kMeterAnswer + "\n");
}

// The delay applies to a raw hook reply, but the CRC fault leaves its bytes untouched.
TEST_F(Faults, TimingFaultsApplyToRawHookRepliesToo) {
    sim.setAnswerHook([](const InstrumentSim::Request&) { return InstrumentSim::Reply::raw("raw!\r"); });
    auto f = faults();
    f.lateMs = 200;
    f.badCrc = true; // content faults leave raw replies alone
    sim.setFaults(f);
    EXPECT_EQ(readNoEarlierThan(5, [](std::size_t) { return 200ms; }), "raw!\r");
}

} // namespace
