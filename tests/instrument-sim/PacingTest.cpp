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
};

TEST_F(Pacing, TheAnswerBeginsNoSoonerThanTheRequestsWireTimeAfterItsFirstByte) {
    for (const LineSetting& c : kLineSettings) {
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
    const LineSetting& line = kLineSettings[0];
    setLine(line.speed, line.frame);
    const auto character = line.character;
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
