/*
 * Serves a small imitation of Excel's automation objects: an application holds workbooks, a
 * workbook its worksheets, a worksheet hands out ranges, and a range its comment. Objects are made
 * fresh on each property read and share the Session and, below the application, the Book and
 * Sheet, so every object for one workbook sees the same content. Each call first passes
 * checkAlive, which refuses once the application has quit, the workbook closed or the sheet left
 * its book. Changes to the sheet the window shows reach it through Session::onShownSheet.
 */
#include "ExcelApplication.h"

#include "SheetWindow.h"
#include "XlsxRead.h"
#include "XlsxWrite.h"
#include "vcl/Paths.h"

#include <QApplication>
#include <QFileInfo>
#include <algorithm>

namespace excel {
namespace {

using automation::CallKind;
using automation::Variant;
using automation::VarType;
using Args = std::span<const Variant>;

constexpr std::int32_t OneWorksheet = -4167; // Excel's code for a workbook of one worksheet, or a worksheet
constexpr qsizetype MaxText = 32767;         // what a cell or a comment may hold

// Every refusal names Excel as its source; it throws and never returns.
[[noreturn]] void Refuse(const QString& description) {
    automation::Refuse(QStringLiteral("Excel"), description);
}

// An argument past the end reads as EmptyParam, so trailing optional arguments may be left off:
// ArgAt(args, 2) with two arguments counts as missing.
Variant ArgAt(Args args, std::size_t i) {
    return i < args.size() ? args[i] : automation::EmptyParam;
}

// An omitted argument and an explicit empty value both count as not given.
bool IsMissing(const Variant& arg) {
    return arg.isOmitted() || arg.isEmpty();
}

QString CheckedText(const Variant& value) {
    QString text = value.toText();
    // 32767 characters pass; 32768 are refused.
    if (text.size() > MaxText) Refuse(QStringLiteral("A text longer than %1 characters").arg(MaxText));
    return text;
}

// A workbook shared by the session list and every object made for it; open turns false on Close or
// Quit and never back, which disconnects those objects.
struct Book {
    Workbook content;
    QString path; // empty until saved
    // What the window shows: BookN for an added workbook, the file name once opened or saved.
    QString name;
    bool open = true;
};

// One running application: its workbooks and its window.
struct Session {
    bool running = true;
    bool visible = false;
    // Counts every Add of the session, closed books included, so the third Add gives Book3 even
    // after Book1 was closed.
    int booksMade = 0;
    std::vector<std::shared_ptr<Book>> books; // the last one is the active workbook
    // Made on the first request to show it; hiding only hides it.
    std::unique_ptr<SheetWindow> window;

    bool isActive(const Book& book) const { return !books.empty() && books.back().get() == &book; }

    void showActiveBook() {
        if (!window) return;
        if (books.empty()) {
            // With no workbook left the window shows no sheet.
            window->showSheet(nullptr, QStringLiteral("Excel"));
            return;
        }
        const Book& book = *books.back();
        window->showSheet(book.content.sheets[book.content.activeSheet], book.name);
    }

    // Keeps the window on what has changed when it shows that sheet.
    template <typename F> void onShownSheet(const Book& book, const Sheet& sheet, F&& update) {
        // Only when a window exists, the book is active and the sheet is its active sheet; any
        // other change needs no redraw.
        if (window && isActive(book) && book.content.sheets[book.content.activeSheet].get() == &sheet)
            update(*window);
    }

    void setVisible(bool value) {
        visible = value;
        if (value && !window) {
            // The window needs a GUI application; under a plain QCoreApplication showing is
            // refused.
            if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
                Refuse(QStringLiteral("No display"));
            window = std::make_unique<SheetWindow>();
            showActiveBook();
        }
        if (window) window->setVisible(value);
    }

    void quit() {
        running = false;
        // Marks every book closed, so workbook and sheet objects still held by clients disconnect
        // too.
        for (const auto& book : books)
            book->open = false;
        books.clear();
        window.reset();
    }

