/*
 * Reads an .xlsx package into a Workbook, throwing WorkbookError for anything the in-memory model
 * cannot keep, so that writing it back would not lose content. ReadWorkbook first checks the
 * package's relationships, then parses the shared strings, then the workbook part, then each
 * listed sheet's cells, then its comments and their note shapes. Each part is read by an
 * XmlHandler whose start, end and text calls arrive as the parser walks the XML. The handlers
 * track where they are with flags or an ElementPath, and they build their results as elements
 * close. Any unexpected element, relationship, cell type or value aborts the whole read.
 */
#include "XlsxRead.h"

#include "ZipXml.h"
#include "atomicfile/AtomicFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <set>

namespace excel {
namespace {

using namespace zipxml;

// Every refusal goes through here, so callers rely on it never returning.
[[noreturn]] void Refuse(const QString& what) {
    throw WorkbookError(what);
}

QString Utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool IsOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    for (std::string_view candidate : names)
        if (candidate == name) return true;
    return false;
}

// Parses the whole string or nothing: "12" reads, but "12x", " 12" and "" do not.
template <typename T> std::optional<T> ParseNumber(std::string_view text) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The elements of a handler's part that lie open around the current one.
class ElementPath {
  public:
    void push(std::string_view name) { names_.emplace_back(name); }
    void pop() { names_.pop_back(); }
    std::size_t depth() const { return names_.size(); }
    // The element at the given depth (1 for the root).
    std::string_view at(std::size_t depth) const {
        // Depth 0 or a depth below the open elements gives an empty view, so at(2) can be tested
        // while at the root.
        if (depth == 0 || depth > names_.size()) return {};
        return names_[depth - 1];
    }

  private:
    std::vector<std::string> names_;
};

// The plain text of a string item: its <t> elements, rich-text runs included, phonetic guides left out.
class TextCollector {
  public:
    void start(std::string_view name) {
        // Nested rPh elements are counted, so a t inside any of them is skipped.
        if (name == "rPh") ++phonetic_;
        if (name == "t" && phonetic_ == 0) inText_ = true;
    }
    void end(std::string_view name) {
        if (name == "rPh") --phonetic_;
        if (name == "t") inText_ = false;
    }
    void text(std::string_view chars) {
        if (inText_) text_ += chars;
    }
    // Hands over the text gathered so far and starts afresh; callers also use it to discard
    // leftovers.
    QString take() {
        QString result = Utf8(text_);
        text_.clear();
        return result;
    }

  private:
    std::string text_;
    int phonetic_ = 0;
    bool inText_ = false;
};

class SharedStringsHandler : public XmlHandler {
  public:
    std::vector<QString> strings;

    void start(std::string_view name, const std::vector<Attribute>&) override {
        if (name == "si") inItem_ = true;
        // Everything from the si element on, si included, goes to the collector. The strings are
        // numbered by their order, which is what "s" cells index into.
        if (inItem_) collector_.start(name);
    }
    void end(std::string_view name) override {
        if (inItem_) collector_.end(name);
        // Each si adds exactly one string, empty when it had no text, so the indexes stay aligned.
        if (name == "si") {
            strings.push_back(collector_.take());
            inItem_ = false;
        }
    }
    void text(std::string_view chars) override { collector_.text(chars); }

  private:
    TextCollector collector_;
    bool inItem_ = false;
};

struct SheetEntry {
    QString name;
    std::string relationshipId;
    bool hidden = false;
};

class WorkbookHandler : public XmlHandler {
  public:
    std::vector<SheetEntry> sheets;
    int activeTab = 0;

    void start(std::string_view name, const std::vector<Attribute>& attributes) override {
        path_.push(name);
        // Only the listed children of the root are allowed; any other top-level element would be
        // lost on writing back.
        if (path_.depth() == 2 &&
            !IsOneOf(name, {"fileVersion", "workbookPr", "bookViews", "sheets", "definedNames", "calcPr",
                            "fileRecoveryPr", "extLst", "AlternateContent", "revisionPtr"}) &&
            // Some writers put an empty protection element that protects nothing.
            !(name == "workbookProtection" && attributes.empty()))
            Refuse(QStringLiteral("the workbook holds %1").arg(Utf8(name)));
        // Defined names are refused wherever they appear.
        if (name == "definedName") Refuse(QStringLiteral("the workbook holds defined names"));
        if (name == "workbookView" && path_.at(2) == "bookViews") {
            // A missing or unreadable activeTab means the first sheet; with several views, the
            // last one read wins.
            activeTab = ParseNumber<int>(AttributeValue(attributes, "activeTab")).value_or(0);
        }
        if (name == "sheet" && path_.at(2) == "sheets") AddSheet(attributes);
    }
    void end(std::string_view) override { path_.pop(); }
    void text(std::string_view) override {}

