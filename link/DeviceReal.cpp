#include "DeviceReal.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>

namespace MoreCOM {

namespace {

constexpr int kSignificantDigits = 18;

// A value rounded to 18 significant digits: magnitude = digits * 10^(exponent - 17),
// digits below 10^18 (and at least 10^17 unless the value is zero).
struct Decimal18 {
    bool negative;
    uint64_t digits;
    int exponent;
};

// To the nearest, exactly, and with a point whatever the locale says.
Decimal18 RoundTo18Digits(double value) {
    char text[64];
    const char* end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, kSignificantDigits - 1)
            .ptr;
    Decimal18 d{std::signbit(value), 0, 0};
    const char* p = text + (d.negative ? 1 : 0);
    for (; *p != 'e'; ++p)
        if (*p != '.') d.digits = d.digits * 10 + uint64_t(*p - '0');
    std::from_chars(p + (p[1] == '+' ? 2 : 1), end, d.exponent);
    return d;
}

uint64_t PowerOfTen(int n) {
    uint64_t p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

// The decimal separator of the user's number format; a separator of more
// than one byte has no single-byte form and falls back to ".".
char DecimalSeparator() {
    const char* point = std::localeconv()->decimal_point;
    return (point[0] != '\0' && point[1] == '\0') ? point[0] : '.';
}

std::string Scientific(const Decimal18& d, char separator) {
    std::string mantissa = std::to_string(d.digits);
    mantissa.erase(mantissa.find_last_not_of('0') + 1);
    std::string text = d.negative ? "-" : "";
    text += mantissa[0];
    if (mantissa.size() > 1) text += separator + mantissa.substr(1);
    return text + "E" + std::to_string(d.exponent);
}

std::string Fixed(const Decimal18& d, int decimals, char separator) {
    // Round to the last digit shown, judged on the 18 digits, a half away
    // from zero; places behind the 18th significant digit stay "0".
    const int dropped = (kSignificantDigits - 1) - d.exponent - decimals;
    uint64_t kept = d.digits;
    int scale = d.exponent - (kSignificantDigits - 1); // place of kept's last digit
    if (dropped > 0) {
        if (dropped > kSignificantDigits) {
            kept = 0;
        } else {
            const uint64_t unit = PowerOfTen(dropped);
            kept = d.digits / unit + (d.digits % unit >= unit / 2 ? 1 : 0);
        }
        scale = -decimals;
    }

    // Below 10^18 the last digit kept lies at the units or behind the point.
    const int places = -scale;
    std::string all = std::to_string(kept);
    if (int(all.size()) <= places) all.insert(0, places + 1 - all.size(), '0');

    std::string text = (d.negative && kept != 0) ? "-" : "";
    text += all.substr(0, all.size() - places);
    if (decimals > 0) {
        text += separator;
        text += all.substr(all.size() - places);
        text.append(decimals - places, '0');
    }
    return text;
}

} // namespace

std::array<uint8_t, 6> DeviceRealToReal6(std::span<const uint8_t, 4> source) {
    return {source[0], 0, 0, source[3], source[2], source[1]};
}

std::string FormatFixed(double value, uint8_t digits) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    const char separator = DecimalSeparator();
    const Decimal18 d = RoundTo18Digits(value);
    if (d.exponent >= kSignificantDigits) return Scientific(d, separator);
    return Fixed(d, std::min<int>(digits, kSignificantDigits), separator);
}

} // namespace MoreCOM
