/*
 * Shows one sheet as a read-only Qt table. SheetModel maps the sheet's 1-based cells to the
 * model's 0-based rows and columns. It gives each cell's display text, its comment as a tool tip,
 * and right alignment for numbers. SheetWindow owns the model and a QTableView; showSheet swaps in
 * a sheet, titles the window and makes the sheet's selection the current cell. The model learns
 * the sheet's size only in setSheet, so after a change cellsChanged must be called to grow the
 * model over the changed cells before they are signalled.
 */
#include "SheetWindow.h"

#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>

namespace excel {
namespace {

// The grid always shows at least this much, like a fresh sheet.
constexpr int MinRows = 50;
constexpr int MinColumns = 26;

} // namespace

QString DisplayText(const CellValue& value) {
    // Up to fifteen significant digits in shortest form: 2.5 shows as "2.5" and 3.0 as "3".
    if (const auto* number = std::get_if<double>(&value)) return QString::number(*number, 'g', 15);
    if (const auto* text = std::get_if<QString>(&value)) return *text;
    if (const auto* boolean = std::get_if<bool>(&value))
        return *boolean ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    // The monostate, an empty cell, shows nothing.
    return {};
}

void SheetModel::setSheet(std::shared_ptr<const Sheet> sheet) {
    beginResetModel();
    sheet_ = std::move(sheet);
    // The grid covers the last filled row and the selected row, never fewer than 50, so the
    // selection can always be made current. For example, data to row 10 with the selection on row
    // 80 gives 80 rows; a null sheet gives the minimum grid.
    rows_ = std::max(MinRows, sheet_ ? std::max(sheet_->lastRow(), sheet_->selection().row) : 0);
    columns_ = std::max(MinColumns, sheet_ ? std::max(sheet_->lastColumn(), sheet_->selection().column) : 0);
    endResetModel();
}

void SheetModel::growTo(CellRef cell) {
    if (cell.row > rows_) {
        // New model rows run from rows_ to cell.row - 1, 0-based: growing from 50 to 60 inserts
        // rows 50 to 59. The grid only grows here, never shrinks.
        beginInsertRows({}, rows_, cell.row - 1);
        rows_ = cell.row;
        endInsertRows();
    }
    if (cell.column > columns_) {
        beginInsertColumns({}, columns_, cell.column - 1);
        columns_ = cell.column;
        endInsertColumns();
    }
}

void SheetModel::cellsChanged(CellRef first, CellRef last) {
    growTo(last);
    // Growing must come first, or index() for a cell past the current end would be invalid and the
    // signal would cover nothing.
    emit dataChanged(index(first.row - 1, first.column - 1), index(last.row - 1, last.column - 1));
}

int SheetModel::rowCount(const QModelIndex& parent) const {
    // A flat table: only the invisible root has children.
    return parent.isValid() ? 0 : rows_;
}

int SheetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns_;
}

QVariant SheetModel::data(const QModelIndex& index, int role) const {
    if (!sheet_ || !index.isValid()) return {};
    // Model indexes count from 0, sheet cells from 1.
    const CellRef cell{index.row() + 1, index.column() + 1};
    switch (role) {
    case Qt::DisplayRole:
        return DisplayText(sheet_->value(cell));
    case Qt::ToolTipRole: {
        const Comment* comment = sheet_->comment(cell);
        return comment ? QVariant(comment->text) : QVariant();
    }
    case Qt::TextAlignmentRole:
        return std::holds_alternative<double>(sheet_->value(cell))
                   ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                   : QVariant();
    default:
        return {};
    }
}

QVariant SheetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    // Section 0 is column A and row 1.
    return orientation == Qt::Horizontal ? ColumnName(section + 1) : QString::number(section + 1);
}

SheetWindow::SheetWindow() : model_(new SheetModel), view_(new QTableView) {
    setObjectName(QStringLiteral("ExcelStandInWindow"));
    // Closing this window must not end the program's event loop.
    setAttribute(Qt::WA_QuitOnClose, false);
    // Parented to the window so it is deleted with it; the view becomes the window's child through
    // the layout below.
    model_->setParent(this);
    view_->setModel(model_);
    // Read-only: cells change only through the automation calls.
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view_->verticalHeader()->setDefaultSectionSize(20);
    view_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view_->horizontalHeader()->setDefaultSectionSize(80);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    resize(720, 480);
}

void SheetWindow::showSheet(std::shared_ptr<const Sheet> sheet, const QString& bookName) {
    setWindowTitle(sheet ? QStringLiteral("%1 - %2").arg(bookName, sheet->name()) : bookName);
    // With no sheet, the default CellRef, A1, is selected.
    const CellRef selected = sheet ? sheet->selection() : CellRef{};
    model_->setSheet(std::move(sheet));
    selectCell(selected);
}

void SheetWindow::cellsChanged(CellRef first, CellRef last) {
    model_->cellsChanged(first, last);
}

void SheetWindow::selectCell(CellRef cell) {
    // Growing first makes sure the index below exists even when the cell lies past the grid's end.
    model_->cellsChanged(cell, cell);
    const QModelIndex at = model_->index(cell.row - 1, cell.column - 1);
    view_->setCurrentIndex(at);
    view_->scrollTo(at);
}

} // namespace excel
