// The logger's figures: one polling cycle of 999 points at 115200 baud against simulated instruments on a
// line paced both ways at that rate, beside the wire time of its frames (goal: at most 5% above it, and never
// below it, which only a line not paced could give); and the chart update with eight full series (goal: under
// 2 ms). Beside the cycle, for reference, the same line driven by a client that does nothing but write and
// read: what the pseudo-terminal, the simulator and the machine's wake-ups cost by themselves.
#include "F1.h"
#include "F2.h"
#include "Figure.h"
#include "InstrumentSim.h"
#include "MoreCOM.h"
#include "TempConfigHome.h"
#include "vcl/Paths.h"
#include "vcl/SpinEdit.h"
#include "vcl/StringGrid.h"

#include "PointChart.h"
#include <QApplication>
#include <QLineSeries>
#include <QTabWidget>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <optional>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kBaud = 115200;
constexpr int kBitsPerCharacter = 10; // 8N1

// The logger's two windows in a configuration folder of their own.
struct Windows {
    Windows() {
        vcl::SetProgramPath(home.file(QStringLiteral("Zarnik")));
        F1::Form1 = &form1;
        formSetup = std::make_unique<TFormSetup>(&form1);
        F2::FormSetup = formSetup.get();
    }
    ~Windows() {
        formSetup.reset();
        F1::Form1 = nullptr;
        F2::FormSetup = nullptr;
        vcl::SetProgramPath({});
    }
    TempConfigHome home;
    TForm1 form1;
    std::unique_ptr<TFormSetup> formSetup;
};

void SetPoints(TFormSetup& dialog, int count, int pauseSeconds) {
    dialog.EdChan->setValue(count);
    dialog.EdPause->setValue(pauseSeconds);
}

// When each request reached the instrument; once the first request of the next cycle is in, `cycleEnded`
// is called on the simulator's thread.
class CycleClock {
  public:
    CycleClock(InstrumentSim& sim, std::size_t points, std::function<void()> cycleEnded) : points_(points) {
        sim.setAnswerHook([this, cycleEnded](const InstrumentSim::Request&) {
            std::lock_guard lock(mutex_);
            came_.push_back(std::chrono::steady_clock::now());
            if (came_.size() == points_ + 1) cycleEnded();
            return std::optional<InstrumentSim::Reply>();
        });
    }
    // Runs one cycle for each of the benchmark's iterations, each timed from its first request to the
    // first of the next; their mean, or none when `runCycle` failed or a cycle did not end.
    std::optional<double> MeanCycleSeconds(benchmark::State& state, const std::function<bool()>& runCycle) {
        double totalSeconds = 0;
        for (auto _ : state) {
            Restart();
            const bool ran = runCycle();
            const double seconds = CycleSeconds();
            if (!ran || seconds == 0) return std::nullopt;
            state.SetIterationTime(seconds);
            totalSeconds += seconds;
        }
        return totalSeconds / double(state.iterations());
    }

  private:
    void Restart() {
        std::lock_guard lock(mutex_);
        came_.clear();
    }
    // 0 when the cycle did not end.
    double CycleSeconds() {
        std::lock_guard lock(mutex_);
        if (came_.size() <= points_) return 0;
        return std::chrono::duration<double>(came_[points_] - came_[0]).count();
    }

    const std::size_t points_;
    std::mutex mutex_;
    std::vector<std::chrono::steady_clock::time_point> came_;
};

// A meter on a line paced both ways, answering "12.5" on every channel of the points' requests.
struct PacedMeter {
    PacedMeter() {
        InstrumentSim::Instrument meter;
        for (int channel = 0; channel < 256; ++channel)
            meter.channels[channel] = "12.5";
        sim.setInstrument(1, meter);
        InstrumentSim::Faults faults;
        faults.paced = true;
        sim.setFaults(faults);
    }
    static std::uint8_t ChannelOf(int point) { return std::uint8_t(point % 256); }
    static std::string Body(int point) { return "1;" + std::to_string(ChannelOf(point)) + ";"; }
    // The wire time of the requests and answers of points 1 to `points`.
    static double WireSeconds(int points) {
        double characters = 0;
        for (int k = 1; k <= points; ++k)
            characters += double(InstrumentSim::requestFrame(1, Body(k)).size() +
                                 InstrumentSim::answerFrame(1, {"12.5"}).size());
        return characters * kBitsPerCharacter / kBaud;
    }
    InstrumentSim sim;
};

// What the cycle costs above the wire time: the figure's value.
double PercentAbove(double seconds, double wireSeconds) {
    return 100 * (seconds / wireSeconds - 1);
}

