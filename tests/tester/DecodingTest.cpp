// The value display: by the number of answer bytes, and along the decoding mask.

#include "TesterWindow.h"

#include <QComboBox>
#include <QLineEdit>
#include <clocale>
#include <vector>

namespace {

// Takes two hex digits per byte and drops an odd trailing digit. "0A0B0C" gives 0A 0B 0C, and ""
// gives no bytes.
std::vector<uint8_t> BytesOf(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

class Decoding : public TesterWindowTest {
  protected:
    void SetUp() override {
        // The C locale is fixed before the program starts, so decimal points and dates have one
        // form. TearDown restores it because the Russian-format test switches the whole process.
        std::setlocale(LC_ALL, "C");
        StartProgram();
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }

    // The bytes go into the work buffer, and the field text is handed along with their count, as
    // an answer's field would be.
    QString ByCount(const std::string& field) {
        const std::vector<uint8_t> bytes = BytesOf(field);
        std::copy(bytes.begin(), bytes.end(), F1::WorkBuf.begin());
        form->CountDecod(static_cast<int>(bytes.size()), field);
        return form->LValue->text();
    }
    // AnswerBytes, AnswerLen and AnswerReady are filled as a received answer leaves them, so
    // ManualDecod has something to decode.
    QString ByMask(const std::string& hex, const QString& mask) {
        const std::vector<uint8_t> bytes = BytesOf(hex);
        std::copy(bytes.begin(), bytes.end(), F1::AnswerBytes.begin());
        F1::AnswerLen = static_cast<int32_t>(bytes.size());
        F1::AnswerReady = true;
        form->EdDecod->setText(mask);
        form->ManualDecod(form->EdDecod);
        return form->LValue->text();
    }
};

struct CountCase {
    const char* field;
    const char16_t* shown;
};

TEST_F(Decoding, ByByteCount) {
    // Two bytes read low byte first, with the signed value added in parentheses only when it
    // differs. FFFF is 65535 (-1), 0080 is 32768 (-32768), and FF7F's 32767 gets none.
    const CountCase cases[] = {
        {"FF", u"    255"},
        {"FFFF", u"    65535    (-1)"},
        {"0080", u"    32768    (-32768)"},
        {"FF7F", u"    32767"},
        {"0000803F", u"    1.0000000000"},
        {"000000803F", u"    1.0000000000"},
        {"000000803F000020C0CDCCCC3D00", u"    1.0000000000,  -2.5000000000,  0.1000000015"},
        {"0A0B0C", u"    0A0B0C"},
        {"", u"    "},
        {"010203040506", u"    010203040506"},
        {"0102030405060708090A0B0C0D0E0F", u"    0102030405060708090A0B0C0D0E0F"},
    };
    for (const CountCase& c : cases)
        EXPECT_EQ(ByCount(c.field), QString::fromUtf16(c.shown)) << c.field;
}

struct MaskCase {
    const char* bytes;
    const char16_t* mask;
    const char16_t* shown;
};

TEST_F(Decoding, AlongTheMask) {
    // Each mask letter takes its width in bytes from the answer. In "BW" over 01 34 12, B takes 01
    // to give 1, and W takes 34 12 as 0x1234 = 4660. An item with too few bytes left shows *, and
    // characters such as w, x or - take nothing.
    const MaskCase cases[] = {
        {"013412", u"BW", u"  1  4660  "},
        {"013412", u"WWB", u"  13313  *  *  "},
        {"01", u"wB", u"  1  "},
        {"01", u"B x-B", u"  1  *  "},
        {"4849", u"SS", u"  HI"},
        {"0D", u"S", u"  [13]"},
        {"E9", u"S", u"  й"},
        {"", u"SB", u"  **  "},
        {"FEFF", u"I", u"  -2  "},
        {"FEFF", u"W", u"  65534  "},
        {"010203", u"T", u"  197121  "},
        {"FFFFFFFF", u"D", u"  4294967295  "},
        {"0000803F", u"R", u"  1.0000000000  "},
        {"81000000", u"M", u"  1.0000000000  "},
        {"82A00000", u"M", u"  -2.5000000000  "},
        {"00000000", u"M", u"  0.0000000000  "},
        {"0000002F", u"Y", u"  ???  "},
        {"0000002FFF", u"YB", u"  ???  255  "},
        {"B8C89C2C", u"Y", u"  03/15/11   12:34:56  "},
        {"B8C89C2C", u"", u"  "},
    };
    for (const MaskCase& c : cases)
        EXPECT_EQ(ByMask(c.bytes, QString::fromUtf16(c.mask)), QString::fromUtf16(c.shown))
            << c.bytes << " " << QString::fromUtf16(c.mask).toStdString();
}

TEST_F(Decoding, DateAndTimeInTheUsersFormats) {
    // A missing locale fails here instead of letting the case repeat the C run.
    ASSERT_TRUE(std::setlocale(LC_ALL, "ru_RU.UTF-8"))
        << "locale ru_RU.UTF-8 is missing (scripts/setup generates it)";
    // These are the same four bytes as the "Y" case read under C, now shown day first with dots.
    EXPECT_EQ(ByMask("B8C89C2C", QStringLiteral("Y")), QStringLiteral("  15.03.2011   12:34:56  "));
    // The Russian decimal comma reaches the real items too.
    EXPECT_EQ(ByMask("0000C03F", QStringLiteral("R")), QStringLiteral("  1,5000000000  "));
}

TEST_F(Decoding, MaskDecodesNothingBeforeAnAnswer) {
    // With AnswerReady cleared, ManualDecod must leave the value alone, and "kept" shows that it
    // did.
    F1::AnswerReady = false;
    form->LValue->setText(QStringLiteral("kept"));
    form->EdDecod->setText(QStringLiteral("B"));
    form->ManualDecod(form->EdDecod);
    EXPECT_EQ(form->LValue->text(), QStringLiteral("kept"));
}

} // namespace
