// The spreadsheet export of the logger's main window: the tab "Архивация" and the session that writes a
// row per polling cycle. Every call goes to the application by member name; any failure is caught here
// and reported only in the window caption.
#include "F1Excel.h"
#include "F1.h"
#include "F2.h"

#include "automation/Automation.h"
#include "vcl/Clock.h"
#include "vcl/Messages.h"
#include "vcl/NumberRules.h"
#include "vcl/Paths.h"
#include "vcl/StringGrid.h"
#include "vcl/Win1251.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QStyle>
#include <QTime>
#include <QToolButton>
#include <algorithm>

namespace F1 {

// Defined in this order so that they are released sheet, workbook, application.
automation::Variant ExcelApp;
automation::Variant ExcelBook;
automation::Variant ExcelSheet;
bool ExcelOpen = false;
bool ExcelFailed = false;
double LastBookSave = 0;

} // namespace F1

using namespace F1;
using automation::EmptyParam;
using automation::Variant;

namespace {

// Excel's code for a workbook of one worksheet, and for a worksheet.
constexpr std::int16_t xlWBATWorksheet = -4167;

// This is the caption after a normal close. The Excel caption is shown while a session opens and
// runs, and the error caption after any caught failure.
const QString CaptionIdle = QStringLiteral("  Zarnik");
const QString CaptionExcel = QStringLiteral("  Zarnik (Excel)");
const QString CaptionError = QStringLiteral(" Ошибка в Excel");

// Point k goes to column k + 1. With 300 points configured only 253 are written, the last in
// column IT.
int ExportedPoints() {
    return std::min(F2::PointCount, MaxExportedPoints);
}

// The time of day of the calendar clock in the user's long time format, without a date or a time zone.
QString LongTimeText(double now) {
    // The calendar clock counts in days, so the fraction left after the floor is the time of day.
    // For example, 0.75 gives 64,800,000 ms, which is 18:00:00.
    const double dayFraction = now - std::floor(now);
    const QTime time = QTime::fromMSecsSinceStartOfDay(
        std::min(static_cast<int>(std::lround(dayFraction * vcl::kMillisecondsPerDay)), 86399999));
    QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    // This strips the time-zone letters and the spaces before them, so "HH:mm:ss t" becomes
    // "HH:mm:ss".
    format.remove(QRegularExpression(QStringLiteral("\\s*t+")));
    return QLocale::system().toString(time, format);
}

// The range of the one cell c: Range(c, c).
Variant CellRange(const Variant& c) {
    return ExcelSheet.Get("Range", c, c);
}

// Sheet, workbook and application are emptied in that order. No Quit or Close is sent from here.
void ReleaseExcelObjects() {
    ExcelSheet = Variant();
    ExcelBook = Variant();
    ExcelApp = Variant();
}

} // namespace

// Builds the Excel group. The file name, the browse button and the visibility box start disabled
// and follow EnExcel through EnExcelClick.
void TForm1::CreateArchiveTab() {
    GroupBox1 = new QGroupBox(QStringLiteral(" Excel "), TabSheet3);
    GroupBox1->setGeometry(16, 16, 449, 121);
    QFont bold = GroupBox1->font();
    bold.setBold(true);
    GroupBox1->setFont(bold);
    GroupBox1->setStyleSheet(QStringLiteral("QGroupBox { color: blue; }"));
    const QFont plain = font();

    EnExcel = new QCheckBox(QStringLiteral("Сохранение данных в Excel"), GroupBox1);
    EnExcel->setFont(plain);
    EnExcel->setGeometry(16, 24, 250, 20);
    connect(EnExcel, &QCheckBox::toggled, this, &TForm1::EnExcelClick);

    Label1 = new QLabel(QStringLiteral("Имя файла"), GroupBox1);
    Label1->setFont(plain);
    Label1->setGeometry(16, 54, 80, 20);
    FileName = new QLineEdit(QStringLiteral("C:\\PROBA.XLS"), GroupBox1);
    FileName->setFont(plain);
    FileName->setGeometry(100, 52, 300, 24);
    FileName->setEnabled(false);
    SelFileName = new QToolButton(GroupBox1);
    SelFileName->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    SelFileName->setGeometry(406, 52, 26, 24);
    SelFileName->setEnabled(false);
    connect(SelFileName, &QToolButton::clicked, this, &TForm1::SelFileNameClick);

    ExcelVisible = new QCheckBox(QStringLiteral("Показывать Excel"), GroupBox1);
    ExcelVisible->setFont(plain);
    ExcelVisible->setGeometry(16, 86, 250, 20);
    ExcelVisible->setChecked(true);
    ExcelVisible->setEnabled(false);
    connect(ExcelVisible, &QCheckBox::toggled, this, &TForm1::ExcelVisibleClick);

    // The filter holds description|pattern pairs separated by "|".
    SaveDialog.defaultExt = QStringLiteral("XLS");
    SaveDialog.filter = QStringLiteral("Файлы Excel  (*.xls)|*.XLS|Все файлы  (*.*)|*.*");
    SaveDialog.initialDir = QStringLiteral("\\");
    SaveDialog.hideReadOnly = true;
    SaveDialog.pathMustExist = true;
    SaveDialog.enableSizing = true;

    // The program's end releases the session's objects without any further call.
    connect(this, &QObject::destroyed, [] { ReleaseExcelObjects(); });
}

