// Frames, the CRC, the answer parser and the error texts. Built once against
// each variant of the link; where the variants differ the table says so.
#include "LinkVariant.h"
#include "MoreCOM.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace MoreCOM;

namespace {

// One row of the answer table. The text is parsed for the given address and field count, and
// tester and logger give the expected result in each link. On success, fields lists what the first
// slots must hold, and the slot right after the last listed one must still read "untouched".
struct AnswerCase {
    const char* what;
    std::string text;
    int32_t address;
    int32_t count;
    bool tester; // the result in the tester's link
    bool logger; // the result in the logger's link
    std::vector<std::string> fields = {};
};

// A std::string, so that a literal + CR builds a string; two plain literals cannot be joined with
// +.
const std::string CR = "\r";

// The links differ only where an upper-case hex letter stands in a field, which only the tester's
// link accepts. CRCs are compared modulo 2^32: 4295005737 is 2^32 + 38441 and -4294928855 is 38441
// - 2^32, both the CRC of "1;5;" used in the other rows. 9223372036854775808, one past the largest
// signed 64-bit value, is refused. A 300-digit field keeps only its first 255 characters.
const AnswerCase kAnswers[] = {
    {"the example", "!1;12.5;48762" + CR, 1, 1, true, true, {"12.5"}},
    {"another address", "!1;12.5;48762" + CR, 2, 1, false, false},
    {"a wrong CRC", "!1;12.5;48763" + CR, 1, 1, false, false},
    {"bytes before the !", "xx!1;12.5;48762" + CR, 1, 1, true, true, {"12.5"}},
    {"a second ! inside", "!1;12.5;!48762" + CR, 1, 1, false, false},
    {"a second ! in front", "!!1;12.5;48762" + CR, 1, 1, false, false},
    {"a CRC with a leading zero", "!1;12.5;048762" + CR, 1, 1, true, true, {"12.5"}},
    {"LF instead of CR", "!1;12.5;48762\n", 1, 1, false, false},
    {"no CR after the CRC", "!1;12.5;48762", 1, 1, false, false},
    {"bytes after the CR", "!1;12.5;48762" + CR + "junk", 1, 1, true, true, {"12.5"}},
    {"an address with a leading zero", "!01;12.5;41250" + CR, 1, 1, true, true, {"12.5"}},
    // Each refused address carries its own right CRC and is asked for the value a lax reading
    // would make of it, so that only the number rule refuses it.
    {"an empty address", "!;12.5;26177" + CR, 0, 1, false, false},
    {"the address -0", "!-0;5;18592" + CR, 0, 1, true, true, {"5"}},
    {"a point in the address", "!1.;5;41591" + CR, 1, 1, false, false},
    {"a lone - as address", "!-;5;1582" + CR, 0, 1, false, false},
    {"a - after the first character", "!1-;5;58999" + CR, 1, 1, false, false},
    {"the lowest 32-bit address", "!-2147483648;5;1247" + CR, INT32_MIN, 1, true, true, {"5"}},
    {"an address beyond 32 bits", "!2147483648;5;50010" + CR, INT32_MIN, 1, false, false},
    {"an empty field", "!1;;60530" + CR, 1, 1, true, true, {""}},
    {"a lower-case hex letter", "!1;0a;44092" + CR, 1, 1, false, false},
    {"an upper-case hex letter", "!1;0A;27685" + CR, 1, 1, true, false, {"0A"}},
    {"a single hex letter", "!1;A;38414" + CR, 1, 1, true, false, {"A"}},
    {"every other field character", "!1;$-.09;22264" + CR, 1, 1, true, true, {"$-.09"}},
    {"more fields than asked", "!1;5;7;7624" + CR, 1, 1, false, false},
    {"two fields asked", "!1;5;7;7624" + CR, 1, 2, true, true, {"5", "7"}},
    {"fewer fields than asked", "!1;5;38441" + CR, 1, 2, false, false},
    {"no field asked", "!1;62293" + CR, 1, 0, true, true},
    {"a negative count as none", "!1;62293" + CR, 1, -1, true, true},
    {"a CRC that is a point", "!1;5;." + CR, 1, 1, false, false},
    {"an empty CRC", "!1;5;" + CR, 1, 1, false, false},
    {"a CRC above 16 bits, modulo 2^32", "!1;5;4295005737" + CR, 1, 1, true, true, {"5"}},
    {"a negative CRC, modulo 2^32", "!1;5;-4294928855" + CR, 1, 1, true, true, {"5"}},
    {"a CRC beyond 64 bits", "!1;5;9223372036854775808" + CR, 1, 1, false, false},
    {"nothing after the !", "!", 1, 1, false, false},
    {"no ! at all", "1;5;38441" + CR, 1, 1, false, false},
    {"an empty text", "", 1, 1, false, false},
    {"the address reaching the end", "!1", 1, 1, false, false},
    {"the address ; at the end", "!1;", 1, 1, false, false},
    {"a field ; at the end", "!1;5;", 1, 1, false, false},
    {"a field keeps 255 characters",
     "!1;" + std::string(300, '5') + ";63805" + CR,
     1,
     1,
     true,
     true,
     {std::string(255, '5')}},
};

// Every slot starts as "untouched", so a test can tell which slots ParseAnswer wrote.
std::array<std::string, kAnswerFieldCount> Untouched() {
    std::array<std::string, kAnswerFieldCount> fields;
    fields.fill("untouched");
    return fields;
}

} // namespace

