#include "IEEE754.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>

namespace {

using IEEE754::SingleBytes;

double Pow2(int n) {
    return std::ldexp(1.0, n);
}

std::string Hex(const SingleBytes& bytes) {
    char text[12];
    std::snprintf(text, sizeof text, "%02X %02X %02X %02X", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

SingleBytes WireOf(uint32_t w) {
    return {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
}

struct ToWireCase {
    double value;
    SingleBytes wire; // least significant byte first
};

void PrintTo(const ToWireCase& c, std::ostream* os) {
    *os << std::hexfloat << c.value << " -> " << Hex(c.wire);
}

class FloatToIeeeLE : public testing::TestWithParam<ToWireCase> {};

TEST_P(FloatToIeeeLE, GivesTheWireBytes) {
    EXPECT_EQ(IEEE754::FloatToIeeeLE(GetParam().value), GetParam().wire) << GetParam().value;
}

INSTANTIATE_TEST_SUITE_P(
    Table, FloatToIeeeLE,
    testing::Values(ToWireCase{1.0, {0x00, 0x00, 0x80, 0x3F}}, ToWireCase{-2.5, {0x00, 0x00, 0x20, 0xC0}},
                    ToWireCase{0.1, {0xCD, 0xCC, 0xCC, 0x3D}}, ToWireCase{100.0, {0x00, 0x00, 0xC8, 0x42}},
                    ToWireCase{0.0, {0x00, 0x00, 0x00, 0x00}}, ToWireCase{-0.0, {0x00, 0x00, 0x00, 0x00}},
                    // Half-way between two singles goes away from zero, not to the even one.
                    ToWireCase{1 + Pow2(-24), {0x01, 0x00, 0x80, 0x3F}},
                    ToWireCase{-(1 + Pow2(-24)), {0x01, 0x00, 0x80, 0xBF}},
                    // The first rounding, at 39 fraction bits, carries into the
                    // first dropped bit of the second.
                    ToWireCase{1 + Pow2(-24) - Pow2(-41), {0x01, 0x00, 0x80, 0x3F}},
                    ToWireCase{1 + Pow2(-24) - Pow2(-39), {0x00, 0x00, 0x80, 0x3F}},
                    // Only the first dropped bit counts at the second rounding.
                    ToWireCase{1 + Pow2(-23) + Pow2(-25), {0x01, 0x00, 0x80, 0x3F}},
                    // The carry of the rounding runs into the exponent.
                    ToWireCase{(2 - Pow2(-24)) * Pow2(126), {0x00, 0x00, 0x00, 0x7F}},
                    ToWireCase{-(2 - Pow2(-24)) * Pow2(126), {0x00, 0x00, 0x00, 0xFF}},
                    ToWireCase{(2 - Pow2(-23)) * Pow2(126), {0xFF, 0xFF, 0xFF, 0x7E}},
                    ToWireCase{Pow2(-126), {0x00, 0x00, 0x80, 0x00}},
                    // Six-byte reals below the smallest normal single give zero.
                    ToWireCase{Pow2(-127), {0x00, 0x00, 0x00, 0x00}},
                    ToWireCase{-Pow2(-128), {0x00, 0x00, 0x00, 0x00}},
                    ToWireCase{Pow2(-129), {0x00, 0x00, 0x00, 0x00}},
                    ToWireCase{-Pow2(-129), {0x00, 0x00, 0x00, 0x00}}));

TEST(FloatToIeeeLE, ValueBeyondTheSixByteRealThrows) {
    const double outside[] = {Pow2(127), -Pow2(127), (2 - Pow2(-40)) * Pow2(126),
                              std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN()};
    for (double v : outside)
        EXPECT_THROW(IEEE754::FloatToIeeeLE(v), std::overflow_error) << v;
}

struct FromWireCase {
    SingleBytes wire;
    double value;
};

void PrintTo(const FromWireCase& c, std::ostream* os) {
    *os << Hex(c.wire) << " -> " << std::hexfloat << c.value;
}

class IeeeLEToFloat : public testing::TestWithParam<FromWireCase> {};

TEST_P(IeeeLEToFloat, GivesTheValue) {
    const double v = IEEE754::IeeeLEToFloat(GetParam().wire);
    EXPECT_EQ(v, GetParam().value);
    EXPECT_EQ(std::signbit(v), std::signbit(GetParam().value));
}

INSTANTIATE_TEST_SUITE_P(
    Table, IeeeLEToFloat,
    testing::Values(
        FromWireCase{{0x00, 0x00, 0x80, 0x3F}, 1.0}, FromWireCase{{0xCD, 0xCC, 0xCC, 0x3D}, double(0.1f)},
        FromWireCase{{0x00, 0x00, 0x20, 0xC0}, -2.5},
        // Exponent field 254: half the single's value.
        FromWireCase{{0xFF, 0xFF, 0x7F, 0x7F}, (2 - Pow2(-23)) * Pow2(126)},
        FromWireCase{{0x00, 0x00, 0x00, 0x7F}, Pow2(126)}, FromWireCase{{0x00, 0x00, 0x00, 0xFF}, -Pow2(126)},
        // Infinities and NaNs read as finite numbers with their sign.
        FromWireCase{{0x00, 0x00, 0x80, 0x7F}, Pow2(126)}, FromWireCase{{0x00, 0x00, 0x80, 0xFF}, -Pow2(126)},
        FromWireCase{{0x01, 0x00, 0xC0, 0x7F}, (1.5 + Pow2(-23)) * Pow2(126)},
        FromWireCase{{0xFF, 0xFF, 0xFF, 0xFF}, -(2 - Pow2(-23)) * Pow2(126)},
        // Exponent field 0: zero and every subnormal read as +0.0.
        FromWireCase{{0x01, 0x00, 0x00, 0x00}, 0.0}, FromWireCase{{0xFF, 0xFF, 0x7F, 0x00}, 0.0},
        FromWireCase{{0x00, 0x00, 0x00, 0x80}, 0.0}, FromWireCase{{0xFF, 0xFF, 0x7F, 0x80}, 0.0},
        FromWireCase{{0x00, 0x00, 0x80, 0x00}, Pow2(-126)}));

TEST(IeeeBEToReal6, PlacesExponentSignAndFraction) {
    // 3F 80 00 00 is 1.0; C0 20 00 00 is -2.5; the exponent field 255 reads as 254.
    EXPECT_EQ(IEEE754::IeeeBEToReal6(SingleBytes{0x3F, 0x80, 0x00, 0x00}).bytes,
              (std::array<uint8_t, 6>{0x81, 0, 0, 0, 0, 0}));
    EXPECT_EQ(IEEE754::IeeeBEToReal6(SingleBytes{0xC0, 0x20, 0x00, 0x00}).bytes,
              (std::array<uint8_t, 6>{0x82, 0, 0, 0, 0, 0xA0}));
    EXPECT_EQ(IEEE754::IeeeBEToReal6(SingleBytes{0xC1, 0x23, 0x45, 0x67}).bytes,
              (std::array<uint8_t, 6>{0x84, 0, 0, 0x67, 0x45, 0xA3}));
    EXPECT_EQ(IEEE754::IeeeBEToReal6(SingleBytes{0x7F, 0xD2, 0x34, 0x56}).bytes,
              (std::array<uint8_t, 6>{0xFF, 0, 0, 0x56, 0x34, 0x52}));
}

TEST(Real6ToIeeeBE, RoundsOnTheFirstDroppedBitOnly) {
    // 1 + 2^-23 with every lower fraction bit but the first dropped one set: no rounding.
    EXPECT_EQ(IEEE754::Real6ToIeeeBE(Real6{{0x81, 0xFF, 0x7F, 0x01, 0x00, 0x00}}),
              (SingleBytes{0x3F, 0x80, 0x00, 0x01}));
    EXPECT_EQ(IEEE754::Real6ToIeeeBE(Real6{{0x81, 0x00, 0x80, 0x01, 0x00, 0x00}}),
              (SingleBytes{0x3F, 0x80, 0x00, 0x02}));
    // Exponent bytes 1 and 2 have no normal single; non-canonical zeros stay zero.
    EXPECT_EQ(IEEE754::Real6ToIeeeBE(Real6{{0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}), (SingleBytes{0, 0, 0, 0}));
    EXPECT_EQ(IEEE754::Real6ToIeeeBE(Real6{{0x01, 0x00, 0x00, 0x00, 0x00, 0x80}}), (SingleBytes{0, 0, 0, 0}));
    EXPECT_EQ(IEEE754::Real6ToIeeeBE(Real6{{0x00, 0x12, 0x34, 0x56, 0x78, 0x9A}}), (SingleBytes{0, 0, 0, 0}));
    EXPECT_EQ(IEEE754::Real6ToIeeeBE(Real6{{0x03, 0, 0, 0, 0, 0x80}}), (SingleBytes{0x80, 0x80, 0x00, 0x00}));
}

// A normal single below 2^127 reads as exactly the value the processor gives
// it and converts back to the same four bytes.
void ExpectRoundTrip(uint32_t w) {
    const SingleBytes wire = WireOf(w);
    const double value = IEEE754::IeeeLEToFloat(wire);
    ASSERT_EQ(value, double(std::bit_cast<float>(w))) << std::hex << w;
    ASSERT_EQ(IEEE754::FloatToIeeeLE(value), wire) << std::hex << w;
}

TEST(IeeeRoundTrip, EveryExponentAndSignOverASampleOfFractions) {
    constexpr uint32_t kFractionStride = 1021; // prime, so every low bit pattern turns up
    for (uint32_t sign = 0; sign <= 1; ++sign)
        for (uint32_t exponent = 1; exponent <= 253; ++exponent) {
            const uint32_t top = sign << 31 | exponent << 23;
            for (uint32_t f = 0; f < (1u << 23); f += kFractionStride)
                ExpectRoundTrip(top | f);
            for (uint32_t f : {0x000001u, 0x3FFFFFu, 0x400000u, 0x7FFFFEu, 0x7FFFFFu})
                ExpectRoundTrip(top | f);
        }
}

TEST(IeeeRoundTrip, EveryFractionAtTheEndsOfTheRange) {
    for (uint32_t top : {0x00800000u, 0xBF800000u, 0x7E800000u})
        for (uint32_t f = 0; f < (1u << 23); ++f)
            ExpectRoundTrip(top | f);
}

} // namespace