    // Removes the book; whichever book is now last becomes active and is shown.
    void close(const std::shared_ptr<Book>& book) {
        book->open = false;
        std::erase(books, book);
        showActiveBook();
    }
};

// The objects of the server, each answering its own members.
template <typename T> class Object : public automation::Dispatch {
  public:
    // Matches the member name without regard to case and calls the first entry of the requested
    // kind. A name listed only for other kinds, such as a put of Workbooks, fails with member not
    // found; an unlisted name goes to UnknownMember. checkAlive runs first, so even an unknown
    // member on a disconnected object reports the disconnection.
    Variant Invoke(const QString& member, CallKind kind, Args args) override {
        T& self = static_cast<T&>(*this);
        self.checkAlive();
        bool named = false;
        for (const auto& m : T::Members()) {
            if (member.compare(QLatin1StringView(m.name), Qt::CaseInsensitive) != 0) continue;
            named = true;
            if (m.kind == kind) return (self.*m.call)(args);
        }
        if (named)
            throw automation::EOleSysError(QStringLiteral("Member not found"), automation::E_MemberNotFound);
        automation::UnknownMember(member);
    }

  protected:
    struct Member {
        const char* name;
        CallKind kind;
        Variant (T::*call)(Args);
    };
};

[[noreturn]] void Disconnected() {
    Refuse(QStringLiteral("The object invoked has disconnected from its clients."));
}

// What every object below an application refers to.
struct Place {
    std::shared_ptr<Session> session;
    std::shared_ptr<Book> book;

    void checkAlive() const {
        // Quit ends the session and Close ends the book; neither can be undone.
        if (!session->running || !book->open) Disconnected();
    }
    QString mappedPath(const Variant& path) const {
        const QString mapped = vcl::MapWindowsPath(path.toText());
        // A path that vcl::MapWindowsPath cannot map comes back empty and is refused with the path
        // as the client gave it.
        if (mapped.isEmpty()) Refuse(QStringLiteral("Cannot access '%1'.").arg(path.toText()));
        return mapped;
    }
    void saveTo(const QString& path) const {
        try {
            // A failed write becomes an automation refusal naming the path and the reason.
            WriteWorkbook(book->content, path);
        } catch (const WorkbookError& error) {
            Refuse(QStringLiteral("Cannot save '%1': %2").arg(path, error.reason()));
        }
    }
};

struct SheetPlace : Place {
    std::shared_ptr<Sheet> sheet;

    void checkAlive() const {
        Place::checkAlive();
        const auto& sheets = book->content.sheets;
        // The sheet must still be one of its book's sheets, compared by pointer.
        if (std::find(sheets.begin(), sheets.end(), sheet) == sheets.end()) Disconnected();
    }
};

class CommentObject : public Object<CommentObject> {
  public:
    CommentObject(SheetPlace place, CellRef cell) : place_(std::move(place)), cell_(cell) {}

    void checkAlive() const {
        place_.checkAlive();
        // Alive only while its cell has a comment: after ClearComments every call is refused until
        // a comment is added to that cell again.
        if (!place_.sheet->comment(cell_)) Disconnected();
    }

    static std::span<const Member> Members() {
        static const Member members[] = {{"Visible", CallKind::PropertyPut, &CommentObject::PutVisible}};
        return members;
    }

  private:
    Variant PutVisible(Args args) {
        automation::ExpectArgs(args, 1, 1);
        // Only the comment's flag changes; the window is not told.
        place_.sheet->comment(cell_)->visible = args[0].toBool();
        return {};
    }

    SheetPlace place_;
    CellRef cell_;
};

class RangeObject : public Object<RangeObject> {
  public:
    // first is the top-left and last the bottom-right corner, as WorksheetObject::range orders
    // them.
    RangeObject(SheetPlace place, CellRef first, CellRef last)
        : place_(std::move(place)), first_(first), last_(last) {}

