// Cold start-up sequence on an empty and on a full settings folder, and a read of an existing key.
#include "startupfixture.h"
#include "xrinit.h"
#include "xrlib_ini.h"

#include <benchmark/benchmark.h>

#include <QFile>

static void BM_StartupEmptyFolder(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto fx = std::make_unique<TStartupFixture>();
        fx->Boxes.AbortIgnoreAnswer = TMsgResult::Ignore;
        state.ResumeTiming();
        benchmark::DoNotOptimize(fx->start());
        state.PauseTiming();
        fx.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartupEmptyFolder)->Unit(benchmark::kMillisecond);

static void BM_StartupFullFolder(benchmark::State &state)
{
    QByteArray full;
    {
        TStartupFixture fx;
        fx.start();
        full = fx.readIni();
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto fx = std::make_unique<TStartupFixture>();
        fx->writeIni(full);
        state.ResumeTiming();
        benchmark::DoNotOptimize(fx->start());
        state.PauseTiming();
        fx.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartupFullFolder)->Unit(benchmark::kMillisecond);

static void BM_ReadExistingKey(benchmark::State &state)
{
    TStartupFixture fx;
    fx.start();
    IniWriteString(QStringLiteral("ZARVClient"), QStringLiteral("Host"), QStringLiteral("192.0.2.1"));
    for (auto _ : state)
        benchmark::DoNotOptimize(IniReadString(QStringLiteral("ZARVClient"), QStringLiteral("Host"), QStringLiteral("127.0.0.1")));
}
BENCHMARK(BM_ReadExistingKey);

BENCHMARK_MAIN();
