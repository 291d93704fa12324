// The spreadsheet export of the logger's run, against simulated instruments and the stand-in
// "Excel.Application" (behind a spy that logs every call and can fail one on purpose).
#include "ExcelApplication.h"
#include "ExcelSpy.h"
#include "F1Excel.h"
#include "InstrumentSim.h"
#include "LoggerFixture.h"
#include "MoreCOM.h"
#include "SheetWindow.h"
#include "XlsxRead.h"
#include "XlsxWrite.h"
#include "vcl/Clock.h"
#include "vcl/ComboBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTime>
#include <QTimer>
#include <QToolButton>
#include <gmock/gmock.h>

using automation::ScopedClassRegistration;
using excel::CellValue;
using F2::PointRec;
using ::testing::ElementsAreArray;
using ::testing::Matcher;
using ::testing::MatchesRegex;

namespace {

// The class the logger creates for its session; the fixture registers it so that each creation
// yields a spy around a fresh application.
const QString ExcelId = QStringLiteral("Excel.Application");

// An instrument that answers only for the listed channels, each with its field text.
InstrumentSim::Instrument Meter(std::map<int, std::string> channels) {
    InstrumentSim::Instrument meter;
    meter.channels = std::move(channels);
    return meter;
}

CellValue At(const excel::Sheet& sheet, const char* name) {
    return sheet.value(*excel::ParseCellName(QString::fromLatin1(name)));
}

const excel::Comment* CommentAt(const excel::Sheet& sheet, const char* name) {
    return sheet.comment(*excel::ParseCellName(QString::fromLatin1(name)));
}

// Converted from UTF-8, so the Cyrillic texts compare equal to the QStrings read back.
CellValue Text(const char* text) {
    return QString::fromUtf8(text);
}

// The user's long time format, in C and in ru_RU alike: hours, minutes and seconds, nothing else.
constexpr const char* LongTimePattern = "[0-2][0-9]:[0-5][0-9]:[0-5][0-9]";

// A time of day written during the run lies within it, to the second (a run across midnight excepted).
void ExpectWithin(const QTime& time, const QTime& start, const QTime& end) {
    ASSERT_TRUE(time.isValid());
    // An end before the start means the run crossed midnight, so the comparison is skipped.
    if (end < start) return;
    // The written time has whole seconds only, so start is cut to its second. For example, a run
    // starting at 10:00:00.700 accepts a row stamped 10:00:00.
    EXPECT_GE(time, QTime(start.hour(), start.minute(), start.second())) << time.toString().toStdString();
    EXPECT_LE(time, end) << time.toString().toStdString();
}

class ExportTest : public LoggerTest {
  protected:
    // Ties port 2 to the simulated line, picks speed item 6, turns export on with the application
    // hidden, and records every caption change.
    void SetUp() override {
        LoggerTest::SetUp();
        SetPort(2, com2.path());
        CreateForms();
        form1->BoxSpeed->setItemIndex(6);
        form1->BoxSpeedChange();
        form1->EnExcel->setChecked(true);
        form1->ExcelVisible->setChecked(false);
        QObject::connect(form1.get(), &QWidget::windowTitleChanged,
                         [this](const QString& title) { captions.push_back(title); });
    }

    // The F1 session flags outlive the form, so they are reset for the next test.
    void TearDown() override {
        LoggerTest::TearDown();
        F1::ExcelOpen = false;
        F1::ExcelFailed = false;
    }

    // Rows begun by the export in this run and the ones before.
    int Rows() const { return calls->count(RowBegins); }

