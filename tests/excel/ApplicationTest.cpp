/*
 * Drives the object created under the name "Excel.Application" through Variant Get, Put and Call,
 * and checks what it did either by reading the saved file with the xlsx reader or through the Qt
 * model of its sheet window. Each test gets a fresh fixture, whose temporary home is where a path
 * such as "C:\\PROBA.XLS" lands, as home.file("PROBA.XLS"). NewSheet is the usual start: it adds a
 * one-sheet workbook and hands back its first worksheet. Objects taken from a workbook stop
 * working once it is closed, and the application's objects do once Quit is called, so those calls
 * come last in a test.
 */
#include "ExcelApplication.h"
#include "SheetWindow.h"
#include "TempConfigHome.h"
#include "XlsxRead.h"
#include "XlsxWrite.h"

#include <QApplication>
#include <QFile>
#include <QTableView>
#include <gtest/gtest.h>

using namespace automation;

namespace {

// Passed to Workbooks.Add and WorkSheets.Add to get a single worksheet; LoggerRow.h gives the same
// value under the same name.
const std::int16_t OneWorksheet = -4167;

class Application : public testing::Test {
  protected:
    // Members are built in declaration order, so the temporary home exists before app is created
    // and outlives it.
    TempConfigHome home;
    Variant app = CreateOleObject(QStringLiteral("Excel.Application"));

    // The workbook is handed back through book only when a pointer is given; worksheets count from
    // 1, so index 1 is the only sheet of the new book.
    Variant NewSheet(Variant* book = nullptr) {
        const Variant added = app.Get("Workbooks").Call("Add", OneWorksheet);
        if (book) *book = added;
        return added.Get("WorkSheets", 1);
    }

    // Looks through every top-level widget for the sheet window; nullptr when there is none, which
    // the last test expects after Quit.
    excel::SheetWindow* Window() const {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<excel::SheetWindow*>(widget)) return window;
        return nullptr;
    }

    // Writes the file directly with the xlsx writer, not through the application, so Open has a
    // file to find: b2 at row 2, column 2 and a text at row 4, column 2, cells being given as
    // {row, column}.
    void SaveSample(const QString& name, double b2) {
        excel::Workbook book;
        book.sheets.push_back(std::make_shared<excel::Sheet>(QStringLiteral("Data")));
        book.sheets[0]->setValue({2, 2}, b2);
        book.sheets[0]->setValue({4, 2}, QStringLiteral("Точка 1"));
        excel::WriteWorkbook(book, home.file(name));
    }
};

TEST_F(Application, ANewWorkbookIsSavedUnderTheMappedWindowsPath) {
    Variant book;
    const Variant sheet = NewSheet(&book);
    sheet.Put("Cells", 4, 2, QStringLiteral("Точка 1"));
    std::int32_t row = 5;
    // The row counter goes in by reference as an int32 and is read back from the file as the
    // double 5.0.
    sheet.Put("Cells", 2, 2, Variant::ByRef(row));
    book.Call("SaveAs", QStringLiteral("C:\\PROBA.XLS"));
    const excel::Workbook back = excel::ReadWorkbookFile(home.file(QStringLiteral("PROBA.XLS")));
    ASSERT_EQ(back.sheets.size(), 1u);
    EXPECT_EQ(std::get<QString>(back.sheets[0]->value({4, 2})), QStringLiteral("Точка 1"));
    EXPECT_EQ(std::get<double>(back.sheets[0]->value({2, 2})), 5.0);
}

TEST_F(Application, CellsReadAsTextThroughTheirValue) {
    SaveSample(QStringLiteral("old.xlsx"), 17);
    const Variant sheet =
        app.Get("Workbooks").Call("Open", QStringLiteral("C:\\old.xlsx")).Get("WorkSheets", 1);
    // A whole number written as 17 reads as "17" with no decimal part, and a cell never written
    // reads as an empty string.
    EXPECT_EQ(sheet.Get("Cells", 2, 2).toText(), QStringLiteral("17"));
    EXPECT_EQ(sheet.Get("Cells", 4, 2).toText(), QStringLiteral("Точка 1"));
    EXPECT_EQ(sheet.Get("Cells", 3, 3).toText(), QString());
    sheet.Put("Cells", 3, 3, 2.5);
    EXPECT_EQ(sheet.Get("Cells", 3, 3).toDouble(), 2.5);
    // Putting an empty string clears the cell, so reading it with an empty member name gives
    // nothing.
    sheet.Put("Cells", 3, 3, QString());
    EXPECT_TRUE(sheet.Get("Cells", 3, 3).Get("").isEmpty());
}

