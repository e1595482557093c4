// What a log call costs the caller (goal: under 1 µs) and what writing a batch of 100 000 queued lines
// costs the flush (goal: under 100 ms), with window messages processed during the flush as in a program.

#include "benchgoals.h"
#include "xrinit.h"
#include "xrlib_ini.h"
#include "xrlib_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Number of lines each iteration queues, in both benchmarks.
constexpr int Batch = 100000;

const QStringList &texts()
{
    // The static local builds the 100 000 texts once, on the first call, so neither benchmark
    // times their construction.
    static const QStringList list = [] {
        QStringList l;
        l.reserve(Batch);
        for (int i = 0; i < Batch; ++i)
            l << QStringLiteral("D-Satz %1 eingefügt, Temperatur 125,4 °C, Kanal 07: 12,5 µA").arg(i);
        return l;
    }();
    return list;
}

void BM_WriteLog(benchmark::State &state)
{
    const QStringList &list = texts();
    for (auto _ : state) {
        for (const QString &text : list)
            WriteLog(QStringLiteral("D"), text);
        // The flush is paused out, so only the WriteLog calls are timed. It still empties the
        // queue before the next iteration.
        state.PauseTiming();
        FlushLog();
        state.ResumeTiming();
    }
    // kIsRate with kInvert divides the elapsed time by the total number of calls, giving seconds
    // per call. The goal entry in main lists it with the factor 1e6 against 1 µs.
    state.counters["per_call"] = benchmark::Counter(
        double(state.iterations()) * Batch, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WriteLog)->Unit(benchmark::kMillisecond);

void BM_Flush100k(benchmark::State &state)
{
    const QStringList &list = texts();
    for (auto _ : state) {
        // Here filling the queue is untimed and only FlushLog is measured.
        state.PauseTiming();
        for (const QString &text : list)
            WriteLog(QStringLiteral("D"), text);
        state.ResumeTiming();
        FlushLog();
    }
    state.counters["lines"] = Batch;
}
BENCHMARK(BM_Flush100k)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    // The log goes to a temporary folder that is removed when tmp is destroyed at the end of main.
    // The settings file holds only a [PROGRAMM] section.
    CommonAppPath = tmp.path();
    AppName = QStringLiteral("LOGBENCH");
    COM_Logging = true;
    IniFileName = tmp.path() + QStringLiteral("/QUENDRIX.INI");
    QFile ini(IniFileName);
    if (ini.open(QIODevice::WriteOnly))
        ini.write("[PROGRAMM]\r\n");
    ini.close();

    benchmark::Initialize(&argc, argv);
    TGoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintGoals(reporter, "log_bench",
               {{"BM_WriteLog", "per_call", 1, "µs", "one log call", 1e6},
                {"BM_Flush100k", "", 100, "ms", "writing 100 000 queued lines"}});
    benchmark::Shutdown();
    // The log file is closed after the benchmark library has shut down.
    CloseLogFile();
    return 0;
}
