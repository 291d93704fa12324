/*
 * Builds the logger's main window and runs the polling from it. The constructor builds three tabs,
 * then FormCreate applies the default speed to MoreCOM. Start opens every COM port named in
 * PointTable once, keeping the handles in PortHandles. It then loops over the points, switching
 * MoreCOM's PortIndex and PortHandle to each point's port, writing each answer into the value
 * table, saving, charting and pausing. The loop runs inside the click handler, and Stop or closing
 * the window ends it by setting StopFlag, which the exchange and the pause check while they pump
 * window messages.
 */
#include "F1.h"

#include "F2.h"
#include "MoreCOM.h"
#include "PointChart.h"
#include "inifile/IniFile.h"
#include "vcl/Clock.h"
#include "vcl/ComboBox.h"
#include "vcl/Dialogs.h"
#include "vcl/Messages.h"
#include "vcl/NumberRules.h"
#include "vcl/StringGrid.h"
#include "vcl/Win1251.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTabWidget>
#include <QToolButton>
#include <algorithm>

namespace F1 {

TForm1* Form1 = nullptr;
// Both are indexed by COM number minus 1 and filled only by OpenPorts.
std::array<HANDLE, 256> PortHandles{};
std::array<std::uint8_t, 256> PortOpened{};

std::optional<double> NumberTest(const QString& text) {
    // The text is read as ANSI by the real-number rule and narrowed from long double to double.
    const std::optional<long double> value = vcl::TextToReal(vcl::ToAnsi(text));
    if (!value) return std::nullopt;
    return static_cast<double>(*value);
}

} // namespace F1

using namespace F1;
using namespace F2;

namespace {

// One second as the day fraction of the calendar clock.
constexpr double OneSecond = 1.1574E-5;

QFont Bold(QFont font) {
    font.setBold(true);
    return font;
}

// Enter anywhere on the page presses the button, as on the default button of a form.
void PressOnEnter(QPushButton* button, QWidget* page) {
    button->setDefault(true);
    auto* enter = new QShortcut(QKeySequence(Qt::Key_Return), page);
    // The shortcut fires wherever focus sits inside the page, not only on the button.
    enter->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(enter, &QShortcut::activated, button, &QPushButton::click);
}

} // namespace

// Only the listed hints show, so the window stays on top and has no maximize button.
TForm1::TForm1(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint) {
    setWindowTitle(QStringLiteral("  Zarnik"));
    setFixedSize(487, 344);

    PageControl1 = new QTabWidget(this);
    PageControl1->setGeometry(0, 0, 487, 344);
    TabSheet1 = new QWidget;
    TabSheet2 = new QWidget;
    TabSheet3 = new QWidget;
    PageControl1->addTab(TabSheet1, QStringLiteral("Измерения"));
    PageControl1->addTab(TabSheet2, QStringLiteral("График"));
    PageControl1->addTab(TabSheet3, QStringLiteral("Архивация"));
    PageControl1->setCurrentIndex(0);

    // The tabs must exist before FormCreate, which writes SG and BoxSpeed.
    CreateMeasurementsTab();
    CreateChartTab();
    CreateArchiveTab();

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - QPoint(width() / 2, height() / 2));

    FormCreate();
}

void TForm1::CreateMeasurementsTab() {
    SG = new vcl::StringGrid(2, 2, TabSheet1);
    SG->setGeometry(8, 8, 250, 296);
    SG->setFont(Bold(SG->font()));
    SG->setEditing(false);
    SG->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SG->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    SG->setFocusPolicy(Qt::NoFocus);
    SG->setDefaultColWidth(110);
    SG->setDefaultRowHeight(25);
    SG->setVisible(false);

    BtnStart = new QPushButton(QStringLiteral("Пуск"), TabSheet1);
    BtnStart->setGeometry(300, 16, 150, 32);
    BtnStart->setCursor(Qt::PointingHandCursor);
    connect(BtnStart, &QPushButton::clicked, this, &TForm1::BtnStartClick);

    BtnStop = new QPushButton(QStringLiteral("Останов."), TabSheet1);
    BtnStop->setGeometry(300, 60, 150, 32);
    connect(BtnStop, &QPushButton::clicked, this, &TForm1::BtnStopClick);
    // On the measurement tab Enter presses Stop, not Start.
    PressOnEnter(BtnStop, TabSheet1);

    BoxSpeed = new vcl::ComboBox(vcl::ComboBox::Style::DropDownList, TabSheet1);
    BoxSpeed->setGeometry(300, 120, 150, 28);
    BoxSpeed->setFont(Bold(BoxSpeed->font()));
    // The item order matches SpeedTable: item 5 is 9600.
    BoxSpeed->addItems({QStringLiteral("   300 бод"), QStringLiteral("   600 бод"),
                        QStringLiteral("  1200 бод"), QStringLiteral("  2400 бод"),
                        QStringLiteral("  4800 бод"), QStringLiteral("  9600 бод"),
                        QStringLiteral(" 19200 бод")});
    BoxSpeed->setToolTip(QStringLiteral("Скорость обмена с прибором"));
    connect(BoxSpeed, &vcl::ComboBox::changed, this, &TForm1::BoxSpeedChange);

    BtnSetup = new QPushButton(QStringLiteral("Настройка"), TabSheet1);
    BtnSetup->setGeometry(300, 256, 150, 32);
    connect(BtnSetup, &QPushButton::clicked, this, &TForm1::BtnSetupClick);
}

