/*
 * Draws up to eight point series in a chart view and keeps each series' points in its own list,
 * which the run's operations change directly. Every change marks its series and, if the
 * single-shot timer is idle, starts it for what remains of RefreshMs. Refresh then copies only the
 * marked lists into the drawn series and refits the axes unless the user has zoomed. FitAxes spans
 * only the active series. A rectangle item is moved onto the title's box on every layout change,
 * so it frames the title.
 */
#include "PointChart.h"

#include <QChart>
#include <QGraphicsRectItem>
#include <QGraphicsTextItem>
#include <QImage>
#include <QLegend>
#include <QLineSeries>
#include <QLocale>
#include <QPainter>
#include <QValueAxis>
#include <algorithm>
#include <limits>

namespace {

enum class Symbol { Rectangle, Triangle, Circle };

struct SeriesLook {
    const char16_t* title;
    QColor colour;
    Symbol symbol;
};

// Entry i gives series i (point i + 1) its legend title, its line and marker colour, and its
// marker shape.
const std::array<SeriesLook, PointChart::SeriesCount> SeriesLooks{{
    {u"Точка1", QColor(0, 255, 0), Symbol::Rectangle},
    {u"Точка2", QColor(255, 128, 64), Symbol::Rectangle},
    {u"Точка3", QColor(0, 0, 255), Symbol::Rectangle},
    {u"Точка4", QColor(128, 0, 128), Symbol::Triangle},
    {u"Точка5", QColor(64, 0, 64), Symbol::Circle},
    {u"Точка6", QColor(255, 0, 128), Symbol::Rectangle},
    {u"Точка7", QColor(0, 255, 255), Symbol::Rectangle},
    {u"Точка8", QColor(255, 255, 0), Symbol::Rectangle},
}};

// This is the side of the marker image in pixels, and also the series' marker size.
constexpr int MarkerPixels = 7;

// The room between the title's text and its frame.
constexpr QMarginsF TitleFrameMargins(3, 2, 3, 2);

// The picture drawn at every point of a series.
QImage MarkerImage(Symbol symbol, const QColor& colour) {
    QImage image(MarkerPixels, MarkerPixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Only the slanted and round shapes are antialiased, so the rectangle stays sharp on the pixel
    // grid.
    painter.setRenderHint(QPainter::Antialiasing, symbol != Symbol::Rectangle);
    painter.setPen(QPen(colour.darker(150), 1));
    painter.setBrush(colour);
    // The half-pixel offset puts the 1-pixel outline on pixel centres, so a 6-unit box with its
    // whole border fits inside the 7-pixel image.
    const QRectF box(0.5, 0.5, MarkerPixels - 1, MarkerPixels - 1);
    switch (symbol) {
    case Symbol::Rectangle:
        painter.drawRect(box);
        break;
    case Symbol::Triangle:
        painter.drawPolygon(QPolygonF{{box.center().x(), box.top()}, box.bottomRight(), box.bottomLeft()});
        break;
    case Symbol::Circle:
        painter.drawEllipse(box);
        break;
    }
    return image;
}

// The label step of the bottom axis: 1, 2 or 5 times a power of ten, at most ten steps over the range.
double WholeStep(double range) {
    // The factors cycle ×2, ×2.5, ×2, giving steps 1, 2, 5, 10, 20, 50 and so on. For a range of
    // 37, 37 > 10 gives 2, 18.5 > 10 gives 5, and 7.4 stops there, so the step is 5. Ranges up to
    // 10 keep 1.
    double step = 1;
    for (int factor = 0; range / step > 10; factor = (factor + 1) % 3)
        step *= factor == 1 ? 2.5 : 2;
    return step;
}

} // namespace

PointChart::PointChart(QWidget* parent) : QChartView(new QChart, parent) {
    QChart* chart = this->chart();
    chart->setTitle(QStringLiteral("Только первые 8 графиков"));
    chart->setTitleBrush(Qt::blue);
    chart->legend()->setAlignment(Qt::AlignRight);
    // The top margin adds the frame's margin, so the frame above the title's text stays inside the
    // view.
    chart->setMargins(QMargins(2, 2 + int(TitleFrameMargins.top()), 2, 2));
    // The axes' numbers read as the user writes numbers.
    chart->setLocale(QLocale());
    chart->setLocalizeNumbers(true);
    // As a child item of the chart, the frame moves with the chart and is drawn with it.
    titleFrame_ = new QGraphicsRectItem(chart);
    titleFrame_->setPen(QPen(Qt::black, 1));
    connect(chart, &QGraphicsWidget::geometryChanged, this, &PointChart::PlaceTitleFrame);
    connect(chart, &QChart::plotAreaChanged, this, &PointChart::PlaceTitleFrame);

    auto* axisX = new QValueAxis;
    axisX->setLabelFormat(QStringLiteral("%d"));
    axisX->setTickType(QValueAxis::TicksDynamic);
    // With dynamic ticks anchored at 0, ticks fall on 0, step, 2·step and so on, and the %d format
    // shows whole numbers.
    axisX->setTickAnchor(0);
    chart->addAxis(axisX, Qt::AlignBottom);
    chart->addAxis(new QValueAxis, Qt::AlignLeft);

    for (int i = 0; i < SeriesCount; ++i) {
        auto* series = new QLineSeries;
        series->setName(QString::fromUtf16(SeriesLooks[i].title));
        series->setColor(SeriesLooks[i].colour);
        series->setPointsVisible(true);
        series->setMarkerSize(MarkerPixels);
        series->setLightMarker(MarkerImage(SeriesLooks[i].symbol, SeriesLooks[i].colour));
        chart->addSeries(series);
        // Both axes exist by now, and each series is attached to both of them.
        for (QAbstractAxis* axis : chart->axes())
            series->attachAxis(axis);
        series_[i] = series;
    }

    setRubberBand(QChartView::RectangleRubberBand);
    refreshTimer_.setSingleShot(true);
    connect(&refreshTimer_, &QTimer::timeout, this, &PointChart::Refresh);
    sinceRefresh_.start();
    // With no points yet, this gives an X axis of 0..1 and a Y axis of 0..1.
    FitAxes();
}

// Qt Charts draws no frame around its title; this item keeps one on the title's place as the chart
// lays out its parts.
void PointChart::PlaceTitleFrame() {
    const QGraphicsTextItem* title = TitleItem();
    titleFrame_->setVisible(title && title->isVisible());
    if (!title) return;
    titleFrame_->setRect(
        title->mapRectToItem(chart(), title->boundingRect()).marginsAdded(TitleFrameMargins));
}

const QGraphicsTextItem* PointChart::TitleItem() const {
    // The title is found as the first child text item whose plain text equals the chart's title.
    for (const QGraphicsItem* item : chart()->childItems())
        if (const auto* text = qgraphicsitem_cast<const QGraphicsTextItem*>(item))
            if (text->toPlainText() == chart()->title()) return text;
    return nullptr;
}

QRectF PointChart::TitleFrame() const {
    return titleFrame_->isVisible() ? titleFrame_->mapRectToScene(titleFrame_->rect()) : QRectF();
}

QRectF PointChart::TitleText() const {
    const QGraphicsTextItem* title = TitleItem();
    return title ? title->mapRectToScene(title->boundingRect()) : QRectF();
}

void PointChart::DeleteFirst(int index) {
    // The remaining points keep their X values until Renumber is called.
    points_[index].removeFirst();
    Changed(index);
}

void PointChart::Renumber(int index) {
    QList<QPointF>& points = points_[index];
    for (qsizetype x = 0; x < points.size(); ++x)
        points[x].setX(double(x));
    Changed(index);
}

void PointChart::Add(int index, double y) {
    // The X value is the count before appending, so after points at 0 and 1 the next one is at 2.
    points_[index].append(QPointF(double(points_[index].size()), y));
    Changed(index);
}

void PointChart::Clear(int index) {
    points_[index].clear();
    Changed(index);
}

void PointChart::SetActive(int index, bool active) {
    // A zoomed view is left as it is; the axes are refitted only when the chart is not zoomed.
    series_[index]->setVisible(active);
    if (!chart()->isZoomed()) FitAxes();
}

bool PointChart::Active(int index) const {
    return series_[index]->isVisible();
}

void PointChart::UndoZoom() {
    // Fitting is skipped while zoomed, so the axes are refitted once the zoom is undone.
    chart()->zoomReset();
    FitAxes();
}

void PointChart::Changed(int index) {
    changed_[index] = true;
    // The first change after a refresh waits for what is left of RefreshMs: 150 ms since the last
    // refresh gives 50 ms, and 250 ms gives 0. Later changes while the timer runs only mark their
    // series.
    if (!refreshTimer_.isActive())
        refreshTimer_.start(int(std::max<qint64>(0, RefreshMs - sinceRefresh_.elapsed())));
}

void PointChart::Refresh() {
    // The stop matters when Refresh is called directly while the timer waits, so the timer does
    // not fire again with nothing new.
    refreshTimer_.stop();
    for (int i = 0; i < SeriesCount; ++i)
        if (std::exchange(changed_[i], false)) series_[i]->replace(points_[i]);
    if (!chart()->isZoomed()) FitAxes();
    sinceRefresh_.restart();
}

// Unzoomed, the axes span the points of the active series, as the chart's automatic scaling does.
void PointChart::FitAxes() {
    qsizetype count = 0;
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (int i = 0; i < SeriesCount; ++i) {
        if (!Active(i)) continue;
        count = std::max(count, points_[i].size());
        for (const QPointF& point : points_[i]) {
            low = std::min(low, point.y());
            high = std::max(high, point.y());
        }
    }
    // With no active points, low stays at +infinity and the span becomes 0..1. A single value,
    // such as all points at 5, gives 4..6, so the axis always has a span.
    if (low > high) low = 0, high = 1;
    if (low == high) low -= 1, high += 1;

    // Both axes were created as QValueAxis in the constructor, and the casts rely on that.
    auto* axisX = static_cast<QValueAxis*>(chart()->axes(Qt::Horizontal).first());
    auto* axisY = static_cast<QValueAxis*>(chart()->axes(Qt::Vertical).first());
    // The X axis ends at the last index of the longest active series, at least 1. For example, 37
    // points give 0..36 with a step of 5.
    const double lastX = std::max(double(count) - 1, 1.0);
    axisX->setRange(0, lastX);
    axisX->setTickInterval(WholeStep(lastX));
    axisY->setRange(low, high);
    // applyNiceNumbers may widen the Y range to round bounds.
    axisY->applyNiceNumbers();
}
