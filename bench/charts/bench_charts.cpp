// Figures of the chart layer:
//  - drawing a complete curve set (18 channels, 400 points each, markers on) after a stand reply; the
//    capture keeps up with the stand only while this stays well under 20 ms (goal printed per case);
//  - a time chart of the evaluation program, 18 stairs series of 1 000 000 points each (different data
//    per series): a zoom, the undo of the zoom and a redraw with nothing changed, each beside the same
//    graphs with the same full data drawn by QCustomPlot directly (its own adaptive sampling, no
//    antialiasing, as ours), in the same process and alternating with it; goal: within 1.1 times
//    QCustomPlot. Our layer draws a long series from the points that change its picture, so it is far
//    faster than QCustomPlot here; the figures say by how much and how many points it drew;
//  - the same chart with 18 series of 2 000 points, which both sides draw point for point: what our layer
//    costs per redraw beyond QCustomPlot (axis ranges, labels, replots), same goal.
// Run with QT_QPA_PLATFORM=offscreen: bench_charts (Google Benchmark options apply;
// ZARV_BENCH_STAIRS_POINTS=<n> sets a shorter series for a quick look).

#include "benchgoals.h"
#include "chartview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int Channels = 18;
constexpr int Points = 400;

struct CurveChart
{
    ChartView chart;
    QVector<ChartSeries *> series;
    QVector<QVector<double>> x, y;

    explicit CurveChart(ChartSeriesKind kind)
    {
        chart.resize(1280, 800);
        chart.setObjectName(QStringLiteral("TK_chart"));
        for (int c = 0; c < Channels; ++c) {
            ChartSeries *s = chart.addSeries(kind);
            s->setPointerVisible(true);
            s->setPointerSize(2);
            s->setColor(QColor::fromHsv(c * 20, 255, 200));
            series << s;
            QVector<double> cx, cy;
            for (int j = 0; j < Points; ++j) {
                cx << 3000.0 + 10.0 * j + c;
                cy << 20.0 + 100.0 * (1.0 - std::exp(-j / 120.0)) + c;
            }
            x << cx;
            y << cy;
        }
        chart.show();
        chart.refresh();
    }
};

// The way the curve windows draw: every series emptied and its points added one by one, then drawn.
template <ChartSeriesKind Kind> void BM_DrawCurveSetPointByPoint(benchmark::State &state)
{
    CurveChart curves(Kind);
    for (auto _ : state) {
        for (int c = 0; c < Channels; ++c) {
            ChartSeries *s = curves.series[c];
            s->clear();
            for (int j = 0; j < Points; ++j)
                s->addXY(curves.x[c][j], curves.y[c][j]);
        }
        curves.chart.refresh();
    }
    state.counters["points"] = Channels * Points;
}

void BM_DrawCurveSetWholeArrays(benchmark::State &state)
{
    CurveChart curves(ChartSeriesKind::Line);
    for (auto _ : state) {
        for (int c = 0; c < Channels; ++c)
            curves.series[c]->setPoints(curves.x[c], curves.y[c]);
        curves.chart.refresh();
    }
}

// A time chart of the evaluation program: 18 stairs series fed with whole arrays of a long run.
void BM_AssignStairsSeries(benchmark::State &state)
{
    ChartView chart;
    chart.resize(1280, 400);
    const int n = int(state.range(0));
    QVector<double> x(n), y(n);
    for (int i = 0; i < n; ++i) {
        x[i] = i / 60.0;
        y[i] = 100.0 + std::sin(i / 500.0);
    }
    QVector<ChartSeries *> series;
    for (int c = 0; c < Channels; ++c) {
        ChartSeries *s = chart.addSeries(ChartSeriesKind::FastLine);
        s->setStairs(true);
        series << s;
    }
    chart.show();
    for (auto _ : state) {
        for (ChartSeries *s : series)
            s->assignValues(y, x, n, false);
        chart.refresh();
    }
}

// The evaluation program's time chart beside QCustomPlot alone, both built from the same arrays.
int stairsPoints()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("ZARV_BENCH_STAIRS_POINTS", &ok);
    return ok && n > 0 ? n : 1000000;
}

