// Figures of the order database on one embedded database:
//  - 10 000 measurement records stored one by one through INS_MESSDATENSATZ, each committed (goal under
//    10 ms per record). Its baseline is the same procedure call on the client library directly in this
//    process (prepared once, each record in a committed transaction of its own, as the module does), the
//    two taken in turn by a thousand records (three rounds, medians, the stored records compared column
//    by column); the ratio is printed beside the goal. isql-fb running the same calls stays as a second,
//    labelled reference (it pays a process and an engine start);
//  - every record of a run read into the evaluation program's value arrays (ReadRunValues), at 100 000
//    records and, with ZARV_BENCH_MILLION=1, also at 1 000 000. Its baseline is the same two statements
//    run on the client library directly in this process into the same arrays, the two taken in turn
//    (three rounds, medians), every read checked value by value against the other; goal: within 1.2
//    times the baseline. Beside it the peak memory the read takes over the size of the arrays, taken in
//    the first round (later rounds reuse the heap the first one freed). isql-fb reading the run stays as
//    a second, labelled reference (it pays a process and an engine start and formats text).
// Run: bench_orderdb [Google Benchmark options], e.g. ZARV_BENCH_MILLION=1 bench_orderdb
//      --benchmark_filter=ReadRun for the run reads alone. Filling the million-record run takes a minute.

#include "dmzarv.h"
#include "programtestenv.h"
#include "xrinit.h"
#include "xrlib_ini.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "benchsupport.h"
#include <benchmark/benchmark.h>
#include <ibase.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Records stored per side and round: InsertMeasurement and the direct call each store this many
// records under a key of their own, in every one of the three rounds.
constexpr int InsertCount = 10000;
// The store runs alternate in slices of this size. With 10 000 records that makes ten slices,
// starting at records 1, 1001, … 9001.
constexpr int InsertChunk = 1000;
// Length of the run that is always filled and read. It is stored under key 777.
constexpr int RunLength = 100000;
// Length of the run read only when ZARV_BENCH_MILLION=1. It is stored under key 778, and filling
// it is the minute-long step at start-up.
constexpr int LongRunLength = 1000000;

bool millionAsked()
{
    // Only the exact value 1 counts. An unset variable, 0, or text that is not a number all leave
    // the million-record run out.
    return qEnvironmentVariableIntValue("ZARV_BENCH_MILLION") == 1;
}

qint32 runKey(int length)
{
    // Every length other than RunLength maps to 778. Both keys lie below NextKey's start of 1000,
    // so the runs stored by the insert benches never share a key with the runs that are read.
    return length == RunLength ? 777 : 778;
}

// The program-test environment without widgets: a fresh embedded database and the data module on it.
struct TBenchDb
{
    // Owns the database and the data module. The two references below only alias its members.
    TProgramTestEnv Env;
    TTestDatabase &Db = Env.Db;
    std::unique_ptr<TDMzARv> &Module = Env.Module;
    // Next unused AUFTRAGKEY. Each insert round takes two keys and each isql repetition one, so no
    // bench ever appends to a run stored earlier.
    qint32 NextKey = 1000;
};

// Torn down by main before the application ends: the connection must go before Qt's SQL registry does.
std::unique_ptr<TBenchDb> g_bench;

// Builds an isql script in which the engine inserts `length` records under `key`. Record i is
// stamped i minutes after the start time, with ZEIT_STD = i/60 hours. TEMP is NULL on every 1000th
// record and I05 on every 7th, so both reads also have to carry NULLs.
QString fillScript(qint32 key, int length)
{
    // `set term` is needed because the block body contains semicolons. The script then restores
    // `;` and commits.
    return QStringLiteral("set term ^;\n"
                          "execute block as declare i integer = 1; begin\n"
                          "  while (i <= %1) do begin\n"
                          "    insert into MESSDATEN (AUFTRAGKEY, SATZNR, ZEITPUNKT, "
                          "ZEIT_STD, EREIGNIS, STATUS, TEMP, U1, U2,\n"
                          "      I01, I02, I03, I04, I05, I06, I07, I08, I09, I10, I11, "
                          "I12, I13, I14, I15, I16, I17, I18)\n"
                          "    values (%2, :i, dateadd(:i minute to timestamp '2026-03-28 "
                          "00:00:00'), :i / 60.0, 'Speicherzyklus', '2',\n"
                          "      iif(mod(:i, 1000) = 0, null, 125.5), 600, -15, :i, :i, :i, :i, "
                          "iif(mod(:i, 7) = 0, null, :i), :i, :i, :i, :i, :i, "
                          ":i, :i, :i, :i, :i, :i, :i, :i);\n"
                          "    i = i + 1;\n"
                          "  end\n"
                          "end^\n"
                          "set term ;^\ncommit;\n")
        .arg(length)
        .arg(key);
}

// Creates the shared environment on first use. Later calls return the same one, so every bench
// works on one database.
TBenchDb &bench()
{
    if (!g_bench)
        g_bench = std::make_unique<TBenchDb>();
    TBenchDb &b = *g_bench;
    // Setup runs only while no module exists yet. This makes filling the runs a one-time cost that
    // is paid before any timing starts.
    if (!b.Module) {
        b.Env.AppKind = TTestAppKind::Core;
        b.Env.DebugMode = false;
        // Without a database no figure means anything, so a failed start aborts the whole program
        // rather than skipping one bench.
        if (!b.Env.start())
            qFatal("%s", qPrintable(b.Env.Error));
        // The runs to read, made by the engine itself.
        for (int length : {RunLength, LongRunLength}) {
            // The million-record run is filled only when it was asked for. Otherwise its read
            // bench is never registered either.
            if (length == LongRunLength && !millionAsked())
                continue;
            QString out;
            // The runs are written by isql in a single execute block, not through the module, so
            // reading them does not depend on the code under test.
            if (!RunIsql(b.Db.ConnectName, fillScript(runKey(length), length), &out))
                qFatal("%s", qPrintable(out));
        }
    }
    return b;
}

