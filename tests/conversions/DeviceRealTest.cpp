#include "DeviceReal.h"
#include "IEEE754.h"
#include "Real6.h"
#include "ScopedLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <iomanip>
#include <limits>
#include <ostream>

namespace {

// Gives 2^n exactly, for values a decimal literal could not write precisely.
double Pow2(int n) {
    return std::ldexp(1.0, n);
}

// One conversion: the device bytes, the six-byte real expected from them, and the value both stand
// for.
struct DeviceRealCase {
    std::array<uint8_t, 4> device;
    std::array<uint8_t, 6> real6;
    double value;
};

TEST(DeviceRealToReal6, KeepsTheExponentAndReversesTheFraction) {
    // The exponent byte stays first and two zero bytes follow, then the three fraction bytes in
    // reverse order. For example 82 A0 00 00 keeps exponent 0x82 and moves A0 last; its top bit is
    // the sign and its 0x20 is a quarter, so the value is -(1.25) * 2 = -2.5. Exponent byte 0
    // reads as 0.0 whatever the fraction.
    const DeviceRealCase cases[] = {
        {{0x81, 0x00, 0x00, 0x00}, {0x81, 0, 0, 0x00, 0x00, 0x00}, 1.0},
        {{0x82, 0xA0, 0x00, 0x00}, {0x82, 0, 0, 0x00, 0x00, 0xA0}, -2.5},
        {{0x7F, 0x00, 0x00, 0x00}, {0x7F, 0, 0, 0x00, 0x00, 0x00}, 0.25},
        {{0x00, 0x12, 0x34, 0x56}, {0x00, 0, 0, 0x56, 0x34, 0x12}, 0.0},
        {{0x83, 0x12, 0x34, 0x56}, {0x83, 0, 0, 0x56, 0x34, 0x12}, (1 + 0x123456 * Pow2(-23)) * 4},
        {{0x01, 0x00, 0x00, 0x00}, {0x01, 0, 0, 0x00, 0x00, 0x00}, Pow2(-128)},
        {{0xFF, 0x7F, 0xFF, 0xFF}, {0xFF, 0, 0, 0xFF, 0xFF, 0x7F}, (2 - Pow2(-23)) * Pow2(126)},
        {{0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0, 0, 0xFF, 0xFF, 0xFF}, -(2 - Pow2(-23)) * Pow2(126)},
    };
    for (const DeviceRealCase& c : cases) {
        const Real6 r{MoreCOM::DeviceRealToReal6(c.device)};
        EXPECT_EQ(r.bytes, c.real6) << c.value;
        EXPECT_EQ(r.ToDouble(), c.value);
    }
}

// A value, the number of decimals asked for, and the exact text expected.
struct FixedCase {
    double value;
    uint8_t digits;
    const char* text;
};

// Lets gtest print a failing parameter as its value to 17 significant digits, enough to tell two
// doubles apart, with its decimals.
void PrintTo(const FixedCase& c, std::ostream* os) {
    *os << std::setprecision(17) << c.value << " with " << int(c.digits) << " decimals";
}

class FormatFixed : public testing::TestWithParam<FixedCase> {};

TEST_P(FormatFixed, WithAPointAsSeparator) {
    // Pins the decimal point, so the expected texts hold whatever locale the machine has.
    ScopedLocale c(LC_NUMERIC, "C");
    EXPECT_EQ(MoreCOM::FormatFixed(GetParam().value, GetParam().digits), GetParam().text);
}

// Halves round away from zero, so 5E-11 and -5E-11 both reach the tenth decimal. A value that
// rounds to zero prints without a sign. From 10^18 up the text is scientific with trailing zeros
// dropped.
INSTANTIATE_TEST_SUITE_P(
    TenDecimals, FormatFixed,
    testing::Values(FixedCase{1.5, 10, "1.5000000000"}, FixedCase{-2.5, 10, "-2.5000000000"},
                    FixedCase{double(0.1f), 10, "0.1000000015"},
                    FixedCase{123456789.12345679, 10, "123456789.1234567910"},
                    FixedCase{999000000000000000.0, 10, "999000000000000000.0000000000"},
                    FixedCase{999999999999999872.0, 10, "999999999999999872.0000000000"},
                    FixedCase{123456789012345678.0, 10, "123456789012345680.0000000000"},
                    FixedCase{0.0, 10, "0.0000000000"}, FixedCase{-0.0, 10, "0.0000000000"},
                    // Rounding to zero at the tenth decimal leaves no sign.
                    FixedCase{-4E-11, 10, "0.0000000000"}, FixedCase{-6E-11, 10, "-0.0000000001"},
                    FixedCase{5E-11, 10, "0.0000000001"}, FixedCase{-5E-11, 10, "-0.0000000001"},
                    FixedCase{1E-300, 10, "0.0000000000"},
                    // The half is judged on the 18 digits: ...0088475... reads as ...00885.
                    FixedCase{1234567.0000000088, 10, "1234567.0000000089"},
                    FixedCase{-1234567.0000000088, 10, "-1234567.0000000089"},
                    FixedCase{0.12345678915, 10, "0.1234567891"},
                    // From 10^18 on: scientific, trailing zeros dropped.
                    FixedCase{2.5E+20, 10, "2.5E20"}, FixedCase{-2.5E+20, 10, "-2.5E20"},
                    FixedCase{1.0E+18, 10, "1E18"}, FixedCase{1.5E+18, 10, "1.5E18"},
                    FixedCase{1.2345678901234567E+25, 10, "1.23456789012345661E25"},
                    FixedCase{(2 - Pow2(-23)) * Pow2(126), 10, "1.7014117331926443E38"}));

// At zero decimals 1.5 and 2.5 give 2 and 3, so a half rounds away from zero and not to even.
// Asking for 25 decimals gives only 18, and digits beyond the 18th significant one print as 0, as
// in 123.100000001490116000.
INSTANTIATE_TEST_SUITE_P(
    OtherDecimals, FormatFixed,
    testing::Values(FixedCase{1.5, 0, "2"}, FixedCase{2.5, 0, "3"}, FixedCase{-2.5, 0, "-3"},
                    FixedCase{-0.4, 0, "0"}, FixedCase{1234.0, 0, "1234"}, FixedCase{1.25, 1, "1.3"},
                    FixedCase{-1.25, 1, "-1.3"}, FixedCase{0.5, 3, "0.500"},
                    // More than 18 decimals count as 18; places beyond the 18 digits are "0".
                    FixedCase{1.0, 25, "1.000000000000000000"},
                    FixedCase{double(0.1f), 18, "0.100000001490116119"},
                    FixedCase{123.0 + double(0.1f), 18, "123.100000001490116000"}));

// Non-finite values give names instead of digits, with a sign only for negative infinity.
TEST(FormatFixed, NonFiniteValuesAreNamed) {
    ScopedLocale c(LC_NUMERIC, "C");
    EXPECT_EQ(MoreCOM::FormatFixed(std::numeric_limits<double>::infinity(), 10), "INF");
    EXPECT_EQ(MoreCOM::FormatFixed(-std::numeric_limits<double>::infinity(), 10), "-INF");
    EXPECT_EQ(MoreCOM::FormatFixed(std::numeric_limits<double>::quiet_NaN(), 10), "NAN");
}

TEST(FormatFixed, RussianSettingsGiveAComma) {
    ScopedLocale russian(LC_NUMERIC, "ru_RU.UTF-8");
    // Without the locale the comma checks would prove nothing, so the test stops here.
    ASSERT_TRUE(russian.ok()) << "locale ru_RU.UTF-8 is missing (scripts/setup generates it)";
    // Only the separator changes: the sign rule, the scientific form and the plain whole number
    // with no decimals stay as under "C".
    EXPECT_EQ(MoreCOM::FormatFixed(1.5, 10), "1,5000000000");
    EXPECT_EQ(MoreCOM::FormatFixed(-6E-11, 10), "-0,0000000001");
    EXPECT_EQ(MoreCOM::FormatFixed(2.5E+20, 10), "2,5E20");
    EXPECT_EQ(MoreCOM::FormatFixed(1.0E+18, 10), "1E18");
    EXPECT_EQ(MoreCOM::FormatFixed(1234.0, 0), "1234");
}

// The answer decoding's path: a single off the wire, through the six-byte
// real, written with ten decimals.
TEST(FormatFixed, OfSinglesFromTheWire) {
    ScopedLocale c(LC_NUMERIC, "C");
    const struct {
        std::array<uint8_t, 4> wire;
        const char* text;
    } cases[] = {{{0x00, 0x00, 0x80, 0x3F}, "1.0000000000"},
                 {{0xCD, 0xCC, 0xCC, 0x3D}, "0.1000000015"},
                 {{0xFF, 0xFF, 0x7F, 0x7F}, "1.7014117331926443E38"},
                 {{0x00, 0x00, 0x80, 0x7F}, "8.50705917302346159E37"},
                 {{0x01, 0x00, 0x00, 0x00}, "0.0000000000"}};
    // Each wire single comes least significant byte first. 00 00 80 7F has an all-ones exponent
    // field yet prints as a finite number, not INF, and the subnormal 01 00 00 00 prints as zero.
    for (const auto& k : cases)
        EXPECT_EQ(MoreCOM::FormatFixed(IEEE754::IeeeLEToFloat(k.wire), 10), k.text);
}

} // namespace
