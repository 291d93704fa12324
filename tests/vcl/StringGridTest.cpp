/*
 * Tests a grid widget that stores cell text by column and row, with the fixed header row and fixed
 * first column counted in both. It also tests the in-place editor. The fixture records every
 * setEditText signal together with the text the cell held at that moment, so the tests can check
 * that the cell already holds a keystroke's text when the signal runs. It then passes the signal
 * on to an optional per-test handler. Tests covering the editor first show and focus the grid,
 * then pick the cell to edit, then type into the visible line edit.
 */
#include "vcl/StringGrid.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// One setEditText signal as recorded by the fixture, in arrival order.
struct EditText {
    int col, row;
    QString value;
    QString cellHeld; // what the cell held while the event ran
};

// The logger's setup grid: a header row, a point column and three editable columns.
class StringGridTest : public testing::Test {
  protected:
    // Four columns and three rows, the fixed ones included; the first test checks these counts.
    StringGridTest() : grid(4, 3) {
        grid.setEditing(true);
        grid.setDefaultColWidth(60);
        grid.setDefaultRowHeight(24);
        grid.resize(300, 200);
        // The cell is read inside the slot, so cellHeld shows what the grid had stored by the time
        // the signal was delivered, not what it holds after the test.
        QObject::connect(&grid, &vcl::StringGrid::setEditText,
                         [this](int col, int row, const QString& value) {
                             events.push_back({col, row, value, grid.cells(col, row)});
                             // The per-test handler runs after the event is recorded, so a handler
                             // that rewrites the cell does not change the recorded cellHeld.
                             if (onEditText) onEditText(col, row, value);
                         });
    }

    // Key clicks only reach the editor once the window is active, focused and exposed; the
    // assertion stops the calling test when exposure times out.
    void ShowAndFocus() {
        grid.show();
        QApplication::setActiveWindow(&grid);
        grid.setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    }

    // Makes (col, row) current with its editor open; what showing the window raised is forgotten.
    void EditCell(int col, int row) {
        ShowAndFocus();
        grid.setCurrentCell(col, row);
        // Showing the window and changing the current cell may already raise events, so the log
        // restarts here and each test counts only its own keystrokes.
        events.clear();
    }

    // The grid may keep hidden line edits among its children, so only a visible one counts as the
    // open editor; null when none is shown.
    QLineEdit* Editor() const {
        for (QLineEdit* editor : grid.findChildren<QLineEdit*>())
            if (editor->isVisible()) return editor;
        return nullptr;
    }

    vcl::StringGrid grid;
    std::vector<EditText> events;
    std::function<void(int, int, const QString&)> onEditText;
};

// Row 0 and column 0 are the fixed ones, yet they are written and read with the same indices as
// the editable cells.
TEST_F(StringGridTest, CellsAreAddressedWithTheFixedRowAndColumnCounted) {
    EXPECT_EQ(grid.colCount(), 4);
    EXPECT_EQ(grid.rowCount(), 3);
    const QStringList header = {u" Точка"_qs, " COM", u"Прибор"_qs, u" Канал"_qs};
    for (int c = 0; c < 4; ++c)
        grid.setCells(c, 0, header[c]);
    grid.setCells(0, 2, "    2");
    grid.setCells(3, 2, "    0");
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(grid.cells(c, 0), header[c]);
    EXPECT_EQ(grid.cells(0, 2), "    2");
    EXPECT_EQ(grid.cells(3, 2), "    0");
    EXPECT_EQ(grid.cells(0, 1), ""); // fixed cells start empty, not numbered
    EXPECT_EQ(grid.cells(2, 1), "");
}

// The count goes down to 2, then up to 1000; the cells of rows that appear are empty and can be
// written.
TEST_F(StringGridTest, RowCountFollowsAndNewRowsStartEmpty) {
    grid.setCells(0, 2, "    2");
    grid.setCells(1, 2, "    5");
    grid.setRowCount(2);
    EXPECT_EQ(grid.rowCount(), 2);
    grid.setRowCount(1000);
    EXPECT_EQ(grid.rowCount(), 1000);
    EXPECT_EQ(grid.cells(0, 999), "");
    EXPECT_EQ(grid.cells(1, 999), "");
    grid.setCells(1, 999, "    7");
    EXPECT_EQ(grid.cells(1, 999), "    7");
}

// Only the editor raises setEditText; setCells from code leaves the log empty.
TEST_F(StringGridTest, TextFromTheProgramRaisesNothing) {
    grid.setCells(1, 1, "    2");
    grid.setCells(0, 0, u" Точка"_qs);
    EXPECT_TRUE(events.empty());
}

