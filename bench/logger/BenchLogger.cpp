// The logger's figures: one polling cycle of 999 points at 115200 baud against simulated instruments that
// send their answers at that rate, beside the wire time of its frames; and the chart update with eight
// full series, beside its limit of 2 ms.
#include "F1.h"
#include "F2.h"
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
#include <QTimer>
#include <benchmark/benchmark.h>
#include <chrono>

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

void SetPointCount(TFormSetup& dialog, int count) {
    dialog.EdChan->setValue(count);
    dialog.EdPause->setValue(F2::MaxPauseSeconds);
}

void BM_CycleOf999PointsAt115200(benchmark::State& state) {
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
    SetPointCount(*windows.formSetup, F2::MaxPoints);
    MoreCOM::BaudRate = kBaud;
    const double answerSeconds = answerCharacters * kBitsPerCharacter / kBaud;
    const double wireSeconds = (requestCharacters + answerCharacters) * kBitsPerCharacter / kBaud;

    double totalSeconds = 0;
    for (auto _ : state) {
        windows.form1.BtnClearClick();
        // The cycle ends with its chart point; the long pause after it is cut short by Stop.
        std::chrono::steady_clock::time_point charted;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (windows.form1.Chart->Count(0) == 0) return;
            charted = std::chrono::steady_clock::now();
            windows.form1.BtnStopClick();
        });
        watch.start(1);
        const auto start = std::chrono::steady_clock::now();
        windows.form1.BtnStartClick();
        const double seconds = std::chrono::duration<double>(charted - start).count();
        state.SetIterationTime(seconds);
        totalSeconds += seconds;
        if (windows.form1.SG->cells(1, F2::MaxPoints) != QStringLiteral("    12.5"))
            state.SkipWithError("the last point was not answered");
    }
    const double cycleSeconds = totalSeconds / double(state.iterations());
    state.counters["cycle_ms"] = cycleSeconds * 1000;
    state.counters["wire_ms"] = wireSeconds * 1000;
    state.counters["answers_wire_ms"] = answerSeconds * 1000;
    state.counters["ratio"] = cycleSeconds / wireSeconds;
    // The pseudo-terminal carries the requests at once and only the answers at the line's rate, so
    // the cycle beyond the answers' wire time is what the logger, the simulator and the kernel add.
    state.counters["extra_us_per_point"] = (cycleSeconds - answerSeconds) / F2::MaxPoints * 1e6;
    state.SetLabel("goal: cycle within 5% of the frames' wire time (ratio at most 1.05)");
    qunsetenv("COM2");
}
BENCHMARK(BM_CycleOf999PointsAt115200)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Eight series of 1501 points each, on the chart tab in view.
struct FullChart : Windows {
    FullChart() {
        SetPointCount(*formSetup, 8);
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
    for (auto _ : state)
        chart.Cycle();
    state.SetLabel("per cycle; goal under 2 ms");
}
BENCHMARK(BM_ChartUpdateWithEightFullSeries)->Unit(benchmark::kMicrosecond);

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
