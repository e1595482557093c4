// Figures of the evaluation main window on runs that the engine fills itself in one embedded database:
//  - a 100 000-record run chosen in the pick list until its three charts are painted, beside isql-fb
//    fetching the same 23 columns to /dev/null (goal: within 1.5 times) and beside a fetch of the same
//    rows on the client library directly in this process (the like-with-like reference);
//  - a 1 000 000-record run chosen: load time (goal under 10 s) and the peak memory the choice takes
//    beside the size of the 23 value arrays (goal under 3 times, the charts' copies included);
//  - zoom, pan and undo-zoom on that run until all three charts have painted again (goal under 50 ms);
//  - the client's record path (a record and the order update) on its own data module while the window
//    shows that run, beside the same with the window closed (goal: within 1.2 times);
//  - ZARVAusw started until its first painted window, beside the three floors of bench_minwindow (a bare
//    Qt window of the same size, the same with one line of text, and the bare window attaching the same
//    database; goal within 2 times the window attaching one database). All four are started in turn, one
//    start of each not counted, then at least eleven of each; medians.
// Each figure is printed with its goal and a verdict line.
// Run: bench_evalwindow [repetitions] [start|zoom]   ("start": only the program start, on two small runs;
// "zoom": only the 1 000 000-record run chosen once, then zoom, pan and undo-zoom)

#include "chartsettingshooks.h"
#include "chartview.h"
#include "dmzarv.h"
#include "firebirdtest.h"
#include "fozarvauswertung.h"
#include "setupax.h"
#include "setupcharts.h"
#include "startupfixture.h"
#include "xrinit.h"
#include "xrlib_ini.h"
#include "xrlib_str.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include "benchruns.h"
#include "benchsupport.h"
#include <ibase.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

const QString Run100k = QStringLiteral("BENCH-100K");
const QString Run1M = QStringLiteral("BENCH-1M");
int Repetitions = 3;

void verdict(const char *name, double figure, const char *unit, const char *goal, bool met)
{
    std::printf("%-44s %10.3f %-4s goal: %-34s %s\n", name, figure, unit, goal, met ? "PASS" : "FAIL");
    std::fflush(stdout);
}

void figure(const char *name, double value, const char *unit)
{
    std::printf("%-44s %10.3f %-4s (reference)\n", name, value, unit);
    std::fflush(stdout);
}

// The reference of the read: the run's 23 columns fetched on the client library itself, on an
// attachment of its own, into arrays.
struct TDirectFetch : TFbAttachment
{
    // Rows fetched, -1 on failure.
    long fetch(const QString &number, std::vector<std::vector<double>> &columns)
    {
        ISC_STATUS_ARRAY status;
        isc_tr_handle tr = 0;
        isc_stmt_handle stmt = 0;
        const char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version,
                            isc_tpb_nowait};
        QString sql = QStringLiteral("select m.ZEIT_STD, DATEDIFF(MILLISECOND FROM TIMESTAMP '1899-12-30 "
                                     "00:00:00' TO m.ZEITPUNKT), m.TEMP, m.U1, m.U2");
        for (int i = 1; i <= ChannelCount; ++i)
            sql += QStringLiteral(", m.I%1").arg(i, 2, 10, QLatin1Char('0'));
        sql += QStringLiteral(" from MESSDATEN m join AUFTRAEGE a on a.AUFTRAGKEY = m.AUFTRAGKEY where "
                              "a.VERSUCHSNR = '%1' order by m.SATZNR")
                   .arg(number);
        const QByteArray text = sql.toUtf8();
        const int n = 5 + ChannelCount;
        auto *out = static_cast<XSQLDA *>(std::calloc(1, XSQLDA_LENGTH(n)));
        out->version = SQLDA_VERSION1;
        out->sqln = short(n);
        std::vector<std::vector<char>> buffers(static_cast<size_t>(n));
        std::vector<short> nulls(static_cast<size_t>(n));
        long rows = -1;
        if (isc_start_transaction(status, &tr, 1, &Db, short(sizeof tpb), tpb) ||
            isc_dsql_allocate_statement(status, &Db, &stmt) ||
            isc_dsql_prepare(status, &tr, &stmt, 0, text.constData(), SQL_DIALECT_V6, out)) {
            Error = message(status);
        } else {
            for (int i = 0; i < n; ++i) {
                XSQLVAR &var = out->sqlvar[i];
                buffers[size_t(i)].assign(size_t(var.sqllen) + 2, 0);
                var.sqldata = buffers[size_t(i)].data();
                var.sqlind = &nulls[size_t(i)];
            }
            columns.assign(size_t(n), {});
            if (isc_dsql_execute(status, &tr, &stmt, SQLDA_VERSION1, nullptr)) {
                Error = message(status);
            } else {
                rows = 0;
                ISC_STATUS fetched = 0;
                while ((fetched = isc_dsql_fetch(status, &stmt, SQLDA_VERSION1, out)) == 0) {
                    for (int i = 0; i < n; ++i)
                        columns[size_t(i)].push_back(valueOf(out->sqlvar[i]));
                    ++rows;
                }
                if (fetched != 100) {
                    Error = message(status);
                    rows = -1;
                }
            }
        }
        ISC_STATUS_ARRAY s2;
        if (stmt)
            isc_dsql_free_statement(s2, &stmt, DSQL_drop);
        if (tr)
            isc_commit_transaction(s2, &tr);
        std::free(out);
        return rows;
    }
};

