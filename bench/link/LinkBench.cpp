// The exchange over a pseudo-terminal with the simulated instrument:
// - CPU used per second of waiting on a silent line (limit 10 ms; the busy
//   poll of old used a whole core, 1000 ms);
// - the time from the simulator's last answer byte to SendReceive returning
//   (limit: median under 100 us);
// - one exchange paced at 9600 and at 115200 baud against the wire time of
//   its answer's characters (limit: within 2%), with the answer time the
//   link measured in 2 ms ticks beside it.
#include "InstrumentSim.h"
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

constexpr double kSecond = 1.0 / 86400;
const std::string kBody = "1;0;";

// A simulated meter on COM2 and the link's port open on it.
class Line {
  public:
    explicit Line(int32_t baudRate) {
        InstrumentSim::Instrument meter;
        meter.channels[0] = "12.5";
        sim.setInstrument(1, meter);
        setenv("COM2", sim.path().c_str(), 1);
        PortIndex = 1;
        BaudRate = baudRate;
        StopFlag = 0;
        opened = OpenPort();
    }
    ~Line() { ClosePort(); }
    bool exchange(double timeOut) {
        std::string text = RequestFrame(1, kBody);
        return SendReceive(text, 255, 0, timeOut);
    }

    InstrumentSim sim;
    bool opened = false;
};

double CpuSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

// What waking every 2 ms costs on this machine by itself: the floor under the
// answer timer's share of a silent wait.
double BareTickMsPerSecond() {
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    double before = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    for (int tick = 0; tick < 250; ++tick) {
        next.tv_nsec += 2'000'000;
        if (next.tv_nsec >= 1'000'000'000) {
            next.tv_nsec -= 1'000'000'000;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
    return 1000 * (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - before) / 0.5;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void SilentWait(benchmark::State& state) {
    Line line(9600);
    if (!line.opened) return state.SkipWithError("port not open");
    InstrumentSim::Faults silent;
    silent.silent = true;
    line.sim.setFaults(silent);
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
    std::printf(
        "silent wait: %.2f ms CPU per second of waiting, the window thread %.2f ms of it, the rest the "
        "2 ms answer timer (limit 10 ms; busy poll 1000 ms); a bare 2 ms sleep loop costs %.2f ms per "
        "second on this machine\n",
        processMs, windowMs, BareTickMsPerSecond());
}
BENCHMARK(SilentWait)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void LastByteToReturn(benchmark::State& state) {
    Line line(115200);
    if (!line.opened) return state.SkipWithError("port not open");
    std::vector<double> latencies;
    for (auto _ : state) {
        bool ok = line.exchange(2 * kSecond);
        auto returned = Clock::now();
        if (!ok) return state.SkipWithError("exchange failed");
        latencies.push_back(Seconds(returned - line.sim.lastAnswerTime()) * 1e6);
    }
    std::nth_element(latencies.begin(), latencies.begin() + latencies.size() / 2, latencies.end());
    double median = latencies[latencies.size() / 2];
    state.counters["median_us"] = median;
    std::printf("last answer byte to return: median %.1f us (limit 100 us)\n", median);
}
BENCHMARK(LastByteToReturn)->Iterations(200)->Unit(benchmark::kMicrosecond)->UseRealTime();

void PacedExchange(benchmark::State& state) {
    const int32_t baud = static_cast<int32_t>(state.range(0));
    Line line(baud);
    if (!line.opened) return state.SkipWithError("port not open");
    InstrumentSim::Faults paced;
    paced.paced = true;
    paced.tooLong = 253;
    line.sim.setFaults(paced);
    double measured = 0, sending = 0, answerTimes = 0;
    int exchanges = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        if (!line.exchange(5 * kSecond)) return state.SkipWithError("exchange failed");
        auto returned = Clock::now();
        measured += Seconds(returned - start);
        sending += Seconds(line.sim.lastAnswerTime() - start);
        answerTimes += AnswerTime;
        ++exchanges;
    }
    // Ten bits a character: start bit, eight data bits, one stop bit. The
    // request crosses the pseudo-terminal unpaced; the answer is paced.
    double wire = 253.0 * 10 / baud;
    double average = measured / exchanges;
    double deviation = 100 * (average - wire) / wire;
    state.counters["deviation_pct"] = deviation;
    std::printf(
        "paced exchange at %d baud: %.3f ms against the wire time of its 253 answer characters, %.3f ms "
        "(%+.2f%%, limit 2%%); the simulator's last byte went out after %.3f ms, the link returned "
        "%.3f ms later; answer time %.1f ms\n",
        baud, average * 1000, wire * 1000, deviation, 1000 * sending / exchanges,
        1000 * (measured - sending) / exchanges, answerTimes / exchanges);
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
