// Figures of long runs in the evaluation program, each beside its baseline, in one run on one embedded
// database that the engine fills itself with runs of 1 000 000 and 3 000 000 records (and one of 100 000):
//  - a run chosen in the main window's pick list until its three charts are painted, beside a plain read
//    of the same 23 columns into arrays on the client library (goal: within 1.2 times);
//  - the peak memory of that choice in a fresh process (the operator's first choice after the start),
//    beside the 23 value arrays of 8 bytes a record (goal: under 1.5 times);
//  - the window answering while the records are read: the longest wait of a 5 ms timer from the choice
//    until the read values arrive (goal: under 100 ms); the wait while they are then drawn is printed
//    beside it as a reference;
//  - the CSV export of the 100 000-record run as the raw-data view makes it (its rows fetched into the
//    view's dataset, then the export with its header-info file) beside a plain writer of the same 28
//    columns: the client library's fetch, std::to_chars into a buffer, one file (goal: within 1.3 times).
// Every window case and every baseline read runs in a process of its own (this program started again with
// --case), so each one's memory is that of a fresh start and no case profits from another's heap.
// Run: bench_longruns [repetitions] [csv]   Prints each figure, its baseline, its goal and a verdict; ends 1
// when a goal is missed. With "csv" only the 100 000-record run is made and only the CSV figures are taken.

#include "chartsettingshooks.h"
#include "chartview.h"
#include "dmzarv.h"
#include "firebirdtest.h"
#include "forohdatenansicht.h"
#include "fozarvauswertung.h"
#include "headerinfo.h"
#include "rawexport.h"
#include "setupax.h"
#include "setupcharts.h"
#include "startupfixture.h"
#include "xrinit.h"
#include "xrlib_ini.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>

#include "benchruns.h"
#include "benchsupport.h"
#include <ibase.h>

#include <algorithm>
#include <array>
#include <string>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

const QString Run100k = QStringLiteral("LONG-100K");
const QString Run1M = QStringLiteral("LONG-1M");
const QString Run3M = QStringLiteral("LONG-3M");
bool g_allMet = true;

void verdict(const char *name, double figure, const char *unit, const char *goal, bool met, const QString &beside)
{
    std::printf("%-58s %9.3f %-3s goal %-8s %s   (%s)\n", name, figure, unit, goal, met ? "PASS" : "FAIL",
                qPrintable(beside));
    std::fflush(stdout);
    g_allMet = g_allMet && met;
}

void reference(const char *name, double figure, const char *unit, const QString &beside = {})
{
    std::printf("%-58s %9.3f %-3s (reference%s%s)\n", name, figure, unit, beside.isEmpty() ? "" : ": ",
                qPrintable(beside));
    std::fflush(stdout);
}

std::unique_ptr<TStartupFixture> startEvaluation(const QString &connectName)
{
    QString error;
    if (!FirebirdTestPrepare(&error))
        qFatal("%s", qPrintable(error));
    auto fixture = std::make_unique<TStartupFixture>();
    if (!fixture->start(QStringLiteral("ZARVAusw"), {}, TNameRule::Evaluation))
        qFatal("start-up failed");
    IniWriteString(QStringLiteral("ZARVClient"), QStringLiteral("IPAdresse"), QStringLiteral("127.0.0.1"));
    if (!connectName.isEmpty())
        IniWriteString(QStringLiteral("PATH"), QStringLiteral("Server name"), connectName);
    IniClose();
    return fixture;
}

// A statement on an attachment of its own, its rows fetched one by one into the output area.
struct TPlainRead : TFbAttachment
{
    isc_tr_handle Tr = 0;
    isc_stmt_handle Stmt = 0;
    XSQLDA *Out = nullptr;
    std::vector<std::vector<char>> Buffers;
    std::vector<short> Nulls;

