/*
 * Table-driven tests for vcl::TextToInt, which reads a 32-bit integer, and vcl::TextToReal, which
 * reads a long double; both return nullopt when the text breaks the rule. Each table row runs as
 * its own parameterised case, and the PrintTo overloads make gtest name a failing row by its text
 * in quotes. The remaining tests pin down rounding in the last extended bit and independence from
 * the C locale.
 */
#include "vcl/NumberRules.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

namespace {

using namespace std::string_literals;

struct IntCase {
    std::string text;
    std::optional<std::int32_t> value;
};

// Leading spaces are allowed, but not tabs or trailing characters. A sign is allowed only on
// decimals; hex takes $, x or 0x in any case. Hex reads up to 32 bits and wraps into the signed
// range ("$FFFFFFFF" gives -1), and leading zeros do not count toward that limit. The minimum is
// written as -2147483647 - 1 because 2147483648 does not fit an int literal.
const IntCase kIntCases[] = {
    {"0", 0},
    {"123", 123},
    {"   42", 42},
    {"+7", 7},
    {"-7", -7},
    {"-0", 0},
    {"0000000000000000000012", 12},
    {"2147483647", 2147483647},
    {"-2147483648", -2147483647 - 1},
    {"2147483648", std::nullopt},
    {"-2147483649", std::nullopt},
    {"99999999999999999999", std::nullopt},
    {"$FF", 255},
    {"$ff", 255},
    {"xFF", 255},
    {"XfF", 255},
    {"0xFF", 255},
    {"0XFF", 255},
    {"  $10", 16},
    {"$0", 0},
    {"0x00000000", 0},
    {"$FFFF", 65535},
    {"$FFFFFFFF", -1},
    {"$7FFFFFFF", 2147483647},
    {"$80000000", -2147483647 - 1},
    {"$0000000000FFFFFFFF", -1},
    {"$100000000", std::nullopt},
    {"$123456789", std::nullopt},
    {"", std::nullopt},
    {"    ", std::nullopt},
    {"+", std::nullopt},
    {"-", std::nullopt},
    {"$", std::nullopt},
    {"x", std::nullopt},
    {"0x", std::nullopt},
    {"-$10", std::nullopt},
    {"+0x10", std::nullopt},
    {"$-1", std::nullopt},
    {"$+1", std::nullopt},
    {"--1", std::nullopt},
    {"+-1", std::nullopt},
    {"12 ", std::nullopt},
    {"1 2", std::nullopt},
    {"\t12", std::nullopt},
    {"12\t", std::nullopt},
    {"1.0", std::nullopt},
    {"1e3", std::nullopt},
    {"1,000", std::nullopt},
    {"12abc", std::nullopt},
    {"$G", std::nullopt},
    {"0x0x1", std::nullopt},
    {"00x10", std::nullopt},
    {"0$10", std::nullopt},
    {"$ 10", std::nullopt},
    {"h10", std::nullopt},
    {"10h", std::nullopt},
    {"1\0"s, std::nullopt},
    {"\xD9\xA3", std::nullopt},
};

void PrintTo(const IntCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class TextToIntTest : public testing::TestWithParam<IntCase> {};

TEST_P(TextToIntTest, ReadsByTheIntegerRule) {
    EXPECT_EQ(vcl::TextToInt(GetParam().text), GetParam().value) << '"' << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(Cases, TextToIntTest, testing::ValuesIn(kIntCases));

// In the table below, a lone point or a mantissa with no digits reads as 0 ("E5", "."). An
// exponent with no digits fails, as do a comma, inf and nan. Overflow past the extended range
// fails, while underflow gives 0.
struct RealCase {
    std::string text;
    std::optional<long double> value;
};

// The expected values are the compiler's own correctly rounded extended literals.
const RealCase kRealCases[] = {
    {"1", 1.0L},
    {"1.5", 1.5L},
    {".5", 0.5L},
    {"5.", 5.0L},
    {"  -2.5e2", -250.0L},
    {"+1E+3", 1000.0L},
    {"1e-3", 1e-3L},
    {"0.1", 0.1L},
    {"1.7014117331926443E+38", 1.7014117331926443E+38L},
    {"3.14159265358979323846264338327950288", 3.14159265358979323846264338327950288L},
    {"123456789012345678901234567890", 123456789012345678901234567890.0L},
    {"1.18973149535723176502e+4932", 1.18973149535723176502e+4932L},
    {"3.6451995318824746025e-4951", 3.6451995318824746025e-4951L}, // the smallest subnormal
    {"1e-5000", 0.0L},                                             // below even that: zero
    {"0e99999999999999999999", 0.0L},
    {"000000000000000000000000000000.25", 0.25L},
    {".", 0.0L},
    {"-.", 0.0L},
    {"E5", 0.0L},
    {"e+3", 0.0L},
    {".e5", 0.0L},
    {"  +E1", 0.0L},
    {"", std::nullopt},
    {"   ", std::nullopt},
    {"+", std::nullopt},
    {"-", std::nullopt},
    {"  -", std::nullopt},
    {"E", std::nullopt},
    {"1e", std::nullopt},
    {"1e+", std::nullopt},
    {"1e-", std::nullopt},
    {"1,5", std::nullopt},
    {"1.5 ", std::nullopt},
    {"1 .5", std::nullopt},
    {"\t1", std::nullopt},
    {"1..5", std::nullopt},
    {"1.5.", std::nullopt},
    {"1.0e3.0", std::nullopt},
    {"1e3e3", std::nullopt},
    {"--1", std::nullopt},
    {"$10", std::nullopt},
    {"0x10", std::nullopt},
    {"1d3", std::nullopt},
    {"inf", std::nullopt},
    {"nan", std::nullopt},
    {"infinity", std::nullopt},
    {"1e5000", std::nullopt},
    {"-1e5000", std::nullopt},
    {"1\0"s, std::nullopt},
    {"Нет ответа", std::nullopt},
};

void PrintTo(const RealCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class TextToRealTest : public testing::TestWithParam<RealCase> {};

TEST_P(TextToRealTest, ReadsByTheRealRule) {
    const auto value = vcl::TextToReal(GetParam().text);
    // Presence is asserted first, so the values are dereferenced only when both exist. They are
    // then compared exactly, with no tolerance.
    ASSERT_EQ(value.has_value(), GetParam().value.has_value()) << '"' << GetParam().text << '"';
    if (value) {
        EXPECT_EQ(*value, *GetParam().value) << '"' << GetParam().text << '"';
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TextToRealTest, testing::ValuesIn(kRealCases));

// The two strings differ only in one trailing digit yet round differently, so every digit must
// count and none may be cut off.
TEST(TextToReal, RoundsToNearestEvenInTheLastExtendedBit) {
    // 1 + 2^-64 lies halfway between 1 and the next extended number: ties go to the even one, 1.
    EXPECT_EQ(vcl::TextToReal("1.0000000000000000000542101086242752217003726400434970855712890625"), 1.0L);
    // A hair above the halfway point rounds up.
    EXPECT_EQ(vcl::TextToReal("1.00000000000000000005421010862427522170037264004349708557128906251"),
              std::nextafter(1.0L, 2.0L));
}

TEST(TextToReal, KeepsThePointWhateverTheUsersLocale) {
    // The Russian locale uses a comma as its decimal separator. TextToReal must still take the
    // point and refuse the comma.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    ASSERT_TRUE(std::setlocale(LC_ALL, "ru_RU.UTF-8"))
        << "locale ru_RU.UTF-8 is missing (scripts/setup generates it)";
    const auto point = vcl::TextToReal("1.5");
    const auto comma = vcl::TextToReal("1,5");
    // The locale is restored before the checks, so a failure cannot leave it set for later tests.
    std::setlocale(LC_ALL, before.c_str());
    EXPECT_EQ(point, 1.5L);
    EXPECT_EQ(comma, std::nullopt);
}

} // namespace
