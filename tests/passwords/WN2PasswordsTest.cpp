// Reading and writing the passwords through the main window.

#include "DeskFormFixture.h"

#include "vcl/Cursor.h"

#include <QTimer>

namespace {

using PasswordsTest = DeskFormTest;

// Cuts each request after its last ';', dropping the checksum and line end, e.g. ":1;0;50730\r"
// gives ":1;0;". A request with no ';' gives npos + 1 == 0 and so becomes empty.
std::vector<std::string> Commands(const std::vector<std::string>& requests) {
    std::vector<std::string> bodies;
    for (const std::string& request : requests)
        bodies.push_back(request.substr(0, request.rfind(';') + 1));
    return bodies;
}

// A word comes off the wire low byte first: "cdab" at 005001 is shown as "AbCd". Row 3 is asked
// for, with 005003, only when the first argument is /S or /s; otherwise it is set to "0000"
// without a request.
TEST_F(PasswordsTest, ReadShowsEachWordLowByteFirstInTheFixedShapes) {
    struct Case {
        QStringList arguments;
        std::vector<std::string> requests;
        QString row3;
    };
    const Case cases[] = {
        {{"Kordis"}, {":1;0;", ":1;37;005001;", ":1;37;005002;"}, "0000"},
        {{"Kordis", "/S"}, {":1;0;", ":1;37;005001;", ":1;37;005002;", ":1;37;005003;"}, "1234"},
        {{"Kordis", "/s"}, {":1;0;", ":1;37;005001;", ":1;37;005002;", ":1;37;005003;"}, "1234"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        // The simulator is shared by every case, so its requests and instrument are reset before
        // each one.
        sim.clearRequests();
        sim.setInstrument(1, Meter(58));
        sim.setParameter(1, "005001", "cdab"); // lower case on the wire is accepted
        sim.setPassword(1, 2, 0xEF90);
        sim.setPassword(1, 3, 0x1234);
        TDeskForm& window = Open(c.arguments);
        window.Sym31->setText("7"); // the hidden row too is filled by a read
        window.BtnRead->click();
        EXPECT_TRUE(messages.empty());
        EXPECT_EQ(Commands(sim.requests()), c.requests);
        EXPECT_EQ(RowText(1), "AbCd");
        EXPECT_EQ(RowText(2), "EF90");
        EXPECT_EQ(RowText(3), c.row3);
        // Each digit field's Tag holds the value of its digit: b is 11 and d is 13, even though
        // they are shown in lower case.
        EXPECT_EQ(window.Sym12->Tag, 11);
        EXPECT_EQ(window.Sym14->Tag, 13);
        EXPECT_TRUE(window.BtnRead->isEnabled());
        EXPECT_FALSE(window.Stepper->isVisible());
        // Destroys the window, so the next Open builds one with that case's arguments.
        form.reset();
    }
}

// The typed "abcd" is shown as "AbCd" but sent as "CDAB": the low byte goes first and the letters
// are upper case. count is the number of rows written, 3 only with /S.
TEST_F(PasswordsTest, WriteSendsEachRowLowByteFirstInUpperCase) {
    struct Case {
        QStringList arguments;
        int count;
    };
    const Case cases[] = {{{"Kordis"}, 2}, {{"Kordis", "/S"}, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        sim.clearRequests();
        sim.setInstrument(7, Meter(66));
        sim.setPassword(7, 1, 0);
        sim.setPassword(7, 2, 0);
        sim.setPassword(7, 3, 0);
        TDeskForm& window = Open(c.arguments);
        window.Pribor->setValue(7);
        window.show();
        TypeDigits(1, "abcd");
        TypeDigits(2, "1B2D");
        TypeDigits(3, "E0F5");
        EXPECT_EQ(RowText(1), "AbCd");
        window.BtnReplace->click();
        EXPECT_TRUE(messages.empty());
        const std::vector<std::string> all = {":7;0;", ":7;38;005001;CDAB;", ":7;38;005002;2D1B;",
                                              ":7;38;005003;F5E0;"};
        // The identify request comes first, then one write per row, so the expected list is the
        // first 1 + count entries of all.
        EXPECT_EQ(Commands(sim.requests()), std::vector<std::string>(all.begin(), all.begin() + 1 + c.count));
        EXPECT_EQ(sim.password(7, 1), 0xABCD);
        EXPECT_EQ(sim.password(7, 2), 0x1B2D);
        // Without /S the third password on the instrument keeps its 0.
        EXPECT_EQ(sim.password(7, 3), c.count == 3 ? 0xE0F5 : 0);
        EXPECT_EQ(RowText(1), "AbCd"); // a write changes no digit
        form.reset();
    }
}

// A model that is not served gives a warning, and an empty address gives information. Both read
// and write stop after the single identify request, and both leave all three buttons enabled.
TEST_F(PasswordsTest, RunResultsBecomeTheirMessages) {
    struct Case {
        const char* what;
        int deviceType; // 0: no instrument
        bool read;
        QString text;
        vcl::MsgKind kind;
        std::size_t requests;
    };
    const Case cases[] = {
        {"another model, read", 57, true, "Неизвестный прибор", vcl::MsgKind::Warning, 1},
        {"another model, write", 57, false, "Неизвестный прибор", vcl::MsgKind::Warning, 1},
        {"nobody there", 0, true, "Нет подключенного прибора", vcl::MsgKind::Information, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        sim.clearRequests();
        if (c.deviceType != 0)
            sim.setInstrument(1, Meter(c.deviceType));
        else
            sim.removeInstrument(1);
        TDeskForm& window = Open();
        (c.read ? window.BtnRead : window.BtnReplace)->click();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, c.text);
        EXPECT_EQ(messages[0].kind, c.kind);
        EXPECT_EQ(messages[0].button, vcl::MsgButton::Cancel);
        EXPECT_EQ(sim.requests().size(), c.requests); // no command 37 or 38 after a refused identify
        EXPECT_TRUE(window.BtnSearch->isEnabled());
        EXPECT_TRUE(window.BtnReplace->isEnabled());
        EXPECT_TRUE(window.BtnRead->isEnabled());
        form.reset();
    }
}

// A reply from another address or with a bad CRC is handled as no instrument, not as a
// communication error.
TEST_F(PasswordsTest, AnIdentifyAnswerThatFailsItsCheckCountsAsNoInstrument) {
    struct Case {
        const char* what;
        InstrumentSim::Faults faults;
    };
    InstrumentSim::Faults otherAddress;
    otherAddress.answerAddress = 2;
    InstrumentSim::Faults badCrc;
    badCrc.badCrc = true;
    const Case cases[] = {{"another address", otherAddress}, {"wrong CRC", badCrc}};
    // One instrument serves both cases; only the faults change from case to case.
    sim.setInstrument(1, Meter(58));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        sim.setFaults(c.faults);
        Open().BtnRead->click();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, "Нет подключенного прибора");
        EXPECT_EQ(messages[0].kind, vcl::MsgKind::Information);
    }
}

// The hook answers "$" to the read of 005002, so the run fails after 005001 has already been read.
// The rows must show only what was typed, so no digit is changed until every read has succeeded.
TEST_F(PasswordsTest, AFailingSecondPasswordLeavesEveryDigitAsItWas) {
    sim.setInstrument(1, Meter(58));
    sim.setPassword(1, 1, 0x1111);
    sim.setAnswerHook([](const InstrumentSim::Request& request) -> std::optional<InstrumentSim::Reply> {
        if (request.fields.size() >= 2 && request.fields[1] == "005002")
            return InstrumentSim::Reply::field("$");
        // nullopt leaves the request to the simulator's normal answer.
        return std::nullopt;
    });
    TDeskForm& window = Open();
    window.show();
    TypeDigits(1, "9876");
    TypeDigits(2, "5432");
    window.BtnRead->click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Ошибка связи");
    EXPECT_EQ(messages[0].kind, vcl::MsgKind::Error);
    EXPECT_EQ(RowText(1), "9876");
    EXPECT_EQ(RowText(2), "5432");
    EXPECT_EQ(RowText(3), "0000");
}

// The write of 005002 is answered "0" instead of the expected confirmation, which is an error. The
// write of 005001 that came before it has already taken effect.
TEST_F(PasswordsTest, AWriteNotConfirmedWithDollarZeroIsACommunicationError) {
    sim.setInstrument(1, Meter(58));
    sim.setPassword(1, 1, 0);
    sim.setPassword(1, 2, 0);
    sim.setAnswerHook([&](const InstrumentSim::Request& request) -> std::optional<InstrumentSim::Reply> {
        if (request.fields.size() >= 2 && request.fields[0] == "38" && request.fields[1] == "005002")
            return InstrumentSim::Reply::field("0");
        return std::nullopt;
    });
    TDeskForm& window = Open();
    window.show();
    TypeDigits(1, "1234");
    TypeDigits(2, "5678");
    window.BtnReplace->click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Ошибка связи");
    EXPECT_EQ(messages[0].kind, vcl::MsgKind::Error);
    EXPECT_EQ(sim.password(1, 1), 0x1234); // what was written stays written
}

TEST_F(PasswordsTest, BrokenTransportIsACommunicationError) {
    sim.setInstrument(1, Meter(58));
    InstrumentSim::Faults faults;
    // CrLf endings on the answers break the exchange.
    faults.ending = InstrumentSim::Ending::CrLf;
    sim.setFaults(faults);
    Open().BtnRead->click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Ошибка связи");
    EXPECT_EQ(messages[0].kind, vcl::MsgKind::Error);
}

// Every answer comes 30 ms late, so the 5 ms timer fires while BtnReadClick is still running,
// which needs the run to process events while it waits. The flags start true and are AND-ed, so a
// single pass with an enabled button or another cursor makes the test fail.
TEST_F(PasswordsTest, DuringARunTheRunButtonsAreDisabledUnderTheHourglass) {
    sim.setInstrument(1, Meter(58));
    sim.setPassword(1, 1, 0x1234);
    sim.setPassword(1, 2, 0x5678);
    InstrumentSim::Faults faults;
    faults.lateMs = 30; // each answer comes late enough for the window to be looked at meanwhile
    sim.setFaults(faults);
    TDeskForm& window = Open();
    window.show();
    struct Seen {
        int passes = 0;
        bool disabled = true, hourglass = true;
    } seen;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        ++seen.passes;
        seen.disabled &=
            !window.BtnRead->isEnabled() && !window.BtnReplace->isEnabled() && !window.BtnSearch->isEnabled();
        seen.hourglass &= vcl::CurrentScreenCursor() == vcl::ScreenCursor::HourGlass;
    });
    watch.start(5);
    // Returns only when the read is finished, after which the buttons and the arrow cursor are
    // back.
    window.BtnReadClick();
    watch.stop();
    EXPECT_GT(seen.passes, 0);
    EXPECT_TRUE(seen.disabled);
    EXPECT_TRUE(seen.hourglass);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(RowText(2), "5678");
    EXPECT_TRUE(window.BtnRead->isEnabled());
    EXPECT_FALSE(window.BtnStop->isVisible()); // reading has no Stop
    EXPECT_EQ(vcl::CurrentScreenCursor(), vcl::ScreenCursor::Arrow);
}

