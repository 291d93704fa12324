#include "Startup.h"
#include "WN2.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const std::unique_ptr<TDeskForm> mainWindow = StartUp(QApplication::arguments());
    // Closing the main window ends the loop; a run still going inside it finishes first, and the
    // window is freed after that.
    const int exitCode = QApplication::exec();
    DeskForm = nullptr;
    return exitCode;
}
