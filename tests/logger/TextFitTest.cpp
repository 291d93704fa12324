// Every text of Zarnik's windows reads whole, on each tab of the main window and in the setup dialog,
// and the chart's title stands in its frame.

#include "TextFit.h"
#include "LoggerFixture.h"
#include "PointChart.h"

#include <QApplication>
#include <QChart>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLocale>
#include <QRegularExpression>
#include <QTabWidget>

namespace {

// Reuses LoggerTest under this suite's name. Each test calls CreateForms itself before it reads
// form1 or formSetup.
class LoggerTexts : public LoggerTest {};

TEST_F(LoggerTexts, EveryTabAndTheSetupDialogReadWhole) {
    CreateForms();
    form1->show();
    // Each tab is made current in turn, so every page's texts are checked while that page is
    // shown. A failure names the tab's index.
    for (int tab = 0; tab < form1->PageControl1->count(); ++tab) {
        form1->PageControl1->setCurrentIndex(tab);
        // Comparing the joined list with an empty string, rather than testing it for emptiness,
        // prints every cut or covered text in the failure message.
        EXPECT_EQ(CutOrCoveredTexts(form1.get()).join(u'\n').toStdString(), "") << "tab " << tab;
    }
    formSetup->show();
    EXPECT_EQ(CutOrCoveredTexts(formSetup.get()).join(u'\n').toStdString(), "");
}

TEST_F(LoggerTexts, ChartTitleStandsInItsFrameAsTheChartChangesSize) {
    CreateForms();
    form1->show();
    form1->PageControl1->setCurrentIndex(1);
    // The last size is smaller than the first, so the title must also stay inside its frame as the
    // chart shrinks.
    for (const QSize size : {QSize(470, 260), QSize(600, 400), QSize(300, 200)}) {
        form1->Chart->resize(size);
        // The resize is allowed to take effect before the title's rectangles are read.
        QApplication::processEvents();
        const QRectF text = form1->Chart->TitleText();
        const QRectF frame = form1->Chart->TitleFrame();
        ASSERT_FALSE(text.isEmpty()) << "the title is shown";
        EXPECT_TRUE(frame.contains(text)) << "at " << size.width() << "x" << size.height();
        // The frame itself must fit inside the chart's own rectangle, not only hold the text.
        EXPECT_TRUE(form1->Chart->chart()->rect().contains(frame)) << "the frame is drawn whole";
    }
}

// The texts the chart's scene shows that read as numbers.
QStringList AxisNumbers(const PointChart& chart) {
    QStringList numbers;
    // Only visible text items whose text starts with a digit or a minus and a digit are counted,
    // so the title and the legend names are left out.
    for (const QGraphicsItem* item : chart.scene()->items())
        if (const auto* text = qgraphicsitem_cast<const QGraphicsTextItem*>(item))
            if (text->isVisible() &&
                text->toPlainText().contains(QRegularExpression(QStringLiteral("^-?[0-9]"))))
                numbers << text->toPlainText();
    return numbers;
}

TEST_F(LoggerTexts, AxisNumbersFollowTheUsersLocale) {
    // The Russian locale is the default only while the forms are built and is restored at once, so
    // a pass shows the forms took the locale when they were created.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    CreateForms();
    QLocale::setDefault(previous);
    form1->show();
    form1->PageControl1->setCurrentIndex(1);
    // Values 150.25 and 151.5 on series 0 give an axis around 150 to 152, so a label for 151
    // should appear, written with a comma and one or two decimals.
    form1->Chart->Add(0, 150.25);
    form1->Chart->Add(0, 151.5);
    form1->Chart->Refresh();
    QApplication::processEvents();
    const QStringList numbers = AxisNumbers(*form1->Chart);
    ASSERT_FALSE(numbers.isEmpty());
    EXPECT_TRUE(numbers.contains(QStringLiteral("151,0")) || numbers.contains(QStringLiteral("151,00")))
        << numbers.join(u' ').toStdString();
    // A dot anywhere in the labels means some number ignored the locale.
    EXPECT_FALSE(numbers.join(u' ').contains(u'.')) << numbers.join(u' ').toStdString();
}

} // namespace