TEST_F(PasswordsTest, APortThatDoesNotOpenIsReportedAndNothingIsDisabled) {
    // With COM2 pointing at a path that does not exist, the port does not open. Read and replace
    // each report it once, and neither disables a button.
    qputenv("COM2", "/nonexistent/tty");
    TDeskForm& window = Open();
    window.BtnRead->click();
    window.BtnReplace->click();
    ASSERT_EQ(messages.size(), 2u);
    for (const ShownMessage& message : messages) {
        EXPECT_EQ(message.text, "COM-порт не существует или занят другой программой");
        EXPECT_EQ(message.kind, vcl::MsgKind::Error);
    }
    EXPECT_TRUE(window.BtnRead->isEnabled());
}

// Text that does not parse, or a number above 254, makes the program use address 1 and puts "1"
// into the field. "$10" is hex for 16 and stays as it was typed. "0" stays 0. Model 57 is not
// served, so the single request is the identify.
TEST_F(PasswordsTest, AnAddressTextThatIsNoAddressUsesInstrumentOne) {
    struct Case {
        QString text;
        int address;
        QString shown;
    };
    const Case cases[] = {{"abc", 1, "1"}, {"", 1, "1"}, {"300", 1, "1"}, {"$10", 16, "$10"}, {"0", 0, "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        sim.clearRequests();
        messages.clear();
        sim.setInstrument(c.address, Meter(57));
        TDeskForm& window = Open();
        window.Pribor->setText(c.text);
        window.BtnRead->click();
        ASSERT_EQ(sim.requests().size(), 1u);
        EXPECT_EQ(Commands(sim.requests())[0], ":" + std::to_string(c.address) + ";0;");
        EXPECT_EQ(window.Pribor->text(), c.shown);
        form.reset();
    }
}

// Clicking a field selects its one digit, so a typed key replaces it. After each key the digit is
// selected again. b and d are shown in lower case and the other letters in upper case.
TEST_F(PasswordsTest, DigitFieldsKeepOneDigitInTheFixedShapes) {
    struct Case {
        QString typed;
        QString shown;
        int tag;
    };
    // The field starts at "7"; a character that is no digit, or emptying it, brings that back.
    const Case cases[] = {{"g", "7", 7},  {"B", "b", 11}, {"b", "b", 11}, {"a", "A", 10},
                          {"D", "d", 13}, {"f", "F", 15}, {"0", "0", 0},  {"", "7", 7}};
    TDeskForm& window = Open();
    window.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        window.Sym23->setText("7");
        ASSERT_EQ(window.Sym23->Tag, 7);
        // The click has to select the whole "7", as the next line checks; otherwise the typed key
        // would be added beside it instead of replacing it.
        QTest::mouseClick(window.Sym23, Qt::LeftButton);
        EXPECT_EQ(window.Sym23->selectedText(), "7");
        if (c.typed.isEmpty())
            QTest::keyClick(window.Sym23, Qt::Key_Delete);
        else
            QTest::keyClicks(window.Sym23, c.typed);
        EXPECT_EQ(window.Sym23->text(), c.shown);
        EXPECT_EQ(window.Sym23->Tag, c.tag);
        EXPECT_EQ(window.Sym23->selectedText(), c.shown);
    }
}

} // namespace
