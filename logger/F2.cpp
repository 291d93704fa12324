/*
 * Holds the measuring-point table and the setup dialog that edits it. The constructor builds the
 * dialog and calls FormCreate. FormCreate fills the table from the settings file beside the
 * program, passes the speed to the main window and fills both grids. Edits to the point count, the
 * pause and the grid cells are checked against their ranges, then either stored or put back.
 * However the dialog closes, done runs FormClose, which writes the count, the pause and the used
 * points back to the file. Form1 must exist before the dialog is built, because FormCreate writes
 * into it.
 */
#include "F2.h"

#include "F1.h"
#include "inifile/IniFile.h"
#include "vcl/ComboBox.h"
#include "vcl/NumberRules.h"
#include "vcl/Paths.h"
#include "vcl/SpinEdit.h"
#include "vcl/StringGrid.h"
#include "vcl/Win1251.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

namespace F2 {

// Entry n - 1 holds point n. Only the first PointCount entries are shown, read or saved.
std::array<PointRec, PointTableSize> PointTable{};
std::int32_t PointCount = 1;
std::int32_t PauseSeconds = 4;
TFormSetup* FormSetup = nullptr;

// A program at /opt/logger/a.b.exe gives /opt/logger/a.b.ini, because only the last dot is cut. A
// name with no dot simply gets ".ini" appended.
QString SettingsFileName() {
    const QString program = vcl::ProgramPath();
    const QFileInfo info(program);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString base = dot < 0 ? name : name.left(dot);
    return info.dir().filePath(base + QStringLiteral(".ini"));
}

} // namespace F2

using namespace F2;
using F1::Form1;

namespace {

const QString Section = QStringLiteral("PARAM");

// Four leading spaces give the setup grid's cells their look, so 12 becomes "    12".
QString Padded(int number) {
    return QStringLiteral("    ") + QString::number(number);
}

// PointKey("Pribor", 3) gives the settings key "Pribor3".
QString PointKey(const char* prefix, int n) {
    return QLatin1String(prefix) + QString::number(n);
}

QFont Bold(QFont font) {
    font.setBold(true);
    return font;
}

// A number within the spin edit's range goes into stored; any other text is replaced by stored, which
// raises the edit's change event once more with the valid text.
void StoreOrPutBack(vcl::SpinEdit& edit, std::int32_t& stored) {
    const std::optional<std::int32_t> number = vcl::TextToInt(vcl::ToAnsi(edit.text()));
    // Typing 0 into the point count puts back the previous count. The put-back value then passes
    // this check when the change event comes round again.
    if (!number || *number < edit.minValue() || *number > edit.maxValue())
        edit.setValue(stored);
    else
        stored = *number;
}

// A bold spin edit over the range, showing its design value 1.
vcl::SpinEdit* NewSpinEdit(QWidget* parent, const QRect& place, int minValue, int maxValue, int maxLength) {
    auto* edit = new vcl::SpinEdit(parent);
    edit->setGeometry(place);
    edit->setFont(Bold(edit->font()));
    edit->setMinValue(minValue);
    edit->setMaxValue(maxValue);
    edit->setMaxLength(maxLength);
    edit->setValue(1);
    return edit;
}

} // namespace

TFormSetup::TFormSetup(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setWindowTitle(QStringLiteral("  Настройка"));
    setFont(QFont(QStringLiteral("MS Sans Serif")));
    setFixedSize(282, 400);

    Label1 = new QLabel(QStringLiteral("Количество точек"), this);
    Label1->setGeometry(12, 10, 130, 20);
    EdChan = NewSpinEdit(this, QRect(150, 8, 80, 24), 1, MaxPoints, 3);

    Label2 = new QLabel(QStringLiteral("Пауза, сек."), this);
    Label2->setGeometry(12, 40, 130, 20);
    EdPause = NewSpinEdit(this, QRect(150, 38, 80, 24), 0, MaxPauseSeconds, 5);

    SG2 = new vcl::StringGrid(4, 2, this);
    SG2->setGeometry(12, 72, 258, 280);
    SG2->setFont(Bold(SG2->font()));
    SG2->setDefaultColWidth(60);
    SG2->setDefaultRowHeight(24);
    SG2->setEditing(true);
    SG2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    BtnClose = new QPushButton(QStringLiteral("Закрыть"), this);
    BtnClose->setGeometry(96, 362, 90, 28);

    // The tab order runs button, point count, grid, pause.
    setTabOrder(BtnClose, EdChan);
    setTabOrder(EdChan, SG2);
    setTabOrder(SG2, EdPause);

    connect(EdChan, &vcl::SpinEdit::changed, this, &TFormSetup::EdChanChange);
    connect(EdPause, &vcl::SpinEdit::changed, this, &TFormSetup::EdPauseChange);
    connect(SG2, &vcl::StringGrid::setEditText, this, &TFormSetup::SG2SetEditText);
    connect(BtnClose, &QPushButton::clicked, this, &TFormSetup::BtnCloseClick);

    // Without a primary screen, the dialog keeps its default position.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - QPoint(width() / 2, height() / 2));

    FormCreate();
}

// An open cell editor hands in its text as it closes, which happens while the grid is destroyed with
// the dialog; by then there is no dialog to check it.
TFormSetup::~TFormSetup() {
    disconnect(SG2, nullptr, this, nullptr);
}

