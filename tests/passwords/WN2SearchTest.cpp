// The search of the line for instruments of the served model.

#include "DeskFormFixture.h"

#include "registry/Registry.h"
#include "vcl/Cursor.h"

#include <QTimer>

#include <chrono>
#include <thread>

namespace {

using SearchTest = DeskFormTest;

// Collects the combo box's item texts in list order.
QStringList Items(const vcl::ComboBox& list) {
    QStringList items;
    for (int i = 0; i < list.count(); ++i)
        items << list.itemText(i);
    return items;
}

// Only models 58 and 66 are listed, not 57. The first one found is selected, but the address field
// keeps its own value. The search asks every address from 0 to 254, which is 255 identify
// requests, each with its checksum and "\r".
TEST_F(SearchTest, ListsOnlyTheServedTypesInAddressOrder) {
    FillLineWithOtherInstruments();
    sim.setInstrument(3, Meter(58));
    sim.setInstrument(5, Meter(57));
    sim.setInstrument(17, Meter(66));
    TDeskForm& window = Open();
    window.Pribor->setValue(9);
    window.BtnSearchClick();
    EXPECT_EQ(Items(*window.MenuPribor), QStringList({"3", "17"}));
    EXPECT_EQ(window.MenuPribor->currentText(), "3");
    EXPECT_EQ(window.Pribor->value(), 9); // the search does not change the address
    EXPECT_TRUE(messages.empty());
    const std::vector<std::string> requests = sim.requests();
    ASSERT_EQ(requests.size(), 255u);
    EXPECT_EQ(requests[0], ":0;0;" + std::to_string(InstrumentSim::crc16("0;0;")) + "\r");
    EXPECT_EQ(requests[1], ":1;0;50730\r");
    EXPECT_EQ(requests[254], ":254;0;" + std::to_string(InstrumentSim::crc16("254;0;")) + "\r");
    // The window is never shown in this test, so isVisible alone would be false; the isVisibleTo
    // checks below look at the buttons relative to the window.
    EXPECT_TRUE(window.BtnSearch->isVisible() || !window.isVisible());
    EXPECT_FALSE(window.BtnStop->isVisibleTo(&window));
    EXPECT_TRUE(window.BtnSearch->isVisibleTo(&window));
    EXPECT_FALSE(window.Stepper->isVisibleTo(&window));
    EXPECT_TRUE(window.BtnRead->isEnabled());
    EXPECT_TRUE(window.BtnReplace->isEnabled());
}

// A 1 ms timer looks at the window while the search runs inside the click. Stop replaces Search,
// Read and Replace are disabled, the bar never goes back and it ends at 100. Unlike a read, the
// search shows no hourglass.
TEST_F(SearchTest, DuringTheSearchStopTakesTheSearchButtonsPlaceAndTheBarRuns) {
    FillLineWithOtherInstruments();
    TDeskForm& window = Open();
    window.show();
    struct Seen {
        bool stopShown = true, searchHidden = true, readDisabled = true, noHourglass = true;
        int lastProgress = -1;
        bool rising = true;
    } seen;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        seen.stopShown &= window.BtnStop->isVisible();
        seen.searchHidden &= !window.BtnSearch->isVisible();
        seen.readDisabled &= !window.BtnRead->isEnabled() && !window.BtnReplace->isEnabled();
        // Compared with the previous sample, so a single drop in the bar makes rising false.
        seen.rising &= window.Stepper->value() >= seen.lastProgress;
        seen.noHourglass &= vcl::CurrentScreenCursor() != vcl::ScreenCursor::HourGlass;
        seen.lastProgress = window.Stepper->value();
    });
    watch.start(1);
    window.BtnSearch->click();
    watch.stop();
    EXPECT_TRUE(seen.stopShown);
    EXPECT_TRUE(seen.searchHidden);
    EXPECT_TRUE(seen.readDisabled);
    EXPECT_TRUE(seen.rising);
    EXPECT_TRUE(seen.noHourglass);
    EXPECT_EQ(vcl::CurrentScreenCursor(), vcl::ScreenCursor::Arrow);
    EXPECT_EQ(window.Stepper->value(), 100);
    EXPECT_TRUE(window.BtnSearch->isVisible());
    EXPECT_FALSE(window.BtnStop->isVisible());
}

TEST_F(SearchTest, StopWhileAddressFortyIsAskedEndsTheSearchThere) {
    FillLineWithOtherInstruments();
    sim.setInstrument(3, Meter(58));
    sim.setInstrument(40, Meter(58));
    sim.setInstrument(41, Meter(66));
    TDeskForm& window = Open();
    window.show();
    // The click on Stop is posted to the window the moment the instrument has the request for
    // address 40, so that it is handled while that exchange waits; address 40 keeps silent.
    bool stopVisible = false;
    // For address 40 the hook queues a click on Stop and answers with silence. The queued click is
    // handled while the exchange waits for the answer that never comes.
    sim.setAnswerHook([&](const InstrumentSim::Request& request) -> std::optional<InstrumentSim::Reply> {
        if (request.address != 40) return std::nullopt;
        QMetaObject::invokeMethod(
            window.BtnStop,
            [&] {
                stopVisible = window.BtnStop->isVisible();
                QTest::mouseClick(window.BtnStop, Qt::LeftButton);
            },
            Qt::QueuedConnection);
        return InstrumentSim::Reply::silence();
    });
    window.BtnSearch->click();
    // Clears the hook, so nothing left from this test can answer later requests.
    sim.setAnswerHook({});
    EXPECT_TRUE(stopVisible);
    EXPECT_EQ(Items(*window.MenuPribor), QStringList({"3"}));
    // Addresses 0 to 40 were asked, which is 41 requests, and 41 never was. Address 40 answered
    // nothing, so only 3 is listed.
    EXPECT_EQ(sim.requestCount(), 41u);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(window.BtnSearch->isVisible());
}

