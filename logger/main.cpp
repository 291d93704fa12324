#include "F1.h"
#include "F2.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // The setup dialog reads the settings into the main window, so the main window comes first.
    TForm1 form1;
    F1::Form1 = &form1;
    TFormSetup formSetup(&form1);
    F2::FormSetup = &formSetup;
    form1.show();
    return application.exec();
}
