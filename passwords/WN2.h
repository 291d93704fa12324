#pragma once

// The password setter's main window: the instrument search, reading and writing of the access
// passwords shown as four hexadecimal digits each, the line choice and the saved settings.

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include <array>
#include <cstdint>
#include <string>
#include <tuple>

#include "vcl/ComboBox.h"
#include "vcl/Edit.h"
#include "vcl/SpinEdit.h"

// A one-character field holding one hexadecimal digit of a password; Tag is the digit's value
// and the only thing a write uses, the text only its shape.
class DigitEdit : public vcl::Edit {
    Q_OBJECT
  public:
    explicit DigitEdit(QWidget* parent) : vcl::Edit({}, parent) {}
    int Tag = 0;
};

class TDeskForm : public QWidget {
    Q_OBJECT
  public:
    // arguments: the command line, the program's path first.
    explicit TDeskForm(const QStringList& arguments);

    QLabel* Label1;
    vcl::ComboBox* MenuPribor;
    QPushButton* BtnSearch;
    QPushButton* BtnStop;
    QLabel* Label2;
    DigitEdit* Sym11;
    DigitEdit* Sym12;
    DigitEdit* Sym13;
    DigitEdit* Sym14;
    QLabel* Label3;
    DigitEdit* Sym21;
    DigitEdit* Sym22;
    DigitEdit* Sym23;
    DigitEdit* Sym24;
    QLabel* Label4;
    DigitEdit* Sym31;
    DigitEdit* Sym32;
    DigitEdit* Sym33;
    DigitEdit* Sym34;
    vcl::SpinEdit* Pribor;
    vcl::ComboBox* MenuTecSPD;
    vcl::ComboBox* MenuCOM;
    QPushButton* BtnRead;
    QPushButton* BtnReplace;
    QProgressBar* Stepper;

    // Started with "/S" or "/s" as the first argument: the third password is shown and handled.
    bool Password3Enabled = false;
    static const std::array<std::string, 3> PasswordIds;
    std::array<uint16_t, 3> PasswordValues{};

    void FormCreate();
    void FormClose();
    void MenuTecSPDChange();
    void MenuCOMChange();
    void BtnReadClick();
    void BtnReplaceClick();
    void Sym11Change(DigitEdit* Sender);
    void BtnSearchClick();
    void BtnStopClick();
    void MenuPriborChange();

    // The reply time limit, in days, of a speed item (an unknown item gets that of 9600 baud).
    static double ReplyTimeLimit(int speedItem);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void CreateControls();
    QLabel* CreateRowLabel(int row, const QString& hint);
    std::tuple<DigitEdit*, DigitEdit*, DigitEdit*, DigitEdit*> CreateDigitRow(int row, const QString& hint);
    DigitEdit* CreateDigit(int row, int column, const QString& hint);
    std::array<DigitEdit*, 4> Row(int row) const;
    int PasswordCount() const { return Password3Enabled ? 3 : 2; }
    int32_t AddressFromPribor();
    void LoadSettings();
    void SaveSettings();

    using Exchanges = int32_t (TDeskForm::*)(int32_t address);
    void RunOnInstrument(Exchanges exchanges, const QString& notSentText);
    int32_t Identify(int32_t address);
    int32_t ReadPasswords(int32_t address);
    int32_t WritePasswords(int32_t address);
    void SetRunButtonsEnabled(bool enabled);
    void ShowPasswordsInDigits();
    uint16_t PasswordOfRow(int row) const;

    QStringList arguments_;
};

extern TDeskForm* DeskForm;
