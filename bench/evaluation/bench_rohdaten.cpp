// Figures of the raw-data view and its exports, all in one run on one embedded database holding a run
// of 100 000 records and one of 1 000 000, both made by the engine itself:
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
// Peaks are the process's resident high-water mark above its resident size at the start of each case.
// Run: bench_rohdaten (no options). Prints each figure, its goal and a verdict; ends 1 if a goal is missed.

#include "dbgrid.h"
#include "dmzarv.h"
#include "firebirdtest.h"
#include "forohdatenansicht.h"
#include "rawexport.h"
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
#include <fstream>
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
        std::ofstream f("/proc/self/clear_refs");
        f << "5";
        f.close();
        Before = statusKb("VmRSS:");
    }
    double extraMb() const { return (statusKb("VmHWM:") - Before) / 1024.0; }
};

double seconds(const QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e9;
}

void verdict(const char *what, bool met, const QString &figures)
{
    std::printf("%-34s %s\n  -> %s\n", what, qPrintable(figures), met ? "goal met" : "GOAL MISSED");
    g_allMet = g_allMet && met;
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

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString error;
    if (!FirebirdTestPrepare(&error))
        qFatal("%s", qPrintable(error));
    auto fixture = std::make_unique<TStartupFixture>();
    if (!fixture->start(QStringLiteral("ZARVAusw"), {}, TNameRule::Evaluation))
        qFatal("start-up failed");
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
    auto module = std::make_unique<TDMzARv>();
    module->DataModuleCreate();
    QTemporaryDir dir;
    const QString folder = dir.path();

    // The memory cases first, before any dataset has grown the heap that later cases could reuse.
    // Excel: 10 000 rows, then 100 000, each with its extra peak.
    TPeak peak;
    peak.start();
    ExportRawXlsx(TRunQueryRawRows(module->TaMessdaten, ShortRunKey), folder + QStringLiteral("/short.xlsx"));
    const double shortXlsxMb = peak.extraMb();
    peak.start();
    QElapsedTimer t;
    t.start();
    ExportRawXlsx(TRunQueryRawRows(module->TaMessdaten, RunKey), folder + QStringLiteral("/run.xlsx"));
    const double xlsxS = seconds(t);
    const double xlsxMb = peak.extraMb();
    verdict("Excel: 100 000 rows", xlsxS < 10 && xlsxMb <= shortXlsxMb + 16,
            QStringLiteral("%1 s (goal < 10 s), extra peak %2 MB against %3 MB for 10 000 rows "
                           "(goal: within 16 MB), %4 MB written")
                .arg(xlsxS, 0, 'f', 2)
                .arg(xlsxMb, 0, 'f', 1)
                .arg(shortXlsxMb, 0, 'f', 1)
                .arg(QFileInfo(folder + QStringLiteral("/run.xlsx")).size() / 1048576.0, 0, 'f', 1));

    // CSV of 1 000 000 rows, its extra peak beside the 100 000-row export's.
    peak.start();
    ExportRawCsv(TRunQueryRawRows(module->TaMessdaten, RunKey), folder + QStringLiteral("/run.csv"),
                 QLatin1Char(';'));
    const double csvMb = peak.extraMb();
    peak.start();
    t.restart();
    ExportRawCsv(TRunQueryRawRows(module->TaMessdaten, LongRunKey), folder + QStringLiteral("/long.csv"),
                 QLatin1Char(';'));
    const double longCsvS = seconds(t);
    const double longCsvMb = peak.extraMb();
    verdict("CSV: 1 000 000 rows", longCsvMb <= csvMb + 16,
            QStringLiteral("%1 s, extra peak %2 MB against %3 MB for 100 000 rows (goal: within 16 MB), "
                           "%4 MB written")
                .arg(longCsvS, 0, 'f', 2)
                .arg(longCsvMb, 0, 'f', 1)
                .arg(csvMb, 0, 'f', 1)
                .arg(QFileInfo(folder + QStringLiteral("/long.csv")).size() / 1048576.0, 0, 'f', 1));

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
    verdict("view: open at the end of 100 000", openS <= 1.5 * fetchS,
            QStringLiteral("%1 s, fetch alone %2 s, ratio %3 (goal <= 1.5)")
                .arg(openS, 0, 'f', 3)
                .arg(fetchS, 0, 'f', 3)
                .arg(openS / fetchS, 0, 'f', 2));
    // A step of the scroll bar must paint within one frame of a 60 Hz screen.
    const double stepMs = scrollS * 1000 / ScrollSteps;
    verdict("view: scrolled through, per step", stepMs <= 16.7,
            QStringLiteral("%1 ms per step painted (%2 steps over the whole run, %3 s; goal <= 16.7 ms)")
                .arg(stepMs, 0, 'f', 2)
                .arg(ScrollSteps)
                .arg(scrollS, 0, 'f', 3));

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
    verdict("CSV: 100 000 rows from the database", csvS <= 1.5 * isqlS,
            QStringLiteral("%1 s, isql-fb to a file %2 s, ratio %3 (goal <= 1.5); client-library fetch "
                           "alone %4 s (%5 rows, ratio %6); from the view's fetched rows %7 s")
                .arg(csvS, 0, 'f', 3)
                .arg(isqlS, 0, 'f', 3)
                .arg(csvS / isqlS, 0, 'f', 2)
                .arg(directS, 0, 'f', 3)
                .arg(directRows)
                .arg(csvS / directS, 0, 'f', 2)
                .arg(fromViewS, 0, 'f', 3));
    module.reset();
    fixture.reset();
    return g_allMet ? 0 : 1;
}
