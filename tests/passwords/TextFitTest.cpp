// Every text of Kordis's windows reads whole: the main window, with and without the third password
// row, and the splash window.

#include "TextFit.h"
#include "TempConfigHome.h"
#include "WN2.h"
#include "ZASTAVA.h"

#include <gtest/gtest.h>

namespace {

TEST(KordisTexts, MainWindowReadsWhole) {
    TempConfigHome home;
    for (const QStringList& arguments : {QStringList{"Kordis"}, QStringList{"Kordis", "/S"}}) {
        TDeskForm form(arguments);
        form.show();
        EXPECT_EQ(CutOrCoveredTexts(&form).join(u'\n').toStdString(), "")
            << arguments.join(u' ').toStdString();
    }
}

TEST(KordisTexts, SplashWindowReadsWhole) {
    TTitl splash;
    splash.show();
    EXPECT_EQ(CutOrCoveredTexts(&splash).join(u'\n').toStdString(), "");
}

} // namespace
