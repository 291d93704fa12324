/*
 * Tests the conversions between single-byte text and QString, FromAnsi and ToAnsi. It checks that
 * all 256 byte values survive a round trip and map to 256 distinct characters, and that they agree
 * with the C library's CP1251 table wherever that table has an entry. It also pins where the
 * Cyrillic letters sit, how characters with no byte become '?', and that NUL bytes and empty input
 * pass through.
 */
#include "vcl/Win1251.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <set>

namespace {

// Byte values 0 to 255 in order, so each character's index equals its byte value.
std::string AllBytes() {
    std::string bytes;
    for (int b = 0; b < 256; ++b)
        bytes += static_cast<char>(b);
    return bytes;
}

// The C library's own table of the code page, as an independent reference for one byte.
QString IconvFromCp1251(char byte) {
    // A conversion descriptor is opened and closed per call; this costs little for 256 calls.
    iconv_t cd = iconv_open("UTF-8", "CP1251");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    char in[1] = {byte};
    char out[8] = {};
    char* inPtr = in;
    char* outPtr = out;
    // Eight output bytes hold any single character in UTF-8, which needs at most four.
    size_t inLeft = 1, outLeft = sizeof out;
    const size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    // A byte the table cannot convert gives an empty string, which the caller skips.
    if (done == static_cast<size_t>(-1)) return {};
    return QString::fromUtf8(out, outPtr - out);
}

TEST(Win1251, EveryByteRoundTrips) {
    const std::string bytes = AllBytes();
    const QString text = vcl::FromAnsi(bytes);
    // Exactly 256 UTF-16 units means each byte became one unit, with none dropped and none paired.
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(vcl::ToAnsi(text), bytes);
}

// Distinct characters make the byte-to-character mapping one-to-one, which is what lets ToAnsi
// undo FromAnsi.
TEST(Win1251, EveryByteIsItsOwnCharacter) {
    const QString text = vcl::FromAnsi(AllBytes());
    std::set<char16_t> seen;
    for (QChar c : text)
        seen.insert(c.unicode());
    EXPECT_EQ(seen.size(), 256u);
}

TEST(Win1251, AgreesWithTheCLibraryTable) {
    for (int b = 0; b < 256; ++b) {
        const QString reference = IconvFromCp1251(static_cast<char>(b));
        if (reference.isEmpty()) continue; // 0x98 has no character in the C library's table
        EXPECT_EQ(vcl::FromAnsi(std::string(1, static_cast<char>(b))), reference) << "byte " << b;
    }
}

// Bytes 0xC0 to 0xFF, 64 in all, must hold the 32 upper-case letters followed by the 32 lower-case
// ones, in both directions.
TEST(Win1251, RussianLettersSitAtC0ToFFWithYoAtA8AndB8) {
    const QString upper = u"АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"_qs;
    const QString lower = u"абвгдежзийклмнопрстуфхцчшщъыьэюя"_qs;
    std::string expected;
    for (int b = 0xC0; b <= 0xFF; ++b)
        expected += static_cast<char>(b);
    EXPECT_EQ(vcl::ToAnsi(upper + lower), expected);
    EXPECT_EQ(vcl::FromAnsi(expected), upper + lower);
    EXPECT_EQ(vcl::ToAnsi(u"Ёё"_qs), "\xA8\xB8");
    EXPECT_EQ(vcl::ToAnsi(u"Нет ответа"_qs), "\xCD\xE5\xF2 \xEE\xF2\xE2\xE5\xF2\xE0");
}

// Each character without a byte becomes exactly one '?', with no byte dropped around it.
TEST(Win1251, UnmappableCharactersBecomeOneQuestionMarkEach) {
    struct Case {
        QString text;
        std::string bytes;
    } const cases[] = {
        {u"日本"_qs, "??"}, {u"a😀b"_qs, "a?b"}, // outside the basic plane: one character, one '?'
        {u"Ä"_qs, "?"},     {u"€№"_qs, "\x88\xB9"}, {QString(QChar(0xD800)), "?"}, // a lone surrogate
    };
    for (const Case& c : cases)
        EXPECT_EQ(vcl::ToAnsi(c.text), c.bytes) << c.text.toStdString();
}

// A NUL in the middle does not end the text: three bytes give three characters and come back as
// the same three bytes.
TEST(Win1251, NulBytesAndEmptyTextsPassThrough) {
    EXPECT_EQ(vcl::ToAnsi(QString()), "");
    EXPECT_TRUE(vcl::FromAnsi({}).isEmpty());
    const std::string withNul("a\0b", 3);
    EXPECT_EQ(vcl::FromAnsi(withNul).size(), 3);
    EXPECT_EQ(vcl::ToAnsi(vcl::FromAnsi(withNul)), withNul);
}

} // namespace
