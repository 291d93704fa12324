#pragma once

// The main window of Varnel: one parameter request (command 37 read, 38 write) to one instrument,
// the raw request and answer, the answer time and the decoded value.

#include <QFont>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace F3info {
struct TLevelEntry;
}
namespace vcl {
class ComboBox;
class RadioGroup;
class SpinEdit;
} // namespace vcl

// The unit's state shared by the request builder, the exchanges and the decoding.
namespace F1 {
inline constexpr int WorkBufSize = 60001; // indexes 0..60000; the IdPar file fills at most 60000
inline constexpr int IdParFileLimit = 60000;
inline constexpr int AnswerBytesSize = 1024;

extern int32_t DeviceAddress;                            // the address of the last request built
extern std::array<uint8_t, WorkBufSize> WorkBuf;         // answer bytes, IdPar file, SHA-1 message
extern std::array<uint8_t, AnswerBytesSize> AnswerBytes; // the last clean read answer's bytes
extern int32_t AnswerLen;                                // their count
extern bool AnswerReady;                                 // the decoding mask has bytes to decode

// The font of the tester's windows: "MS Sans Serif", 13 pixels, whatever the system's font size.
QFont WindowFont();
} // namespace F1

class TForm1 : public QWidget {
    Q_OBJECT
  public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Controls, in tab order.
    QPushButton* BtnStart;
    vcl::ComboBox* BoxLevel;
    QPushButton* BtnSHA1;
    QPushButton* BtnStop;
    vcl::ComboBox* BoxSpeed;
    vcl::ComboBox* BoxCOM;
    vcl::SpinEdit* Pribor;
    QLineEdit* EdChislo;
    vcl::ComboBox* EdAdress;
    vcl::ComboBox* EdType;
    vcl::RadioGroup* SaveLoad;
    QLabel* LOtwet;
    QLabel* LZapros;
    QLineEdit* LValue;
    QCheckBox* BoxTime;
    vcl::ComboBox* EdDecod;
    // Plain labels.
    QLabel* LabelValue;
    QLabel* LabelLen;
    QLabel* LLen;
    QLabel* LabelTime;
    QLabel* LTime;
    // The buttons' popup menu.
    QMenu* PopupInfo;
    QAction* SLevelMenu;

    // Request builder.
    void CreateSend(std::string& S);
    void EdAdressChange();
    void EdChisloChange();

    // Ordinary exchange.
    void BtnStartClick(QObject* Sender);
    void EnDis(bool Value);
    void BtnStopClick();
    void BoxTimeClick();

    // Answer value decoding.
    void CountDecod(int n, const std::string& F);
    void ManualDecod(QObject* Sender);

    // Authorization exchange.
    void BtnSHA1Click(QObject* Sender);

    // Settings, identifier list, speed and port.
    void FormCreate();
    void FormClose();
    void BoxSpeedChange();
    void BoxCOMChange();
    void EdAdressKeyDown(uint16_t& Key, Qt::KeyboardModifiers Shift);
    void SLevelMenuClick();

    // True while an exchange handler runs (its wait processes window messages).
    bool ExchangeRunning() const { return exchangeDepth_ > 0; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // Counts the exchange handlers running (the authorization hands over to the ordinary one) and,
    // when the window was closed during the wait, closes it once the outermost one has ended.
    class ExchangeRun {
      public:
        explicit ExchangeRun(TForm1& form);
        ~ExchangeRun();

      private:
        TForm1& form_;
    };

    void CreateControls();
    void ConnectHandlers();
    void SetTabOrder();
    void SendAndShowAnswer(QObject* Sender, std::string& Text);
    void ShowAnswerField(QObject* Sender, const std::string& F);
    void HandOver(QObject* Sender);
    bool Authorize(const F3info::TLevelEntry& Entry);
    std::optional<bool> AuthorizationRequest(std::string& Text, const std::string& Body);
    bool TakeChallenge(const std::string& Answer);
    void ReadIdParFile();
    void WriteIdParFile();
    void LoadSettings();
    void SaveSettings();

    int exchangeDepth_ = 0;
    bool closeRequested_ = false;
};

extern TForm1* Form1;