// The window is closed once 10 requests have gone out. The settings are saved at that close, while
// the search still runs to address 254 and finds 200.
TEST_F(SearchTest, ClosingTheWindowDuringASearchSavesTheSettingsAndTheSearchGoesOn) {
    FillLineWithOtherInstruments();
    sim.setInstrument(200, Meter(66));
    TDeskForm& window = Open();
    window.show();
    window.Pribor->setValue(77);
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (sim.requestCount() >= 10) {
            closer.stop();
            window.close();
        }
    });
    closer.start(2);
    window.BtnSearch->click();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(sim.requestCount(), 255u);
    EXPECT_EQ(Items(*window.MenuPribor), QStringList({"200"}));
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey("\\Software\\Tarvel\\Kordis", false));
    EXPECT_EQ(registry.ReadInteger("NumPribor"), 77);
}

// Enter in the address field presses Search first and then, once 20 requests have gone out, Stop.
// From address 20 on every answer takes 20 ms, so the stop lands well before 100.
TEST_F(SearchTest, EnterPressesWhicheverOfSearchAndStopIsShown) {
    FillLineWithOtherInstruments();
    sim.setInstrument(3, Meter(58));
    sim.setInstrument(100, Meter(58));
    // From address 20 on the answers take their time, so the Stop comes long before 100.
    sim.setAnswerHook([](const InstrumentSim::Request& request) -> std::optional<InstrumentSim::Reply> {
        if (request.address >= 20) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return std::nullopt;
    });
    TDeskForm& window = Open();
    window.show();
    QTimer stopper;
    QObject::connect(&stopper, &QTimer::timeout, [&] {
        if (sim.requestCount() >= 20) {
            stopper.stop();
            QTest::keyClick(window.Pribor, Qt::Key_Return);
        }
    });
    stopper.start(2);
    // keyClick returns only when the search has ended, which is what lets the counts be checked
    // right after it.
    QTest::keyClick(window.Pribor, Qt::Key_Return); // starts the search, which runs inside
    EXPECT_GE(sim.requestCount(), 20u);
    EXPECT_LT(sim.requestCount(), 100u);
    EXPECT_EQ(Items(*window.MenuPribor), QStringList({"3"}));
    EXPECT_TRUE(window.BtnSearch->isVisible());
}

// Address 0 is listed like any other. Picking 12 puts 12 into the address field, but picking 0
// puts 1 there.
TEST_F(SearchTest, AddressZeroIsListedAndChoosingItPutsOneIntoTheField) {
    FillLineWithOtherInstruments();
    sim.setInstrument(0, Meter(58));
    sim.setInstrument(12, Meter(66));
    TDeskForm& window = Open();
    window.show();
    window.BtnSearch->click();
    ASSERT_EQ(Items(*window.MenuPribor), QStringList({"0", "12"}));
    QTest::keyClick(window.MenuPribor, Qt::Key_Down);
    EXPECT_EQ(window.Pribor->value(), 12);
    QTest::keyClick(window.MenuPribor, Qt::Key_Up);
    EXPECT_EQ(window.MenuPribor->currentText(), "0");
    EXPECT_EQ(window.Pribor->text(), "1");
}

TEST_F(SearchTest, AnAnswerThatTheExchangeRejectsButTheCheckAcceptsIsListed) {
    FillLineWithOtherInstruments();
    sim.setInstrument(8, Meter(66));
    sim.setAnswerHook([](const InstrumentSim::Request& request) -> std::optional<InstrumentSim::Reply> {
        if (request.address != 8) return std::nullopt;
        // A correct answer frame with an extra "\n" is still accepted by the search's check.
        return InstrumentSim::Reply::raw(InstrumentSim::answerFrame(8, {"66"}) + "\n");
    });
    TDeskForm& window = Open();
    window.BtnSearchClick();
    EXPECT_EQ(Items(*window.MenuPribor), QStringList({"8"}));
    // Reading there fails: the exchange itself does not accept the answer.
    window.Pribor->setValue(8);
    window.BtnReadClick();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Ошибка связи");
}

// Each search that opens the port empties the list first, so the 20 that is now model 1
// disappears. A port that fails to open leaves the list as it was and gives one error.
TEST_F(SearchTest, ASecondSearchClearsTheListAndAPortThatDoesNotOpenKeepsIt) {
    FillLineWithOtherInstruments();
    sim.setInstrument(20, Meter(58));
    sim.setInstrument(30, Meter(58));
    TDeskForm& window = Open();
    window.BtnSearchClick();
    ASSERT_EQ(Items(*window.MenuPribor), QStringList({"20", "30"}));
    sim.setInstrument(20, Meter(1));
    window.BtnSearchClick();
    EXPECT_EQ(Items(*window.MenuPribor), QStringList({"30"}));
    qputenv("COM2", "/nonexistent/tty");
    window.BtnSearchClick();
    EXPECT_EQ(Items(*window.MenuPribor), QStringList({"30"}));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "COM-порт не существует или занят другой программой");
    EXPECT_EQ(messages[0].kind, vcl::MsgKind::Error);
}

} // namespace
