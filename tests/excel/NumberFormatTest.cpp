/*
 * Checks that numbers survive writing and reading a workbook package whatever the process locale
 * is. Each test runs under the "C" locale and under Russian, which the code expects to use a comma
 * as its decimal separator. Each writes the ExactDoubles table into one row of a sheet, and
 * ExpectTable compares what comes back through Bits rather than with ==. Packages are compared
 * part by part through libzip, with the core properties' timestamps removed. openpyxl is used as a
 * second, independent reader. WithExactNumbers is tested directly on worksheet XML, both for
 * rewriting number cells and for refusing parts that don't match the sheet.
 */
#include "ExactDoubles.h"
#include "ExactNumbers.h"
#include "OpenpyxlIo.h"
#include "ScopedLocale.h"
#include "TempConfigHome.h"
#include "XlsxRead.h"
#include "XlsxWrite.h"

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <map>
#include <zip.h>

using namespace excel;

namespace {

// The first locale writes a point; the second is expected to keep a comma as its separator, which
// is what could leak into the written text.
const char* const Locales[] = {"C", Russian};

// Row 8 lies below every cell BookWithFractions fills (rows 2 to 5), so the table never overwrites
// them.
constexpr int TableRow = 8;

// Entry i of ExactDoubles goes to row 8, column i+2: entry 0 lands in B8, entry 3 in E8.
CellRef TableCell(std::size_t i) {
    return {TableRow, static_cast<int>(i) + 2};
}

void PutTable(Sheet& sheet) {
    for (std::size_t i = 0; i < ExactDoubles.size(); ++i)
        sheet.setValue(TableCell(i), ExactDoubles[i]);
}

// An ASSERT failure here returns only from ExpectTable, at the first cell that isn't a number, and
// the calling test goes on.
void ExpectTable(const Sheet& sheet) {
    for (std::size_t i = 0; i < ExactDoubles.size(); ++i) {
        // get_if gives null when the cell holds text, a Boolean or nothing, and the assert then
        // reports the cell's name.
        const auto* number = std::get_if<double>(&sheet.value(TableCell(i)));
        ASSERT_NE(number, nullptr) << CellName(TableCell(i)).toStdString();
        EXPECT_EQ(Bits(*number), Bits(ExactDoubles[i]))
            << "wrote " << ExactDoubles[i] << ", read " << *number;
    }
}

// A workbook with a number in every place the file holds one: cells, page margins, comment boxes.
Workbook BookWithFractions() {
    Workbook book;
    auto sheet = std::make_shared<Sheet>(QStringLiteral("Лист1"));
    sheet->setValue({2, 2}, 5.0);
    sheet->setValue({4, 2}, QStringLiteral("Точка 1"));
    sheet->setValue({5, 2}, 12.5);
    sheet->setValue({5, 3}, -3.25);
    // One hidden comment without an author and one shown comment with an author; the test of the
    // parts below checks that the drawing part's box margins are written with a point.
    sheet->setComment({5, 4}, {QStringLiteral("Нет ответа"), QString(), false});
    sheet->setComment({5, 5}, {QStringLiteral("shown"), QStringLiteral("Zarnik"), true});
    PutTable(*sheet);
    book.sheets = {sheet};
    return book;
}

// Every part of a package by name, the times of the document's creation and change left out.
std::map<std::string, std::string> PartsOf(const QString& path) {
    std::map<std::string, std::string> parts;
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    // A package that doesn't open records a failure and returns an empty map, so callers then
    // compare against nothing instead of crashing.
    if (!archive) {
        ADD_FAILURE() << "not a zip package: " << path.toStdString();
        return parts;
    }
    // Each entry is read whole into a string of its uncompressed size; a short read is reported,
    // but the part is still stored.
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, i, 0, &stat);
        std::string bytes(stat.size, '\0');
        zip_file_t* file = zip_fopen_index(archive, i, 0);
        EXPECT_EQ(zip_fread(file, bytes.data(), stat.size), static_cast<zip_int64_t>(stat.size));
        zip_fclose(file);
        parts[stat.name] = bytes;
    }
    // The archive was opened read-only, so it is discarded rather than closed with a write.
    zip_discard(archive);
    // The backreference \1 makes the closing tag match the opening one, so the created and
    // modified elements are each removed together with their text.
    const QRegularExpression stamps(QStringLiteral("<dcterms:(created|modified)[^>]*>[^<]*</dcterms:\\1>"));
    // operator[] makes an empty core.xml entry when the package has none, and that entry then
    // compares equal in both maps.
    std::string& core = parts["docProps/core.xml"];
    core = QString::fromStdString(core).remove(stamps).toStdString();
    return parts;
}

