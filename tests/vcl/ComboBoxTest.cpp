/*
 * Checks that vcl::ComboBox raises changed only for what the user does (an arrow key or typed
 * characters) and never for program calls such as setItemIndex, setCurrentIndex or setText. It
 * also checks that typing in DropDown style leaves no item selected, and that keyDown reports
 * every key, modifiers included. Each test builds its own box and attaches its QSignalSpy after
 * setup, so only the actions under test are counted.
 */
#include "vcl/ComboBox.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Style = vcl::ComboBox::Style;

// Both styles run the same steps: two program selections leave the count at zero, then one Down
// arrow moves from item 0 to item 1 and is the single counted change. The leading spaces of the
// items are kept in text().
TEST(ComboBox, PickingAnItemRaisesChangedAndSelectingFromTheProgramDoesNot) {
    for (Style style : {Style::DropDownList, Style::DropDown}) {
        vcl::ComboBox box(style);
        box.addItems({" COM1", " COM2", " COM3"});
        QSignalSpy changes(&box, &vcl::ComboBox::changed);
        box.setItemIndex(1);
        box.setCurrentIndex(0);
        EXPECT_EQ(changes.count(), 0);
        QTest::keyClick(&box, Qt::Key_Down);
        EXPECT_EQ(changes.count(), 1);
        EXPECT_EQ(box.itemIndex(), 1);
        EXPECT_EQ(box.text(), " COM2");
    }
}

TEST(ComboBox, TypingRaisesChangedForEveryKeystrokeAndClearsTheSelection) {
    vcl::ComboBox box(Style::DropDown);
    box.addItems({"000100", "000200"});
    box.setItemIndex(0);
    QSignalSpy changes(&box, &vcl::ComboBox::changed);
    box.lineEdit()->clear();
    // Four characters give four changes, even though "0001" is the start of "000100".
    QTest::keyClicks(&box, "0001");
    EXPECT_EQ(changes.count(), 4);
    EXPECT_EQ(box.text(), "0001"); // nothing completed from the list
    EXPECT_EQ(box.itemIndex(), -1);
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_EQ(box.count(), 2); // Enter adds nothing to the list
}

TEST(ComboBox, SelectingFromTheProgramPutsTheItemTextInAndRaisesNothing) {
    vcl::ComboBox box(Style::DropDown);
    box.addItems({"000100", "000200"});
    box.setItemIndex(1);
    QSignalSpy changes(&box, &vcl::ComboBox::changed);
    // This keystroke is the only change counted below: the later setItemIndex calls replace the
    // typed "x" with the item text, or with nothing for -1, and raise nothing.
    QTest::keyClicks(&box, "x");
    box.setItemIndex(1);
    EXPECT_EQ(box.text(), "000200");
    EXPECT_EQ(box.itemIndex(), 1);
    box.setItemIndex(-1);
    EXPECT_EQ(box.text(), "");
    EXPECT_EQ(box.itemIndex(), -1);
    box.setText("typed by the program");
    EXPECT_EQ(box.text(), "typed by the program");
    EXPECT_EQ(changes.count(), 1); // the one keystroke
}

TEST(ComboBox, KeyDownReportsTheKeyAndTheShiftState) {
    vcl::ComboBox box(Style::DropDown);
    QSignalSpy keys(&box, &vcl::ComboBox::keyDown);
    QTest::keyClick(&box, Qt::Key_Z, Qt::ShiftModifier | Qt::AltModifier);
    // Shift and Alt are keys of their own and come first.
    ASSERT_EQ(keys.count(), 3);
    EXPECT_EQ(keys[0][0].toInt(), int(Qt::Key_Shift));
    EXPECT_EQ(keys[1][0].toInt(), int(Qt::Key_Alt));
    EXPECT_EQ(keys[2][0].toInt(), int(Qt::Key_Z));
    // Each emission carries the key code first and the modifier flags second. The flags are
    // checked only on the last key.
    EXPECT_EQ(keys[2][1].value<Qt::KeyboardModifiers>(), Qt::ShiftModifier | Qt::AltModifier);
}

} // namespace
