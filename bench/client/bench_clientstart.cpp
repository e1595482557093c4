// What an operator waits for when the client starts and ends, on an embedded database:
//  - start: from the start of the process until the first paint of its window (offscreen) is done, its
//    children's included, beside the floor, bench_minwindow (a minimal Qt Widgets window plus one
//    database connection); goal: within 1.3 times the floor. A reference beside it: the same floor with
//    one line of text, which reads the font configuration before its first paint as every window with
//    text does (the bare floor reads it only when it ends). The three are started in turn, eleven times
//    each after one start of each that is not counted (the first start of the client in a fresh folder
//    sets up its Firebird root); medians. Some starts of every program, the floor's too, take 10-13 ms
//    longer on a virtual machine: a median of eleven moves less with them than one of five.
//  - the settings-file writes of one start (goal: one);
//  - end: from the click on "Ende" to the end of the process; goal: the close timer's 1000 ms plus
//    100 ms.
// Every client start gets IPAdresse=127.0.0.1 and a port of its own that nobody listens on.
// Run: QT_QPA_PLATFORM=offscreen bench_clientstart

#include "benchsupport.h"
#include "firebirdtest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    const QString folder = root.path() + QStringLiteral("/Station/Bin");
    QDir().mkpath(folder + QStringLiteral("/Config"));
    QDir().mkpath(folder + QStringLiteral("/Data"));
    const TTestDatabase db = CreateTestDatabase(folder + QStringLiteral("/Data"));
    if (!db.valid()) {
        std::fprintf(stderr, "no database: %s\n", qPrintable(db.Error));
        return 1;
    }
    const QString ini = folder + QStringLiteral("/Config/QUENDRIX.INI");
    {
        QFile f(ini);
        f.open(QIODevice::WriteOnly);
        f.write("[ZARVClient]\r\nIPAdresse=127.0.0.1\r\nPort=" + QByteArray::number(freePort()) + "\r\n");
    }
    const QString client = QStringLiteral(ZARV_CLIENT_EXE);
    const QString floor = QStringLiteral(ZARV_MINWINDOW_EXE);

    std::vector<double> clientStart, floorStart, textFloorStart, ends;
    int writes = -1;
    constexpr int Rounds = 11;
    for (int round = 0; round <= Rounds; ++round) {
        const TStartRun c = runStart(client, {}, folder);
        const TStartRun f = runStart(floor, {db.FileName}, folder);
        const TStartRun t = runStart(floor, {db.FileName, QStringLiteral("--text")}, folder);
        const qint64 ende = reportedField(c.Output, QStringLiteral("ende"));
        const int settingsWrites = int(reportedField(c.Output, QStringLiteral("settings writes")));
        if (!c.Ok || !f.Ok || !t.Ok || ende < 0) {
            std::fprintf(stderr, "a start failed:\nclient: %s\nfloor: %s\nfloor with text: %s\n",
                         qPrintable(c.Output), qPrintable(f.Output), qPrintable(t.Output));
            return 1;
        }
        if (round == 0) {
            std::printf("first start in a fresh folder (not counted): client %.0f ms, floor %.0f ms\n",
                        c.StartMs, f.StartMs);
            continue;
        }
        clientStart.push_back(c.StartMs);
        floorStart.push_back(f.StartMs);
        textFloorStart.push_back(t.StartMs);
        const double endMs = double(c.EndedNs - ende) / 1e6;
        ends.push_back(endMs);
        writes = std::max(writes, settingsWrites);
        std::printf("round %d: client %.0f ms, floor %.0f ms, floor with text %.0f ms, end %.0f ms, settings "
                    "writes %d\n",
                    round, c.StartMs, f.StartMs, t.StartMs, endMs, settingsWrites);
    }
    const double cs = benchMedian(clientStart), fs = benchMedian(floorStart), e = benchMedian(ends);
    const double ts = benchMedian(textFloorStart);
    constexpr double StartGoal = 1.3;
    constexpr double EndGoalMs = 1000 + 100;
    const double ratio = cs / fs;
    std::printf("\nclient start, process start to first painted window: %.0f ms; floor (minimal window plus "
                "one database connection) %.0f ms: %.2fx, goal within %.1fx%s\n",
                cs, fs, ratio, StartGoal, ratio <= StartGoal ? "" : "  GOAL MISSED");
    std::printf("reference: the floor with one line of text %.0f ms, the client %.2fx of it\n", ts, cs / ts);
    std::printf("settings-file writes up to the first paint: at most %d per start, goal 1%s\n", writes,
                writes <= 1 ? "" : "  GOAL MISSED");
    std::printf(
        "end sequence, \"Ende\" to the end of the process: %.0f ms, goal at most %.0f ms (close timer "
        "1000 ms + 100 ms)%s\n",
        e, EndGoalMs, e <= EndGoalMs ? "" : "  GOAL MISSED");
    const bool met = ratio <= StartGoal && writes <= 1 && e <= EndGoalMs;
    std::printf(met ? "client start and end: goal met\n" : "client start and end: GOAL MISSED\n");
    return 0;
}
