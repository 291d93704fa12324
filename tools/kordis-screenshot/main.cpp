// Renders the password setter's main window after a search and a read against simulated
// instruments, into the PNG file named by the first argument (scripts/screenshots).

#include "InstrumentSim.h"
#include "WN2.h"

#include "vcl/ComboBox.h"
#include "vcl/Dialogs.h"

#include <QApplication>
#include <QPixmap>
#include <QTemporaryDir>

#include <cstdio>

namespace {

InstrumentSim::Instrument Meter(int deviceType) {
    InstrumentSim::Instrument meter;
    meter.deviceType = deviceType;
    return meter;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kordis-screenshot FILE.png\n");
        return 2;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings of its own, so the user's stay untouched.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QApplication application(argc, argv);

    // Every address answers, most with another model, so the search is quick.
    InstrumentSim sim;
    for (int address = 0; address <= 254; ++address)
        sim.setInstrument(address, Meter(1));
    sim.setInstrument(1, Meter(58));
    sim.setInstrument(5, Meter(66));
    sim.setInstrument(17, Meter(58));
    sim.setPassword(5, 1, 0x1A2B);
    sim.setPassword(5, 2, 0xC3D4);
    sim.setPassword(5, 3, 0x0E5F);
    qputenv("COM2", QByteArray::fromStdString(sim.path()));
    bool failed = false;
    vcl::SetMessageDlgHook([&](const QString& text, vcl::MsgKind, vcl::MsgButton) {
        std::fprintf(stderr, "kordis-screenshot: %s\n", text.toLocal8Bit().constData());
        failed = true;
    });

    TDeskForm window({"Kordis", "/S"});
    window.show();
    window.BtnSearchClick();
    window.MenuPribor->setItemIndex(1);
    window.MenuPriborChange();
    window.BtnReadClick();
    if (failed || !window.grab().save(QString::fromLocal8Bit(argv[1]))) return 1;
    return 0;
}