    bool execute(const QString &sql)
    {
        ISC_STATUS_ARRAY status;
        const char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version,
                            isc_tpb_nowait};
        const QByteArray text = sql.toUtf8();
        Out = static_cast<XSQLDA *>(std::calloc(1, XSQLDA_LENGTH(40)));
        Out->version = SQLDA_VERSION1;
        Out->sqln = 40;
        if (isc_start_transaction(status, &Tr, 1, &Db, short(sizeof tpb), tpb) ||
            isc_dsql_allocate_statement(status, &Db, &Stmt) ||
            isc_dsql_prepare(status, &Tr, &Stmt, 0, text.constData(), SQL_DIALECT_V6, Out)) {
            Error = message(status);
            return false;
        }
        Buffers.assign(size_t(Out->sqld), {});
        Nulls.assign(size_t(Out->sqld), 0);
        for (int i = 0; i < Out->sqld; ++i) {
            XSQLVAR &var = Out->sqlvar[i];
            Buffers[size_t(i)].assign(size_t(var.sqllen) + 2, 0);
            var.sqldata = Buffers[size_t(i)].data();
            var.sqlind = &Nulls[size_t(i)];
        }
        if (isc_dsql_execute(status, &Tr, &Stmt, SQLDA_VERSION1, nullptr)) {
            Error = message(status);
            return false;
        }
        return true;
    }
    // 0: a row, 100: no more, else a failure.
    ISC_STATUS fetch()
    {
        ISC_STATUS_ARRAY status;
        const ISC_STATUS r = isc_dsql_fetch(status, &Stmt, SQLDA_VERSION1, Out);
        if (r != 0 && r != 100)
            Error = message(status);
        return r;
    }
    ~TPlainRead()
    {
        ISC_STATUS_ARRAY s;
        if (Stmt)
            isc_dsql_free_statement(s, &Stmt, DSQL_drop);
        if (Tr)
            isc_commit_transaction(s, &Tr);
        std::free(Out);
    }
};

QString runColumnsOf(const QString &number)
{
    QString sql = QStringLiteral("select m.ZEIT_STD, DATEDIFF(MILLISECOND FROM TIMESTAMP '1899-12-30 "
                                 "00:00:00' TO m.ZEITPUNKT), m.TEMP, m.U1, m.U2");
    for (int i = 1; i <= ChannelCount; ++i)
        sql += QStringLiteral(", m.I%1").arg(i, 2, 10, QLatin1Char('0'));
    return sql + QStringLiteral(" from MESSDATEN m join AUFTRAEGE a on a.AUFTRAGKEY = m.AUFTRAGKEY where "
                                "a.VERSUCHSNR = '%1' order by m.SATZNR")
                     .arg(number);
}

// The baseline of a choice: the 23 columns read on the client library into 23 arrays, as a plain
// program would (each array grown as the rows come). Prints "figure <s> <rows>".
int plainReadCase(const QString &number, const QString &connectName)
{
    auto fixture = startEvaluation(connectName);
    TPlainRead read;
    if (!read.attach(connectName))
        qFatal("%s", qPrintable(read.Error));
    QElapsedTimer t;
    t.start();
    if (!read.execute(runColumnsOf(number)))
        qFatal("%s", qPrintable(read.Error));
    std::vector<std::vector<double>> columns(size_t(read.Out->sqld));
    ISC_STATUS r = 0;
    while ((r = read.fetch()) == 0)
        for (int i = 0; i < read.Out->sqld; ++i)
            columns[size_t(i)].push_back(TFbAttachment::valueOf(read.Out->sqlvar[i]));
    if (r != 100)
        qFatal("%s", qPrintable(read.Error));
    std::printf("figure %.6f %zu\n", t.nsecsElapsed() / 1e9, columns[0].size());
    return 0;
}

