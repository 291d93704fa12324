#include "Real6.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

namespace {

using Bytes = std::array<uint8_t, 6>;

// The cases need more fraction bits than a double has, such as 1 + 2^-40 - 2^-63, so they are
// built in long double.
long double Pow2(int n) {
    return std::ldexp(1.0L, n);
}

struct RoundingCase {
    const char* name;
    long double value;
    Bytes bytes;         // exponent byte, fraction least significant first, sign on top of the last
    long double rounded; // the value the bytes stand for
};

// 1 + 2^-40 lies half-way between 1 and 1 + 2^-39, the last fraction step, and goes up to a lowest
// fraction byte of 1. 2 - 2^-41 has its dropped bits above the half, so it rounds up and the carry
// out of the fraction gives 2.0 with exponent 0x82. 2^-128, with exponent byte 1, is the smallest
// value.
const RoundingCase kRoundingCases[] = {
    {"one", 1.0L, {0x81, 0, 0, 0, 0, 0}, 1.0L},
    {"minus two and a half", -2.5L, {0x82, 0, 0, 0, 0, 0xA0}, -2.5L},
    {"quarter", 0.25L, {0x7F, 0, 0, 0, 0, 0}, 0.25L},
    {"zero", 0.0L, {0, 0, 0, 0, 0, 0}, 0.0L},
    {"negative zero loses its sign", -0.0L, {0, 0, 0, 0, 0, 0}, 0.0L},
    {"exact 40 bits", 1 + Pow2(-39), {0x81, 1, 0, 0, 0, 0}, 1 + Pow2(-39)},
    {"half goes away from zero", 1 + Pow2(-40), {0x81, 1, 0, 0, 0, 0}, 1 + Pow2(-39)},
    {"negative half goes away from zero", -(1 + Pow2(-40)), {0x81, 1, 0, 0, 0, 0x80}, -(1 + Pow2(-39))},
    {"just below half goes down", 1 + Pow2(-40) - Pow2(-63), {0x81, 0, 0, 0, 0, 0}, 1.0L},
    {"half on an odd last bit goes up", 1 + Pow2(-39) + Pow2(-40), {0x81, 2, 0, 0, 0, 0}, 1 + Pow2(-38)},
    {"carry out of the fraction raises the exponent", 2 - Pow2(-41), {0x82, 0, 0, 0, 0, 0}, 2.0L},
    {"fraction bytes in order",
     1 + Pow2(-1) + Pow2(-16) + Pow2(-39),
     {0x81, 1, 0, 0x80, 0, 0x40},
     1 + Pow2(-1) + Pow2(-16) + Pow2(-39)},
    {"smallest", Pow2(-128), {0x01, 0, 0, 0, 0, 0}, Pow2(-128)},
    {"rounds up to the smallest", Pow2(-128) * (1 - Pow2(-41)), {0x01, 0, 0, 0, 0, 0}, Pow2(-128)},
    {"below the smallest becomes zero", Pow2(-128) * (1 - Pow2(-40)), {0, 0, 0, 0, 0, 0}, 0.0L},
    {"negative tiny becomes unsigned zero", -Pow2(-130), {0, 0, 0, 0, 0, 0}, 0.0L},
    {"largest",
     (2 - Pow2(-39)) * Pow2(126),
     {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
     (2 - Pow2(-39)) * Pow2(126)},
    {"negative largest",
     -(2 - Pow2(-39)) * Pow2(126),
     {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
     -(2 - Pow2(-39)) * Pow2(126)},
};

// Prints only the case's name, so a failure reads by its case.
void PrintTo(const RoundingCase& c, std::ostream* os) {
    *os << c.name;
}

class Real6Rounding : public testing::TestWithParam<RoundingCase> {};

TEST_P(Real6Rounding, GivesTheBytesAndReadsBackExactly) {
    const RoundingCase& c = GetParam();
    const std::optional<Real6> r = Real6::FromLongDouble(c.value);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->bytes, c.bytes);
    // The read-back must equal the rounded value exactly, and it must still do so after conversion
    // to double.
    EXPECT_EQ(r->ToLongDouble(), c.rounded);
    EXPECT_EQ(r->ToDouble(), static_cast<double>(c.rounded));
    // Zero must come back without a sign, including from -0.0 and from negative values too small
    // to keep.
    if (c.rounded == 0) {
        EXPECT_FALSE(std::signbit(r->ToDouble()));
    }
}

// Turns each name into a test name by replacing every character that is not a letter or a digit
// with '_', so "exact 40 bits" becomes exact_40_bits.
INSTANTIATE_TEST_SUITE_P(Table, Real6Rounding, testing::ValuesIn(kRoundingCases), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

TEST(Real6, ValuesOutsideTheRangeHaveNoSixByteReal) {
    const long double outside[] = {
        Pow2(127),
        -Pow2(127),
        (2 - Pow2(-40)) * Pow2(126), // rounds up to 2^127
        1E39L,
        -1E39L,
        std::numeric_limits<long double>::infinity(),
        -std::numeric_limits<long double>::infinity(),
        std::numeric_limits<long double>::quiet_NaN(),
    };
    // Infinities and NaN are refused just like finite values past the largest.
    for (long double v : outside)
        EXPECT_FALSE(Real6::FromLongDouble(v).has_value()) << static_cast<double>(v);
}

// The bounds a typed REAL value is checked against apply to its rounded value.
TEST(Real6, RoundedDecimalValuesNearTheBounds) {
    // 1E35 has no exact six-byte real. Its rounded value lies below it while that of 2E35 lies
    // above it, so a bound of 1E35 is met by what the rounding gives.
    EXPECT_LT(Real6::FromLongDouble(1E35L)->ToLongDouble(), 1E35L);
    EXPECT_GT(Real6::FromLongDouble(2E35L)->ToLongDouble(), 1E35L);
    const std::optional<Real6> minus1E38 = Real6::FromLongDouble(-1E38L);
    ASSERT_TRUE(minus1E38.has_value());
    // -1E38 is inside the range, and its rounding error is at most one part in 2^40.
    EXPECT_LE(std::fabs(minus1E38->ToLongDouble() + 1E38L), 1E38L * Pow2(-40));
    // 1E-40 is below 2^-128, about 2.9E-39, so either sign gives the all-zero real.
    EXPECT_EQ(Real6::FromLongDouble(1E-40L), Real6{});
    EXPECT_EQ(Real6::FromLongDouble(-1E-40L), Real6{});
}

TEST(Real6, ExponentByteZeroIsZeroWhateverTheFraction) {
    // The fraction bytes are set, and so is the top bit of the last byte, yet the value is zero.
    const Real6 r{{0, 0x12, 0x34, 0x56, 0x78, 0x9A}};
    EXPECT_EQ(r.ToLongDouble(), 0.0L);
    EXPECT_FALSE(std::signbit(r.ToDouble()));
}

TEST(Real6, EveryExponentReadsBackThroughDoubleExactly) {
    for (int e = 1; e <= 255; ++e) {
        // Byte 0x01 sets the lowest fraction bit 2^-39, and 0xC0 gives the sign and the 2^-1 bit.
        // With exponent byte 0x81 standing for 2^0, e runs from 2^-128 to 2^126.
        const Real6 r{{uint8_t(e), 0x01, 0x00, 0x00, 0x00, 0xC0}};
        const long double expected = -(1 + Pow2(-1) + Pow2(-39)) * Pow2(e - 129);
        EXPECT_EQ(r.ToLongDouble(), expected) << e;
        EXPECT_EQ(r.ToDouble(), static_cast<double>(expected)) << e;
        EXPECT_EQ(Real6::FromLongDouble(r.ToDouble()), r) << e;
    }
}

} // namespace
