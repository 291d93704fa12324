// Draws Varnel's main window as it stands after reading a parameter from a simulated instrument, with
// one access level set up so that the authorization controls show. Runs in a configuration folder
// of its own, so the user's settings are neither read nor changed.

#include "F1.h"
#include "F3info.h"
#include "InstrumentSim.h"

#include "vcl/ComboBox.h"
#include "vcl/Paths.h"

#include <QApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <clocale>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: varnel-screenshot OUT.png\n");
        return 2;
    }
    QApplication application(argc, argv);
    std::setlocale(LC_ALL, "C");
    QTemporaryDir config;
    if (!config.isValid()) return 1;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    vcl::SetProgramPath(config.filePath(QStringLiteral("Varnel")));

    InstrumentSim sim;
    InstrumentSim::Instrument meter;
    meter.parameters["000101"] = "0000803F";
    meter.levels[1] = "demo";
    sim.setInstrument(1, meter);
    qputenv("COM2", QByteArray::fromStdString(sim.path())); // the port a first start offers

    auto* form = new TForm1;
    TSInfo levels;
    levels.LPass->setText(QStringLiteral("0164656D6F")); // level 01, password "demo"
    levels.BtnAdd->click();
    form->show();
    form->EdAdress->setText(QStringLiteral("000101"));
    form->BtnStart->click();

    const bool saved = form->grab().save(QString::fromLocal8Bit(argv[1]));
    delete form;
    if (!saved) std::fprintf(stderr, "varnel-screenshot: cannot write %s\n", argv[1]);
    return saved ? 0 : 1;
}