// The operator's first choice after the start, in this fresh process: the run chosen in the pick list
// until the three charts are painted. Prints "figure <s> <peak MB> <longest wait while reading, ms>
// <longest wait while drawing, ms> <records>".
int choiceCase(const QString &number, const QString &connectName)
{
    auto fixture = startEvaluation(connectName);
    DataModuleUnitInit();
    TEvaluationHooks hooks;
    auto links = std::make_shared<TChartSettingsLinks>();
    InstallChartSettingsHooks(hooks, links);
    auto window = std::make_unique<TFOZARVAuswertung>(hooks);
    links->Window = window.get();
    links->SetupAx = new TFoSetupAx(window.get());
    links->SetupCharts = new TFoSetupCharts(window.get());
    std::unique_ptr<TDMzARv> module(CreateDMZARV());
    window->DataModuleReady();
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        qFatal("window not shown");
    QElapsedTimer wait;
    wait.start();
    while (window->FirstActivation && wait.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    window->setWindowState(Qt::WindowNoState);
    window->resize(1280, 960);
    QTest::qWait(200);
    TPaintCounter paints(window->StackedCharts);
    auto *lookup = window->findChild<QComboBox *>(QStringLiteral("LookupAuftrag"));
    const int index = lookup->findText(number);
    if (index < 0)
        qFatal("run %s missing from the pick list", qPrintable(number));

    // A timer of 5 ms: how long it waits beyond its interval is how long the window leaves input waiting;
    // a wait counts as the reading's while the progress shows before and after it, else as the drawing's
    // until all three charts are painted.
    double readingWaitMs = 0, drawingWaitMs = 0;
    bool wasReading = false, drawn = false;
    QElapsedTimer tick;
    QTimer watch;
    watch.setInterval(5);
    QWidget *panel = nullptr;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!panel)
            panel = window->findChild<QWidget *>(QStringLiteral("LoadProgress"));
        const bool reading = panel && panel->isVisible();
        const double ms = tick.nsecsElapsed() / 1e6;
        tick.restart();
        if (reading && wasReading)
            readingWaitMs = std::max(readingWaitMs, ms);
        else if (!drawn)
            drawingWaitMs = std::max(drawingWaitMs, ms);
        drawn = !reading && !window->loading() && paints.allPainted();
        wasReading = reading;
    });
    QApplication::processEvents();
    resetPeak();
    const long before = statusKb("VmRSS:");
    paints.reset();
    QElapsedTimer t;
    t.start();
    tick.start();
    watch.start();
    lookup->setCurrentIndex(index);
    emit lookup->activated(index);
    while (!paints.allPainted() && t.elapsed() < 300000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    const double seconds = t.nsecsElapsed() / 1e9;
    watch.stop();
    const double peakMb = (statusKb("VmHWM:") - before) / 1024.0;
    if (CurrentOrderNumber != number || window->ValueCount <= 0)
        qFatal("run %s not loaded", qPrintable(number));
    std::printf("figure %.6f %.3f %.3f %.3f %d\n", seconds, peakMb, readingWaitMs, drawingWaitMs,
                window->ValueCount);
    std::fflush(stdout);
    window.reset();
    module.reset();
    return 0;
}

// The baseline of the CSV export: the same 28 columns fetched on the client library and written as text
// with std::to_chars into one buffer, then into the file. Prints "figure <s> <bytes>".
int plainWriterCase(const QString &number, const QString &connectName, const QString &file)
{
    auto fixture = startEvaluation(connectName);
    TPlainRead read;
    if (!read.attach(connectName))
        qFatal("%s", qPrintable(read.Error));
    QString columns;
    for (const TRawColumn &c : RohdatenColumns())
        columns += (columns.isEmpty() ? QStringLiteral("m.") : QStringLiteral(", m.")) + c.FieldName;
    QElapsedTimer t;
    t.start();
    if (!read.execute(QStringLiteral("select %1 from MESSDATEN m join AUFTRAEGE a on a.AUFTRAGKEY = "
                                     "m.AUFTRAGKEY where a.VERSUCHSNR = '%2' order by m.SATZNR")
                          .arg(columns, number)))
        qFatal("%s", qPrintable(read.Error));
    const QVector<TRawColumn> &raw = RohdatenColumns();
    std::string out;
    out.reserve(1 << 24);
    char buf[64];
    for (int i = 0; i < raw.size(); ++i) {
        if (i)
            out += ';';
        out += raw[i].Caption.toLatin1().constData();
    }
    out += "\r\n";
    ISC_STATUS r = 0;
    while ((r = read.fetch()) == 0) {
        for (int i = 0; i < read.Out->sqld; ++i) {
            if (i)
                out += ';';
            const XSQLVAR &var = read.Out->sqlvar[i];
            if (var.sqlind && *var.sqlind < 0)
                continue;
            const int type = var.sqltype & ~1;
            if (type == SQL_TEXT || type == SQL_VARYING) {
                const char *s = var.sqldata;
                int n = var.sqllen;
                if (type == SQL_VARYING) {
                    n = *reinterpret_cast<const short *>(s);
                    s += 2;
                }
                out.append(s, size_t(n));
            } else if (type == SQL_TIMESTAMP) {
                tm when{};
                isc_decode_timestamp(reinterpret_cast<ISC_TIMESTAMP *>(var.sqldata), &when);
                const int n = std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", when.tm_mday,
                                            when.tm_mon + 1, when.tm_year + 1900, when.tm_hour, when.tm_min,
                                            when.tm_sec);
                out.append(buf, size_t(n));
            } else if (type == SQL_LONG || type == SQL_SHORT || type == SQL_INT64) {
                const auto e = std::to_chars(buf, buf + sizeof buf, (long long)TFbAttachment::valueOf(var));
                out.append(buf, size_t(e.ptr - buf));
            } else {
                const int decimals = raw[i].Decimals;
                const double v = TFbAttachment::valueOf(var);
                const auto e = decimals < 0 ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15)
                                            : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed,
                                                            decimals);
                for (char *p = buf; p < e.ptr; ++p)
                    if (*p == '.')
                        *p = ',';
                out.append(buf, size_t(e.ptr - buf));
                out.append(raw[i].SuffixBytes.constData(), size_t(raw[i].SuffixBytes.size()));
            }
        }
        out += "\r\n";
    }
    if (r != 100)
        qFatal("%s", qPrintable(read.Error));
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(out.data(), qint64(out.size())) != qint64(out.size()))
        qFatal("plain writer: %s", qPrintable(f.errorString()));
    f.close();
    std::printf("figure %.6f %zu\n", t.nsecsElapsed() / 1e9, out.size());
    return 0;
}