void TFormSetup::FormCreate() {
    SG2->setCells(0, 0, QStringLiteral(" Точка"));
    SG2->setCells(1, 0, QStringLiteral(" COM"));
    SG2->setCells(2, 0, QStringLiteral("Прибор"));
    SG2->setCells(3, 0, QStringLiteral(" Канал"));
    // Every usable entry is reset to port 2, address 1, channel 0 before reading. Points above the
    // stored count therefore show these defaults when the count is raised later.
    std::fill(PointTable.begin(), PointTable.begin() + MaxPoints, DefaultPoint);
    try {
        TIniFile ini(SettingsFileName());
        int speed = ini.ReadInteger(Section, QStringLiteral("Speed"), 5);
        // Speed is an item index of the main window's speed box; any value outside 0..6 becomes 5.
        if (speed < 0 || speed > 6) speed = 5;
        Form1->BoxSpeed->setItemIndex(speed);
        // A stored Num of 1500 becomes 999, and 0 becomes 1.
        PointCount = std::clamp(ini.ReadInteger(Section, QStringLiteral("Num"), 1), 1, MaxPoints);
        PauseSeconds = ini.ReadInteger(Section, QStringLiteral("Pause"), 4);
        for (int n = 1; n <= PointCount; ++n) {
            PointRec& point = PointTable[n - 1];
            const int port = ini.ReadInteger(Section, PointKey("COMPribor", n), 2);
            // A port outside 1..12 becomes 2. Address and channel are converted to 8 bits, so a
            // stored 300 becomes 44.
            point.Port = port < 1 || port > 12 ? 2 : std::uint8_t(port);
            point.Address = std::uint8_t(ini.ReadInteger(Section, PointKey("Pribor", n), 1));
            point.Channel = std::uint8_t(ini.ReadInteger(Section, PointKey("Channel", n), 0));
        }
    } catch (...) {
        PointCount = 1;
        PointTable[0] = DefaultPoint;
        PauseSeconds = 4;
    }
    EdPause->setValue(PauseSeconds);
    // The direct call fills the grids whether or not setValue raised the change event.
    EdChan->setValue(PointCount);
    EdChanChange();
    Form1->SG->setVisible(true);
    // This applies the speed index that was just set on the main window's box.
    Form1->BoxSpeedChange();
}

void TFormSetup::EdChanChange() {
    StoreOrPutBack(*EdChan, PointCount);
    FillGrids();
}

void TFormSetup::FillGrids() {
    // Each grid gets one title row plus a row per point, so 3 points give 4 rows in each.
    SG2->setRowCount(PointCount + 1);
    Form1->SG->setRowCount(PointCount + 1);
    for (int k = 1; k <= PointCount; ++k) {
        const PointRec& point = PointTable[k - 1];
        SG2->setCells(0, k, Padded(k));
        SG2->setCells(1, k, Padded(point.Port));
        SG2->setCells(2, k, Padded(point.Address));
        SG2->setCells(3, k, Padded(point.Channel));
        Form1->SG->setCells(0, k, QStringLiteral("   ") + QString::number(k));
    }
}

void TFormSetup::EdPauseChange() {
    StoreOrPutBack(*EdPause, PauseSeconds);
}

void TFormSetup::SG2SetEditText(int ACol, int ARow, const QString& Value) {
    // An empty text is ignored, so clearing a cell keeps the stored value.
    if (Value.isEmpty()) return;
    PointRec& point = PointTable[ARow - 1];
    // Column 1 is the port (1..12), column 2 the address and any other column the channel
    // (0..255). Typing 13 in column 1 resets the cell to the stored port.
    std::uint8_t& field = ACol == 1 ? point.Port : ACol == 2 ? point.Address : point.Channel;
    const int low = ACol == 1 ? 1 : 0;
    const int high = ACol == 1 ? 12 : 255;
    const std::optional<std::int32_t> number = vcl::TextToInt(vcl::ToAnsi(Value));
    if (number && *number >= low && *number <= high)
        field = std::uint8_t(*number);
    else
        SG2->setCells(ACol, ARow, Padded(field));
}

void TFormSetup::FormClose() {
    // The dialog is hidden first, so the file is written after it has left the screen.
    hide();
    try {
        TIniFile ini(SettingsFileName());
        ini.WriteInteger(Section, QStringLiteral("Num"), PointCount);
        ini.WriteInteger(Section, QStringLiteral("Pause"), PauseSeconds);
        // Only points 1..PointCount are written.
        for (int n = 1; n <= PointCount; ++n) {
            const PointRec& point = PointTable[n - 1];
            ini.WriteInteger(Section, PointKey("COMPribor", n), point.Port);
            ini.WriteInteger(Section, PointKey("Pribor", n), point.Address);
            ini.WriteInteger(Section, PointKey("Channel", n), point.Channel);
        }
        ini.UpdateFile();
    } catch (...) {
        // Settings that cannot be written are given up without a word.
    }
}

void TFormSetup::BtnCloseClick() {
    // reject passes through done, so the button also saves the settings.
    reject();
}

// QDialog::done ends the dialog first, then the settings are saved. The button, Escape and the
// window manager's close all pass through here.
void TFormSetup::done(int result) {
    QDialog::done(result);
    FormClose();
}