    void checkAlive() const { place_.checkAlive(); }
    const SheetPlace& place() const { return place_; }
    CellRef first() const { return first_; }
    CellRef last() const { return last_; }

    static std::span<const Member> Members() {
        // The unnamed entry is the default member; ValueOf reads a Range through it.
        static const Member members[] = {
            {"", CallKind::PropertyGet, &RangeObject::GetValue},
            {"Select", CallKind::Method, &RangeObject::Select},
            {"ClearComments", CallKind::Method, &RangeObject::ClearComments},
            {"AddComment", CallKind::Method, &RangeObject::AddComment},
            {"Comment", CallKind::PropertyGet, &RangeObject::GetComment},
        };
        return members;
    }

  private:
    Variant GetValue(Args args) {
        automation::ExpectArgs(args, 0, 0);
        // Only the first cell is read; an empty cell gives an empty Variant.
        return std::visit(
            [](const auto& value) -> Variant {
                if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::monostate>)
                    return Variant();
                else
                    return Variant(value);
            },
            place_.sheet->value(first_));
    }

    Variant Select(Args args) {
        automation::ExpectArgs(args, 0, 0);
        const Book& book = *place_.book;
        // Selecting works only on the active sheet of the active workbook, the one a window would
        // show.
        if (!place_.session->isActive(book) || book.content.sheets[book.content.activeSheet] != place_.sheet)
            Refuse(QStringLiteral("Select method of Range class failed"));
        // The selection is kept on the sheet even without a window; a window showing the sheet
        // moves to the cell.
        place_.sheet->setSelection(first_);
        place_.session->onShownSheet(book, *place_.sheet,
                                     [&](SheetWindow& window) { window.selectCell(first_); });
        return {};
    }

    Variant ClearComments(Args args) {
        automation::ExpectArgs(args, 0, 0);
        // Covers the whole range, while AddComment and Comment act on its first cell only.
        place_.sheet->clearComments(first_, last_);
        changed();
        return {};
    }

    Variant AddComment(Args args) {
        automation::ExpectArgs(args, 0, 1);
        // A second AddComment on the same cell is refused rather than replacing the comment.
        if (place_.sheet->comment(first_)) Refuse(QStringLiteral("The cell already has a comment"));
        const Variant text = ArgAt(args, 0);
        place_.sheet->setComment(first_,
                                 {text.isOmitted() ? QString() : CheckedText(text), QString(), false});
        changed();
        return Variant(automation::DispatchPtr(std::make_shared<CommentObject>(place_, first_)));
    }

    Variant GetComment(Args args) {
        automation::ExpectArgs(args, 0, 0);
        // A cell without a comment gives an empty Variant, not an object.
        if (!place_.sheet->comment(first_)) return {};
        return Variant(automation::DispatchPtr(std::make_shared<CommentObject>(place_, first_)));
    }

    void changed() {
        place_.session->onShownSheet(*place_.book, *place_.sheet,
                                     [&](SheetWindow& window) { window.cellsChanged(first_, last_); });
    }

    SheetPlace place_;
    CellRef first_;
    CellRef last_;
};

class WorksheetObject : public Object<WorksheetObject> {
  public:
    explicit WorksheetObject(SheetPlace place) : place_(std::move(place)) {}

    void checkAlive() const { place_.checkAlive(); }

    static std::span<const Member> Members() {
        static const Member members[] = {
            {"Cells", CallKind::PropertyGet, &WorksheetObject::GetCells},
            {"Cells", CallKind::PropertyPut, &WorksheetObject::PutCells},
            {"Range", CallKind::PropertyGet, &WorksheetObject::GetRange},
        };
        return members;
    }

  private:
    CellRef cellAt(const Variant& row, const Variant& column) const {
        // The row comes first, then the column; IsOnGrid refuses cells outside the sheet.
        const CellRef cell{row.toInt(), column.toInt()};
        if (!IsOnGrid(cell)) Refuse(QStringLiteral("Application-defined or object-defined error"));
        return cell;
    }