void BM_CycleOf999PointsAt115200(benchmark::State& state) {
    const char* figure = "999-point cycle at 115200 baud, above its wire time";
    PacedMeter line;
    qputenv("COM2", QByteArray::fromStdString(line.sim.path()));

    Windows windows;
    for (int k = 1; k <= F2::MaxPoints; ++k)
        F2::PointTable[k - 1] = {2, 1, PacedMeter::ChannelOf(k)};
    // Without a pause, one cycle follows the other at once.
    SetPoints(*windows.formSetup, F2::MaxPoints, 0);
    MoreCOM::BaudRate = kBaud;
    const double wireSeconds = PacedMeter::WireSeconds(F2::MaxPoints);
    TForm1& form = windows.form1;
    CycleClock clock(line.sim, F2::MaxPoints, [&form] {
        QMetaObject::invokeMethod(
            &form, [&form] { form.BtnStopClick(); }, Qt::QueuedConnection);
    });

    const std::optional<double> cycleSeconds = clock.MeanCycleSeconds(state, [&form] {
        form.BtnStartClick();
        return form.SG->cells(1, F2::MaxPoints) == QStringLiteral("    12.5");
    });
    if (!cycleSeconds)
        return figures::ReportUnmeasured(state, figure, "the cycle did not end with every point answered");
    state.counters["cycle_ms"] = *cycleSeconds * 1000;
    state.counters["wire_ms"] = wireSeconds * 1000;
    // What the logger, the simulator and the kernel add to the line's own time, per point.
    state.counters["extra_us_per_point"] = (*cycleSeconds - wireSeconds) / F2::MaxPoints * 1e6;
    figures::Report(figure, PercentAbove(*cycleSeconds, wireSeconds), "%", figures::Goal::FromZeroTo, 5);
    qunsetenv("COM2");
}
BENCHMARK(BM_CycleOf999PointsAt115200)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The client of the reference cycle: a raw terminal at 115200 baud, each request written at once and its
// answer read until its CR.
class BareClient {
  public:
    explicit BareClient(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        termios settings{};
        if (fd_ < 0 || tcgetattr(fd_, &settings) != 0) return;
        cfmakeraw(&settings);
        cfsetspeed(&settings, B115200);
        tcsetattr(fd_, TCSANOW, &settings);
    }
    ~BareClient() {
        if (fd_ >= 0) close(fd_);
    }
    BareClient(const BareClient&) = delete;
    BareClient& operator=(const BareClient&) = delete;

    // False when the request could not be written or no answer ended within a second.
    bool Exchange(const std::string& request) {
        if (write(fd_, request.data(), request.size()) != ssize_t(request.size())) return false;
        for (;;) {
            pollfd readable{fd_, POLLIN, 0};
            char bytes[256];
            if (poll(&readable, 1, 1000) != 1) return false;
            const ssize_t got = read(fd_, bytes, sizeof bytes);
            if (got <= 0) return false;
            if (bytes[got - 1] == '\r') return true;
        }
    }

  private:
    int fd_;
};

void BM_BareClientCycleOf999PointsAt115200(benchmark::State& state) {
    const char* figure = "the same cycle with a bare client, above its wire time";
    PacedMeter line;
    BareClient client(line.sim.path());
    CycleClock clock(line.sim, F2::MaxPoints, [] {});
    const std::optional<double> cycleSeconds = clock.MeanCycleSeconds(state, [&client] {
        // The points of one cycle and the first of the next.
        for (int k = 1; k <= F2::MaxPoints + 1; ++k)
            if (!client.Exchange(InstrumentSim::requestFrame(1, PacedMeter::Body(k)))) return false;
        return true;
    });
    if (!cycleSeconds) return figures::ReportUnmeasured(state, figure, "an exchange failed");
    figures::ReportReference(figure, PercentAbove(*cycleSeconds, PacedMeter::WireSeconds(F2::MaxPoints)),
                             "%");
}
BENCHMARK(BM_BareClientCycleOf999PointsAt115200)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// Eight series of 1501 points each, on the chart tab in view.
struct FullChart : Windows {
    FullChart() {
        SetPoints(*formSetup, 8, F2::MaxPauseSeconds);
        form1.show();
        form1.PageControl1->setCurrentIndex(1);
        for (int i = 0; i < F1::SeriesCapacity; ++i)
            Cycle();
        form1.Chart->Refresh();
    }
    void Cycle() {
        ++cycle;
        for (int k = 1; k <= 8; ++k)
            form1.SG->setCells(1, k, QStringLiteral("    %1").arg((cycle * k) % 97));
        form1.ChartUpdate();
    }
    int cycle = 0;
};

void BM_ChartUpdateWithEightFullSeries(benchmark::State& state) {
    FullChart chart;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        chart.Cycle();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures::Report("chart update of eight full series", 1000 * seconds / double(state.iterations()), "ms",
                    figures::Goal::Under, 2);
}
BENCHMARK(BM_ChartUpdateWithEightFullSeries)->Iterations(1000)->Unit(benchmark::kMicrosecond);

// Drawing follows the points at most every PointChart::RefreshMs; its share of the window thread's
// time in a run without pause is its cost over that interval.
void BM_ChartRedrawOfEightFullSeries(benchmark::State& state) {
    FullChart chart;
    double seconds = 0;
    for (auto _ : state) {
        chart.Cycle();
        const auto start = std::chrono::steady_clock::now();
        chart.form1.Chart->Refresh();
        chart.form1.Chart->viewport()->repaint();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["share"] = seconds / double(state.iterations()) / (PointChart::RefreshMs / 1000.0);
    state.SetLabel("layout and paint, at most every 200 ms; share of the thread's time");
}
BENCHMARK(BM_ChartRedrawOfEightFullSeries)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
