#pragma once

// A simulator with one client on its line, and the exchanges that the tests repeat.

#include "InstrumentSim.h"
#include "PtyClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace std::chrono_literals;

// Command 1 for channel 0 of the instrument at address 1, and the answer of a meter whose channel 0
// reads 12.5.
inline const std::string kMeterRequest = "\xFF:1;1;0;7627\r";
inline const std::string kMeterAnswer = "!1;12.5;48762\r";

inline InstrumentSim::Instrument Meter() {
    InstrumentSim::Instrument meter;
    meter.channels[0] = "12.5";
    return meter;
}

// Line settings a client may choose, with the time one character takes at each.
struct LineSetting {
    speed_t speed;
    tcflag_t frame;
    std::chrono::microseconds character;
};
inline const LineSetting kLineSettings[] = {
    {B1200, CS8, std::chrono::microseconds(10'000'000 / 1200)},                   // 8N1: 10 bits
    {B2400, CS7 | PARENB | CSTOPB, std::chrono::microseconds(11'000'000 / 2400)}, // 7E2: 11 bits
};

class SimLineTest : public ::testing::Test {
  protected:
    InstrumentSim sim;
    PtyClient client{sim.path()};

    // The well-behaved instrument at address 1 that the probe asks.
    void addProbeInstrument() { sim.setInstrument(1, InstrumentSim::Instrument{}); }
    static std::string probeRequest() { return ":1;0;50730\r"; }
    static std::string probeAnswer() { return "!1;58;64790\r"; }

    // Sets the client's end of the line to the speed and character frame.
    void setLine(speed_t speed, tcflag_t frame) {
        termios settings{};
        ASSERT_EQ(tcgetattr(client.fd(), &settings), 0);
        cfsetspeed(&settings, speed);
        settings.c_cflag = (settings.c_cflag & ~(CSIZE | PARENB | CSTOPB)) | frame;
        ASSERT_EQ(tcsetattr(client.fd(), TCSANOW, &settings), 0);
    }

    // Sends the request; the answer must be exactly `expected`, with nothing behind it.
    void expectAnswer(const std::string& request, const std::string& expected) {
        ASSERT_TRUE(client.send(request));
        EXPECT_EQ(client.read(expected.size()), expected) << "request " << request;
        EXPECT_EQ(client.readFor(30ms), "") << "request " << request;
    }

    // Sends the request and then the probe: the probe's answer must be the first thing to come
    // back, so the request got none (the simulator answers in order).
    void expectNoAnswer(const std::string& request) {
        const std::size_t before = sim.requestCount();
        ASSERT_TRUE(client.send(request));
        ASSERT_TRUE(sim.waitForRequests(before + 1, 5s));
        sim.clearFaults();
        ASSERT_TRUE(client.send(probeRequest()));
        EXPECT_EQ(client.read(probeAnswer().size()), probeAnswer()) << "request " << request;
    }
};
