/*
 * Checks the workbooks against LibreOffice Calc, run headless through soffice. The first test
 * writes every value of ExactDoubles as one logger row under the Russian locale, has LibreOffice
 * export the file as CSV and compares each field to 15 significant digits. The second builds a
 * two-sheet workbook from a flat OpenDocument text, lets LibreOffice convert it to ods and then
 * xlsx, extends it by one row and compares openpyxl dumps before and after. HeadlessCalc runs each
 * conversion, and CONVERT_OR_SKIP turns a LibreOffice that cannot start into a skipped test.
 */
#include "ExactDoubles.h"
#include "ExactNumbers.h"
#include "ExcelApplication.h"
#include "FileBytes.h"
#include "LoggerRow.h"
#include "OpenpyxlIo.h"
#include "ScopedLocale.h"
#include "TempConfigHome.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <charconv>
#include <gtest/gtest.h>

using namespace automation;
using loggerrow::OneWorksheet;
using loggerrow::WriteRow;

// LibreOffice Calc, run headless, as the spreadsheet program that reads the logger's workbooks and
// whose workbooks the logger extends.
namespace {

// LibreOffice starts slowly on a busy machine, the first time with a new profile the most.
constexpr int ConversionMilliseconds = 240000;

// Runs soffice conversions into a "converted" folder of the test's home, with a profile of its own
// there, and records whether LibreOffice could be launched at all.
class HeadlessCalc {
  public:
    // Each test has its own profile, so runs in parallel do not meet.
    explicit HeadlessCalc(const TempConfigHome& home)
        : program_(QStandardPaths::findExecutable(QStringLiteral("soffice"))),
          profile_(QUrl::fromLocalFile(home.file(QStringLiteral("libreoffice-profile"))).toString()),
          outputs_(home.file(QStringLiteral("converted"))) {}

    // The file converted by filter (for example "csv") into a new file of that extension; empty when
    // LibreOffice could not be started, a failure when it does not convert.
    QString convert(const QString& input, const QString& filter, const QString& extension) {
        // findExecutable found no soffice on the search path, which counts as not started.
        if (program_.isEmpty()) {
            started_ = false;
            return {};
        }
        QProcess office;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The child gets C.UTF-8 whatever locale the environment has, so its output does not
        // change with the machine's settings.
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        office.setProcessEnvironment(environment);
        // -env:UserInstallation takes the profile as a file URL, which is why profile_ was built
        // with QUrl::fromLocalFile.
        office.start(program_,
                     {QStringLiteral("-env:UserInstallation=") + profile_, QStringLiteral("--headless"),
                      QStringLiteral("--norestore"), QStringLiteral("--convert-to"), filter,
                      QStringLiteral("--outdir"), outputs_, input});
        // A process that does not start within 60 seconds marks the run as not started, so the
        // caller skips instead of failing.
        if (!office.waitForStarted(60000)) {
            started_ = false;
            return {};
        }
        // A conversion still running at the deadline is killed so it does not outlive the test;
        // the failure is reported just after.
        const bool finished = office.waitForFinished(ConversionMilliseconds);
        if (!finished) office.kill();
        EXPECT_TRUE(finished) << "LibreOffice did not finish converting " << input.toStdString();
        EXPECT_EQ(office.exitCode(), 0) << office.readAllStandardError().toStdString();
        // LibreOffice names its output after the input's base name; for example theirs.ods
        // converted with extension "xlsx" gives converted/theirs.xlsx.
        const QString output = outputs_ + u'/' + QFileInfo(input).completeBaseName() + u'.' + extension;
        EXPECT_TRUE(QFile::exists(output))
            << office.readAllStandardOutput().toStdString() << office.readAllStandardError().toStdString();
        return output;
    }

    bool started() const { return started_; }

  private:
    QString program_;
    QString profile_;
    QString outputs_;
    // True until a convert call finds LibreOffice absent or unable to start; nothing sets it back
    // afterwards.
    bool started_ = true;
};

// Converts, or ends the test as skipped where LibreOffice cannot be started at all.
#define CONVERT_OR_SKIP(result, office, ...)                                                                 \
    const QString result = (office).convert(__VA_ARGS__);                                                    \
    if (!(office).started())                                                                                 \
        GTEST_SKIP() << "soffice cannot be started (scripts/setup installs libreoffice-calc-nogui)";         \
    ASSERT_TRUE(QFile::exists(result))

// The first sheet as LibreOffice's text export gives it: rows of fields, numbers with a point.
std::vector<QStringList> CsvRows(const QString& path) {
    // Text mode turns "\r\n" into "\n"; each line is split at every comma, and the final newline
    // leaves an empty last row.
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    std::vector<QStringList> rows;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n'))
        rows.push_back(line.split(u','));
    return rows;
}

// Row and column count from 1 as in Cells; a row past the end, or a column past a row's last
// field, gives an empty string.
QString Field(const std::vector<QStringList>& rows, int row, int column) {
    if (row > static_cast<int>(rows.size()) || column > rows[row - 1].size()) return {};
    return rows[row - 1][column - 1];
}

// from_chars reads with a point whatever the locale, and the whole text has to be the number, so
// "5x" fails the expectation.
double ReadNumber(const QString& text) {
    const std::string bytes = text.toStdString();
    double value = 0;
    const auto [end, error] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), value);
    EXPECT_TRUE(error == std::errc() && end == bytes.data() + bytes.size()) << "not a number: " << bytes;
    return value;
}