  private:
    void AddSheet(const std::vector<Attribute>& attributes) {
        const std::string_view state = AttributeValue(attributes, "state");
        // Hidden sheets are kept as hidden; very hidden ones are refused.
        if (state == "veryHidden") Refuse(QStringLiteral("the workbook holds a very hidden sheet"));
        // The id is matched later against the workbook part's relationship ids.
        sheets.push_back({Utf8(AttributeValue(attributes, "name")),
                          std::string(AttributeValue(attributes, "id")), state == "hidden"});
    }

    ElementPath path_;
};

class WorksheetHandler : public XmlHandler {
  public:
    WorksheetHandler(Sheet& sheet, const std::vector<QString>& sharedStrings)
        : sheet_(sheet), sharedStrings_(sharedStrings) {}

    void start(std::string_view name, const std::vector<Attribute>& attributes) override {
        path_.push(name);
        if (path_.depth() == 2 &&
            !IsOneOf(name, {"sheetPr", "dimension", "sheetViews", "sheetFormatPr", "cols", "sheetData",
                            "printOptions", "pageMargins", "pageSetup", "headerFooter", "rowBreaks",
                            "colBreaks", "ignoredErrors", "legacyDrawing"}))
            Refuse(QStringLiteral("the sheet %1 holds %2").arg(sheet_.name(), Utf8(name)));
        // Every element below sheetData, at any depth, goes toward building cells.
        if (path_.at(2) == "sheetData") StartInData(name, attributes);
        if (name == "selection" && path_.at(2) == "sheetViews") {
            // An unreadable activeCell leaves the default A1 selection.
            if (const auto cell = ParseCellName(Utf8(AttributeValue(attributes, "activeCell"))))
                sheet_.setSelection(*cell);
        }
    }

    void end(std::string_view name) override {
        // The collector sees the close before the flag drops, so the t closing inside is still
        // counted.
        if (inInline_) inlineText_.end(name);
        if (name == "v") inValue_ = false;
        if (name == "is") inInline_ = false;
        // A cell is stored when it closes, after its v or is content has been gathered.
        if (name == "c" && path_.at(2) == "sheetData") StoreCell();
        path_.pop();
    }

    void text(std::string_view chars) override {
        if (inValue_) value_ += chars;
        if (inInline_) inlineText_.text(chars);
    }

  private:
    void StartInData(std::string_view name, const std::vector<Attribute>& attributes) {
        if (inInline_) inlineText_.start(name);
        if (name == "row") {
            const auto r = AttributeValue(attributes, "r");
            // A row without r follows the previous one; an unreadable r becomes 0 and is refused
            // below. Each row restarts the column count.
            row_ = r.empty() ? row_ + 1 : ParseNumber<int>(r).value_or(0);
            column_ = 0;
            if (row_ < 1 || row_ > MaxRows) Refuse(QStringLiteral("a row off the grid"));
        } else if (name == "c") {
            const auto r = AttributeValue(attributes, "r");
            std::optional<CellRef> cell =
                r.empty() ? std::optional(CellRef{row_, column_ + 1}) : ParseCellName(Utf8(r));
            if (!cell || !IsOnGrid(*cell)) Refuse(QStringLiteral("a cell off the grid"));
            cell_ = *cell;
            column_ = cell->column;
            type_ = AttributeValue(attributes, "t");
            // Per-cell state is reset here, and take() discards inline text left over from an
            // earlier cell.
            value_.clear();
            hasValue_ = false;
            inlineText_.take();
        } else if (name == "v") {
            inValue_ = hasValue_ = true;
        } else if (name == "is") {
            inInline_ = hasValue_ = true;
        } else if (name == "f") {
            // Formulas are refused, since only values are kept.
            Refuse(QStringLiteral("the sheet %1 holds formulas").arg(sheet_.name()));
        }
    }