    // A run that writes n rows: Stop is pressed as the n-th row begins, and the row is finished. `during`
    // is told of every call to the spreadsheet on the way.
    void RunRows(int n, std::function<void(const std::string&)> during = {}) {
        // The target counts from the rows already begun, so RunRows can be called again on the
        // same log, as the counter test does in its loop.
        const int target = Rows() + n;
        // The hook and the timer use locals by reference while BtnStartClick runs. The hook is
        // cleared once it returns.
        calls->onCall = [&](const std::string& call) {
            if (during) during(call);
            // Rows() already includes the row whose first call this is, so Stop comes as row n
            // begins and that row is still finished.
            if (call == RowBegins && Rows() == target) form1->BtnStopClick();
        };
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, [&] {
            ADD_FAILURE() << "the rows were not written in time";
            form1->BtnStopClick();
        });
        // A stalled run is stopped after 20 s with a failure rather than hanging the suite.
        limit.start(20000);
        form1->BtnStartClick();
        calls->onCall = {};
        EXPECT_EQ(Rows(), target);
    }

    // The first call of every row, so counting it counts rows.
    static constexpr const char* RowBegins = "Range get Text=A1";

    QString BookPath() const { return home.file(QStringLiteral("PROBA.XLS")); }
    excel::Workbook Book() const { return excel::ReadWorkbookFile(BookPath()); }

    // A workbook another session left: the counter, an old header, an old row with comments.
    void ExistingBook(CellValue b2) {
        // The workbook holds B2 as the row counter, an old header in row 4, and an old value in B5
        // with two old comments. This lets the tests see what a later run overwrites and clears.
        excel::Workbook book;
        auto sheet = std::make_shared<excel::Sheet>(QStringLiteral("Sheet1"));
        sheet->setValue({2, 2}, std::move(b2));
        sheet->setValue({4, 2}, QStringLiteral("old header"));
        sheet->setValue({5, 2}, QStringLiteral("stale"));
        sheet->setComment({5, 2}, {QStringLiteral("old comment"), QString(), false});
        sheet->setComment({5, 3}, {QStringLiteral("old comment"), QString(), true});
        book.sheets.push_back(sheet);
        excel::WriteWorkbook(book, BookPath());
    }

    // The application's window, found among the top-level widgets; it is null while no session
    // shows one.
    excel::SheetWindow* StandInWindow() const {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<excel::SheetWindow*>(widget)) return window;
        return nullptr;
    }

    InstrumentSim com2;
    std::shared_ptr<ExcelCallLog> calls = std::make_shared<ExcelCallLog>();
    // created counts application creations. The registration lasts as long as the fixture, and
    // each creation wraps a new application in a spy that writes to calls.
    int created = 0;
    ScopedClassRegistration registration{ExcelId, [this] {
                                             ++created;
                                             return std::make_shared<ExcelSpy>(excel::CreateApplication(),
                                                                               calls);
                                         }};
    std::vector<QString> captions;
};

TEST_F(ExportTest, TheArchiveTabStartsWithExportOff) {
    // A form of its own, since SetUp has already turned export on in form1.
    auto fresh = std::make_unique<TForm1>();
    EXPECT_EQ(fresh->GroupBox1->title(), QStringLiteral(" Excel "));
    EXPECT_TRUE(fresh->GroupBox1->font().bold());
    EXPECT_EQ(fresh->EnExcel->text(), QStringLiteral("Сохранение данных в Excel"));
    EXPECT_FALSE(fresh->EnExcel->isChecked());
    EXPECT_EQ(fresh->Label1->text(), QStringLiteral("Имя файла"));
    EXPECT_EQ(fresh->FileName->text(), QStringLiteral("C:\\PROBA.XLS"));
    EXPECT_FALSE(fresh->FileName->isEnabled());
    EXPECT_FALSE(fresh->SelFileName->isEnabled());
    EXPECT_FALSE(fresh->SelFileName->icon().isNull());
    EXPECT_EQ(fresh->ExcelVisible->text(), QStringLiteral("Показывать Excel"));
    EXPECT_TRUE(fresh->ExcelVisible->isChecked());
    EXPECT_FALSE(fresh->ExcelVisible->isEnabled());
    EXPECT_EQ(fresh->windowTitle(), QStringLiteral("  Zarnik"));

    // Checking EnExcel enables the file and visibility controls, and unchecking disables them
    // again.
    fresh->EnExcel->click();
    EXPECT_TRUE(fresh->FileName->isEnabled());
    EXPECT_TRUE(fresh->SelFileName->isEnabled());
    EXPECT_TRUE(fresh->ExcelVisible->isEnabled());
    fresh->EnExcel->click();
    EXPECT_FALSE(fresh->FileName->isEnabled());
    EXPECT_FALSE(fresh->ExcelVisible->isEnabled());
}

