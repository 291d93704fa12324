#pragma once

#include "Workbook.h"

#include <QAbstractTableModel>
#include <QWidget>
#include <memory>

class QTableView;

namespace excel {

// The grid of one sheet: values as the cells show them, comments as tool tips. It grows as rows and
// columns are written beyond its end.
class SheetModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    void setSheet(std::shared_ptr<const Sheet> sheet);
    const Sheet* sheet() const { return sheet_.get(); }
    // Call after cells of the shown sheet have changed (values or comments).
    void cellsChanged(CellRef first, CellRef last);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    void growTo(CellRef cell);

    std::shared_ptr<const Sheet> sheet_;
    int rows_ = 0;
    int columns_ = 0;
};

// The stand-in's own window: the active sheet of the workbook in use as a grid, scrolled to the
// selected cell. Closing it only hides it, as unchecking the program's "visible" switch would.
class SheetWindow : public QWidget {
    Q_OBJECT
  public:
    SheetWindow();

    void showSheet(std::shared_ptr<const Sheet> sheet, const QString& bookName);
    void cellsChanged(CellRef first, CellRef last);
    void selectCell(CellRef cell);

    SheetModel* model() const { return model_; }
    QTableView* view() const { return view_; }

  private:
    SheetModel* model_;
    QTableView* view_;
};

// Text of a cell value as the grid shows it.
QString DisplayText(const CellValue& value);

} // namespace excel