// EnExcel is only checked when a session opens, so toggling it during a session neither opens nor
// closes one.
void TForm1::EnExcelClick() {
    FileName->setEnabled(EnExcel->isChecked());
    SelFileName->setEnabled(EnExcel->isChecked());
    ExcelVisible->setEnabled(EnExcel->isChecked());
}

void TForm1::SelFileNameClick() {
    // A cancelled dialog returns no value and leaves the name unchanged.
    if (const std::optional<QString> chosen = vcl::ExecuteSaveDialog(SaveDialog, this))
        FileName->setText(*chosen);
}

// Row 4 holds the titles "Точка 1" and onward from column 2; column 1 is left for the times that
// SaveExcel writes below.
void TForm1::WriteExcelHeader() {
    for (std::int32_t k = 1; k <= ExportedPoints(); ++k)
        ExcelSheet.Put("Cells", 4, k + 1, QStringLiteral("Точка ") + QString::number(k));
}

void TForm1::OpenExcel() {
    // A session starts once, and only when export is enabled. A call during a session returns at
    // once.
    if (ExcelOpen || !EnExcel->isChecked()) return;
    setWindowTitle(CaptionExcel);
    // LastBookSave is set before any automation call, so the first periodic save comes one
    // interval after the start.
    LastBookSave = vcl::Now();
    try {
        ExcelApp = automation::CreateOleObject(QStringLiteral("Excel.Application"));
        ExcelApp.Put("Visible", ExcelVisible->isChecked());
        // ExcelOpen turns true as soon as the application exists, so a later failure in this block
        // knows the application must be quit.
        ExcelOpen = true;
        // Existence is checked on the mapped local path, but Excel receives the name as typed.
        if (QFileInfo(vcl::MapWindowsPath(FileName->text())).isFile()) {
            ExcelBook = ExcelApp.Get("Workbooks").Call("Open", FileName->text());
            ExcelSheet = ExcelBook.Get("WorkSheets", 1);
        } else {
            // A new one-sheet workbook gets its header row before it is first saved under the
            // chosen name.
            ExcelBook = ExcelApp.Get("Workbooks").Call("Add", xlWBATWorksheet);
            ExcelSheet = ExcelBook.Get("WorkSheets", 1);
            WriteExcelHeader();
            ExcelBook.Call("SaveAs", FileName->text());
        }
    } catch (const std::exception&) {
        // Only a created application is asked to quit. ExcelFailed is not set here, so a later
        // OpenExcel call can try again.
        if (ExcelOpen) {
            try {
                ExcelApp.Call("Quit");
            } catch (const std::exception&) {
                // Ending a failed session is all that is left to do; the objects go regardless.
            }
            ReleaseExcelObjects();
        }
        ExcelOpen = false;
        setWindowTitle(CaptionError);
    }
}

