// Cold start-up sequence on an empty and on a full settings folder, a read of an existing key, and the
// settings-file writes of one start-up: in one batch (as the programs start) against one write per
// default (as they did). Goal: one write of the file per start-up.
#include "benchgoals.h"
#include "startupfixture.h"
#include "xrinit.h"
#include "xrlib_ini.h"

#include <benchmark/benchmark.h>

#include <QFile>

#include <cstdio>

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
        benchmark::DoNotOptimize(
            IniReadString(QStringLiteral("ZARVClient"), QStringLiteral("Host"), QStringLiteral("127.0.0.1")));
}
BENCHMARK(BM_ReadExistingKey);

namespace {
double g_batchedWrites = 0;
double g_singleWrites = 0;
} // namespace

// The start-up's settings on a folder without a settings file, all defaults written back.
static void BM_StartupSettingsBatched(benchmark::State &state)
{
    quint64 writes = 0, runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto fx = std::make_unique<TStartupFixture>();
        fx->Boxes.AbortIgnoreAnswer = TMsgResult::Ignore;
        const quint64 before = TIniCopy::fileWrites();
        state.ResumeTiming();
        benchmark::DoNotOptimize(fx->start());
        state.PauseTiming();
        writes += TIniCopy::fileWrites() - before;
        ++runs;
        fx.reset();
        state.ResumeTiming();
    }
    g_batchedWrites = double(writes) / double(runs);
    state.counters["file_writes"] = g_batchedWrites;
}
BENCHMARK(BM_StartupSettingsBatched)->Unit(benchmark::kMillisecond);

// The same settings read with one write of the file per default, outside a batch.
static void BM_StartupSettingsOneWriteEach(benchmark::State &state)
{
    quint64 writes = 0, runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto fx = std::make_unique<TStartupFixture>();
        fx->Boxes.AbortIgnoreAnswer = TMsgResult::Ignore;
        fx->start(); // the paths and the file name of a program start
        QFile::remove(fx->iniPath());
        const quint64 before = TIniCopy::fileWrites();
        state.ResumeTiming();
        IniOpen();
        InitPaths();
        IniClose();
        state.PauseTiming();
        writes += TIniCopy::fileWrites() - before;
        ++runs;
        fx.reset();
        state.ResumeTiming();
    }
    g_singleWrites = double(writes) / double(runs);
    state.counters["file_writes"] = g_singleWrites;
}
BENCHMARK(BM_StartupSettingsOneWriteEach)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    TGoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PrintGoals(reporter, "bench_startup",
               {{"BM_StartupEmptyFolder", "", 0, "ms", "start-up sequence, empty folder"},
                {"BM_StartupFullFolder", "", 0, "ms", "start-up sequence, full settings file"},
                {"BM_ReadExistingKey", "", 0, "ns", "read of an existing key"},
                {"BM_StartupSettingsBatched", "file_writes", 1.5, "writes",
                 "settings-file writes of the start-up sequence (goal: one)"}});
    std::printf("(the client's whole start as the operator waits for it: bench_clientstart)\n");
    if (g_batchedWrites > 0)
        std::printf("settings-file writes per start-up sequence: %.0f in one batch, %.0f with one write per "
                    "default\n",
                    g_batchedWrites, g_singleWrites);
    return 0;
}
