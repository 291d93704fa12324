// A paced line carries the request at the line's rate as well as the answer: the simulator answers
// no sooner than a real line could have brought the request to it.

#include "SimFixture.h"

namespace {

class Pacing : public SimLineTest {
  protected:
    void SetUp() override {
        sim.setInstrument(1, Meter());
        InstrumentSim::Faults paced;
        paced.paced = true;
        sim.setFaults(paced);
    }
    void setLine(speed_t speed, tcflag_t frame) {
        termios settings{};
        ASSERT_EQ(tcgetattr(client.fd(), &settings), 0);
        cfsetspeed(&settings, speed);
        settings.c_cflag = (settings.c_cflag & ~(CSIZE | PARENB | CSTOPB)) | frame;
        ASSERT_EQ(tcsetattr(client.fd(), TCSANOW, &settings), 0);
    }
};

TEST_F(Pacing, TheAnswerBeginsNoSoonerThanTheRequestsWireTimeAfterItsFirstByte) {
    struct Case {
        speed_t speed;
        tcflag_t frame;
        std::chrono::microseconds character;
    } cases[] = {
        {B1200, CS8, std::chrono::microseconds(10'000'000 / 1200)},                   // 8N1: 10 bits
        {B2400, CS7 | PARENB | CSTOPB, std::chrono::microseconds(11'000'000 / 2400)}, // 7E2: 11 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        setLine(c.speed, c.frame);
        const auto sent = PtyClient::Clock::now();
        ASSERT_TRUE(client.send(kMeterRequest));
        const auto chunks = client.readChunks(kMeterAnswer.size(), 10s);
        ASSERT_FALSE(chunks.empty());
        EXPECT_GE(chunks.front().at - sent, c.character * kMeterRequest.size());
        EXPECT_GE(chunks.back().at - sent, c.character * (kMeterRequest.size() + kMeterAnswer.size()));
        EXPECT_EQ(Joined(chunks), kMeterAnswer);
    }
}

TEST_F(Pacing, RequestsSentTogetherFollowOneAnotherOnTheWire) {
    setLine(B1200, CS8);
    const auto character = std::chrono::microseconds(10'000'000 / 1200);
    // A second request that takes the line much longer than the first answer.
    const std::string longRequest = InstrumentSim::requestFrame(1, "1;" + std::string(30, '0') + ";");
    const auto sent = PtyClient::Clock::now();
    ASSERT_TRUE(client.send(kMeterRequest + longRequest));
    const auto chunks = client.readChunks(2 * kMeterAnswer.size(), 10s);
    // The instrument heard the second request whole only after both had crossed the line.
    std::size_t received = 0;
    for (const auto& chunk : chunks) {
        if (received >= kMeterAnswer.size()) {
            EXPECT_GE(chunk.at - sent, character * (kMeterRequest.size() + longRequest.size()));
            break;
        }
        received += chunk.bytes.size();
    }
    EXPECT_EQ(Joined(chunks), kMeterAnswer + kMeterAnswer);
}

} // namespace
