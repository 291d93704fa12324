/*
 * Reads and writes registry text in the regedit .reg format, limited to one hive under
 * HKEY_CURRENT_USER. ParseRegText decodes the bytes, joins wrapped lines, checks the header and
 * fills a Tree key by key. FormatRegText writes a Tree back as UTF-8 with CR LF line ends. Names
 * compare without regard to case: Tree indexes keys by their case-folded path but keeps each key's
 * own spelling, and Key keeps its values in insertion order. Errors in a line are thrown as
 * LineError and turned into a message with the line number, so a parse gives either a whole tree
 * or none; deletion lines are rejected because a hive holds only what is present.
 */
#include "RegText.h"

#include <QStringDecoder>
#include <algorithm>

namespace registry {
namespace {

const QString kHeader = QStringLiteral("Windows Registry Editor Version 5.00");
const QString kRoot = QStringLiteral("HKEY_CURRENT_USER");
constexpr qsizetype kHexLineWidth = 76; // regedit wraps hex lines near 80 columns

// The folded path is the map key under which paths match case-insensitively, so {"Software","App"}
// and {"SOFTWARE","app"} name the same entry.
QStringList Folded(const QStringList& path) {
    QStringList folded;
    folded.reserve(path.size());
    for (const QString& component : path)
        folded.append(component.toCaseFolded());
    return folded;
}

bool SameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// ---- reading

class LineError {
  public:
    QString text;
};

[[noreturn]] void Fail(const QString& what) {
    throw LineError{what};
}

// UTF-16LE is recognised only by its FF FE mark, and an odd byte count after it fails; anything
// else is UTF-8 with an optional EF BB BF mark skipped. Any invalid sequence rejects the whole
// file.
std::optional<QString> DecodeText(QByteArrayView bytes) {
    if (bytes.startsWith("\xFF\xFE")) {
        bytes = bytes.sliced(2);
        if (bytes.size() % 2 != 0) return std::nullopt;
        QStringDecoder decoder(QStringDecoder::Utf16LE);
        QString text = decoder(bytes);
        if (decoder.hasError()) return std::nullopt;
        return text;
    }
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes = bytes.sliced(3);
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// Physical lines joined where a line ends with "\" (the wrapped hex lists), with their line numbers.
struct LogicalLine {
    int number;
    QString text;
};

std::vector<LogicalLine> LogicalLines(const QString& text) {
    std::vector<LogicalLine> lines;
    const QStringList physical = text.split(u'\n');
    bool continuing = false;
    for (int i = 0; i < physical.size(); ++i) {
        QString line = physical[i];
        // Stripping the CR makes LF and CR LF files read alike.
        if (line.endsWith(u'\r')) line.chop(1);
        if (continuing) {
            lines.back().text += line.trimmed();
        } else {
            lines.push_back({i + 1, line.trimmed()});
        }
        QString& current = lines.back().text;
        // Section and comment lines never continue, so a comment ending in a backslash does not
        // swallow the next line. For example, "hex:01,02,\" followed by "  03" gives
        // "hex:01,02,03", numbered as the first of the two lines.
        continuing = !current.startsWith(u'[') && !current.startsWith(u';') && current.endsWith(u'\\');
        if (continuing) current.chop(1);
    }
    return lines;
}

QStringList KeyPath(const QString& line) {
    // The caller has checked both brackets; this drops them.
    const QString inside = line.mid(1, line.size() - 2);
    if (inside.startsWith(u'-')) Fail(QStringLiteral("key deletion in a hive"));
    QStringList components = inside.split(u'\\');
    // split always gives at least one element, so front() is safe. The root matches in any case,
    // and "[HKEY_CURRENT_USER]" alone gives an empty path, the root key itself, while a trailing
    // backslash gives an empty component and fails.
    if (!SameName(components.front(), kRoot)) Fail(QStringLiteral("key outside HKEY_CURRENT_USER"));
    components.removeFirst();
    for (const QString& component : components)
        if (component.isEmpty() || !IsValidName(component)) Fail(QStringLiteral("bad key name"));
    return components;
}

// A quoted text from `pos` on, with \\ and \" escapes; `pos` ends after the closing quote.
QString QuotedText(const QString& line, qsizetype& pos) {
    if (pos >= line.size() || line[pos] != u'"') Fail(QStringLiteral("quote expected"));
    QString text;
    for (++pos; pos < line.size(); ++pos) {
        const QChar c = line[pos];
        if (c == u'"') {
            ++pos;
            return text;
        }
        if (c == u'\\') {
            if (++pos >= line.size() || (line[pos] != u'\\' && line[pos] != u'"'))
                Fail(QStringLiteral("unknown escape"));
        }
        text += line[pos];
    }
    // Fail never returns, so the loop's end needs no return value.
    Fail(QStringLiteral("unterminated quote"));
}

int HexDigit(QChar c) {
    if (c >= u'0' && c <= u'9') return c.unicode() - '0';
    if (c >= u'a' && c <= u'f') return c.unicode() - 'a' + 10;
    if (c >= u'A' && c <= u'F') return c.unicode() - 'A' + 10;
    return -1;
}

uint32_t HexNumber(QStringView digits) {
    // At most eight digits keeps the value within 32 bits; "dword:" with nothing after it fails
    // here.
    if (digits.isEmpty() || digits.size() > 8) Fail(QStringLiteral("bad hexadecimal number"));
    uint32_t value = 0;
    for (QChar c : digits) {
        const int d = HexDigit(c);
        if (d < 0) Fail(QStringLiteral("bad hexadecimal number"));
        // Each digit shifts the value by four bits, e.g. "1A" gives 1*16+10 = 26.
        value = value << 4 | static_cast<uint32_t>(d);
    }
    return value;
}

QByteArray HexBytes(QStringView list) {
    QByteArray bytes;
    // "hex:" with nothing after it is empty data.
    if (list.trimmed().isEmpty()) return bytes;
    for (QStringView item : list.split(u',')) {
        item = item.trimmed();
        // A byte has at most two digits, so "100" fails instead of being cut short; an empty item
        // as in "01,,02" fails in HexNumber.
        if (item.size() > 2) Fail(QStringLiteral("bad byte"));
        bytes.append(static_cast<char>(HexNumber(item)));
    }
    return bytes;
}

// String data is UTF-16 units followed by a two-byte NUL terminator.
bool IsTerminatedUtf16(const QByteArray& data) {
    return data.size() >= 2 && data.size() % 2 == 0 && data.endsWith(QByteArray(2, '\0'));
}

Value ValueLine(const QString& line) {
    Value value;
    qsizetype pos = 0;
    // "@" names the default value, which is stored with an empty name.
    if (line.startsWith(u'@')) {
        pos = 1;
    } else {
        value.name = QuotedText(line, pos);
        if (!IsValidName(value.name)) Fail(QStringLiteral("bad value name"));
    }
    while (pos < line.size() && line[pos].isSpace())
        ++pos;
    if (pos >= line.size() || line[pos] != u'=') Fail(QStringLiteral("\"=\" expected"));
    const QString data = line.mid(pos + 1).trimmed();
    if (data.startsWith(u'"')) {
        qsizetype at = 0;
        value.type = REG_SZ;
        value.data = StringData(QuotedText(data, at));
        // at ends just after the closing quote; anything beyond it is trailing text.
        if (at != data.size()) Fail(QStringLiteral("text after the quoted string"));
    } else if (data.startsWith(QStringLiteral("dword:"), Qt::CaseInsensitive)) {
        value.type = REG_DWORD;
        value.data = DwordData(HexNumber(QStringView(data).sliced(6)));
    } else if (data.startsWith(QStringLiteral("hex:"), Qt::CaseInsensitive)) {
        value.type = REG_BINARY;
        value.data = HexBytes(QStringView(data).sliced(4));
    } else if (data.startsWith(QStringLiteral("hex("), Qt::CaseInsensitive)) {
        // For "hex(7):01,02" the type is the hex number between "hex(" and "):", here 7, and the
        // bytes follow the colon.
        const qsizetype close = data.indexOf(QStringLiteral("):"));
        if (close < 0) Fail(QStringLiteral("bad hex type"));
        value.type = HexNumber(QStringView(data).sliced(4, close - 4));
        value.data = HexBytes(QStringView(data).sliced(close + 2));
    } else if (data == u'-') {
        Fail(QStringLiteral("value deletion in a hive"));
    } else {
        Fail(QStringLiteral("unknown value form"));
    }
    return value;
}

// ---- writing

QString Quoted(const QString& text) {
    QString quoted = QStringLiteral("\"");
    for (QChar c : text) {
        if (c == u'\\' || c == u'"') quoted += u'\\';
        quoted += c;
    }
    return quoted + u'"';
}

// The text a REG_SZ holds when a quoted string can carry it exactly.
std::optional<QString> QuotableString(const QByteArray& data) {
    // Only terminated data whose text passes IsValidName is written quoted. An embedded NUL or a
    // lone surrogate fails that test, so such data falls through to a hex(...) line and survives
    // the round trip exactly.
    if (!IsTerminatedUtf16(data)) return std::nullopt;
    // Copied unit by unit: QString::fromUtf16 would take a leading U+FEFF of the value for a byte order mark.
    const QString text(reinterpret_cast<const QChar*>(data.constData()), data.size() / 2 - 1);
    if (!IsValidName(text)) return std::nullopt;
    return text;
}

void AppendHexList(QString& out, QString line, const QByteArray& data) {
    for (qsizetype i = 0; i < data.size(); ++i) {
        // Each byte becomes two lowercase hex digits, zero-padded.
        line += QStringLiteral("%1").arg(static_cast<uint8_t>(data[i]), 2, 16, QChar(u'0'));
        if (i + 1 == data.size()) break;
        line += u',';
        // A line wraps once it reaches 76 characters after a comma; continuation lines start with
        // two spaces, which the reader trims.
        if (line.size() >= kHexLineWidth) {
            out += line + QStringLiteral("\\\r\n");
            line = QStringLiteral("  ");
        }
    }
    out += line + QStringLiteral("\r\n");
}

void AppendValue(QString& out, const Value& value) {
    const QString name = value.name.isEmpty() ? QStringLiteral("@") : Quoted(value.name);
    if (value.type == REG_SZ) {
        if (const auto text = QuotableString(value.data)) {
            out += name + u'=' + Quoted(*text) + QStringLiteral("\r\n");
            return;
        }
    }
    // DWORD data is little-endian, so bytes 78 56 34 12 are written as dword:12345678; data of any
    // other length keeps its exact bytes in a hex(...) line.
    if (value.type == REG_DWORD && value.data.size() == 4) {
        uint32_t number = 0;
        for (int i = 3; i >= 0; --i)
            number = number << 8 | static_cast<uint8_t>(value.data[i]);
        out += name + QStringLiteral("=dword:%1\r\n").arg(number, 8, 16, QChar(u'0'));
        return;
    }
    const QString prefix =
        value.type == REG_BINARY ? QStringLiteral("hex:") : QStringLiteral("hex(%1):").arg(value.type, 0, 16);
    AppendHexList(out, name + u'=' + prefix, value.data);
}

} // namespace

// Names are unique within a key because set() replaces a match, so the first match is the only
// one.
const Value* Key::find(const QString& name) const {
    const auto it =
        std::find_if(values.begin(), values.end(), [&](const Value& v) { return SameName(v.name, name); });
    return it == values.end() ? nullptr : &*it;
}

// Returns false when the value already holds the same type and data, so a caller can tell that
// nothing changed; a replaced value keeps the spelling of its first name.
bool Key::set(const QString& name, uint32_t type, const QByteArray& data) {
    const auto it =
        std::find_if(values.begin(), values.end(), [&](const Value& v) { return SameName(v.name, name); });
    if (it == values.end()) {
        values.push_back({name, type, data});
        return true;
    }
    if (it->type == type && it->data == data) return false;
    it->type = type;
    it->data = data;
    return true;
}

bool Key::erase(const QString& name) {
    const auto it =
        std::find_if(values.begin(), values.end(), [&](const Value& v) { return SameName(v.name, name); });
    if (it == values.end()) return false;
    values.erase(it);
    return true;
}

const Key* Tree::find(const QStringList& path) const {
    const auto it = keys_.find(Folded(path));
    return it == keys_.end() ? nullptr : &it->second;
}

// Every ancestor is created as well, so each parent appears as a section in the file; try_emplace
// leaves existing keys, and their first spelling, untouched.
Key& Tree::create(const QStringList& path) {
    for (qsizetype depth = 1; depth < path.size(); ++depth) {
        const QStringList above = path.first(depth);
        keys_.try_emplace(Folded(above), Key{above, {}});
    }
    return keys_.try_emplace(Folded(path), Key{path, {}}).first->second;
}

// Rejects control characters, DEL and unpaired surrogates; a high surrogate must be followed by a
// low one, and the index then steps over the pair.
bool IsValidName(const QString& name) {
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (c.unicode() < 0x20 || c == u'\x7f' || c.isLowSurrogate()) return false;
        if (c.isHighSurrogate() && !(++i < name.size() && name[i].isLowSurrogate())) return false;
    }
    return true;
}

// The units are copied in the platform's byte order, the same order QuotableString reads back,
// followed by a two-byte terminator; on a little-endian machine "A" becomes 41 00 00 00.
QByteArray StringData(const QString& text) {
    QByteArray data(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return data.append(2, '\0');
}

// Little-endian: 0x12345678 becomes bytes 78 56 34 12.
QByteArray DwordData(uint32_t value) {
    QByteArray data(4, '\0');
    for (int i = 0; i < 4; ++i)
        data[i] = static_cast<char>(value >> (8 * i));
    return data;
}

ParseResult ParseRegText(QByteArrayView bytes) {
    const std::optional<QString> text = DecodeText(bytes);
    if (!text) return {std::nullopt, QStringLiteral("not UTF-8 or UTF-16LE text")};
    Tree tree;
    Key* current = nullptr;
    bool headerSeen = false;
    for (const LogicalLine& line : LogicalLines(*text)) {
        try {
            if (line.text.isEmpty() || line.text.startsWith(u';')) continue;
            if (!headerSeen) {
                // The header must be the first line that is neither blank nor a comment, and it
                // must match exactly, case included.
                if (line.text != kHeader) Fail(QStringLiteral("not a registry file"));
                headerSeen = true;
            } else if (line.text.startsWith(u'[')) {
                if (!line.text.endsWith(u']')) Fail(QStringLiteral("\"]\" expected"));
                // A repeated section reopens the existing key, so its values merge.
                current = &tree.create(KeyPath(line.text));
            } else {
                if (!current) Fail(QStringLiteral("value outside a key"));
                const Value value = ValueLine(line.text);
                // A value repeated in one key replaces the earlier one.
                current->set(value.name, value.type, value.data);
            }
        } catch (const LineError& e) {
            // One bad line fails the whole parse, so no partial tree is returned.
            return {std::nullopt, QStringLiteral("line %1: %2").arg(line.number).arg(e.text)};
        }
    }
    // Text that is empty or holds only comments is not a registry file.
    if (!headerSeen) return {std::nullopt, QStringLiteral("not a registry file")};
    return {std::move(tree), {}};
}

QByteArray FormatRegText(const Tree& tree) {
    // The output is always UTF-8 without a mark, even when the input was UTF-16; the header and
    // each key are followed by a blank line.
    QString out = kHeader + QStringLiteral("\r\n\r\n");
    for (const auto& [folded, key] : tree.keys()) {
        QString section = kRoot;
        for (const QString& component : key.path)
            section += u'\\' + component;
        out += u'[' + section + QStringLiteral("]\r\n");
        for (const Value& value : key.values)
            AppendValue(out, value);
        out += QStringLiteral("\r\n");
    }
    return out.toUtf8();
}

} // namespace registry
