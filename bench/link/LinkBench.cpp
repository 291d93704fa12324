// The exchange over a pseudo-terminal with the simulated instrument:
// - CPU used per second of waiting on a silent line (goal under 2 ms; the
//   busy poll of old used a whole core, 1000 ms);
// - the time from the simulator's last answer byte to SendReceive returning
//   (goal: median under 100 us);
// - one exchange paced both ways at 9600 and at 115200 baud against the wire
//   time of its request's and its answer's characters (goal: within 2%), with
//   the answer time the link measured in 2 ms ticks beside it.
#include "Figure.h"
#include "InstrumentSim.h"
#include "MeterLine.h"
#include "MoreCOM.h"

#include <QCoreApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

using namespace MoreCOM;
using Clock = std::chrono::steady_clock;

namespace {

// A simulated meter on COM2 and the link's port open on it.
class Line {
  public:
    explicit Line(int32_t baudRate) {
        PointPortAtMeter(sim);
        BaudRate = baudRate;
        opened = OpenPort();
    }
    ~Line() { ClosePort(); }
    bool exchange(double timeOut) {
        std::string text = RequestText(kBody, 1);
        return Exchange(text, 1, timeOut);
    }

    InstrumentSim sim;
    bool opened = false;
};

double CpuSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

constexpr int kBitsPerCharacter = 10; // 8N1

void SilentWait(benchmark::State& state) {
    const char* figure = "silent wait: CPU per second of waiting";
    Line line(9600);
    if (!line.opened) return figures::ReportUnmeasured(state, figure, "port not open");
    InstrumentSim::Faults silent;
    silent.silent = true;
    line.sim.setFaults(silent);
    // What the first wait sets up once in the event loop is no part of waiting.
    line.exchange(0.1 * kSecond);
    double process = 0, window = 0, waited = 0;
    for (auto _ : state) {
        double processBefore = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        double windowBefore = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        auto start = Clock::now();
        line.exchange(1 * kSecond);
        waited += Seconds(Clock::now() - start);
        window += CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - windowBefore;
        process += CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processBefore;
    }
    double processMs = 1000 * process / waited, windowMs = 1000 * window / waited;
    state.counters["cpu_ms_per_s"] = processMs;
    std::printf("silent wait: %.2f ms CPU per second of waiting, the window thread %.2f ms of it\n",
                processMs, windowMs);
    figures::Report(figure, processMs, "ms/s", figures::Goal::Under, 2);
}
BENCHMARK(SilentWait)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void LastByteToReturn(benchmark::State& state) {
    const char* figure = "last answer byte to SendReceive returning, median";
    Line line(115200);
    if (!line.opened) return figures::ReportUnmeasured(state, figure, "port not open");
    std::vector<double> latencies;
    for (auto _ : state) {
        bool ok = line.exchange(2 * kSecond);
        auto returned = Clock::now();
        if (!ok) return figures::ReportUnmeasured(state, figure, "exchange failed");
        latencies.push_back(Seconds(returned - line.sim.lastAnswerTime()) * 1e6);
    }
    std::nth_element(latencies.begin(), latencies.begin() + latencies.size() / 2, latencies.end());
    double median = latencies[latencies.size() / 2];
    state.counters["median_us"] = median;
    figures::Report(figure, median, "us", figures::Goal::Under, 100);
}
BENCHMARK(LastByteToReturn)->Iterations(200)->Unit(benchmark::kMicrosecond)->UseRealTime();

void PacedExchange(benchmark::State& state) {
    const int32_t baud = static_cast<int32_t>(state.range(0));
    const std::string figure = "paced exchange at " + std::to_string(baud) + " baud, beside its wire time";
    Line line(baud);
    if (!line.opened) return figures::ReportUnmeasured(state, figure, "port not open");
    InstrumentSim::Faults paced;
    paced.paced = true;
    paced.tooLong = 253;
    line.sim.setFaults(paced);
    double measured = 0, sending = 0, answerTimes = 0;
    int exchanges = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        if (!line.exchange(5 * kSecond)) return figures::ReportUnmeasured(state, figure, "exchange failed");
        auto returned = Clock::now();
        measured += Seconds(returned - start);
        sending += Seconds(line.sim.lastAnswerTime() - start);
        answerTimes += AnswerTime;
        ++exchanges;
    }
    // Both directions cross the line at its rate: the request's characters,
    // then the answer's.
    const double characters = static_cast<double>(RequestFrame(1, kBody).size()) + 253;
    double wire = characters * kBitsPerCharacter / baud;
    double average = measured / exchanges;
    double deviation = 100 * (average - wire) / wire;
    state.counters["deviation_pct"] = deviation;
    std::printf(
        "paced exchange at %d baud: %.3f ms against the wire time of its %.0f characters, %.3f ms; the "
        "simulator's last byte went out after %.3f ms, the link returned %.3f ms later; answer time "
        "%.1f ms\n",
        baud, average * 1000, characters, wire * 1000, 1000 * sending / exchanges,
        1000 * (measured - sending) / exchanges, answerTimes / exchanges);
    figures::Report(figure, deviation, "%", figures::Goal::Within, 2);
}
BENCHMARK(PacedExchange)->Arg(9600)->Arg(115200)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // The exchange processes window messages: give it an event loop.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
