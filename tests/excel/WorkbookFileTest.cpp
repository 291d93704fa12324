/*
 * Tests reading and writing whole workbook files. They cover cell-name parsing, round trips
 * compared through a textual description of each sheet, and packages whose worksheet XML is edited
 * in place through ChangePart. Other tests cover replacing the file on save without leftovers and
 * refusing input the reader can't take. Workbooks made by libxlsxwriter act as files from another
 * producer: those with formulas, merges, charts and similar content must throw WorkbookError,
 * while plain formatting is read past. TempConfigHome gives each test a scratch folder.
 */
#include "FileBytes.h"
#include "PackageParts.h"
#include "TempConfigHome.h"
#include "XlsxRead.h"
#include "XlsxWrite.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>
#include <xlsxwriter.h>

using namespace excel;

namespace {

// Names are parsed case-insensitively and written in upper case, hence toUpper below. IT is column
// 9*26+20 = 254; XFD (16384) and row 1048576 are the largest accepted, so XFE and A1048577 fail,
// as do row 0, leading zeros, reversed order and a trailing blank.
TEST(CellNames, ReadAndWrite) {
    struct Case {
        const char* name;
        std::optional<CellRef> cell;
    };
    const Case cases[] = {
        {"A1", CellRef{1, 1}},
        {"b2", CellRef{2, 2}},
        {"IT65501", CellRef{65501, 254}},
        {"XFD1048576", CellRef{1048576, 16384}},
        {"XFE1", std::nullopt},
        {"A1048577", std::nullopt},
        {"A0", std::nullopt},
        {"A01", std::nullopt},
        {"1A", std::nullopt},
        {"A", std::nullopt},
        {"", std::nullopt},
        {"A1 ", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseCellName(QString::fromLatin1(c.name)), c.cell);
        if (c.cell) {
            EXPECT_EQ(CellName(*c.cell), QString::fromLatin1(c.name).toUpper());
        }
    }
}

// Flattens a sheet to text so a mismatch shows which cell differs. value.index() keeps a number
// apart from text with the same spelling. std::to_string prints six decimals, so 1e-300 shows as
// 0.000000, and exact values are checked separately with operator==.
std::string Describe(const Sheet& sheet) {
    std::string out = sheet.name().toStdString() + (sheet.hidden() ? " hidden" : "") + " selection " +
                      CellName(sheet.selection()).toStdString() + "\n";
    for (const auto& [row, cells] : sheet.rows())
        for (const auto& [column, value] : cells)
            out += CellName({row, column}).toStdString() + "=" + std::to_string(value.index()) + ":" +
                   (std::holds_alternative<double>(value)    ? std::to_string(std::get<double>(value))
                    : std::holds_alternative<QString>(value) ? std::get<QString>(value).toStdString()
                    : std::holds_alternative<bool>(value)    ? std::to_string(std::get<bool>(value))
                                                             : std::string()) +
                   "\n";
    for (const auto& [cell, comment] : sheet.comments())
        out += "comment " + CellName(cell).toStdString() + "=" + comment.text.toStdString() + " by " +
               comment.author.toStdString() + (comment.visible ? " shown" : " hidden") + "\n";
    return out;
}

// Covers every value kind, a cell in column 300, a tiny double, a comment on an empty cell and one
// on a filled cell, and a selection other than A1. A second sheet holds only the last cell the
// format allows and is made the active sheet.
Workbook SampleBook() {
    Workbook book;
    auto first = std::make_shared<Sheet>(QStringLiteral("Лист1"));
    first->setValue({2, 2}, 17.0);
    first->setValue({4, 2}, QStringLiteral("Точка 1"));
    first->setValue({5, 1}, QStringLiteral("14:03:27"));
    first->setValue({5, 2}, -3.25);
    first->setValue({5, 3}, true);
    first->setValue({5, 300}, 1e-300);
    first->setComment({5, 4}, {QStringLiteral("Нет ответа"), QString(), false});
    first->setComment({5, 2}, {QStringLiteral("shown"), QStringLiteral("Zarnik"), true});
    first->setSelection({7, 1});
    auto second = std::make_shared<Sheet>(QStringLiteral("Sheet2"));
    second->setValue({1048576, 16384}, QStringLiteral("corner"));
    book.sheets = {first, second};
    book.activeSheet = 1;
    return book;
}

TEST(WorkbookFile, WhatIsWrittenReadsBackTheSame) {
    TempConfigHome home;
    const Workbook book = SampleBook();
    // The upper-case .XLS name doesn't change what is written: the check at the end finds a zip
    // package.
    const QString path = home.file(QStringLiteral("PROBA.XLS"));
    WriteWorkbook(book, path);
    const Workbook back = ReadWorkbookFile(path);
    ASSERT_EQ(back.sheets.size(), 2u);
    EXPECT_EQ(Describe(*back.sheets[0]), Describe(*book.sheets[0]));
    EXPECT_EQ(Describe(*back.sheets[1]), Describe(*book.sheets[1]));
    // operator== catches exact differences that Describe's rounding of doubles hides.
    EXPECT_TRUE(*back.sheets[0] == *book.sheets[0]);
    EXPECT_EQ(back.activeSheet, 1);
    EXPECT_TRUE(ReadAll(path).startsWith("PK")) << "not a zip package";
}

// The format lets a row and a cell leave out their reference ("r"): a row then follows the one
// before it, a cell the cell before it in its row.
TEST(WorkbookFile, RowsAndCellsWithoutReferencesFollowTheOnesBefore) {
    // Group 1 keeps "<row" or "<c", and \s+ right after the name keeps <cols and <col from
    // matching.
    const struct {
        const char* what;
        const char* pattern; // the references taken out
    } cases[] = {
        {"rows and cells", "(<(row|c))\\s+r=\"[^\"]*\""},
        {"rows", "(<(row))\\s+r=\"[^\"]*\""},
        {"cells", "(<(c))\\s+r=\"[^\"]*\""},
    };
    auto sheet = std::make_shared<Sheet>(QStringLiteral("Sheet1"));
    // Column 1 holds r1 to r4 and the others hold row*10+column, e.g. row 3, column 2 holds 32, so
    // a cell placed one step off shows up as a wrong value.
    for (int row = 1; row <= 4; ++row)
        for (int column = 1; column <= 3; ++column)
            sheet->setValue({row, column}, column == 1 ? CellValue(QStringLiteral("r%1").arg(row))
                                                       : CellValue(row * 10.0 + column));
    Workbook book;
    book.sheets = {sheet};
    TempConfigHome home;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case writes a fresh file over the previous one before changing it.
        const QString path = home.file(QStringLiteral("unreferenced.xlsx"));
        WriteWorkbook(book, path);
        int taken = 0;
        ChangePart(path, "xl/worksheets/sheet1.xml", [&](QString xml) {
            const QRegularExpression reference(QString::fromLatin1(c.pattern));
            taken = static_cast<int>(xml.count(reference));
            return xml.replace(reference, QStringLiteral("\\1"));
        });
        // A pattern that matched nothing would leave the file intact and pass the test trivially.
        ASSERT_GT(taken, 0) << "the sheet held no reference to take out";
        const Workbook back = ReadWorkbookFile(path);
        ASSERT_EQ(back.sheets.size(), 1u);
        EXPECT_EQ(Describe(*back.sheets[0]), Describe(*sheet));
    }
}

