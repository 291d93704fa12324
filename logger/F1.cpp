#include "F1.h"

#include "F2.h"
#include "MoreCOM.h"
#include "vcl/Clock.h"
#include "vcl/ComboBox.h"
#include "vcl/Dialogs.h"
#include "vcl/Messages.h"
#include "vcl/NumberRules.h"
#include "vcl/StringGrid.h"
#include "vcl/Win1251.h"
#include "inifile/IniFile.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QLineSeries>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTabWidget>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <limits>

namespace F1 {

TForm1* Form1 = nullptr;
std::array<HANDLE, 256> PortHandles{};
std::array<std::uint8_t, 256> PortOpened{};

std::optional<double> NumberTest(const QString& text) {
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

enum class Symbol { Rectangle, Triangle, Circle };

struct SeriesLook {
    const char16_t* title;
    QColor colour;
    Symbol symbol;
};

const std::array<SeriesLook, 8> SeriesLooks{{
    {u"Точка1", QColor(0, 255, 0), Symbol::Rectangle},
    {u"Точка2", QColor(255, 128, 64), Symbol::Rectangle},
    {u"Точка3", QColor(0, 0, 255), Symbol::Rectangle},
    {u"Точка4", QColor(128, 0, 128), Symbol::Triangle},
    {u"Точка5", QColor(64, 0, 64), Symbol::Circle},
    {u"Точка6", QColor(255, 0, 128), Symbol::Rectangle},
    {u"Точка7", QColor(0, 255, 255), Symbol::Rectangle},
    {u"Точка8", QColor(255, 255, 0), Symbol::Rectangle},
}};

constexpr int MarkerPixels = 7;

// The picture drawn at every point of a series.
QImage MarkerImage(Symbol symbol, const QColor& colour) {
    QImage image(MarkerPixels, MarkerPixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, symbol != Symbol::Rectangle);
    painter.setPen(QPen(colour.darker(150), 1));
    painter.setBrush(colour);
    const QRectF box(0.5, 0.5, MarkerPixels - 1, MarkerPixels - 1);
    switch (symbol) {
    case Symbol::Rectangle: painter.drawRect(box); break;
    case Symbol::Triangle:
        painter.drawPolygon(QPolygonF{{box.center().x(), box.top()}, box.bottomRight(), box.bottomLeft()});
        break;
    case Symbol::Circle: painter.drawEllipse(box); break;
    }
    return image;
}

// A label step of the bottom axis: a whole number 1, 2 or 5 times a power of ten that gives at most ten
// steps over the range.
double WholeStep(double range) {
    double step = 1;
    for (int factor = 0; range / step > 10; factor = (factor + 1) % 3)
        step *= factor == 1 ? 2.5 : 2;
    return step;
}

QFont Bold(QFont font) {
    font.setBold(true);
    return font;
}

} // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint) {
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

    CreateMeasurementsTab();
    CreateChartTab();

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
    BtnStop->setDefault(true);
    connect(BtnStop, &QPushButton::clicked, this, &TForm1::BtnStopClick);
    // Enter on this page presses Stop, as on the default button of a form.
    auto* stopKey = new QShortcut(QKeySequence(Qt::Key_Return), TabSheet1);
    stopKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(stopKey, &QShortcut::activated, BtnStop, &QPushButton::click);

    BoxSpeed = new vcl::ComboBox(vcl::ComboBox::Style::DropDownList, TabSheet1);
    BoxSpeed->setGeometry(300, 120, 150, 28);
    BoxSpeed->setFont(Bold(BoxSpeed->font()));
    BoxSpeed->addItems({QStringLiteral("   300 бод"), QStringLiteral("   600 бод"), QStringLiteral("  1200 бод"),
                        QStringLiteral("  2400 бод"), QStringLiteral("  4800 бод"), QStringLiteral("  9600 бод"),
                        QStringLiteral(" 19200 бод")});
    BoxSpeed->setToolTip(QStringLiteral("Скорость обмена с прибором"));
    connect(BoxSpeed, &vcl::ComboBox::changed, this, &TForm1::BoxSpeedChange);

    BtnSetup = new QPushButton(QStringLiteral("Настройка"), TabSheet1);
    BtnSetup->setGeometry(300, 256, 150, 32);
    connect(BtnSetup, &QPushButton::clicked, this, &TForm1::BtnSetupClick);
}

