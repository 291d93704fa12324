/*
 * Tests vcl::SpinEdit, whose text stays free: typed text is neither checked nor corrected. value()
 * reads the text by the integer rule, ignores the range, and reads anything unreadable as 0.
 * setValue, the arrow keys and stepBy clamp into the range and raise changed only when the shown
 * text changes. The fixture's Use sets the range and length before the first value, so that value
 * is clamped against the new range.
 */
#include "vcl/SpinEdit.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct Range {
    std::int32_t min, max;
    int maxLength;
};

// The three programs' spin edits: device address, point count, pause.
constexpr Range kAddress{0, 255, 3};
// The point count starts at 1, so 0 or less shows as 1.
constexpr Range kCount{1, 999, 3};
constexpr Range kPause{0, 99999, 5};

class SpinEditTest : public testing::Test {
  protected:
    // min and max are set before setValue, so the starting value is clamped against this range and
    // not the previous one.
    void Use(Range range, std::int64_t initial) {
        spin.setMinValue(range.min);
        spin.setMaxValue(range.max);
        spin.setMaxLength(range.maxLength);
        // The value is 64-bit, so 4294967296 clamps to the maximum instead of wrapping to 0.
        spin.setValue(initial);
    }

    // Replaces the whole text by typing, as a user does after selecting it.
    void TypeOver(const QString& text) {
        // After selectAll, Backspace empties the field, so typing starts from blank text.
        spin.selectAll();
        QTest::keyClick(&spin, Qt::Key_Backspace);
        QTest::keyClicks(&spin, text);
    }

    vcl::SpinEdit spin;
    QSignalSpy changes{&spin, &vcl::SpinEdit::changed};
};

TEST_F(SpinEditTest, TypingRaisesChangedForEveryKeystroke) {
    Use(kCount, 1);
    TypeOver("");
    // This drops the changes raised by TypeOver.
    changes.clear();
    QTest::keyClicks(&spin, "12");
    EXPECT_EQ(spin.text(), "12");
    EXPECT_EQ(spin.value(), 12);
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(SpinEditTest, TakesAnyTextAndReadsItByTheIntegerRuleWithoutItsRange) {
    Use(kAddress, 1);
    struct Case {
        QString typed;
        std::int32_t value;
    } const cases[] = {{"-", 0}, {"abc", 0}, {"$10", 16}, {"999", 999}, {" 7", 7}, {"1.5", 0}, {"", 0}};
    for (const Case& c : cases) {
        TypeOver(c.typed);
        EXPECT_EQ(spin.text(), c.typed);
        EXPECT_EQ(spin.value(), c.value) << c.typed.toStdString();
    }
}

// A typed 0 is below the minimum of 1, yet it survives both Enter and focus-out.
TEST_F(SpinEditTest, LeavingTheFieldOrPressingEnterKeepsTheTypedText) {
    Use(kCount, 5);
    TypeOver("0");
    QTest::keyClick(&spin, Qt::Key_Return);
    QFocusEvent focusOut(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(&spin, &focusOut);
    EXPECT_EQ(spin.text(), "0");
}

TEST_F(SpinEditTest, SetValueClampsIntoTheRangeAndShowsTheNumber) {
    struct Case {
        Range range;
        std::int64_t set;
        QString shown;
    } const cases[] = {
        {kCount, 5000, "999"},     {kCount, 0, "1"},   {kCount, -5, "1"},     {kPause, -3, "0"},
        {kPause, 123456, "99999"}, {kAddress, 7, "7"}, {{1, 254, 5}, 0, "1"}, {kCount, 4294967296LL, "999"},
    };
    // A range of 1..254 with 0 set shows 1, the new minimum.
    for (const Case& c : cases) {
        Use(c.range, c.set);
        EXPECT_EQ(spin.text(), c.shown) << c.set;
    }
}

TEST_F(SpinEditTest, SetValueRaisesChangedOnlyWhenTheTextChanges) {
    Use(kAddress, 5);
    changes.clear();
    spin.setValue(5);
    EXPECT_EQ(changes.count(), 0);
    spin.setValue(300);
    EXPECT_EQ(changes.count(), 1);
    // setText("abc") below counts because the text changes.
    spin.setValue(256); // clamps to the 255 already shown
    EXPECT_EQ(changes.count(), 1);
    spin.setText("abc");
    EXPECT_EQ(changes.count(), 2);
}

// A step up at 255 stays at 255 and raises nothing, so only one change is counted. The Down key
// steps just as stepBy does.
TEST_F(SpinEditTest, ArrowsStepByOneWithinTheRange) {
    Use(kAddress, 254);
    changes.clear();
    spin.stepBy(1);
    EXPECT_EQ(spin.text(), "255");
    spin.stepBy(1);
    EXPECT_EQ(spin.text(), "255");
    EXPECT_EQ(changes.count(), 1);
    QTest::keyClick(&spin, Qt::Key_Down);
    EXPECT_EQ(spin.text(), "254");
    EXPECT_EQ(changes.count(), 2);

    Use(kCount, 1);
    spin.setText("abc"); // no number reads as 0, one step up lands on the minimum
    spin.stepBy(1);
    EXPECT_EQ(spin.text(), "1");
}

// Up is disabled at the maximum and down at the minimum.
TEST_F(SpinEditTest, ArrowsAreOffAtTheEndsOfTheRange) {
    Use(kCount, 999);
    EXPECT_FALSE(spin.stepEnabled().testFlag(QAbstractSpinBox::StepUpEnabled));
    EXPECT_TRUE(spin.stepEnabled().testFlag(QAbstractSpinBox::StepDownEnabled));
    spin.setValue(1);
    EXPECT_TRUE(spin.stepEnabled().testFlag(QAbstractSpinBox::StepUpEnabled));
    EXPECT_FALSE(spin.stepEnabled().testFlag(QAbstractSpinBox::StepDownEnabled));
}

// With a maximum length of 3, "12345" stops at "123".
TEST_F(SpinEditTest, TypingStopsAtMaxLength) {
    Use(kCount, 1);
    TypeOver("12345");
    EXPECT_EQ(spin.text(), "123");
}

} // namespace
