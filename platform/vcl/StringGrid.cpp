#include "StringGrid.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>
#include <QTimer>

namespace vcl {

// The fixed top-left cell, drawn like the fixed cells beside it.
class GridCorner : public QWidget {
  public:
    explicit GridCorner(QWidget* parent) : QWidget(parent) {}

    QString text;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QStyleOptionHeader option;
        option.initFrom(this);
        option.rect = rect();
        option.text = text;
        option.textAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        option.position = QStyleOptionHeader::OnlyOneSection;
        style()->drawControl(QStyle::CE_Header, &option, &painter, this);
    }
};

// Reports each typed change at once, not only when the editor closes, and keeps the caret where the
// user is typing: the editor is refreshed from the cell only when the program changed its text.
class GridEditorDelegate : public QStyledItemDelegate {
  public:
    explicit GridEditorDelegate(StringGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override {
        auto* editor = new QLineEdit(parent);
        editor->setFrame(false);
        const QPersistentModelIndex cell(index);
        connect(editor, &QLineEdit::textEdited, grid_, [this, editor, cell](const QString& text) {
            if (!cell.isValid()) return;
            editor->setProperty(kHidingReported, false);
            grid_->model_->setData(cell, text, Qt::EditRole);
            grid_->emitSetEditText(cell, text);
        });
        return editor;
    }

    void setEditorData(QWidget* widget, const QModelIndex& index) const override {
        auto* editor = static_cast<QLineEdit*>(widget);
        const QString text = index.data(Qt::EditRole).toString();
        if (editor->text() == text) return;
        editor->setText(text);
        editor->selectAll();
    }

    // Qt may hand the closing editor's text over more than once (Tab, then the move to the next cell);
    // the hiding is reported once.
    void setModelData(QWidget* widget, QAbstractItemModel* model, const QModelIndex& index) const override {
        if (widget->property(kHidingReported).toBool()) return;
        widget->setProperty(kHidingReported, true);
        const QString text = static_cast<QLineEdit*>(widget)->text();
        model->setData(index, text, Qt::EditRole);
        grid_->emitSetEditText(index, text);
    }

  private:
    static constexpr const char* kHidingReported = "hidingReported";
    StringGrid* grid_;
};

StringGrid::StringGrid(int colCount, int rowCount, QWidget* parent)
    : QTableView(parent), model_(new QStandardItemModel(this)), corner_(new GridCorner(this)) {
    setModel(model_);
    setItemDelegate(new GridEditorDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setCornerButtonEnabled(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    verticalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionsClickable(false);
    verticalHeader()->setSectionsClickable(false);
    setColCount(colCount);
    setRowCount(rowCount);
    setEditing(false);
}

int StringGrid::colCount() const {
    return model_->columnCount() + 1;
}
int StringGrid::rowCount() const {
    return model_->rowCount() + 1;
}

// New fixed cells start empty, as in the window library, not numbered as Qt's headers are.
void StringGrid::setColCount(int count) {
    const int old = model_->columnCount();
    model_->setColumnCount(std::max(count, 1) - 1);
    for (int c = old; c < model_->columnCount(); ++c)
        model_->setHorizontalHeaderItem(c, new QStandardItem);
}

void StringGrid::setRowCount(int count) {
    const int old = model_->rowCount();
    model_->setRowCount(std::max(count, 1) - 1);
    for (int r = old; r < model_->rowCount(); ++r)
        model_->setVerticalHeaderItem(r, new QStandardItem);
}

QString StringGrid::cells(int col, int row) const {
    if (col == 0 && row == 0) return corner_->text;
    if (row == 0) return model_->headerData(col - 1, Qt::Horizontal).toString();
    if (col == 0) return model_->headerData(row - 1, Qt::Vertical).toString();
    return model_->data(model_->index(row - 1, col - 1)).toString();
}

void StringGrid::setCells(int col, int row, const QString& text) {
    if (col < 0 || row < 0 || col >= colCount() || row >= rowCount()) return;
    if (col == 0 && row == 0) {
        corner_->text = text;
        corner_->update();
    } else if (row == 0) {
        model_->setHeaderData(col - 1, Qt::Horizontal, text);
    } else if (col == 0) {
        model_->setHeaderData(row - 1, Qt::Vertical, text);
    } else {
        model_->setData(model_->index(row - 1, col - 1), text, Qt::EditRole);
    }
}

void StringGrid::setEditing(bool on) {
    setEditTriggers(on ? QAbstractItemView::CurrentChanged | QAbstractItemView::AllEditTriggers
                       : QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(on);
}

bool StringGrid::editing() const {
    return editTriggers() != QAbstractItemView::NoEditTriggers;
}

void StringGrid::setDefaultColWidth(int width) {
    horizontalHeader()->setDefaultSectionSize(width);
    verticalHeader()->setFixedWidth(width);
}

void StringGrid::setDefaultRowHeight(int height) {
    verticalHeader()->setDefaultSectionSize(height);
    horizontalHeader()->setFixedHeight(height);
}

int StringGrid::col() const {
    return currentIndex().isValid() ? currentIndex().column() + 1 : -1;
}
int StringGrid::row() const {
    return currentIndex().isValid() ? currentIndex().row() + 1 : -1;
}

void StringGrid::setCurrentCell(int col, int row) {
    setCurrentIndex(model_->index(row - 1, col - 1));
}

void StringGrid::updateGeometries() {
    QTableView::updateGeometries();
    corner_->setGeometry(frameWidth(), frameWidth(), verticalHeader()->width(), horizontalHeader()->height());
    corner_->raise();
}

// The grid holds the focus for a moment also while one editor closes and the next one opens; the
// editor is opened afterwards, and only when the grid still has the focus with no editor of its own.
void StringGrid::focusInEvent(QFocusEvent* event) {
    QTableView::focusInEvent(event);
    if (!editing()) return;
    QTimer::singleShot(0, this, [this] {
        if (!hasFocus() || state() == QAbstractItemView::EditingState) return;
        if (!currentIndex().isValid()) setCurrentIndex(model_->index(0, 0));
        if (currentIndex().isValid()) edit(currentIndex());
    });
}

void StringGrid::emitSetEditText(const QModelIndex& index, const QString& value) {
    emit setEditText(index.column() + 1, index.row() + 1, value);
}

} // namespace vcl