TEST_F(ExportTest, TheFileNameIsChosenInTheSaveDialog) {
    std::vector<vcl::SaveDialogSettings> shown;
    std::optional<QString> answer = QStringLiteral("C:\\DATA\\RUN.XLS");
    // The hook records each dialog's settings and returns answer. Once answer is reset to empty,
    // it answers as a cancel would.
    vcl::SetSaveDialogHook([&](const vcl::SaveDialogSettings& settings) {
        shown.push_back(settings);
        return answer;
    });
    form1->SelFileName->click();
    answer.reset();
    form1->SelFileName->click();
    vcl::SetSaveDialogHook({});
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(form1->FileName->text(), QStringLiteral("C:\\DATA\\RUN.XLS")) << "a cancel changes nothing";
    const vcl::SaveDialogSettings& s = shown[0];
    EXPECT_EQ(s.defaultExt, QStringLiteral("XLS"));
    EXPECT_EQ(s.filter, QStringLiteral("Файлы Excel  (*.xls)|*.XLS|Все файлы  (*.*)|*.*"));
    EXPECT_EQ(s.initialDir, QStringLiteral("\\"));
    EXPECT_TRUE(s.fileName.isEmpty()) << "the dialog is not preset from FileName";
    EXPECT_TRUE(s.hideReadOnly);
    EXPECT_TRUE(s.pathMustExist);
    EXPECT_TRUE(s.enableSizing);
}

TEST_F(ExportTest, ANewWorkbookGetsTheHeaderAndOneRowPerCycle) {
    // Channel 0 at address 1 answers a number, address 9 gives nothing, and channel 2 gives a
    // hexadecimal field: one point of each kind a row can hold.
    com2.setInstrument(1, Meter({{0, "12.5"}, {2, "$12"}}));
    SetPoints({{2, 1, 0}, {2, 9, 0}, {2, 1, 2}});
    bool controlsDuringRun = false;
    const QTime runStart = QTime::currentTime();
    // Evaluated on every spreadsheet call, so it ends holding the controls' state at the last call
    // inside the run.
    RunRows(2, [&](const std::string&) {
        controlsDuringRun = !form1->EnExcel->isEnabled() && !form1->FileName->isEnabled() &&
                            !form1->SelFileName->isEnabled() && form1->ExcelVisible->isEnabled();
    });
    const QTime runEnd = QTime::currentTime();
    EXPECT_TRUE(controlsDuringRun);
    // The caption gains "(Excel)" while the session is open and loses it at the end.
    EXPECT_THAT(captions, ElementsAreArray({QStringLiteral("  Zarnik (Excel)"), QStringLiteral("  Zarnik")}));

    const excel::Workbook book = Book();
    ASSERT_EQ(book.sheets.size(), 1u);
    const excel::Sheet& sheet = *book.sheets[0];
    EXPECT_EQ(At(sheet, "B4"), Text("Точка 1"));
    EXPECT_EQ(At(sheet, "C4"), Text("Точка 2"));
    EXPECT_EQ(At(sheet, "D4"), Text("Точка 3"));
    EXPECT_EQ(At(sheet, "E4"), CellValue());
    // B2 holds the last row written: rows 5 and 6 were written, so 6.
    EXPECT_EQ(At(sheet, "B2"), CellValue(6.0));
    for (const char* row : {"5", "6"}) {
        SCOPED_TRACE(row);
        const auto cell = [&](const char* column) { return At(sheet, (std::string(column) + row).c_str()); };
        ASSERT_TRUE(std::holds_alternative<QString>(cell("A")));
        const QString timeOfDay = std::get<QString>(cell("A"));
        EXPECT_THAT(timeOfDay.toStdString(), MatchesRegex(LongTimePattern));
        ExpectWithin(QTime::fromString(timeOfDay, QStringLiteral("HH:mm:ss")), runStart, runEnd);
        EXPECT_EQ(cell("B"), CellValue(12.5));
        EXPECT_EQ(cell("C"), CellValue()) << "no answer leaves the cell empty";
        EXPECT_EQ(cell("D"), CellValue()) << "a hexadecimal field is no number";
        const excel::Comment* noAnswer = CommentAt(sheet, (std::string("C") + row).c_str());
        ASSERT_NE(noAnswer, nullptr);
        EXPECT_EQ(noAnswer->text, QStringLiteral("Нет ответа"));
        EXPECT_FALSE(noAnswer->visible);
        const excel::Comment* hex = CommentAt(sheet, (std::string("D") + row).c_str());
        ASSERT_NE(hex, nullptr);
        EXPECT_EQ(hex->text, QStringLiteral("    $12"));
        EXPECT_EQ(CommentAt(sheet, (std::string("B") + row).c_str()), nullptr);
    }
    EXPECT_EQ(At(sheet, "A7"), CellValue());
    EXPECT_FALSE(F1::ExcelOpen);
    EXPECT_TRUE(F1::ExcelApp.isEmpty() && F1::ExcelBook.isEmpty() && F1::ExcelSheet.isEmpty());
}

