// Figures of the client's stand dialogue:
//   decoding one Z and one D reply (goal: a Z reply in under 5 µs);
//   one D reply on its whole road into a Firebird database, next to its two stored procedures
//   (INS_MESSDATENSATZ and UPD_AUFTRAG) called with the same values on the client library directly, in the
//   same process on the same database (goal: the road within 1.2 times those two calls);
//   an idle connected client polling the stand simulator every 500 ms (goal: under 1 % of one core).

#include "benchsupport.h"
#include "databaserecorder.h"
#include "dataset_fbcall.h"
#include "dmzarv.h"
#include "measurementrecorder.h"
#include "programtestenv.h"
#include "standconnection.h"
#include "standhooks.h"
#include "standreplies.h"
#include "standsimprocess.h"
#include "xrlib_str.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <ibase.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

using TQuietHooks = TSilentHooks;

// A recorder that stores nothing: the figures of the stand dialogue alone.
class TNoRecorder final : public TMeasurementRecorder
{
public:
    TStoreResult InsertMeasurement(const TMessdaten &, const TVersuchskopf &) override
    {
        return TStoreResult::Stored;
    }
    bool UpdateOrder(const TVersuchskopf &) override { return true; }
    void AddCurvePoint(int, double, double) override {}
    void ClearCurves() override {}
    bool SaveCurves(const QString &, int, int) override { return true; }
};

QString zPayload()
{
    QStringList f;
    f << QStringLiteral("240315130507") << QStringLiteral("1") << QStringLiteral("4") << QStringLiteral("17")
      << QStringLiteral("7200") << QStringLiteral("3600") << QStringLiteral("0") << QStringLiteral("0")
      << QStringLiteral("text") << QStringLiteral("12") << QStringLiteral("0") << QStringLiteral("0")
      << QStringLiteral("1500") << QStringLiteral("250") << QStringLiteral("1523") << QStringLiteral("1");
    for (int i = 1; i <= 18; ++i)
        f << QString::number(1000000 + i * 12345);
    f << QStringLiteral("200") << QStringLiteral("-200") << QStringLiteral("0") << QStringLiteral("0000");
    return f.join(QLatin1Char(','));
}

QString dPayload(int key, int number)
{
    QStringList f;
    f << QString::number(key) << QString::number(number) << QStringLiteral("240315130507")
      << QStringLiteral("S4") << QStringLiteral("7") << QStringLiteral("0") << QStringLiteral("0")
      << QStringLiteral("7200") << QStringLiteral("1800") << QStringLiteral("1523");
    for (int i = 1; i <= 18; ++i)
        f << QString::number(1000000 + i * 10000);
    f << QStringLiteral("201") << QStringLiteral("-202");
    return f.join(QLatin1Char(','));
}

void BM_DecodeStatusReply(benchmark::State &state)
{
    const QString payload = zPayload();
    for (auto _ : state) {
        TStatusReply z = DecodeStatusReply(payload);
        benchmark::DoNotOptimize(z);
    }
}
BENCHMARK(BM_DecodeStatusReply);