// Feeding "123456789" byte by byte from kCrcStart must give the CRC-16/MODBUS check value, and
// Crc16Of must agree. An empty text leaves the start value as it is, so Crc16Of adds no final
// step.
TEST(LINK_SUITE(Crc16), TheCheckValueOfCrc16Modbus) {
    uint16_t crc = kCrcStart;
    for (char c : std::string("123456789"))
        Crc16Step(crc, static_cast<uint8_t>(c));
    EXPECT_EQ(crc, 0x4B37);
    EXPECT_EQ(Crc16Of("123456789"), 0x4B37);
    EXPECT_EQ(Crc16Of(""), kCrcStart);
}

// Each covered text is what the CRC runs over in a frame: the address, its ';' and the body with
// its trailing ';'.
TEST(LINK_SUITE(Crc16), TheCrcsOfKnownFrames) {
    const struct {
        const char* covered;
        uint16_t crc;
    } frames[] = {{"1;1;0;", 7627},        {"1;37;000000;", 59628}, {"1;0;", 50730},
                  {"1;37;005001;", 30753}, {"1;$0;", 14401},        {"79;66;", 35}};
    for (const auto& frame : frames)
        EXPECT_EQ(Crc16Of(frame.covered), frame.crc) << frame.covered;
}

// The lead byte and ':' lie outside the CRC: 7627 is the CRC of "1;1;0;" alone, as in
// TheCrcsOfKnownFrames.
TEST(LINK_SUITE(RequestFrame), LeadByteAddressBodyCrcAndCr) {
    EXPECT_EQ(RequestFrame(1, "1;0;"), "\xFF:1;1;0;7627\r");
    EXPECT_EQ(RequestFrame(1, "37;000000;"), "\xFF:1;37;000000;59628\r");
    // A negative address keeps its sign. Only the first 7 bytes, through the body's ';', are
    // compared, so the CRC is not pinned here.
    std::string negative = RequestFrame(-1, "5;");
    EXPECT_EQ(negative.substr(0, 7), "\xFF:-1;5;");
}

// All 256 byte values are tried, those above 127 as negative chars, so no byte outside the listed
// ranges may pass.
TEST(LINK_SUITE(CharacterClasses), NumberAndFieldCharacters) {
    for (int c = 0; c < 256; ++c) {
        char ch = static_cast<char>(c);
        bool number = ch == '-' || ch == '.' || (ch >= '0' && ch <= '9');
        bool hexLetter = ch >= 'A' && ch <= 'F';
        EXPECT_EQ(IsNumberChar(ch), number) << c;
        EXPECT_EQ(IsFieldChar(ch), number || ch == '$' || (hexLetter && !kLogger)) << c;
    }
}

// The expected result comes from the row's column for the link under build. Fields after a refusal
// are checked in WhatTheFieldsHoldAfterAFault. After an acceptance, the slot past the expected
// ones must be untouched, so no more than count slots are written.
TEST(LINK_SUITE(ParseAnswer), Answers) {
    for (const AnswerCase& c : kAnswers) {
        auto fields = Untouched();
        bool expected = kLogger ? c.logger : c.tester;
        EXPECT_EQ(ParseAnswer(c.text, c.address, fields, c.count), expected) << c.what;
        if (!expected) continue;
        for (size_t k = 0; k < c.fields.size(); ++k)
            EXPECT_EQ(fields[k], c.fields[k]) << c.what;
        EXPECT_EQ(fields[c.fields.size()], "untouched") << c.what;
    }
}