void TForm1::CreateChartTab() {
    Chart = new PointChart(TabSheet2);
    Chart->setGeometry(0, 0, 481, 276);
    std::array<QLineSeries**, PointChart::SeriesCount> series{&Series1, &Series2, &Series3, &Series4,
                                                              &Series5, &Series6, &Series7, &Series8};
    for (int i = 0; i < PointChart::SeriesCount; ++i)
        *series[i] = Chart->Series(i);

    std::array<QCheckBox**, 8> boxes{&CheckBox1, &CheckBox2, &CheckBox3, &CheckBox4,
                                     &CheckBox5, &CheckBox6, &CheckBox7, &CheckBox8};
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        auto* box = new QCheckBox(QString::number(i + 1), TabSheet2);
        box->setGeometry(6 + 36 * int(i), 284, 34, 24);
        box->setChecked(true);
        // Tag holds the 0-based series index that CheckBox1Click passes to the chart.
        box->setProperty("Tag", int(i));
        // As in the window library, setting the state by the program runs the handler too.
        connect(box, &QCheckBox::toggled, this, [this, box] { CheckBox1Click(box); });
        *boxes[i] = box;
    }

    BtnClear = new QPushButton(QStringLiteral("Clear"), TabSheet2);
    BtnClear->setGeometry(300, 282, 80, 28);
    BtnClear->setFocusPolicy(Qt::ClickFocus);
    connect(BtnClear, &QPushButton::clicked, this, &TForm1::BtnClearClick);

    BtnZoomUndo = new QPushButton(QStringLiteral("ZoomUndo"), TabSheet2);
    BtnZoomUndo->setGeometry(390, 282, 84, 28);
    connect(BtnZoomUndo, &QPushButton::clicked, this, &TForm1::BtnZoomUndoClick);
    PressOnEnter(BtnZoomUndo, TabSheet2);
}

void TForm1::BtnStartClick() {
    // Clearing a Stop left from an earlier run must come before any exchange.
    MoreCOM::StopFlag = 0;
    PortHandles.fill(0);
    PortOpened.fill(0);
    // If a port fails to open, the run does not start, but ClosePorts below still closes the ports
    // already opened.
    if (OpenPorts()) {
        EnDis(false);
        OpenExcel();
        for (;;) {
            bool stopped = false;
            // The first point whose exchange was stopped ends the cycle, and that cycle is neither
            // saved nor charted.
            for (int k = 1; k <= PointCount && !stopped; ++k)
                stopped = !PollPoint(k);
            if (stopped) break;
            SaveExcel();
            ChartUpdate();
            PauseBetweenCycles();
            if (MoreCOM::StopFlag) break;
        }
    }
    // The cleanup runs on every path out of the run.
    ClosePorts();
    CloseExcel();
    EnDis(true);
}

// Each COM port is opened once, in the order in which the points first name it. False, after the error
// box, when one cannot be opened.
bool TForm1::OpenPorts() {
    for (int k = 1; k <= PointCount; ++k) {
        const int P = PointTable[k - 1].Port;
        // PortIndex is set even for a port already open, because OpenPort reads it.
        MoreCOM::PortIndex = P - 1;
        if (PortOpened[P - 1]) continue;
        if (!MoreCOM::OpenPort()) {
            vcl::MessageDlg(MoreCOM::ErrorText(MoreCOM::ErrorCode), vcl::MsgKind::Error);
            return false;
        }
        // The handle is copied because the next OpenPort overwrites MoreCOM::PortHandle.
        PortHandles[P - 1] = MoreCOM::PortHandle;
        PortOpened[P - 1] = 1;
    }
    return true;
}

// One request to point k and its cell. False when Stop ended the exchange: the cell keeps its text.
bool TForm1::PollPoint(int k) {
    const PointRec& point = PointTable[k - 1];
    // The body for channel 7 is "1;7;"; SendReceive frames it for the point's address.
    std::string text = "1;" + std::to_string(point.Channel) + ";";
    MoreCOM::PortIndex = point.Port - 1;
    MoreCOM::PortHandle = PortHandles[point.Port - 1];
    const bool answered = MoreCOM::SendReceive(text, 255, point.Address, MoreCOM::TimeOut);
    // Checking the flag before any cell write leaves the cell of an interrupted exchange
    // unchanged.
    if (MoreCOM::StopFlag) return false;
    if (!answered)
        SG->setCells(1, k, MoreCOM::ErrorText(MoreCOM::ErrorCode));
    else if (MoreCOM::ParseAnswer(text, point.Address, MoreCOM::AnswerFields, 1))
        SG->setCells(1, k, QStringLiteral("    ") + vcl::FromAnsi(MoreCOM::AnswerFields[0]));
    else
        SG->setCells(1, k, QStringLiteral("   Ошибка"));
    return true;
}

