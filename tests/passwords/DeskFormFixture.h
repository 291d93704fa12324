#pragma once

// The password setter's main window against simulated instruments on a real pseudo-terminal, with
// message dialogs recorded instead of shown.

#include "InPort3.h"
#include "WN2.h"

#include "InstrumentSim.h"
#include "TempConfigHome.h"
#include "vcl/Dialogs.h"
#include "vcl/SpinEdit.h"

#include "vcl/ComboBox.h"
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

struct ShownMessage {
    QString text;
    vcl::MsgKind kind;
    vcl::MsgButton button;
};

class DeskFormTest : public ::testing::Test {
  protected:
    void SetUp() override {
        qputenv("COM2", QByteArray::fromStdString(sim.path()));
        vcl::SetMessageDlgHook([this](const QString& text, vcl::MsgKind kind, vcl::MsgButton button) {
            messages.push_back({text, kind, button});
        });
    }
    void TearDown() override {
        form.reset();
        vcl::SetMessageDlgHook({});
        qunsetenv("COM2");
    }

    TDeskForm& Open(const QStringList& arguments = {"Kordis"}) {
        form = std::make_unique<TDeskForm>(arguments);
        return *form;
    }

    static InstrumentSim::Instrument Meter(int deviceType) {
        InstrumentSim::Instrument meter;
        meter.deviceType = deviceType;
        return meter;
    }

    // Every address answers, with an instrument of another model, so a search of the whole line
    // is quick; the tests then put the instruments they look for in between.
    void FillLineWithOtherInstruments() {
        for (int address = 0; address <= 254; ++address)
            sim.setInstrument(address, Meter(1));
    }

    QString RowText(int row) const {
        QString text;
        for (int column = 1; column <= 4; ++column)
            text += form->findChild<DigitEdit*>(QStringLiteral("Sym%1%2").arg(row).arg(column))->text();
        return text;
    }

    DigitEdit* Digit(int row, int column) const {
        return form->findChild<DigitEdit*>(QStringLiteral("Sym%1%2").arg(row).arg(column));
    }

    // What the user does: click into the field (which selects its digit), then type.
    void TypeDigits(int row, const QString& digits) {
        for (int column = 1; column <= 4; ++column) {
            QTest::mouseClick(Digit(row, column), Qt::LeftButton);
            QTest::keyClicks(Digit(row, column), digits.mid(column - 1, 1));
        }
    }

    TempConfigHome home;
    InstrumentSim sim;
    std::vector<ShownMessage> messages;
    std::unique_ptr<TDeskForm> form;
};
