// Every text of Varnel's two windows reads whole: no caption cut by its control or covered by another.

#include "TextFit.h"
#include "TesterWindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

class TesterTexts : public TesterWindowTest {};

TEST_F(TesterTexts, MainWindowAndLevelDialogReadWhole) {
    StartProgram();
    AddLevel("0164656D6F"); // shows the level list and "SHA1"
    PickPort(0);            // the simulated line
    form->EdAdress->setText(QStringLiteral("000100"));
    form->BtnStart->click();
    ASSERT_FALSE(form->LLen->text().isEmpty()) << "the answer's length is shown";
    EXPECT_EQ(CutOrCoveredTexts(form).join(u'\n').toStdString(), "");
    EXPECT_EQ(CutOrCoveredTexts(info.get()).join(u'\n').toStdString(), "");
}

} // namespace
