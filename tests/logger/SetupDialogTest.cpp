// The setup dialog's checks of what the user types: the point count, the pause and the grid cells.
#include "LoggerFixture.h"
#include "vcl/SpinEdit.h"
#include "vcl/StringGrid.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using F2::PointRec;

namespace {

class SetupDialogTest : public LoggerTest {
  protected:
    // Three points and a pause of 9; the dialog is shown so that grid cell editors can become
    // visible.
    void SetUp() override {
        LoggerTest::SetUp();
        CreateForms();
        SetPoints({{3, 40, 5}, {4, 50, 6}, {5, 60, 7}}, 9);
        formSetup->show();
    }
    // Opens the editor of a grid cell, as clicking it does.
    QLineEdit* OpenCell(int col, int row) {
        formSetup->SG2->setFocus();
        formSetup->SG2->setCurrentCell(col, row);
        // Lets the grid open its editor, then returns the first visible line editor under the
        // viewport, or nullptr if there is none.
        QApplication::processEvents();
        for (QLineEdit* editor : formSetup->SG2->viewport()->findChildren<QLineEdit*>())
            if (editor->isVisible()) return editor;
        return nullptr;
    }
    // Replaces the whole text of the cell, as typing over a selection or pasting does.
    void Enter(int col, int row, const QString& text) {
        QLineEdit* editor = OpenCell(col, row);
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        // An empty text deletes the selection, since there is nothing to insert.
        if (text.isEmpty())
            editor->del();
        else
            editor->insert(text);
    }
};

struct CellCase {
    int col;
    const char* text;
    bool accepted;
    int stored; // the field afterwards
};

class CellCheckTest : public SetupDialogTest, public ::testing::WithParamInterface<CellCase> {};

// Every case edits row 2, which is point 2 ({4, 50, 6}). Ports accept 1..12; addresses and
// channels accept 0..255. "$" and "0x" hex and leading spaces pass, while a trailing space or a
// fraction is refused.
const CellCase CellCases[] = {
    {1, "0", false, 4},    {1, "13", false, 4}, {1, "   ", false, 4},  {1, "x", false, 4},
    {1, "12 ", false, 4},  {1, "-", false, 4},  {1, "12", true, 12},   {1, "1", true, 1},
    {1, "$C", true, 12},   {1, "  7", true, 7}, {2, "-1", false, 50},  {2, "256", false, 50},
    {2, "255", true, 255}, {2, "0", true, 0},   {2, "0x1F", true, 31}, {3, "-1", false, 6},
    {3, "256", false, 6},  {3, "0", true, 0},   {3, "$FF", true, 255}, {3, "1.5", false, 6},
};

} // namespace

TEST_P(CellCheckTest, CellIsStoredOrPutBack) {
    const CellCase& c = GetParam();
    const QString text = QString::fromLatin1(c.text);
    Enter(c.col, 2, text);

    const PointRec& point = F2::PointTable[1];
    // Column 1 is the port, column 2 the address and column 3 the channel.
    const int field = c.col == 1 ? point.Port : c.col == 2 ? point.Address : point.Channel;
    EXPECT_EQ(field, c.stored);
    // An accepted cell keeps the text as typed, so "$C" stays "$C" while the port becomes 12. A
    // refused cell is rewritten as the stored value padded with four spaces.
    EXPECT_EQ(formSetup->SG2->cells(c.col, 2), c.accepted ? text : "    " + QString::number(c.stored));
    if (!c.accepted) {
        // Reopening the refused cell shows the restored text in its editor.
        QLineEdit* editor = OpenCell(c.col, 2);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->text(), "    " + QString::number(c.stored));
    }
    // The neighbouring points must not change.
    EXPECT_EQ(F2::PointTable[0], (PointRec{3, 40, 5}));
    EXPECT_EQ(F2::PointTable[2], (PointRec{5, 60, 7}));
    EXPECT_TRUE(boxes.empty());
}

// The name is the column name, the case index and the outcome; case 6 ("12" in column 1) is named
// "Com6Accepted".
std::string CellCaseName(const ::testing::TestParamInfo<CellCase>& info) {
    static const char* const columns[] = {"", "Com", "Address", "Channel"};
    return columns[info.param.col] + std::to_string(info.index) +
           (info.param.accepted ? "Accepted" : "Refused");
}

INSTANTIATE_TEST_SUITE_P(Cells, CellCheckTest, ::testing::ValuesIn(CellCases), CellCaseName);

// A cleared cell stays empty and is not put back, and the point keeps its address of 60.
TEST_F(SetupDialogTest, EmptyCellStaysEmptyAndThePointKeepsItsValue) {
    Enter(2, 3, QString());
    EXPECT_EQ(formSetup->SG2->cells(2, 3), QString());
    EXPECT_EQ(F2::PointTable[2].Address, 60);
}