TEST_F(ExportTest, EveryCallNamesItsMemberWithTheArgumentsInOrder) {
    com2.setInstrument(1, Meter({{0, "12.5"}}));
    SetPoints({{2, 1, 0}, {2, 9, 0}});
    RunRows(1);
    const std::string path = BookPath().toStdString();
    // The application is hidden, a workbook added, its header written and the book saved under
    // FileName. The row then reads and rewrites the counter in B2 and selects two rows below the
    // new row (7 for row 5). It writes the time, the number with old comments cleared, and the
    // empty cell with a hidden no-answer comment. The end saves, closes and quits; a row number
    // shown as Integer& is passed by reference.
    const std::vector<Matcher<std::string>> expected = {
        "Visible put Boolean=False",
        "Workbooks get",
        "Add call Short=-4167",
        "WorkSheets get Integer=1",
        "Cells put Integer=4 Integer=2 Text=Точка 1",
        "Cells put Integer=4 Integer=3 Text=Точка 2",
        "SaveAs call Text=C:\\PROBA.XLS",
        "Range get Text=A1",
        "Select call",
        "Cells get Integer=2 Integer=2",
        "(value) get",
        "Cells put Integer=2 Integer=2 Integer&=5",
        "Cells get Integer=7 Integer=1",
        "Range get Object Object",
        "Select call",
        MatchesRegex(std::string("Cells put Integer&=5 Integer=1 Text=") + LongTimePattern),
        "Cells put Integer&=5 Integer=2 Double&=12.5",
        "Cells get Integer&=5 Integer=2",
        "Range get Object Object",
        "ClearComments call",
        "Cells put Integer&=5 Integer=3 Text=",
        "Cells get Integer&=5 Integer=3",
        "Range get Object Object",
        "ClearComments call",
        "AddComment call Text=Нет ответа",
        "Comment get",
        "Visible put Boolean=False",
        "Save call",
        "Close call Boolean=False",
        "Quit call",
    };
    EXPECT_THAT(calls->calls, ElementsAreArray(expected));
}

