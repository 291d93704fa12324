#pragma once

#include "Real6.h"

#include <array>
#include <cstdint>
#include <span>

// Conversions between floating values and the IEEE-754 single in which the
// instruments exchange real parameters. Every conversion passes through the
// six-byte real, and its roundings and limits follow from it.
namespace IEEE754 {

using SingleBytes = std::array<uint8_t, 4>;

// Six-byte real -> single, most significant byte first; the fraction is cut
// to 23 bits, a half rounded away from zero. Six-byte reals below the
// smallest normal single (exponent byte 0 to 2) give the single zero.
SingleBytes Real6ToIeeeBE(const Real6& source);

// Single, most significant byte first -> six-byte real. Exponent field 0
// (zero and subnormals) reads as zero; 254 and 255 (2^127 and up,
// infinities, NaNs) read with the exponent of 2^126.
Real6 IeeeBEToReal6(std::span<const uint8_t, 4> source);

// Value -> single, least significant byte first, rounded twice: to the
// six-byte real first, then to the single. The rounded magnitude must lie
// below 2^127; a larger value throws std::overflow_error, as the run time's
// conversion to the six-byte real does.
SingleBytes FloatToIeeeLE(double value);

// Single, least significant byte first -> its value through the six-byte real.
double IeeeLEToFloat(std::span<const uint8_t, 4> source);

} // namespace IEEE754
