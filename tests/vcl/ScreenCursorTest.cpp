/*
 * Tests the screen metrics (which tests can override and reset) and the application-wide override
 * cursor set through SetScreenCursor.
 */
#include "vcl/Cursor.h"
#include "vcl/Screen.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

namespace {

TEST(Screen, ReportsThePrimaryScreenAndTheDesktop) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // The primary screen size is the full geometry, not the available area; the desktop is the
    // virtual geometry across all screens.
    EXPECT_EQ(vcl::PrimaryScreenSize(), screen->geometry().size());
    EXPECT_EQ(vcl::DesktopRect(), screen->virtualGeometry());
    EXPECT_GT(vcl::PrimaryScreenSize().width(), 0);
}

TEST(Screen, TestsSetTheMetricsAndResetThem) {
    const QSize real = vcl::PrimaryScreenSize();
    // The negative left edge stands for a screen to the left of the primary one.
    vcl::SetScreenMetrics(QSize(1024, 768), QRect(-1280, 0, 2304, 1024));
    EXPECT_EQ(vcl::PrimaryScreenSize(), QSize(1024, 768));
    EXPECT_EQ(vcl::DesktopRect(), QRect(-1280, 0, 2304, 1024));
    vcl::ResetScreenMetrics();
    EXPECT_EQ(vcl::PrimaryScreenSize(), real);
}

TEST(Cursor, HourglassAndArrowOverrideEveryWindowAndDefaultTakesOneStepBack) {
    // The test needs to start with no override cursor set.
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    vcl::SetScreenCursor(vcl::ScreenCursor::HourGlass);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // Three sets in a row are undone by a single Default below, so each set replaces the current
    // override rather than stacking on it. A second Default with nothing set leaves the cursor
    // unchanged.
    vcl::SetScreenCursor(vcl::ScreenCursor::HourGlass);
    vcl::SetScreenCursor(vcl::ScreenCursor::Arrow);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ArrowCursor);
    EXPECT_EQ(vcl::CurrentScreenCursor(), vcl::ScreenCursor::Arrow);
    vcl::SetScreenCursor(vcl::ScreenCursor::Default);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    vcl::SetScreenCursor(vcl::ScreenCursor::Default);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

} // namespace