// The same columns written from values in memory as a plain program holds them (numbers as doubles,
// texts as bytes, time stamps as their parts): std::to_chars into one buffer, then into the file.
struct TPlainColumns
{
    std::vector<std::vector<double>> Numbers; // per column; empty for text and time columns
    std::vector<std::vector<std::string>> Texts;
    std::vector<std::array<int, 6>> Stamps;
    int Rows = 0;
};

double writePlain(const TPlainColumns &p, const QString &file)
{
    const QVector<TRawColumn> &raw = RohdatenColumns();
    QElapsedTimer t;
    t.start();
    std::string out;
    out.reserve(1 << 24);
    char buf[64];
    for (int i = 0; i < raw.size(); ++i) {
        if (i)
            out += ';';
        out += raw[i].Caption.toLatin1().constData();
    }
    out += "\r\n";
    for (int r = 0; r < p.Rows; ++r) {
        for (int i = 0; i < raw.size(); ++i) {
            if (i)
                out += ';';
            const TRawColumn &c = raw[i];
            if (c.Kind == TRawKind::Text) {
                out += p.Texts[size_t(i)][size_t(r)];
            } else if (c.Kind == TRawKind::DateTime) {
                const auto &d = p.Stamps[size_t(r)];
                const int n = std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", d[0], d[1], d[2], d[3],
                                            d[4], d[5]);
                out.append(buf, size_t(n));
            } else {
                const double v = p.Numbers[size_t(i)][size_t(r)];
                const auto e = c.Kind == TRawKind::Integer
                                   ? std::to_chars(buf, buf + sizeof buf, (long long)v)
                               : c.Decimals < 0
                                   ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15)
                                   : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, c.Decimals);
                for (char *q = buf; q < e.ptr; ++q)
                    if (*q == '.')
                        *q = ',';
                out.append(buf, size_t(e.ptr - buf));
                if (!c.Suffix.isEmpty())
                    out += c.Suffix.toLatin1().constData();
            }
        }
        out += "\r\n";
    }
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(out.data(), qint64(out.size())) != qint64(out.size()))
        qFatal("plain writer: %s", qPrintable(f.errorString()));
    f.close();
    return t.nsecsElapsed() / 1e9;
}

