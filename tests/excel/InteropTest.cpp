/*
 * Checks workbooks against openpyxl in both directions, comparing the JSON that openpyxl::Dump
 * gives: per sheet a name, values and comments keyed by cell name, plus a list of comments that
 * are shown. One test writes a logger row through the automation object and reads it with
 * openpyxl; the other opens a workbook openpyxl wrote, adds a row, saves it in place and checks
 * that everything else is unchanged.
 */
#include "ExcelApplication.h"
#include "LoggerRow.h"
#include "OpenpyxlIo.h"
#include "TempConfigHome.h"

#include <QJsonArray>
#include <gtest/gtest.h>

using namespace automation;

namespace {

using loggerrow::OneWorksheet;
using loggerrow::WriteRow;
using openpyxl::Dump;

TEST(Interop, OpenpyxlReadsWhatTheStandInWrote) {
    TempConfigHome home;
    const Variant app = CreateOleObject(QStringLiteral("Excel.Application"));
    const Variant book = app.Get("Workbooks").Call("Add", OneWorksheet);
    const Variant sheet = book.Get("WorkSheets", 1);
    // Headers "Точка 1" to "Точка 3" go in B4 to D4, above the row's values.
    for (std::int32_t k = 1; k <= 3; ++k)
        sheet.Put("Cells", 4, k + 1, QStringLiteral("Точка %1").arg(k));
    // Row 5 gets the time in A5, 12.5 in B5, a comment on C5 and -3 in D5, and B2 becomes 5.
    WriteRow(sheet, 5, QStringLiteral("14:03:27"),
             {QStringLiteral("12.5"), QStringLiteral("Нет ответа"), QStringLiteral("-3")});
    book.Call("SaveAs", QStringLiteral("C:\\PROBA.XLS"));
    app.Call("Quit");

    const QJsonObject dump = Dump(home.file(QStringLiteral("PROBA.XLS")));
    const QJsonObject first = dump["sheets"].toArray()[0].toObject();
    const QJsonObject values = first["values"].toObject();
    EXPECT_EQ(values["B2"].toDouble(), 5);
    EXPECT_EQ(values["B4"].toString(), QStringLiteral("Точка 1"));
    EXPECT_EQ(values["D4"].toString(), QStringLiteral("Точка 3"));
    EXPECT_EQ(values["A5"].toString(), QStringLiteral("14:03:27"));
    EXPECT_EQ(values["B5"].toDouble(), 12.5);
    EXPECT_FALSE(values.contains("C5")) << "the cell of a point without value is empty";
    EXPECT_EQ(values["D5"].toDouble(), -3);
    const QJsonObject comments = first["comments"].toObject();
    // Only the text that is not a number becomes a comment.
    EXPECT_EQ(comments.keys(), QStringList{QStringLiteral("C5")});
    EXPECT_EQ(comments["C5"].toString(), QStringLiteral("Нет ответа"));
    // An empty "shown" list means every comment was saved hidden.
    EXPECT_TRUE(dump["shown"].toArray().isEmpty()) << "comments must be hidden";
}

TEST(Interop, AWorkbookWrittenByOpenpyxlIsExtendedAndKeptWhole) {
    TempConfigHome home;
    const QString path = home.file(QStringLiteral("theirs.xlsx"));
    // openpyxl writes the starting workbook, and its dump is kept to compare with after the row is
    // added.
    openpyxl::Run(QStringLiteral("write"), path);
    const QJsonObject before = Dump(path);

    const Variant app = CreateOleObject(QStringLiteral("Excel.Application"));
    const Variant book = app.Get("Workbooks").Call("Open", QStringLiteral("C:\\theirs.xlsx"));
    const Variant sheet = book.Get("WorkSheets", 1);
    // B2 holds the last row written; the row is expected at 7, so B2 must read 6 here and becomes
    // 7.
    const std::int32_t row = sheet.Get("Cells", 2, 2).toInt() + 1;
    // Leading spaces keep "   Ошибка" from reading as a number, so it becomes a comment on C7 with
    // the spaces kept.
    WriteRow(sheet, row, QStringLiteral("10:00:08"), {QStringLiteral("2"), QStringLiteral("   Ошибка")});
    // Save writes back to the file the workbook was opened from; Close(false) afterwards loses
    // nothing.
    book.Call("Save");
    book.Call("Close", false);
    app.Call("Quit");

    const QJsonObject after = Dump(path);
    const QJsonArray sheetsBefore = before["sheets"].toArray();
    const QJsonArray sheetsAfter = after["sheets"].toArray();
    ASSERT_EQ(sheetsAfter.size(), 2);
    EXPECT_EQ(sheetsAfter[1], sheetsBefore[1]) << "the other sheet is kept as it was";
    // The expected dump is the earlier one with just the new row and the counter changed.
    QJsonObject expectedValues = sheetsBefore[0].toObject()["values"].toObject();
    expectedValues["B2"] = 7;
    expectedValues["A7"] = QStringLiteral("10:00:08");
    expectedValues["B7"] = 2;
    QJsonObject expectedComments = sheetsBefore[0].toObject()["comments"].toObject();
    expectedComments["C7"] = QStringLiteral("   Ошибка");
    const QJsonObject first = sheetsAfter[0].toObject();
    EXPECT_EQ(first["name"].toString(), QStringLiteral("Замеры"));
    EXPECT_EQ(first["values"].toObject(), expectedValues);
    EXPECT_EQ(first["comments"].toObject(), expectedComments);
    // A comment that was already in the file survives the save.
    EXPECT_EQ(first["comments"].toObject()["D5"].toString(), QStringLiteral("checked by hand"));
    EXPECT_TRUE(after["shown"].toArray().isEmpty());
}

} // namespace
