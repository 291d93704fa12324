/*
 * Keeps a sheet's cells sparsely: a map from row number to a vector of (column, value) pairs kept
 * sorted by column, and comments in a map ordered by cell. Lookups find the row in the map, then
 * binary-search the column within it, and a row is removed once its last cell is cleared. Free
 * functions convert between column numbers and letters and read "A1" names, giving nothing for any
 * cell off the 1048576 by 16384 grid.
 */
#include "Workbook.h"

#include <algorithm>

namespace excel {
namespace {

// Returned by reference for absent cells, so it lives as long as the program; it holds the
// monostate.
const CellValue NoValue;

// An empty text counts as no value, so setting "" clears a cell instead of storing it.
bool IsEmptyValue(const CellValue& value) {
    if (std::holds_alternative<std::monostate>(value)) return true;
    const auto* text = std::get_if<QString>(&value);
    return text && text->isEmpty();
}

// Finds the first entry whose column is not below the wanted one, which is only right while the
// row stays sorted by column.
template <class Row> auto FindColumn(Row& row, int column) {
    return std::lower_bound(row.begin(), row.end(), column,
                            [](const auto& entry, int wanted) { return entry.first < wanted; });
}

} // namespace

WorkbookError::WorkbookError(const QString& reason) : std::runtime_error(reason.toStdString()) {}

bool IsOnGrid(CellRef cell) {
    return cell.row >= 1 && cell.row <= MaxRows && cell.column >= 1 && cell.column <= MaxColumns;
}

std::optional<CellRef> ParseCellName(QStringView name) {
    qsizetype i = 0;
    int column = 0;
    // Once the column passes MaxColumns the letters stop adding up, so a long run of letters
    // cannot overflow; the remaining letters then fail the digit loop.
    for (; i < name.size() && column <= MaxColumns; ++i) {
        const char16_t c = QChar::toUpper(name[i].unicode());
        if (c < u'A' || c > u'Z') break;
        // Base 26 with no zero digit: "AB" gives 1 * 26 + 2 = 28.
        column = column * 26 + (c - u'A' + 1);
    }
    // A name needs at least one letter, something after the letters, and no leading zero: "A" and
    // "A01" read as nothing.
    if (i == 0 || i == name.size() || name[i] == u'0') return std::nullopt;
    int row = 0;
    // The same overflow guard for the row.
    for (; i < name.size() && row <= MaxRows; ++i) {
        const char16_t c = name[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        row = row * 10 + (c - u'0');
    }
    const CellRef cell{row, column};
    // Trailing characters or a cell off the grid give nothing; "XFE1" (column 16385) fails
    // IsOnGrid.
    if (i != name.size() || !IsOnGrid(cell)) return std::nullopt;
    return cell;
}

QString ColumnName(int column) {
    QString letters;
    // The inverse of the base-26 step: 28 gives (27 % 26) = 1, so 'B', then (27 / 26) = 1 gives
    // 'A', making "AB". A column of 0 or less gives an empty string.
    for (; column > 0; column = (column - 1) / 26)
        letters.prepend(QChar(u'A' + (column - 1) % 26));
    return letters;
}

QString CellName(CellRef cell) {
    return ColumnName(cell.column) + QString::number(cell.row);
}

const CellValue& Sheet::value(CellRef cell) const {
    const auto row = rows_.find(cell.row);
    // Absent rows and columns yield the shared empty value.
    if (row == rows_.end()) return NoValue;
    const auto it = FindColumn(row->second, cell.column);
    return it != row->second.end() && it->first == cell.column ? it->second : NoValue;
}

void Sheet::setValue(CellRef cell, CellValue value) {
    if (IsEmptyValue(value)) {
        const auto row = rows_.find(cell.row);
        if (row == rows_.end()) return;
        const auto it = FindColumn(row->second, cell.column);
        if (it != row->second.end() && it->first == cell.column) row->second.erase(it);
        // A row left with no cells is dropped, so every stored row has at least one cell;
        // lastColumn relies on that when it reads back().
        if (row->second.empty()) rows_.erase(row);
        return;
    }
    Row& row = rows_[cell.row];
    const auto it = FindColumn(row, cell.column);
    // Overwrites an existing column in place, or inserts at the search position so the row stays
    // sorted.
    if (it != row.end() && it->first == cell.column)
        it->second = std::move(value);
    else
        row.emplace(it, cell.column, std::move(value));
}

const Comment* Sheet::comment(CellRef cell) const {
    const auto it = comments_.find(cell);
    return it == comments_.end() ? nullptr : &it->second;
}

Comment* Sheet::comment(CellRef cell) {
    const auto it = comments_.find(cell);
    return it == comments_.end() ? nullptr : &it->second;
}

void Sheet::setComment(CellRef cell, Comment comment) {
    comments_[cell] = std::move(comment);
}

void Sheet::clearComments(CellRef first, CellRef last) {
    // The rectangle is inclusive at both corners, checked on rows and columns separately.
    std::erase_if(comments_, [&](const auto& entry) {
        const CellRef cell = entry.first;
        return cell.row >= first.row && cell.row <= last.row && cell.column >= first.column &&
               cell.column <= last.column;
    });
}

int Sheet::lastRow() const {
    const int valueRow = rows_.empty() ? 0 : rows_.rbegin()->first;
    // Comments are ordered by row first, so the last one has the greatest row.
    const int commentRow = comments_.empty() ? 0 : comments_.rbegin()->first.row;
    return std::max(valueRow, commentRow);
}

int Sheet::lastColumn() const {
    int column = 0;
    // Each row is non-empty and sorted, so back() is its last column. Comments are ordered by row,
    // so every one is scanned for its column.
    for (const auto& row : rows_)
        column = std::max(column, row.second.back().first);
    for (const auto& entry : comments_)
        column = std::max(column, entry.first.column);
    return column;
}

} // namespace excel
