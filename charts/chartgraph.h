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

#include <qcustomplot.h>

#include <cstdint>
#include <utility>
#include <vector>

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

    View currentView() const;
    void buildLevels() const;
    // Index of the lowest and highest value in [a, b), gaps left out (-1 when there are only gaps).
    void minMax(int a, int b, int &lo, int &hi) const;
    // Asks the memory early for what picking a column that ends near index reads.
    void prefetchAround(int index, int span) const;
    void updatePicked() const;
    void pickColumn(int a, int b, std::vector<QCPGraphData> &out) const;
    void pickStretch(int a, int b, std::vector<QCPGraphData> &out) const;
    int visibleCount() const;
    // More points in the key range than PointsPerColumnDrawnAsTheyAre per pixel column.
    bool denseView() const;

    Drawing m_drawing = Drawing::Library;
    int m_drawnCount = 0;

    mutable bool m_levelsValid = false;
    mutable std::vector<Level> m_levels;
    mutable std::vector<std::pair<int, int>> m_gaps; // [first, end) of each run of NaN values

    mutable bool m_pickedValid = false;
    mutable bool m_usePicked = false;
    // Dense views draw whole lines, merged where they lie on one pixel column or row; sparse views draw
    // polylines. Both drawings decide alike, so that they stay comparable pixel for pixel.
    bool m_dense = false;
    mutable View m_pickedView;
    mutable QSharedPointer<QCPGraphDataContainer> m_picked;
    mutable std::vector<QCPGraphData> m_pickBuffer; // kept between pickings: no allocation per zoom
};
