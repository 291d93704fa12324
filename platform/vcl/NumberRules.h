#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vcl {

// How the programs read an integer typed or stored as text: leading spaces, then either an optional sign
// and decimal digits within the signed 32-bit range, or a "$", "x", "X", "0x" or "0X" prefix and
// hexadecimal digits (any leading zeros, then at most eight digits, taken as a signed 32-bit pattern).
// Nothing may follow the digits. Empty when the text does not read.
std::optional<std::int32_t> TextToInt(std::string_view text);

// How the programs read a real number: leading spaces, an optional sign, digits with at most one "."
// (either side may be empty) and an optional exponent. The point is "." whatever the locale; a point
// alone or an exponent alone reads as 0; nothing may follow. The result is the correctly rounded
// extended value. Empty when the text does not read or its magnitude is beyond the extended range.
std::optional<long double> TextToReal(std::string_view text);

} // namespace vcl
