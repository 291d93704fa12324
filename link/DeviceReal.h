#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace MoreCOM {

// The instrument's own 4-byte floating format (first byte first): the
// exponent byte biased by 129 (0 means zero), then the sign with the top 7
// fraction bits, then the lower fraction bytes, most significant first.
// The result is the six-byte real of the same value (exponent byte, fraction
// least significant byte first, sign in the top bit of the last byte).
std::array<uint8_t, 6> DeviceRealToReal6(std::span<const uint8_t, 4> source);

// Value in fixed-point notation with `digits` decimals (at most 18 count),
// after rounding to 18 significant digits; from 10^18 on in scientific form
// ("2.5E20"). The decimal separator is that of the user's LC_NUMERIC locale.
std::string FormatFixed(double value, uint8_t digits);

} // namespace MoreCOM
