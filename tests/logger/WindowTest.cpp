// The main window, its speed list and its chart, driven directly.
#include "LoggerFixture.h"
#include "MoreCOM.h"
#include "vcl/StringGrid.h"

#include "PointChart.h"
#include "vcl/ComboBox.h"
#include <QChart>
#include <QCheckBox>
#include <QLegend>
#include <QLineSeries>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QValueAxis>

namespace {

// Every test starts with both forms built by CreateForms.
class WindowTest : public LoggerTest {
  protected:
    void SetUp() override {
        LoggerTest::SetUp();
        CreateForms();
    }
    // One chart update with these texts in the value cells of points 1, 2, ...
    void UpdateWith(const std::vector<QString>& cells) {
        // Row 0 holds the column headers, so cells[k] goes into row k + 1 of value column 1 before
        // ChartUpdate reads the table.
        for (std::size_t k = 0; k < cells.size(); ++k)
            form1->SG->setCells(1, int(k + 1), cells[k]);
        form1->ChartUpdate();
    }
};

} // namespace

TEST_F(WindowTest, MainWindowLooksAsDesigned) {
    EXPECT_EQ(form1->windowTitle(), "  Zarnik");
    EXPECT_TRUE(form1->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(form1->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    // Equal minimum and maximum sizes fix the window at 487 by 344.
    EXPECT_EQ(form1->minimumSize(), QSize(487, 344));
    EXPECT_EQ(form1->maximumSize(), QSize(487, 344));
    ASSERT_EQ(form1->PageControl1->count(), 3);
    EXPECT_EQ(form1->PageControl1->tabText(0), QStringLiteral("Измерения"));
    EXPECT_EQ(form1->PageControl1->tabText(1), QStringLiteral("График"));
    EXPECT_EQ(form1->PageControl1->tabText(2), QStringLiteral("Архивация"));
    EXPECT_EQ(form1->PageControl1->currentIndex(), 0);
    EXPECT_EQ(form1->BtnStart->text(), QStringLiteral("Пуск"));
    EXPECT_EQ(form1->BtnStop->text(), QStringLiteral("Останов."));
    EXPECT_EQ(form1->BtnSetup->text(), QStringLiteral("Настройка"));
    EXPECT_EQ(form1->BoxSpeed->toolTip(), QStringLiteral("Скорость обмена с прибором"));
    EXPECT_EQ(form1->SG->cells(0, 0), QStringLiteral("  Точка"));
    EXPECT_EQ(form1->SG->cells(1, 0), QStringLiteral("  Значения"));
    EXPECT_EQ(form1->Chart->chart()->title(), QStringLiteral("Только первые 8 графиков"));
    EXPECT_EQ(form1->Chart->rubberBand(), QChartView::RectangleRubberBand);
    EXPECT_EQ(form1->BtnClear->text(), "Clear");
    EXPECT_EQ(form1->BtnZoomUndo->text(), "ZoomUndo");
}

TEST_F(WindowTest, ValueTableIsHiddenUntilTheSetupDialogExists) {
    // Drops the dialog built in SetUp, then builds a fresh main window with no dialog yet and
    // points F1::Form1 at it. The table's visibility can then be seen before and after the dialog
    // is constructed.
    formSetup.reset();
    form1 = std::make_unique<TForm1>();
    F1::Form1 = form1.get();
    EXPECT_TRUE(form1->SG->isHidden());
    formSetup = std::make_unique<TFormSetup>(form1.get());
    EXPECT_FALSE(form1->SG->isHidden());
}

TEST_F(WindowTest, SeriesHaveTheirTitlesColoursAndSymbols) {
    struct Row {
        QString title;
        QColor colour;
        char symbol; // 'r' rectangle, 't' triangle, 'c' circle
    };
    const Row rows[] = {
        {QStringLiteral("Точка1"), QColor(0, 255, 0), 'r'},
        {QStringLiteral("Точка2"), QColor(255, 128, 64), 'r'},
        {QStringLiteral("Точка3"), QColor(0, 0, 255), 'r'},
        {QStringLiteral("Точка4"), QColor(128, 0, 128), 't'},
        {QStringLiteral("Точка5"), QColor(64, 0, 64), 'c'},
        {QStringLiteral("Точка6"), QColor(255, 0, 128), 'r'},
        {QStringLiteral("Точка7"), QColor(0, 255, 255), 'r'},
        {QStringLiteral("Точка8"), QColor(255, 255, 0), 'r'},
    };
    // Chart->Series(i) must return the very object held in the form's matching SeriesN member.
    const QList<QLineSeries*> members{form1->Series1, form1->Series2, form1->Series3, form1->Series4,
                                      form1->Series5, form1->Series6, form1->Series7, form1->Series8};
    for (int i = 0; i < 8; ++i) {
        QLineSeries* series = form1->Chart->Series(i);
        EXPECT_EQ(series, members[i]);
        EXPECT_EQ(series->name(), rows[i].title);
        EXPECT_EQ(series->color(), rows[i].colour);
        EXPECT_TRUE(series->pointsVisible());
        EXPECT_FALSE(series->pointLabelsVisible());
        // The symbol's shape shows in its corners: a rectangle fills them, a triangle only the lower
        // ones, a circle none.
        const QImage marker = series->lightMarker();
        ASSERT_FALSE(marker.isNull());
        // A corner pixel with alpha above 128 counts as painted by the symbol.
        const bool topCorner = qAlpha(marker.pixel(0, 0)) > 128;
        const bool bottomCorner = qAlpha(marker.pixel(0, marker.height() - 1)) > 128;
        EXPECT_EQ(topCorner, rows[i].symbol == 'r') << "series " << i;
        EXPECT_EQ(bottomCorner, rows[i].symbol != 'c') << "series " << i;
        // A pixel just below the marker's centre is taken as inside every one of the three shapes,
        // so it must carry the series colour.
        EXPECT_EQ(QColor(marker.pixel(marker.width() / 2, marker.height() / 2 + 1)), rows[i].colour);
    }
    EXPECT_TRUE(form1->Chart->chart()->legend()->isVisible());
}

// Each cell is parsed as a whole. Leading spaces are allowed, and "1e3", "+7" and "." are read as
// numbers. A comma, a second dot, a trailing space, text or an empty cell all give -10000.
TEST_F(WindowTest, ChartGetsTheNumberOfEachCellOrMinus10000) {
    const struct {
        const char16_t* cell;
        double value;
    } cases[] = {
        {u"    12.5", 12.5},     {u"    -3.25", -3.25}, {u"    1e3", 1000},      {u"    .", 0},
        {u"    +7", 7},          {u"    $12", -10000},  {u"    12.5.1", -10000}, {u"    1,5", -10000},
        {u"    ", -10000},       {u"    -", -10000},    {u"", -10000},           {u"   Ошибка", -10000},
        {u"Нет ответа", -10000}, {u"    12 ", -10000},
    };
    // Only one point is configured, so only series 0 receives a value.
    SetPoints({{2, 1, 0}});
    for (const auto& c : cases) {
        // Clearing before each case puts the single point at x 0, so exactly one point is
        // expected.
        form1->BtnClearClick();
        UpdateWith({QString::fromUtf16(c.cell)});
        ASSERT_EQ(form1->Chart->Count(0), 1);
        EXPECT_EQ(form1->Chart->Points(0).at(0), QPointF(0, c.value))
            << QString::fromUtf16(c.cell).toStdString();
    }
}

// After 1502 updates, series 0 keeps 1501 points. The point from cycle 1 is dropped and the rest
// are renumbered, so x 0 holds 2 and x 1500 holds 1502. Series 1 has the same points negated.
TEST_F(WindowTest, The1502ndUpdateDropsTheOldestPointAndRenumbers) {
    SetPoints({{2, 1, 0}, {2, 1, 1}});
    for (int cycle = 1; cycle <= 1502; ++cycle)
        UpdateWith({QString::number(cycle), QString::number(-cycle)});

    for (int i = 0; i < 2; ++i) {
        const std::vector<QPointF> points = Points(i);
        ASSERT_EQ(points.size(), 1501u);
        const double sign = i == 0 ? 1 : -1;
        for (std::size_t x = 0; x < points.size(); ++x)
            ASSERT_EQ(points[x], QPointF(double(x), sign * double(x + 2)));
    }
    // A third point was never configured, so series 2 stays empty.
    EXPECT_EQ(form1->Chart->Count(2), 0);
}

TEST_F(WindowTest, ClearEmptiesAllSeriesAndTheNextPointStartsAtZero) {
    std::vector<F2::PointRec> points(8, {2, 1, 0});
    SetPoints(points);
    for (int cycle = 0; cycle < 3; ++cycle)
        UpdateWith(std::vector<QString>(8, QStringLiteral("    1")));

    // A real click on the button, so the connected handler is the one exercised.
    form1->BtnClear->click();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(form1->Chart->Count(i), 0);
    // After the clear, x numbering restarts, and each series holds only (0, 4).
    UpdateWith(std::vector<QString>(8, QStringLiteral("    4")));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Points(i), std::vector<QPointF>{QPointF(0, 4)});
}

TEST_F(WindowTest, HiddenSeriesKeepsCollectingPoints) {
    SetPoints({{2, 1, 0}, {2, 1, 0}, {2, 1, 0}});
    UpdateWith({"1", "2", "3"});
    // Unticking the third box makes only series 2 inactive. The next update still stores 30 for
    // it, and ticking the box again shows both points.
    form1->CheckBox3->click();
    EXPECT_FALSE(form1->Chart->Active(2));
    EXPECT_TRUE(form1->Chart->Active(1));
    UpdateWith({"1", "2", "30"});
    form1->CheckBox3->click();
    EXPECT_TRUE(form1->Chart->Active(2));
    EXPECT_EQ(Points(2), (std::vector<QPointF>{{0, 3}, {1, 30}}));
}

TEST_F(WindowTest, DraggingARectangleZoomsAndZoomUndoRestoresTheWholeChart) {
    SetPoints({{2, 1, 0}});
    for (int cycle = 0; cycle < 50; ++cycle)
        UpdateWith({QString::number(cycle % 7)});
    form1->show();
    form1->PageControl1->setCurrentIndex(1);
    form1->Chart->Refresh();
    auto* axisX = static_cast<QValueAxis*>(form1->Chart->chart()->axes(Qt::Horizontal).first());
    EXPECT_EQ(axisX->min(), 0);
    EXPECT_EQ(axisX->max(), 49);

    const QRectF plot = form1->Chart->chart()->plotArea();
    QWidget* viewport = form1->Chart->viewport();
    // The drag runs from a quarter to half of the plot's width, roughly x 12 to 24.5 on a 0 to 49
    // axis. The 5-pixel insets keep both ends inside the plot vertically. The result is checked
    // loosely as above 5 and below 30.
    const QPoint from = form1->Chart->mapFromScene(plot.topLeft() + QPointF(plot.width() / 4, 5));
    const QPoint to =
        form1->Chart->mapFromScene(plot.topLeft() + QPointF(plot.width() / 2, plot.height() - 5));
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    // A move between press and release lets the rubber band see a drag rather than a click.
    QTest::mouseMove(viewport, (from + to) / 2);
    QTest::mouseMove(viewport, to);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);

    EXPECT_TRUE(form1->Chart->chart()->isZoomed());
    EXPECT_GT(axisX->min(), 5);
    EXPECT_LT(axisX->max(), 30);
    UpdateWith({"3"});
    form1->Chart->Refresh();
    // Point 51 arrives while zoomed, and the visible range must not jump to include it.
    EXPECT_LT(axisX->max(), 30) << "new points leave the zoom alone";

    form1->BtnZoomUndo->click();
    EXPECT_FALSE(form1->Chart->chart()->isZoomed());
    EXPECT_EQ(axisX->min(), 0);
    // Undoing the zoom shows all 51 points, so the maximum is now 50.
    EXPECT_EQ(axisX->max(), 50);
}