TEST(WorkbookFile, SavingReplacesTheFileAndLeavesNoTemporaryFile) {
    TempConfigHome home;
    const QString path = home.file(QStringLiteral("book.xlsx"));
    Workbook book = SampleBook();
    WriteWorkbook(book, path);
    // After the first save the file is made owner read/write only; the second save must keep that
    // mode.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    book.sheets[0]->setValue({2, 2}, 18.0);
    WriteWorkbook(book, path);
    EXPECT_EQ(std::get<double>(ReadWorkbookFile(path).sheets[0]->value({2, 2})), 18.0);
    // The mask keeps the owner, group and other flags of QFileDevice::Permissions and drops the
    // 0x0700 flags, which describe the current user rather than the file's mode.
    EXPECT_EQ(QFile::permissions(path) & 0x7077, QFile::ReadOwner | QFile::WriteOwner);
    // Only the saved file remains, so no temporary file is left behind by the replace.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files), QStringList{QStringLiteral("book.xlsx")});
}

TEST(WorkbookFile, AFailedSaveLeavesThePreviousWorkbookWhole) {
    TempConfigHome home;
    const QString path = home.file(QStringLiteral("book.xlsx"));
    WriteWorkbook(SampleBook(), path);
    const QByteArray before = ReadAll(path);
    Workbook broken = SampleBook();
    // A sheet with this name is refused by the writer, as the next line requires, after the
    // earlier sheets are already prepared.
    broken.sheets.push_back(std::make_shared<Sheet>(QStringLiteral("no[such]name")));
    EXPECT_THROW(WriteWorkbook(broken, path), WorkbookError);
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files), QStringList{QStringLiteral("book.xlsx")});
    // A save into a folder that doesn't exist throws rather than creating the folder.
    EXPECT_THROW(WriteWorkbook(SampleBook(), home.file(QStringLiteral("missing/book.xlsx"))), WorkbookError);
}

