#include "Startup.h"

#include "WN2.h"
#include "ZASTAVA.h"

#include "vcl/Clock.h"
#include "vcl/Messages.h"

#include <QTimer>

namespace {
// Any bound will do: the timer's tick is a window event and ends each wait.
constexpr double WaitDays = 1.0;
} // namespace

std::unique_ptr<TDeskForm> StartUp(const QStringList& arguments) {
    Titl = new TTitl;
    Titl->show();
    Titl->repaint();
    // Blocks in the message loop until something happens; the timer's tick ends the wait.
    while (Titl->Timer->isActive())
        vcl::WaitForInputOrMessage(-1, vcl::Now() + WaitDays);
    auto mainWindow = std::make_unique<TDeskForm>(arguments);
    DeskForm = mainWindow.get();
    mainWindow->show();
    Titl->hide();
    delete Titl;
    Titl = nullptr;
    return mainWindow;
}