TEST_F(WindowTest, DrawnSeriesFollowThePointsShortlyAfter) {
    std::vector<F2::PointRec> points(8, {2, 1, 0});
    SetPoints(points);
    for (int cycle = 0; cycle < 5; ++cycle)
        UpdateWith({"1", "2", "3", "4", "5", "6", "7", QString::number(cycle)});
    // The drawn series catch up with the stored points some time after the updates. The wait is up
    // to 5 seconds for series 8's fifth point, then every drawn series must equal its stored
    // points.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form1->Series8->count() == 5; }, 5000));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(form1->Chart->Series(i)->points(), form1->Chart->Points(i)) << "series " << i;

    form1->BtnClearClick();
    // After a clear, an explicit Refresh empties the drawn series without any wait.
    form1->Chart->Refresh();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(form1->Chart->Series(i)->count(), 0) << "series " << i;
}

TEST_F(WindowTest, SpeedListSetsRateAndTimeLimit) {
    const struct {
        int baud;
        double timeOut;
    } table[] = {{300, 4.6E-5},   {600, 3.45E-5}, {1200, 2.3E-5}, {2400, 1.15E-5},
                 {4800, 1.15E-5}, {9600, 4.6E-6}, {19200, 4.6E-6}};
    ASSERT_EQ(form1->BoxSpeed->count(), 7);
    for (int index = 0; index < 7; ++index) {
        // Each entry is padded to 10 characters. For example, " 19200 бод" is one space, five
        // digits, one space and three letters.
        EXPECT_EQ(form1->BoxSpeed->itemText(index).size(), 10);
        EXPECT_TRUE(form1->BoxSpeed->itemText(index).endsWith(QStringLiteral(" бод")));
        form1->BoxSpeed->setItemIndex(index);
        // The handler is called by hand because a selection made by the program does not run it,
        // as the next test shows.
        form1->BoxSpeedChange();
        EXPECT_EQ(MoreCOM::BaudRate, table[index].baud);
        EXPECT_EQ(MoreCOM::TimeOut, table[index].timeOut);
    }
    EXPECT_EQ(form1->BoxSpeed->itemText(6), QStringLiteral(" 19200 бод"));
}