void TForm1::CreateChartTab() {
    auto* chart = new QChart;
    chart->setTitle(QStringLiteral("Только первые 8 графиков"));
    chart->setTitleBrush(Qt::blue);
    chart->setAnimationOptions(QChart::GridAxisAnimations);
    chart->legend()->setAlignment(Qt::AlignRight);
    chart->setMargins(QMargins(2, 2, 2, 2));

    auto* axisX = new QValueAxis;
    axisX->setLabelFormat(QStringLiteral("%d"));
    axisX->setTickType(QValueAxis::TicksDynamic);
    axisX->setTickAnchor(0);
    auto* axisY = new QValueAxis;
    chart->addAxis(axisX, Qt::AlignBottom);
    chart->addAxis(axisY, Qt::AlignLeft);

    std::array<QLineSeries**, 8> members{&Series1, &Series2, &Series3, &Series4,
                                         &Series5, &Series6, &Series7, &Series8};
    for (std::size_t i = 0; i < members.size(); ++i) {
        auto* series = new QLineSeries;
        series->setName(QString::fromUtf16(SeriesLooks[i].title));
        series->setColor(SeriesLooks[i].colour);
        series->setPointsVisible(true);
        series->setMarkerSize(MarkerPixels);
        series->setLightMarker(MarkerImage(SeriesLooks[i].symbol, SeriesLooks[i].colour));
        chart->addSeries(series);
        series->attachAxis(axisX);
        series->attachAxis(axisY);
        *members[i] = series;
    }

    Chart = new QChartView(chart, TabSheet2);
    Chart->setGeometry(0, 0, 481, 276);
    Chart->setRubberBand(QChartView::RectangleRubberBand);
    Chart->setRenderHint(QPainter::Antialiasing, false);

    std::array<QCheckBox**, 8> boxes{&CheckBox1, &CheckBox2, &CheckBox3, &CheckBox4,
                                     &CheckBox5, &CheckBox6, &CheckBox7, &CheckBox8};
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        auto* box = new QCheckBox(QString::number(i + 1), TabSheet2);
        box->setGeometry(6 + 36 * int(i), 284, 34, 24);
        box->setChecked(true);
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
    BtnZoomUndo->setDefault(true);
    connect(BtnZoomUndo, &QPushButton::clicked, this, &TForm1::BtnZoomUndoClick);
    auto* zoomKey = new QShortcut(QKeySequence(Qt::Key_Return), TabSheet2);
    zoomKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(zoomKey, &QShortcut::activated, BtnZoomUndo, &QPushButton::click);

    FitAxes();
}

void TForm1::BtnStartClick() {
    MoreCOM::StopFlag = 0;
    PortHandles.fill(0);
    PortOpened.fill(0);
    if (OpenPorts()) {
        EnDis(false);
        OpenExcel();
        for (;;) {
            bool stopped = false;
            for (int k = 1; k <= PointCount && !stopped; ++k)
                stopped = !PollPoint(k);
            if (stopped) break;
            SaveExcel();
            ChartUpdate();
            PauseBetweenCycles();
            if (MoreCOM::StopFlag) break;
        }
    }
    ClosePorts();
    CloseExcel();
    EnDis(true);
}

// Each COM port is opened once, in the order in which the points first name it. False, after the error
// box, when one cannot be opened.
bool TForm1::OpenPorts() {
    for (int k = 1; k <= PointCount; ++k) {
        const int P = PointTable[k - 1].Port;
        MoreCOM::PortIndex = P - 1;
        if (PortOpened[P - 1]) continue;
        if (!MoreCOM::OpenPort()) {
            vcl::MessageDlg(MoreCOM::ErrorText(MoreCOM::ErrorCode), vcl::MsgKind::Error);
            return false;
        }
        PortHandles[P - 1] = MoreCOM::PortHandle;
        PortOpened[P - 1] = 1;
    }
    return true;
}

