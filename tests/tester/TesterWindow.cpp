/*
 * Sets up and tears down the shared fixture for the tester's window tests. The constructor makes
 * the temporary home's bin folder the program's folder, records every message box in boxes instead
 * of showing it, and sets COM1 to the simulator's line path. The simulator holds an instrument at
 * address 1 that answers parameter 000100. StartProgram creates the main window, then the
 * access-level dialog, and shows the window. The destructor stops the program and undoes the
 * hooks, the program path and COM1, so that no test inherits them. The free helpers read the level
 * list from the registry, a combo box's items and the next Tab stop.
 */
#include "TesterWindow.h"

#include "registry/Registry.h"
#include "vcl/ComboBox.h"
#include "vcl/Paths.h"
#include "vcl/Win1251.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

TesterWindowTest::TesterWindowTest() {
    QDir().mkpath(home.file(QStringLiteral("bin")));
    vcl::SetProgramPath(home.file(QStringLiteral("bin/Varnel")));
    vcl::SetMessageDlgHook([this](const QString& text, vcl::MsgKind kind, vcl::MsgButton button) {
        boxes.push_back({text, kind, button});
    });
    // The simulator's line is reached through COM1, the port at list index 0 that the tests pick
    // with PickPort(0).
    qputenv("COM1", QByteArray::fromStdString(sim.path()));
    InstrumentSim::Instrument meter;
    meter.parameters["000100"] = "0100";
    sim.setInstrument(1, meter);
}

TesterWindowTest::~TesterWindowTest() {
    StopProgram();
    vcl::SetMessageDlgHook({});
    vcl::SetShowModalHook({});
    vcl::SetProgramPath(QString());
    qunsetenv("COM1");
}

void TesterWindowTest::StartProgram() {
    form = new TForm1;
    info = std::make_unique<TSInfo>();
    form->show();
}

void TesterWindowTest::StopProgram() {
    // The dialog goes before the window. Deleting form's data does nothing when the pointer is
    // already null, as it is after a test has closed the window itself.
    info.reset();
    delete form.data();
}

void TesterWindowTest::AddLevel(const char* typed) {
    info->LPass->setText(QString::fromLatin1(typed));
    info->BtnAdd->click();
}

void TesterWindowTest::PickPort(int index) {
    form->BoxCOM->setItemIndex(index);
    form->BoxCOMChange();
}

void TesterWindowTest::PickSpeed(int index) {
    form->BoxSpeed->setItemIndex(index);
    form->BoxSpeedChange();
}

std::string TesterWindowTest::Frame(int address, const std::string& body) {
    return InstrumentSim::requestFrame(address, body, true);
}

void TesterWindowTest::During(int delayMs, std::function<void()> action) {
    QTimer::singleShot(delayMs, QCoreApplication::instance(), std::move(action));
}

QString TesterWindowTest::IdParFile() const {
    return home.file(QStringLiteral("bin/Varnel.txt"));
}

std::string Ansi(const char16_t* text) {
    return vcl::ToAnsi(QString::fromUtf16(text));
}

std::optional<std::vector<uint8_t>> StoredLevelValue(const QString& name) {
    TRegistry reg;
    if (!reg.OpenKey(QStringLiteral("\\Software\\Tarvel\\MOLV\\LEVEL"), false) || !reg.ValueExists(name))
        return std::nullopt;
    // The buffer is sized from the stored value's own size, so all of it is read.
    std::vector<uint8_t> value(reg.GetDataSize(name));
    reg.ReadBinaryData(name, value.data(), static_cast<int>(value.size()));
    return value;
}

QStringList Items(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

QWidget* NextTabStop(QWidget* from) {
    QWidget* next = from->nextInFocusChain();
    // Skips controls that take no focus and the control's own children. The loop stops if the
    // chain comes back round to the starting control.
    while (next != from && (next->focusPolicy() == Qt::NoFocus || from->isAncestorOf(next)))
        next = next->nextInFocusChain();
    return next;
}
