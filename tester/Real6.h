#pragma once

#include <array>
#include <cstdint>
#include <optional>

// The run time's six-byte floating format. Byte 0 is the exponent biased by
// 129 (0 means the value zero); bytes 1 to 5 hold a 39-bit fraction with an
// implicit leading one, least significant byte first; the sign is the top bit
// of byte 5. Value: (-1)^s * (1 + f / 2^39) * 2^(e - 129).
struct Real6 {
    std::array<uint8_t, 6> bytes{};

    // Converts as the run time does: 40 significant bits, a half rounded away
    // from zero (a carry out of the fraction raises the exponent); a magnitude
    // below 2^-128 after rounding becomes the zero of all bytes 0, sign
    // dropped. Empty when no six-byte real holds the rounded value (2^127 or
    // more in magnitude, or not a number).
    static std::optional<Real6> FromLongDouble(long double value);

    // Both are exact: every six-byte real is a double.
    long double ToLongDouble() const;
    double ToDouble() const { return static_cast<double>(ToLongDouble()); }

    bool operator==(const Real6&) const = default;
};