// LibreOffice writes a number with at most 15 significant digits in every format it saves (the largest
// double excepted), so what it read is compared at that precision.
std::string To15Digits(double value) {
    char text[32];
    // General format at 15 significant digits, so 0.30000000000000004 becomes "0.3"; 32 characters
    // hold any such text.
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15).ptr;
    return std::string(text, end);
}

void ExpectSameTo15Digits(const QString& text, double expected) {
    const double read = ReadNumber(text);
    // An exact match needs no rounding; otherwise both sides are cut to 15 digits, so a read 0.3
    // passes for 0.30000000000000004.
    if (read != expected) {
        EXPECT_EQ(To15Digits(read), To15Digits(expected)) << "LibreOffice read " << text.toStdString();
    }
}

TEST(LibreOffice, ReadsEveryValueOfAWorkbookWrittenUnderTheRussianLocale) {
    TempConfigHome home;
    HeadlessCalc office(home);
    {
        // The workbook is written under ru_RU, where the decimal separator is a comma, which the
        // saved numbers must not pick up.
        const ScopedLocale locale(LC_ALL, Russian);
        ASSERT_TRUE(locale.ok()) << "locale ru_RU.UTF-8 is not installed (scripts/setup generates it)";
        const Variant app = CreateOleObject(QStringLiteral("Excel.Application"));
        const Variant book = app.Get("Workbooks").Call("Add", OneWorksheet);
        const Variant sheet = book.Get("WorkSheets", 1);
        std::vector<QString> texts;
        // For k from 1 to 10 the header "Точка k" goes to row 4, column k + 1, and the k-th
        // double's text to the same column of the logged row.
        for (std::size_t k = 1; k <= ExactDoubles.size(); ++k) {
            sheet.Put("Cells", 4, static_cast<std::int32_t>(k) + 1, QStringLiteral("Точка %1").arg(k));
            texts.push_back(QString::fromStdString(excel::ExactNumberText(ExactDoubles[k - 1])));
        }
        // One more point, in column 12, whose text is not a number and so becomes a comment.
        texts.push_back(QStringLiteral("Нет ответа"));
        WriteRow(sheet, 5, QStringLiteral("14:03:27"), texts);
        // The file lands in the home as PROBA.XLS, from where it is renamed.
        book.Call("SaveAs", QStringLiteral("C:\\PROBA.XLS"));
        app.Call("Quit");
    }
    // LibreOffice goes by the extension a file has.
    const QString path = home.file(QStringLiteral("standin.xlsx"));
    ASSERT_TRUE(QFile::rename(home.file(QStringLiteral("PROBA.XLS")), path));

    // The export lands as standin.csv in the converted folder.
    CONVERT_OR_SKIP(csv, office, path,
                    QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false"),
                    QStringLiteral("csv"));
    const std::vector<QStringList> rows = CsvRows(csv);
    // B2 holds the row counter, 5.
    EXPECT_EQ(Field(rows, 2, 2), QStringLiteral("5"));
    EXPECT_EQ(Field(rows, 4, 2), QStringLiteral("Точка 1"));
    EXPECT_EQ(Field(rows, 5, 1), QStringLiteral("14:03:27"));
    // Column i + 2 holds the i-th double.
    for (std::size_t i = 0; i < ExactDoubles.size(); ++i) {
        SCOPED_TRACE(ExactDoubles[i]);
        ExpectSameTo15Digits(Field(rows, 5, static_cast<int>(i) + 2), ExactDoubles[i]);
    }
    // Field gives an empty string both for an empty field and for one the row does not have.
    EXPECT_EQ(Field(rows, 5, static_cast<int>(ExactDoubles.size()) + 2), QString())
        << "the cell of a point without value is empty";
}

