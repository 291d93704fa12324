#pragma once

#include <QString>
#include <QTableView>

class QStandardItemModel;

namespace vcl {

class GridCorner;

// The window library's string grid with one fixed row and one fixed column, addressed as it is:
// cells(col, row) with column 0 and row 0 the fixed ones, colCount() and rowCount() counting them.
// The fixed row and column stay in view while the grid scrolls.
//
// With editing on, every cell outside the fixed ones is editable, the cell editor is shown as soon as a
// cell becomes current (always-show-editor) and Tab moves from cell to cell. setEditText() is the
// OnSetEditText event: raised after every change the user makes while typing, and once more when the
// editor is hidden (the user moves to another cell or leaves the grid), each time with the cell already
// holding the text. Text the program puts into a cell raises nothing; when that cell's editor is open
// it shows the new text at once, all of it selected.
class StringGrid : public QTableView {
    Q_OBJECT

  public:
    StringGrid(int colCount, int rowCount, QWidget* parent = nullptr);

    int colCount() const;
    int rowCount() const;
    void setColCount(int count);
    void setRowCount(int count);

    QString cells(int col, int row) const;
    void setCells(int col, int row, const QString& text);

    void setEditing(bool on);
    bool editing() const;

    void setDefaultColWidth(int width);
    void setDefaultRowHeight(int height);

    // The current cell, in grid coordinates; -1 when there is none.
    int col() const;
    int row() const;
    void setCurrentCell(int col, int row);

  signals:
    void setEditText(int col, int row, const QString& value);

  protected:
    void updateGeometries() override;
    void focusInEvent(QFocusEvent* event) override;

  private:
    friend class GridEditorDelegate;
    void emitSetEditText(const QModelIndex& index, const QString& value);

    QStandardItemModel* model_;
    GridCorner* corner_;
};

} // namespace vcl