TEST_F(ExportTest, AnExistingWorkbookContinuesAfterItsRowCounter) {
    struct Case {
        const char* what;
        CellValue b2;
        const char* nextRow;
    };
    // The next row is B2 plus one. A counter that is empty, not a number, not whole, or giving a
    // row before 5 restarts at 5. "$10" is read as hexadecimal 16, giving 17.
    const Case cases[] = {
        {"17", 17.0, "18"}, {"empty", CellValue(), "5"}, {"text", Text("abc"), "5"},
        {"2", 2.0, "5"},    {"a fraction", 17.5, "5"},   {"hexadecimal text", Text("$10"), "17"},
    };
    com2.setInstrument(1, Meter({{0, "7"}}));
    SetPoints({{2, 1, 0}, {2, 1, 0}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case rewrites the file, so no case sees another's rows.
        ExistingBook(c.b2);
        RunRows(1);
        const excel::Workbook book = Book();
        const excel::Sheet& sheet = *book.sheets[0];
        const std::string row = c.nextRow;
        EXPECT_EQ(At(sheet, "B2"), CellValue(std::stod(row)));
        EXPECT_EQ(At(sheet, ("B" + row).c_str()), CellValue(7.0)) << "overwrites what stands there";
        EXPECT_EQ(CommentAt(sheet, ("B" + row).c_str()), nullptr) << "stale comments are cleared";
        EXPECT_EQ(CommentAt(sheet, ("C" + row).c_str()), nullptr);
        EXPECT_EQ(At(sheet, "B4"), Text("old header")) << "the header is not rewritten";
        EXPECT_EQ(At(sheet, "C4"), CellValue());
    }
}

TEST_F(ExportTest, PastRow65500ANewSheetIsAdded) {
    // With the counter at 65500, the first row goes to 65501 on this sheet. The second, past the
    // limit, goes to row 5 of a new sheet with its own header.
    ExistingBook(65500.0);
    com2.setInstrument(1, Meter({{0, "3"}}));
    SetPoints({{2, 1, 0}});
    RunRows(2);
    const excel::Workbook book = Book();
    ASSERT_EQ(book.sheets.size(), 2u);
    // The new sheet goes before the active one, as Excel puts it, and becomes the active one.
    const excel::Sheet& added = *book.sheets[0];
    const excel::Sheet& full = *book.sheets[1];
    EXPECT_EQ(book.activeSheet, 0);
    EXPECT_EQ(At(full, "B2"), CellValue(65501.0));
    EXPECT_EQ(At(full, "B65501"), CellValue(3.0));
    EXPECT_EQ(At(added, "B4"), Text("Точка 1"));
    EXPECT_EQ(At(added, "B2"), CellValue(5.0));
    EXPECT_EQ(At(added, "B5"), CellValue(3.0));
}

TEST_F(ExportTest, Only253PointsAreExported) {
    // 300 points are given, but header and row stop at column IT, the 254th, which holds point 253
    // after the time in column A.
    std::vector<PointRec> points(300, PointRec{2, 1, 0});
    com2.setInstrument(1, Meter({{0, "1"}}));
    SetPoints(points);
    RunRows(1);
    const excel::Workbook book = Book();
    const excel::Sheet& sheet = *book.sheets[0];
    EXPECT_EQ(At(sheet, "IT4"), Text("Точка 253"));
    EXPECT_EQ(At(sheet, "IU4"), CellValue());
    EXPECT_EQ(At(sheet, "IT5"), CellValue(1.0));
    EXPECT_EQ(At(sheet, "IU5"), CellValue());
    EXPECT_EQ(sheet.lastColumn(), 254);
}

TEST_F(ExportTest, TheWorkbookIsSavedPeriodicallyAndAtTheEnd) {
    com2.setInstrument(1, Meter({{0, "2"}}));
    SetPoints({{2, 1, 0}});
    std::vector<CellValue> onDiskAtRowBegin;
    // The period is 0.00345 of a day (298.08 s): the last save is put one second less than that back
    // for the second row and one second more for the third, as if that much time had passed.
    constexpr double period = 0.00345;
    constexpr double second = 1.0 / 86400;
    // Moving LastBookSave back at a row's first call makes that row's save check see that much
    // time as passed.
    RunRows(4, [&](const std::string& call) {
        if (call != RowBegins) return;
        onDiskAtRowBegin.push_back(At(*Book().sheets[0], "B2"));
        if (Rows() == 2) F1::LastBookSave = vcl::Now() - (period - second);
        if (Rows() == 3) F1::LastBookSave = vcl::Now() - (period + second);
    });
    // Nothing saved by the first row (a run shorter than the period saves only at its end) nor by the
    // second, short of the period; the third row came after it and was saved with it.
    EXPECT_THAT(onDiskAtRowBegin, ElementsAreArray({CellValue(), CellValue(), CellValue(), CellValue(7.0)}));
    // One periodic save and the one at the end; the final B2 is 8, the fourth row.
    EXPECT_EQ(calls->count("Save call"), 2);
    EXPECT_EQ(At(*Book().sheets[0], "B2"), CellValue(8.0));
}

TEST_F(ExportTest, ExcelVisibleShowsAndHidesTheWindowDuringARun) {
    com2.setInstrument(1, Meter({{0, "2"}}));
    SetPoints({{2, 1, 0}});
    bool hiddenAtStart = false;
    bool shownWhenChecked = false;
    bool hiddenWhenUnchecked = false;
    // Polled during the run. Once a row exists, the window is checked hidden, shown by checking
    // the box, then hidden by clearing it, which ends the polling.
    RunUntil([&] {
        if (Rows() < 1) return false;
        if (!form1->ExcelVisible->isChecked() && !shownWhenChecked) {
            hiddenAtStart = !StandInWindow() || !StandInWindow()->isVisible();
            form1->ExcelVisible->setChecked(true);
            shownWhenChecked = StandInWindow() && StandInWindow()->isVisible();
            return false;
        }
        form1->ExcelVisible->setChecked(false);
        hiddenWhenUnchecked = StandInWindow() && !StandInWindow()->isVisible();
        return true;
    });
    EXPECT_TRUE(hiddenAtStart);
    EXPECT_TRUE(shownWhenChecked);
    EXPECT_TRUE(hiddenWhenUnchecked);
    EXPECT_EQ(StandInWindow(), nullptr) << "the session ended";
}

TEST_F(ExportTest, TheWindowFollowsTheRowsAsTheyAreWritten) {
    form1->ExcelVisible->setChecked(true);
    com2.setInstrument(1, Meter({{0, "2.5"}}));
    SetPoints({{2, 1, 0}});
    QString shownValue;
    QModelIndex current;
    // Fires on the time write of row 6, after the selection has moved, to read what the window
    // shows.
    RunRows(2, [&](const std::string& call) {
        // The second row's time is written after its selection has moved below it.
        if (Rows() < 2 || !call.starts_with("Cells put Integer&=6 Integer=1 ")) return;
        const QAbstractItemModel* model = StandInWindow()->model();
        // Model indexes count from zero: (4, 1) is B5, the first row's value.
        shownValue = model->data(model->index(4, 1)).toString();
        current = StandInWindow()->view()->currentIndex();
    });
    EXPECT_EQ(shownValue, QStringLiteral("2.5"));
    EXPECT_EQ(current.row(), 7) << "row 8 is selected, two below the newest";
    EXPECT_EQ(current.column(), 0);
}

// A session that cannot be opened (Excel missing, a workbook it cannot open, a folder that does not
// exist) ends at once: the run polls without export, the caption says so, the file is left as it was,
// and the next run tries again.
TEST_F(ExportTest, ASessionThatCannotBeOpenedLetsTheRunPollAndTheNextRunTriesAgain) {
    // A file at FileName that the application does not open as a workbook.
    const QByteArray oldBook("\xD0\xCF\x11\xE0 an old binary workbook");
    const struct {
        const char* what;
        bool installed;
        std::optional<QByteArray> bookBefore; // the file at FileName before the runs
        const char16_t* fileName;
        std::vector<std::string> calls; // of one run
    } cases[] = {
        {"Excel is not installed", false, std::nullopt, u"C:\\PROBA.XLS", {}},
        {"a workbook that cannot be opened",
         true,
         oldBook,
         u"C:\\PROBA.XLS",
         {"Visible put Boolean=False", "Workbooks get", "Open call Text=C:\\PROBA.XLS", "Quit call"}},
        {"a folder that does not exist",
         true,
         std::nullopt,
         u"C:\\NO\\SUCH\\PROBA.XLS",
         {"Visible put Boolean=False", "Workbooks get", "Add call Short=-4167", "WorkSheets get Integer=1",
          "Cells put Integer=4 Integer=2 Text=Точка 1", "SaveAs call Text=C:\\NO\\SUCH\\PROBA.XLS",
          "Quit call"}},
    };
    com2.setInstrument(1, Meter({{0, "2"}}));
    SetPoints({{2, 1, 0}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<ScopedClassRegistration> notInstalled;
        // For this case only, creating the class throws as for an unregistered class; created
        // still counts the attempt.
        if (!c.installed)
            notInstalled.emplace(ExcelId, [this]() -> automation::DispatchPtr {
                ++created;
                throw automation::EOleSysError(QStringLiteral("Invalid class string"),
                                               automation::E_ClassNotRegistered);
            });
        // Each case starts from its own file, or from none.
        QFile::remove(BookPath());
        if (c.bookBefore) {
            QFile book(BookPath());
            ASSERT_TRUE(book.open(QIODevice::WriteOnly));
            book.write(*c.bookBefore);
        }
        form1->FileName->setText(QString::fromUtf16(c.fileName));
        calls->calls.clear();
        captions.clear();
        created = 0;
        std::vector<std::string> expectedCalls;
        // Two runs of two requests each. A new application is tried each run, so created equals
        // the run number.
        for (int run = 1; run <= 2; ++run) {
            const std::size_t before = com2.requests().size();
            RunUntil([&] { return com2.requests().size() >= before + 2; });
            EXPECT_EQ(created, run);
            expectedCalls.insert(expectedCalls.end(), c.calls.begin(), c.calls.end());
        }
        EXPECT_THAT(calls->calls, ElementsAreArray(expectedCalls));
        EXPECT_THAT(captions, ElementsAreArray(
                                  {QStringLiteral("  Zarnik (Excel)"), QStringLiteral(" Ошибка в Excel"),
                                   QStringLiteral("  Zarnik (Excel)"), QStringLiteral(" Ошибка в Excel")}));
        // The poll went on and showed its value without export.
        EXPECT_EQ(Cell(1), QStringLiteral("    2"));
        EXPECT_FALSE(F1::ExcelOpen);
        // A session that never opened leaves ExcelFailed unset, unlike a failure inside an open
        // session.
        EXPECT_FALSE(F1::ExcelFailed);
        EXPECT_TRUE(F1::ExcelApp.isEmpty());
        QFile book(BookPath());
        if (c.bookBefore) {
            ASSERT_TRUE(book.open(QIODevice::ReadOnly));
            EXPECT_EQ(book.readAll(), *c.bookBefore);
        } else {
            EXPECT_FALSE(book.exists());
        }
    }
}

// Stop while an exchange waits: the cycle gets no row, and the session is still saved and ended.
TEST_F(ExportTest, StopDuringAnExchangeWritesNoRowAndClosesTheSession) {
    form1->BoxSpeed->setItemIndex(0); // 300 baud: almost four seconds to wait for an answer
    form1->BoxSpeedChange();
    com2.setInstrument(1, Meter({{0, "2"}}));
    // The first request is answered as usual; from the second on the instrument stays silent, so
    // the run is stopped while that exchange waits.
    com2.setAnswerHook([this](const InstrumentSim::Request&) -> std::optional<InstrumentSim::Reply> {
        if (com2.requestCount() > 1) return InstrumentSim::Reply::silence(); // the second cycle waits
        return std::nullopt;
    });
    SetPoints({{2, 1, 0}});
    RunUntil([&] { return com2.requestCount() >= 2; });
    EXPECT_EQ(Rows(), 1);
    ASSERT_GE(calls->calls.size(), 3u);
    // The session still ends with Save, Close and Quit after a stop mid-exchange.
    const std::vector<std::string> tail(calls->calls.end() - 3, calls->calls.end());
    EXPECT_THAT(tail, ElementsAreArray({"Save call", "Close call Boolean=False", "Quit call"}));
    EXPECT_EQ(captions.back(), QStringLiteral("  Zarnik"));
    EXPECT_FALSE(F1::ExcelOpen);
    const excel::Workbook book = Book();
    const excel::Sheet& sheet = *book.sheets[0];
    EXPECT_EQ(At(sheet, "B2"), CellValue(5.0)) << "the one row written";
    EXPECT_EQ(At(sheet, "B5"), CellValue(2.0));
    EXPECT_EQ(At(sheet, "A6"), CellValue());
    EXPECT_EQ(At(sheet, "B6"), CellValue());
}

TEST_F(ExportTest, ACallThatFailsMidRowBreaksTheExportForGood) {
    // The first AddComment fails: the first row's comment for the silent address 9.
    calls->failMember = "AddComment";
    calls->failAt = 1;
    com2.setInstrument(1, Meter({{0, "2"}}));
    SetPoints({{2, 1, 0}, {2, 9, 0}, {2, 1, 0}});
    // 9 requests are three cycles of three points, so polling went on after the failure.
    RunUntil([&] { return F1::ExcelFailed && com2.requests().size() >= 9; });
    EXPECT_EQ(captions.back(), QStringLiteral(" Ошибка в Excel"));
    EXPECT_EQ(calls->calls.back(), "AddComment call Text=Нет ответа") << "no call after the failure";
    EXPECT_EQ(Rows(), 1);
    EXPECT_TRUE(F1::ExcelOpen) << "the broken session is not ended";
    EXPECT_FALSE(F1::ExcelApp.isEmpty());
    const std::size_t callsAfterFirstRun = calls->calls.size();
    const std::size_t before = com2.requests().size();
    // A second run neither creates a new application nor calls the broken one.
    RunUntil([&] { return com2.requests().size() >= before + 3; });
    EXPECT_EQ(calls->calls.size(), callsAfterFirstRun) << "no further call until the program ends";
    EXPECT_EQ(created, 1);
    // Destroying the forms releases the objects without any further call.
    formSetup.reset();
    form1.reset();
    EXPECT_TRUE(F1::ExcelApp.isEmpty()) << "the program's end releases the objects";
    EXPECT_EQ(calls->calls.size(), callsAfterFirstRun);
}

TEST_F(ExportTest, ACallThatFailsAtTheEndLeavesTheSessionBroken) {
    // Close fails at the end of the one run, after Save.
    calls->failMember = "Close";
    calls->failAt = 1;
    com2.setInstrument(1, Meter({{0, "2"}}));
    SetPoints({{2, 1, 0}});
    RunRows(1);
    EXPECT_EQ(calls->calls.back(), "Close call Boolean=False");
    EXPECT_EQ(captions.back(), QStringLiteral(" Ошибка в Excel"));
    EXPECT_TRUE(F1::ExcelOpen);
    EXPECT_TRUE(F1::ExcelFailed);
    EXPECT_TRUE(F1::ExcelApp.isEmpty()) << "released after the failure in CloseExcel";
    EXPECT_EQ(At(*Book().sheets[0], "B2"), CellValue(5.0)) << "the Save before the failure went through";
}

} // namespace