// Makes one deterministic measurement record. Channel i holds satz + i·0.5; for example, record 3,
// channel 2 gives 4.0. Each record is stamped one minute after the previous one. FEHLER stays at
// its default.
TMessdaten record(qint32 key, qint32 satz)
{
    TMessdaten m;
    m.AUFTRAGKEY = key;
    m.SATZNR = satz;
    m.ZEITPUNKT = QDateTime(QDate(2026, 1, 1), QTime(0, 0)).addSecs(satz * 60);
    m.ZEIT_STD = satz / 60.0;
    m.STATUS = QStringLiteral("2");
    m.EREIGNIS = QStringLiteral("Speicherzyklus");
    m.TEMP = 125.5;
    m.U1 = 600;
    m.U2 = -15;
    // Channels are indexed from 1 to ChannelCount, matching the I01… columns.
    for (int i = 1; i <= ChannelCount; ++i)
        m.I[i] = satz + i * 0.5;
    return m;
}

// The baseline of the record store: INS_MESSDATENSATZ on the client library itself, on an attachment
// of its own to the same database, prepared once; each record bound, executed in a transaction of its
// own (read committed, waiting for a locked row as the module does) and committed.
struct TDirectInsert : TFbAttachment
{
    // Statement prepared once in prepare() and reused for every record. It is dropped in the
    // destructor.
    isc_stmt_handle Stmt = 0;
    // Input descriptor allocated with calloc, so it is released with free, not delete.
    XSQLDA *In = nullptr;
    // One buffer per parameter. sqldata points into these buffers, so they must not be resized
    // once prepare() has set them up.
    std::vector<std::vector<char>> Buffers;
    // NULL indicators, one per parameter. They are 0 for a value and -1 for NULL.
    std::vector<short> Nulls;
    // Lock wait in seconds for the TPB in insert(). BM_InsertMeasurement overwrites it with the
    // module transaction's timeout.
    int LockSeconds = TTransaction::DefaultLockTimeout; // the module's, set from its transaction

    TDirectInsert() = default;
    // Drops the statement only if prepare() got as far as allocating it. free(nullptr) is harmless
    // when prepare was never called.
    ~TDirectInsert()
    {
        ISC_STATUS_ARRAY status;
        if (Stmt)
            isc_dsql_free_statement(status, &Stmt, DSQL_drop);
        std::free(In);
    }

    // Prepares the procedure call, reads its parameter types back from the engine, and points
    // every parameter at a buffer of its own. It must succeed before the first insert().
    bool prepare()
    {
        ISC_STATUS_ARRAY status;
        isc_tr_handle tr = 0;
        // One placeholder per parameter. There are 8 fixed ones (key, record number, stamp, hours,
        // status, event, error, temperature), then one per channel, then U1 and U2; with 18
        // channels that is 28.
        QString sql = QStringLiteral("execute procedure INS_MESSDATENSATZ (?");
        for (int i = 1; i < 8 + ChannelCount + 2; ++i)
            sql += QStringLiteral(", ?");
        sql += QLatin1Char(')');
        const QByteArray text = sql.toLatin1();
        // XSQLDA_LENGTH gives room for exactly this many XSQLVARs after the header.
        In = static_cast<XSQLDA *>(std::calloc(1, XSQLDA_LENGTH(8 + ChannelCount + 2)));
        In->version = SQLDA_VERSION1;
        In->sqln = short(8 + ChannelCount + 2);
        // The four steps short-circuit, so the first failure leaves its error in `status`. A
        // parameter count other than the one built above also counts as failure.
        const bool ok = !isc_start_transaction(status, &tr, 1, &Db, 0, nullptr) &&
                        !isc_dsql_allocate_statement(status, &Db, &Stmt) &&
                        !isc_dsql_prepare(status, &tr, &Stmt, 0, text.constData(), SQL_DIALECT_V6, nullptr) &&
                        !isc_dsql_describe_bind(status, &Stmt, SQLDA_VERSION1, In) && In->sqld == In->sqln;
        if (!ok)
            Error = In->sqld != In->sqln ? QStringLiteral("INS_MESSDATENSATZ: unexpected parameters")
                                         : message(status);
        // The transaction was needed only to prepare the statement. It is committed on both
        // success and failure, with a separate status array so `status` keeps the prepare error.
        ISC_STATUS_ARRAY s2;
        if (tr)
            isc_commit_transaction(s2, &tr);
        if (!ok)
            return false;
        // Buffers are sized from the engine's own description of each parameter, so the set*
        // methods can write in the engine's types directly.
        Buffers.resize(size_t(In->sqld));
        Nulls.assign(size_t(In->sqld), 0);
        for (int i = 0; i < In->sqld; ++i) {
            XSQLVAR &v = In->sqlvar[i];
            // The eight bytes beyond sqllen cover, among other things, the two-byte length prefix
            // of a VARYING parameter.
            Buffers[size_t(i)].assign(size_t(v.sqllen) + 8, 0);
            v.sqldata = Buffers[size_t(i)].data();
            v.sqlind = &Nulls[size_t(i)];
            // The low bit marks every parameter as nullable. Without it the engine would ignore
            // sqlind and could not be sent NULL.
            v.sqltype |= 1;
        }
        return true;
    }