// The pause between cycles ends at its time or at Stop. Between its checks it sleeps until a window
// event has been handled or the time is up.
void TForm1::PauseBetweenCycles() {
    const double t0 = vcl::Now();
    // PauseSeconds of 10 gives an end 1.1574E-4 of a day after t0.
    const double end = t0 + PauseSeconds * OneSecond;
    for (;;) {
        if (vcl::Now() >= end || MoreCOM::StopFlag) return;
        vcl::WaitForInputOrMessage(-1, end);
    }
}

void TForm1::ClosePorts() {
    // Only opened ports are closed, and all 256 entries are zeroed, which keeps both arrays zero
    // outside a run.
    for (std::size_t i = 0; i < PortOpened.size(); ++i) {
        if (PortOpened[i]) CloseHandle(PortHandles[i]);
        PortHandles[i] = 0;
        PortOpened[i] = 0;
    }
}

void TForm1::BtnStopClick() {
    MoreCOM::StopFlag = 1;
}

void TForm1::FormClose() {
    // The flag lets a running Start loop end at its next check even while the window closes.
    MoreCOM::StopFlag = 1;
    try {
        TIniFile ini(SettingsFileName());
        // Only the speed index is saved, under PARAM/Speed.
        ini.WriteInteger(QStringLiteral("PARAM"), QStringLiteral("Speed"), BoxSpeed->itemIndex());
        ini.UpdateFile();
    } catch (...) {
        // Settings that cannot be written are given up without a word.
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
}

void TForm1::FormCreate() {
    SG->setCells(0, 0, QStringLiteral("  Точка"));
    SG->setCells(1, 0, QStringLiteral("  Значения"));
    // Index 5 selects 9600 baud. BoxSpeedChange is called directly so MoreCOM gets that speed and
    // its time limit.
    BoxSpeed->setItemIndex(5);
    BoxSpeedChange();
}

namespace {

struct SpeedRow {
    std::int32_t baudRate;
    double timeOut; // day fraction
};

// The time limits are day fractions: 4.6E-5 is about 3.97 s, 1.15E-5 about 0.99 s, and 4.6E-6
// about 0.40 s.
const std::array<SpeedRow, 7> SpeedTable{{
    {300, 4.6E-5},
    {600, 3.45E-5},
    {1200, 2.3E-5},
    {2400, 1.15E-5},
    {4800, 1.15E-5},
    {9600, 4.6E-6},
    {19200, 4.6E-6},
}};

} // namespace

void TForm1::BoxSpeedChange() {
    const int index = BoxSpeed->itemIndex();
    // With no valid selection, such as index -1, the link keeps its previous speed and limit.
    if (index < 0 || index >= int(SpeedTable.size())) return;
    MoreCOM::BaudRate = SpeedTable[index].baudRate;
    MoreCOM::TimeOut = SpeedTable[index].timeOut;
}

void TForm1::CheckBox1Click(QCheckBox* Sender) {
    Chart->SetActive(Sender->property("Tag").toInt(), Sender->isChecked());
}

void TForm1::BtnClearClick() {
    for (int i = 0; i < PointChart::SeriesCount; ++i)
        Chart->Clear(i);
}

void TForm1::EnDis(bool Value) {
    BtnStart->setEnabled(Value);
    BtnSetup->setEnabled(Value);
    BoxSpeed->setEnabled(Value);
    EnExcel->setEnabled(Value);
    // With Excel export on, the file name controls follow Value while ExcelVisible stays enabled
    // during a run. With it off, all three are disabled.
    if (EnExcel->isChecked()) {
        FileName->setEnabled(Value);
        SelFileName->setEnabled(Value);
        ExcelVisible->setEnabled(true);
    } else {
        FileName->setEnabled(false);
        SelFileName->setEnabled(false);
        ExcelVisible->setEnabled(false);
    }
}

void TForm1::BtnZoomUndoClick() {
    Chart->UndoZoom();
}

void TForm1::BtnSetupClick() {
    vcl::ShowModal(*FormSetup);
}

void TForm1::ChartUpdate() {
    // Only the first eight points are charted: point k feeds series k-1 from its value cell in row
    // k.
    for (int k = 1; k <= std::min(PointCount, PointChart::SeriesCount); ++k) {
        const int S = k - 1;
        // At 1501 points the oldest is dropped before the new one is added.
        if (Chart->Count(S) >= SeriesCapacity) {
            Chart->DeleteFirst(S);
            Chart->Renumber(S);
        }
        // A cell that is no number is plotted as NoValue.
        Chart->Add(S, NumberTest(SG->cells(1, k)).value_or(NoValue));
    }
}