TEST_F(WindowTest, OnlyTheUsersChoiceOfSpeedRunsTheHandler) {
    form1->BoxSpeed->setItemIndex(2);
    // BaudRate keeps the 9600 it had when the forms were built.
    EXPECT_EQ(MoreCOM::BaudRate, 9600) << "a selection by the program runs nothing";
    // A key press is a user's choice, so index 3 runs the handler and sets 2400 baud with its
    // limit.
    QTest::keyClick(form1->BoxSpeed, Qt::Key_Down);
    EXPECT_EQ(form1->BoxSpeed->itemIndex(), 3);
    EXPECT_EQ(MoreCOM::BaudRate, 2400);
    EXPECT_EQ(MoreCOM::TimeOut, 1.15E-5);
}

TEST_F(WindowTest, EnDisLeavesStopAndTheChartControlsAlone) {
    // Disabling affects only Start, Setup and the speed list. Stop, the chart controls and the
    // tabs stay usable.
    form1->EnDis(false);
    EXPECT_FALSE(form1->BtnStart->isEnabled());
    EXPECT_FALSE(form1->BtnSetup->isEnabled());
    EXPECT_FALSE(form1->BoxSpeed->isEnabled());
    for (QWidget* always : std::initializer_list<QWidget*>{
             form1->BtnStop, form1->BtnClear, form1->BtnZoomUndo, form1->CheckBox1, form1->CheckBox8,
             form1->Chart, form1->PageControl1})
        EXPECT_TRUE(always->isEnabled());
    form1->EnDis(true);
    EXPECT_TRUE(form1->BtnStart->isEnabled());
    EXPECT_TRUE(form1->BtnSetup->isEnabled());
    EXPECT_TRUE(form1->BoxSpeed->isEnabled());
}