    // The set* methods write into the buffer of parameter i, numbered in the order of the
    // placeholders. Each assumes the described type matches the C type it writes.
    void setInt(int i, qint32 value)
    {
        Nulls[size_t(i)] = 0;
        *reinterpret_cast<ISC_LONG *>(In->sqlvar[i].sqldata) = value;
    }
    void setDouble(int i, double value)
    {
        Nulls[size_t(i)] = 0;
        *reinterpret_cast<double *>(In->sqlvar[i].sqldata) = value;
    }
    void setText(int i, const QString &value)
    {
        XSQLVAR &v = In->sqlvar[i];
        const QByteArray text = value.toUtf8();
        // An empty string is sent as NULL, not as an empty text. The empty FEHLER of record() is
        // therefore stored as NULL.
        Nulls[size_t(i)] = value.isEmpty() ? -1 : 0;
        // VARYING text carries a two-byte length and then the bytes, cut to the declared length.
        // CHAR text is padded with blanks to its full length.
        if ((v.sqltype & ~1) == SQL_VARYING) {
            const short n = short(std::min(qsizetype(v.sqllen), text.size()));
            *reinterpret_cast<short *>(v.sqldata) = n;
            std::memcpy(v.sqldata + 2, text.constData(), size_t(n));
        } else {
            std::memset(v.sqldata, ' ', size_t(v.sqllen));
            std::memcpy(v.sqldata, text.constData(), std::min(size_t(text.size()), size_t(v.sqllen)));
        }
    }
    // Converts a QDateTime to the engine's timestamp, which counts whole days from its date base
    // plus the time of day.
    void setStamp(int i, const QDateTime &t)
    {
        Nulls[size_t(i)] = 0;
        auto *ts = reinterpret_cast<ISC_TIMESTAMP *>(In->sqlvar[i].sqldata);
        ts->timestamp_date = ISC_DATE(QDate(1858, 11, 17).daysTo(t.date()));
        // ISC_TIME counts tenths of a millisecond, so milliseconds are multiplied by 10. For
        // example, 00:01:00 is 60 000 ms, which becomes 600 000.
        ts->timestamp_time = ISC_TIME(t.time().msecsSinceStartOfDay()) * 10;
    }

    // Binds every field of the record and runs the call in a transaction of its own, mirroring
    // what the module does for one record.
    bool insert(const TMessdaten &m)
    {
        setInt(0, m.AUFTRAGKEY);
        setInt(1, m.SATZNR);
        setStamp(2, m.ZEITPUNKT);
        setDouble(3, m.ZEIT_STD);
        setText(4, m.STATUS);
        setText(5, m.EREIGNIS);
        setText(6, m.FEHLER);
        setDouble(7, m.TEMP);
        for (int i = 1; i <= ChannelCount; ++i)
            setDouble(7 + i, m.I[i]);
        // U1 and U2 come last, after the channels, as in the placeholder order built by prepare().
        setDouble(8 + ChannelCount, m.U1);
        setDouble(9 + ChannelCount, m.U2);
        ISC_STATUS_ARRAY status;
        isc_tr_handle tr = 0;
        // Write access, read committed, and waiting for a locked row for at most LockSeconds. The
        // `1` is the length of the timeout value that follows it.
        const char tpb[] = {isc_tpb_version3,
                            isc_tpb_write,
                            isc_tpb_read_committed,
                            isc_tpb_rec_version,
                            isc_tpb_wait,
                            isc_tpb_lock_timeout,
                            1,
                            char(LockSeconds)};
        // Start, execute and commit short-circuit. A failure at any step leaves `tr` set if the
        // transaction was started, and it is then rolled back.
        if (isc_start_transaction(status, &tr, 1, &Db, short(sizeof tpb), tpb) ||
            isc_dsql_execute(status, &tr, &Stmt, SQLDA_VERSION1, In) || isc_commit_transaction(status, &tr)) {
            Error = message(status);
            ISC_STATUS_ARRAY s2;
            if (tr)
                isc_rollback_transaction(s2, &tr);
            return false;
        }
        return true;
    }
};

// Medians in ms of one round of InsertCount records for each side. They are filled in only when
// BM_InsertMeasurement completes.
struct TInsertFigures
{
    double ModuleMs = 0;
    double DirectMs = 0;
};
// Read by PrintInsertVerdict. Zeros there mean the bench was skipped or not run.
TInsertFigures g_insert;

// Runs a one-value query through the environment. Any error aborts the program, because the checks
// built on it would otherwise pass on nothing.
QVariant benchScalar(TBenchDb &b, const QString &sql)
{
    QString error;
    const QVariant v = b.Env.scalar(sql, {}, &error);
    if (!error.isEmpty())
        qFatal("%s", qPrintable(error));
    return v;
}

// Rows of the two runs that differ in any stored column, record by record.
int differingRecords(TBenchDb &b, qint32 keyA, qint32 keyB)
{
    // `is distinct from` treats two NULLs as equal and NULL versus a value as different. The NULL
    // FEHLER on both sides therefore matches.
    QString differs =
        QStringLiteral("a.ZEITPUNKT is distinct from b.ZEITPUNKT or a.ZEIT_STD is distinct from "
                       "b.ZEIT_STD or a.STATUS is distinct from b.STATUS or a.EREIGNIS is "
                       "distinct from b.EREIGNIS or a.FEHLER is distinct from b.FEHLER or a.TEMP "
                       "is distinct from b.TEMP or a.U1 is distinct from b.U1 or a.U2 is "
                       "distinct from b.U2");
    // Appends I01 … I18 with two-digit numbering, comparing every channel column.
    for (int i = 1; i <= ChannelCount; ++i)
        differs += QStringLiteral(" or a.I%1 is distinct from b.I%1").arg(i, 2, 10, QLatin1Char('0'));
    // The left join also counts a record of run A that has no record of the same number in run B.
    // The call is made both ways to catch extra records on either side.
    return benchScalar(b, QStringLiteral("select count(*) from MESSDATEN a left join MESSDATEN b on "
                                         "b.AUFTRAGKEY = %2 and b.SATZNR = a.SATZNR where a.AUFTRAGKEY = %1 "
                                         "and (b.SATZNR is null or %3)")
                              .arg(keyA)
                              .arg(keyB)
                              .arg(differs))
        .toInt();
}

