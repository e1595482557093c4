// What every H or I reply costs the window once the store is full: all 18 channels with 400 points each
// drawn into their series and the chart drawn again. It must stay well below the stand's reply rate
// (20 ms per reply) so a capture never lags behind.

#include "benchgoals.h"
#include "curvehost.h"

#include <benchmark/benchmark.h>

#include <QCheckBox>

namespace {

TProgramTestEnv *Env = nullptr;
TCurveHost *Host = nullptr;

void FillStore()
{
    ClearCurves();
    for (int ch = 1; ch <= ChannelCount; ++ch)
        for (int j = 0; j < MaxCurvePoints; ++j)
            AddCurvePoint(ch, 0.05 + j * 2.5 + ch, 4500.0 + j * 3.0 + ch * 10.0);
}

void BM_DrawTempSeries(benchmark::State &state)
{
    Host->Tabs->setCurrentWidget(Host->Curves->TAB_TK);
    FillStore();
    for (auto _ : state) {
        Host->Curves->DrawTempSeries(2);
        Host->Curves->RefreshTempChart();
    }
    state.counters["points"] = ChannelCount * MaxCurvePoints;
}
BENCHMARK(BM_DrawTempSeries)->Unit(benchmark::kMillisecond);

void BM_DrawTransferSeries(benchmark::State &state)
{
    Host->Tabs->setCurrentWidget(Host->Curves->TAB_VK);
    Host->find<QCheckBox>("check_VKLog_darstellung")->setChecked(state.range(0) != 0);
    FillStore();
    for (auto _ : state) {
        Host->Curves->DrawTransferSeries();
        Host->Curves->RefreshTransferChart();
    }
    state.counters["points"] = ChannelCount * MaxCurvePoints;
}
BENCHMARK(BM_DrawTransferSeries)->Arg(0)->Arg(1)->ArgName("log")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TestApp();
    TProgramTestEnv env;
    if (!env.start({}, false)) {
        fprintf(stderr, "start-up failed: %s\n", qPrintable(env.Error));
        return 1;
    }
    Env = &env;
    MakeCurrent(FullOrder(1, QStringLiteral("BENCH-1")));
    TCurveHost host;
    host.show();
    Host = &host;
    benchmark::Initialize(&argc, argv);
    TGoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintGoals(
        reporter, "bench_curves",
        {{"BM_DrawTempSeries", "", 20, "ms", "temperature curves redrawn after a reply (20 ms per reply)"},
         {"BM_DrawTransferSeries/log:0", "", 20, "ms", "transfer curves redrawn, linear axis"},
         {"BM_DrawTransferSeries/log:1", "", 20, "ms", "transfer curves redrawn, logarithmic axis"}});
    benchmark::Shutdown();
    Host = nullptr;
    return 0;
}
