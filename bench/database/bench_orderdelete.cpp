// The delete of an order with its measurement records on one embedded database: the order editor's way
// (DeleteOrder of the data module: the status read with the row locked, the records and the order row
// deleted, one transaction with the engine's lock time-out) on a run of 1 000 000 records, beside the
// bare DELETE of the same rows on the client library in this process (an attachment of its own, the same
// transaction parameters, the two statements, commit). Each case fills a run of its own first (not
// timed) and reads the table once after its delete, outside its time, so the engine's clean-up of the
// deleted rows is paid by neither. Goal: the module within 1.2 times the bare delete; every record gone.
// Run: bench_orderdelete [Google Benchmark options]; ZARV_BENCH_RECORDS=100000 for a shorter run.
// Filling each run takes some ten seconds.

#include "benchgoals.h"
#include "benchsupport.h"
#include "dmzarv.h"
#include "programtestenv.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>
#include <ibase.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

int runLength()
{
    const int n = qEnvironmentVariableIntValue("ZARV_BENCH_RECORDS");
    return n > 0 ? n : 1000000;
}

struct TBenchDb
{
    TProgramTestEnv Env;
    int Orders = 0;
};

std::unique_ptr<TBenchDb> g_bench;
bool g_allGone = true;
std::vector<double> g_bareMs;
std::vector<double> g_moduleMs;

TBenchDb &bench()
{
    if (!g_bench) {
        g_bench = std::make_unique<TBenchDb>();
        g_bench->Env.AppKind = TTestAppKind::Core;
        g_bench->Env.DebugMode = false;
        if (!g_bench->Env.start())
            qFatal("%s", qPrintable(g_bench->Env.Error));
    }
    return *g_bench;
}

QString isql(const QString &script)
{
    QString out;
    if (!RunIsql(bench().Env.Db.ConnectName, script, &out))
        qFatal("%s", qPrintable(out));
    return out;
}

// A stopped order with a run of length records; its key.
int fillRun(int length)
{
    TBenchDb &b = bench();
    const QString number = QStringLiteral("BENCH-%1").arg(++b.Orders);
    const QString out = isql(
        QStringLiteral(
            "INSERT INTO AUFTRAEGE (VERSUCHSNR, STATUS) VALUES ('%1', 'Versuch gestoppt');\nCOMMIT;\n"
            "SET TERM ^;\nEXECUTE BLOCK AS DECLARE I INTEGER = 1; DECLARE K INTEGER; BEGIN\n"
            "  SELECT AUFTRAGKEY FROM AUFTRAEGE WHERE VERSUCHSNR = '%1' INTO :K;\n"
            "  WHILE (I <= %2) DO BEGIN\n"
            "    INSERT INTO MESSDATEN (AUFTRAGKEY, SATZNR, ZEITPUNKT, ZEIT_STD, EREIGNIS, STATUS, TEMP, U1, "
            "U2, I01, I02, I03, I04, I05, I06, I07, I08, I09, I10, I11, I12, I13, I14, I15, I16, I17, I18)\n"
            "    VALUES (:K, :I, DATEADD(:I MINUTE TO TIMESTAMP '2026-03-28 00:00'), :I / 60.0, "
            "'Speicherzyklus', '2', 125.5, 600, -15, :I, :I, :I, :I, :I, :I, :I, :I, :I, :I, :I, :I, :I, "
            ":I, :I, :I, :I, :I);\n"
            "    I = I + 1;\n"
            "  END\nEND^\nSET TERM ;^\nCOMMIT;\n"
            "SET HEADING OFF;\nSELECT 'KEY=' || AUFTRAGKEY FROM AUFTRAEGE WHERE VERSUCHSNR = '%1';\n")
            .arg(number)
            .arg(length));
    const qsizetype at = out.indexOf(QStringLiteral("KEY="));
    return at < 0 ? 0 : out.mid(at + 4).section(QLatin1Char('\n'), 0, 0).trimmed().toInt();
}

// Every row of the order gone; the read also lets the engine clean the deleted rows up.
void checkGone(benchmark::State &state, int key)
{
    const QString out =
        isql(QStringLiteral("SET HEADING OFF;\nSELECT 'LEFT=' || ((SELECT COUNT(*) FROM MESSDATEN WHERE "
                            "AUFTRAGKEY = %1) + (SELECT COUNT(*) FROM AUFTRAEGE WHERE AUFTRAGKEY = %1)) FROM "
                            "RDB$DATABASE;\nSELECT COUNT(*) FROM MESSDATEN;\n")
                 .arg(key));
    if (!out.contains(QStringLiteral("LEFT=0"))) {
        g_allGone = false;
        state.SkipWithError("rows left after the delete");
    }
}

