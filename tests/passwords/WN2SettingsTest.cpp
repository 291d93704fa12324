// The main window's settings, its command-line switch and its line lists.

#include "DeskFormFixture.h"

#include "registry/Registry.h"
#include "vcl/Screen.h"

#include <functional>

namespace {

using SettingsTest = DeskFormTest;

const QString Key = "\\Software\\Tarvel\\Kordis";

// Opens the key, creating it if needed. If it cannot be opened, the ASSERT returns from Store
// before write runs.
void Store(const std::function<void(TRegistry&)>& write) {
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(Key, true));
    write(registry);
}

// Uses EXPECT rather than ASSERT because the function returns a value. If the key cannot be
// opened, ReadInteger is still called.
int Stored(const QString& name) {
    TRegistry registry;
    EXPECT_TRUE(registry.OpenKey(Key, false));
    return registry.ReadInteger(name);
}

// Defaults are address 1, speed item 5 (9600) and port item 1 (COM2). The key exists from
// start-up, but its values are written only at close.
TEST_F(SettingsTest, FirstStartUsesTheDefaultsCreatesTheKeyAndFillsItAtClose) {
    TDeskForm& window = Open();
    EXPECT_EQ(window.Pribor->value(), 1);
    EXPECT_EQ(window.MenuTecSPD->currentText(), "  9600  бод");
    EXPECT_EQ(window.MenuCOM->currentText(), "   COM2");
    EXPECT_EQ(window.MenuPribor->currentIndex(), -1);
    EXPECT_EQ(InPort3::BaudRate, 9600);
    EXPECT_EQ(InPort3::PortName, "COM2");
    {
        TRegistry registry;
        EXPECT_TRUE(registry.OpenKey(Key, false)); // created at start-up
        EXPECT_FALSE(registry.ValueExists("NumPribor"));
    }
    window.move(40, 50);
    window.close();
    EXPECT_EQ(Stored("NumPribor"), 1);
    EXPECT_EQ(Stored("Speed"), 5);
    EXPECT_EQ(Stored("Com"), 1);
    EXPECT_EQ(Stored("X"), window.x());
    EXPECT_EQ(Stored("Y"), window.y());
}

// A stored value is taken only when it is in range: address 0 to 254, speed 0 to 6 and port 0 to
// 3. Anything else keeps its default. A stored 0 for the address is shown as 1.
TEST_F(SettingsTest, StoredValuesAreTakenOrIgnoredByTheirRanges) {
    struct Case {
        const char* what;
        int numPribor, speed, com;
        int shownAddress;
        QString speedText;
        int32_t baud;
        QString comText;
        std::string port;
    };
    const Case cases[] = {
        {"all taken", 200, 0, 3, 200, "  300  бод", 300, "   COM4", "COM4"},
        {"address 0 shows 1", 0, 6, 0, 1, "  19200  бод", 19200, "   COM1", "COM1"},
        {"out of range", 255, 9, -1, 1, "  9600  бод", 9600, "   COM2", "COM2"},
        {"negative", -3, -1, 4, 1, "  9600  бод", 9600, "   COM2", "COM2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Store([&](TRegistry& r) {
            r.WriteInteger("NumPribor", c.numPribor);
            r.WriteInteger("Speed", c.speed);
            r.WriteInteger("Com", c.com);
        });
        // Clears the line settings first, so the values checked are the ones Open itself sets.
        InPort3::BaudRate = 0;
        InPort3::PortName.clear();
        TDeskForm& window = Open();
        EXPECT_EQ(window.Pribor->value(), c.shownAddress);
        EXPECT_EQ(window.MenuTecSPD->currentText(), c.speedText);
        EXPECT_EQ(InPort3::BaudRate, c.baud);
        EXPECT_EQ(window.MenuCOM->currentText(), c.comText);
        EXPECT_EQ(InPort3::PortName, c.port);
        form.reset();
    }
}

