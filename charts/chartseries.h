#pragma once

// One series of a chart. Three kinds, as the windows use them:
//  - Line: points kept in ascending X order and joined in that order (temperature curves);
//  - HorizLine: points kept in ascending Y order and joined in that order (transfer curves);
//  - FastLine: fed with whole value arrays, usually drawn as stairs (time charts); NaN is a gap.

#include <QColor>
#include <QObject>
#include <QString>
#include <QVector>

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
    // Whole arrays of n values each, as they are (a FastLine series); the horizontal axis shows
    // date-times when dateTime is set. n larger than an array is cut to its size.
    void assignValues(const QVector<double> &y, const QVector<double> &x, int n, bool dateTime);
    // The same from arrays the caller keeps (n values each): a run of a million records is not copied
    // once more on its way into the chart.
    void assignValues(const double *y, const double *x, int n, bool dateTime);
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