TEST_F(Application, CommentsAreAddedHiddenClearedAndRefusedTwice) {
    const Variant sheet = NewSheet();
    // A range from a cell to the same cell is the one-cell range the comment calls are made on.
    const Variant cell = sheet.Get("Range", sheet.Get("Cells", 5, 3), sheet.Get("Cells", 5, 3));
    EXPECT_TRUE(cell.Get("Comment").isEmpty());
    cell.Call("AddComment", QStringLiteral("Нет ответа"));
    cell.Get("Comment").Put("Visible", false);
    // The comment is hidden but still there, so a second AddComment on the cell throws.
    EXPECT_THROW(cell.Call("AddComment", QStringLiteral("again")), EOleException);
    const Variant wide = sheet.Get("Range", QStringLiteral("A1:D9"));
    // A wider range that covers C5 clears its comment too, after which AddComment works again.
    wide.Call("ClearComments");
    EXPECT_TRUE(cell.Get("Comment").isEmpty());
    EXPECT_NO_THROW(cell.Call("AddComment", QStringLiteral("again")));
}

TEST_F(Application, AnAddedSheetGoesBeforeTheActiveOneAndOnlyTheActiveOneSelects) {
    Variant book;
    const Variant first = NewSheet(&book);
    first.Get("Range", QStringLiteral("A1")).Call("Select");
    // With Before and After left empty the new sheet goes in front of the active one, so it
    // becomes sheet 1 and the active sheet.
    const Variant added = book.Get("WorkSheets").Call("Add", EmptyParam, EmptyParam, 1, OneWorksheet);
    added.Put("Cells", 1, 1, QStringLiteral("new"));
    EXPECT_EQ(book.Get("WorkSheets", 1).Get("Cells", 1, 1).toText(), QStringLiteral("new"));
    EXPECT_NO_THROW(added.Get("Range", QStringLiteral("A7")).Call("Select"));
    // Select is refused on a sheet that is no longer the active one.
    EXPECT_THROW(first.Get("Range", QStringLiteral("A1")).Call("Select"), EOleException);
    book.Call("SaveAs", QStringLiteral("C:\\two.xlsx"));
    const excel::Workbook back = excel::ReadWorkbookFile(home.file(QStringLiteral("two.xlsx")));
    ASSERT_EQ(back.sheets.size(), 2u);
    // The file keeps the sheet order, the name "Sheet2" given to the added sheet, the active index
    // 0 and the selection A7 as {7, 1}.
    EXPECT_EQ(back.sheets[0]->name(), QStringLiteral("Sheet2"));
    EXPECT_EQ(back.activeSheet, 0);
    EXPECT_EQ(back.sheets[0]->selection(), (excel::CellRef{7, 1}));
}