struct TStairsPair
{
    int N;
    // The value arrays the series draw from, kept as the evaluation window keeps its run (first: the
    // series go before them).
    QVector<double> X;
    std::vector<QVector<double>> Y;
    ChartView Chart;
    QCustomPlot Plot;
    double XMin = 0, XMax = 0;
    // QCustomPlot's ranges before a zoom, for its undo: what a program on it alone would keep.
    std::pair<QCPRange, QCPRange> Home;

    explicit TStairsPair(int n) : N(n)
    {
        Chart.resize(1280, 400);
        Plot.resize(1280, 400);
        X.resize(N);
        Y.assign(size_t(Channels), QVector<double>(N));
        QVector<double> &x = X;
        for (int i = 0; i < N; ++i)
            x[i] = i / 60.0;
        XMin = x.first();
        XMax = x.last();
        QVector<QCPGraphData> points(N);
        for (int c = 0; c < Channels; ++c) {
            QVector<double> &y = Y[size_t(c)];
            // each series its own curve: a range found once for all would hide a missed change
            for (int i = 0; i < N; ++i)
                y[i] = 100.0 * c + 40.0 * std::sin(i / (300.0 + 37.0 * c)) + (i % (97 + c)) * 0.01;
            const QColor color = QColor::fromHsv(c * 20, 255, 200);
            ChartSeries *s = Chart.addSeries(ChartSeriesKind::FastLine);
            s->setStairs(true);
            s->setColor(color);
            s->assignValues(y.constData(), x.constData(), N, false);
            QCPGraph *g = Plot.addGraph();
            g->setPen(QPen(color, 1));
            g->setAntialiased(false); // our time series draw plain lines too
            g->setLineStyle(QCPGraph::lsStepLeft);
            for (int i = 0; i < N; ++i)
                points[i] = QCPGraphData(x[i], y[i]);
            g->data()->set(points, true);
        }
        Plot.rescaleAxes();
        Home = {Plot.xAxis->range(), Plot.yAxis->range()};
        Chart.show();
        Plot.show();
        Chart.refresh();
        Plot.replot(QCustomPlot::rpImmediateRefresh);
    }
};

struct TPairFigures
{
    double Chart = 0;
    double Plot = 0;
};
struct TPairRun
{
    int Points = 0;
    int Drawn = 0; // points our layer handed to the drawing per series at the unchanged redraw
    std::map<std::string, TPairFigures> Cases;
};
std::map<std::string, TPairRun> g_pairs; // by benchmark: the million points, the short series

double medianOf(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class F> double msOf(F &&f)
{
    QElapsedTimer t;
    t.start();
    f();
    return t.nsecsElapsed() / 1e6;
}

// Zoom to the middle tenth, undo the zoom, redraw unchanged: on the chart layer and on QCustomPlot in
// turn, so a load on the machine falls on both alike.
void stairsChartVsQCustomPlot(benchmark::State &state, TStairsPair &p, const std::string &key)
{
    const double span = p.XMax - p.XMin;
    const double lo = p.XMin + 0.45 * span, hi = p.XMin + 0.55 * span;
    std::vector<double> cz, cu, cr, qz, qu, qr;
    for (auto _ : state) {
        cz.push_back(msOf([&] {
            p.Chart.zoomToBottomRange(lo, hi);
            p.Chart.refresh();
        }));
        qz.push_back(msOf([&] {
            p.Plot.xAxis->setRange(lo, hi);
            p.Plot.replot(QCustomPlot::rpImmediateRefresh);
        }));
        cu.push_back(msOf([&] {
            p.Chart.undoZoom();
            p.Chart.refresh();
        }));
        qu.push_back(msOf([&] {
            p.Plot.xAxis->setRange(p.Home.first);
            p.Plot.yAxis->setRange(p.Home.second);
            p.Plot.replot(QCustomPlot::rpImmediateRefresh);
        }));
        cr.push_back(msOf([&] { p.Chart.refresh(); }));
        qr.push_back(msOf([&] { p.Plot.replot(QCustomPlot::rpImmediateRefresh); }));
    }
    TPairRun &run = g_pairs[key];
    run.Points = p.N;
    run.Drawn = p.Chart.series(0)->drawnPointCount();
    run.Cases["zoom"] = {medianOf(cz), medianOf(qz)};
    run.Cases["undo zoom"] = {medianOf(cu), medianOf(qu)};
    run.Cases["unchanged redraw"] = {medianOf(cr), medianOf(qr)};
    for (const auto &[name, f] : run.Cases) {
        state.counters[name + " chart_ms"] = f.Chart;
        state.counters[name + " qcp_ms"] = f.Plot;
    }
    state.counters["points_per_series"] = p.N;
    state.counters["drawn_per_series"] = run.Drawn;
}

void BM_StairsMillionChartVsQCustomPlot(benchmark::State &state)
{
    static TStairsPair *pair = new TStairsPair(stairsPoints()); // built once: 36 million points take a while
    stairsChartVsQCustomPlot(state, *pair, "long");
}

void BM_StairsShortChartVsQCustomPlot(benchmark::State &state)
{
    static TStairsPair *pair = new TStairsPair(2000);
    stairsChartVsQCustomPlot(state, *pair, "short");
}

} // namespace

