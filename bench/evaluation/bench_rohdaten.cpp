// Figures of the raw-data view and its exports on one embedded database holding runs of 10 000, 100 000
// and 1 000 000 records, all made by the engine itself:
//  - the view opening the 100 000-record run, scrolled to its end and painted there, beside fetching
//    the run into the dataset alone; goal: within 1.5 times the fetch. Then its scroll bar drawn over
//    the whole run in 400 steps, each painted: goal within one 60 Hz frame per step;
//  - the CSV export of the 100 000 records read from the database, beside isql-fb writing the same
//    rows to a file; goal: within 1.5 times isql-fb. A fetch of the same rows on the client library
//    itself (no text made) is shown as the like-with-like floor, and the export from the view's
//    already fetched rows beside it;
//  - the Excel export of the 100 000 records: goal under 10 s, with memory flat (the extra peak of
//    100 000 rows within 16 MB of the extra peak of 10 000 rows);
//  - the CSV export of the 1 000 000 records with memory flat (its extra peak within 16 MB of the
//    100 000-record export's).
// Each memory case runs in a process of its own (the program started again with --memory-case), so no
// case reuses heap an earlier one has freed: its figure is the process's resident high-water mark above
// its resident size just before the export, with the program started and the database attached.
// Run: bench_rohdaten (no options). Prints each figure, its goal and a verdict; ends 1 if a goal is missed.

#include "dbgrid.h"
#include "dmzarv.h"
#include "firebirdtest.h"
#include "forohdatenansicht.h"
#include "rawexport.h"
#include "runqueryrawrows.h"
#include "startupfixture.h"
#include "xrinit.h"
#include "xrlib_ini.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>

#include "benchsupport.h"
#include <ibase.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int RunLength = 100000;
constexpr int LongRunLength = 1000000;
constexpr int ShortRunLength = 10000;
constexpr qint32 RunKey = 777;
constexpr qint32 LongRunKey = 778;
constexpr qint32 ShortRunKey = 779;

bool g_allMet = true;

// The extra peak resident memory of what runs between start() and extraMb().
struct TPeak
{
    long Before = 0;
    void start()
    {
        resetPeak();
        Before = statusKb("VmRSS:");
    }
    double extraMb() const { return (statusKb("VmHWM:") - Before) / 1024.0; }
};

double seconds(const QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e9;
}

// One goal line as the benchmarks print them: what, the figure, the goal, and a plain verdict when missed.
void goal(const char *what, double figure, const char *unit, double limit, const QString &beside = {})
{
    const bool met = figure < limit;
    std::printf("  %s: %.4g %s, goal under %.5g %s%s%s\n", what, figure, unit, limit, unit,
                beside.isEmpty() ? "" : qPrintable(QStringLiteral(" (") + beside + QLatin1Char(')')),
                met ? "" : "  GOAL MISSED");
    g_allMet = g_allMet && met;
}

void reference(const char *what, double figure, const char *unit, const QString &beside = {})
{
    std::printf("  %s: %.4g %s (a reference, no goal of its own%s)\n", what, figure, unit,
                beside.isEmpty() ? "" : qPrintable(QStringLiteral("; ") + beside));
}

QString fillScript(int length, qint32 key)
{
    return QStringLiteral(
               "set term ^;\n"
               "execute block as declare i integer = 1; begin\n"
               "  while (i <= %1) do begin\n"
               "    insert into MESSDATEN (AUFTRAGKEY, SATZNR, ZEITPUNKT, ZEIT_STD, EREIGNIS, STATUS,\n"
               "      TEMP, U1, U2, I01, I02, I03, I04, I05, I06, I07, I08, I09, I10, I11, I12, I13,\n"
               "      I14, I15, I16, I17, I18)\n"
               "    values (%2, :i, dateadd(:i minute to timestamp '2026-01-01 00:00:00'),\n"
               "      :i / 60e0, 'Speicherzyklus', '2', 125.5 + mod(:i, 7), 600, -15,\n"
               "      :i / 3e0, :i / 7e0, :i, :i, :i, :i, :i, :i, :i, :i / 9e0, :i, :i, :i, :i, :i,\n"
               "      :i, :i, :i / 11e0);\n"
               "    i = i + 1;\n"
               "  end\n"
               "end^\n"
               "set term ;^\ncommit;\n")
        .arg(length)
        .arg(key);
}

QString columnList()
{
    QString list;
    for (const TRawColumn &c : RohdatenColumns())
        list += (list.isEmpty() ? QString() : QStringLiteral(", ")) + c.FieldName;
    return list;
}