// The editor opens with the whole cell text selected, so the first key "1" replaces "    2" rather
// than appending to it: the values are "1" then "13", each already stored in the cell.
TEST_F(StringGridTest, TheEditorOpensOnTheCurrentCellAndEveryKeystrokeRaisesSetEditText) {
    grid.setCells(1, 1, "    2");
    EditCell(1, 1);
    QLineEdit* editor = Editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "    2");
    EXPECT_EQ(editor->selectedText(), "    2");
    QTest::keyClicks(editor, "13");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].col, 1);
    EXPECT_EQ(events[0].row, 1);
    EXPECT_EQ(events[0].value, "1");
    EXPECT_EQ(events[0].cellHeld, "1");
    EXPECT_EQ(events[1].value, "13");
    EXPECT_EQ(events[1].cellHeld, "13");
}

// Tab gives two events in all: "5" from the keystroke and "5" again as the editor closes on column
// 1. The current cell then moves to (2, 1), where a new editor opens and typing goes into that
// cell.
TEST_F(StringGridTest, TabHidesTheEditorWithOneMoreEventAndMovesToTheNextCell) {
    EditCell(1, 1);
    QTest::keyClicks(Editor(), "5");
    QTest::keyClick(Editor(), Qt::Key_Tab);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].col, 1);
    EXPECT_EQ(events[1].value, "5");
    EXPECT_EQ(grid.col(), 2);
    EXPECT_EQ(grid.row(), 1);
    ASSERT_NE(Editor(), nullptr);
    QTest::keyClicks(Editor(), "7");
    EXPECT_EQ(events.back().col, 2);
    EXPECT_EQ(grid.cells(2, 1), "7");
}

// Focus alone opens the editor; the current cell is then (1, 1), the first cell outside the fixed
// row and column.
TEST_F(StringGridTest, GettingTheFocusOpensTheEditorOnTheCurrentCell) {
    grid.setCells(1, 1, "    3");
    ShowAndFocus();
    ASSERT_TRUE(QTest::qWaitFor([this] { return Editor() != nullptr; }));
    EXPECT_EQ(grid.col(), 1);
    EXPECT_EQ(grid.row(), 1);
    EXPECT_EQ(Editor()->text(), "    3");
}

// A plain window holding a second widget, so focus can move away from the grid; no fixture is
// used.
TEST(StringGrid, LeavingTheGridHidesTheEditorWithOneMoreEvent) {
    QWidget window;
    auto* grid = new vcl::StringGrid(4, 3, &window);
    auto* other = new QLineEdit(&window);
    grid->setEditing(true);
    other->move(0, 250);
    window.resize(300, 300);
    std::vector<QString> values;
    QObject::connect(grid, &vcl::StringGrid::setEditText,
                     [&](int, int, const QString& value) { values.push_back(value); });
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    grid->setFocus();
    grid->setCurrentCell(3, 2);
    QLineEdit* editor = nullptr;
    // The last visible line edit found is taken as the editor.
    for (QLineEdit* e : grid->findChildren<QLineEdit*>())
        if (e->isVisible()) editor = e;
    ASSERT_NE(editor, nullptr);
    values.clear();
    QTest::keyClicks(editor, "9");
    other->setFocus();
    // One "9" comes from the keystroke and the second from the editor closing when focus moves to
    // the other widget.
    EXPECT_EQ(values, std::vector<QString>({"9", "9"}));
    EXPECT_EQ(grid->cells(3, 2), "9");
}

// The handler refuses any value above 12 by writing "    1" back. "1" stays in the editor, but
// after "3" the value is 13: the cell is reset, and the open editor picks up the new text with all
// of it selected.
TEST_F(StringGridTest, ARefusedTextPutBackByTheHandlerShowsInTheOpenEditorAllSelected) {
    grid.setCells(1, 1, "    1");
    onEditText = [this](int col, int row, const QString& value) {
        if (value.toInt() > 12) grid.setCells(col, row, "    1");
    };
    EditCell(1, 1);
    QTest::keyClicks(Editor(), "1");
    EXPECT_EQ(Editor()->text(), "1");
    QTest::keyClicks(Editor(), "3");
    EXPECT_EQ(grid.cells(1, 1), "    1");
    EXPECT_EQ(Editor()->text(), "    1");
    EXPECT_EQ(Editor()->selectedText(), "    1");
}

// With editing off, keys sent to the grid open no editor, leave the cell as it was and raise no
// event.
TEST_F(StringGridTest, AGridWithoutEditingOpensNoEditor) {
    grid.setEditing(false);
    grid.setCells(1, 1, "x");
    EditCell(1, 1);
    QTest::keyClicks(&grid, "5");
    EXPECT_EQ(Editor(), nullptr);
    EXPECT_EQ(grid.cells(1, 1), "x");
    EXPECT_TRUE(events.empty());
}

} // namespace