// The module's InsertMeasurement returns nothing that is checked. This count is what shows that
// every record arrived.
int storedRecords(TBenchDb &b, qint32 key)
{
    return benchScalar(b, QStringLiteral("select count(*) from MESSDATEN where AUFTRAGKEY = %1").arg(key))
        .toInt();
}

// InsertMeasurement and the direct call in turn, three rounds, each side on a run of its own.
void BM_InsertMeasurement(benchmark::State &state)
{
    // Runs once (Iterations(1)). The three rounds inside the single iteration produce the medians.
    TBenchDb &b = bench();
    TDirectInsert direct;
    // The baseline waits on locks exactly as long as the module's transaction does.
    direct.LockSeconds = b.Module->Takolt.lockTimeout();
    // The direct side gets its own attachment, so its statement and transactions do not share the
    // module's connection.
    if (!direct.attach(b.Db.ConnectName) || !direct.prepare()) {
        state.SkipWithError(direct.Error.toStdString().c_str());
        return;
    }
    // Per-round totals in ms, one entry per round for each side.
    std::vector<double> module, baseline;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            // Two new keys per round, so each side stores into an empty run and the runs can be
            // compared afterwards.
            const qint32 moduleKey = b.NextKey++;
            const qint32 directKey = b.NextKey++;
            double moduleMs = 0, directMs = 0;
            // Times module records first…last and adds the time to this round's module total.
            // Record construction is inside the timed loop, just as it is for the direct side.
            auto timeModule = [&](int first, int last) {
                QElapsedTimer t;
                t.start();
                for (int s = first; s <= last; ++s)
                    b.Module->InsertMeasurement(record(moduleKey, s));
                moduleMs += t.nsecsElapsed() / 1e6;
            };
            // Stops at the first failed record and reports it. The time spent so far is still
            // added.
            auto timeDirect = [&](int first, int last) {
                QElapsedTimer t;
                t.start();
                bool ok = true;
                for (int s = first; s <= last && ok; ++s)
                    ok = direct.insert(record(directKey, s));
                directMs += t.nsecsElapsed() / 1e6;
                return ok;
            };
            // In turn by a thousand records, the side that goes first changing each time: every commit
            // waits for the disk, and a spell of slow syncs (other programs writing) then falls on both
            // sides alike instead of on one whole run.
            bool ok = true;
            // Walks the chunks 1–1000, 1001–2000 and so on. The last chunk is cut at InsertCount,
            // and the walk stops as soon as the direct side fails.
            for (int first = 1, chunk = 0; first <= InsertCount && ok; first += InsertChunk, ++chunk) {
                const int last = std::min(first + InsertChunk - 1, InsertCount);
                // The parity of chunk + round chooses which side goes first. In round 0, chunks 0,
                // 2, 4 start with the module; in round 1 the same chunks start with the direct
                // call, so every chunk position alternates across rounds.
                if ((chunk + round) % 2 == 0) {
                    timeModule(first, last);
                    ok = timeDirect(first, last);
                } else {
                    ok = timeDirect(first, last);
                    timeModule(first, last);
                }
            }
            // direct.Error holds the client library's message from the failed insert().
            if (!ok) {
                state.SkipWithError(direct.Error.toStdString().c_str());
                return;
            }
            module.push_back(moduleMs);
            baseline.push_back(directMs);
            if (qEnvironmentVariableIsSet("ZARV_BENCH_VERBOSE"))
                std::fprintf(stderr, "round %d: InsertMeasurement %.0f ms, direct %.0f ms\n", round + 1,
                             module.back(), baseline.back());
            // Checked before the comparison: a short module run would otherwise show up only as a
            // difference.
            if (storedRecords(b, moduleKey) != InsertCount) {
                state.SkipWithError("InsertMeasurement stored a wrong number of records");
                return;
            }
            // A baseline that stored other records would compare nothing.
            if (differingRecords(b, moduleKey, directKey) != 0 ||
                differingRecords(b, directKey, moduleKey) != 0) {
                state.SkipWithError("the direct call stored other records than InsertMeasurement");
                return;
            }
        }
        // Manual time in seconds: the median module round, converted from ms.
        state.SetIterationTime(benchMedian(module) / 1000.0);
    }
    // The medians go into g_insert for the verdict printed after all benches have run.
    g_insert.ModuleMs = benchMedian(module);
    g_insert.DirectMs = benchMedian(baseline);
    state.counters["module_ms"] = g_insert.ModuleMs;
    state.counters["direct_ms"] = g_insert.DirectMs;
    // The ratio of the medians is what the verdict prints beside the goal. For example, 40 000 ms
    // against 32 000 ms gives 1.25.
    state.counters["ratio"] = g_insert.ModuleMs / g_insert.DirectMs;
    // Three rounds of InsertCount records, stored once by the module side within the single
    // iteration.
    state.SetItemsProcessed(int64_t(InsertCount) * 3);
}

