// Draws Zarnik's main window on its chart tab after a run of some seventy cycles over eight points of
// two simulated instruments whose readings drift. Runs in a configuration folder of its own, so the
// user's settings are neither read nor changed.

#include "F1.h"
#include "F2.h"
#include "InstrumentSim.h"
#include "PointChart.h"

#include "vcl/Paths.h"
#include "vcl/SpinEdit.h"

#include <QApplication>
#include <QPixmap>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

constexpr int Cycles = 70;

// Each request gets the next reading of a slow wave, different for every channel and address.
std::optional<InstrumentSim::Reply> Reading(const InstrumentSim::Request& request, std::atomic<int>& count) {
    const int n = count++ / 8;
    const int channel = request.fields.size() > 1 ? std::atoi(request.fields[1].c_str()) : 0;
    const double base[] = {21.5, 24.0, 18.2, 15.0};
    const double value = base[channel % 4] + (request.address == 5 ? -6 : 0) +
                         2.5 * std::sin(n / (6.0 + channel) + request.address);
    // An instrument writes its decimal point whatever the locale of the program that draws it.
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
    return InstrumentSim::Reply::field(std::string(text, written.ptr));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zarnik-screenshot OUT.png\n");
        return 2;
    }
    QApplication application(argc, argv);
    QTemporaryDir config;
    if (!config.isValid()) return 1;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    vcl::SetProgramPath(config.filePath(QStringLiteral("Zarnik")));

    InstrumentSim sim;
    std::atomic<int> requests{0};
    sim.setAnswerHook([&](const InstrumentSim::Request& request) { return Reading(request, requests); });
    qputenv("COM2", QByteArray::fromStdString(sim.path()));

    TForm1 form1;
    F1::Form1 = &form1;
    TFormSetup formSetup(&form1);
    F2::FormSetup = &formSetup;
    for (int k = 0; k < 8; ++k)
        F2::PointTable[k] = {2, std::uint8_t(k < 4 ? 1 : 5), std::uint8_t(k % 4)};
    formSetup.EdChan->setValue(8);
    formSetup.EdPause->setValue(0);
    form1.show();

    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (form1.Chart->Count(7) >= Cycles) form1.BtnStopClick();
    });
    watch.start(5);
    form1.BtnStartClick();
    form1.PageControl1->setCurrentIndex(1);
    form1.Chart->Refresh();
    QApplication::processEvents();

    const bool saved = form1.grab().save(QString::fromLocal8Bit(argv[1]));
    if (!saved) std::fprintf(stderr, "zarnik-screenshot: cannot write %s\n", argv[1]);
    return saved ? 0 : 1;
}
