/*
 * Opens a zip archive held in memory with libzip and streams each XML part through expat to an
 * XmlHandler, with namespace prefixes removed. Exceptions thrown by a handler cannot cross expat's
 * C callbacks. Each one is stored, the parser is stopped, and parse() rethrows it once XML_Parse
 * returns. Relationships parts are read with their own handler, which turns every internal target
 * into a part name and refuses any target that climbs out of the package.
 */
#include "ZipXml.h"

#include "Workbook.h"

#include <expat.h>
#include <zip.h>

namespace excel::zipxml {
namespace {

// Bounds what one part may unpack to, so that a small hostile file cannot fill the memory.
constexpr zip_uint64_t MaxPartBytes = 512u << 20;

[[noreturn]] void Invalid(const std::string& what) {
    throw WorkbookError(QString::fromStdString(what));
}

// Expat runs without namespace processing here, so names arrive as written: "x:sheet" becomes
// "sheet".
std::string_view LocalName(const XML_Char* name) {
    std::string_view full(name);
    const auto colon = full.rfind(':');
    return colon == std::string_view::npos ? full : full.substr(colon + 1);
}

struct ParseState {
    XmlHandler& handler;
    // This vector is reused for each element. Its views point into expat's buffers and are valid
    // only during the start callback.
    std::vector<Attribute> attributes;
    std::exception_ptr failure;
    XML_Parser parser;
};

// Once a failure is stored, later callbacks do nothing. Stopping the parser without resume makes
// XML_Parse return with an error, but parse() checks failure first, so the handler's exception
// wins.
template <typename F> void Guarded(ParseState& state, F&& f) {
    if (state.failure) return;
    try {
        f();
    } catch (...) {
        state.failure = std::current_exception();
        XML_StopParser(state.parser, XML_FALSE);
    }
}

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto& state = *static_cast<ParseState*>(data);
    Guarded(state, [&] {
        state.attributes.clear();
        // Expat passes the attributes as name/value pairs, ended by a null name.
        for (const XML_Char** a = attributes; *a; a += 2)
            state.attributes.push_back({LocalName(a[0]), std::string_view(a[1])});
        state.handler.start(LocalName(name), state.attributes);
    });
}

void XMLCALL OnEnd(void* data, const XML_Char* name) {
    auto& state = *static_cast<ParseState*>(data);
    Guarded(state, [&] { state.handler.end(LocalName(name)); });
}

// Expat may split one run of text over several calls, so handlers must join the pieces.
void XMLCALL OnText(void* data, const XML_Char* chars, int length) {
    auto& state = *static_cast<ParseState*>(data);
    Guarded(state, [&] { state.handler.text(std::string_view(chars, static_cast<std::size_t>(length))); });
}

struct ParserDeleter {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};
struct FileDeleter {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// "xl/worksheets/sheet1.xml" -> "xl/worksheets"
std::string FolderOf(const std::string& part) {
    const auto slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash);
}

// A relationship's target, relative to the folder of its source part or absolute, as a part name.
std::string ResolveTarget(const std::string& sourcePart, std::string_view target) {
    std::vector<std::string> segments;
    std::string path = target.starts_with('/') ? std::string(target.substr(1))
                                               : FolderOf(sourcePart) + "/" + std::string(target);
    std::size_t begin = 0;
    // "<=" lets the segment after the last slash be taken, with end at size. begin then becomes
    // size+1 and the loop ends.
    while (begin <= path.size()) {
        const std::size_t end = std::min(path.find('/', begin), path.size());
        const std::string segment = path.substr(begin, end - begin);
        if (segment == "..") {
            if (segments.empty()) Invalid("a relationship leads out of the package");
            segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        begin = end + 1;
    }
    std::string resolved;
    for (const std::string& segment : segments)
        resolved += (resolved.empty() ? "" : "/") + segment;
    return resolved;
}

std::string RelationshipsPart(const std::string& part) {
    const std::string folder = FolderOf(part);
    const std::string file = part.substr(folder.empty() ? 0 : folder.size() + 1);
    // A part with no folder, such as "x.xml", gives "_rels/x.xml.rels".
    return (folder.empty() ? "" : folder + "/") + "_rels/" + file + ".rels";
}

class RelationshipsHandler : public XmlHandler {
  public:
    RelationshipsHandler(const std::string& source, std::vector<Relationship>& out)
        : source_(source), out_(out) {}

    void start(std::string_view name, const std::vector<Attribute>& attributes) override {
        if (name != "Relationship") return;
        Relationship r;
        r.id = AttributeValue(attributes, "Id");
        const std::string_view type = AttributeValue(attributes, "Type");
        // Without any slash, rfind gives npos, and npos+1 wraps to 0, so the whole type is kept.
        r.type = type.substr(type.rfind('/') + 1);
        r.external = AttributeValue(attributes, "TargetMode") == "External";
        const std::string_view target = AttributeValue(attributes, "Target");
        // External targets, such as links, are kept as written and not resolved as part names.
        r.target = r.external ? std::string(target) : ResolveTarget(source_, target);
        out_.push_back(std::move(r));
    }
    void end(std::string_view) override {}
    void text(std::string_view) override {}

  private:
    const std::string& source_;
    std::vector<Relationship>& out_;
};

} // namespace

// The first attribute with the name wins. A missing attribute gives an empty view, the same as an
// empty value.
std::string_view AttributeValue(const std::vector<Attribute>& attributes, std::string_view name) {
    for (const Attribute& a : attributes)
        if (a.name == name) return a.value;
    return {};
}

struct Package::Archive {
    zip_t* zip = nullptr;
    ~Archive() {
        if (zip) zip_discard(zip);
    }
};

Package::Package(std::string_view bytes) : archive_(std::make_unique<Archive>()) {
    zip_error_t error;
    zip_error_init(&error);
    // With freep 0, libzip reads the caller's buffer in place, so the bytes must outlive the
    // Package.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source) {
        archive_->zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
        // On success the archive owns the source; on failure the source must be freed here.
        if (!archive_->zip) zip_source_free(source);
    }
    // The message is copied before zip_error_fini releases it.
    const std::string message = zip_error_strerror(&error);
    zip_error_fini(&error);
    if (!archive_->zip) Invalid("not a spreadsheet package: " + message);
}