// The desktop spans x from -1280 to 1920. A stored position is used only when both X and Y exist,
// and it is pulled onto the desktop. Too far right and down, it ends at left + width - frame
// width, i.e. 1920 - frame width, and likewise at the bottom.
TEST_F(SettingsTest, ThePositionIsTakenOnlyWithBothEdgesAndPulledOntoTheDesktop) {
    // Two monitors, the second to the left of the primary one and lower.
    vcl::SetScreenMetrics(QSize(1920, 1080), QRect(-1280, 100, 3200, 1080));
    const QRect desktop = vcl::DesktopRect();
    // The position the window gets when no X or Y is stored.
    const QPoint system = Open().pos();
    form.reset();
    struct Case {
        const char* what;
        std::optional<int> x, y;
        std::optional<QPoint> expected; // none: against the desktop's right and bottom edges
    };
    const Case cases[] = {
        {"X without Y", 100, std::nullopt, system},
        {"Y without X", std::nullopt, 100, system},
        {"inside", desktop.left() + 30, desktop.top() + 20, desktop.topLeft() + QPoint(30, 20)},
        {"far left and up", desktop.left() - 5000, desktop.top() - 5000, desktop.topLeft()},
        {"far right and down", desktop.right() + 5000, desktop.bottom() + 5000, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            TRegistry registry;
            ASSERT_TRUE(registry.OpenKey(Key, true));
            // Removes both values, so nothing from the previous case is left over.
            registry.DeleteValue("X");
            registry.DeleteValue("Y");
            if (c.x) registry.WriteInteger("X", *c.x);
            if (c.y) registry.WriteInteger("Y", *c.y);
        }
        TDeskForm& window = Open();
        const QSize outer = window.frameGeometry().size();
        const QPoint expected =
            c.expected.value_or(QPoint(desktop.left() + desktop.width() - outer.width(),
                                       desktop.top() + desktop.height() - outer.height()));
        EXPECT_EQ(window.pos(), expected);
        form.reset();
    }
    // Puts the real screen metrics back for the tests that follow.
    vcl::ResetScreenMetrics();
}

// The text "7" stops the loading at NumPribor. The stored speed, port and position are all
// ignored, so the defaults (speed item 5, port item 1, system position) stay.
TEST_F(SettingsTest, AnAddressStoredAsTextStopsTheLoadingThere) {
    const QPoint system = Open().pos();
    form.reset();
    Store([](TRegistry& r) {
        r.WriteString("NumPribor", "7");
        r.WriteInteger("Speed", 2);
        r.WriteInteger("Com", 3);
        r.WriteInteger("X", 33);
        r.WriteInteger("Y", 44);
    });
    TDeskForm& window = Open();
    EXPECT_EQ(window.Pribor->value(), 1);
    EXPECT_EQ(window.MenuTecSPD->currentIndex(), 5);
    EXPECT_EQ(window.MenuCOM->currentIndex(), 1);
    EXPECT_EQ(window.pos(), system);
}

