#pragma once

// One series of a chart. Three kinds, as the windows use them:
//  - Line: points kept in ascending X order and joined in that order (temperature curves);
//  - HorizLine: points kept in ascending Y order and joined in that order (transfer curves);
//  - FastLine: fed with whole value arrays, usually drawn as stairs (time charts); NaN is a gap.

#include <QColor>
#include <QObject>
#include <QString>
#include <QVector>

#include <memory>
#include <vector>

class ChartGraph;
class ChartView;
class ChartAxis;

enum class ChartSeriesKind
{
    Line,
    HorizLine,
    FastLine
};
enum class ChartPointerStyle
{
    Rectangle,
    Circle,
    Triangle,
    DownTriangle,
    Diamond,
    Cross,
    DiagCross,
    Star
};

// What a series keeps besides its points; the chart definition file stores exactly this.
struct ChartSeriesSettings
{
    ChartSeriesKind Kind = ChartSeriesKind::Line;
    QString Title;
    QColor Color = Qt::red;
    int LineWidth = 1;
    bool Active = true;
    bool PointerVisible = false;
    int PointerSize = 2; // half the marker's width in pixels, so 2 draws a 5-pixel marker
    ChartPointerStyle PointerStyle = ChartPointerStyle::Rectangle;
    bool Stairs = false;
    bool InvertedStairs = false;
    QString VerticalAxis = QStringLiteral("Left");     // "Left", "Right" or "Custom" + number from 0
    QString HorizontalAxis = QStringLiteral("Bottom"); // "Bottom" or "Top"

    bool operator==(const ChartSeriesSettings &) const = default;
};

// The keys of time series, in the order they are drawn, made once for all series that share one time
// array (21 series of a run share its time axis). The series draw straight from the caller's arrays: the
// keys and values are read where they are, not copied. Only where the keys are not in ascending order or
// some are missing (a record without a time) the keys hold a copy in drawing order, once for all the
// series: a missing key takes the place of the record before it, and its point is a gap there.
class ChartKeys
{
public:
    // x: n keys, kept by the caller as long as a series shows them.
    static std::shared_ptr<const ChartKeys> fromArray(const double *x, int n);

    int size() const { return m_n; }
    // In drawing order (ascending); a missing key reads as the key before it.
    const double *keys() const { return m_sorted.empty() ? m_x : m_sorted.data(); }
    // Where the i-th point in drawing order stands in the caller's arrays; null: in the same place.
    const int *order() const { return m_order.empty() ? nullptr : m_order.data(); }
    // The caller's keys as given, when some are missing (their points are gaps); null when none is.
    const double *missing() const { return m_hasMissing ? m_x : nullptr; }

private:
    const double *m_x = nullptr;
    int m_n = 0;
    bool m_hasMissing = false;
    std::vector<double> m_sorted;
    std::vector<int> m_order;
};

class ChartSeries : public QObject
{
    Q_OBJECT
public:
    ~ChartSeries() override;

    ChartSeriesKind kind() const { return m_s.Kind; }
    ChartView *chart() const { return m_chart; }
    int index() const; // position in the chart's series list, from 0

    QString title() const { return m_s.Title; }
    void setTitle(const QString &title);
    QColor color() const { return m_s.Color; }
    void setColor(const QColor &color);
    int lineWidth() const { return m_s.LineWidth; }
    void setLineWidth(int width);
    bool isActive() const { return m_s.Active; }
    void setActive(bool on);
    bool pointerVisible() const { return m_s.PointerVisible; }
    void setPointerVisible(bool on);
    int pointerSize() const { return m_s.PointerSize; }
    void setPointerSize(int size);
    ChartPointerStyle pointerStyle() const { return m_s.PointerStyle; }
    void setPointerStyle(ChartPointerStyle style);
    bool stairs() const { return m_s.Stairs; }
    void setStairs(bool on);
    bool invertedStairs() const { return m_s.InvertedStairs; }
    void setInvertedStairs(bool on);

    ChartAxis *verticalAxis() const { return m_vertical; }
    ChartAxis *horizontalAxis() const { return m_horizontal; }
    // Left, right or a custom vertical axis of the same chart; anything else is refused.
    bool setVerticalAxis(ChartAxis *axis);
    bool setHorizontalAxis(ChartAxis *axis);

    const ChartSeriesSettings &settings() const { return m_s; }

    // Points
    int count() const;
    double xValue(int i) const;
    double yValue(int i) const;
    // One point, placed by the series' order (X for Line and FastLine, Y for HorizLine).
    void addXY(double x, double y);
    // All points at once, ordered like addXY orders them; points of equal value keep their given order.
    void setPoints(const QVector<double> &x, const QVector<double> &y);
    // Whole arrays of n values each, copied (a FastLine series); the horizontal axis shows date-times when
    // dateTime is set. n larger than an array is cut to its size. A missing (NaN) key is a gap at its
    // place in the order given.
    void assignValues(const QVector<double> &y, const QVector<double> &x, int n, bool dateTime);
    // The same, drawn from arrays the caller keeps (n values each) until the series is cleared or given
    // others: a run of a million records is not copied on its way into the chart.
    void assignValues(const double *y, const double *x, int n, bool dateTime);
    // y indexed like the array keys was made from; keys may be shared by many series.
    void assignValues(const double *y, const std::shared_ptr<const ChartKeys> &keys, bool dateTime);
    void clear();

    // Value ranges over the points (only positive ones when positiveOnly); false without a point.
    // Each is found once per change of the points: a chart redrawn with the same data asks again
    // for every axis, and a time chart holds a million points per series.
    bool xRange(double &lo, double &hi, bool positiveOnly) const;
    bool yRange(double &lo, double &hi, bool positiveOnly) const;

    // Points handed to the drawing at the last repaint: a long time series draws only the points that
    // change its picture (see ChartView::setPointReduction).
    int drawnPointCount() const;

private:
    friend class ChartView;
    ChartSeries(ChartView *chart, ChartSeriesKind kind, ChartAxis *horizontal, ChartAxis *vertical);
    void applyStyle();
    void bindAxes();
    ChartGraph *graph() const { return m_graph; }
    QString axisName(const ChartAxis *axis) const;
    // keyAxis: the range along the graph's key (X, or Y for a horizontal-line series).
    bool range(bool keyAxis, bool positiveOnly, double &lo, double &hi) const;
    void pointsChanged();

    struct RangeCache
    {
        bool Known = false;
        bool Found = false;
        double Lo = 0;
        double Hi = 0;
    };

    ChartView *m_chart;
    ChartGraph *m_graph;
    ChartAxis *m_horizontal;
    ChartAxis *m_vertical;
    ChartSeriesSettings m_s;
    // key all, key positive, value all, value positive
    mutable RangeCache m_ranges[4];
};
