// Drawing a complete curve set (18 channels, 400 points each, markers on) after a stand reply; the
// capture keeps up with the stand only while this stays well under 20 ms.
// Run with QT_QPA_PLATFORM=offscreen.

#include "chartview.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <cmath>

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

} // namespace

BENCHMARK(BM_DrawCurveSetPointByPoint<ChartSeriesKind::Line>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawCurveSetPointByPoint<ChartSeriesKind::HorizLine>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawCurveSetWholeArrays)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssignStairsSeries)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