// At close, text that does not parse, or a number above 254, is written as 1 and the field shows
// "1". "$FE" is written as 254 and is shown as it was typed.
TEST_F(SettingsTest, ClosingWithAnAddressTextThatIsNoAddressWritesOne) {
    struct Case {
        QString text;
        int stored;
        QString shown;
    };
    const Case cases[] = {{"abc", 1, "1"}, {"300", 1, "1"}, {"", 1, "1"}, {"0", 0, "0"}, {"$FE", 254, "$FE"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        TDeskForm& window = Open();
        window.Pribor->setText(c.text);
        window.MenuTecSPD->setCurrentIndex(2);
        window.MenuCOM->setCurrentIndex(0);
        window.close();
        EXPECT_EQ(Stored("NumPribor"), c.stored);
        EXPECT_EQ(window.Pribor->text(), c.shown);
        EXPECT_EQ(Stored("Speed"), 2);
        EXPECT_EQ(Stored("Com"), 0);
        form.reset();
    }
}

// The first argument must be exactly /S in either case. Extra arguments after it change nothing,
// and /S in any other position does not count.
TEST_F(SettingsTest, OnlySlashSAsTheFirstArgumentEnablesThePasswordThree) {
    struct Case {
        QStringList arguments;
        bool enabled;
    };
    const Case cases[] = {{{"Kordis"}, false},          {{"Kordis", "/S"}, true},
                          {{"Kordis", "/s"}, true},     {{"Kordis", "-S"}, false},
                          {{"Kordis", "/Sx"}, false},   {{"Kordis", "x", "/S"}, false},
                          {{"Kordis", "/S", "x"}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        TDeskForm& window = Open(c.arguments);
        window.show();
        EXPECT_EQ(window.Password3Enabled, c.enabled);
        EXPECT_EQ(window.Label4->isVisible(), c.enabled);
        for (DigitEdit* digit : {window.Sym31, window.Sym32, window.Sym33, window.Sym34})
            EXPECT_EQ(digit->isVisible(), c.enabled);
        EXPECT_TRUE(window.Sym21->isVisible());
        form.reset();
    }
}

// ReplyTimeLimit is a fraction of a day; times 86400000 it gives milliseconds, e.g. item 0 at 300
// baud is 864 ms. 19200 has the same limit as 9600, and item -1 counts as 9600. A speed change
// sets the baud rate at once, but the reply timeout only at the next run.
TEST_F(SettingsTest, TheSpeedItemsSetTheLineSpeedAndAtTheNextRunTheReplyTimeLimit) {
    struct Case {
        int item;
        int32_t baud;
        double limitMs;
    };
    const Case cases[] = {{0, 300, 864},  {1, 600, 691.2},  {2, 1200, 604.8},  {3, 2400, 518.4},
                          {4, 4800, 432}, {5, 9600, 345.6}, {6, 19200, 345.6}, {-1, 9600, 345.6}};
    sim.setInstrument(1, Meter(57));
    TDeskForm& window = Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        EXPECT_NEAR(TDeskForm::ReplyTimeLimit(c.item) * 86400000.0, c.limitMs, 1e-6);
        window.MenuTecSPD->setCurrentIndex(c.item);
        InPort3::ReplyTimeout = 0;
        window.MenuTecSPDChange();
        EXPECT_EQ(InPort3::BaudRate, c.baud);
        EXPECT_EQ(InPort3::ReplyTimeout, 0);
        window.BtnReadClick();
        EXPECT_EQ(InPort3::ReplyTimeout, TDeskForm::ReplyTimeLimit(c.item));
    }
    const char* ports[] = {"COM1", "COM2", "COM3", "COM4"};
    for (int item = 0; item < 4; ++item) {
        window.MenuCOM->setCurrentIndex(item);
        window.MenuCOMChange();
        EXPECT_EQ(InPort3::PortName, ports[item]);
    }
    // No selected port means COM2.
    window.MenuCOM->setCurrentIndex(-1);
    window.MenuCOMChange();
    EXPECT_EQ(InPort3::PortName, "COM2");
}

// setCurrentIndex from code starts no change handler, so the baud rate stays 9600. A key press
// from the user does: Down moves speed to item 1 (600) and port to item 2 (COM3).
TEST_F(SettingsTest, ChoosingASpeedOrPortByTheUserAppliesItAtOnce) {
    TDeskForm& window = Open();
    window.show();
    window.MenuTecSPD->setCurrentIndex(0);
    EXPECT_EQ(InPort3::BaudRate, 9600); // set by the program: no change event
    QTest::keyClick(window.MenuTecSPD, Qt::Key_Down);
    EXPECT_EQ(InPort3::BaudRate, 600);
    QTest::keyClick(window.MenuCOM, Qt::Key_Down);
    EXPECT_EQ(InPort3::PortName, "COM3");
}

} // namespace