// Has isql run the same procedure calls from a script file. Three repetitions, each under a new
// key.
void BM_InsertMeasurement_Isql(benchmark::State &state)
{
    TBenchDb &b = bench();
    QTemporaryDir dir;
    for (auto _ : state) {
        // Each repetition stores into a run of its own, under a key taken from NextKey.
        const qint32 key = b.NextKey++;
        const QString file = dir.path() + QStringLiteral("/ins.sql");
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        QByteArray script;
        // The script is built in memory and written in one go before isql starts, so only isql's
        // own run is timed.
        for (int s = 1; s <= InsertCount; ++s) {
            const TMessdaten m = record(key, s);
            // Seventeen significant digits let each double be read back exactly. The literal part
            // carries the same status, event, NULL error and temperature as record().
            QByteArray line = "execute procedure INS_MESSDATENSATZ(" + QByteArray::number(key) + ", " +
                              QByteArray::number(s) + ", '" +
                              m.ZEITPUNKT.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toLatin1() + "', " +
                              QByteArray::number(m.ZEIT_STD, 'g', 17) +
                              ", '2', 'Speicherzyklus', null, 125.5";
            for (int i = 1; i <= ChannelCount; ++i)
                line += ", " + QByteArray::number(m.I[i], 'g', 17);
            // A commit after every call, so each record is committed on its own, as with the
            // module.
            line += ", 600, -15);\ncommit;\n";
            script += line;
        }
        f.write(script);
        f.close();
        // runIsql's result is handed to SetIterationTime, which takes seconds.
        state.SetIterationTime(runIsql(b.Db.ConnectName, file));
    }
    // Items are counted per record stored.
    state.SetItemsProcessed(state.iterations() * InsertCount);
}

// The baseline of the run read: the same two statements as ReadRunValues on the client library
// itself, on an attachment of its own to the same database, into the same arrays.
struct TDirectRead : TFbAttachment
{
    // One output column's buffer and its NULL indicator. Their addresses are handed to the engine,
    // so the vector holding them is not resized after being bound.
    struct TColumn
    {
        std::vector<char> Data;
        short Null = 0;
    };

    // Allocates a descriptor with room for n columns. The caller releases it with free.
    static XSQLDA *makeDa(int n)
    {
        auto *da = static_cast<XSQLDA *>(std::calloc(1, XSQLDA_LENGTH(n)));
        da->version = SQLDA_VERSION1;
        da->sqln = short(n);
        return da;
    }

    // Runs sql with the key as its one parameter; row(out) for each row fetched.
    template <class Row> bool run(isc_tr_handle &tr, const char *sql, qint32 key, Row row)
    {
        // Prepares sql, binds the key as its one integer parameter, executes, and calls row(out)
        // for each fetched row while out still points at that row's buffers. On any failure the
        // client message goes to Error.
        ISC_STATUS_ARRAY status;
        isc_stmt_handle stmt = 0;
        XSQLDA *in = makeDa(1);
        XSQLDA *out = makeDa(1);
        std::vector<TColumn> columns;
        bool ok = false;
        ISC_LONG k = key;
        short kNull = 0;
        // Prepare fills `out` with the column description, but only as far as its single slot
        // allows.
        if (isc_dsql_allocate_statement(status, &Db, &stmt) ||
            isc_dsql_prepare(status, &tr, &stmt, 0, sql, SQL_DIALECT_V6, out))
            goto done;
        // With more columns than slots, the descriptor is rebuilt to the real count and described
        // again, so every column gets a buffer.
        if (out->sqld > out->sqln) {
            const int n = out->sqld;
            std::free(out);
            out = makeDa(n);
            if (isc_dsql_describe(status, &stmt, SQLDA_VERSION1, out))
                goto done;
        }
        // Every exit from here on goes through `done`, which frees both descriptors.
        columns.resize(size_t(out->sqld));
        for (int i = 0; i < out->sqld; ++i) {
            XSQLVAR &var = out->sqlvar[i];
            // The two bytes beyond sqllen leave room for a VARYING length prefix.
            columns[size_t(i)].Data.assign(size_t(var.sqllen) + 2, 0);
            var.sqldata = columns[size_t(i)].Data.data();
            var.sqlind = &columns[size_t(i)].Null;
        }
        // Reads the parameter slot, which is then overridden below to take the key as a nullable
        // 32-bit integer.
        if (isc_dsql_describe_bind(status, &stmt, SQLDA_VERSION1, in))
            goto done;
        // SQL_LONG plus the nullable bit. kNull = 0 marks the value as present.
        in->sqlvar[0].sqltype = SQL_LONG + 1;
        in->sqlvar[0].sqlscale = 0;
        in->sqlvar[0].sqllen = sizeof k;
        in->sqlvar[0].sqldata = reinterpret_cast<char *>(&k);
        in->sqlvar[0].sqlind = &kNull;
        // For a select, execute opens the cursor. The rows then come from fetch.
        if (isc_dsql_execute(status, &tr, &stmt, SQLDA_VERSION1, in))
            goto done;
        for (;;) {
            const ISC_STATUS fetched = isc_dsql_fetch(status, &stmt, SQLDA_VERSION1, out);
            // 100 is the client library's end-of-cursor code. Any other nonzero value is an error.
            if (fetched == 100)
                break;
            if (fetched)
                goto done;
            row(out);
        }
        // Only reached once the cursor has been read to the end.
        ok = true;
    done:
        if (!ok)
            Error = message(status);
        // The statement is dropped on success and on failure alike. A separate status array keeps
        // the first error intact.
        if (stmt) {
            ISC_STATUS_ARRAY s2;
            isc_dsql_free_statement(s2, &stmt, DSQL_drop);
        }
        std::free(in);
        std::free(out);
        return ok;
    }

