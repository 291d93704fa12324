// The start-up: the splash window first, for its three seconds, then the main window.

#include "Startup.h"
#include "WN2.h"
#include "ZASTAVA.h"

#include "TempConfigHome.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Watches the windows being shown during start-up.
class ShowWatcher : public QObject {
  public:
    // Records what is true at the first Show of a TTitl and at the first Show of a TDeskForm;
    // later Show events of either type change nothing. It always returns false, so every event
    // still reaches its object.
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() != QEvent::Show) return false;
        if (qobject_cast<TTitl*>(object) && !splashShown) {
            splashShown = true;
            sinceSplash.start();
            // Whether the splash timer was already counting when the splash appeared, since the
            // main window may only come after that timer fires.
            splashTimerRunning = Titl && Titl->Timer->isActive();
        }
        if (qobject_cast<TDeskForm*>(object) && !mainShown) {
            mainShown = true;
            // Milliseconds from the splash's Show to the main window's Show, or -1 if the main
            // window appeared without a splash before it.
            msAfterSplash = sinceSplash.isValid() ? sinceSplash.elapsed() : -1;
            splashTimerRunningAtMain = Titl && Titl->Timer->isActive();
            splashVisibleAtMain = Titl && Titl->isVisible();
        }
        return false;
    }
    bool splashShown = false, splashTimerRunning = false;
    // splashTimerRunningAtMain starts true, so the EXPECT_FALSE on it can only pass if the main
    // window's Show really set it.
    bool mainShown = false, splashTimerRunningAtMain = true, splashVisibleAtMain = false;
    QElapsedTimer sinceSplash;
    qint64 msAfterSplash = -1;
};

TEST(Startup, TheMainWindowComesOnlyAfterTheSplashTimerHasFired) {
    TempConfigHome home;
    ShowWatcher watcher;
    // The filter sits on the application object, so it sees Show events of every window, not just
    // one. It is installed only for the duration of StartUp.
    qApp->installEventFilter(&watcher);
    // StartUp has to process events until the splash timer fires and the main window is shown,
    // because every flag is read right after it returns.
    std::unique_ptr<TDeskForm> mainWindow = StartUp({"Kordis", "/S"});
    qApp->removeEventFilter(&watcher);

    EXPECT_TRUE(watcher.splashShown);
    EXPECT_TRUE(watcher.splashTimerRunning);
    ASSERT_TRUE(watcher.mainShown);
    EXPECT_FALSE(watcher.splashTimerRunningAtMain);
    // The splash, always on top, still covers the main window while it is created and shown.
    EXPECT_TRUE(watcher.splashVisibleAtMain);
    // Only a lower bound: a busy machine makes the wait longer, never shorter.
    EXPECT_GE(watcher.msAfterSplash, 2500);
    // Once the splash is gone, the global Titl is back to null.
    EXPECT_EQ(Titl, nullptr);
    EXPECT_EQ(DeskForm, mainWindow.get());
    EXPECT_TRUE(mainWindow->isVisible());
    EXPECT_TRUE(mainWindow->Password3Enabled); // the command line reached the create handler
    // Clears the global DeskForm before mainWindow deletes the window at the end of the test, so
    // the global is not left pointing at a destroyed window.
    DeskForm = nullptr;
}

// Checks the splash window's fixed size, frame, colour and three-second timer, then each label's
// text, position, pixel height and weight.
TEST(Startup, TheSplashWindowShowsTitleModelsDesignationMakerAndYear) {
    TTitl splash;
    EXPECT_EQ(splash.size(), QSize(524, 177));
    EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(splash.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(splash.palette().color(QPalette::Window), QColor(0, 255, 0));
    EXPECT_TRUE(splash.Timer->isActive());
    EXPECT_EQ(splash.Timer->interval(), 3000);
    struct Case {
        QLabel* label;
        QString caption;
        QPoint at;
        int height;
        bool bold;
    };
    const Case cases[] = {
        {splash.Label1, "Программа изменения паролей для приборов", {24, 16}, 20, true},
        {splash.Label5, "ОМК5520ТВ  и  ОМК5520ТВ/А", {112, 48}, 20, true},
        {splash.Label2, "Л О Р Т . 0 0 0 3 3 - 0 1", {136, 80}, 17, false},
        {splash.Label3, "'Tarvel'", {192, 112}, 18, true},
        {splash.Label4, "2011г.", {232, 144}, 18, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption.toStdString());
        EXPECT_EQ(c.label->text(), c.caption);
        EXPECT_EQ(c.label->pos(), c.at);
        EXPECT_EQ(c.label->font().pixelSize(), c.height);
        EXPECT_EQ(c.label->font().bold(), c.bold);
    }
    // Calling the timer handler directly is enough to stop the timer.
    splash.TimerTimer();
    EXPECT_FALSE(splash.Timer->isActive());
}

} // namespace
