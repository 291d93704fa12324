/*
 * Tests the .reg text format in both directions: FormatRegText writes a Tree as a registry export,
 * and ParseRegText reads one back into a ParseResult that holds either a tree or an error.
 * Table-driven cases pin the exact line written for each value type and require the parsed tree to
 * equal the one written. Other tests feed the parser hand-written, UTF-16 or malformed text. Key
 * and value names match without case, while the first spelling seen is kept.
 */
#include "RegText.h"

#include <gtest/gtest.h>

using namespace registry;

namespace {

// The fixed header every formatted export begins with; it also prefixes the malformed cases so
// that each one fails because of its body.
const QByteArray kHeader = "Windows Registry Editor Version 5.00\r\n\r\n";

// Puts one value under Software\Tarvel; formatting it also emits a section for the parent Software
// key, as the expected text shows.
Tree OneValue(const QString& name, uint32_t type, const QByteArray& data) {
    Tree tree;
    tree.create({"Software", "Tarvel"}).set(name, type, data);
    return tree;
}

QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray bytes;
    for (int v : values)
        bytes.append(static_cast<char>(v));
    return bytes;
}

// gtest test names may hold only letters, digits and underscores, so every other character becomes
// '_', e.g. "negative dword" becomes "negative_dword".
std::string CaseName(std::string name) {
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// Bytes 0, 7, 14, … wrapping modulo 256, so a long value has distinct, recognisable bytes.
QByteArray Counting(int size) {
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.append(static_cast<char>(i * 7));
    return bytes;
}

struct FormatCase {
    const char* what;
    QString name;
    uint32_t type;
    QByteArray data;
    QByteArray line; // the value's line(s) in the file
};

// Lets gtest name a failing case by its description instead of dumping its bytes.
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.what;
}

class FormatTest : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatTest, WritesTheExportLineAndReadsTheSameValueBack) {
    const FormatCase& c = GetParam();
    const Tree tree = OneValue(c.name, c.type, c.data);
    const QByteArray text = FormatRegText(tree);
    // Each key gets its own section, parent before child, separated by an empty line, and every
    // line ends in CRLF.
    EXPECT_EQ(text, kHeader +
                        "[HKEY_CURRENT_USER\\Software]\r\n\r\n[HKEY_CURRENT_USER\\Software\\Tarvel]\r\n" +
                        c.line + "\r\n");
    const ParseResult parsed = ParseRegText(text);
    ASSERT_TRUE(parsed.tree) << parsed.error.toStdString();
    // Comparing whole trees checks that name, type and bytes survive the round trip, not only the
    // text.
    EXPECT_EQ(*parsed.tree, tree);
}

