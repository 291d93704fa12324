/*
 * Rewrites the worksheet parts of a saved package so that each number cell holds the shortest text
 * that reads back as the same double. WriteExactNumbers finds each sheet's part by position and
 * reads it whole. WithExactNumbers then walks the XML text for cell tags and splices in the exact
 * text of the sheet's value, and ReplaceEntry puts the part back. Every failure, from the archive
 * library or from a part that does not read as expected, comes out as WorkbookError through Fail.
 */
#include "ExactNumbers.h"

#include <charconv>
#include <memory>
#include <zip.h>

namespace excel {
namespace {

[[noreturn]] void Fail(const QString& what) {
    throw WorkbookError(what);
}

// zip_discard closes without writing, so an exception leaves the file on disk as it was.
struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct FileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

QString ArchiveError(zip_t* archive) {
    return QString::fromUtf8(zip_strerror(archive));
}

// The library names its worksheet parts by their position in the workbook, from 1.
std::string WorksheetPart(std::size_t index) {
    // Index 0 gives xl/worksheets/sheet1.xml.
    return "xl/worksheets/sheet" + std::to_string(index + 1) + ".xml";
}

std::string ReadEntry(zip_t* archive, zip_uint64_t index) {
    zip_stat_t stat;
    // The size sets the buffer, so an entry without a known size is refused.
    if (zip_stat_index(archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
        Fail(ArchiveError(archive));
    const std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive, index, 0));
    if (!file) Fail(ArchiveError(archive));
    std::string bytes(stat.size, '\0');
    // A short read is a failure, so a part is never rewritten from partial text.
    if (zip_fread(file.get(), bytes.data(), stat.size) != static_cast<zip_int64_t>(stat.size))
        Fail(ArchiveError(archive));
    return bytes;
}

// zlib's default level, at which the library packs its parts.
constexpr zip_uint32_t PackingLevel = 6;

// The part is packed at the library's level. It goes in as a new entry: for an
// entry that was packed the same way before, the archive would take its own slowest level instead.
void ReplaceEntry(zip_t* archive, zip_uint64_t index, const std::string& name, const std::string& bytes) {
    if (zip_delete(archive, index) != 0) Fail(ArchiveError(archive));
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    if (!source) Fail(ArchiveError(archive));
    const zip_int64_t added = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (added < 0) {
        // On failure zip_file_add has not taken the source, so it is freed here; on success the
        // archive owns it.
        zip_source_free(source);
        Fail(ArchiveError(archive));
    }
    if (zip_set_file_compression(archive, added, ZIP_CM_DEFLATE, PackingLevel) != 0)
        Fail(ArchiveError(archive));
}

// The cell of a start tag's attributes ( r="B2" s="1"), or nothing when it is no number cell: a cell
// with a type is a text or a Boolean.
std::optional<CellRef> NumberCellOf(std::string_view attributes) {
    // Any t attribute skips the cell, so only untyped cells are rewritten.
    if (attributes.find(" t=\"") != std::string_view::npos) return std::nullopt;
    constexpr std::string_view Reference = " r=\"";
    const auto begin = attributes.find(Reference);
    if (begin == std::string_view::npos) Fail(QStringLiteral("a cell without its reference"));
    const auto name = attributes.substr(begin + Reference.size());
    // The reference runs to the next quote: r="B2" gives B2.
    const auto cell = ParseCellName(QString::fromLatin1(name.substr(0, name.find('"'))));
    if (!cell) Fail(QStringLiteral("a cell reference that does not read"));
    return cell;
}

} // namespace

std::string ExactNumberText(double value) {
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    if (error != std::errc()) Fail(QStringLiteral("a number without a text"));
    return std::string(text, end);
}

std::string WithExactNumbers(std::string_view part, const Sheet& sheet) {
    constexpr std::string_view CellStart = "<c ";
    constexpr std::string_view ValueStart = "<v>";
    constexpr std::string_view ValueEnd = "</v>";
    std::string out;
    out.reserve(part.size() + part.size() / 8);
    std::size_t done = 0;
    for (auto at = part.find(CellStart); at != std::string_view::npos; at = part.find(CellStart, at)) {
        const auto tagEnd = part.find('>', at);
        if (tagEnd == std::string_view::npos) Fail(QStringLiteral("a cell that does not end"));
        // The text between "<c" and '>': for <c r="B2" s="1"> it is r="B2" s="1" with a leading
        // space, which the attribute searches need.
        const std::optional<CellRef> cell = NumberCellOf(part.substr(at + 2, tagEnd - at - 2));
        at = tagEnd + 1;
        // A self-closing cell such as <c r="A1"/> has no value and is copied as it stands.
        if (!cell || part[tagEnd - 1] == '/') continue;
        if (part.substr(at, ValueStart.size()) != ValueStart)
            Fail(QStringLiteral("a number cell without value"));
        const auto* number = std::get_if<double>(&sheet.value(*cell));
        if (!number) Fail(QStringLiteral("the number cell %1 holds no number").arg(CellName(*cell)));
        const auto valueBegin = at + ValueStart.size();
        const auto valueEnd = part.find(ValueEnd, valueBegin);
        if (valueEnd == std::string_view::npos) Fail(QStringLiteral("a number that does not end"));
        // Copies everything since the last splice up to and including <v>; the old number up to
        // </v> is dropped.
        out.append(part.substr(done, valueBegin - done));
        out += ExactNumberText(*number);
        // The next copy and search start at </v>, so the closing tag and the rest of the cell are
        // kept and no tag is seen twice.
        done = at = valueEnd;
    }
    // The tail after the last value, or the whole part when it has no number cell.
    out.append(part.substr(done));
    return out;
}

void WriteExactNumbers(const Workbook& book, const std::string& path) {
    int error = 0;
    Archive archive(zip_open(path.c_str(), 0, &error));
    if (!archive) {
        zip_error_t reason;
        zip_error_init_with_code(&reason, error);
        const QString text = QString::fromUtf8(zip_error_strerror(&reason));
        zip_error_fini(&reason);
        Fail(text);
    }
    // The archive reads the replaced parts when it is closed.
    std::vector<std::string> parts(book.sheets.size());
    for (std::size_t i = 0; i < book.sheets.size(); ++i) {
        const std::string name = WorksheetPart(i);
        const zip_int64_t index = zip_name_locate(archive.get(), name.c_str(), 0);
        if (index < 0) Fail(QStringLiteral("the sheet %1 was not written").arg(book.sheets[i]->name()));
        parts[i] = WithExactNumbers(ReadEntry(archive.get(), index), *book.sheets[i]);
        ReplaceEntry(archive.get(), index, name, parts[i]);
    }
    if (zip_close(archive.get()) != 0) Fail(ArchiveError(archive.get()));
    // A successful zip_close has freed the archive, so the pointer is let go rather than
    // discarded.
    archive.release();
}

} // namespace excel
