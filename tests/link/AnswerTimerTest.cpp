// The tester's answer timer while an exchange waits for its answer.
#include "InstrumentSim.h"
#include "MeterLine.h"
#include "MoreCOM.h"
#include "TempConfigHome.h"
#include "ThreadCount.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

using namespace MoreCOM;
using namespace std::chrono_literals;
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

// The instrument holds its answer back for a while after the request has
// come; meanwhile the threads of the program are counted, and the moments
// between which the ticks were surely counted are noted.
TEST_F(AnswerTimer, WaitsWithoutAThreadAndCountsTheTicksUntilTheBang) {
    const std::size_t threadsBefore = ThreadsOfThisProcess();
    std::size_t threadsWhileWaiting = 0;
    Clock::time_point requestCame, answerGoes;
    sim.setAnswerHook([&](const InstrumentSim::Request&) -> std::optional<InstrumentSim::Reply> {
        requestCame = Clock::now();
        std::this_thread::sleep_for(150ms);
        threadsWhileWaiting = ThreadsOfThisProcess();
        answerGoes = Clock::now();
        return std::nullopt;
    });
    std::string text = RequestFrame(1, kBody);
    const auto called = Clock::now();
    ASSERT_TRUE(SendReceive(text, 255, 0, 5 * kSecond)) << ErrorCode;
    const auto returned = Clock::now();

    EXPECT_EQ(threadsWhileWaiting, threadsBefore);
    // The timer started before the request came and the "!" was read after
    // it went out; both happened within the call.
    EXPECT_GE(AnswerTime, 2 * (Milliseconds(answerGoes - requestCame) / 2));
    EXPECT_LE(AnswerTime, 2 * (Milliseconds(returned - called) / 2));
    EXPECT_EQ(static_cast<long long>(AnswerTime) % 2, 0);
    EXPECT_EQ(AnswerTime, 2.0 * TickCount);
    EXPECT_EQ(TimerId, 0u);
}