// Worked examples: 300 is 0x12c, padded to eight hex digits. Strings with a control character,
// strings without a terminating zero unit, and REG_EXPAND_SZ values are written as hex(n) with
// their raw bytes. A DWORD that is not four bytes long becomes hex(4). Thirty binary bytes wrap
// after 22 with a trailing backslash, and the rest follows on a line indented by two spaces.
INSTANTIATE_TEST_SUITE_P(
    Values, FormatTest,
    testing::Values(
        FormatCase{"dword", "X", REG_DWORD, DwordData(300), "\"X\"=dword:0000012c\r\n"},
        FormatCase{"negative dword", "Id", REG_DWORD, DwordData(0xFFFFFFFF), "\"Id\"=dword:ffffffff\r\n"},
        FormatCase{"string", "Decod", REG_SZ, StringData("RB I"), "\"Decod\"=\"RB I\"\r\n"},
        FormatCase{"escapes", "a\"b", REG_SZ, StringData("C:\\dir\\\"q\""),
                   "\"a\\\"b\"=\"C:\\\\dir\\\\\\\"q\\\"\"\r\n"},
        FormatCase{"empty string", "E", REG_SZ, StringData(""), "\"E\"=\"\"\r\n"},
        FormatCase{"cyrillic string", "T", REG_SZ, StringData("Уровни"), "\"T\"=\"Уровни\"\r\n"},
        FormatCase{"default value", "", REG_SZ, StringData("d"), "@=\"d\"\r\n"},
        FormatCase{"string beginning with U+FEFF", "B", REG_SZ,
                   StringData(QChar(0xFEFF) + QStringLiteral("x")), "\"B\"=\"\xEF\xBB\xBFx\"\r\n"},
        FormatCase{"control character as hex(1)", "L", REG_SZ, StringData("a\nb"),
                   "\"L\"=hex(1):61,00,0a,00,62,00,00,00\r\n"},
        FormatCase{"string without terminator as hex(1)", "U", REG_SZ, Bytes({0x41, 0}),
                   "\"U\"=hex(1):41,00\r\n"},
        FormatCase{"expand string", "P", REG_EXPAND_SZ, StringData("%T%"),
                   "\"P\"=hex(2):25,00,54,00,25,00,00,00\r\n"},
        FormatCase{"empty binary", "Data", REG_BINARY, {}, "\"Data\"=hex:\r\n"},
        FormatCase{"short dword as hex(4)", "S", REG_DWORD, Bytes({1, 2}), "\"S\"=hex(4):01,02\r\n"},
        FormatCase{"qword", "Q", 0xb, Bytes({1, 0, 0, 0, 0, 0, 0, 0}),
                   "\"Q\"=hex(b):01,00,00,00,00,00,00,00\r\n"},
        FormatCase{"long binary wraps", "Data", REG_BINARY, Counting(30),
                   "\"Data\"=hex:00,07,0e,15,1c,23,2a,31,38,3f,46,4d,54,5b,62,69,70,77,7e,85,8c,93,\\\r\n"
                   "  9a,a1,a8,af,b6,bd,c4,cb\r\n"}),
    [](const auto& info) { return CaseName(info.param.what); });

// 545 binary bytes span many continuation lines; no line, counted with its CR, may be longer than
// 80 characters.
TEST(RegText, LargestLevelListSurvivesTheRoundTrip) {
    const Tree tree = OneValue("Data", REG_BINARY, Counting(545));
    const ParseResult parsed = ParseRegText(FormatRegText(tree));
    ASSERT_TRUE(parsed.tree);
    EXPECT_EQ(*parsed.tree, tree);
    for (const QByteArray& line : FormatRegText(tree).split('\n'))
        EXPECT_LE(line.size(), 80);
}

TEST(RegText, ReadsAHandWrittenExport) {
    // Exercises leniency: a leading comment, LF-only line ends, a lowercase root, spaces around
    // '=' and between bytes, an unpadded hex DWORD, and a continued hex line.
    const QByteArray text = "; exported by hand\n"
                            "Windows Registry Editor Version 5.00\n"
                            "\n"
                            "[hkey_current_user\\Software\\Tarvel\\MOLV\\INIT]\n"
                            "\"X\" = dword:A\n"
                            "\"Data\"=hex:01,02,\\\n"
                            "    03 , 04\n"
                            "; a comment between values\n"
                            "[HKEY_CURRENT_USER\\SOFTWARE\\tarvel\\Kordis]\n"
                            "\"Com\"=dword:00000003\n";
    const ParseResult parsed = ParseRegText(text);
    ASSERT_TRUE(parsed.tree) << parsed.error.toStdString();
    // Lookup ignores case, while the stored path keeps the spelling from the file.
    const Key* init = parsed.tree->find({"software", "TARVEL", "molv", "init"});
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(init->path, (QStringList{"Software", "Tarvel", "MOLV", "INIT"}));
    ASSERT_NE(init->find("x"), nullptr);
    // dword: values are hex, so A reads as 10.
    EXPECT_EQ(init->find("x")->data, DwordData(10));
    EXPECT_EQ(init->find("DATA")->data, Bytes({1, 2, 3, 4}));
    // SOFTWARE\tarvel matches the Software\Tarvel created by the first section, so Kordis is
    // placed beside MOLV rather than under a second copy.
    const Key* kordis = parsed.tree->find({"Software", "Tarvel", "Kordis"});
    ASSERT_NE(kordis, nullptr);
    EXPECT_EQ(kordis->find("Com")->data, DwordData(3));
    EXPECT_NE(parsed.tree->find({"Software", "Tarvel", "MOLV"}), nullptr) << "keys above are created";
}

