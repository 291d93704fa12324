#pragma once

// What the tester's window tests share: a fresh configuration folder, the program's folder in it (for
// Varnel.txt), message boxes recorded instead of shown, a simulated instrument line on COM1, and the
// two windows created in start-up order.

#include "F1.h"
#include "F3info.h"
#include "InstrumentSim.h"
#include "TempConfigHome.h"

#include "vcl/ComboBox.h"
#include "vcl/Dialogs.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct RecordedBox {
    QString text;
    vcl::MsgKind kind;
    vcl::MsgButton button;
};

class TesterWindowTest : public ::testing::Test {
  protected:
    TesterWindowTest();
    ~TesterWindowTest() override;

    // Start-up: the main window, then the access-level dialog; the window is shown.
    void StartProgram();
    // The end of both windows without the close handlers, as when the program is killed.
    void StopProgram();
    // Types an access level and its password into the dialog and adds them.
    void AddLevel(const char* typed);
    // Picks list items as the user does: the selection, then the list's change handler.
    void PickPort(int index);
    void PickSpeed(int index);
    // The request frame for an address and a body, built independently of the tester.
    static std::string Frame(int address, const std::string& body);
    // Runs the action after the given delay, from inside the running exchange's message processing.
    static void During(int delayMs, std::function<void()> action);
    // The path of Varnel.txt beside the program.
    QString IdParFile() const;

    TempConfigHome home;
    InstrumentSim sim;
    std::vector<RecordedBox> boxes;
    QPointer<TForm1> form;
    std::unique_ptr<TSInfo> info;
};

// The stored value of the access-level list under the given name, as it stands in the registry.
std::optional<std::vector<uint8_t>> StoredLevelValue(const QString& name);

// The items of a drop-down list, in their order.
QStringList Items(const QComboBox* box);

// The control that Tab moves to from the given one: the next in the focus chain that takes focus,
// passing over the control's own inner parts (the edit field of a spin edit or combo box).
QWidget* NextTabStop(QWidget* from);

// Bytes of a Windows-1251 text written in UTF-8 source.
std::string Ansi(const char16_t* text);
