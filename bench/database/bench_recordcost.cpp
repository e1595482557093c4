// The cost of one record over a long run: the record road of the data module (InsertMeasurement, then
// UpdateOrder with the run's new count), on an order whose run already holds 1 000 000 records beside the
// same on an order whose run starts empty. The million records are made by the engine itself (a loop in
// SQL), not through the client. The two orders are taken in turn by 100 records, five rounds, the side
// that goes first changing each round (every record commits twice and waits for the disk: a spell of
// slow syncs falls on both sides alike); the medians per record are compared.
// Goal: the long run's record within 1.3 times the empty run's.
// Run: bench_recordcost [Google Benchmark options]; ZARV_BENCH_RUN_LENGTH=N fills N records instead
// (a quick look; the goal is stated for the million). Filling the million takes about a minute.

#include "benchgoals.h"
#include "dmzarv.h"
#include "programtestenv.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int Rounds = 5;
constexpr int Chunk = 100;

int runLength()
{
    const int asked = qEnvironmentVariableIntValue("ZARV_BENCH_RUN_LENGTH");
    return asked > 0 ? asked : 1000000;
}

std::unique_ptr<TProgramTestEnv> g_env;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

TMessdaten record(qint32 key, qint32 satz, const QDateTime &start)
{
    TMessdaten m;
    m.AUFTRAGKEY = key;
    m.SATZNR = satz;
    m.ZEITPUNKT = start.addSecs(qint64(satz) * 60);
    m.ZEIT_STD = satz / 60.0;
    m.STATUS = QStringLiteral("2");
    m.EREIGNIS = QStringLiteral("Speicherzyklus");
    m.TEMP = 125.5;
    m.U1 = 600;
    m.U2 = -15;
    for (int i = 1; i <= ChannelCount; ++i)
        m.I[i] = satz + i;
    return m;
}

// The order's run state as the client writes it after a record.
TVersuchskopf orderState(qint32 key, qint32 count)
{
    TVersuchskopf o;
    o.AUFTRAGKEY = key;
    o.BEDIENER = QStringLiteral("Schicht A");
    o.DATUM = QDateTime(QDate(2026, 1, 1), QTime(0, 0));
    o.ANZAHLDATENSAETZE = count;
    o.RESTZEIT_POS = 1000;
    o.RESTZEIT_NEG = 1000;
    o.Status = 2;
    return o;
}

QString fillScript(qint32 key, int length)
{
    return QStringLiteral(
               "set term ^;\n"
               "execute block as declare i integer = 1; begin\n"
               "  while (i <= %1) do begin\n"
               "    insert into MESSDATEN (AUFTRAGKEY, SATZNR, ZEITPUNKT, ZEIT_STD, EREIGNIS, STATUS, "
               "TEMP, U1, U2, I01, I02, I03, I04, I05, I06, I07, I08, I09, I10, I11, I12, I13, I14, "
               "I15, I16, I17, I18)\n"
               "    values (%2, :i, dateadd(:i minute to timestamp '2024-01-01 00:00:00'), :i / 60.0, "
               "'Speicherzyklus', '2', 125.5, 600, -15, :i, :i, :i, :i, :i, :i, :i, :i, :i, :i, :i, "
               ":i, :i, :i, :i, :i, :i, :i);\n"
               "    i = i + 1;\n"
               "  end\n"
               "end^\n"
               "set term ;^\ncommit;\n")
        .arg(length)
        .arg(key);
}

void BM_RecordRoad_LongVsEmptyRun(benchmark::State &state)
{
    TProgramTestEnv &env = *g_env;
    const int length = runLength();
    const qint32 emptyKey = env.insertOrder(QStringLiteral("LEER-1"));
    const qint32 longKey = env.insertOrder(QStringLiteral("LANG-1"));
    if (emptyKey <= 0 || longKey <= 0) {
        state.SkipWithError("the orders could not be made");
        return;
    }
    QElapsedTimer fill;
    fill.start();
    QString out;
    if (!RunIsql(env.Db.ConnectName, fillScript(longKey, length), &out)) {
        state.SkipWithError(out.toStdString().c_str());
        return;
    }
    std::fprintf(stderr, "%d records filled in %.1f s\n", length, fill.elapsed() / 1000.0);
    TDMzARv &m = *env.Module;
    // The long run goes on where the fill ended; the empty run starts at its first record.
    int emptyNext = 1, longNext = length + 1;
    const QDateTime emptyStart(QDate(2026, 1, 1), QTime(0, 0));
    const QDateTime longStart(QDate(2024, 1, 1), QTime(0, 0));
    bool ok = true;
    const auto road = [&](qint32 key, int &next, const QDateTime &start) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < Chunk && ok; ++i, ++next) {
            QString error;
            ok =
                m.InsertMeasurement(record(key, next, start), &error) && m.UpdateOrder(orderState(key, next));
        }
        return double(t.nsecsElapsed()) / 1e3 / Chunk;
    };
    std::vector<double> emptyUs, longUs;
    for (auto _ : state) {
        for (int round = 0; round < Rounds && ok; ++round) {
            if (round % 2 == 0) {
                emptyUs.push_back(road(emptyKey, emptyNext, emptyStart));
                longUs.push_back(road(longKey, longNext, longStart));
            } else {
                longUs.push_back(road(longKey, longNext, longStart));
                emptyUs.push_back(road(emptyKey, emptyNext, emptyStart));
            }
        }
        state.SetIterationTime(median(longUs) * Chunk / 1e6);
    }
    if (!ok) {
        state.SkipWithError("a record or an order update failed");
        return;
    }
    // What the road stored must be what a count over the records says.
    const QString check =
        env.scalar(QStringLiteral(
                       "select (select count(*) from MESSDATEN where AUFTRAGKEY = ?) || '|' || "
                       "iif(LETZTE_MESSUNG = (select max(ZEITPUNKT) from MESSDATEN where AUFTRAGKEY = ?) "
                       "and ERSTE_MESSUNG = (select min(ZEITPUNKT) from MESSDATEN where AUFTRAGKEY = ?), "
                       "'ok', 'falsch') from AUFTRAEGE where AUFTRAGKEY = ?"),
                   {longKey, longKey, longKey, longKey})
            .toString()
            .trimmed();
    if (check != QStringLiteral("%1|ok").arg(longNext - 1)) {
        state.SkipWithError(
            ("the long run's order does not match its records: " + check).toStdString().c_str());
        return;
    }
    state.counters["empty_us"] = median(emptyUs);
    state.counters["long_us"] = median(longUs);
    state.counters["ratio"] = median(longUs) / median(emptyUs);
    state.counters["run_length"] = length;
}

} // namespace

BENCHMARK(BM_RecordRoad_LongVsEmptyRun)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    g_env = std::make_unique<TProgramTestEnv>();
    g_env->AppKind = TTestAppKind::Core;
    g_env->DebugMode = false;
    if (!g_env->start())
        qFatal("%s", qPrintable(g_env->Error));
    TGoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::string Case = "BM_RecordRoad_LongVsEmptyRun/iterations:1/manual_time";
    PrintGoals(reporter, "bench_recordcost",
               {{Case, "empty_us", 0, "us", "one record on an empty run"},
                {Case, "long_us", 0, "us", "one record on the long run"},
                {Case, "ratio", 1.3, "x", "the long run's record over the empty run's (1 000 000 records)"}});
    benchmark::Shutdown();
    // The connection goes while Qt's SQL registry is still there.
    g_env.reset();
    return 0;
}