// Two sheets of values as a user keeps them in LibreOffice, as a flat OpenDocument spreadsheet, with a
// document property of the user's own.
const char* const TheirSpreadsheet = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:meta><meta:user-defined meta:name="Объект">Цех 3</meta:user-defined></office:meta>
 <office:body><office:spreadsheet>
  <table:table table:name="Замеры">
   <table:table-row><table:table-cell/></table:table-row>
   <table:table-row><table:table-cell/>
    <table:table-cell office:value-type="float" office:value="6"><text:p>6</text:p></table:table-cell></table:table-row>
   <table:table-row><table:table-cell/></table:table-row>
   <table:table-row><table:table-cell/>
    <table:table-cell office:value-type="string"><text:p>Точка 1</text:p></table:table-cell>
    <table:table-cell office:value-type="string"><text:p>Точка 2</text:p></table:table-cell>
    <table:table-cell office:value-type="string"><text:p>Точка 3</text:p></table:table-cell></table:table-row>
   <table:table-row>
    <table:table-cell office:value-type="string"><text:p>10:00:00</text:p></table:table-cell>
    <table:table-cell office:value-type="float" office:value="1.5"><text:p>1.5</text:p></table:table-cell>
    <table:table-cell office:value-type="float" office:value="-2"><text:p>-2</text:p></table:table-cell>
    <table:table-cell office:value-type="float" office:value="0.1"><text:p>0.1</text:p></table:table-cell></table:table-row>
   <table:table-row>
    <table:table-cell office:value-type="string"><text:p>10:00:04</text:p></table:table-cell>
    <table:table-cell office:value-type="float" office:value="1.75"><text:p>1.75</text:p></table:table-cell>
    <table:table-cell office:value-type="float" office:value="-0.25"><text:p>-0.25</text:p></table:table-cell>
    <table:table-cell office:value-type="float" office:value="1E-07"><text:p>1E-07</text:p></table:table-cell></table:table-row>
  </table:table>
  <table:table table:name="Notes">
   <table:table-row>
    <table:table-cell office:value-type="string"><text:p>kept as it was</text:p></table:table-cell></table:table-row>
  </table:table>
 </office:spreadsheet></office:body>
</office:document>
)";

TEST(LibreOffice, AWorkbookItSavedIsExtendedAndKeptWhole) {
    TempConfigHome home;
    HeadlessCalc office(home);
    // The spreadsheet is written as a flat .fods so LibreOffice can read it from plain XML.
    const QString flat = home.file(QStringLiteral("theirs.fods"));
    QFile file(flat);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(TheirSpreadsheet);
    file.close();
    // Two conversions, so the xlsx is one LibreOffice saved from its own ods; both files land in
    // the converted folder.
    CONVERT_OR_SKIP(ods, office, flat, QStringLiteral("ods"), QStringLiteral("ods"));
    CONVERT_OR_SKIP(xlsx, office, ods, QStringLiteral("xlsx"), QStringLiteral("xlsx"));
    // Without this part the last check of the test would prove nothing.
    ASSERT_TRUE(HasPart(xlsx, "docProps/custom.xml")) << "LibreOffice saves its document properties";
    const QString path = home.file(QStringLiteral("theirs.xlsx"));
    // Moved into the home itself so the path "C:\\theirs.xlsx" reaches it.
    ASSERT_TRUE(QFile::rename(xlsx, path));
    const QJsonObject before = openpyxl::Dump(path);

    {
        const ScopedLocale locale(LC_ALL, Russian);
        ASSERT_TRUE(locale.ok()) << "locale ru_RU.UTF-8 is not installed (scripts/setup generates it)";
        const Variant app = CreateOleObject(QStringLiteral("Excel.Application"));
        const Variant book = app.Get("Workbooks").Call("Open", QStringLiteral("C:\\theirs.xlsx"));
        const Variant sheet = book.Get("WorkSheets", 1);
        // B2 holds 6 in the flat document, so the new row is 7.
        const std::int32_t row = sheet.Get("Cells", 2, 2).toInt() + 1;
        WriteRow(
            sheet, row, QStringLiteral("10:00:08"),
            {QStringLiteral("0.30000000000000004"), QStringLiteral("-3.25"), QStringLiteral("   Ошибка")});
        book.Call("Save");
        book.Call("Close", false);
        app.Call("Quit");
    }

    const QJsonObject after = openpyxl::Dump(path);
    const QJsonArray sheetsBefore = before["sheets"].toArray();
    const QJsonArray sheetsAfter = after["sheets"].toArray();
    ASSERT_EQ(sheetsAfter.size(), 2);
    EXPECT_EQ(sheetsAfter[1], sheetsBefore[1]) << "the other sheet is kept as it was";
    QJsonObject expectedValues = sheetsBefore[0].toObject()["values"].toObject();
    // D6 came from the flat document's 1E-07; it is checked as LibreOffice wrote it before it
    // serves as expected.
    EXPECT_EQ(expectedValues["D6"].toDouble(), 1e-7) << "what LibreOffice wrote";
    expectedValues["B2"] = 7;
    expectedValues["A7"] = QStringLiteral("10:00:08");
    expectedValues["B7"] = 0.30000000000000004;
    expectedValues["C7"] = -3.25;
    const QJsonObject first = sheetsAfter[0].toObject();
    EXPECT_EQ(first["name"].toString(), QStringLiteral("Замеры"));
    EXPECT_EQ(first["values"].toObject(), expectedValues);
    // D7's comment is the only one expected, since the flat document has none.
    EXPECT_EQ(first["comments"].toObject(),
              QJsonObject({{QStringLiteral("D7"), QStringLiteral("   Ошибка")}}));
    EXPECT_FALSE(HasPart(path, "docProps/custom.xml")) << "document properties are not written back";
}

} // namespace