BENCHMARK(BM_StairsMillionChartVsQCustomPlot)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StairsShortChartVsQCustomPlot)->Iterations(101)->Unit(benchmark::kMillisecond);

namespace {

void PrintStairsVerdict()
{
    if (g_pairs.empty())
        return;
    constexpr double goal = 1.1;
    bool met = true;
    for (const auto &[key, run] : g_pairs) {
        std::printf(
            "\n18 stairs series of %d points, median of alternating runs, both sides with the same full "
            "data (goal: chart layer within %.1fx of QCustomPlot directly); our layer drew %d points "
            "per series%s:\n",
            run.Points, goal, run.Drawn,
            run.Drawn < run.Points ? " (the points that change the picture)" : " (all of them)");
        for (const char *name : {"zoom", "undo zoom", "unchanged redraw"}) {
            const auto found = run.Cases.find(name);
            if (found == run.Cases.end())
                continue;
            const TPairFigures f = found->second;
            const double ratio = f.Plot > 0 ? f.Chart / f.Plot : 0;
            std::printf("  %-17s chart layer %7.2f ms, QCustomPlot %7.2f ms: %.2fx, goal within %.1fx%s\n",
                        name, f.Chart, f.Plot, ratio, goal, ratio <= goal ? "" : "  GOAL MISSED");
            met = met && ratio <= goal;
        }
    }
    if (met)
        std::printf("stairs redraw: goal met\n");
    else
        std::printf("stairs redraw: GOAL MISSED (a case above is over %.1fx)\n", goal);
}

} // namespace

BENCHMARK(BM_DrawCurveSetPointByPoint<ChartSeriesKind::Line>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawCurveSetPointByPoint<ChartSeriesKind::HorizLine>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawCurveSetWholeArrays)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssignStairsSeries)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    TGoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintGoals(
        reporter, "bench_charts",
        {{"BM_DrawCurveSetPointByPoint<ChartSeriesKind::Line>", "", 20, "ms",
          "curve set drawn point by point, line series (a stand reply every 20 ms)"},
         {"BM_DrawCurveSetPointByPoint<ChartSeriesKind::HorizLine>", "", 20, "ms",
          "curve set drawn point by point, horizontal-line series"},
         {"BM_DrawCurveSetWholeArrays", "", 20, "ms", "curve set from whole arrays"},
         {"BM_AssignStairsSeries/10000", "", 0, "ms", "18 stairs series of 10 000 points assigned and drawn"},
         {"BM_AssignStairsSeries/100000", "", 0, "ms",
          "18 stairs series of 100 000 points assigned and drawn"}});
    PrintStairsVerdict();
    benchmark::Shutdown();
    return 0;
}