    Variant range(CellRef first, CellRef last) const {
        // Orders the corners so first is top-left: C5 and A2 give a range from A2 to C5.
        return Variant(automation::DispatchPtr(std::make_shared<RangeObject>(
            place_, CellRef{std::min(first.row, last.row), std::min(first.column, last.column)},
            CellRef{std::max(first.row, last.row), std::max(first.column, last.column)})));
    }

    Variant GetCells(Args args) {
        automation::ExpectArgs(args, 2, 2);
        const CellRef cell = cellAt(args[0], args[1]);
        return range(cell, cell);
    }

    Variant PutCells(Args args) {
        automation::ExpectArgs(args, 3, 3);
        const CellRef cell = cellAt(args[0], args[1]);
        // ValueOf runs before the write, so a refused value leaves the cell as it was.
        place_.sheet->setValue(cell, ValueOf(args[2]));
        place_.session->onShownSheet(*place_.book, *place_.sheet,
                                     [&](SheetWindow& window) { window.cellsChanged(cell, cell); });
        return {};
    }

    static CellValue ValueOf(const Variant& value) {
        switch (value.type()) {
        case VarType::Empty:
            return {};
        case VarType::Boolean:
            return value.toBool();
        case VarType::Short:
        case VarType::Integer:
        case VarType::Double:
            // Whole numbers are stored as doubles: 3 given as a Short is kept as 3.0.
            return value.toDouble();
        case VarType::Text:
            return CheckedText(value);
        case VarType::Object:
            // An object is read through its default member; a Range gives its first cell's value.
            return ValueOf(value.Get(""));
        case VarType::Omitted:
            break;
        }
        // Omitted, and any type without a case above, is refused.
        Refuse(QStringLiteral("Application-defined or object-defined error"));
    }

    // A corner of a range: a cell name or a range of this sheet.
    std::pair<CellRef, CellRef> corners(const Variant& arg) const {
        if (arg.type() == VarType::Object) {
            // Only a RangeObject of this same sheet counts; other objects, or ranges of other
            // sheets, are refused.
            const auto other = std::dynamic_pointer_cast<RangeObject>(arg.toObject());
            if (!other || other->place().sheet != place_.sheet)
                Refuse(QStringLiteral("Method 'Range' failed"));
            return {other->first(), other->last()};
        }
        const QString name = arg.toText();
        const auto colon = name.indexOf(u':');
        // Without a colon the name is one cell used as both corners: "B2" gives B2 twice, "A1:C3"
        // gives A1 and C3.
        const auto first = ParseCellName(QStringView(name).left(colon < 0 ? name.size() : colon));
        const auto last = colon < 0 ? first : ParseCellName(QStringView(name).mid(colon + 1));
        if (!first || !last) Refuse(QStringLiteral("Method 'Range' failed"));
        return {*first, *last};
    }

    Variant GetRange(Args args) {
        automation::ExpectArgs(args, 1, 2);
        const auto [first, last] = corners(args[0]);
        if (args.size() == 1) return range(first, last);
        const auto [otherFirst, otherLast] = corners(args[1]);
        // Two arguments give the smallest range around both: Range("B2", "A1:D4") spans A1 to D4.
        return range(CellRef{std::min(first.row, otherFirst.row), std::min(first.column, otherFirst.column)},
                     CellRef{std::max(last.row, otherLast.row), std::max(last.column, otherLast.column)});
    }

    SheetPlace place_;
};

Variant MakeWorksheet(const Place& place, std::shared_ptr<Sheet> sheet) {
    return Variant(
        automation::DispatchPtr(std::make_shared<WorksheetObject>(SheetPlace{place, std::move(sheet)})));
}

class SheetsObject : public Object<SheetsObject> {
  public:
    explicit SheetsObject(Place place) : place_(std::move(place)) {}

    void checkAlive() const { place_.checkAlive(); }

    static std::span<const Member> Members() {
        static const Member members[] = {{"Add", CallKind::Method, &SheetsObject::Add}};
        return members;
    }

