#pragma once

#include "comm/Comm.h"
#include "vcl/Dialogs.h"

#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <optional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QTabWidget;
class PointChart;
class QLineSeries;
namespace vcl {
class ComboBox;
class StringGrid;
} // namespace vcl

// The logger's main window: the polling run, the value table and the charts of the first eight points.
class TForm1 : public QWidget {
    Q_OBJECT
  public:
    explicit TForm1(QWidget* parent = nullptr);

    QTabWidget* PageControl1;
    QWidget* TabSheet1;
    QWidget* TabSheet2;
    QWidget* TabSheet3;

    QPushButton* BtnStart;
    QPushButton* BtnStop;
    vcl::ComboBox* BoxSpeed;
    vcl::StringGrid* SG;
    QPushButton* BtnSetup;

    PointChart* Chart;
    QLineSeries* Series1;
    QLineSeries* Series2;
    QLineSeries* Series3;
    QLineSeries* Series4;
    QLineSeries* Series5;
    QLineSeries* Series6;
    QLineSeries* Series7;
    QLineSeries* Series8;
    QCheckBox* CheckBox1;
    QCheckBox* CheckBox2;
    QCheckBox* CheckBox3;
    QCheckBox* CheckBox4;
    QCheckBox* CheckBox5;
    QCheckBox* CheckBox6;
    QCheckBox* CheckBox7;
    QCheckBox* CheckBox8;
    QPushButton* BtnClear;
    QPushButton* BtnZoomUndo;

    QGroupBox* GroupBox1;
    QCheckBox* EnExcel;
    QLabel* Label1;
    QLineEdit* FileName;
    QToolButton* SelFileName;
    QCheckBox* ExcelVisible;
    vcl::SaveDialogSettings SaveDialog;

    void BtnStartClick();
    void BtnStopClick();
    void FormClose();
    void FormCreate();
    void BoxSpeedChange();
    void CheckBox1Click(QCheckBox* Sender);
    void BtnClearClick();
    void EnExcelClick();
    void SelFileNameClick();
    void OpenExcel();
    void CloseExcel();
    void SaveExcel();
    void ExcelVisibleClick();
    void EnDis(bool Value);
    void BtnZoomUndoClick();
    void BtnSetupClick();

    // The chart update that follows every cycle.
    void ChartUpdate();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void CreateMeasurementsTab();
    void CreateChartTab();
    void CreateArchiveTab();
    void WriteExcelHeader();
    bool OpenPorts();
    bool PollPoint(int k);
    void PauseBetweenCycles();
    void ClosePorts();
};

namespace F1 {

extern TForm1* Form1;

// The ports of the current run, indexed by COM number - 1; all zero outside a run.
extern std::array<HANDLE, 256> PortHandles;
extern std::array<std::uint8_t, 256> PortOpened;

// A series keeps at most this many points; the next one drops the oldest.
inline constexpr int SeriesCapacity = 1501;
// What the chart shows for a point whose text is no number.
inline constexpr double NoValue = -10000.0;

// The number test of a value cell: the text read by the real rule, as a double; nothing when it is no
// number (an error text, a hexadecimal field, blanks).
std::optional<double> NumberTest(const QString& text);

} // namespace F1