// The same file name is used under both locales, so the second round overwrites the first before
// reading it back.
TEST(NumberCells, EveryDoubleReadsBackWithTheSameBits) {
    TempConfigHome home;
    for (const char* name : Locales) {
        SCOPED_TRACE(name);
        // The locale lives for one loop iteration, so both the write and the read of that round
        // happen under it.
        const ScopedLocale locale(LC_ALL, name);
        ASSERT_TRUE(locale.ok()) << "locale " << name << " is not installed (scripts/setup generates it)";
        const QString path = home.file(QStringLiteral("table.xlsx"));
        WriteWorkbook(BookWithFractions(), path);
        const Workbook back = ReadWorkbookFile(path);
        ASSERT_EQ(back.sheets.size(), 1u);
        ExpectTable(*back.sheets[0]);
    }
}

TEST(NumberCells, EveryPartIsTheSameUnderEveryLocaleWithADecimalPoint) {
    TempConfigHome home;
    std::map<std::string, std::map<std::string, std::string>> written;
    for (const char* name : Locales) {
        const ScopedLocale locale(LC_ALL, name);
        ASSERT_TRUE(locale.ok()) << "locale " << name << " is not installed (scripts/setup generates it)";
        const QString path = home.file(QString::fromLatin1(name) + QStringLiteral(".xlsx"));
        WriteWorkbook(BookWithFractions(), path);
        written[name] = PartsOf(path);
        // The locale must still be in force after writing: the writer must not leave the process
        // switched to a point-decimal locale, so under the second locale the comma must remain.
        EXPECT_EQ(std::string(std::localeconv()->decimal_point),
                  std::string_view(name) == Russian ? "," : ".")
            << "the program's own number format is kept";
    }
    const auto& russian = written[Russian];
    // Equal sizes plus every C part found with equal bytes means both packages hold the same set
    // of parts.
    ASSERT_EQ(russian.size(), written["C"].size());
    for (const auto& [part, bytes] : written["C"]) {
        SCOPED_TRACE(part);
        ASSERT_TRUE(russian.contains(part));
        EXPECT_EQ(russian.at(part), bytes);
    }
    // Equality alone would also pass if both locales wrote commas, so the texts are checked too;
    // 0.30000000000000004 needs all 17 significant digits to read back exactly.
    const std::string& cells = russian.at("xl/worksheets/sheet1.xml");
    EXPECT_NE(cells.find("<v>12.5</v>"), std::string::npos);
    EXPECT_NE(cells.find("<v>-3.25</v>"), std::string::npos);
    EXPECT_NE(cells.find("<v>0.30000000000000004</v>"), std::string::npos);
    // The left page margin is a fraction and must be written with a point.
    EXPECT_TRUE(
        QString::fromStdString(cells).contains(QRegularExpression(QStringLiteral(" left=\"\\d+\\.\\d+\""))));
    EXPECT_TRUE(QString::fromStdString(russian.at("xl/drawings/vmlDrawing1.vml"))
                    .contains(QRegularExpression(QStringLiteral("margin-left:\\d+\\.\\d+pt"))));
}