Package::~Package() = default;

bool Package::has(const std::string& part) const {
    return zip_name_locate(archive_->zip, part.c_str(), ZIP_FL_NOCASE) >= 0;
}

void Package::parse(const std::string& part, XmlHandler& handler) const {
    const zip_int64_t index = zip_name_locate(archive_->zip, part.c_str(), ZIP_FL_NOCASE);
    if (index < 0) Invalid("missing part " + part);
    // The unique_ptr closes the file on every exit, including the throws below.
    std::unique_ptr<zip_file_t, FileDeleter> file(zip_fopen_index(archive_->zip, index, 0));
    if (!file) Invalid("cannot unpack " + part);
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserDeleter> parser(XML_ParserCreate("UTF-8"));
    if (!parser) throw std::bad_alloc();
    ParseState state{handler, {}, nullptr, parser.get()};
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(parser.get(), OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser.get(), OnText);
    char chunk[65536];
    zip_uint64_t total = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), chunk, sizeof chunk);
        if (n < 0) Invalid("cannot unpack " + part);
        total += static_cast<zip_uint64_t>(n);
        // Unpacked bytes are counted before each chunk is parsed, so a part over 512 MiB fails
        // early.
        if (total > MaxPartBytes) Invalid("part too large: " + part);
        // A read of zero bytes ends the part. The final XML_Parse call, marked last, makes expat
        // report unclosed elements.
        const bool last = n == 0;
        const XML_Status status = XML_Parse(parser.get(), chunk, static_cast<int>(n), last);
        if (state.failure) std::rethrow_exception(state.failure);
        if (status != XML_STATUS_OK)
            Invalid("malformed " + part + ": " + XML_ErrorString(XML_GetErrorCode(parser.get())));
        if (last) break;
    }
}

std::vector<Relationship> RelationshipsOf(const Package& package, const std::string& part) {
    std::vector<Relationship> relationships;
    // The empty part name stands for the package itself, whose relationships are in "_rels/.rels".
    const std::string rels = part.empty() ? std::string("_rels/.rels") : RelationshipsPart(part);
    if (!package.has(rels)) return relationships;
    RelationshipsHandler handler(part, relationships);
    package.parse(rels, handler);
    return relationships;
}

} // namespace excel::zipxml
