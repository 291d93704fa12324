/*
 * Moves bit fields between the IEEE single and the six-byte real. The exponent is rebiased by 2
 * and the top 23 fraction bits are copied. The little-endian functions reverse the byte order
 * around these, and values reach a single only through Real6.
 */
#include "IEEE754.h"

#include <algorithm>
#include <stdexcept>

namespace IEEE754 {

SingleBytes Real6ToIeeeBE(const Real6& source) {
    const uint8_t e = source.bytes[0];
    uint32_t w = 0;
    // Field e - 2 keeps the power, since 2^(e-129) is 2^((e-2)-127); for example, byte 130 gives
    // field 128.
    if (e >= 3) {
        const uint32_t sign = source.bytes[5] >> 7;
        const uint32_t top23 =
            uint32_t{source.bytes[5] & 0x7Fu} << 16 | uint32_t{source.bytes[4]} << 8 | source.bytes[3];
        w = sign << 31 | uint32_t(e - 2) << 23 | top23;
        // The first dropped bit alone decides; the carry may run into the
        // exponent.
        if (source.bytes[2] & 0x80) ++w;
    }
    return {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)};
}

Real6 IeeeBEToReal6(std::span<const uint8_t, 4> source) {
    const uint8_t s = source[0] >> 7;
    const int exponentField = (source[0] & 0x7F) << 1 | source[1] >> 7;
    uint8_t e = 0;
    // Field 254 would need byte 256, so it clamps to 255.
    if (exponentField >= 254)
        e = 255;
    else if (exponentField >= 1)
        e = uint8_t(exponentField + 2);

    Real6 dest;
    dest.bytes = {e, 0, 0, source[3], source[2], uint8_t(s << 7 | (source[1] & 0x7F))};
    return dest;
}

SingleBytes FloatToIeeeLE(double value) {
    const std::optional<Real6> rounded = Real6::FromLongDouble(value);
    // NaN and infinities also throw here, since FromLongDouble refuses them.
    if (!rounded) throw std::overflow_error("floating value out of the six-byte real's range");
    SingleBytes dest = Real6ToIeeeBE(*rounded);
    std::reverse(dest.begin(), dest.end());
    return dest;
}

double IeeeLEToFloat(std::span<const uint8_t, 4> source) {
    const SingleBytes bigEndian = {source[3], source[2], source[1], source[0]};
    return IeeeBEToReal6(bigEndian).ToDouble();
}

} // namespace IEEE754
