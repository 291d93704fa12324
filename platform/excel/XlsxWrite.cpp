/*
 * Writes a Workbook to an xlsx file through libxlsxwriter. WriteWorkbook passes a temporary path
 * from ReplaceFileAtomically to WriteFile. WriteFile first has the library write every sheet in
 * order, with cells, comments, selection and active or hidden state, and then hands the same path
 * to WriteExactNumbers. While the library runs, this thread uses the C number format. Library
 * errors and system errors both come out as WorkbookError.
 */
#include "XlsxWrite.h"

#include "ExactNumbers.h"
#include "atomicfile/AtomicFile.h"

#include <locale.h>
#include <system_error>
#include <xlsxwriter.h>

namespace excel {
namespace {

// Any status other than LXW_NO_ERROR becomes a WorkbookError that names what was being written,
// followed by the library's own message.
void Check(lxw_error error, const QString& what) {
    if (error != LXW_NO_ERROR)
        throw WorkbookError(what + QStringLiteral(": ") + QString::fromUtf8(lxw_strerror(error)));
}

// The library formats its numbers with the C library's printf, which follows LC_NUMERIC; the file
// format wants a "." always. Switches this thread alone to the C number format, so the windows keep the
// user's.
class CNumbersOnThisThread {
  public:
    CNumbersOnThisThread() {
        // Passing a null locale to uselocale only queries this thread's locale. It is copied
        // because newlocale takes over the locale it is given as a base.
        const locale_t current = duplocale(uselocale(locale_t{}));
        if (!current) throw WorkbookError(QStringLiteral("cannot copy the locale"));
        // Only LC_NUMERIC becomes "C"; the other categories keep the values from the copy.
        numbers_ = newlocale(LC_NUMERIC_MASK, "C", current);
        if (!numbers_) {
            // If newlocale fails, it leaves its base untouched, so the copy must be freed here.
            freelocale(current);
            throw WorkbookError(QStringLiteral("cannot make the C number format"));
        }
        previous_ = uselocale(numbers_);
    }
    // The previous locale is restored before numbers_ is freed, because freeing a locale still in
    // use by the thread is not allowed.
    ~CNumbersOnThisThread() {
        uselocale(previous_);
        freelocale(numbers_);
    }
    CNumbersOnThisThread(const CNumbersOnThisThread&) = delete;
    CNumbersOnThisThread& operator=(const CNumbersOnThisThread&) = delete;

  private:
    locale_t numbers_;
    locale_t previous_;
};

// A CellValue holding none of these three alternatives writes nothing, and the cell stays absent
// from the file.
void WriteCell(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t column, const CellValue& value) {
    if (const auto* number = std::get_if<double>(&value))
        Check(worksheet_write_number(sheet, row, column, *number, nullptr), QStringLiteral("number"));
    else if (const auto* text = std::get_if<QString>(&value))
        Check(worksheet_write_string(sheet, row, column, text->toUtf8().constData(), nullptr),
              QStringLiteral("text"));
    else if (const auto* boolean = std::get_if<bool>(&value))
        Check(worksheet_write_boolean(sheet, row, column, *boolean, nullptr), QStringLiteral("Boolean"));
}

void WriteComment(lxw_worksheet* sheet, CellRef cell, const Comment& comment) {
    const QByteArray author = comment.author.toUtf8();
    lxw_comment_options options{};
    options.visible = comment.visible ? LXW_COMMENT_DISPLAY_VISIBLE : LXW_COMMENT_DISPLAY_HIDDEN;
    // An empty author is passed as no author rather than as an empty string.
    options.author = author.isEmpty() ? nullptr : const_cast<char*>(author.constData());
    // CellRef is 1-based and the library is 0-based, so A1 (row 1, column 1) goes to (0, 0). The
    // temporary UTF-8 array lives to the end of the call.
    Check(worksheet_write_comment_opt(sheet, cell.row - 1, cell.column - 1, comment.text.toUtf8().constData(),
                                      &options),
          QStringLiteral("comment"));
}

void WriteSheet(lxw_workbook* file, const Sheet& sheet, bool active) {
    lxw_worksheet* out = workbook_add_worksheet(file, sheet.name().toUtf8().constData());
    // The library returns null for a sheet name it rejects, such as a duplicate or an invalid
    // name.
    if (!out) throw WorkbookError(QStringLiteral("sheet name %1").arg(sheet.name()));
    for (const auto& [row, cells] : sheet.rows())
        for (const auto& [column, value] : cells)
            WriteCell(out, row - 1, column - 1, value);
    for (const auto& [cell, comment] : sheet.comments())
        WriteComment(out, cell, comment);
    const CellRef selected = sheet.selection();
    worksheet_set_selection(out, selected.row - 1, selected.column - 1, selected.row - 1,
                            selected.column - 1);
    // Only a sheet that is not the active one can be hidden.
    if (active)
        worksheet_activate(out);
    else if (sheet.hidden())
        worksheet_hide(out);
}

void WriteWithLibrary(const Workbook& book, const std::string& path) {
    // The number format stays switched until this function returns, so workbook_close, which
    // writes the file out, also runs under it.
    const CNumbersOnThisThread numbers;
    lxw_workbook* file = workbook_new(path.c_str());
    if (!file) throw WorkbookError(QStringLiteral("cannot start the workbook"));
    try {
        for (std::size_t i = 0; i < book.sheets.size(); ++i)
            WriteSheet(file, *book.sheets[i], static_cast<int>(i) == book.activeSheet);
    } catch (...) {
        // The handle is closed before rethrowing so it is not leaked. Its result is ignored so
        // that the first error is the one reported.
        workbook_close(file);
        throw;
    }
    Check(workbook_close(file), QString::fromStdString(path));
}

void WriteFile(const Workbook& book, const std::string& path) {
    // WriteExactNumbers runs only after the library has closed the file at this path.
    WriteWithLibrary(book, path);
    WriteExactNumbers(book, path);
}

} // namespace

void WriteWorkbook(const Workbook& book, const QString& path) {
    // An empty workbook is rejected before any file is touched.
    if (book.sheets.empty()) throw WorkbookError(QStringLiteral("a workbook needs a sheet"));
    try {
        atomicfile::ReplaceFileAtomically(path,
                                          [&](const std::string& temporary) { WriteFile(book, temporary); });
    } catch (const std::system_error& error) {
        // A system_error from the file replacement is converted, so callers catch only
        // WorkbookError.
        throw WorkbookError(QString::fromLocal8Bit(error.what()));
    }
}

} // namespace excel