  private:
    Variant Add(Args args) {
        automation::ExpectArgs(args, 0, 4);
        const Variant count = ArgAt(args, 2);
        const Variant type = ArgAt(args, 3);
        // Only the defaults pass: the first two arguments missing, a count of one and the
        // one-worksheet type.
        if (!IsMissing(ArgAt(args, 0)) || !IsMissing(ArgAt(args, 1)) ||
            (!IsMissing(count) && count.toInt() != 1) || (!IsMissing(type) && type.toInt() != OneWorksheet))
            Refuse(QStringLiteral("Add method of Sheets class failed"));
        Workbook& content = place_.book->content;
        auto sheet = std::make_shared<Sheet>(unusedName());
        // Inserting at the active index puts the new sheet before the active one; as activeSheet
        // keeps its value, the new sheet becomes active.
        content.sheets.insert(content.sheets.begin() + content.activeSheet, sheet);
        if (place_.session->isActive(*place_.book)) place_.session->showActiveBook();
        return MakeWorksheet(place_, std::move(sheet));
    }

    QString unusedName() const {
        const auto& sheets = place_.book->content.sheets;
        // Starts one past the count and skips taken names: with Sheet1 and Sheet3 it tries Sheet3,
        // then takes Sheet4.
        for (std::size_t n = sheets.size() + 1;; ++n) {
            const QString name = QStringLiteral("Sheet%1").arg(n);
            if (std::none_of(sheets.begin(), sheets.end(), [&](const auto& s) {
                    return s->name().compare(name, Qt::CaseInsensitive) == 0;
                }))
                return name;
        }
    }

    Place place_;
};

class WorkbookObject : public Object<WorkbookObject> {
  public:
    explicit WorkbookObject(Place place) : place_(std::move(place)) {}

    void checkAlive() const { place_.checkAlive(); }

    static std::span<const Member> Members() {
        static const Member members[] = {
            {"WorkSheets", CallKind::PropertyGet, &WorkbookObject::GetWorksheets},
            {"SaveAs", CallKind::Method, &WorkbookObject::SaveAs},
            {"Save", CallKind::Method, &WorkbookObject::Save},
            {"Close", CallKind::Method, &WorkbookObject::Close},
        };
        return members;
    }

  private:
    Variant GetWorksheets(Args args) {
        automation::ExpectArgs(args, 0, 1);
        // Without an argument the collection itself comes back, which offers Add.
        if (args.empty()) return Variant(automation::DispatchPtr(std::make_shared<SheetsObject>(place_)));
        const auto& sheets = place_.book->content.sheets;
        if (args[0].type() == VarType::Text) {
            for (const auto& sheet : sheets)
                if (sheet->name().compare(args[0].toText(), Qt::CaseInsensitive) == 0)
                    return MakeWorksheet(place_, sheet);
        } else {
            // A number counts from 1: with two sheets, 1 and 2 succeed while 0 and 3 are out of
            // range.
            const std::int32_t index = args[0].toInt();
            if (index >= 1 && index <= static_cast<std::int32_t>(sheets.size()))
                return MakeWorksheet(place_, sheets[index - 1]);
        }
        Refuse(QStringLiteral("Subscript out of range"));
    }

    Variant SaveAs(Args args) {
        automation::ExpectArgs(args, 1, 1);
        const QString path = place_.mappedPath(args[0]);
        // Path and name change only after the write succeeded; a refused save leaves the book as
        // it was.
        place_.saveTo(path);
        place_.book->path = path;
        place_.book->name = QFileInfo(path).fileName();
        if (place_.session->isActive(*place_.book)) place_.session->showActiveBook();
        return {};
    }

    Variant Save(Args args) {
        automation::ExpectArgs(args, 0, 0);
        // A workbook that was never opened from or saved to a file must go through SaveAs first.
        if (place_.book->path.isEmpty()) Refuse(QStringLiteral("The workbook has no file yet"));
        place_.saveTo(place_.book->path);
        return {};
    }

