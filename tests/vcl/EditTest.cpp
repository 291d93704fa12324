/*
 * Tests vcl::Edit's changed, clicked and doubleClicked signals. The fixture starts each test with
 * the text "0", a maximum length of 1 and one spy per signal. Mouse events are sent directly to
 * the widget, so the exact event order a double click produces can be replayed.
 */
#include "vcl/Edit.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class EditTest : public testing::Test {
  protected:
    // The spies are declared after edit, so they are built after it and do not see the starting
    // text.
    EditTest() : edit("0") { edit.setMaxLength(1); }

    vcl::Edit edit;
    QSignalSpy changes{&edit, &vcl::Edit::changed};
    QSignalSpy clicks{&edit, &vcl::Edit::clicked};
    QSignalSpy doubleClicks{&edit, &vcl::Edit::doubleClicked};
};

TEST_F(EditTest, ChangedFollowsTypingAndTheProgramButNotAnUnchangedText) {
    // Selecting all lets the typed "7" replace "0"; otherwise the maximum length of 1 would refuse
    // it.
    edit.selectAll();
    QTest::keyClicks(&edit, "7");
    EXPECT_EQ(edit.text(), "7");
    EXPECT_EQ(changes.count(), 1);
    edit.setText("7");
    EXPECT_EQ(changes.count(), 1);
    edit.setText("3");
    EXPECT_EQ(changes.count(), 2);
}

void SendMouse(QWidget& widget, QEvent::Type type, Qt::MouseButton button) {
    const QPointF at(3, 3);
    // A release carries no held buttons; a press or double-click press carries the button itself.
    QMouseEvent event(type, at, widget.mapToGlobal(at), button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button), {});
    QCoreApplication::sendEvent(&widget, &event);
}

TEST_F(EditTest, ADoubleClickIsAClickAndThenADoubleClick) {
    // What the system delivers for a double click: press, release, double-click press, release.
    SendMouse(edit, QEvent::MouseButtonPress, Qt::LeftButton);
    SendMouse(edit, QEvent::MouseButtonRelease, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(doubleClicks.count(), 0);
    SendMouse(edit, QEvent::MouseButtonDblClick, Qt::LeftButton);
    SendMouse(edit, QEvent::MouseButtonRelease, Qt::LeftButton);
    // The double-click press does not add a second click.
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(doubleClicks.count(), 1);
}

TEST_F(EditTest, OnlyTheLeftButtonClicks) {
    SendMouse(edit, QEvent::MouseButtonPress, Qt::RightButton);
    SendMouse(edit, QEvent::MouseButtonRelease, Qt::RightButton);
    EXPECT_EQ(clicks.count(), 0);
}

TEST_F(EditTest, APressThatEndsOutsideIsNoClick) {
    edit.resize(40, 20);
    QTest::mousePress(&edit, Qt::LeftButton, {}, QPoint(5, 5));
    // x = 200 lies outside the 40-pixel-wide edit, so the release ends off the widget.
    QTest::mouseRelease(&edit, Qt::LeftButton, {}, QPoint(200, 5));
    EXPECT_EQ(clicks.count(), 0);
}

} // namespace