// openpyxl writes a two-sheet workbook; the program reads it, adds the table to the first sheet
// and saves over it; then both the program and openpyxl read the result.
TEST(NumberCells, AWorkbookOfAnotherProgramExtendedUnderEveryLocaleKeepsEveryValue) {
    TempConfigHome home;
    for (const char* name : Locales) {
        SCOPED_TRACE(name);
        const ScopedLocale locale(LC_ALL, name);
        ASSERT_TRUE(locale.ok()) << "locale " << name << " is not installed (scripts/setup generates it)";
        const QString path = home.file(QString::fromLatin1(name) + QStringLiteral(".xlsx"));
        openpyxl::Run(QStringLiteral("write"), path);
        const QJsonObject before = openpyxl::Dump(path);

        Workbook book = ReadWorkbookFile(path);
        // This assumes the read gives at least one sheet.
        PutTable(*book.sheets[0]);
        WriteWorkbook(book, path);

        ExpectTable(*ReadWorkbookFile(path).sheets[0]);
        const QJsonArray sheets = openpyxl::Dump(path)["sheets"].toArray();
        ASSERT_EQ(sheets.size(), 2);
        // The second sheet is left untouched, so its dump must equal the one taken before the
        // program saved.
        EXPECT_EQ(sheets[1], before["sheets"].toArray()[1]);
        // take removes each table cell from the dump, so what remains can be compared as a whole
        // with the values openpyxl wrote.
        QJsonObject values = sheets[0].toObject()["values"].toObject();
        for (std::size_t i = 0; i < ExactDoubles.size(); ++i) {
            const QString cell = CellName(TableCell(i));
            // This comparison uses ==, under which -0 and 0 are equal; the sign of zero is only
            // caught by ExpectTable above.
            EXPECT_EQ(values.take(cell).toDouble(), ExactDoubles[i])
                << "openpyxl reads " << cell.toStdString();
        }
        EXPECT_EQ(values, before["sheets"].toArray()[0].toObject()["values"].toObject())
            << "the old values read back the same";
    }
}

// A worksheet part as the library writes it: the cells with a type (texts, Booleans) and the cells
// without a value are left as they are, every number cell gets the exact text of the sheet's value.
TEST(NumberCells, OnlyTheNumberCellsOfAPartGetTheExactTextOfTheSheetsValue) {
    // In the part, C1 holds 0.3000000000000000 while the sheet holds 0.30000000000000004, so its
    // text is replaced. C2 holds 0 while the sheet holds -0.0, so it becomes -0 and keeps s="2".
    // A1 (t="s") and B1 (t="b") keep their v elements even though A1's 0 is not the sheet's text.
    // D1 has no v and stays self-closing.
    Sheet sheet(QStringLiteral("Sheet1"));
    sheet.setValue({1, 1}, QStringLiteral("text"));
    sheet.setValue({1, 2}, true);
    sheet.setValue({1, 3}, 0.30000000000000004);
    sheet.setValue({2, 3}, -0.0);
    const std::string part = "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
                             "<c r=\"B1\" t=\"b\"><v>1</v></c><c r=\"C1\"><v>0.3000000000000000</v></c>"
                             "<c r=\"D1\" s=\"1\"/></row><row r=\"2\"><c r=\"C2\" s=\"2\"><v>0</v></c></row>"
                             "</sheetData>";
    EXPECT_EQ(WithExactNumbers(part, sheet),
              "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
              "<c r=\"B1\" t=\"b\"><v>1</v></c><c r=\"C1\"><v>0.30000000000000004</v></c>"
              "<c r=\"D1\" s=\"1\"/></row><row r=\"2\"><c r=\"C2\" s=\"2\"><v>-0</v></c></row>"
              "</sheetData>");
}

TEST(NumberCells, APartThatDoesNotMatchTheSheetIsRefused) {
    Sheet sheet(QStringLiteral("Sheet1"));
    sheet.setValue({1, 1}, QStringLiteral("text"));
    sheet.setValue({1, 2}, 2.5);
    // Each case breaks one thing in the baseline cell: A1 holds text and C1 holds nothing in the
    // sheet, the reference is missing or doesn't parse, the tag or the value is cut off, and in
    // the sixth case B1 has an inline string but no v.
    const struct {
        const char* what;
        const char* part;
    } cases[] = {
        {"a number cell whose value is a text", "<c r=\"A1\"><v>1</v></c>"},
        {"a number cell whose value is missing", "<c r=\"C1\"><v>1</v></c>"},
        {"a cell without its reference", "<c s=\"1\"><v>2.5</v></c>"},
        {"a reference that does not read", "<c r=\"1B\"><v>2.5</v></c>"},
        {"a cell that does not end", "<c r=\"B1\""},
        {"a number cell without value",
         "<c r=\"B1\"><is><t>2.5</t></is></c><c r=\"A1\" t=\"s\"><v>0</v></c>"},
        {"a number that does not end", "<c r=\"B1\"><v>2.5"},
    };
    // The baseline passing unchanged shows that each throw below comes from the defect its case
    // adds.
    ASSERT_EQ(WithExactNumbers("<c r=\"B1\"><v>2.5</v></c>", sheet), "<c r=\"B1\"><v>2.5</v></c>")
        << "the well-formed cell that the cases break";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(WithExactNumbers(c.part, sheet), WorkbookError);
    }
}

} // namespace
