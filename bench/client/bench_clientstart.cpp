// What an operator waits for when the client starts and ends, on an embedded database:
//  - start: from the start of the process until the first paint of its window (offscreen) is done, its
//    children's included, beside the three floors of bench_minwindow (a bare Qt window of the client's
//    size, the same with one line of text, and the bare window attaching the same database); goal: within
//    2 times the window attaching one database. All four are started in turn, eleven times each after one
//    start of each that is not counted (the first start in a fresh folder sets up its Firebird root);
//    medians.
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
    TStartComparison starts(QStringLiteral(ZARV_CLIENT_EXE), QStringLiteral(ZARV_MINWINDOW_EXE), db.FileName,
                            folder, QSize(1120, 815));
    std::vector<double> ends;
    int writes = -1;
    constexpr int Rounds = 11;
    for (int round = 0; round <= Rounds; ++round) {
        TStartRun c;
        if (!starts.round(round, round > 0, &c))
            return 1;
        const qint64 ende = reportedField(c.Output, QStringLiteral("ende"));
        if (ende < 0) {
            std::fprintf(stderr, "the client did not end by itself:\n%s\n", qPrintable(c.Output));
            return 1;
        }
        if (round == 0)
            continue;
        ends.push_back(double(c.EndedNs - ende) / 1e6);
        writes = std::max(writes, int(reportedField(c.Output, QStringLiteral("settings writes"))));
    }
    std::printf("\n");
    const bool startMet = starts.report("ZARVClient");
    const double e = benchMedian(ends);
    constexpr double EndGoalMs = 1000 + 100;
    std::printf("settings-file writes up to the first paint: at most %d per start, goal 1%s\n", writes,
                writes <= 1 ? "" : "  GOAL MISSED");
    std::printf(
        "end sequence, \"Ende\" to the end of the process: %.0f ms, goal at most %.0f ms (close timer "
        "1000 ms + 100 ms)%s\n",
        e, EndGoalMs, e <= EndGoalMs ? "" : "  GOAL MISSED");
    const bool met = startMet && writes <= 1 && e <= EndGoalMs;
    std::printf(met ? "client start and end: goal met\n" : "client start and end: GOAL MISSED\n");
    return 0;
}
