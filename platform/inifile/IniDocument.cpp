#include "IniDocument.h"

#include "vcl/Win1251.h"

namespace inifile {
namespace {

// A CR counts as a blank: a last line that ends in a lone CR must read the same once a line end is
// appended behind it and the two form a CR LF.
std::string_view Trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

struct Classified {
    enum Kind { Header, Key, Other } kind = Other;
    std::string_view name, value;
};

Classified Classify(std::string_view text) {
    const std::string_view line = Trimmed(text);
    if (line.starts_with('[')) return {Classified::Header, Trimmed(line.substr(1, line.find(']') - 1)), {}};
    if (line.starts_with(';')) return {};
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) return {};
    const std::string_view name = Trimmed(line.substr(0, equals));
    if (name.empty()) return {};
    return {Classified::Key, name, Trimmed(line.substr(equals + 1))};
}

// Names from the file and from the caller meet here: Windows-1251 bytes, blanks trimmed, case folded.
QString Folded(std::string_view name) {
    return vcl::FromAnsi(Trimmed(name)).toCaseFolded();
}

bool IsBlank(std::string_view text) {
    return Trimmed(text).empty();
}

} // namespace

Document::Document(std::string_view bytes) {
    sections_.emplace_back(); // the lines before the first section
    size_t pos = 0;
    while (pos < bytes.size()) {
        Line line;
        const size_t lf = bytes.find('\n', pos);
        if (lf == std::string_view::npos) {
            line.text = bytes.substr(pos);
            pos = bytes.size();
        } else {
            const bool crlf = lf > pos && bytes[lf - 1] == '\r';
            line.text = bytes.substr(pos, lf - pos - (crlf ? 1 : 0));
            line.end = crlf ? "\r\n" : "\n";
            pos = lf + 1;
        }
        if (newline_.empty()) newline_ = line.end;
        const Classified parsed = Classify(line.text);
        if (parsed.kind == Classified::Header) {
            sections_.emplace_back();
            const QString name = Folded(parsed.name);
            if (!sectionIndex_.contains(name)) sectionIndex_.insert(name, sections_.size() - 1);
        } else if (parsed.kind == Classified::Key && sections_.size() > 1) {
            Section& section = sections_.back();
            const QString name = Folded(parsed.name);
            if (!section.keys.contains(name)) section.keys.insert(name, section.lines.size());
        }
        sections_.back().lines.push_back(std::move(line));
    }
    if (newline_.empty()) newline_ = "\r\n"; // a new file, or one without line ends, as Windows writes it
}

std::optional<std::string> Document::Get(const QString& section, const QString& key) const {
    const auto s = sectionIndex_.constFind(Folded(vcl::ToAnsi(section)));
    if (s == sectionIndex_.cend()) return std::nullopt;
    const Section& found = sections_[*s];
    const auto k = found.keys.constFind(Folded(vcl::ToAnsi(key)));
    if (k == found.keys.cend()) return std::nullopt;
    std::string_view value = Classify(found.lines[*k].text).value;
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

void Document::Set(const QString& section, const QString& key, const std::string& value) {
    const std::string sectionName = vcl::ToAnsi(section);
    const std::string keyName = vcl::ToAnsi(key);
    const auto s = sectionIndex_.constFind(Folded(sectionName));
    Section& target =
        s == sectionIndex_.cend() ? AddSection(std::string(Trimmed(sectionName))) : sections_[*s];

    const QString folded = Folded(keyName);
    if (const auto k = target.keys.constFind(folded); k != target.keys.cend()) {
        Line& line = target.lines[*k];
        line.text = std::string(Classify(line.text).name) + "=" + value;
        return;
    }
    // After the last non-blank line, so blank lines before the next section stay where they are. Every
    // key line lies before that place, so no index in `keys` moves.
    size_t last = target.lines.size() - 1;
    while (IsBlank(target.lines[last].text))
        --last; // the header line is never blank
    if (target.lines[last].end.empty()) target.lines[last].end = newline_;
    target.lines.insert(target.lines.begin() + static_cast<std::ptrdiff_t>(last + 1),
                        Line{std::string(Trimmed(keyName)) + "=" + value, newline_});
    target.keys.insert(folded, last + 1);
}

Document::Section& Document::AddSection(const std::string& name) {
    EndLastLine();
    // A blank line between the sections, unless the file already ends with one.
    Section* last = nullptr;
    for (Section& section : sections_)
        if (!section.lines.empty()) last = &section;
    if (last && !IsBlank(last->lines.back().text)) last->lines.push_back({"", newline_});

    Section& added = sections_.emplace_back();
    added.lines.push_back({"[" + name + "]", newline_});
    sectionIndex_.insert(Folded(name), sections_.size() - 1);
    return added;
}

void Document::EndLastLine() {
    for (auto section = sections_.rbegin(); section != sections_.rend(); ++section) {
        if (section->lines.empty()) continue;
        if (section->lines.back().end.empty()) section->lines.back().end = newline_;
        return;
    }
}

std::string Document::Text() const {
    std::string text;
    for (const Section& section : sections_)
        for (const Line& line : section.lines)
            text += line.text + line.end;
    return text;
}

} // namespace inifile