TEST_F(SetupDialogTest, EveryKeystrokeIsCheckedOnItsOwn) {
    QLineEdit* editor = OpenCell(1, 1);
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    // Typing "1" over the selection stores port 1 at once.
    QTest::keyClick(editor, Qt::Key_1);
    EXPECT_EQ(F2::PointTable[0].Port, 1);
    // The text now reads "13", which is out of range, so the cell reverts to "    1" with all of
    // it selected.
    QTest::keyClick(editor, Qt::Key_3);
    EXPECT_EQ(F2::PointTable[0].Port, 1);
    EXPECT_EQ(formSetup->SG2->cells(1, 1), "    1");
    EXPECT_EQ(editor->text(), "    1");
    EXPECT_EQ(editor->selectedText(), "    1");
}

// Each of these texts is refused and put back to "3"; the count stays 3.
TEST_F(SetupDialogTest, PointCountThatIsNoValidCountIsPutBack) {
    for (const char* text : {"0", "-", "", "abc", " 4 "}) {
        formSetup->EdChan->setText(QString::fromLatin1(text));
        EXPECT_EQ(formSetup->EdChan->text(), "3") << text;
        EXPECT_EQ(F2::PointCount, 3) << text;
    }
    // A valid 7 grows both grids to 8 rows, and the new rows show the default port 2.
    formSetup->EdChan->setText(QStringLiteral("7"));
    EXPECT_EQ(F2::PointCount, 7);
    EXPECT_EQ(formSetup->SG2->rowCount(), 8);
    EXPECT_EQ(form1->SG->rowCount(), 8);
    EXPECT_EQ(formSetup->SG2->cells(0, 7), "    7");
    EXPECT_EQ(form1->SG->cells(0, 7), "   7");
    EXPECT_EQ(formSetup->SG2->cells(1, 7), "    2") << "points never set start from the default";
}

TEST_F(SetupDialogTest, TypingIntoTheCountIsCheckedAtOnce) {
    formSetup->EdChan->setFocus();
    // End then Backspace deletes the only digit, which is refused at once and put back as "3".
    QTest::keyClick(formSetup->EdChan, Qt::Key_End);
    QTest::keyClick(formSetup->EdChan, Qt::Key_Backspace);
    EXPECT_EQ(formSetup->EdChan->text(), "3") << "a cleared count is put back";
    // The 5 lands after the restored 3, so the count becomes 35 and the main grid gets 36 rows.
    QTest::keyClick(formSetup->EdChan, Qt::Key_5);
    EXPECT_EQ(F2::PointCount, 35);
    EXPECT_EQ(form1->SG->rowCount(), 36);
}

TEST_F(SetupDialogTest, PauseThatIsNoValidPauseIsPutBack) {
    // Negative numbers, text and exponent forms are refused and put back to 9.
    for (const char* text : {"-", "", "-1", "abc", "1e3"}) {
        formSetup->EdPause->setText(QString::fromLatin1(text));
        EXPECT_EQ(formSetup->EdPause->text(), "9") << text;
        EXPECT_EQ(F2::PauseSeconds, 9) << text;
    }
    // Zero and the upper limit are accepted, and "$10" is read as hex 16.
    for (const auto& [text, pause] : {std::pair{"0", 0}, {"99999", 99999}, {"$10", 16}}) {
        formSetup->EdPause->setText(QString::fromLatin1(text));
        EXPECT_EQ(F2::PauseSeconds, pause) << text;
    }
}

TEST_F(SetupDialogTest, SetupButtonShowsTheDialogAndClosingItWritesTheSettings) {
    formSetup->hide();
    int shown = 0;
    // Replaces the modal loop: the hook sets the count to 2 and presses Close, just as a user
    // would before the dialog returns.
    vcl::SetShowModalHook([&](QDialog& dialog) {
        ++shown;
        EXPECT_EQ(&dialog, formSetup.get());
        formSetup->EdChan->setValue(2);
        formSetup->BtnClose->click();
        return int(QDialog::Rejected);
    });
    form1->BtnSetup->click();
    vcl::SetShowModalHook({});

    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(formSetup->isVisible());
    const std::string written = ReadSettings();
    for (const char* line : {"Num=2", "Pause=9", "COMPribor1=3", "Pribor1=40", "Channel1=5", "COMPribor2=4",
                             "Pribor2=50", "Channel2=6"})
        EXPECT_NE(written.find(line), std::string::npos) << line << " in\n" << written;
    // Only points within the saved count are written, so point 3 gets no keys.
    EXPECT_EQ(written.find("COMPribor3"), std::string::npos) << written;
    // The newline keeps "COMPribor1=" from matching; each point's keys are written port first,
    // then address, then channel, before the next point.
    EXPECT_LT(written.find("COMPribor1"), written.find("\nPribor1="));
    EXPECT_LT(written.find("\nPribor1="), written.find("Channel1"));
    EXPECT_LT(written.find("Channel1"), written.find("COMPribor2"));
}