// The CSV export as the raw-data view makes it: the view's rows fetched into its dataset, then the export
// with its header-info file; beside it the plain writer from the same values in memory and a bare fetch
// through QtSql. Prints "figure <s> <bytes> <export alone, s> <plain writer from memory, s> <bare fetch, s>".
int viewCsvCase(const QString &number, const QString &connectName, const QString &file)
{
    auto fixture = startEvaluation(connectName);
    std::unique_ptr<TDMzARv> module(CreateDMZARV());
    TVersuchskopf order;
    if (!module->LoadOrderByNumber(number, order))
        qFatal("no order %s", qPrintable(number));
    SetListSeparator(QLatin1Char(';'));
    QElapsedTimer t;
    t.start();
    TDataset &rows = module->Messdaten;
    rows.close();
    rows.setParam(QStringLiteral("AUFTRAGKEY"), order.AUFTRAGKEY);
    rows.open();
    QElapsedTimer e;
    e.start();
    ExportRawWithHeaderInfo(TRawExportKind::Csv, TDatasetRawRows(rows), file, order, QStringLiteral(".txt"));
    const double alone = e.nsecsElapsed() / 1e9;
    const double whole = t.nsecsElapsed() / 1e9;

    const QVector<TRawColumn> &raw = RohdatenColumns();
    TPlainColumns plain;
    plain.Rows = rows.recordCount();
    plain.Numbers.resize(size_t(raw.size()));
    plain.Texts.resize(size_t(raw.size()));
    for (int i = 0; i < raw.size(); ++i) {
        const int column = rows.fieldByName(raw[i].FieldName)->index();
        for (int r = 0; r < plain.Rows; ++r) {
            const QVariant v = rows.value(r, column);
            if (raw[i].Kind == TRawKind::Text) {
                plain.Texts[size_t(i)].push_back(v.toString().toStdString());
            } else if (raw[i].Kind == TRawKind::DateTime) {
                const QDateTime d = v.toDateTime();
                plain.Stamps.push_back({d.date().day(), d.date().month(), d.date().year(), d.time().hour(),
                                        d.time().minute(), d.time().second()});
            } else {
                plain.Numbers[size_t(i)].push_back(v.toDouble());
            }
        }
    }
    const double fromMemory = writePlain(plain, file + QStringLiteral(".plain"));
    // The floor of any fetch through QtSql: the same rows forward-only, every value taken by its index and
    // dropped at once, nothing kept (run last, so the engine's cache is warm for it).
    QString names;
    for (const TRawColumn &c : raw)
        names += (names.isEmpty() ? QString() : QStringLiteral(", ")) + c.FieldName;
    QElapsedTimer b;
    b.start();
    qint64 taken = 0;
    module->TaMessdaten.run(
        QStringLiteral("select %1 from MESSDATEN where AUFTRAGKEY = :AUFTRAGKEY order by SATZNR").arg(names),
        [&](QSqlQuery &q) { q.bindValue(QStringLiteral(":AUFTRAGKEY"), order.AUFTRAGKEY); },
        [&](QSqlQuery &q) {
            const int count = int(raw.size());
            while (q.next())
                for (int i = 0; i < count; ++i)
                    taken += q.value(i).isValid();
        },
        true);
    const double bare = b.nsecsElapsed() / 1e9;
    if (taken == 0)
        qFatal("the bare fetch found no values");
    std::printf("figure %.6f %lld %.6f %.6f %.6f\n", whole, QFileInfo(file).size(), alone, fromMemory, bare);
    return 0;
}

// Starts this program again for one case; the numbers of its "figure" line.
std::vector<double> runCase(const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--case")} + args);
    std::vector<double> f;
    if (!p.waitForFinished(1800000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::printf("  (case %s did not end well)\n", qPrintable(args.join(QLatin1Char(' '))));
        g_allMet = false;
        return f;
    }
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() > 1 && parts[0] == "figure")
            for (qsizetype i = 1; i < parts.size(); ++i)
                f.push_back(parts[i].toDouble());
    }
    if (f.empty()) {
        std::printf("  (case %s printed no figure)\n", qPrintable(args.join(QLatin1Char(' '))));
        g_allMet = false;
    }
    return f;
}

double medianOf(const std::vector<std::vector<double>> &runs, size_t field)
{
    std::vector<double> v;
    for (const auto &r : runs)
        if (r.size() > field)
            v.push_back(r[field]);
    return v.empty() ? -1 : benchMedian(v);
}

