// The logger's figures: one polling cycle of 999 points at 115200 baud against simulated instruments on a
// line paced both ways at that rate, beside the wire time of its frames (goal: at most 5% above it); and
// the chart update with eight full series (goal: under 2 ms).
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
#include <mutex>
#include <optional>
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

// When each request reached the instrument; once the first request of the second cycle is in, the run
// is told to stop, through the window's own queue.
class CycleClock {
  public:
    CycleClock(InstrumentSim& sim, TForm1& form, std::size_t points) {
        sim.setAnswerHook([this, &form, points](const InstrumentSim::Request&) {
            std::lock_guard lock(mutex_);
            came_.push_back(std::chrono::steady_clock::now());
            if (came_.size() == points + 1)
                QMetaObject::invokeMethod(
                    &form, [&form] { form.BtnStopClick(); }, Qt::QueuedConnection);
            return std::optional<InstrumentSim::Reply>();
        });
    }
    void Restart() {
        std::lock_guard lock(mutex_);
        came_.clear();
    }
    // From the first request of one cycle to the first of the next; 0 when the cycle did not end.
    double CycleSeconds(std::size_t points) {
        std::lock_guard lock(mutex_);
        if (came_.size() <= points) return 0;
        return std::chrono::duration<double>(came_[points] - came_[0]).count();
    }

  private:
    std::mutex mutex_;
    std::vector<std::chrono::steady_clock::time_point> came_;
};

void BM_CycleOf999PointsAt115200(benchmark::State& state) {
    const char* figure = "999-point cycle at 115200 baud, above its wire time";
    InstrumentSim sim;
    InstrumentSim::Instrument meter;
    for (int channel = 0; channel < 256; ++channel)
        meter.channels[channel] = "12.5";
    sim.setInstrument(1, meter);
    InstrumentSim::Faults faults;
    faults.paced = true;
    sim.setFaults(faults);
    qputenv("COM2", QByteArray::fromStdString(sim.path()));

    Windows windows;
    double requestCharacters = 0;
    double answerCharacters = 0;
    for (int k = 1; k <= F2::MaxPoints; ++k) {
        const std::uint8_t channel = std::uint8_t(k % 256);
        F2::PointTable[k - 1] = {2, 1, channel};
        requestCharacters +=
            double(InstrumentSim::requestFrame(1, "1;" + std::to_string(channel) + ";").size());
        answerCharacters += double(InstrumentSim::answerFrame(1, {"12.5"}).size());
    }
    // Without a pause, one cycle follows the other at once.
    SetPoints(*windows.formSetup, F2::MaxPoints, 0);
    MoreCOM::BaudRate = kBaud;
    const double wireSeconds = (requestCharacters + answerCharacters) * kBitsPerCharacter / kBaud;
    CycleClock clock(sim, windows.form1, F2::MaxPoints);

    double totalSeconds = 0;
    for (auto _ : state) {
        clock.Restart();
        windows.form1.BtnStartClick();
        const double seconds = clock.CycleSeconds(F2::MaxPoints);
        if (seconds == 0 || windows.form1.SG->cells(1, F2::MaxPoints) != QStringLiteral("    12.5")) {
            figures::ReportUnmeasured(figure, "the cycle did not end with every point answered");
            return state.SkipWithError("the cycle did not end with every point answered");
        }
        state.SetIterationTime(seconds);
        totalSeconds += seconds;
    }
    const double cycleSeconds = totalSeconds / double(state.iterations());
    state.counters["cycle_ms"] = cycleSeconds * 1000;
    state.counters["wire_ms"] = wireSeconds * 1000;
    // What the logger, the simulator and the kernel add to the line's own time, per point.
    state.counters["extra_us_per_point"] = (cycleSeconds - wireSeconds) / F2::MaxPoints * 1e6;
    figures::Report(figure, 100 * (cycleSeconds / wireSeconds - 1), "%", figures::Goal::AtMost, 5);
    qunsetenv("COM2");
}
BENCHMARK(BM_CycleOf999PointsAt115200)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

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