// Appends one row per call. Cell B2 holds the number of the last row written; it is read, advanced
// by one and written back before the row itself.
void TForm1::SaveExcel() {
    if (!ExcelOpen || ExcelFailed) return;
    try {
        // A1 is selected first, then the cell two rows below the new row, so a visible Excel
        // follows the newest data. ProcessMessages between the slow automation calls keeps the
        // window responsive.
        ExcelSheet.Get("Range", QStringLiteral("A1")).Call("Select");
        vcl::ProcessMessages();
        // An empty or non-numeric B2, as in a fresh workbook, gives 4, so the first row written is
        // 5, just below the header.
        std::int32_t row = vcl::TextToInt(vcl::ToAnsi(ExcelSheet.Get("Cells", 2, 2).toText())).value_or(4);
        if (row < 4) row = 4;
        // Past row 65500 a new sheet is added with its own header, and writing restarts at row 5.
        // The old sheet keeps its rows. The old sheet is let go before the new one is taken.
        if (row > LastSheetRow) {
            ExcelSheet = Variant();
            ExcelSheet = ExcelBook.Get("WorkSheets").Call("Add", EmptyParam, EmptyParam, 1, xlWBATWorksheet);
            WriteExcelHeader();
            row = 4;
        }
        row = row + 1;
        ExcelSheet.Put("Cells", 2, 2, Variant::ByRef(row));
        CellRange(ExcelSheet.Get("Cells", row + 2, 1)).Call("Select");
        vcl::ProcessMessages();
        // Column A receives the time of day as text in the user's long time format.
        ExcelSheet.Put("Cells", Variant::ByRef(row), 1, LongTimeText(vcl::Now()));
        for (std::int32_t k = 1; k <= ExportedPoints(); ++k) {
            vcl::ProcessMessages();
            // Row k of SG's column 1 holds point k's reading. Text accepted by NumberTest goes in
            // as a number and loses any earlier comment. Any other text leaves the cell empty and
            // is kept as a hidden comment.
            const QString t = SG->cells(1, k);
            if (const std::optional<double> number = NumberTest(t)) {
                double value = *number;
                ExcelSheet.Put("Cells", Variant::ByRef(row), k + 1, Variant::ByRef(value));
                CellRange(ExcelSheet.Get("Cells", Variant::ByRef(row), k + 1)).Call("ClearComments");
            } else {
                ExcelSheet.Put("Cells", Variant::ByRef(row), k + 1, QString());
                const Variant c = CellRange(ExcelSheet.Get("Cells", Variant::ByRef(row), k + 1));
                // Any earlier comment is removed first, so the cell ends up with only this one.
                c.Call("ClearComments");
                c.Call("AddComment", t);
                c.Get("Comment").Put("Visible", false);
            }
        }
        // Now counts in days, so the 0.00345 interval is about 298 s. The check runs only when a
        // row is written.
        if (vcl::Now() > LastBookSave + BookSaveInterval) {
            ExcelBook.Call("Save");
            LastBookSave = vcl::Now();
        }
    } catch (const std::exception&) {
        // After a failure the session stays open but silent: SaveExcel, CloseExcel and
        // ExcelVisibleClick all return at once.
        setWindowTitle(CaptionError);
        ExcelFailed = true;
    }
}

// Saves, closes the workbook without saving again, and quits. A session that has already failed
// returns at the guard, and its objects are not released here.
void TForm1::CloseExcel() {
    if (!ExcelOpen || ExcelFailed) return;
    try {
        ExcelBook.Call("Save");
        // The idle caption is set right after the save. If Close or Quit then fails, the caption
        // turns to the error text.
        setWindowTitle(CaptionIdle);
        ExcelBook.Call("Close", false);
        ExcelApp.Call("Quit");
        ExcelOpen = false;
    } catch (const std::exception&) {
        setWindowTitle(CaptionError);
        ExcelFailed = true;
    }
    // This is reached after success or failure. After a failure ExcelOpen stays true, which,
    // together with ExcelFailed, keeps the other handlers out.
    ReleaseExcelObjects();
}

void TForm1::ExcelVisibleClick() {
    // The change applies at once to a running session; otherwise OpenExcel reads the box when the
    // next session starts.
    if (!ExcelOpen || ExcelFailed) return;
    try {
        ExcelApp.Put("Visible", ExcelVisible->isChecked());
    } catch (const std::exception&) {
        setWindowTitle(CaptionError);
        ExcelFailed = true;
    }
}