// One request to point k and its cell. False when Stop ended the exchange: the cell keeps its text.
bool TForm1::PollPoint(int k) {
    const PointRec& point = PointTable[k - 1];
    std::string text = "1;" + std::to_string(point.Channel) + ";";
    MoreCOM::PortIndex = point.Port - 1;
    MoreCOM::PortHandle = PortHandles[point.Port - 1];
    const bool answered = MoreCOM::SendReceive(text, 255, point.Address, MoreCOM::TimeOut);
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
    const double end = t0 + PauseSeconds * OneSecond;
    for (;;) {
        if (vcl::Now() >= end || MoreCOM::StopFlag) return;
        vcl::WaitForInputOrMessage(-1, end);
    }
}

void TForm1::ClosePorts() {
    for (std::size_t i = 0; i < PortOpened.size(); ++i) {
        if (PortOpened[i]) CloseHandle(PortHandles[i]);
        PortHandles[i] = 0;
        PortOpened[i] = 0;
    }
}

void TForm1::BtnStopClick() { MoreCOM::StopFlag = 1; }

void TForm1::FormClose() {
    MoreCOM::StopFlag = 1;
    try {
        TIniFile ini(SettingsFileName());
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
    BoxSpeed->setItemIndex(5);
    BoxSpeedChange();
}

namespace {

struct SpeedRow {
    std::int32_t baudRate;
    double timeOut; // day fraction
};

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
    if (index < 0 || index >= int(SpeedTable.size())) return;
    MoreCOM::BaudRate = SpeedTable[index].baudRate;
    MoreCOM::TimeOut = SpeedTable[index].timeOut;
}

void TForm1::CheckBox1Click(QCheckBox* Sender) {
    SeriesAt(Sender->property("Tag").toInt())->setVisible(Sender->isChecked());
    if (!Chart->chart()->isZoomed()) FitAxes();
}

void TForm1::BtnClearClick() {
    for (int i = 0; i < 8; ++i)
        SeriesAt(i)->clear();
    if (!Chart->chart()->isZoomed()) FitAxes();
}

// The export to a workbook joins the run here: opened once before the first cycle, a row after every
// cycle, closed in the clean-up. Without the export controls export is off, and each does nothing.
void TForm1::OpenExcel() {}
void TForm1::CloseExcel() {}
void TForm1::SaveExcel() {}

void TForm1::EnDis(bool Value) {
    BtnStart->setEnabled(Value);
    BtnSetup->setEnabled(Value);
    BoxSpeed->setEnabled(Value);
}

void TForm1::BtnZoomUndoClick() {
    Chart->chart()->zoomReset();
    FitAxes();
}

void TForm1::BtnSetupClick() { vcl::ShowModal(*FormSetup); }

QLineSeries* TForm1::SeriesAt(int index) const {
    return static_cast<QLineSeries*>(Chart->chart()->series().at(index));
}

void TForm1::ChartUpdate() {
    for (int k = 1; k <= std::min(PointCount, 8); ++k) {
        QLineSeries* S = SeriesAt(k - 1);
        if (S->count() >= SeriesCapacity) {
            // Drop the oldest point and number the rest 0, 1, 2, ... again, in one change of the series.
            QList<QPointF> points = S->points();
            points.removeFirst();
            for (qsizetype x = 0; x < points.size(); ++x)
                points[x].setX(double(x));
            S->replace(points);
        }
        const double v = NumberTest(SG->cells(1, k)).value_or(NoValue);
        S->append(double(S->count()), v);
    }
    if (!Chart->chart()->isZoomed()) FitAxes();
}

// Unzoomed, the axes span the points of the shown series, as the chart's automatic scaling does.
void TForm1::FitAxes() {
    qsizetype count = 0;
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (int i = 0; i < 8; ++i) {
        const QLineSeries* series = SeriesAt(i);
        if (!series->isVisible()) continue;
        count = std::max<qsizetype>(count, series->count());
        for (const QPointF& point : series->points()) {
            low = std::min(low, point.y());
            high = std::max(high, point.y());
        }
    }
    if (low > high) low = 0, high = 1;
    if (low == high) low -= 1, high += 1;

    auto* axisX = static_cast<QValueAxis*>(Chart->chart()->axes(Qt::Horizontal).first());
    auto* axisY = static_cast<QValueAxis*>(Chart->chart()->axes(Qt::Vertical).first());
    const double lastX = std::max<double>(double(count) - 1, 1);
    axisX->setRange(0, lastX);
    axisX->setTickInterval(WholeStep(lastX));
    axisY->setRange(low, high);
    axisY->applyNiceNumbers();
}