TEST(RegText, ReadsUtf16WithByteOrderMark) {
    const QString text =
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n\"N\"=\"Ёж\"\r\n";
    // An FF FE mark followed by the string's UTF-16 code units as raw bytes; the parser has to
    // recognise the encoding from the mark.
    QByteArray bytes("\xFF\xFE");
    bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    const ParseResult parsed = ParseRegText(bytes);
    ASSERT_TRUE(parsed.tree) << parsed.error.toStdString();
    EXPECT_EQ(parsed.tree->find({"A"})->find("N")->data, StringData("Ёж"));
}

struct BadCase {
    const char* what;
    QByteArray body;
};

void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.what;
}

class BadTextTest : public testing::TestWithParam<BadCase> {};

// Failure is reported in both ways at once: no tree and a non-empty message.
TEST_P(BadTextTest, DoesNotParse) {
    const ParseResult parsed = ParseRegText(GetParam().body);
    EXPECT_FALSE(parsed.tree);
    EXPECT_FALSE(parsed.error.isEmpty());
}

// Each body departs from a valid export in one respect, and the header prefix keeps the header
// check from masking it. For example, the nine-digit dword has more hex digits than the eight that
// 32 bits take.
INSTANTIATE_TEST_SUITE_P(
    Texts, BadTextTest,
    testing::Values(BadCase{"empty", ""}, BadCase{"other header", "REGEDIT4\r\n"},
                    BadCase{"value before a key", kHeader + "\"X\"=dword:1\r\n"},
                    BadCase{"other root", kHeader + "[HKEY_LOCAL_MACHINE\\Software]\r\n"},
                    BadCase{"key deletion", kHeader + "[-HKEY_CURRENT_USER\\Software]\r\n"},
                    BadCase{"value deletion", kHeader + "[HKEY_CURRENT_USER\\A]\r\n\"X\"=-\r\n"},
                    BadCase{"empty key name", kHeader + "[HKEY_CURRENT_USER\\A\\\\B]\r\n"},
                    BadCase{"no closing bracket", kHeader + "[HKEY_CURRENT_USER\\A\r\n"},
                    BadCase{"long dword", kHeader + "[HKEY_CURRENT_USER\\A]\r\n\"X\"=dword:123456789\r\n"},
                    BadCase{"bad byte", kHeader + "[HKEY_CURRENT_USER\\A]\r\n\"X\"=hex:01,2g\r\n"},
                    BadCase{"trailing comma", kHeader + "[HKEY_CURRENT_USER\\A]\r\n\"X\"=hex:01,\r\n"},
                    BadCase{"unterminated quote", kHeader + "[HKEY_CURRENT_USER\\A]\r\n\"X\"=\"abc\r\n"},
                    BadCase{"unknown escape", kHeader + "[HKEY_CURRENT_USER\\A]\r\n\"X\"=\"a\\n\"\r\n"},
                    BadCase{"text after string", kHeader + "[HKEY_CURRENT_USER\\A]\r\n\"X\"=\"a\" b\r\n"},
                    BadCase{"no equals sign", kHeader + "[HKEY_CURRENT_USER\\A]\r\n\"X\" dword:1\r\n"},
                    BadCase{"invalid UTF-8", kHeader + "[HKEY_CURRENT_USER\\A]\r\n\"X\"=\"\xC0\xAF\"\r\n"}),
    [](const auto& info) { return CaseName(info.param.what); });

TEST(RegText, FirstSpellingOfAKeyStaysAndLaterDuplicatesMerge) {
    // The second section spells the key differently, and its "a" matches "A". The key and the
    // value keep their first spelling, the later data 2 replaces 1, and B is added, which gives
    // two values.
    const ParseResult parsed =
        ParseRegText(kHeader + "[HKEY_CURRENT_USER\\Soft]\r\n\"A\"=dword:1\r\n"
                               "[HKEY_CURRENT_USER\\SOFT]\r\n\"a\"=dword:2\r\n\"B\"=\"b\"\r\n");
    ASSERT_TRUE(parsed.tree);
    const Key* key = parsed.tree->find({"soft"});
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->path, QStringList{"Soft"});
    ASSERT_EQ(key->values.size(), 2u);
    EXPECT_EQ(key->values[0].name, "A");
    EXPECT_EQ(key->values[0].data, DwordData(2));
}

} // namespace
