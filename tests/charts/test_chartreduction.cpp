// A long time series is drawn from the points that change its picture. These tests draw the same chart
// with that reduction and with every point and require the very same pixels: time series are drawn
// without antialiasing between whole pixels, so there is no blending that could tell the two apart, and a
// single pixel that differs is a point the reduction lost (a spike, the end of a gap, the step into the
// plot). The data shapes are those of recorded runs: noisy values, one-point spikes, gaps of NULL
// values, pauses in the recording, date-time axes; drawn as lines, stairs and inverted stairs, over the
// whole run, zoomed into its middle and zoomed so far that the points are drawn as they are.

#include "screenshot.h"
#include "testapp.h"

#include "chartgraph.h"
#include "chartview.h"

#include <QImage>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

enum class Shape
{
    RandomWalk, // noisy values, about 230 points per pixel column
    Spikes,     // a flat line with single points far up and down
    Gaps,       // NULL values: single ones, short and long runs, at the very start and end
    Pauses,     // the recording paused: dense stretches and long jumps in time
    DateTime,   // time stamps as day counts, five seconds apart
};

enum class Line
{
    Plain,
    Stairs,
    Inverted
};

struct TData
{
    QVector<double> X, Y;
};

TData makeData(Shape shape, int n)
{
    TData d;
    d.X.resize(n);
    d.Y.resize(n);
    std::mt19937 random(4711);
    std::normal_distribution<double> step(0.0, 1.0);
    double y = 0, x = 0;
    for (int i = 0; i < n; ++i) {
        y += step(random);
        switch (shape) {
        case Shape::RandomWalk:
        case Shape::Gaps:
            d.X[i] = i / 60.0;
            d.Y[i] = y;
            break;
        case Shape::Spikes:
            d.X[i] = i / 60.0;
            d.Y[i] = i % 1009 == 500 ? (i % 2 ? 100.0 : -100.0) : 5.0 + (i % 3) * 0.01;
            break;
        case Shape::Pauses:
            x += (i % 20000 == 0 && i > 0) ? 200.0 : 1 / 60.0;
            d.X[i] = x;
            d.Y[i] = y;
            break;
        case Shape::DateTime:
            d.X[i] = 46023.0 + i * 5.0 / 86400.0;
            d.Y[i] = 40.0 * std::sin(i / 3000.0) + step(random);
            break;
        }
    }
    if (shape == Shape::Spikes) {
        d.Y[1] = 100.0;      // a spike right at the start
        d.Y[n - 2] = -100.0; // and one at the end
    }
    if (shape == Shape::Gaps) {
        auto gap = [&](int from, int to) {
            for (int i = from; i < std::min(to, n); ++i)
                d.Y[i] = NaN;
        };
        gap(0, 1);
        gap(1000, 1001);
        gap(5000, 5050);
        gap(60000, 70000);
        for (int i = 7919; i < n; i += 7919)
            gap(i, i + 1 + i % 3);
        gap(n - 1, n);
    }
    return d;
}

struct TCase
{
    const char *Name;
    Shape DataShape;
    Line Style;
    double ZoomFrom = -1; // fractions of the x span; below 0: the whole run
    double ZoomTo = -1;
    bool ExpectReduced = true;
};

void PrintTo(const TCase &c, std::ostream *os)
{
    *os << c.Name;
}

constexpr int Points = 200000;

class ChartReductionTest : private TTestAppInit, public ::testing::TestWithParam<TCase>
{
protected:
    void SetUp() override
    {
        chart.resize(1000, 320);
        chart.setPlotAreaColor(Qt::white);
        chart.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    }

    ChartSeries *addSeries(Line style)
    {
        ChartSeries *s = chart.addSeries(ChartSeriesKind::FastLine);
        s->setColor(Qt::darkBlue);
        s->setStairs(style != Line::Plain);
        s->setInvertedStairs(style == Line::Inverted);
        return s;
    }