    // Mirrors ReadRunValues: it counts the run's records, reserves arrays for them, then reads the
    // run in record order. Both statements run in one read-only transaction. `values` is replaced
    // even when a statement fails, and the result reports whether both succeeded.
    bool read(qint32 key, TRunValues &values)
    {
        ISC_STATUS_ARRAY status;
        isc_tr_handle tr = 0;
        // Read only, read committed, and failing at once instead of waiting on a lock.
        const char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version,
                            isc_tpb_nowait};
        if (isc_start_transaction(status, &tr, 1, &Db, short(sizeof tpb), tpb)) {
            Error = message(status);
            return false;
        }
        // Stays 0 if the count fails. The reservation below then falls back to its small headroom.
        int expected = 0;
        bool ok = run(tr, "select count(*) from MESSDATEN where AUFTRAGKEY = ?", key,
                      [&](XSQLDA *out) { expected = int(valueOf(out->sqlvar[0])); });
        // The engine computes ZEITPUNKT as milliseconds from the epoch given in the statement. No
        // timestamp conversion is then needed on this side.
        std::string columns = "ZEIT_STD, DATEDIFF(MILLISECOND FROM TIMESTAMP '1899-12-30 00:00:00' TO "
                              "ZEITPUNKT), TEMP, U1, U2";
        for (int i = 1; i <= ChannelCount; ++i) {
            char name[8];
            std::snprintf(name, sizeof name, ", I%02d", i);
            columns += name;
        }
        // Ordered by SATZNR, so array index k holds the k-th record, as ReadRunValues returns it.
        const std::string sql = "select " + columns + " from MESSDATEN where AUFTRAGKEY = ? order by SATZNR";
        TRunValues v;
        // Reserves slightly more than the count. At 100 000 that is 100 000 + 1562 + 16 = 101 578
        // slots, so no push_back reallocates unless more rows arrive than were counted.
        const size_t room = size_t(std::max(expected, 0)) + size_t(std::max(expected, 0) / 64) + 16;
        for (std::vector<double> *a : {&v.ZeitStd, &v.Zeitpunkt, &v.Temp, &v.U1, &v.U2})
            a->reserve(room);
        for (int i = 1; i <= ChannelCount; ++i)
            v.I[i].reserve(room);
        // Skipped if the count failed. Each column is converted by valueOf and appended in the
        // order of the select list: hours, stamp, temperature, U1, U2, then the channels.
        ok = ok && run(tr, sql.c_str(), key, [&](XSQLDA *out) {
                 v.ZeitStd.push_back(valueOf(out->sqlvar[0]));
                 // Milliseconds divided by 86 400 000 ms per day give days with the time of day as
                 // fraction. For example, 129 600 000 ms becomes 1.5.
                 v.Zeitpunkt.push_back(valueOf(out->sqlvar[1]) / 86400000.0);
                 v.Temp.push_back(valueOf(out->sqlvar[2]));
                 v.U1.push_back(valueOf(out->sqlvar[3]));
                 v.U2.push_back(valueOf(out->sqlvar[4]));
                 for (int i = 1; i <= ChannelCount; ++i)
                     v.I[i].push_back(valueOf(out->sqlvar[4 + i]));
             });
        // Committed on every path. The commit result is not part of `ok`.
        ISC_STATUS_ARRAY s2;
        isc_commit_transaction(s2, &tr);
        // Count is the number of rows actually fetched, not the earlier count(*).
        v.Count = int(v.ZeitStd.size());
        values = std::move(v);
        return ok;
    }
};

// Compares two reads value by value and array by array, including Count.
bool sameValues(const TRunValues &a, const TRunValues &b)
{
    // NaN never equals itself, so two NaNs in the same place are accepted as equal. Any other
    // difference, or a different length, fails.
    auto same = [](const std::vector<double> &x, const std::vector<double> &y) {
        if (x.size() != y.size())
            return false;
        for (size_t i = 0; i < x.size(); ++i)
            if (!(x[i] == y[i] || (std::isnan(x[i]) && std::isnan(y[i]))))
                return false;
        return true;
    };
    // Short-circuits at the first array that differs.
    bool ok = a.Count == b.Count && same(a.ZeitStd, b.ZeitStd) && same(a.Zeitpunkt, b.Zeitpunkt) &&
              same(a.Temp, b.Temp) && same(a.U1, b.U1) && same(a.U2, b.U2);
    for (int i = 1; i <= ChannelCount; ++i)
        ok = ok && same(a.I[i], b.I[i]);
    return ok;
}

// Figures of one run length. PeakMb and ArraysMb are in MiB, and Same holds only if all three
// rounds read identical values.
struct TReadFigures
{
    double ModuleMs = 0;
    double DirectMs = 0;
    double PeakMb = 0;
    double ArraysMb = 0;
    bool Same = true;
};
// Keyed by run length, so the verdict lists the runs in ascending length.
std::map<int, TReadFigures> g_reads;

