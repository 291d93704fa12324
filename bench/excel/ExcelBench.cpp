// The spreadsheet stand-in at the logger's pace: one row of 8 points per polling cycle through the
// automation calls, and the save of a full sheet (65,500 rows of 8 points), whose goal is under 2 s.
#include "ExcelApplication.h"
#include "Figure.h"
#include "XlsxWrite.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>

using namespace automation;

namespace {

constexpr int Points = 8;
constexpr int FullSheetRows = 65500;
constexpr double SaveGoalMs = 2000;

// Adds a workbook through the automation object and returns its first worksheet, the sheet that
// AppendRow and the benchmark write to.
Variant NewSheet(const Variant& app) {
    return app.Get("Workbooks").Call("Add", std::int16_t(-4167)).Get("WorkSheets", 1);
}

// The calls of one export row: the counter, the selection, the time and every point's value.
void AppendRow(const Variant& sheet, std::int32_t& row) {
    sheet.Get("Range", QStringLiteral("A1")).Call("Select");
    // Cell B2 holds the row counter: each call reads it, adds one and writes it back, so a B2 of 4
    // makes this row 5.
    row = sheet.Get("Cells", 2, 2).toText().toInt() + 1;
    sheet.Put("Cells", 2, 2, Variant::ByRef(row));
    // Selects the cell two rows below the new row in column A, so row 5 selects A7.
    const Variant below = sheet.Get("Cells", row + 2, 1);
    sheet.Get("Range", below, below).Call("Select");
    sheet.Put("Cells", Variant::ByRef(row), 1, QStringLiteral("14:03:27"));
    for (std::int32_t k = 1; k <= Points; ++k) {
        // Each point's value comes from its row and column: row 5, point 1 gives 2.25.
        double value = row * 0.25 + k;
        // The cell reference is taken before the value is written, and then its comments are
        // cleared.
        const Variant cell = sheet.Get("Cells", Variant::ByRef(row), k + 1);
        sheet.Put("Cells", Variant::ByRef(row), k + 1, Variant::ByRef(value));
        sheet.Get("Range", cell, cell).Call("ClearComments");
    }
}

void BM_AppendRowOf8Points(benchmark::State& state) {
    const Variant app = CreateOleObject(QStringLiteral("Excel.Application"));
    const Variant sheet = NewSheet(app);
    // The counter starts at 4, so the first appended row is 5, the first data row of the saved
    // sheet as well.
    sheet.Put("Cells", 2, 2, 4);
    std::int32_t row = 4;
    for (auto _ : state) {
        AppendRow(sheet, row);
        // Row 65,501 is still written; after it, B2 goes back to 4, so the next append is row 5
        // again and the sheet never grows past a full one.
        if (row > FullSheetRows) sheet.Put("Cells", 2, 2, 4);
    }
    app.Call("Quit");
}
BENCHMARK(BM_AppendRowOf8Points)->Unit(benchmark::kMicrosecond);

void BM_Save65500RowsOf8Points(benchmark::State& state) {
    excel::Workbook book;
    auto sheet = std::make_shared<excel::Sheet>(QStringLiteral("Sheet1"));
    for (int k = 1; k <= Points; ++k)
        sheet->setValue({4, k + 1}, QStringLiteral("Точка %1").arg(k));
    // Rows 5 to 65,501 hold data; the time text counts from the row number, so row 125 gives
    // "14:02:05".
    for (int row = 5; row <= FullSheetRows + 1; ++row) {
        sheet->setValue({row, 1}, QStringLiteral("14:%1:%2")
                                      .arg(row / 60 % 60, 2, 10, QChar(u'0'))
                                      .arg(row % 60, 2, 10, QChar(u'0')));
        for (int k = 1; k <= Points; ++k)
            sheet->setValue({row, k + 1}, row * 0.25 + k);
    }
    // B2 holds the last data row, as the counter does in the logger's sheet.
    sheet->setValue({2, 2}, double(FullSheetRows + 1));
    book.sheets.push_back(sheet);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("PROBA.XLS"));
    // The clock spans every iteration, so the figure is the mean of the three saves in
    // milliseconds.
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        excel::WriteWorkbook(book, path);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["file_MB"] = QFileInfo(path).size() / 1e6;
    figures::Report("save of 65,500 x 8", 1000 * seconds / double(state.iterations()), "ms",
                    figures::Goal::Under, SaveGoalMs);
}
BENCHMARK(BM_Save65500RowsOf8Points)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