QString runQuery(qint32 key)
{
    return QStringLiteral("select ") + columnList() + QStringLiteral(" from MESSDATEN where AUFTRAGKEY = ") +
           QString::number(key) + QStringLiteral(" order by SATZNR");
}

// isql-fb writing the run's rows to a file: the tool's own fetch and text, process start included.
double isqlToFile(const QString &connectName, qint32 key, const QString &folder)
{
    const QString script = folder + QStringLiteral("/select.sql");
    const QString out = folder + QStringLiteral("/isql.txt");
    QFile f(script);
    f.open(QIODevice::WriteOnly);
    f.write(("set heading off;\n" + runQuery(key) + ";\n").toUtf8());
    f.close();
    QProcess p;
    p.setStandardOutputFile(QStringLiteral("/dev/null"));
    p.setStandardErrorFile(QStringLiteral("/dev/null"));
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("isql-fb"),
            {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"), QStringLiteral("-i"),
             script, QStringLiteral("-o"), out, connectName});
    p.waitForFinished(600000);
    const double s = seconds(t);
    if (QFileInfo(out).size() < RunLength * 100)
        std::printf("  (isql-fb wrote only %lld bytes)\n", QFileInfo(out).size());
    return s;
}

// The same rows fetched on the client library itself into its buffers, nothing made of them: the floor
// any export of the rows stands on. Answers the seconds, or a negative number with the reason printed.
double directFetch(const QString &connectName, qint32 key, int *rows)
{
    ISC_STATUS_ARRAY status;
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    isc_stmt_handle stmt = 0;
    const QByteArray name = connectName.toUtf8();
    const char dpb[] = {isc_dpb_version1, isc_dpb_lc_ctype, 4, 'U', 'T', 'F', '8'};
    const QByteArray sql = runQuery(key).toUtf8();
    const int n = int(RohdatenColumns().size());
    auto *out = static_cast<XSQLDA *>(std::calloc(1, XSQLDA_LENGTH(n)));
    out->version = SQLDA_VERSION1;
    out->sqln = short(n);
    std::vector<std::vector<char>> data(static_cast<size_t>(n));
    std::vector<short> nulls(static_cast<size_t>(n));
    const char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version,
                        isc_tpb_nowait};
    QElapsedTimer t;
    t.start();
    double result = -1;
    *rows = 0;
    if (isc_attach_database(status, 0, name.constData(), &db, short(sizeof dpb), dpb) ||
        isc_start_transaction(status, &tr, 1, &db, short(sizeof tpb), tpb) ||
        isc_dsql_allocate_statement(status, &db, &stmt) ||
        isc_dsql_prepare(status, &tr, &stmt, 0, sql.constData(), SQL_DIALECT_V6, out)) {
        isc_print_status(status);
    } else {
        for (int i = 0; i < out->sqld; ++i) {
            XSQLVAR &var = out->sqlvar[i];
            data[size_t(i)].assign(size_t(var.sqllen) + 2, 0);
            var.sqldata = data[size_t(i)].data();
            var.sqlind = &nulls[size_t(i)];
        }
        if (isc_dsql_execute(status, &tr, &stmt, SQLDA_VERSION1, nullptr)) {
            isc_print_status(status);
        } else {
            ISC_STATUS fetched;
            while ((fetched = isc_dsql_fetch(status, &stmt, SQLDA_VERSION1, out)) == 0)
                ++*rows;
            if (fetched == 100)
                result = seconds(t);
            else
                isc_print_status(status);
        }
    }
    if (stmt)
        isc_dsql_free_statement(status, &stmt, DSQL_drop);
    if (tr)
        isc_commit_transaction(status, &tr);
    if (db)
        isc_detach_database(status, &db);
    std::free(out);
    return result;
}

// The view as the operator opens it over the run: the rows fetched on opening, the grid scrolled to the
// last row and painted there (openS). Then its scroll bar drawn from the top to the end in 400 steps, the
// grid painted at each (answered: the seconds of all steps).
constexpr int ScrollSteps = 400;
double viewOpenAndScroll(TDMzARv &module, double *openS)
{
    module.Messdaten.close();
    module.Messdaten.setParam(QStringLiteral("AUFTRAGKEY"), RunKey);
    TFoRohdatenansicht view(&module);
    auto *grid = view.findChild<TDBGrid *>(QStringLiteral("Rohdatengrid"));
    QElapsedTimer t;
    t.start();
    view.show();
    QCoreApplication::processEvents();
    grid->viewport()->repaint();
    *openS = seconds(t);
    QScrollBar *bar = grid->verticalScrollBar();
    if (bar->value() != bar->maximum())
        std::printf("  (the view did not open at the end)\n");
    t.restart();
    for (int i = 1; i <= ScrollSteps; ++i) {
        bar->setValue(int(qint64(bar->maximum()) * i / ScrollSteps));
        grid->viewport()->repaint();
    }
    const double s = seconds(t);
    if (grid->dbModel()->rowCount() != RunLength)
        std::printf("  (the view shows %d rows)\n", grid->dbModel()->rowCount());
    view.hide();
    return s;
}