    void StoreCell() {
        // An inline string is stored even without an is element, as empty text, which clears the
        // cell.
        if (type_ == "inlineStr") {
            sheet_.setValue(cell_, inlineText_.take());
            return;
        }
        // A cell with no v element, such as one carrying only a style, stores nothing.
        if (!hasValue_) return;
        if (type_.empty() || type_ == "n") {
            const auto number = ParseNumber<double>(value_);
            // Infinities and NaN are refused, along with text that is not a number.
            if (!number || !std::isfinite(*number)) Refuse(QStringLiteral("a number that does not read"));
            sheet_.setValue(cell_, *number);
        } else if (type_ == "s") {
            const auto index = ParseNumber<std::size_t>(value_);
            // The index must name one of the si items read earlier, counting from 0.
            if (!index || *index >= sharedStrings_.size()) Refuse(QStringLiteral("a missing shared string"));
            sheet_.setValue(cell_, sharedStrings_[*index]);
        } else if (type_ == "str") {
            sheet_.setValue(cell_, Utf8(value_));
        } else if (type_ == "b" && (value_ == "0" || value_ == "1")) {
            sheet_.setValue(cell_, value_ == "1");
        } else {
            Refuse(QStringLiteral("a cell of type %1").arg(Utf8(type_)));
        }
    }

    Sheet& sheet_;
    const std::vector<QString>& sharedStrings_;
    ElementPath path_;
    int row_ = 0;
    int column_ = 0;
    CellRef cell_;
    std::string type_;
    std::string value_;
    bool hasValue_ = false;
    bool inValue_ = false;
    bool inInline_ = false;
    TextCollector inlineText_;
};

class CommentsHandler : public XmlHandler {
  public:
    explicit CommentsHandler(Sheet& sheet) : sheet_(sheet) {}

    void start(std::string_view name, const std::vector<Attribute>& attributes) override {
        // Authors are numbered by their order in the list, and authorId refers to that index.
        if (name == "author") {
            author_.clear();
            inAuthor_ = true;
        }
        if (name == "comment") {
            const auto cell = ParseCellName(Utf8(AttributeValue(attributes, "ref")));
            if (!cell) Refuse(QStringLiteral("a comment off the grid"));
            cell_ = *cell;
            // A missing authorId means the first author; an index past the list gives the comment
            // no author.
            authorId_ = ParseNumber<std::size_t>(AttributeValue(attributes, "authorId")).value_or(0);
            inComment_ = true;
        }
        // Everything from the comment element on goes to the collector, so only its t text counts.
        if (inComment_) text_.start(name);
    }
    void end(std::string_view name) override {
        if (inComment_) text_.end(name);
        if (name == "author") {
            authors_.push_back(Utf8(author_));
            inAuthor_ = false;
        }
        if (name == "comment") {
            const QString author = authorId_ < authors_.size() ? authors_[authorId_] : QString();
            // Comments start hidden; the note shapes read afterwards may show them.
            sheet_.setComment(cell_, {text_.take(), author, false});
            inComment_ = false;
        }
    }
    void text(std::string_view chars) override {
        if (inAuthor_) author_ += chars;
        if (inComment_) text_.text(chars);
    }

  private:
    Sheet& sheet_;
    std::vector<QString> authors_;
    std::string author_;
    TextCollector text_;
    CellRef cell_;
    std::size_t authorId_ = 0;
    bool inAuthor_ = false;
    bool inComment_ = false;
};

// The legacy drawing of a sheet's comments: one note shape per comment, which says whether the comment
// is shown. A shape of any other kind is a drawing the stand-in cannot keep.
class CommentShapesHandler : public XmlHandler {
  public:
    std::set<CellRef> visible;

    void start(std::string_view name, const std::vector<Attribute>& attributes) override {
        if (name == "shape") {
            shape_ = Shape{};
            inShape_ = true;
        }
        if (!inShape_) return;
        // Only a shape whose client data is of type Note counts as a comment.
        if (name == "ClientData") shape_.note = AttributeValue(attributes, "ObjectType") == "Note";
        // The presence of a Visible element marks the note shown, whatever it contains.
        if (name == "Visible") shape_.visible = true;
        if (name == "Row" || name == "Column") {
            number_.clear();
            inNumber_ = true;
        }
    }
    void end(std::string_view name) override {
        if (name == "Row" || name == "Column") {
            // The drawing counts rows and columns from 0, so Row 2 and Column 1 is cell B3. An
            // unreadable number becomes 0, which matches no comment.
            const int value = ParseNumber<int>(number_).value_or(-1);
            (name == "Row" ? shape_.cell.row : shape_.cell.column) = value + 1;
            inNumber_ = false;
        }
        if (name == "shape") {
            // Any shape that is not a note refuses the workbook.
            if (!shape_.note) Refuse(QStringLiteral("a drawing other than comments"));
            if (shape_.visible) visible.insert(shape_.cell);
            inShape_ = false;
        }
    }
    void text(std::string_view chars) override {
        if (inNumber_) number_ += chars;
    }

