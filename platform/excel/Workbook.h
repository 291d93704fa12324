#pragma once

#include <QString>
#include <compare>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

// The content of a workbook as the spreadsheet stand-in keeps it in memory: sheets of cells holding a
// number, a text or a Boolean, and comments with their visibility. Formatting is not kept.
namespace excel {

// The grid of the Office Open XML format.
inline constexpr int MaxRows = 1048576;
inline constexpr int MaxColumns = 16384;

// Rows and columns count from 1.
struct CellRef {
    int row = 1;
    int column = 1;
    auto operator<=>(const CellRef&) const = default;
};

bool IsOnGrid(CellRef cell);
// "A1" notation: column letters then the row number ("IT65501"); nothing when it does not read or
// lies off the grid.
std::optional<CellRef> ParseCellName(QStringView name);
QString CellName(CellRef cell);
QString ColumnName(int column);

using CellValue = std::variant<std::monostate, double, QString, bool>;

struct Comment {
    QString text;
    QString author;
    bool visible = false;
    bool operator==(const Comment&) const = default;
};

class Sheet {
  public:
    explicit Sheet(QString name) : name_(std::move(name)) {}

    const QString& name() const { return name_; }
    bool hidden() const { return hidden_; }
    void setHidden(bool hidden) { hidden_ = hidden; }

    // An empty value (or an empty text) removes the cell's value.
    const CellValue& value(CellRef cell) const;
    void setValue(CellRef cell, CellValue value);

    const Comment* comment(CellRef cell) const;
    Comment* comment(CellRef cell);
    void setComment(CellRef cell, Comment comment);
    // Removes the comments of the cells from `first` to `last`.
    void clearComments(CellRef first, CellRef last);

    CellRef selection() const { return selection_; }
    void setSelection(CellRef cell) { selection_ = cell; }

    // The last row and column that hold a value or a comment (0 on an empty sheet).
    int lastRow() const;
    int lastColumn() const;

    // Cells with a value in each row, ordered by column; rows in order.
    using Row = std::vector<std::pair<int, CellValue>>;
    const std::map<int, Row>& rows() const { return rows_; }
    const std::map<CellRef, Comment>& comments() const { return comments_; }

    bool operator==(const Sheet&) const = default;

  private:
    QString name_;
    bool hidden_ = false;
    CellRef selection_;
    std::map<int, Row> rows_;
    std::map<CellRef, Comment> comments_;
};

struct Workbook {
    std::vector<std::shared_ptr<Sheet>> sheets;
    int activeSheet = 0; // index into sheets
};

// A workbook that cannot be read, or holds what the stand-in could not write back unchanged.
class WorkbookError : public std::runtime_error {
  public:
    explicit WorkbookError(const QString& reason);
    QString reason() const { return QString::fromStdString(what()); }
};

} // namespace excel
