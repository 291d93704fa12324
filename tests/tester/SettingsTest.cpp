// The tester's settings in the registry and its identifier list in Varnel.txt, from a fresh
// configuration folder.

#include "TesterWindow.h"

#include "MoreCOM.h"
#include "registry/Registry.h"
#include "vcl/ComboBox.h"
#include "vcl/Screen.h"
#include "vcl/SpinEdit.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTest>
#include <functional>
#include <variant>

namespace {

// The key under which the program keeps its settings. Store creates it, and the checks open it
// without creating it.
const QString Key = QStringLiteral("\\Software\\Tarvel\\MOLV\\INIT");
// Fixed screen size, so that placement can be worked out. For example, the centred window's x is
// (1024 - 471) / 2 = 276.
constexpr int ScreenWidth = 1024;
constexpr int ScreenHeight = 768;

// A fixture that fixes the screen metrics for each test. Its helpers prepare the registry values
// and the list file before StartProgram reads them.
class Settings : public TesterWindowTest {
  protected:
    // Runs before each test body, so that StartProgram sees a 1024x768 screen whose work area is
    // just as large.
    Settings() { vcl::SetScreenMetrics({ScreenWidth, ScreenHeight}, {0, 0, ScreenWidth, ScreenHeight}); }
    // Restores the real metrics, so that later tests do not inherit the fixed ones.
    ~Settings() override { vcl::ResetScreenMetrics(); }