// The memory cases: which run goes to which export.
struct TMemoryCase
{
    const char *Name;
    qint32 Key;
    bool Xlsx;
};
constexpr TMemoryCase MemoryCases[] = {{"xlsx-10000", ShortRunKey, true},
                                       {"xlsx-100000", RunKey, true},
                                       {"csv-100000", RunKey, false},
                                       {"csv-1000000", LongRunKey, false}};

struct TMemoryFigure
{
    double Seconds = -1;
    double ExtraMb = 0;
    double WrittenMb = 0;
    bool valid() const { return Seconds >= 0; }
};

// The evaluation program's start-up in a station folder of its own, the embedded engine ready; a failure
// ends the benchmark.
std::unique_ptr<TStartupFixture> startEvaluation()
{
    QString error;
    if (!FirebirdTestPrepare(&error))
        qFatal("%s", qPrintable(error));
    auto fixture = std::make_unique<TStartupFixture>();
    if (!fixture->start(QStringLiteral("ZARVAusw"), {}, TNameRule::Evaluation))
        qFatal("start-up failed");
    return fixture;
}

// In the process started for one case: the program's start-up, the database attached, then the one
// export with its extra peak. Prints "figure <s> <MB> <MB written>" for the starting process.
int runMemoryCase(const QString &name, const QString &connectName)
{
    const TMemoryCase *c = nullptr;
    for (const TMemoryCase &m : MemoryCases)
        if (name == QLatin1String(m.Name))
            c = &m;
    if (!c)
        qFatal("no memory case %s", qPrintable(name));
    auto fixture = startEvaluation();
    IniWriteString(QStringLiteral("PATH"), QStringLiteral("Server name"), connectName);
    auto module = std::make_unique<TDMzARv>();
    module->DataModuleCreate();
    QTemporaryDir dir;
    const QString file = dir.path() + (c->Xlsx ? QStringLiteral("/x.xlsx") : QStringLiteral("/x.csv"));
    TPeak peak;
    peak.start();
    QElapsedTimer t;
    t.start();
    if (c->Xlsx)
        ExportRawXlsx(TRunQueryRawRows(module->TaMessdaten, c->Key), file);
    else
        ExportRawCsv(TRunQueryRawRows(module->TaMessdaten, c->Key), file, QLatin1Char(';'));
    const double s = seconds(t);
    const double mb = peak.extraMb();
    std::printf("figure %.6f %.3f %.3f\n", s, mb, QFileInfo(file).size() / 1048576.0);
    std::fflush(stdout);
    module.reset();
    fixture.reset();
    return 0;
}