// 61 slots are given, so only the limit of 60 refuses the count. Every slot stays untouched, so
// the count is checked before any field is written.
TEST(LINK_SUITE(ParseAnswer), ACountAbove60IsRefusedBeforeTheTextIsLookedAt) {
    std::vector<std::string> many(61, "untouched");
    std::string answer = "!1;" + std::string(61 * 2, ';');
    EXPECT_FALSE(ParseAnswer(answer, 1, many, 61));
    for (const std::string& field : many)
        EXPECT_EQ(field, "untouched");
}

// The frame is valid with its own CRC, yet asking for three fields with two slots is refused, and
// slot 0 stays untouched.
TEST(LINK_SUITE(ParseAnswer), ACountAboveTheFieldsGivenIsRefused) {
    std::vector<std::string> two(2, "untouched");
    EXPECT_FALSE(ParseAnswer("!1;5;7;9;" + std::to_string(Crc16Of("1;5;7;9;")) + CR, 1, two, 3));
    EXPECT_EQ(two[0], "untouched");
}

// Fields are written as they are read, not held back until the CRC matches. A bad character after
// "5" leaves "5" written, and a wrong CRC leaves both fields; an address fault writes none.
TEST(LINK_SUITE(ParseAnswer), WhatTheFieldsHoldAfterAFault) {
    const struct {
        const char* what;
        std::string text;
        std::vector<std::string> fields; // then "untouched"
    } faults[] = {
        {"a fault in the address", "!x1;5;7;7624" + CR, {}},
        {"another address", "!2;5;7;7624" + CR, {}},
        {"a run reaching the end in the second field", "!1;5;7", {"5", "7"}},
        {"a wrong character in the first field", "!1;5x;7;7624" + CR, {"5"}},
        {"a fault in the CRC digits", "!1;5;7;76.24" + CR, {"5", "7"}},
        {"a CRC mismatch", "!1;5;7;7625" + CR, {"5", "7"}},
    };
    for (const auto& fault : faults) {
        auto fields = Untouched();
        EXPECT_FALSE(ParseAnswer(fault.text, 1, fields, 2)) << fault.what;
        for (size_t k = 0; k < fault.fields.size(); ++k)
            EXPECT_EQ(fields[k], fault.fields[k]) << fault.what;
        EXPECT_EQ(fields[fault.fields.size()], "untouched") << fault.what;
    }
}

// Codes without a text of their own get the general unknown-error text followed by the code in
// decimal, with INT32_MIN in full. Only code 0 differs between the links, and doubled spaces are
// compared as they stand.
TEST(LINK_SUITE(ErrorText), TheTextOfEveryCode) {
    const struct {
        int32_t code;
        QString text;
    } texts[] = {
        {0, kLogger ? QStringLiteral("Ошибок нет") : QStringLiteral("Усё нормально, ШЕФ !!!")},
        {5, QStringLiteral("Нельзя открыть   COM-порт")},
        {6, QStringLiteral("Ошибка установок COM-порта")},
        {7, QStringLiteral("Неправильный ответ")},
        {9, QStringLiteral("Нет ответа")},
        {10, QStringLiteral("Неизвестный  прибор")},
        {15, QStringLiteral("Ошибочная длина строки")},
        {16, QStringLiteral("Невозможно записать в COM-порт")},
        {17, QStringLiteral("Досрочное завершение операции")},
        {18, QStringLiteral("Невозможно считать из COM-порта")},
        {19, QStringLiteral("Неизвестная ошибка  19")},
        {21, QStringLiteral("COM-порт не существует")},
        {-1, QStringLiteral("Неизвестная ошибка  -1")},
        {1, QStringLiteral("Неизвестная ошибка  1")},
        {INT32_MIN, QStringLiteral("Неизвестная ошибка  -2147483648")},
    };
    for (const auto& entry : texts)
        EXPECT_EQ(ErrorText(entry.code), entry.text) << entry.code;
}

// The module's globals before any run. The logger's link has no AnswerTime, TickCount or TimerId,
// so those are checked in the tester's build only.
TEST(LINK_SUITE(ModuleState), StartValues) {
    EXPECT_EQ(BaudRate, 9600);
    EXPECT_EQ(PortIndex, 0);
    EXPECT_EQ(PortHandle, 0);
    EXPECT_EQ(StopFlag, 0);
    EXPECT_DOUBLE_EQ(TimeOut, 1.15E-5);
    EXPECT_EQ(ErrorCode, 0);
    for (const std::string& field : AnswerFields)
        EXPECT_TRUE(field.empty());
#ifndef MORECOM_LOGGER
    EXPECT_EQ(AnswerTime, 0);
    EXPECT_EQ(TickCount, 0);
    EXPECT_EQ(TimerId, 0u);
#endif
}
