// The tester's answer timer while an exchange waits for its answer.
#include "InstrumentSim.h"
#include "LeastAnswerTime.h"
#include "MeterLine.h"
#include "MoreCOM.h"
#include "TempConfigHome.h"
#include "ThreadCount.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

using namespace MoreCOM;
using Clock = std::chrono::steady_clock;

namespace {

long long Milliseconds(Clock::duration span) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
}

class AnswerTimer : public ::testing::Test {
  protected:
    void SetUp() override {
        PointPortAtMeter(sim);
        ASSERT_TRUE(OpenPort()) << ErrorCode;
    }
    void TearDown() override {
        ClosePort();
        unsetenv("COM2");
    }

    TempConfigHome config;
    InstrumentSim sim;
};

} // namespace

// The instrument holds its answer back for a while after the request has come; meanwhile the threads
// of the program are counted.
TEST_F(AnswerTimer, WaitsWithoutAThreadAndCountsTheTicksUntilTheBang) {
    constexpr int delayMs = 200;
    const std::size_t threadsBefore = ThreadsOfThisProcess();
    std::size_t threadsWhileWaiting = 0;
    sim.setAnswerHook([&](const InstrumentSim::Request&) -> std::optional<InstrumentSim::Reply> {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        threadsWhileWaiting = ThreadsOfThisProcess();
        return std::nullopt;
    });
    std::string text = RequestFrame(1, kBody);
    const auto called = Clock::now();
    ASSERT_TRUE(SendReceive(text, 255, 0, 5 * kSecond)) << ErrorCode;
    const auto returned = Clock::now();

    EXPECT_EQ(threadsWhileWaiting, threadsBefore);
    // None is longer than the call.
    EXPECT_GE(AnswerTime, LeastAnswerTimeMs(delayMs));
    EXPECT_LE(AnswerTime, Milliseconds(returned - called));
    // The same in the 2 ms ticks that the exchange leaves.
    EXPECT_GE(TickCount, LeastAnswerTimeMs(delayMs) / 2);
    EXPECT_LE(2 * TickCount, Milliseconds(returned - called));
    EXPECT_EQ(TimerId, 0u);
}
