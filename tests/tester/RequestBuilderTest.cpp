// The request builder: the frame or error text that the window's entries give.

#include "TesterWindow.h"

#include "vcl/RadioGroup.h"
#include "vcl/SpinEdit.h"
#include "vcl/Win1251.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

namespace {

// These numbers are used directly as EdType item indices by Enter.
enum Type { Real = 0, Integer = 1, Byte = 2, Text = 3 };

struct BuilderCase {
    const char* name;
    const char* address;
    // Enter selects SaveLoad item 0 for 37 and item 1 for any other value.
    int command; // 37 or 38
    std::string idPar;
    Type type;
    const char16_t* value;
    // The frame's address and body (CRC and CR follow), or the whole error text.
    const char16_t* expected;
    // True: expected is compared through Frame after its address is split off; false: S must equal
    // expected exactly.
    bool isFrame;
};

std::ostream& operator<<(std::ostream& out, const BuilderCase& c) {
    return out << c.name;
}

// "\xFF:" plus "1;37;" plus these 232 characters plus ";" makes 240 characters before the CRC, as
// the case name says; one more character gives the too-long error.
const std::string Id232(232, 'A');

// Real values become little-endian single-precision hex, so 1.0 (0x3F800000) gives "0000803F";
// Integer gives two little-endian bytes, so 4660 (0x1234) gives "3412" and -1 gives "FFFF". A
// refused value puts the error text in the value field but still makes a frame. A bad address
// gives error text and no frame.
const BuilderCase BuilderCases[] = {
    {"Read", "1", 37, "000100", Real, u"", u"1;37;000100;", true},
    {"ReadIgnoresTypeAndValue", "1", 37, "000100", Integer, u"zz", u"1;37;000100;", true},
    {"WriteInteger1", "1", 38, "000100", Integer, u"1", u"1;38;000100;0100;", true},
    {"WriteReal1", "1", 38, "000100", Real, u"1.0", u"1;38;000100;0000803F;", true},
    {"WriteRealMinus2_5", "1", 38, "000100", Real, u"-2.5", u"1;38;000100;000020C0;", true},
    {"Real1E35Valid", "1", 38, "000100", Real, u"1E35", u"1;38;000100;0C139A79;", true},
    {"Real2E35Invalid", "1", 38, "000100", Real, u"2E35", u"1;38;000100;Фигня всякая;", true},
    {"RealMinus1E38Valid", "1", 38, "000100", Real, u"-1E38", u"1;38;000100;997696FE;", true},
    {"Real1E39Invalid", "1", 38, "000100", Real, u"1E39", u"1;38;000100;Фигня всякая;", true},
    {"RealMinus1E39Invalid", "1", 38, "000100", Real, u"-1E39", u"1;38;000100;Фигня всякая;", true},
    {"RealTinyIsZero", "1", 38, "000100", Real, u"1E-40", u"1;38;000100;00000000;", true},
    {"RealMinusZero", "1", 38, "000100", Real, u"-0", u"1;38;000100;00000000;", true},
    {"RealCommaInvalid", "1", 38, "000100", Real, u"1,5", u"1;38;000100;Фигня всякая;", true},
    {"RealLeadingBlank", "1", 38, "000100", Real, u" 1.5", u"1;38;000100;0000C03F;", true},
    {"RealTrailingBlank", "1", 38, "000100", Real, u"1.5 ", u"1;38;000100;Фигня всякая;", true},
    {"IntegerMinus32768", "1", 38, "000100", Integer, u"-32768", u"1;38;000100;Фигня всякая;", true},
    {"IntegerMinus32767", "1", 38, "000100", Integer, u"-32767", u"1;38;000100;0180;", true},
    {"Integer65535", "1", 38, "000100", Integer, u"65535", u"1;38;000100;FFFF;", true},
    {"IntegerMinus1", "1", 38, "000100", Integer, u"-1", u"1;38;000100;FFFF;", true},
    {"Integer65536", "1", 38, "000100", Integer, u"65536", u"1;38;000100;Фигня всякая;", true},
    {"IntegerHex", "1", 38, "000100", Integer, u"$1F", u"1;38;000100;1F00;", true},
    {"Integer256", "1", 38, "000100", Integer, u"256", u"1;38;000100;0001;", true},
    {"Integer4660", "1", 38, "000100", Integer, u"4660", u"1;38;000100;3412;", true},
    {"ByteMinus128", "1", 38, "000100", Byte, u"-128", u"1;38;000100;Фигня всякая;", true},
    {"Byte256", "1", 38, "000100", Byte, u"256", u"1;38;000100;Фигня всякая;", true},
    {"ByteMinus127", "1", 38, "000100", Byte, u"-127", u"1;38;000100;81;", true},
    {"Byte255", "1", 38, "000100", Byte, u"255", u"1;38;000100;FF;", true},
    {"ByteMinus1", "1", 38, "000100", Byte, u"-1", u"1;38;000100;FF;", true},
    {"TextEmpty", "1", 38, "000100", Text, u"", u"1;38;000100;;", true},
    {"TextAsTyped", "1", 38, "000100", Text, u"a;б", u"1;38;000100;a;б;", true},
    {"AddressEmpty", "", 37, "000100", Real, u"", u"Хрень какая-то ?", false},
    {"AddressMinus", "-", 37, "000100", Real, u"", u"Хрень какая-то ?", false},
    {"AddressReal", "1.5", 37, "000100", Real, u"", u"Хрень какая-то ?", false},
    {"AddressLeadingZeros", "007", 37, "000100", Real, u"", u"7;37;000100;", true},
    {"AddressHex", "$10", 37, "000100", Real, u"", u"16;37;000100;", true},
    {"AddressNegative", "-5", 37, "000100", Real, u"", u"-5;37;000100;", true},
    {"Frame240Accepted", "1", 37, Id232, Real, u"", nullptr, true},
    {"Frame241TooLong", "1", 37, Id232 + "A", Real, u"", u"  Длина строки превышает буфер", false},
};

class RequestBuilder : public TesterWindowTest, public ::testing::WithParamInterface<BuilderCase> {};

void Enter(TForm1& form, const BuilderCase& c) {
    // Enter fills in the window's entries the same way the user would.
    form.Pribor->setText(QString::fromLatin1(c.address));
    form.SaveLoad->setItemIndex(c.command == 37 ? 0 : 1);
    form.EdAdress->setText(QString::fromStdString(c.idPar));
    form.EdType->setItemIndex(c.type);
    form.EdChislo->setText(QString::fromUtf16(c.value));
}

TEST_P(RequestBuilder, BuildsTheFrameOrTheErrorText) {
    const BuilderCase& c = GetParam();
    StartProgram();
    Enter(*form, c);
    // S starts out non-empty, so the comparisons show that CreateSend replaces it rather than
    // appending.
    std::string S = "old content";
    form->CreateSend(S);
    // A null expected stands for a read of the long Id232 parameter at address 1.
    const std::string expected = c.expected ? Ansi(c.expected) : "1;37;" + c.idPar + ";";
    if (c.isFrame) {
        const std::string addressAndBody = expected;
        const auto semicolon = addressAndBody.find(';');
        // The address is the text before the first ';', so "$10" and "007" give 16 and 7; it must
        // also be stored in F1::DeviceAddress.
        const int address = std::stoi(addressAndBody.substr(0, semicolon));
        EXPECT_EQ(S, Frame(address, addressAndBody.substr(semicolon + 1)));
        EXPECT_EQ(F1::DeviceAddress, address);
    } else {
        EXPECT_EQ(S, expected);
    }
    // S must stay within 246 bytes in every case, frame or error text.
    EXPECT_LE(S.size(), 246u);
}

INSTANTIATE_TEST_SUITE_P(Cases, RequestBuilder, ::testing::ValuesIn(BuilderCases),
                         [](const auto& info) { return std::string(info.param.name); });

class RequestBuilderCrc : public TesterWindowTest {};

// The CRCs that the instruments' documentation gives for these frames.
TEST_F(RequestBuilderCrc, KnownFrames) {
    // Each frame uses address 1 and parameter 000100; only the "\xFF:1;" start and the CRC digits
    // followed by CR are compared.
    StartProgram();
    struct Known {
        int command;
        Type type;
        const char16_t* value;
        const char* tail;
    } known[] = {{37, Real, u"", "5357\r"},
                 {38, Integer, u"1", "52413\r"},
                 {38, Real, u"1.0", "9197\r"},
                 {38, Integer, u"-32768", "22988\r"}};
    for (const Known& k : known) {
        Enter(*form, {"", "1", k.command, "000100", k.type, k.value, nullptr, true});
        std::string S;
        form->CreateSend(S);
        // Integer "-32768" is refused, yet its frame still has the listed CRC.
        EXPECT_TRUE(S.starts_with("\xFF:1;")) << k.tail;
        EXPECT_TRUE(S.ends_with(k.tail)) << k.tail;
    }
}

// Typing into any of the builder's entries, or switching the command or type, rebuilds LZapros at once.
TEST_F(RequestBuilderCrc, ChangeHandlersKeepTheRequestCurrent) {
    StartProgram();
    // LZapros is read back as ANSI bytes so it can be compared with Frame.
    auto request = [&] { return vcl::ToAnsi(form->LZapros->text()); };
    QTest::keyClicks(form->EdAdress->lineEdit(), QStringLiteral("000100"));
    // The address "1", command 37 and type REAL are already set at start, so entering the
    // parameter is enough for a complete read frame.
    EXPECT_EQ(request(), Frame(1, "37;000100;"));
    form->SaveLoad->button(1)->click();
    // Switching to write with an empty value puts the error text in the value field.
    EXPECT_EQ(request(), Frame(1, "38;000100;" + Ansi(u"Фигня всякая") + ";"));
    QTest::keyClicks(form->EdChislo, QStringLiteral("1"));
    // Typing "1" under REAL gives 1.0 as a single-precision value.
    EXPECT_EQ(request(), Frame(1, "38;000100;0000803F;"));
    QTest::keyClick(form->EdType, Qt::Key_Down); // to INTEGER
    EXPECT_EQ(request(), Frame(1, "38;000100;0100;"));
    form->Pribor->selectAll();
    // selectAll makes the typed "12" replace the old address instead of adding to it.
    QTest::keyClicks(form->Pribor, QStringLiteral("12"));
    EXPECT_EQ(request(), Frame(12, "38;000100;0100;"));
    // The speed and the port do not touch it.
    PickSpeed(0);
    PickPort(5);
    EXPECT_EQ(request(), Frame(12, "38;000100;0100;"));
}

} // namespace