void BM_DeleteOrder_Module(benchmark::State &state)
{
    TDMzARv &module = *bench().Env.Module;
    for (auto _ : state) {
        const int key = fillRun(runLength());
        QElapsedTimer t;
        t.start();
        const QString reason = module.DeleteOrder(key, {StatusNames[6]});
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        g_moduleMs.push_back(t.nsecsElapsed() / 1e6);
        std::fprintf(stderr, "DeleteOrder: %.0f ms\n", g_moduleMs.back());
        if (!reason.isEmpty()) {
            g_allGone = false;
            state.SkipWithError(qPrintable(reason));
            return;
        }
        checkGone(state, key);
    }
}

// The same two deletes on the client library with nothing around them.
void BM_DeleteOrder_Bare(benchmark::State &state)
{
    TFbAttachment att;
    if (!att.attach(bench().Env.Db.ConnectName)) {
        state.SkipWithError(qPrintable(att.Error));
        return;
    }
    for (auto _ : state) {
        const int key = fillRun(runLength());
        QElapsedTimer t;
        t.start();
        ISC_STATUS_ARRAY status;
        isc_tr_handle tr = 0;
        const char tpb[] = {isc_tpb_version3,
                            isc_tpb_write,
                            isc_tpb_read_committed,
                            isc_tpb_rec_version,
                            isc_tpb_wait,
                            isc_tpb_lock_timeout,
                            1,
                            3};
        const QByteArray records =
            QStringLiteral("delete from MESSDATEN where AUFTRAGKEY = %1").arg(key).toLatin1();
        const QByteArray order =
            QStringLiteral("delete from AUFTRAEGE where AUFTRAGKEY = %1").arg(key).toLatin1();
        const bool ok = !isc_start_transaction(status, &tr, 1, &att.Db, short(sizeof tpb), tpb) &&
                        !isc_dsql_execute_immediate(status, &att.Db, &tr, 0, records.constData(),
                                                    SQL_DIALECT_V6, nullptr) &&
                        !isc_dsql_execute_immediate(status, &att.Db, &tr, 0, order.constData(),
                                                    SQL_DIALECT_V6, nullptr) &&
                        !isc_commit_transaction(status, &tr);
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        g_bareMs.push_back(t.nsecsElapsed() / 1e6);
        std::fprintf(stderr, "bare DELETE: %.0f ms\n", g_bareMs.back());
        if (!ok) {
            const QString text = att.message(status);
            if (tr)
                isc_rollback_transaction(status, &tr);
            state.SkipWithError(qPrintable(text));
            return;
        }
        checkGone(state, key);
    }
}

} // namespace

// The two in turn, each twice: filling a run of a million records takes longer than its delete.
BENCHMARK(BM_DeleteOrder_Bare)->UseManualTime()->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteOrder_Module)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteOrder_Bare)->UseManualTime()->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteOrder_Module)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    TGoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Medians of the runs (the slower of two), taken here over the cases that ran.
    const double bare = benchMedian(g_bareMs);
    const double module = benchMedian(g_moduleMs);
    std::printf("\nbench_orderdelete goals (runs of %d records, medians of %zu and %zu deletes):\n",
                runLength(), g_bareMs.size(), g_moduleMs.size());
    std::printf("  bare DELETE of the run and its order on the client library: %.0f ms (the reference)\n",
                bare);
    std::printf("  DeleteOrder of the data module: %.0f ms\n", module);
    bool met = g_allGone && bare > 0 && module > 0;
    if (bare > 0 && module > 0) {
        const double ratio = module / bare;
        met = met && ratio < 1.2;
        std::printf("  DeleteOrder beside the bare DELETE: %.3gx, goal under 1.2x%s\n", ratio,
                    ratio < 1.2 ? "" : "  GOAL MISSED");
    }
    std::printf("  every row of each deleted order gone: %s\n", g_allGone ? "yes" : "NO");
    std::printf("bench_orderdelete: %s\n", met ? "goal met" : "GOAL MISSED");
    benchmark::Shutdown();
    g_bench.reset();
    return 0;
}
