/*
 * Integer reading picks its branch from the prefix alone: a hex prefix sends the rest to ReadHex,
 * anything else goes to ReadDecimal. Real reading is done in two steps. NormalisedReal first
 * checks the text and rebuilds it into a spelling strtold accepts. strtold_l then parses that
 * spelling under a cached "C" locale, so the process locale never changes what the point character
 * is. Only plain spaces are skipped. A tab or any text after the number makes the read fail.
 */
#include "NumberRules.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace vcl {
namespace {

bool IsDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Empty or all-space text gives an empty view. Both readers then reject it: ReadDecimal fails on
// empty text, and NormalisedReal fails when it reaches the end at once.
std::string_view SkipSpaces(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

// Length of the hexadecimal prefix at the start of text, 0 when there is none.
std::size_t HexPrefixLength(std::string_view text) {
    if (text.starts_with('$') || text.starts_with('x') || text.starts_with('X')) return 1;
    if (text.starts_with("0x") || text.starts_with("0X")) return 2;
    return 0;
}

std::optional<std::int32_t> ReadHex(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    std::uint32_t bits = 0;
    int significant = 0;
    for (char c : digits) {
        const int value = HexDigitValue(c);
        if (value < 0) return std::nullopt;
        // Leading zeros are skipped before the count of eight. "000000001" reads as 1, but
        // "100000000" has nine significant digits and fails. "FFFFFFFF" fills all 32 bits and
        // casts to -1, and "0" leaves bits at 0.
        if (significant == 0 && value == 0) continue;
        if (++significant > 8) return std::nullopt;
        bits = (bits << 4) | static_cast<std::uint32_t>(value);
    }
    return static_cast<std::int32_t>(bits);
}

std::optional<std::int32_t> ReadDecimal(std::string_view text) {
    bool negative = false;
    if (text.starts_with('+') || text.starts_with('-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // The negative limit is one larger so that "-2147483648" reads. The limit is checked after
    // every digit, so magnitude never grows past about 21474836489 and cannot overflow the 64-bit
    // value.
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    std::int64_t magnitude = 0;
    for (char c : text) {
        if (!IsDecimalDigit(c)) return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > limit) return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::size_t CountDigits(std::string_view text, std::size_t from) {
    std::size_t end = from;
    while (end < text.size() && IsDecimalDigit(text[end]))
        ++end;
    return end - from;
}

// The text after the blanks, checked against the real rule and rewritten in the form strtold reads in
// the "C" locale: a mantissa with at least one digit, then the exponent if any. Empty when it does
// not follow the rule.
std::optional<std::string> NormalisedReal(std::string_view text) {
    std::string out;
    std::size_t pos = 0;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) out += text[pos++];
    if (pos == text.size()) return std::nullopt;

    const std::size_t whole = CountDigits(text, pos);
    out.append(text.substr(pos, whole));
    pos += whole;
    std::size_t fraction = 0;
    if (pos < text.size() && text[pos] == '.') {
        fraction = CountDigits(text, ++pos);
        out += '.';
        out.append(text.substr(pos, fraction));
        pos += fraction;
    }
    // An empty mantissa gets a "0" so that strtold sees a digit. "." becomes ".0" and "e5" becomes
    // "0e5", while "+" alone was already rejected above.
    if (whole + fraction == 0) out += '0';

    if (pos < text.size() && (text[pos] == 'E' || text[pos] == 'e')) {
        out += 'e';
        ++pos;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) out += text[pos++];
        const std::size_t exponent = CountDigits(text, pos);
        // An exponent needs at least one digit, so "1e" and "1e+" fail.
        if (exponent == 0) return std::nullopt;
        out.append(text.substr(pos, exponent));
        pos += exponent;
    }
    // Anything left unread rejects the whole text, for example the second point in "1.2.3" or a
    // trailing space.
    if (pos != text.size()) return std::nullopt;
    return out;
}

locale_t CLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
    return c;
}

} // namespace

std::optional<std::int32_t> TextToInt(std::string_view text) {
    text = SkipSpaces(text);
    if (const std::size_t prefix = HexPrefixLength(text)) return ReadHex(text.substr(prefix));
    return ReadDecimal(text);
}

std::optional<long double> TextToReal(std::string_view text) {
    const auto normalised = NormalisedReal(SkipSpaces(text));
    if (!normalised) return std::nullopt;
    errno = 0;
    const long double value = strtold_l(normalised->c_str(), nullptr, CLocale());
    // Only overflow is refused, which shows as ERANGE with an infinite result. Underflow also sets
    // ERANGE but keeps its tiny or zero value.
    if (errno == ERANGE && std::isinf(value)) return std::nullopt;
    return value;
}

} // namespace vcl