    // Writes one value under Key. An int becomes a registry integer and a QString a string. The
    // type matters, because a value of the wrong type stops the loading.
    void Store(const char* name, std::variant<int, QString> value) {
        TRegistry reg;
        // A failed ASSERT here returns from this helper only. The test still runs on, marked as
        // failed.
        ASSERT_TRUE(reg.OpenKey(Key, true));
        if (std::holds_alternative<int>(value))
            reg.WriteInteger(QString::fromLatin1(name), std::get<int>(value));
        else
            reg.WriteString(QString::fromLatin1(name), std::get<QString>(value));
    }
    // Writes the bytes exactly as given, with no conversion. Opening with WriteOnly truncates any
    // existing file.
    void WriteIdParFile(const QByteArray& bytes) {
        QFile file(IdParFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // An unreadable file yields a marker, so that it can never compare equal to expected contents,
    // not even empty ones.
    QByteArray IdParFileBytes() const {
        QFile file(IdParFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // The registry file cannot be read: a folder stands where it belongs.
    void MakeKeyUnopenable() { ASSERT_TRUE(QDir().mkpath(home.file(QStringLiteral("Tarvel/registry.reg")))); }
    // Closes through close(), so the close handlers run and write the file and settings, unlike
    // StopProgram. Flushing deferred deletes destroys the window, and the null QPointer proves it.
    void CloseWindow() {
        ASSERT_TRUE(form->close());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(form.isNull());
        info.reset();
    }
    QStringList IdPars() const { return Items(form->EdAdress); }
    // The window's size when its create handler places it: no frame has been put around it yet.
    static int Width() { return 471; }
    static int Height() { return 251; }
};

// Neither key nor file exists. Start-up creates the key and centres the window at x 276 and y (768
// - 251) / 2 = 258. The defaults are COM2, 9600 baud, address 1, no identifier and time counting
// on.
TEST_F(Settings, FirstStartWithoutKeyOrFile) {
    StartProgram();
    TRegistry reg;
    // OpenKey without create succeeds only because start-up made the key.
    EXPECT_TRUE(reg.OpenKey(Key, false)); // created
    EXPECT_EQ(form->x(), (ScreenWidth - Width()) / 2);
    EXPECT_EQ(form->y(), (ScreenHeight - Height()) / 2);
    EXPECT_EQ(form->BoxCOM->currentText(), QStringLiteral(" COM2"));
    EXPECT_EQ(form->BoxSpeed->currentText(), QStringLiteral("  9600 бод"));
    EXPECT_EQ(form->Pribor->value(), 1);
    EXPECT_EQ(form->EdAdress->itemIndex(), -1);
    EXPECT_EQ(form->EdAdress->text(), QString());
    EXPECT_TRUE(form->BoxTime->isChecked());
    EXPECT_EQ(form->EdDecod->text(), QString());
    EXPECT_EQ(MoreCOM::BaudRate, 9600);
    EXPECT_EQ(MoreCOM::PortIndex, 1);
    EXPECT_EQ(MoreCOM::TimeOut, 1.725E-4);
    EXPECT_FALSE(F1::AnswerReady);
    // Start-up alone does not create the list file.
    EXPECT_FALSE(QFile::exists(IdParFile()));
}

// With the registry unreadable, the list file is still loaded and its last line is selected. The
// port index is 3 and the speed index is 5.
TEST_F(Settings, KeyThatCannotBeOpened) {
    WriteIdParFile("000100\r\n000200\r\n");
    MakeKeyUnopenable();
    StartProgram();
    EXPECT_EQ(form->BoxCOM->itemIndex(), 3);
    EXPECT_EQ(form->BoxSpeed->itemIndex(), 5);
    EXPECT_EQ(form->EdAdress->itemIndex(), 1);
    EXPECT_EQ(form->EdAdress->text(), QStringLiteral("000200"));
    EXPECT_EQ(MoreCOM::PortIndex, 3);
    EXPECT_EQ(MoreCOM::BaudRate, 9600);
}

struct ClampCase {
    const char* name;
    const char* value;
    int stored;
    std::function<void(TForm1&)> check;
};
// Lets gtest name a failing case by its name rather than dumping its raw bytes.
std::ostream& operator<<(std::ostream& out, const ClampCase& c) {
    return out << c.name;
}

// Each case is a registry value name, the integer stored under it and the check run after
// start-up.
class SettingsClamp : public Settings, public ::testing::WithParamInterface<ClampCase> {};

// Three list lines give the Id cases items to pick from. Id 3, equal to the count, and Id -2 both
// end on the last item. Id -1 selects nothing.
TEST_P(SettingsClamp, AppliesTheStoredValue) {
    WriteIdParFile("000100\r\n000200\r\n000300\r\n");
    Store(GetParam().value, GetParam().stored);
    StartProgram();
    GetParam().check(*form);
}

// D is 1024 - 471 = 553, the largest x that keeps the window on screen. Both -10 and D + 1 end up
// there.
const int D = ScreenWidth - 471; // the window is 471 pixels wide when it is placed

// Y -1 lands on 768 - 251 = 517. COM values of 12 and -1 land on the last item, index 11. SPD 11
// gives 115200 baud and SPD 0 gives 300. PRB outside 0..255 falls back to 1. Any non-zero Time
// checks the box.
const ClampCase ClampCases[] = {
    {"XNegative", "X", -10, [](TForm1& f) { EXPECT_EQ(f.x(), D); }},
    {"XBeyond", "X", D + 1, [](TForm1& f) { EXPECT_EQ(f.x(), D); }},
    {"XOnScreen", "X", 200, [](TForm1& f) { EXPECT_EQ(f.x(), 200); }},
    {"YNegative", "Y", -1, [](TForm1& f) { EXPECT_EQ(f.y(), ScreenHeight - 251); }},
    {"Com12", "COM", 12, [](TForm1& f) { EXPECT_EQ(f.BoxCOM->currentText(), QStringLiteral(" COM12")); }},
    {"ComNegative", "COM", -1, [](TForm1& f) { EXPECT_EQ(f.BoxCOM->itemIndex(), 11); }},
    {"Com0", "COM", 0,
     [](TForm1& f) {
         EXPECT_EQ(MoreCOM::PortIndex, 0);
         (void)f;
     }},
    {"Spd11", "SPD", 11,
     [](TForm1& f) {
         EXPECT_EQ(f.BoxSpeed->currentText(), QStringLiteral("  115200 бод"));
         EXPECT_EQ(MoreCOM::BaudRate, 115200);
     }},
    {"Spd0", "SPD", 0,
     [](TForm1&) {
         EXPECT_EQ(MoreCOM::BaudRate, 300);
         EXPECT_EQ(MoreCOM::TimeOut, 1.725E-4);
     }},
    {"Prb256", "PRB", 256, [](TForm1& f) { EXPECT_EQ(f.Pribor->value(), 1); }},
    {"PrbNegative", "PRB", -1, [](TForm1& f) { EXPECT_EQ(f.Pribor->value(), 1); }},
    {"Prb255", "PRB", 255, [](TForm1& f) { EXPECT_EQ(f.Pribor->value(), 255); }},
    {"IdNone", "Id", -1,
     [](TForm1& f) {
         EXPECT_EQ(f.EdAdress->itemIndex(), -1);
         EXPECT_EQ(f.EdAdress->text(), QString());
     }},
    {"IdBelowNone", "Id", -2, [](TForm1& f) { EXPECT_EQ(f.EdAdress->text(), QStringLiteral("000300")); }},
    {"IdCount", "Id", 3, [](TForm1& f) { EXPECT_EQ(f.EdAdress->itemIndex(), 2); }},
    {"IdSecond", "Id", 1, [](TForm1& f) { EXPECT_EQ(f.EdAdress->text(), QStringLiteral("000200")); }},
    {"TimeOff", "Time", 0,
     [](TForm1& f) {
         EXPECT_FALSE(f.BoxTime->isChecked());
         EXPECT_TRUE(f.LTime->isHidden());
     }},
    {"TimeAnyNonZero", "Time", 7, [](TForm1& f) { EXPECT_TRUE(f.BoxTime->isChecked()); }},
};
// Each instance is named after its case, for example
// Cases/SettingsClamp.AppliesTheStoredValue/XNegative.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsClamp, ::testing::ValuesIn(ClampCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The window is larger than a 400x200 screen, so the stored X of 100 is not kept. The window is
// pushed to 400 - 471 = -71 and 200 - 251 = -51.
TEST_F(Settings, WiderWindowThanScreen) {
    // Replaces the constructor's metrics. The destructor still resets them.
    vcl::SetScreenMetrics({400, 200}, {0, 0, 400, 200});
    Store("X", 100);
    StartProgram();
    EXPECT_EQ(form->x(), 400 - Width());
    EXPECT_EQ(form->y(), 200 - Height());
}

TEST_F(Settings, DecodingMaskIsRestored) {
    Store("Decod", QStringLiteral("BW Y"));
    StartProgram();
    EXPECT_EQ(form->EdDecod->text(), QStringLiteral("BW Y"));
}

// A value of another type stops the loading there: only Time and Decod act as they are read.
TEST_F(Settings, ValueOfAnotherType) {
    // The string stored under COM is the value of the wrong type.
    WriteIdParFile("000100\r\n000200\r\n");
    Store("X", 200);
    Store("COM", QStringLiteral("7"));
    Store("SPD", 0);
    Store("Time", 0);
    StartProgram();
    // X was read before COM, yet it is not applied. The remaining settings come out as with an
    // unreadable key.
    EXPECT_NE(form->x(), 200);
    EXPECT_EQ(form->BoxCOM->itemIndex(), 3);
    EXPECT_EQ(form->BoxSpeed->itemIndex(), 5);
    EXPECT_EQ(form->EdAdress->itemIndex(), 1);
    EXPECT_TRUE(form->BoxTime->isChecked()); // read after COM: not reached
    EXPECT_EQ(MoreCOM::BaudRate, 9600);
    EXPECT_EQ(MoreCOM::PortIndex, 3);
}

// Decod holds an integer. Time, read before it, still takes effect. COM is stored correctly, yet
// it is never reached, so index 3 stands.
TEST_F(Settings, DecodOfAnotherTypeAfterTime) {
    Store("Time", 0);
    Store("Decod", 5);
    Store("COM", 7);
    StartProgram();
    EXPECT_FALSE(form->BoxTime->isChecked());
    EXPECT_EQ(form->EdDecod->text(), QString());
    EXPECT_EQ(form->BoxCOM->itemIndex(), 3);
}

// The empty line and the one-character line are dropped. The tab is removed while the spaces stay.
// The last line is read without a line ending.
TEST_F(Settings, IdParFileLines) {
    WriteIdParFile(QByteArray("000100\r\n\r\n5\r\n  ID\t2  "));
    // With the key unreadable, the selection falls back to the last item, index 1.
    MakeKeyUnopenable();
    StartProgram();
    EXPECT_EQ(IdPars(), (QStringList{QStringLiteral("000100"), QStringLiteral("  ID2  ")}));
    EXPECT_EQ(form->EdAdress->itemIndex(), 1);
}

// A bare LF ends the line, and the bytes are taken as Windows-1251.
TEST_F(Settings, IdParFileInWindows1251) {
    WriteIdParFile(QByteArray("\xC0\xE1\xE2\n"));
    StartProgram();
    EXPECT_EQ(IdPars(), QStringList{QStringLiteral("Абв")});
}

// 9999 lines of 6 bytes make 59994 bytes. Only 6 of the last line's 10 bytes fall within 60000, so
// "ABCDEF" becomes the 10000th item.
TEST_F(Settings, OnlyTheFirst60000BytesAreRead) {
    QByteArray bytes;
    for (int i = 0; i < 9999; ++i)
        bytes += "0001\r\n"; // 59994 bytes
    bytes += "ABCDEFGH\r\n";
    WriteIdParFile(bytes);
    StartProgram();
    EXPECT_EQ(IdPars().size(), 10000);
    EXPECT_EQ(IdPars().last(), QStringLiteral("ABCDEF"));
}

// Closing writes each item followed by CRLF in Windows-1251, the one-character item included. The
// seven numbers go to the registry as integers and Decod as a string. A second start then restores
// everything except "7".
TEST_F(Settings, CloseWritesFileAndSettings) {
    StartProgram();
    form->EdAdress->addItem(QStringLiteral("000100"));
    form->EdAdress->addItem(QStringLiteral("Ёж"));
    form->EdAdress->addItem(QStringLiteral("7")); // written, but too short to be read back
    form->EdAdress->setItemIndex(1);
    form->BoxCOM->setItemIndex(6);
    form->BoxSpeed->setItemIndex(9);
    form->Pribor->setValue(42);
    form->BoxTime->setChecked(false);
    form->EdDecod->setText(QStringLiteral("WB"));
    form->move(120, 80);
    CloseWindow();
    EXPECT_EQ(IdParFileBytes(), QByteArray("000100\r\n\xA8\xE6\r\n"
                                           "7\r\n"));
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(Key, false));
    // Time is 0 because the box was unchecked. Id is the selected index, 1.
    const std::pair<const char*, int> dwords[] = {{"X", 120},  {"Y", 80}, {"COM", 6}, {"SPD", 9},
                                                  {"PRB", 42}, {"Id", 1}, {"Time", 0}};
    for (const auto& [name, value] : dwords) {
        EXPECT_EQ(reg.GetDataType(QString::fromLatin1(name)), rdInteger) << name;
        EXPECT_EQ(reg.ReadInteger(QString::fromLatin1(name)), value) << name;
    }
    EXPECT_EQ(reg.GetDataType(QStringLiteral("Decod")), rdString);
    EXPECT_EQ(reg.ReadString(QStringLiteral("Decod")), QStringLiteral("WB"));

    // Starts again on the same home, reading the file and key just written.
    StartProgram();
    EXPECT_EQ(IdPars(), (QStringList{QStringLiteral("000100"), QStringLiteral("Ёж")}));
    EXPECT_EQ(form->EdAdress->text(), QStringLiteral("Ёж"));
    EXPECT_EQ(form->BoxCOM->itemIndex(), 6);
    EXPECT_EQ(form->BoxSpeed->itemIndex(), 9);
    EXPECT_EQ(form->Pribor->value(), 42);
    EXPECT_FALSE(form->BoxTime->isChecked());
    EXPECT_EQ(form->EdDecod->text(), QStringLiteral("WB"));
    EXPECT_EQ(form->x(), 120);
    EXPECT_EQ(form->y(), 80);
}

// Pribor's text "x" is no number, so PRB is written as 0.
TEST_F(Settings, AddressThatIsNoNumberIsStoredAsZero) {
    StartProgram();
    form->Pribor->setText(QStringLiteral("x"));
    CloseWindow();
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(Key, false));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("PRB")), 0);
}

// Shift+Alt+Z removes the item equal to the text and clears the edit. Once the list is empty,
// closing leaves the old file's bytes untouched.
TEST_F(Settings, EmptyListLeavesTheFileAlone) {
    WriteIdParFile("000100\r\n000200\r\n");
    StartProgram();
    for (const char* id : {"000100", "000200"}) {
        form->EdAdress->setText(QString::fromLatin1(id));
        QTest::keyClick(form->EdAdress, Qt::Key_Z, Qt::ShiftModifier | Qt::AltModifier);
        EXPECT_EQ(form->EdAdress->text(), QString()) << id;
    }
    EXPECT_EQ(form->EdAdress->count(), 0);
    CloseWindow();
    EXPECT_EQ(IdParFileBytes(), QByteArray("000100\r\n000200\r\n"));
}

// A list file that cannot be replaced (a folder with a file in it stands at its path) stays as it is,
// without a message, and the settings are written all the same.
TEST_F(Settings, IdParFileThatCannotBeReplacedStaysAndTheSettingsAreWritten) {
    // A folder with a folder inside stands at the file's path.
    ASSERT_TRUE(QDir().mkpath(IdParFile() + QStringLiteral("/inside")));
    StartProgram();
    form->EdAdress->addItem(QStringLiteral("000100"));
    form->Pribor->setValue(42);
    CloseWindow();
    EXPECT_TRUE(QFileInfo(IdParFile()).isDir());
    EXPECT_TRUE(QFileInfo::exists(IdParFile() + QStringLiteral("/inside")));
    // Replacing the file leaves no temporary file in bin.
    EXPECT_EQ(QDir(home.file(QStringLiteral("bin"))).entryList(QDir::Files | QDir::Hidden), QStringList())
        << "no temporary file left";
    // No message box was recorded.
    EXPECT_TRUE(boxes.empty());
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(Key, false));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("PRB")), 42);
}

// Only Shift+Alt+Z removes, and only for exact modifiers and a whole match. Adding Ctrl, dropping
// Shift, a prefix or an unknown text all leave two items. The last case removes 000200.
TEST_F(Settings, ShiftAltZRemovesOnlyAnEqualItem) {
    WriteIdParFile("000100\r\n000200\r\n");
    StartProgram();
    struct Case {
        const char* text;
        Qt::KeyboardModifiers modifiers;
        int left;
    } cases[] = {{"000100", Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier, 2},
                 {"000300", Qt::ShiftModifier | Qt::AltModifier, 2},
                 {"00010", Qt::ShiftModifier | Qt::AltModifier, 2},
                 {"000100", Qt::AltModifier, 2},
                 {"000200", Qt::ShiftModifier | Qt::AltModifier, 1}};
    for (const Case& c : cases) {
        form->EdAdress->setText(QString::fromLatin1(c.text));
        QTest::keyClick(form->EdAdress, Qt::Key_Z, c.modifiers);
        EXPECT_EQ(form->EdAdress->count(), c.left) << c.text;
    }
    EXPECT_EQ(form->EdAdress->itemText(0), QStringLiteral("000100"));
}

} // namespace