struct TBench
{
    std::unique_ptr<TStartupFixture> Fixture;
    TTestDatabase Db;
    std::unique_ptr<TDMzARv> Module;
    std::shared_ptr<TChartSettingsLinks> Links = std::make_shared<TChartSettingsLinks>();
    TEvaluationHooks Hooks;
    std::unique_ptr<TFOZARVAuswertung> Window;
    std::unique_ptr<TPaintCounter> Paints;
};

// The operator's choice in the pick list, until the window has painted its charts.
double choose(TBench &b, const QString &number)
{
    TFOZARVAuswertung &w = *b.Window;
    auto *lookup = w.findChild<QComboBox *>(QStringLiteral("LookupAuftrag"));
    const int index = lookup->findText(number);
    if (index < 0)
        qFatal("run %s missing from the pick list", qPrintable(number));
    b.Paints->reset();
    QElapsedTimer t;
    t.start();
    lookup->setCurrentIndex(index);
    emit lookup->activated(index);
    while (!b.Paints->allPainted() && t.elapsed() < 120000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    const double seconds = t.nsecsElapsed() / 1e9;
    if (CurrentOrderNumber != number || w.ValueCount <= 0)
        qFatal("run %s not loaded", qPrintable(number));
    return seconds;
}

// Runs action, then the event loop until all three charts have painted; milliseconds.
template <class F> double repaintMs(TBench &b, F action)
{
    QApplication::processEvents();
    b.Paints->reset();
    QElapsedTimer t;
    t.start();
    action();
    while (!b.Paints->allPainted() && t.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 1);
    return t.nsecsElapsed() / 1e6;
}

void drag(ChartView *chart, double fromFraction, double toFraction, Qt::MouseButton button = Qt::LeftButton)
{
    const QRect plot = chart->plotRect();
    const QPoint from(plot.left() + int(plot.width() * fromFraction), plot.center().y());
    const QPoint to(plot.left() + int(plot.width() * toFraction), plot.center().y() + 20);
    QWidget *canvas = chart->canvas();
    QTest::mousePress(canvas, button, {}, from);
    QTest::mouseMove(canvas, (from + to) / 2);
    QTest::mouseMove(canvas, to);
    QTest::mouseRelease(canvas, button, {}, to);
}

// Zoom in chart_I, pan in Chart_T and undo-zoom on the run shown, each until all three charts have
// painted again; false when undo-zoom left a chart zoomed.
bool zoomPanUndo(TBench &b)
{
    std::vector<double> zoom, pan, undo;
    ChartView *bottom = b.Window->StackedCharts[2];
    for (int r = 0; r < std::max(Repetitions, 5); ++r) {
        zoom.push_back(repaintMs(b, [&] { drag(bottom, 0.3, 0.6); }));
        pan.push_back(repaintMs(b, [&] { drag(b.Window->StackedCharts[1], 0.6, 0.4, Qt::RightButton); }));
        undo.push_back(repaintMs(b, [&] { drag(bottom, 0.6, 0.3); }));
        if (bottom->isZoomed())
            return false;
    }
    // for a profiler: that many more zooms and undos, then the end
    for (int r = qEnvironmentVariableIntValue("ZARV_BENCH_ZOOM_LOOP"); r > 0; --r) {
        repaintMs(b, [&] { drag(bottom, 0.3, 0.6); });
        repaintMs(b, [&] { drag(bottom, 0.6, 0.3); });
    }
    verdict("zoom in chart_I, all three repainted", benchMedian(zoom), "ms", "< 50 ms",
            benchMedian(zoom) < 50);
    verdict("pan (right drag) in Chart_T, all three repainted", benchMedian(pan), "ms", "< 50 ms",
            benchMedian(pan) < 50);
    verdict("undo-zoom, all three repainted", benchMedian(undo), "ms", "< 50 ms", benchMedian(undo) < 50);
    return true;
}

// Program start until the first painted window, ZARVAusw beside the three floors, started in turn in a
// folder of their own with the settings file a station has; false when a start failed.
bool programStart(const TTestDatabase &db)
{
    constexpr int WindowWidth = 1280, WindowHeight = 980;
    QTemporaryDir programs;
    const QString folder = programs.path();
    QDir().mkpath(folder + QStringLiteral("/Config"));
    {
        QFile ini(folder + QStringLiteral("/Config/QUENDRIX.INI"));
        ini.open(QIODevice::WriteOnly);
        // the stand address every start of ours gets, with a port nobody listens on
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        ini.write("[ZARVCLIENT]\r\nIPAdresse=127.0.0.1\r\nPort=" + QByteArray::number(probe.serverPort()) +
                  "\r\n[PATH]\r\nServer name=" + db.ConnectName.toLocal8Bit() +
                  "\r\n[Forms]\r\nZARVAUSWERTUNG.bounds=0,20," + QByteArray::number(WindowWidth) + ',' +
                  QByteArray::number(WindowHeight) + "\r\n");
    }
    TStartComparison starts(QStringLiteral(ZARV_AUSW_EXE), QStringLiteral(ZARV_MINWINDOW_EXE), db.FileName,
                            folder, QSize(WindowWidth, WindowHeight));
    const int rounds = std::max(Repetitions, 11);
    std::printf("\nprogram start to the first painted window\n");
    for (int round = 0; round <= rounds; ++round)
        if (!starts.round(round, round > 0))
            return false;
    starts.report("ZARVAusw");
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 1)
        Repetitions = std::max(1, std::atoi(argv[1]));
    const bool startOnly = argc > 2 && QByteArray(argv[2]) == "start";
    const bool zoomOnly = argc > 2 && QByteArray(argv[2]) == "zoom";

    TBench b;
    b.Fixture = std::make_unique<TStartupFixture>();
    if (!b.Fixture->start(QStringLiteral("ZARVAusw"), {}, TNameRule::Evaluation))
        qFatal("start-up failed");
    IniWriteString(QStringLiteral("ZARVClient"), QStringLiteral("IPAdresse"), QStringLiteral("127.0.0.1"));
    b.Db = CreateTestDatabase(Datapath);
    if (!b.Db.valid())
        qFatal("%s", qPrintable(b.Db.Error));
    IniWriteString(QStringLiteral("PATH"), QStringLiteral("Server name"), b.Db.ConnectName);
    IniClose();

    QElapsedTimer setup;
    setup.start();
    QString out;
    if (startOnly) {
        if (!RunIsql(b.Db.ConnectName, fillScript(Run100k, 100), &out) ||
            !RunIsql(b.Db.ConnectName, fillScript(Run1M, 100), &out))
            qFatal("%s", qPrintable(out));
        return programStart(b.Db) ? 0 : 1;
    }
    if (!RunIsql(b.Db.ConnectName, fillScript(Run100k, zoomOnly ? 100 : 100000), &out) ||
        !RunIsql(b.Db.ConnectName, fillScript(Run1M, 1000000), &out))
        qFatal("%s", qPrintable(out));
    std::printf("setup: %s records filled by the engine in %.1f s\n", zoomOnly ? "1 000 100" : "1 100 000",
                setup.elapsed() / 1000.0);

    // The window as the program block makes it.
    DataModuleUnitInit();
    InstallChartSettingsHooks(b.Hooks, b.Links);
    b.Window = std::make_unique<TFOZARVAuswertung>(b.Hooks);
    b.Links->Window = b.Window.get();
    b.Links->SetupAx = new TFoSetupAx(b.Window.get());
    b.Links->SetupCharts = new TFoSetupCharts(b.Window.get());
    b.Module.reset(CreateDMZARV());
    b.Window->DataModuleReady();
    b.Window->show();
    if (!QTest::qWaitForWindowExposed(b.Window.get()))
        qFatal("window not shown");
    QElapsedTimer wait;
    wait.start();
    while (b.Window->FirstActivation && wait.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    b.Window->setWindowState(Qt::WindowNoState);
    b.Window->resize(1280, 960);
    QTest::qWait(100);
    b.Paints = std::make_unique<TPaintCounter>(b.Window->StackedCharts);

    if (zoomOnly) {
        std::printf("\n1 000 000-record run chosen in %.1f s\n", choose(b, Run1M));
        return zoomPanUndo(b) ? 0 : 1;
    }

    // 1. A 100 000-record run.
    std::vector<double> window100k, isql100k, direct100k;
    QTemporaryDir dir;
    const QString script = dir.path() + QStringLiteral("/fetch.sql");
    {
        QString columns = QStringLiteral("m.ZEIT_STD, m.ZEITPUNKT, m.TEMP, m.U1, m.U2");
        for (int i = 1; i <= ChannelCount; ++i)
            columns += QStringLiteral(", m.I%1").arg(i, 2, 10, QLatin1Char('0'));
        QFile f(script);
        f.open(QIODevice::WriteOnly);
        f.write(QStringLiteral("select %1 from MESSDATEN m join AUFTRAEGE a on a.AUFTRAGKEY = m.AUFTRAGKEY "
                               "where a.VERSUCHSNR = '%2' order by m.SATZNR;\n")
                    .arg(columns, Run100k)
                    .toUtf8());
    }
    TDirectFetch direct;
    if (!direct.attach(b.Db.ConnectName))
        qFatal("%s", qPrintable(direct.Error));
    for (int r = 0; r < Repetitions; ++r) {
        window100k.push_back(choose(b, Run100k));
        isql100k.push_back(runIsql(b.Db.ConnectName, script));
        std::vector<std::vector<double>> columns;
        QElapsedTimer t;
        t.start();
        const long rows = direct.fetch(Run100k, columns);
        direct100k.push_back(t.nsecsElapsed() / 1e9);
        if (rows != 100000)
            qFatal("direct fetch: %ld rows %s", rows, qPrintable(direct.Error));
    }
    const double w100 = benchMedian(window100k), i100 = benchMedian(isql100k), d100 = benchMedian(direct100k);
    std::printf("\n100 000-record run, median of %d\n", Repetitions);
    figure("isql-fb fetching the 23 columns to /dev/null", i100, "s");
    figure("client library fetch of the 23 columns", d100, "s");
    figure("choice to painted charts", w100, "s");
    verdict("choice to painted charts / isql-fb", w100 / i100, "x", "< 1.5", w100 / i100 < 1.5);
    figure("choice to painted charts / client library", w100 / d100, "x");

    // 2. A 1 000 000-record run: load, memory, zoom, pan, undo.
    const double arraysMb = 23.0 * 8 * 1000000 / (1024.0 * 1024.0);
    std::vector<double> load1M;
    double peakMb = -1;
    for (int r = 0; r < Repetitions; ++r) {
        choose(b, Run100k); // another run between, so each choice loads anew
        QApplication::processEvents();
        resetPeak();
        const long before = statusKb("VmRSS:");
        load1M.push_back(choose(b, Run1M));
        if (peakMb < 0)
            peakMb = (statusKb("VmHWM:") - before) / 1024.0;
    }
    std::printf("\n1 000 000-record run, median of %d\n", Repetitions);
    verdict("choice to painted charts", benchMedian(load1M), "s", "< 10 s", benchMedian(load1M) < 10.0);
    figure("value arrays (23 x 8 bytes x 1 000 000)", arraysMb, "MB");
    figure("peak memory the choice added", peakMb, "MB");
    verdict("peak memory / value arrays", peakMb / arraysMb, "x", "< 3", peakMb / arraysMb < 3.0);

    if (!zoomPanUndo(b))
        return 1;

    // 3. The client's record path (its own data module on the same file) while the window shows the
    // 1 000 000-record run and has just refreshed it, beside the same with the window closed.
    auto recordPath = [&](int records) {
        TDMzARv client;
        client.DataModuleCreate();
        client.Takolt.setLockTimeout(1);
        TVersuchskopf head;
        if (!client.LoadOrderByNumber(Run100k, head))
            qFatal("order missing");
        static int satz = 2000000;
        QElapsedTimer t;
        t.start();
        for (int k = 0; k < records; ++k) {
            TMessdaten m;
            m.AUFTRAGKEY = head.AUFTRAGKEY;
            m.SATZNR = ++satz;
            m.ZEITPUNKT = QDateTime(QDate(2027, 1, 1), QTime(0, 0)).addSecs(satz);
            m.ZEIT_STD = satz / 12.0;
            m.STATUS = QStringLiteral("2");
            m.EREIGNIS = QStringLiteral("Speicherzyklus");
            client.InsertMeasurement(m);
            head.ANZAHLDATENSAETZE = satz;
            if (!client.UpdateOrder(head))
                qFatal("order update failed");
        }
        return t.nsecsElapsed() / 1e6 / records;
    };
    b.Window->findChild<QPushButton *>(QStringLiteral("BtnRefresh"))->click();
    const double withWindow = recordPath(500);
    b.Paints.reset();
    b.Window.reset();
    b.Module.reset();
    const double alone = recordPath(500);
    std::printf("\nthe client's record path: one record and its order update\n");
    figure("with the evaluation window closed", alone, "ms");
    figure("while the window shows the 1 000 000 records", withWindow, "ms");
    verdict("with the window / without", withWindow / alone, "x", "< 1.2", withWindow / alone < 1.2);

    // 4. Program start to the first painted window.
    return programStart(b.Db) ? 0 : 1;
}