TEST(WorkbookFile, WhatIsNoSpreadsheetDoesNotRead) {
    TempConfigHome home;
    const QString text = home.file(QStringLiteral("old.xls"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // These bytes are not a zip package, whatever the .xls name suggests.
    file.write("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 an old binary workbook");
    file.close();
    EXPECT_THROW(ReadWorkbookFile(text), WorkbookError);
    EXPECT_THROW(ReadWorkbookFile(home.file(QStringLiteral("absent.xlsx"))), WorkbookError);
    EXPECT_THROW(ReadWorkbook(""), WorkbookError);
}

// Workbooks made by the library itself with content the stand-in could not write back.
TEST(WorkbookFile, ContentThatCouldNotBeWrittenBackIsRefused) {
    struct Case {
        const char* name;
        std::function<void(lxw_workbook*, lxw_worksheet*)> add;
    };
    const Case cases[] = {
        {"formula",
         [](lxw_workbook*, lxw_worksheet* s) { worksheet_write_formula(s, 0, 0, "=1+2", nullptr); }},
        {"merged cells",
         [](lxw_workbook*, lxw_worksheet* s) { worksheet_merge_range(s, 0, 0, 1, 1, "merged", nullptr); }},
        {"hyperlink", [](lxw_workbook*,
                         lxw_worksheet* s) { worksheet_write_url(s, 0, 0, "https://example.org", nullptr); }},
        {"defined name",
         [](lxw_workbook* b, lxw_worksheet*) { workbook_define_name(b, "Rate", "=Sheet1!$A$1"); }},
        {"autofilter", [](lxw_workbook*, lxw_worksheet* s) { worksheet_autofilter(s, 0, 0, 5, 2); }},
        {"table", [](lxw_workbook*, lxw_worksheet* s) { worksheet_add_table(s, 0, 0, 3, 2, nullptr); }},
        {"protection", [](lxw_workbook*, lxw_worksheet* s) { worksheet_protect(s, nullptr, nullptr); }},
        {"chart",
         [](lxw_workbook* b, lxw_worksheet* s) {
             worksheet_write_number(s, 0, 0, 1, nullptr);
             lxw_chart* chart = workbook_add_chart(b, LXW_CHART_LINE);
             chart_add_series(chart, nullptr, "=Sheet1!$A$1:$A$1");
             worksheet_insert_chart(s, 2, 2, chart);
         }},
        {"validation",
         [](lxw_workbook*, lxw_worksheet* s) {
             lxw_data_validation validation{};
             validation.validate = LXW_VALIDATION_TYPE_INTEGER;
             validation.criteria = LXW_VALIDATION_CRITERIA_GREATER_THAN;
             validation.value_number = 0;
             worksheet_data_validation_cell(s, 0, 0, &validation);
         }},
    };
    TempConfigHome home;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray path =
            QFile::encodeName(home.file(QString::fromLatin1(c.name) + QStringLiteral(".xlsx")));
        lxw_workbook* book = workbook_new(path.constData());
        lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
        // Each workbook also holds a string in A10 (zero-based row 9), so a refusal comes from the
        // added content and not from an empty sheet.
        worksheet_write_string(sheet, 9, 0, "kept", nullptr);
        c.add(book, sheet);
        // workbook_close writes the file; an error here means the case itself couldn't be built.
        ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
        EXPECT_THROW(ReadWorkbookFile(QFile::decodeName(path)), WorkbookError);
    }
}

TEST(WorkbookFile, FormattingAloneIsReadPast) {
    TempConfigHome home;
    const QByteArray path = QFile::encodeName(home.file(QStringLiteral("formatted.xlsx")));
    lxw_workbook* book = workbook_new(path.constData());
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Data");
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);
    format_set_num_format(bold, "0.000");
    // Column widths and bold and number formats are formatting only; libxlsxwriter's zero-based
    // (1,1) is B2, read back as {2,2}, and (3,1) is B4.
    worksheet_set_column(sheet, 0, 3, 20, nullptr);
    worksheet_write_number(sheet, 1, 1, 2.5, bold);
    worksheet_write_string(sheet, 3, 1, "Точка 1", bold);
    ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
    const Workbook back = ReadWorkbookFile(QFile::decodeName(path));
    ASSERT_EQ(back.sheets.size(), 1u);
    EXPECT_EQ(back.sheets[0]->name(), QStringLiteral("Data"));
    EXPECT_EQ(std::get<double>(back.sheets[0]->value({2, 2})), 2.5);
    EXPECT_EQ(std::get<QString>(back.sheets[0]->value({4, 2})), QStringLiteral("Точка 1"));
}

} // namespace