void BM_DecodeRecordReply(benchmark::State &state)
{
    const QString payload = dPayload(17, 1);
    for (auto _ : state) {
        TRecordReply d = DecodeRecordReply(payload);
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(BM_DecodeRecordReply);

// Cutting the frame and every Z step with hooks that draw nothing.
void BM_HandleStatusReply(benchmark::State &state)
{
    TNoRecorder recorder;
    TQuietHooks hooks;
    TStandConnection conn(hooks, recorder);
    const QString frame = QLatin1Char('Z') + zPayload() + QLatin1Char('#');
    for (auto _ : state) {
        conn.ExpectedLetter = QLatin1Char('Z');
        conn.Busy = true;
        conn.ReceiveBuffer = frame;
        conn.ParseReply();
    }
}
BENCHMARK(BM_HandleStatusReply);

// The program-test environment: a fresh embedded database with one order, and the data module on it.
struct TDatabaseSetup
{
    TDatabaseSetup()
    {
        Env.AppKind = TTestAppKind::Core;
        Env.DebugMode = false;
        if (!Env.start()) {
            Error = Env.Error;
            return;
        }
        ConnectName = Env.Db.ConnectName;
        const bool inserted = Env.insertOrder(TTestOrder::Bare(QStringLiteral("B1"), 1000, 1000, 5)) != 0;
        // The benchmark's own connection goes now: the environment outlives Qt's SQL registry.
        Env.dropSql();
        if (!inserted) {
            Error = QStringLiteral("order not inserted");
            return;
        }
        try {
            Env.Module->LoadOrderByNumber(QStringLiteral("B1"), CurrentOrder);
        } catch (const std::exception &e) {
            Error = QString::fromUtf8(e.what());
        }
    }
    TProgramTestEnv Env;
    QString Error;
    QString ConnectName;
    std::unique_ptr<TDMzARv> &Module = Env.Module;
};

// The set-up, made once for every benchmark; null, with the benchmark skipped, when it could not be made.
TDatabaseSetup *DatabaseOrSkip(benchmark::State &state)
{
    static TDatabaseSetup setup;
    if (setup.Error.isEmpty())
        return &setup;
    state.SkipWithError(setup.Error.toStdString().c_str());
    return nullptr;
}

TMessdaten recordOf(int key, int number)
{
    TMessdaten m;
    m.AUFTRAGKEY = key;
    m.SATZNR = number;
    m.ZEITPUNKT = QDateTime(QDate(2024, 3, 15), QTime(13, 5, 7));
    m.STATUS = QStringLiteral("S4");
    m.EREIGNIS = QStringLiteral("Speicherzyklus");
    m.ZEIT_STD = 1.5;
    m.TEMP = 152.3;
    for (int i = 1; i <= 18; ++i)
        m.I[i] = 100 + i;
    m.U1 = 20.1;
    m.U2 = -20.2;
    return m;
}

int g_nextNumber = 1;

// The baseline of the road: INS_MESSDATENSATZ and UPD_AUFTRAG on the client library itself, on an
// attachment of its own to the same database, each prepared once and run in a transaction of its own
// that is committed at once. The call is the one the data module's procedures make underneath; what the
// road adds on top of it (decoding, the recorder, the procedure objects, the log line) is what is timed.
class TDirectCalls : public TFbAttachment
{
public:
    bool attach(const QString &connectName)
    {
        if (!TFbAttachment::attach(connectName))
            return false;
        QString holders = QStringLiteral("?");
        for (int i = 1; i < 28; ++i)
            holders += QStringLiteral(", ?");
        return prepare(m_insert, QStringLiteral("execute procedure INS_MESSDATENSATZ (") + holders +
                                     QLatin1Char(')')) &&
               prepare(m_update, QStringLiteral("execute procedure UPD_AUFTRAG (?, ?, ?, ?, ?, ?, ?)"));
    }

    // The same values the road stores for that record number, NULL where the data module binds NULL.
    bool call(const TMessdaten &r, const TVersuchskopf &o)
    {
        QVector<QVariant> record = {r.AUFTRAGKEY,   r.SATZNR,         stamp(r.ZEITPUNKT), r.ZEIT_STD,
                                    text(r.STATUS), text(r.EREIGNIS), text(r.FEHLER),     r.TEMP};
        for (int i = 1; i <= 18; ++i)
            record << r.I[i];
        record << r.U1 << r.U2;
        const QVector<QVariant> order = {o.AUFTRAGKEY,         text(o.BEDIENER), stamp(o.DATUM),
                                         o.ANZAHLDATENSAETZE,  o.RESTZEIT_POS,   o.RESTZEIT_NEG,
                                         StatusNames[o.Status]};
        return run(m_insert, record) && run(m_update, order);
    }

private:
    static QVariant text(const QString &t) { return t.isEmpty() ? QVariant() : QVariant(t); }
    static QVariant stamp(const QDateTime &t) { return t.date().isValid() ? QVariant(t) : QVariant(); }

    bool prepare(TFbCall &c, const QString &sql)
    {
        QString error;
        if (c.prepare(Db, sql, &error))
            return true;
        Error += error;
        return false;
    }
    bool run(TFbCall &c, const QVector<QVariant> &values)
    {
        QString error;
        if (c.bind(values, &error) && c.execute(&error, 10))
            return true;
        Error += error;
        return false;
    }

    // Members end before the base does: the statements are dropped before the attachment is detached.
    TFbCall m_insert;
    TFbCall m_update;
};

void BM_InsertProcedureDirect(benchmark::State &state)
{
    TDatabaseSetup *db = DatabaseOrSkip(state);
    if (!db)
        return;
    for (auto _ : state)
        db->Module->InsertMeasurement(recordOf(CurrentOrder.AUFTRAGKEY, g_nextNumber++));
}
BENCHMARK(BM_InsertProcedureDirect)->Unit(benchmark::kMicrosecond);

void BM_InsertAndUpdateDirect(benchmark::State &state)
{
    TDatabaseSetup *db = DatabaseOrSkip(state);
    if (!db)
        return;
    for (auto _ : state) {
        const int n = g_nextNumber++;
        db->Module->InsertMeasurement(recordOf(CurrentOrder.AUFTRAGKEY, n));
        TVersuchskopf o = CurrentOrder;
        o.ANZAHLDATENSAETZE = n;
        db->Module->UpdateOrder(o);
    }
}
BENCHMARK(BM_InsertAndUpdateDirect)->Unit(benchmark::kMicrosecond);

// The whole road: cut, decode, record filled, stored, order moved on, log line, order written back.
void BM_RecordReplyIntoDatabase(benchmark::State &state)
{
    TDatabaseSetup *db = DatabaseOrSkip(state);
    if (!db)
        return;
    TDatabaseRecorder recorder(Datapath + QStringLiteral("/bench.spool"));
    TQuietHooks hooks;
    TStandConnection conn(hooks, recorder);
    for (auto _ : state) {
        state.PauseTiming();
        const QString frame =
            QLatin1Char('D') + dPayload(CurrentOrder.AUFTRAGKEY, g_nextNumber++) + QLatin1Char('#');
        state.ResumeTiming();
        conn.ExpectedLetter = QLatin1Char('D');
        conn.Busy = true;
        conn.ReceiveBuffer = frame;
        conn.ParseReply();
    }
    if (recorder.spooledCount() > 0)
        state.SkipWithError("records were refused");
}
BENCHMARK(BM_RecordReplyIntoDatabase)->Unit(benchmark::kMicrosecond);

// The verdict's figures: the road and its two calls taken in turns, each first every other time, so
// that a database growing along the run, the disk and the machine's load weigh on both alike.
void BM_RecordRoadBesideItsCalls(benchmark::State &state)
{
    TDatabaseSetup *db = DatabaseOrSkip(state);
    if (!db)
        return;
    TDirectCalls calls;
    if (!calls.attach(db->ConnectName)) {
        state.SkipWithError(calls.Error.toStdString().c_str());
        return;
    }
    TDatabaseRecorder recorder(Datapath + QStringLiteral("/beside.spool"));
    TQuietHooks hooks;
    TStandConnection conn(hooks, recorder);
    qint64 roadNs = 0, directNs = 0;
    bool callsFailed = false;
    QElapsedTimer t;
    auto road = [&] {
        const QString frame =
            QLatin1Char('D') + dPayload(CurrentOrder.AUFTRAGKEY, g_nextNumber++) + QLatin1Char('#');
        t.start();
        conn.ExpectedLetter = QLatin1Char('D');
        conn.Busy = true;
        conn.ReceiveBuffer = frame;
        conn.ParseReply();
        roadNs += t.nsecsElapsed();
    };
    auto direct = [&] {
        const int n = g_nextNumber++;
        const TMessdaten record = recordOf(CurrentOrder.AUFTRAGKEY, n);
        TVersuchskopf o = CurrentOrder;
        o.ANZAHLDATENSAETZE = n;
        t.start();
        callsFailed = !calls.call(record, o) || callsFailed;
        directNs += t.nsecsElapsed();
    };
    bool roadFirst = true;
    for (auto _ : state) {
        if (roadFirst) {
            road();
            direct();
        } else {
            direct();
            road();
        }
        roadFirst = !roadFirst;
    }
    if (recorder.spooledCount() > 0)
        state.SkipWithError("records were refused");
    if (callsFailed)
        state.SkipWithError(("the direct calls failed: " + calls.Error.toStdString()).c_str());
    const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["road_us"] = double(roadNs) / n / 1000.0;
    state.counters["calls_us"] = double(directNs) / n / 1000.0;
}
BENCHMARK(BM_RecordRoadBesideItsCalls)->Iterations(200)->Unit(benchmark::kMicrosecond);

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Not a Google Benchmark loop: a wall-clock stretch of polling, with the process's CPU time over it.
void IdlePollingCpu()
{
    StandSimProcess sim;
    if (StandSimProcess::executable().isEmpty() ||
        !sim.start({QStringLiteral("--time-scale"), QStringLiteral("1")})) {
        std::printf("idle polling: standsim not available, skipped\n");
        return;
    }
    TNoRecorder recorder;
    TQuietHooks hooks;
    TStandConnection conn(hooks, recorder);
    TConnectionSettings s;
    s.IPAdresse = sim.host();
    s.Port = QString::number(sim.port());
    conn.applySettings(s); // StatusFrequenz 500
    conn.start(10);
    QEventLoop loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit); // connect and settle
    loop.exec();
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    const double cpu = cpuSeconds() - cpu0;
    const double seconds = double(wall.elapsed()) / 1000.0;
    std::printf("idle polling every 500 ms: %.3f s CPU in %.1f s = %.2f %% of one core (connected: %s)\n",
                cpu, seconds, 100.0 * cpu / seconds, conn.IsConnected() ? "yes" : "no");
}

// Prints the figures as usual and keeps the counters for the verdict.
class TKeepingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration)
                for (const auto &[name, counter] : r.counters)
                    Counters[name] = counter.value;
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> Counters;
};

void PrintRoadVerdict(const TKeepingReporter &reporter)
{
    const auto road = reporter.Counters.find("road_us");
    const auto calls = reporter.Counters.find("calls_us");
    if (road == reporter.Counters.end() || calls == reporter.Counters.end() || calls->second <= 0) {
        std::printf("record road: no figures (database not available)\n");
        return;
    }
    constexpr double goal = 1.2;
    const double ratio = road->second / calls->second;
    std::printf(
        "record road: %.0f us per record, baseline (INS_MESSDATENSATZ + UPD_AUFTRAG called on the client "
        "library directly in this process, taken in turns with it) %.0f us: %.2fx, goal within %.1fx\n",
        road->second, calls->second, ratio, goal);
    if (ratio <= goal)
        std::printf("record road: goal met\n");
    else
        std::printf("record road: GOAL MISSED (%.2fx > %.1fx)\n", ratio, goal);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    TKeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRoadVerdict(reporter);
    benchmark::Shutdown();
    IdlePollingCpu();
    CurrentOrder = TVersuchskopf();
    return 0;
}