  private:
    struct Shape {
        CellRef cell{0, 0};
        bool note = false;
        bool visible = false;
    };
    Shape shape_;
    std::string number_;
    bool inShape_ = false;
    bool inNumber_ = false;
};

void CheckRelationships(const std::vector<Relationship>& relationships,
                        std::initializer_list<std::string_view> allowed, const QString& where) {
    // An external target or a type outside the list refuses the read; an empty list allows no
    // relationships at all.
    for (const Relationship& r : relationships)
        if (r.external || !IsOneOf(r.type, allowed))
            Refuse(QStringLiteral("%1 holds %2").arg(where, QString::fromStdString(r.type)));
}

const Relationship* Find(const std::vector<Relationship>& relationships, std::string_view type) {
    // Only the first relationship of that type is returned.
    for (const Relationship& r : relationships)
        if (r.type == type) return &r;
    return nullptr;
}

void ReadComments(const Package& package, const std::string& sheetPart, Sheet& sheet) {
    const std::vector<Relationship> relationships = RelationshipsOf(package, sheetPart);
    const QString where = QStringLiteral("the sheet ") + sheet.name();
    CheckRelationships(relationships, {"comments", "vmlDrawing", "printerSettings"}, where);
    // Comments are read first so the shapes below can mark them visible.
    if (const Relationship* comments = Find(relationships, "comments")) {
        CommentsHandler handler(sheet);
        package.parse(comments->target, handler);
    }
    for (const Relationship& r : relationships) {
        if (r.type != "vmlDrawing") continue;
        // A comment drawing must itself link to nothing.
        CheckRelationships(RelationshipsOf(package, r.target), {}, where);
        CommentShapesHandler shapes;
        package.parse(r.target, shapes);
        for (const CellRef& cell : shapes.visible)
            if (Comment* comment = sheet.comment(cell)) comment->visible = true;
    }
}

} // namespace

Workbook ReadWorkbook(std::string_view bytes) {
    const Package package(bytes);
    const std::vector<Relationship> root = RelationshipsOf(package, "");
    // Document properties and the thumbnail hold no content; they are not written back.
    CheckRelationships(
        root, {"officeDocument", "core-properties", "extended-properties", "custom-properties", "thumbnail"},
        "the package");
    const Relationship* main = Find(root, "officeDocument");
    if (!main) Refuse(QStringLiteral("not a spreadsheet package"));

    const std::vector<Relationship> parts = RelationshipsOf(package, main->target);
    CheckRelationships(parts, {"worksheet", "styles", "theme", "sharedStrings", "calcChain"}, "the workbook");
    SharedStringsHandler strings;
    // Shared strings are read before any sheet, since "s" cells look them up by index.
    if (const Relationship* shared = Find(parts, "sharedStrings")) package.parse(shared->target, strings);
    WorkbookHandler index;
    package.parse(main->target, index);
    if (index.sheets.empty()) Refuse(QStringLiteral("a workbook without sheets"));

    Workbook book;
    std::set<QString> names;
    for (const SheetEntry& entry : index.sheets) {
        // Names must be non-empty and differ ignoring case: "Data" and "data" in one workbook
        // refuse it.
        if (entry.name.isEmpty() || !names.insert(entry.name.toCaseFolded()).second)
            Refuse(QStringLiteral("a sheet without a name of its own"));
        // The sheet's id must name a worksheet relationship of the workbook part.
        const auto part = std::find_if(parts.begin(), parts.end(), [&](const Relationship& r) {
            return r.id == entry.relationshipId && r.type == "worksheet";
        });
        if (part == parts.end()) Refuse(QStringLiteral("the sheet %1 is missing").arg(entry.name));
        auto sheet = std::make_shared<Sheet>(entry.name);
        sheet->setHidden(entry.hidden);
        WorksheetHandler cells(*sheet, strings.strings);
        package.parse(part->target, cells);
        // Comments are read after the cells, into the same sheet.
        ReadComments(package, part->target, *sheet);
        book.sheets.push_back(std::move(sheet));
    }
    // An activeTab past the last sheet, or negative, falls back to the first.
    book.activeSheet =
        index.activeTab >= 0 && index.activeTab < static_cast<int>(book.sheets.size()) ? index.activeTab : 0;
    return book;
}

Workbook ReadWorkbookFile(const QString& path) {
    const atomicfile::FileRead file = atomicfile::ReadWholeFile(path);
    // An unreadable file is reported with the system's text for its error number.
    if (file.status != atomicfile::FileRead::Ok)
        Refuse(QStringLiteral("cannot read %1: %2")
                   .arg(path, QString::fromLocal8Bit(std::strerror(file.error))));
    return ReadWorkbook(file.bytes);
}

} // namespace excel