    Variant Close(Args args) {
        automation::ExpectArgs(args, 0, 1);
        // A true first argument saves before closing; when that save is refused the book stays
        // open.
        if (!IsMissing(ArgAt(args, 0)) && args[0].toBool()) Save({});
        place_.session->close(place_.book);
        return {};
    }

    Place place_;
};

class WorkbooksObject : public Object<WorkbooksObject> {
  public:
    explicit WorkbooksObject(std::shared_ptr<Session> session) : session_(std::move(session)) {}

    void checkAlive() const {
        if (!session_->running) Disconnected();
    }

    static std::span<const Member> Members() {
        static const Member members[] = {
            {"Open", CallKind::Method, &WorkbooksObject::Open},
            {"Add", CallKind::Method, &WorkbooksObject::Add},
        };
        return members;
    }

  private:
    Variant Open(Args args) {
        automation::ExpectArgs(args, 1, 1);
        // A workbook already open from the same mapped path is made active again without reading
        // the file, so its unsaved changes are kept.
        const QString path = vcl::MapWindowsPath(args[0].toText());
        for (const auto& book : session_->books)
            if (book->path == path) return adopt(book);
        auto book = std::make_shared<Book>();
        try {
            book->content = ReadWorkbookFile(path);
        } catch (const WorkbookError& error) {
            // The refusal names the path as the client gave it.
            Refuse(QStringLiteral("Cannot open '%1': %2").arg(args[0].toText(), error.reason()));
        }
        book->path = path;
        book->name = QFileInfo(path).fileName();
        return adopt(book);
    }

    Variant Add(Args args) {
        automation::ExpectArgs(args, 0, 1);
        const Variant kind = ArgAt(args, 0);
        if (!IsMissing(kind) && kind.toInt() != OneWorksheet)
            Refuse(QStringLiteral("Add method of Workbooks class failed"));
        auto book = std::make_shared<Book>();
        // A new workbook starts with one sheet, Sheet1, and no path.
        book->content.sheets.push_back(std::make_shared<Sheet>(QStringLiteral("Sheet1")));
        book->name = QStringLiteral("Book%1").arg(++session_->booksMade);
        return adopt(book);
    }

    // The workbook becomes the active one.
    Variant adopt(const std::shared_ptr<Book>& book) {
        // Erasing before appending moves an open book to the end without a duplicate and appends a
        // new one once.
        std::erase(session_->books, book);
        session_->books.push_back(book);
        session_->showActiveBook();
        return Variant(automation::DispatchPtr(std::make_shared<WorkbookObject>(Place{session_, book})));
    }

    std::shared_ptr<Session> session_;
};

class ApplicationObject : public Object<ApplicationObject> {
  public:
    // Each application has its own session; nothing is shared between applications.
    ApplicationObject() : session_(std::make_shared<Session>()) {}

    void checkAlive() const {
        if (!session_->running) Disconnected();
    }

    static std::span<const Member> Members() {
        static const Member members[] = {
            {"Visible", CallKind::PropertyPut, &ApplicationObject::PutVisible},
            {"Workbooks", CallKind::PropertyGet, &ApplicationObject::GetWorkbooks},
            {"Quit", CallKind::Method, &ApplicationObject::Quit},
        };
        return members;
    }

  private:
    Variant PutVisible(Args args) {
        automation::ExpectArgs(args, 1, 1);
        session_->setVisible(args[0].toBool());
        return {};
    }

    Variant GetWorkbooks(Args args) {
        automation::ExpectArgs(args, 0, 0);
        return Variant(automation::DispatchPtr(std::make_shared<WorkbooksObject>(session_)));
    }

    Variant Quit(Args args) {
        automation::ExpectArgs(args, 0, 0);
        session_->quit();
        return {};
    }

    std::shared_ptr<Session> session_;
};

} // namespace

automation::DispatchPtr CreateApplication() {
    // Each call starts a separate application with no workbooks and no window.
    return std::make_shared<ApplicationObject>();
}

} // namespace excel
