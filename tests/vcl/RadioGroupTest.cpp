/*
 * Tests vcl::RadioGroup's title, items, selected index and clicked signal, and pins down which
 * QCheckBox signal matches a click.
 */
#include "vcl/RadioGroup.h"

#include <QCheckBox>
#include <QRadioButton>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Fills the group with two command items and hands it back, so a test can start from the same
// pair.
vcl::RadioGroup& Command(vcl::RadioGroup& group) {
    group.setItems({u"Чтение (37h)"_qs, u"Запись (38h)"_qs});
    return group;
}

TEST(RadioGroup, ShowsItsCaptionAndItemsWithNoneChecked) {
    vcl::RadioGroup group(u"  Команда  "_qs);
    Command(group);
    EXPECT_EQ(group.title(), u"  Команда  "_qs);
    EXPECT_EQ(group.items(), QStringList({u"Чтение (37h)"_qs, u"Запись (38h)"_qs}));
    EXPECT_EQ(group.itemIndex(), -1);
}

// clicked fires when the checked item changes, whether a click or setItemIndex changes it.
// Re-selecting the same item raises nothing, and clearing to -1 raises nothing either.
TEST(RadioGroup, AClickOrTheProgramChangingTheItemRaisesClicked) {
    vcl::RadioGroup group;
    Command(group);
    QSignalSpy clicks(&group, &vcl::RadioGroup::clicked);
    group.setItemIndex(0);
    EXPECT_EQ(clicks.count(), 1);
    group.setItemIndex(0);
    EXPECT_EQ(clicks.count(), 1);
    group.button(1)->click();
    EXPECT_EQ(group.itemIndex(), 1);
    EXPECT_EQ(clicks.count(), 2);
    group.button(1)->click(); // already checked: no change
    EXPECT_EQ(clicks.count(), 2);
    group.setItemIndex(-1);
    EXPECT_EQ(group.itemIndex(), -1);
    EXPECT_EQ(clicks.count(), 2);
}

TEST(RadioGroup, NewItemsReplaceTheOldOnes) {
    vcl::RadioGroup group;
    Command(group);
    group.setItemIndex(1);
    // New items clear the selection, and the old second button is gone; asking for a button past
    // the end gives nullptr.
    group.setItems({"a", "b", "c"});
    EXPECT_EQ(group.items().size(), 3);
    EXPECT_EQ(group.itemIndex(), -1);
    EXPECT_EQ(group.button(3), nullptr);
}

// A check box's OnClick is QCheckBox::toggled: raised by a click and by the program setting the state,
// only when the state changes.
TEST(CheckBox, ToggledFollowsTheWindowLibrarysOnClick) {
    QCheckBox box(u"Подсчёт времени"_qs);
    box.setChecked(true);
    QSignalSpy clicks(&box, &QCheckBox::toggled);
    // Setting the state it already has raises nothing.
    box.setChecked(true);
    EXPECT_EQ(clicks.count(), 0);
    box.setChecked(false);
    EXPECT_EQ(clicks.count(), 1);
    box.click();
    EXPECT_EQ(clicks.count(), 2);
    EXPECT_TRUE(box.isChecked());
}

} // namespace
