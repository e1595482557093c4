#pragma once

// The drawing of one series, inside the chart layer only. A time series of a long run holds up to a
// million points while the plot is about a thousand pixels wide; QCustomPlot walks every visible point on
// each repaint, so a zoom of three charts with 21 such series took a tenth of a second and more.
//
// A time series is therefore drawn from the points that change its picture: per pixel column, for each
// stretch of values between gaps, its first, lowest, highest and last point, in their order. Its lines are
// drawn without antialiasing between whole pixels, and then these points give exactly the pixels that all
// points give: inside one pixel column every piece of line, steps included, is a vertical from the lowest
// to the highest value, and the lines from column to column join the same neighbouring real points either
// way. The levels that find the lowest and highest point of any stretch are built once per change of the
// points; the points of a view are picked anew only when the horizontal range or the plot's width changes.
//
// Everything that reads the series (ranges, values, the editor, the files) still sees every point: the
// picked points are put in place only while the graph draws or is hit-tested.
//
// A time series may also draw straight from the caller's value arrays (setSource): then the graph holds
// no points of its own at all, and draws and hit-tests from the points of the present view, picked from
// the arrays as above (or, in a view of few points, all of them).

#include <qcustomplot.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

class ChartKeys;

class ChartGraph : public QCPGraph
{
public:
    enum class Drawing
    {
        Library,   // QCustomPlot's own drawing with its sampling: short curves, series with markers
        AllPoints, // every point, without antialiasing: the exact picture of a time series (slow)
        Reduced,   // the points that change the picture, without antialiasing: the same picture, fast
    };

    ChartGraph(QCPAxis *keyAxis, QCPAxis *valueAxis);

    Drawing drawing() const { return m_drawing; }
    void setDrawing(Drawing drawing);
    // The points changed (every change of the data goes through the series, which says so here).
    void pointsChanged();

    // Draws from these keys and values (indexed like the keys' array) instead of points of its own;
    // null keys: no source. The arrays stay the caller's.
    void setSource(std::shared_ptr<const ChartKeys> keys, const double *values);
    void clearSource();
    bool hasSource() const { return m_source != nullptr; }
    // A source turned into points of the graph's own, for changes point by point.
    void takeSourceAsPoints();
    // Every point in key order, from the source or the graph's own.
    int pointCount() const;
    double pointKey(int i) const;
    double pointValue(int i) const;

    QCPRange getKeyRange(bool &foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth) const override;
    QCPRange getValueRange(bool &foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth,
                           const QCPRange &inKeyRange = QCPRange()) const override;
    // Points handed to the drawing at the last repaint (the visible ones when nothing was picked).
    int drawnPointCount() const { return m_drawnCount; }
    // The points a reduced drawing hands to QCustomPlot for the present view, in key order; empty when
    // the view is drawn from all its points.
    QVector<QCPGraphData> pickedPoints() const;

    double selectTest(const QPointF &pos, bool onlySelectable, QVariant *details = nullptr) const override;

protected:
    void draw(QCPPainter *painter) override;
    void drawLinePlot(QCPPainter *painter, const QVector<QPointF> &lines) const override;

private:
    // What the picked points depend on: the key range and where the key axis lies in pixels. The value
    // axis does not count: the lowest and highest value of a column stay so on any value scale.
    struct View
    {
        double Lower = 0;
        double Upper = 0;
        int Offset = 0;
        int Length = 0;
        bool Reversed = false;
        int Scale = 0;
        bool operator==(const View &) const = default;
    };
    // The lowest and highest value of one block of points and where they are; the four side by side, so
    // that a look-up costs one place in memory (a million points lie far beyond the caches).
    struct Block
    {
        double MinValue;  // +inf for a block of gaps only
        double MaxValue;  // -inf likewise
        std::int32_t Min; // index of the lowest value, -1: only gaps
        std::int32_t Max;
    };
    struct Level
    {
        int BlockSize = 0; // a power of two
        int Shift = 0;
        std::vector<Block> Blocks;
    };

    // The points as the picking reads them: the graph's own (key and value side by side) or a source.
    struct Points
    {
        const double *Keys = nullptr;
        const double *Values = nullptr;
        int Stride = 1;               // between one point's key (and value) and the next one's
        const int *Order = nullptr;   // source only: where point i's value lies; null: at i
        const double *Missing = nullptr; // source only: the keys as given, NaN where a key is missing
        int N = 0;
        double key(int i) const { return Keys[size_t(i) * size_t(Stride)]; }
        double value(int i) const
        {
            const int at = Order ? Order[i] : i;
            if (Missing && Missing[at] != Missing[at])
                return std::numeric_limits<double>::quiet_NaN();
            return Values[size_t(at) * size_t(Stride)];
        }
        QCPGraphData point(int i) const { return QCPGraphData(key(i), value(i)); }
        // First index whose key is not below (upper: above) k.
        int lowerBound(double k) const;
        int upperBound(double k) const;
    };
    Points points() const;

    View currentView() const;
    void buildLevels() const;
    // Index of the lowest and highest value in [a, b), gaps left out (-1 when there are only gaps).
    void minMax(int a, int b, int &lo, int &hi) const;
    void updatePicked() const;
    void pickColumn(int a, int b, std::vector<QCPGraphData> &out) const;
    void pickStretch(int a, int b, std::vector<QCPGraphData> &out) const;
    int visibleCount() const;
    // More points in the key range than PointsPerColumnDrawnAsTheyAre per pixel column.
    bool denseView() const;

    std::shared_ptr<const ChartKeys> m_source;
    const double *m_sourceValues = nullptr;

    Drawing m_drawing = Drawing::Library;
    int m_drawnCount = 0;

    mutable bool m_levelsValid = false;
    mutable std::vector<Level> m_levels;
    mutable std::vector<std::pair<int, int>> m_gaps; // [first, end) of each run of NaN values

    mutable bool m_pickedValid = false;
    mutable bool m_usePicked = false;
    mutable bool m_pickedDense = false; // the view holds more points than it draws as they are
    // Dense views draw whole lines, merged where they lie on one pixel column or row; sparse views draw
    // polylines. Both drawings decide alike, so that they stay comparable pixel for pixel.
    bool m_dense = false;
    mutable View m_pickedView;
    mutable QSharedPointer<QCPGraphDataContainer> m_picked;
    mutable std::vector<QCPGraphData> m_pickBuffer; // kept between pickings: no allocation per zoom
};