double maxOf(const std::vector<std::vector<double>> &runs, size_t field)
{
    double m = -1;
    for (const auto &r : runs)
        if (r.size() > field)
            m = std::max(m, r[field]);
    return m;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() >= 5 && args[1] == QLatin1String("--case")) {
        if (args[2] == QLatin1String("choice"))
            return choiceCase(args[3], args[4]);
        if (args[2] == QLatin1String("plainread"))
            return plainReadCase(args[3], args[4]);
        if (args[2] == QLatin1String("plainwriter") && args.size() >= 6)
            return plainWriterCase(args[3], args[4], args[5]);
        if (args[2] == QLatin1String("viewcsv") && args.size() >= 6)
            return viewCsvCase(args[3], args[4], args[5]);
        return 2;
    }
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const bool csvOnly = args.contains(QStringLiteral("csv"));

    auto fixture = startEvaluation(QString());
    const TTestDatabase db = CreateTestDatabase(Datapath);
    if (!db.valid())
        qFatal("%s", qPrintable(db.Error));
    QElapsedTimer fill;
    fill.start();
    for (const auto &[number, records] :
         {std::pair{Run100k, 100000}, std::pair{Run1M, 1000000}, std::pair{Run3M, 3000000}}) {
        if (csvOnly && records != 100000)
            continue;
        QString out;
        if (!RunIsql(db.ConnectName, fillScript(number, records), &out))
            qFatal("%s", qPrintable(out));
    }
    std::printf("bench_longruns: runs of %s records made by the engine in %.1f s; "
                "median of %d fresh processes per figure\n\n",
                csvOnly ? "100 000" : "100 000, 1 000 000 and 3 000 000", fill.elapsed() / 1000.0, repetitions);

    for (const auto &[number, records] : {std::pair{Run1M, 1000000}, std::pair{Run3M, 3000000}}) {
        if (csvOnly)
            break;
        std::vector<std::vector<double>> choices, plain;
        for (int r = 0; r < repetitions; ++r) {
            plain.push_back(runCase({QStringLiteral("plainread"), number, db.ConnectName}));
            choices.push_back(runCase({QStringLiteral("choice"), number, db.ConnectName}));
        }
        const double arraysMb = 23.0 * 8 * records / (1024.0 * 1024.0);
        const double choiceS = medianOf(choices, 0), plainS = medianOf(plain, 0);
        const double peakMb = medianOf(choices, 1);
        const double readingWait = maxOf(choices, 2), drawingWait = maxOf(choices, 3);
        std::printf("%d records\n", records);
        verdict("  choice to painted charts / plain read of the 23 columns", choiceS / plainS, "x", "< 1.2",
                choiceS > 0 && plainS > 0 && choiceS / plainS < 1.2,
                QStringLiteral("%1 s beside %2 s").arg(choiceS, 0, 'f', 3).arg(plainS, 0, 'f', 3));
        verdict("  peak memory of the first choice / value arrays", peakMb / arraysMb, "x", "< 1.5",
                peakMb > 0 && peakMb / arraysMb < 1.5,
                QStringLiteral("%1 MB beside %2 MB").arg(peakMb, 0, 'f', 1).arg(arraysMb, 0, 'f', 1));
        verdict("  longest wait of the window while the records are read", readingWait, "ms", "< 100",
                readingWait >= 0 && readingWait < 100, QStringLiteral("the worst of %1 choices").arg(choices.size()));
        reference("  longest wait before the read and while its records are drawn", drawingWait, "ms");
    }

    QTemporaryDir dir;
    std::vector<std::vector<double>> view, plainCsv;
    for (int r = 0; r < repetitions; ++r) {
        view.push_back(runCase({QStringLiteral("viewcsv"), Run100k, db.ConnectName, dir.path() + QStringLiteral("/view.csv")}));
        plainCsv.push_back(
            runCase({QStringLiteral("plainwriter"), Run100k, db.ConnectName, dir.path() + QStringLiteral("/plain.csv")}));
    }
    const double viewS = medianOf(view, 0), plainCsvS = medianOf(plainCsv, 0);
    std::printf("100 000 records to CSV\n");
    verdict("  raw-data view's CSV export / plain writer", viewS / plainCsvS, "x", "< 1.3",
            viewS > 0 && plainCsvS > 0 && viewS / plainCsvS < 1.3,
            QStringLiteral("%1 s beside %2 s, %3 / %4 bytes")
                .arg(viewS, 0, 'f', 3)
                .arg(plainCsvS, 0, 'f', 3)
                .arg(medianOf(view, 1), 0, 'f', 0)
                .arg(medianOf(plainCsv, 1), 0, 'f', 0));
    const double aloneS = medianOf(view, 2), memoryS = medianOf(view, 3);
    verdict("  the export from the view's rows / plain writer from memory", aloneS / memoryS, "x", "< 1.3",
            aloneS > 0 && memoryS > 0 && aloneS / memoryS < 1.3,
            QStringLiteral("%1 s beside %2 s").arg(aloneS, 0, 'f', 3).arg(memoryS, 0, 'f', 3));
    const double bareS = medianOf(view, 4);
    reference("  the same rows fetched through QtSql alone, nothing kept", bareS, "s",
              QStringLiteral("the floor of any fetch into the view's dataset"));
    reference("  that fetch alone / plain writer", bareS > 0 && plainCsvS > 0 ? bareS / plainCsvS : -1, "x");
    reference("  raw-data view's CSV export / that fetch alone", bareS > 0 ? viewS / bareS : -1, "x");
    std::printf("bench_longruns: %s\n", g_allMet ? "goal met" : "GOAL MISSED");
    return g_allMet ? 0 : 1;
}