    QImage render(bool reduction)
    {
        chart.setPointReduction(reduction);
        chart.refresh();
        return chart.canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    // Pixels that differ between the reduced and the full drawing (0 is the goal); pictures of both are
    // left when they differ.
    int compareWithAllPoints(const QString &name, ChartSeries *s, int &drawn)
    {
        const QImage reduced = render(true);
        drawn = s->drawnPointCount();
        const QImage all = render(false);
        chart.setPointReduction(true);
        if (reduced.size() != all.size())
            return -1;
        int differing = 0;
        for (int y = 0; y < reduced.height(); ++y) {
            const auto *a = reinterpret_cast<const QRgb *>(reduced.constScanLine(y));
            const auto *b = reinterpret_cast<const QRgb *>(all.constScanLine(y));
            for (int x = 0; x < reduced.width(); ++x)
                if (a[x] != b[x] && differing++ == 0)
                    firstDifference = QPoint(x, y);
        }
        reduced.save(ScreenshotFile(QStringLiteral("chart_reduction_") + name));
        if (differing > 0)
            all.save(
                ScreenshotFile(QStringLiteral("chart_reduction_") + name + QStringLiteral("_allpoints")));
        return differing;
    }

    // Points the library would draw for the range: those inside and one on each side.
    static int visiblePoints(const TData &d, double lo, double hi)
    {
        const int lb = int(std::lower_bound(d.X.begin(), d.X.end(), lo) - d.X.begin());
        const int ub = int(std::upper_bound(d.X.begin(), d.X.end(), hi) - d.X.begin());
        return std::min<int>(ub + 1, int(d.X.size())) - std::max(lb - 1, 0);
    }

    ChartView chart;
    QPoint firstDifference;
};

TEST_P(ChartReductionTest, ReducedDrawingGivesThePixelsOfAllPoints)
{
    const TCase c = GetParam();
    const TData d = makeData(c.DataShape, Points);
    ChartSeries *s = addSeries(c.Style);
    s->assignValues(d.Y, d.X, Points, c.DataShape == Shape::DateTime);
    double lo = d.X.first(), hi = d.X.last();
    if (c.ZoomFrom >= 0) {
        const double span = hi - lo;
        hi = lo + c.ZoomTo * span;
        lo = lo + c.ZoomFrom * span;
        chart.zoomToBottomRange(lo, hi);
    }
    int drawn = 0;
    EXPECT_EQ(compareWithAllPoints(QString::fromLatin1(c.Name), s, drawn), 0)
        << "first at " << firstDifference.x() << "," << firstDifference.y();
    const int visible = visiblePoints(d, lo, hi);
    if (c.ExpectReduced) {
        // at most four points per pixel column, the ends of the gaps and the two outside points besides
        EXPECT_LT(drawn, visible / 2) << "visible " << visible;
        EXPECT_LE(drawn, 4 * (chart.plotRect().width() + 1) + 64);
    } else {
        EXPECT_EQ(drawn, visible);
    }
    // whatever is drawn, the series and its axes see every point
    EXPECT_EQ(s->count(), Points);
    double ylo = 0, yhi = 0;
    ASSERT_TRUE(s->yRange(ylo, yhi, false));
    double wantLo = std::numeric_limits<double>::infinity(), wantHi = -wantLo;
    for (double v : d.Y)
        if (!std::isnan(v)) {
            wantLo = std::min(wantLo, v);
            wantHi = std::max(wantHi, v);
        }
    EXPECT_EQ(ylo, wantLo);
    EXPECT_EQ(yhi, wantHi);
    EXPECT_EQ(chart.leftAxis()->minimum(), wantLo);
    EXPECT_EQ(chart.leftAxis()->maximum(), wantHi);
    EXPECT_EQ(s->xValue(Points / 2), d.X[Points / 2]);
    if (std::isnan(d.Y[Points / 2]))
        EXPECT_TRUE(std::isnan(s->yValue(Points / 2)));
    else
        EXPECT_EQ(s->yValue(Points / 2), d.Y[Points / 2]);

    // The same series drawn straight from the arrays, as the evaluation window gives them: the very
    // same picture as from the copied points, as many points drawn, and again every pixel of all points.
    const QImage fromCopy = render(true);
    s->assignValues(d.Y.constData(), d.X.constData(), Points, c.DataShape == Shape::DateTime);
    if (c.ZoomFrom >= 0)
        chart.zoomToBottomRange(lo, hi);
    const QImage fromArrays = render(true);
    EXPECT_EQ(s->drawnPointCount(), drawn);
    EXPECT_TRUE(fromArrays == fromCopy) << "the arrays draw another picture than the copied points";
    int drawnFromArrays = 0;
    EXPECT_EQ(compareWithAllPoints(QString::fromLatin1(c.Name) + QStringLiteral("_arrays"), s, drawnFromArrays),
              0)
        << "first at " << firstDifference.x() << "," << firstDifference.y();
    EXPECT_EQ(s->count(), Points);
    ASSERT_TRUE(s->yRange(ylo, yhi, false));
    EXPECT_EQ(ylo, wantLo);
    EXPECT_EQ(yhi, wantHi);
    EXPECT_EQ(s->xValue(Points / 3), d.X[Points / 3]);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ChartReductionTest,
    ::testing::Values(TCase{"walk_lines", Shape::RandomWalk, Line::Plain},
                      TCase{"walk_stairs", Shape::RandomWalk, Line::Stairs},
                      TCase{"walk_inverted", Shape::RandomWalk, Line::Inverted},
                      TCase{"spikes_lines", Shape::Spikes, Line::Plain},
                      TCase{"spikes_stairs", Shape::Spikes, Line::Stairs},
                      TCase{"spikes_inverted", Shape::Spikes, Line::Inverted},
                      TCase{"gaps_lines", Shape::Gaps, Line::Plain},
                      TCase{"gaps_stairs", Shape::Gaps, Line::Stairs},
                      TCase{"gaps_inverted", Shape::Gaps, Line::Inverted},
                      TCase{"pauses_stairs", Shape::Pauses, Line::Stairs},
                      TCase{"pauses_lines", Shape::Pauses, Line::Plain},
                      TCase{"datetime_stairs", Shape::DateTime, Line::Stairs},
                      TCase{"datetime_lines", Shape::DateTime, Line::Plain},
                      TCase{"zoom_middle_stairs", Shape::RandomWalk, Line::Stairs, 0.40, 0.47},
                      TCase{"zoom_middle_spikes_inverted", Shape::Spikes, Line::Inverted, 0.43, 0.50},
                      // the long gap begins inside the range and the range ends inside it
                      TCase{"zoom_gap_edge_inverted", Shape::Gaps, Line::Inverted, 0.28, 0.33},
                      TCase{"zoom_gap_edge_lines", Shape::Gaps, Line::Plain, 0.29, 0.36},
                      // the range begins inside a pause: the step into the plot comes from far outside
                      TCase{"zoom_pause_edge_stairs", Shape::Pauses, Line::Stairs, 0.0844, 0.1331},
                      TCase{"zoom_pause_edge_lines", Shape::Pauses, Line::Plain, 0.0844, 0.1331},
                      // a few hundred points: drawn as they are
                      TCase{"zoom_raw_stairs", Shape::RandomWalk, Line::Stairs, 0.5, 0.5015, false},
                      TCase{"zoom_raw_gaps_lines", Shape::Gaps, Line::Plain, 0.0395, 0.0405, false}),
    [](const ::testing::TestParamInfo<TCase> &info) { return std::string(info.param.Name); });

// The picked points follow every change: new data of the same length, a zoom and its undo, a short
// series that is drawn as it is, and several series in one chart drawn over each other in their order.
TEST_F(ChartReductionTest, PickedPointsFollowDataAndZoom)
{
    const TData walk = makeData(Shape::RandomWalk, Points);
    const TData spikes = makeData(Shape::Spikes, Points);
    const TData gaps = makeData(Shape::Gaps, Points);
    ChartSeries *first = addSeries(Line::Stairs);
    ChartSeries *second = addSeries(Line::Inverted);
    second->setColor(Qt::red);
    first->assignValues(walk.Y, walk.X, Points, false);
    second->assignValues(gaps.Y, gaps.X, Points, false);
    int drawn = 0;
    EXPECT_EQ(compareWithAllPoints(QStringLiteral("sequence_two_series"), first, drawn), 0);

    const double span = walk.X.last() - walk.X.first();
    chart.zoomToBottomRange(walk.X.first() + 0.2 * span, walk.X.first() + 0.3 * span);
    EXPECT_EQ(compareWithAllPoints(QStringLiteral("sequence_zoomed"), first, drawn), 0);
    EXPECT_LE(drawn, 4 * (chart.plotRect().width() + 1) + 64);

    // new values of the same length in the same view: nothing of the old picture may stay
    first->assignValues(spikes.Y, spikes.X, Points, false);
    EXPECT_EQ(compareWithAllPoints(QStringLiteral("sequence_new_data"), first, drawn), 0);

    chart.undoZoom();
    EXPECT_EQ(compareWithAllPoints(QStringLiteral("sequence_undone"), first, drawn), 0);
    EXPECT_LT(drawn, Points / 10);

    // a short series is drawn point for point
    first->assignValues(walk.Y, walk.X, 1500, false);
    EXPECT_EQ(compareWithAllPoints(QStringLiteral("sequence_short"), first, drawn), 0);
    EXPECT_EQ(drawn, 1500);

    // a series with markers draws every point itself
    second->setPointerVisible(true);
    second->assignValues(gaps.Y, gaps.X, 20000, false);
    chart.refresh();
    EXPECT_EQ(second->drawnPointCount(), 20000);
}

// The levels find the lowest and highest point of a stretch by blocks of 16, 256, 4096 ... points; the
// column ends are searched, not walked. Here the picked points of many views are compared with a walk
// over every point of the view that needs neither: the same points, in the same order. The data put
// what the blocks could lose right on their edges: spikes on the first and last point of a block, gaps
// (NaN and infinite values) that begin or end there, long flat steps whose equal values tie for the
// lowest and the highest, time stamps recorded twice and a pause in the recording.
namespace walk {

int pixelOf(double coordinate)
{
    const double c = std::clamp(coordinate, -double(1 << 20), double(1 << 20));
    return c >= 0 ? int(c + 0.5) : -int(0.5 - c);
}

// The points of [a, b) in one pixel column: all of them when there are four or less; else per stretch
// between gaps its first, lowest, highest and last point (the first of equal lowest or highest), and of
// each gap the point where it begins and the one where it ends, where these lie in the column.
void column(const std::vector<QCPGraphData> &p, int a, int b, std::vector<QCPGraphData> &out)
{
    if (b - a <= 4) {
        out.insert(out.end(), p.begin() + a, p.begin() + b);
        return;
    }
    const int n = int(p.size());
    int pos = a;
    while (pos < b) {
        if (!std::isfinite(p[size_t(pos)].value)) {
            int first = pos, end = pos;
            while (first > 0 && !std::isfinite(p[size_t(first - 1)].value))
                --first;
            while (end < n && !std::isfinite(p[size_t(end)].value))
                ++end;
            if (first >= a)
                out.push_back(p[size_t(first)]);
            if (end <= b && end - 1 > first)
                out.push_back(p[size_t(end - 1)]);
            pos = std::min(end, b);
            continue;
        }
        const int from = pos;
        while (pos < b && std::isfinite(p[size_t(pos)].value))
            ++pos;
        if (pos - from <= 4) {
            out.insert(out.end(), p.begin() + from, p.begin() + pos);
            continue;
        }
        int lo = from, hi = from;
        for (int i = from; i < pos; ++i) {
            if (p[size_t(i)].value < p[size_t(lo)].value)
                lo = i;
            if (p[size_t(i)].value > p[size_t(hi)].value)
                hi = i;
        }
        std::vector<int> picked = {from, lo, hi, pos - 1};
        std::sort(picked.begin(), picked.end());
        picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
        for (int i : picked)
            out.push_back(p[size_t(i)]);
    }
}

std::vector<QCPGraphData> view(const std::vector<QCPGraphData> &p, const QCPAxis *key)
{
    const auto less = [](const QCPGraphData &x, const QCPGraphData &y) { return x.key < y.key; };
    const QCPRange range = key->range();
    const int n = int(p.size());
    const int lb = int(std::lower_bound(p.begin(), p.end(), QCPGraphData(range.lower, 0), less) - p.begin());
    const int ub = int(std::upper_bound(p.begin(), p.end(), QCPGraphData(range.upper, 0), less) - p.begin());
    std::vector<QCPGraphData> out;
    if (lb > 0)
        out.push_back(p[size_t(lb - 1)]);
    auto columnOf = [&](int i) { return pixelOf(key->coordToPixel(p[size_t(i)].key)); };
    for (int i = lb; i < ub;) {
        int j = i + 1;
        while (j < ub && columnOf(j) == columnOf(i))
            ++j;
        column(p, i, j, out);
        i = j;
    }
    if (ub < n)
        out.push_back(p[size_t(ub)]);
    return out;
}

} // namespace walk

std::vector<QCPGraphData> edgeData(int n)
{
    std::vector<QCPGraphData> p(static_cast<size_t>(n));
    std::mt19937 random(815);
    std::normal_distribution<double> noise(0.0, 1.0);
    double key = 1000.0, value = 0;
    for (int i = 0; i < n; ++i) {
        if (i % 50000 == 0 && i > 0)
            key += 300.0; // a pause in the recording
        else if (i % 997 != 0)
            key += 1.0 / 60.0; // else the time stamp of the point before, recorded twice
        // stretches of flat steps (values that tie), else a noisy walk
        if ((i / 3000) % 3 == 1) {
            if (i % 700 == 0)
                value = std::round(value + 4.0 * noise(random));
        } else {
            value += noise(random);
        }
        p[size_t(i)] = QCPGraphData(key, value);
    }
    constexpr double inf = std::numeric_limits<double>::infinity();
    // spikes and single gaps on the first and last point of blocks of each level
    int sign = 1;
    for (int size : {16, 256, 4096, 65536})
        for (int edge = size; edge < n; edge += size * 7 + 16) {
            p[size_t(edge - 1)].value = sign * 1.0e4;
            p[size_t(edge)].value = -sign * 1.0e4;
            sign = -sign;
            if (edge + 3 * size <= n) {
                p[size_t(edge + 2 * size)].value = NaN;
                p[size_t(edge + 3 * size - 1)].value = sign > 0 ? inf : -inf;
            }
        }
    // gaps from the very start, across block edges, a long one over several pixel columns, at the end
    auto gap = [&](int from, int to) {
        for (int i = from; i < std::min(to, n); ++i)
            p[size_t(i)].value = NaN;
    };
    gap(0, 3);
    gap(4090, 4110);
    gap(65530, 65542);
    gap(120000, 126000);
    gap(n - 5, n);
    return p;
}

TEST(ChartReductionPoints, PickedPointsAreThoseOfAWalkOverEveryPoint)
{
    TTestAppInit app;
    constexpr int n = 300000;
    const std::vector<QCPGraphData> p = edgeData(n);
    QCustomPlot plot;
    plot.resize(1000, 320);
    auto *graph = new ChartGraph(plot.xAxis, plot.yAxis);
    graph->setDrawing(ChartGraph::Drawing::Reduced);
    graph->setLineStyle(QCPGraph::lsStepLeft);
    graph->data()->set(QVector<QCPGraphData>(p.begin(), p.end()), true);
    graph->pointsChanged();
    plot.yAxis->setRange(-1.1e4, 1.1e4);
    plot.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plot));

    struct TView
    {
        const char *Name;
        double From, To; // fractions of the key span
        bool Reversed;
    };
    const double k0 = p.front().key, span = p.back().key - k0;
    for (const TView v :
         {TView{"whole run", 0.0, 1.0, false}, TView{"whole run, reversed axis", 0.0, 1.0, true},
          TView{"wider than the run", -0.1, 1.1, false},
          TView{"a tenth from an odd place", 0.4321, 0.5321, false},
          TView{"a tenth, reversed", 0.4321, 0.5321, true}, TView{"the long gap's edges", 0.37, 0.44, false},
          TView{"begins in a pause", 0.1662, 0.2301, false},
          TView{"about five points a column", 0.6, 0.617, false}, TView{"the end", 0.93, 1.0, false}}) {
        SCOPED_TRACE(v.Name);
        plot.xAxis->setRangeReversed(v.Reversed);
        plot.xAxis->setRange(k0 + v.From * span, k0 + v.To * span);
        plot.replot(QCustomPlot::rpImmediateRefresh);
        if (v.From == 0.0 && v.To == 1.0 && !v.Reversed)
            plot.grab().save(ScreenshotFile(QStringLiteral("chart_reduction_block_edges")));
        const QVector<QCPGraphData> picked = graph->pickedPoints();
        const std::vector<QCPGraphData> want = walk::view(p, plot.xAxis);
        ASSERT_FALSE(picked.isEmpty()) << "the view is dense: it must be drawn reduced";
        ASSERT_EQ(size_t(picked.size()), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            const QCPGraphData &a = picked[qsizetype(i)], &b = want[i];
            const bool same =
                a.key == b.key && (a.value == b.value || (std::isnan(a.value) && std::isnan(b.value)));
            ASSERT_TRUE(same) << "point " << i << ": picked " << a.key << "/" << a.value << ", walk " << b.key
                              << "/" << b.value;
        }
    }

    // a view of a few points per column is drawn from all of them
    plot.xAxis->setRangeReversed(false);
    plot.xAxis->setRange(k0 + 0.6 * span, k0 + 0.6015 * span);
    plot.replot(QCustomPlot::rpImmediateRefresh);
    EXPECT_TRUE(graph->pickedPoints().isEmpty());
}

} // namespace
