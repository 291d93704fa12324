#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <cstdint>

class QLabel;
class QPushButton;
namespace vcl {
class SpinEdit;
class StringGrid;
} // namespace vcl

// The setup dialog and the measuring points it edits. The main window reads the points for every run.
namespace F2 {

struct PointRec {
    std::uint8_t Port;    // COM port number 1..12
    std::uint8_t Address; // instrument address on the line
    std::uint8_t Channel; // channel asked for in the request

    friend bool operator==(const PointRec&, const PointRec&) = default;
};

// Point k (1..999) is entry k - 1; the last entry is never used.
inline constexpr int PointTableSize = 1000;
inline constexpr int MaxPoints = 999;
inline constexpr int MaxPauseSeconds = 99999;
inline constexpr PointRec DefaultPoint{2, 1, 0};

extern std::array<PointRec, PointTableSize> PointTable;
extern std::int32_t PointCount;
extern std::int32_t PauseSeconds;

// The settings file: the program's own path with its extension replaced by ".ini".
QString SettingsFileName();

} // namespace F2

class TFormSetup : public QDialog {
    Q_OBJECT
  public:
    explicit TFormSetup(QWidget* parent = nullptr);
    ~TFormSetup() override;

    QLabel* Label1;
    vcl::SpinEdit* EdChan;
    QLabel* Label2;
    vcl::SpinEdit* EdPause;
    vcl::StringGrid* SG2;
    QPushButton* BtnClose;

    void FormCreate();
    void EdChanChange();
    void EdPauseChange();
    void SG2SetEditText(int ACol, int ARow, const QString& Value);
    void FormClose();
    void BtnCloseClick();

    // However the dialog is closed (its button, the window manager), the close handler runs.
    void done(int result) override;

  private:
    void FillGrids();
};

namespace F2 {
extern TFormSetup* FormSetup;
} // namespace F2
