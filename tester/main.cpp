// Varnel, the parameter tester: the main window first, then the access-level dialog, whose create
// handler fills the main window's level list.

#include "F1.h"
#include "F3info.h"

#include <QApplication>
#include <clocale>
#include <memory>

int main(int argc, char** argv) {
    QApplication Application(argc, argv);
    // Dates, times and decimal separators follow the user's regional settings.
    std::setlocale(LC_ALL, "");
    auto* MainWindow = new TForm1; // freed by its own close
    const std::unique_ptr<TSInfo> Dialog = std::make_unique<TSInfo>();
    MainWindow->show();
    return Application.exec();
}