// Takes the upper middle element, which is the true median for three rounds. An empty vector gives
// 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// ReadRunValues and the direct read in turn, three rounds; the first round's module read gives the
// memory figure (it runs on a heap that has not held such arrays yet).
void BM_ReadRun(benchmark::State &state)
{
    // The run length comes from the benchmark's argument: RunLength, or LongRunLength when
    // registered in main.
    const int length = int(state.range(0));
    TBenchDb &b = bench();
    TDirectRead direct;
    if (!direct.attach(b.Db.ConnectName)) {
        state.SkipWithError(direct.Error.toStdString().c_str());
        return;
    }
    // Reads the run filled at start-up, under 777 or 778.
    const qint32 key = runKey(length);
    TReadFigures f;
    std::vector<double> module, baseline;
    int round = 0;
    for (auto _ : state) {
        // Three rounds inside the one iteration. Each round gets fresh arrays for both sides.
        for (round = 0; round < 3; ++round) {
            TRunValues m, d;
            auto timeModule = [&] {
                // The peak memory figure is VmHWM after the read minus VmRSS before it, both read
                // from the process status in kB and converted to MiB. Only round 0 sets it.
                resetPeak();
                const long before = statusKb("VmRSS:");
                QElapsedTimer t;
                t.start();
                b.Module->ReadRunValues(key, m);
                module.push_back(t.nsecsElapsed() / 1e6);
                // Only round 0 counts, because later rounds run on a heap that already holds the
                // memory freed by round 0.
                if (round == 0)
                    f.PeakMb = (statusKb("VmHWM:") - before) / 1024.0;
            };
            auto timeDirect = [&] {
                QElapsedTimer t;
                t.start();
                const bool ok = direct.read(key, d);
                baseline.push_back(t.nsecsElapsed() / 1e6);
                return ok;
            };
            bool ok = true;
            // the order changes from round to round, so neither side always finds the caches warm
            if (round % 2 == 0) {
                timeModule();
                ok = timeDirect();
            } else {
                ok = timeDirect();
                timeModule();
            }
            if (!ok) {
                state.SkipWithError(direct.Error.toStdString().c_str());
                return;
            }
            if (qEnvironmentVariableIsSet("ZARV_BENCH_VERBOSE"))
                std::fprintf(stderr, "round %d: ReadRunValues %.0f ms, direct %.0f ms\n", round + 1,
                             module.back(), baseline.back());
            if (m.Count != length) {
                state.SkipWithError("ReadRunValues read a wrong number of records");
                return;
            }
            // A baseline that read other values would compare nothing.
            f.Same = f.Same && sameValues(m, d);
            // There are 23 arrays (5 fixed plus 18 channels) of 8-byte doubles. For 100 000
            // records that is 18 400 000 bytes, about 17.5 MiB.
            f.ArraysMb = 23.0 * 8 * m.Count / (1024.0 * 1024.0);
        }
        // Manual time in seconds: the median module read, converted from ms.
        state.SetIterationTime(median(module) / 1000.0);
    }
    // A mismatch in any round withholds all figures of this length, so the verdict never prints
    // them.
    if (!f.Same) {
        state.SkipWithError("the direct read differs from ReadRunValues");
        return;
    }
    f.ModuleMs = median(module);
    f.DirectMs = median(baseline);
    // Stored only on success. PrintReadVerdict then relies on every entry having matched.
    g_reads[length] = f;
    state.counters["module_ms"] = f.ModuleMs;
    state.counters["direct_ms"] = f.DirectMs;
    state.counters["ratio"] = f.ModuleMs / f.DirectMs;
    state.counters["arrays_MB"] = f.ArraysMb;
    state.counters["peak_extra_MB"] = f.PeakMb;
    // Peak extra memory per MiB of arrays. For example, 26 MiB against 17.5 MiB gives about 1.49.
    state.counters["peak_per_arrays"] = f.ArraysMb > 0 ? f.PeakMb / f.ArraysMb : 0;
    // Three rounds of `length` records, read once by the module side.
    state.SetItemsProcessed(int64_t(length) * 3);
}

void BM_ReadRun_Isql(benchmark::State &state)
{
    // Reads the 100 000-record run only. The million-record run has no isql reference.
    TBenchDb &b = bench();
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/sel.sql");
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    // The script is written once, outside the timed loop. Unlike the direct read, it asks for
    // ZEITPUNKT as a plain timestamp.
    f.write("select ZEIT_STD, ZEITPUNKT, TEMP, U1, U2, I01, I02, I03, I04, I05, I06, I07, I08, I09, I10, "
            "I11, I12, I13,"
            " I14, I15, I16, I17, I18 from MESSDATEN where AUFTRAGKEY = " +
            QByteArray::number(runKey(RunLength)) + " order by SATZNR;\n");
    f.close();
    // Each repetition times a single isql run of the same script.
    for (auto _ : state)
        state.SetIterationTime(runIsql(b.Db.ConnectName, file));
    state.SetItemsProcessed(state.iterations() * RunLength);
}

// Opens the module's Messdaten dataset on the 100 000-record run. This is a reference figure with
// no goal.
void BM_OpenMessdaten_Dataset(benchmark::State &state)
{
    TBenchDb &b = bench();
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        // Closing first makes every open a fresh one, whatever state the dataset was left in.
        b.Module->Messdaten.close();
        b.Module->Messdaten.setParam(QStringLiteral("AUFTRAGKEY"), runKey(RunLength));
        b.Module->Messdaten.open();
        // Only close, setParam and open are timed. The close below frees the rows outside the
        // measurement.
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        b.Module->Messdaten.close();
    }
    // Items are counted per record in the run.
    state.SetItemsProcessed(state.iterations() * RunLength);
}

} // namespace

// Single iteration. The rounds and medians are produced inside the bench itself.
BENCHMARK(BM_InsertMeasurement)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
// Three repetitions, so the reporter can keep the median aggregate of the isql runs.
BENCHMARK(BM_InsertMeasurement_Isql)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
// Only the 100 000-record read is registered here. main adds the million-record read when asked.
BENCHMARK(BM_ReadRun)->Arg(RunLength)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
// The median of three isql reads is what PrintReadVerdict prints as the second reference.
BENCHMARK(BM_ReadRun_Isql)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
// A single run with no repetitions. TKeepingReporter keeps its one iteration's time.
BENCHMARK(BM_OpenMessdaten_Dataset)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond);

