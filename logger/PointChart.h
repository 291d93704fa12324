#pragma once

#include <QChartView>
#include <QElapsedTimer>
#include <QList>
#include <QPointF>
#include <QTimer>
#include <array>

class QGraphicsRectItem;
class QGraphicsTextItem;
class QLineSeries;

// The chart of the first eight points: eight line series with their titles, colours and symbols, a
// legend, zoom by dragging a rectangle with the mouse, and the operations the run needs on a series.
//
// The points are kept here and are what the operations work on. Laying out 1500-point series costs
// Qt Charts far more than a polling cycle may spend, so the drawn series follow at most every
// RefreshMs, which keeps a run without pause limited by the line and not by the chart.
class PointChart : public QChartView {
    Q_OBJECT
  public:
    static constexpr int SeriesCount = 8;
    static constexpr int RefreshMs = 200;

    explicit PointChart(QWidget* parent = nullptr);

    // The drawn series with the given index (0 for point 1).
    QLineSeries* Series(int index) const { return series_[index]; }

    qsizetype Count(int index) const { return points_[index].size(); }
    const QList<QPointF>& Points(int index) const { return points_[index]; }
    void DeleteFirst(int index);
    // X values 0, 1, 2, ... in the order of the points.
    void Renumber(int index);
    // A point with X equal to the number of points before it.
    void Add(int index, double y);
    void Clear(int index);
    // A series that is not active is not drawn but keeps its points.
    void SetActive(int index, bool active);
    bool Active(int index) const;
    void UndoZoom();

    // Brings the drawn series up to date now.
    void Refresh();

    // Where the title's text and its frame stand in the chart's scene (empty when not shown).
    QRectF TitleText() const;
    QRectF TitleFrame() const;

  private:
    void PlaceTitleFrame();
    const QGraphicsTextItem* TitleItem() const;
    void Changed(int index);
    void FitAxes();

    QGraphicsRectItem* titleFrame_ = nullptr;
    std::array<QLineSeries*, SeriesCount> series_{};
    std::array<QList<QPointF>, SeriesCount> points_;
    std::array<bool, SeriesCount> changed_{};
    QTimer refreshTimer_;
    QElapsedTimer sinceRefresh_;
};
