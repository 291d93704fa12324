/*
 * Rounds a long double into the six-byte real's exponent and 39-bit fraction fields, and rebuilds
 * the value from them with exact scaling.
 */
#include "Real6.h"

#include <cmath>

namespace {

constexpr int kExponentBias = 129;
constexpr int kFractionBits = 39;
constexpr uint64_t kLeadingOne = uint64_t{1} << kFractionBits;

} // namespace

std::optional<Real6> Real6::FromLongDouble(long double value) {
    if (std::isnan(value) || std::isinf(value)) return std::nullopt;
    if (value == 0) return Real6{};

    // |value| = m * 2^binaryExponent with m in [0.5, 1); m * 2^40 is the
    // significand with its 40 bits above the point, the rest below it.
    int binaryExponent = 0;
    const long double m = std::frexp(std::fabs(value), &binaryExponent);
    long double kept = 0;
    // ldexp puts the 40 significant bits in the integer part, which lies in [2^39, 2^40); modf
    // splits off the rest for rounding.
    const long double dropped = std::modf(std::ldexp(m, kFractionBits + 1), &kept);
    uint64_t significand = static_cast<uint64_t>(kept);
    if (dropped >= 0.5L) ++significand;
    // Rounding up 2^40 - 1 reaches 2^40, one bit too wide, so it halves to 2^39 with the exponent
    // raised.
    if (significand == kLeadingOne << 1) {
        significand = kLeadingOne;
        ++binaryExponent;
    }

    // Example: 3.0 gives m 0.75, binaryExponent 2, significand 3·2^38, exponent 130 and fraction
    // 2^38, so byte 5 is 0x40.
    const int exponent = binaryExponent - 1 + kExponentBias;
    if (exponent < 1) return Real6{};
    if (exponent > 255) return std::nullopt;

    const uint64_t fraction = significand - kLeadingOne;
    Real6 result;
    result.bytes[0] = static_cast<uint8_t>(exponent);
    for (int i = 1; i <= 5; ++i)
        result.bytes[i] = static_cast<uint8_t>(fraction >> (8 * (i - 1)));
    if (std::signbit(value)) result.bytes[5] |= 0x80;
    return result;
}

long double Real6::ToLongDouble() const {
    if (bytes[0] == 0) return 0;
    uint64_t fraction = bytes[5] & 0x7F;
    for (int i = 4; i >= 1; --i)
        fraction = fraction << 8 | bytes[i];
    const long double magnitude = std::ldexp(static_cast<long double>(kLeadingOne + fraction),
                                             bytes[0] - kExponentBias - kFractionBits);
    return (bytes[5] & 0x80) ? -magnitude : magnitude;
}