namespace {

// Prints the figures as usual and keeps each case's median for the verdict.
class TKeepingReporter : public benchmark::ConsoleReporter
{
public:
    // Passes the runs on to the console unchanged, keeping one time per function name. That time
    // is the median aggregate, or the only iteration when there are no repetitions; failed runs
    // are ignored.
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            // Failed runs are ignored, so a bench that skipped leaves no entry and of() returns 0
            // for it.
            if (r.error_occurred)
                continue;
            const std::string name = r.run_name.function_name;
            // The name is the function name alone, without arguments. Two cases of one function
            // would therefore overwrite each other, which only the benches queried through of()
            // must avoid.
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                Medians[name] = r.GetAdjustedRealTime();
            else if (r.run_type == Run::RT_Iteration && r.repetitions <= 1)
                Medians[name] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Returns the time in the bench's unit (ms here), or 0 when nothing was kept. Callers take 0
    // to mean not run.
    double of(const char *name) const
    {
        const auto it = Medians.find(name);
        return it == Medians.end() ? 0 : it->second;
    }
    std::map<std::string, double> Medians;
};

// Prints one pair of lines per run length read, then the isql reference and the overall result.
void PrintReadVerdict(const TKeepingReporter &reporter)
{
    // The module read may take up to 1.2 times the baseline. The test is `<=`, so 120 ms against
    // 100 ms still meets the goal.
    constexpr double goal = 1.2;
    if (g_reads.empty()) {
        std::printf("run read: no figures to compare\n");
        return;
    }
    bool met = true;
    // Any single length over the goal fails the overall result.
    for (const auto &[length, f] : g_reads) {
        const double ratio = f.ModuleMs / f.DirectMs;
        std::printf("run read of %d records: ReadRunValues %.0f ms, baseline (the same statements on the "
                    "client library in this process, same arrays) %.0f ms: %.2fx, goal within %.1fx%s\n",
                    length, f.ModuleMs, f.DirectMs, ratio, goal, ratio <= goal ? "" : "  GOAL MISSED");
        // "Identical" is printed without a check here, because BM_ReadRun stores figures only
        // after every round matched.
        std::printf("run read of %d records: values identical to the baseline's; peak extra memory %.0f MB "
                    "for %.0f MB of arrays (%.2fx)\n",
                    length, f.PeakMb, f.ArraysMb, f.ArraysMb > 0 ? f.PeakMb / f.ArraysMb : 0.0);
        met = met && ratio <= goal;
    }
    // Reports the million-record read as not run when it was not asked for, instead of silently
    // omitting it.
    if (!g_reads.count(LongRunLength))
        std::printf("run read of %d records: not run (ZARV_BENCH_MILLION=1 runs it)\n", LongRunLength);
    // Only BM_ReadRun_Isql's median is printed, as a reference that is not counted against the
    // goal.
    const double isql = reporter.of("BM_ReadRun_Isql");
    if (isql > 0)
        std::printf("run read of %d records, second reference: isql-fb (process and engine start, text "
                    "output) %.0f ms\n",
                    RunLength, isql);
    if (met)
        std::printf("run read: goal met\n");
    else
        std::printf("run read: GOAL MISSED (over %.1fx)\n", goal);
}

// The store of single records: what the client pays per record it receives.
void PrintInsertVerdict(const TKeepingReporter &reporter)
{
    // The module and direct medians come from g_insert. The isql and dataset times come from the
    // reporter.
    const double module = g_insert.ModuleMs;
    const double direct = g_insert.DirectMs;
    const double isql = reporter.of("BM_InsertMeasurement_Isql");
    const double open = reporter.of("BM_OpenMessdaten_Dataset");
    // Both medians must be present. A skipped or filtered-out insert bench prints "no figures"
    // instead.
    if (module > 0 && direct > 0) {
        constexpr double goalMs = 10;
        // The median round stores InsertCount records. For example, 50 000 ms over 10 000 records
        // is 5 ms per record, below the goal of 10.
        const double perRecord = module / InsertCount;
        std::printf(
            "insert of %d records, each committed: InsertMeasurement %.0f ms, %.2f ms per record, goal under "
            "%.0f ms per record%s\n",
            InsertCount, module, perRecord, goalMs, perRecord < goalMs ? "" : "  GOAL MISSED");
        std::printf("insert, baseline (INS_MESSDATENSATZ on the client library in this process, each "
                    "committed, same records): %.0f ms, %.2f ms per record; InsertMeasurement takes %.2fx "
                    "of it\n",
                    direct, direct / InsertCount, module / direct);
        if (isql > 0)
            std::printf("insert, second reference: isql-fb running the same calls %.0f ms (with its process "
                        "and engine start)\n",
                        isql);
        // The goal is strict: exactly 10 ms per record misses it.
        std::printf(perRecord < goalMs ? "insert: goal met\n" : "insert: GOAL MISSED\n");
    } else {
        std::printf("insert: no figures to compare\n");
    }
    // The dataset open is printed only when it ran, as a reference without a goal.
    if (open > 0)
        std::printf("Messdaten dataset opened on the run of %d records: %.0f ms (a reference, no goal of its "
                    "own)\n",
                    RunLength, open);
}

} // namespace

// Sets up Qt and the benchmark library, runs the selected benches, and prints both verdicts.
int main(int argc, char **argv)
{
    // The application must exist before any database work, and it outlives g_bench because it is
    // destroyed only at return.
    QCoreApplication app(argc, argv);
    // Removes the benchmark's own options from argv, so only the remaining arguments are left for
    // the program.
    benchmark::Initialize(&argc, argv);
    // The million-record read is added only on request, under the same name and settings as the
    // 100 000 case.
    if (millionAsked())
        benchmark::RegisterBenchmark("BM_ReadRun", BM_ReadRun)
            ->Arg(LongRunLength)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    // Prints as the console reporter does, and also keeps the medians for the verdicts.
    TKeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintInsertVerdict(reporter);
    PrintReadVerdict(reporter);
    benchmark::Shutdown();
    // The connection goes while Qt's SQL registry is still there.
    g_bench.reset();
    return 0;
}