// Starts this program again for one memory case and reads its figure.
TMemoryFigure memoryCase(const char *name, const QString &connectName)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--memory-case"), QLatin1String(name), connectName});
    TMemoryFigure f;
    if (!p.waitForFinished(1800000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::printf("  (memory case %s did not end well)\n", name);
        return f;
    }
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() == 4 && parts[0] == "figure") {
            f.Seconds = parts[1].toDouble();
            f.ExtraMb = parts[2].toDouble();
            f.WrittenMb = parts[3].toDouble();
        }
    }
    if (!f.valid())
        std::printf("  (memory case %s printed no figure)\n", name);
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 4 && args[1] == QLatin1String("--memory-case"))
        return runMemoryCase(args[2], args[3]);
    auto fixture = startEvaluation();
    const TTestDatabase db = CreateTestDatabase(Datapath);
    if (!db.valid())
        qFatal("%s", qPrintable(db.Error));
    IniWriteString(QStringLiteral("PATH"), QStringLiteral("Server name"), db.ConnectName);
    QElapsedTimer fill;
    fill.start();
    for (const auto &[length, key] : {std::pair{RunLength, RunKey}, std::pair{LongRunLength, LongRunKey},
                                      std::pair{ShortRunLength, ShortRunKey}}) {
        QString out;
        if (!RunIsql(db.ConnectName, fillScript(length, key), &out))
            qFatal("%s", qPrintable(out));
    }
    std::printf("runs of %d, %d and %d records made in %.1f s\n\n", RunLength, LongRunLength, ShortRunLength,
                seconds(fill));

    // The memory cases, each in a fresh process, before this one attaches the database.
    std::vector<TMemoryFigure> mem;
    for (const TMemoryCase &c : MemoryCases) {
        mem.push_back(memoryCase(c.Name, db.ConnectName));
        if (mem.back().valid())
            std::printf("%-12s %8.2f s, extra peak %7.1f MB, %7.1f MB written\n", c.Name, mem.back().Seconds,
                        mem.back().ExtraMb, mem.back().WrittenMb);
        else
            g_allMet = false;
    }
    const TMemoryFigure &shortXlsx = mem[0], &xlsx = mem[1], &csv = mem[2], &longCsv = mem[3];

    auto module = std::make_unique<TDMzARv>();
    module->DataModuleCreate();
    QTemporaryDir dir;
    const QString folder = dir.path();

    // The view against the fetch alone (best of three each: the first read warms the page cache).
    double fetchS = 1e9, openS = 1e9, scrollS = 1e9;
    for (int round = 0; round < 3; ++round) {
        module->Messdaten.close();
        module->Messdaten.setParam(QStringLiteral("AUFTRAGKEY"), RunKey);
        QElapsedTimer t;
        t.start();
        module->Messdaten.open();
        fetchS = std::min(fetchS, seconds(t));
        double o = 0;
        scrollS = std::min(scrollS, viewOpenAndScroll(*module, &o));
        openS = std::min(openS, o);
    }

    // CSV of 100 000 rows against isql-fb and the bare fetch.
    double csvS = 1e9, isqlS = 1e9, directS = 1e9, fromViewS = 1e9;
    int directRows = 0;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer t;
        t.start();
        ExportRawCsv(TRunQueryRawRows(module->TaMessdaten, RunKey), folder + QStringLiteral("/run.csv"),
                     QLatin1Char(';'));
        csvS = std::min(csvS, seconds(t));
        isqlS = std::min(isqlS, isqlToFile(db.ConnectName, RunKey, folder));
        const double d = directFetch(db.ConnectName, RunKey, &directRows);
        if (d >= 0)
            directS = std::min(directS, d);
        t.restart();
        ExportRawCsv(TDatasetRawRows(module->Messdaten), folder + QStringLiteral("/view.csv"),
                     QLatin1Char(';'));
        fromViewS = std::min(fromViewS, seconds(t));
    }

    const double stepMs = scrollS * 1000 / ScrollSteps;
    std::printf("\nbench_rohdaten goals:\n");
    goal("view opened at the end of 100 000 rows, ratio to the fetch alone", openS / fetchS, "x", 1.5,
         QStringLiteral("%1 s beside %2 s").arg(openS, 0, 'f', 3).arg(fetchS, 0, 'f', 3));
    goal("view scrolled through, per painted step", stepMs, "ms", 16.7,
         QStringLiteral("%1 steps, %2 s").arg(ScrollSteps).arg(scrollS, 0, 'f', 3));
    goal("CSV of 100 000 rows from the database, ratio to isql-fb", csvS / isqlS, "x", 1.5,
         QStringLiteral("%1 s beside %2 s").arg(csvS, 0, 'f', 3).arg(isqlS, 0, 'f', 3));
    reference("the same beside a client-library fetch alone", csvS / directS, "x",
              QStringLiteral("%1 s, %2 rows").arg(directS, 0, 'f', 3).arg(directRows));
    reference("CSV of the view's fetched 100 000 rows", fromViewS, "s");
    if (xlsx.valid() && shortXlsx.valid()) {
        goal("Excel of 100 000 rows", xlsx.Seconds, "s", 10,
             QStringLiteral("%1 MB written").arg(xlsx.WrittenMb, 0, 'f', 1));
        goal("Excel extra peak, 100 000 rows above 10 000 rows", xlsx.ExtraMb - shortXlsx.ExtraMb, "MB", 16,
             QStringLiteral("%1 MB against %2 MB")
                 .arg(xlsx.ExtraMb, 0, 'f', 1)
                 .arg(shortXlsx.ExtraMb, 0, 'f', 1));
    }
    if (longCsv.valid() && csv.valid()) {
        reference("CSV of 1 000 000 rows", longCsv.Seconds, "s",
                  QStringLiteral("%1 MB written").arg(longCsv.WrittenMb, 0, 'f', 1));
        goal("CSV extra peak, 1 000 000 rows above 100 000 rows", longCsv.ExtraMb - csv.ExtraMb, "MB", 16,
             QStringLiteral("%1 MB against %2 MB")
                 .arg(longCsv.ExtraMb, 0, 'f', 1)
                 .arg(csv.ExtraMb, 0, 'f', 1));
    }
    std::printf("bench_rohdaten: %s\n", g_allMet ? "goal met" : "GOAL MISSED");
    module.reset();
    fixture.reset();
    return g_allMet ? 0 : 1;
}