TEST_F(Application, CallsOutsideTheServersMembersFail) {
    Variant book;
    const Variant sheet = NewSheet(&book);
    struct Case {
        const char* what;
        std::function<void()> call;
    };
    // Each case is one call the application does not support: an unknown name, a member used the
    // wrong way, a value out of range, or a file operation that cannot be carried out.
    const Case cases[] = {
        {"unknown member", [&] { app.Get("ActiveWorkbook"); }},
        {"read of a put-only property", [&] { app.Get("Visible"); }},
        {"method called as property", [&] { book.Get("Save"); }},
        {"cell off the grid", [&] { sheet.Put("Cells", 0, 1, 1.0); }},
        {"cell name that does not read", [&] { sheet.Get("Range", QStringLiteral("A0")); }},
        {"chart workbook", [&] { app.Get("Workbooks").Call("Add", std::int16_t(-4109)); }},
        {"sheet index out of range", [&] { book.Get("WorkSheets", 2); }},
        {"sheet placed after another",
         [&] { book.Get("WorkSheets").Call("Add", EmptyParam, sheet, 1, OneWorksheet); }},
        {"save before a first SaveAs", [&] { book.Call("Save"); }},
        {"save into a missing folder", [&] { book.Call("SaveAs", QStringLiteral("C:\\missing\\a.xls")); }},
        {"save on another drive", [&] { book.Call("SaveAs", QStringLiteral("D:\\a.xls")); }},
        {"open a missing file", [&] { app.Get("Workbooks").Call("Open", QStringLiteral("C:\\absent.xls")); }},
        {"wrong argument count", [&] { sheet.Get("Cells", 1); }},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE names the case in the failure message, since all of them run inside one
        // test.
        SCOPED_TRACE(c.what);
        EXPECT_THROW(c.call(), EOleError);
    }
}

TEST_F(Application, ClosingWithoutSavingAndQuittingDisconnect) {
    SaveSample(QStringLiteral("kept.xlsx"), 3);
    const Variant book = app.Get("Workbooks").Call("Open", QStringLiteral("C:\\kept.xlsx"));
    const Variant sheet = book.Get("WorkSheets", 1);
    // The edit exists only in the open workbook; Close(false) drops it.
    sheet.Put("Cells", 2, 2, 99);
    book.Call("Close", false);
    // Objects taken from a closed workbook throw.
    EXPECT_THROW(sheet.Get("Cells", 2, 2), EOleException);
    // The file still holds the 3 that SaveSample wrote.
    EXPECT_EQ(std::get<double>(
                  excel::ReadWorkbookFile(home.file(QStringLiteral("kept.xlsx"))).sheets[0]->value({2, 2})),
              3.0);
    const Variant other = NewSheet();
    // Quit cuts off every object taken from the application, and the application itself.
    app.Call("Quit");
    EXPECT_THROW(other.Put("Cells", 1, 1, 1), EOleException);
    EXPECT_THROW(app.Get("Workbooks"), EOleException);
}

TEST_F(Application, ItsWindowShowsTheLiveSheetWhileVisible) {
    // Showing the application gives it a sheet window among the top-level widgets.
    app.Put("Visible", true);
    excel::SheetWindow* window = Window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    Variant book;
    const Variant sheet = NewSheet(&book);
    sheet.Put("Cells", 4, 2, QStringLiteral("Точка 1"));
    sheet.Put("Cells", 70, 2, -3.25);
    const Variant cell = sheet.Get("Range", sheet.Get("Cells", 70, 3), sheet.Get("Cells", 70, 3));
    cell.Call("AddComment", QStringLiteral("Нет ответа"));
    sheet.Get("Range", sheet.Get("Cells", 72, 1), sheet.Get("Cells", 72, 1)).Call("Select");
    // The model is zero-based while Cells counts from 1, so B4 is index(3, 1) and row 70 is model
    // row 69.
    const QAbstractItemModel* model = window->view()->model();
    // The model has to reach at least row 72, the one selected.
    EXPECT_GE(model->rowCount(), 72);
    EXPECT_EQ(model->data(model->index(3, 1)).toString(), QStringLiteral("Точка 1"));
    EXPECT_EQ(model->data(model->index(69, 1)).toString(), QStringLiteral("-3.25"));
    // A comment, hidden on the sheet, still shows as the cell's tooltip.
    EXPECT_EQ(model->data(model->index(69, 2), Qt::ToolTipRole).toString(), QStringLiteral("Нет ответа"));
    // Select on A72 moves the view's current index to that cell.
    EXPECT_EQ(window->view()->currentIndex(), model->index(71, 0));
    EXPECT_EQ(model->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("B"));
    // Visible can be switched off and on again without losing the window.
    app.Put("Visible", false);
    EXPECT_FALSE(window->isVisible());
    app.Put("Visible", true);
    EXPECT_TRUE(window->isVisible());
    app.Call("Quit");
    // Quit closes the window, so none is left.
    EXPECT_EQ(Window(), nullptr);
}

} // namespace
