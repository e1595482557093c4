// What an operator waits for when the client starts and ends, on an embedded database:
//  - start: from the start of the process to the first paint of its window (offscreen), beside the
//    floor, bench_minwindow (a minimal Qt Widgets window plus one database connection); goal: within
//    1.3 times the floor. The two are started in turn, five times each after one start of each that is
//    not counted (the first start of the client in a fresh folder sets up its Firebird root); medians.
//  - the settings-file writes of one start (goal: one);
//  - end: from the click on "Ende" to the end of the process; goal: the close timer's 1000 ms plus
//    100 ms.
// Every client start gets IPAdresse=127.0.0.1 and a port of its own that nobody listens on.
// Run: QT_QPA_PLATFORM=offscreen bench_clientstart

#include "firebirdtest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

qint64 fieldOf(const QString &text, const QString &name)
{
    const QRegularExpression re(QLatin1Char('^') + name + QStringLiteral(" (\\d+)$"),
                                QRegularExpression::MultilineOption);
    const auto m = re.match(text);
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

struct TRun
{
    bool Ok = false;
    double StartMs = 0;
    double EndMs = 0;
    int SettingsWrites = -1;
    QString Output;
};

TRun runProcess(const QString &exe, const QStringList &args, const QString &cwd, bool client)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ZARV_MESSAGEBOX_ANSWER"), QStringLiteral("Ignore"));
    if (client) {
        env.insert(QStringLiteral("ZARV_REPORT_START"), QStringLiteral("1"));
        env.insert(QStringLiteral("ZARV_END_AFTER_FIRST_PAINT"), QStringLiteral("1"));
    }
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(cwd);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    const qint64 t0 = monotonicNs();
    p.start(exe, args);
    TRun r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
        r.Output = QStringLiteral("no end within 60 s");
        return r;
    }
    const qint64 t1 = monotonicNs();
    r.Output = QString::fromLocal8Bit(p.readAllStandardError());
    const qint64 paint = fieldOf(r.Output, QStringLiteral("first paint"));
    if (paint < 0)
        return r;
    r.StartMs = double(paint - t0) / 1e6;
    if (client) {
        const qint64 ende = fieldOf(r.Output, QStringLiteral("ende"));
        r.SettingsWrites = int(fieldOf(r.Output, QStringLiteral("settings writes")));
        if (ende < 0)
            return r;
        r.EndMs = double(t1 - ende) / 1e6;
    }
    r.Ok = p.exitStatus() == QProcess::NormalExit;
    return r;
}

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

    std::vector<double> clientStart, floorStart, ends;
    int writes = -1;
    constexpr int Rounds = 5;
    for (int round = 0; round <= Rounds; ++round) {
        const TRun c = runProcess(client, {}, folder, true);
        const TRun f = runProcess(floor, {db.FileName}, folder, false);
        if (!c.Ok || !f.Ok) {
            std::fprintf(stderr, "a start failed:\nclient: %s\nfloor: %s\n", qPrintable(c.Output),
                         qPrintable(f.Output));
            return 1;
        }
        if (round == 0) {
            std::printf("first start in a fresh folder (not counted): client %.0f ms, floor %.0f ms\n",
                        c.StartMs, f.StartMs);
            continue;
        }
        clientStart.push_back(c.StartMs);
        floorStart.push_back(f.StartMs);
        ends.push_back(c.EndMs);
        writes = std::max(writes, c.SettingsWrites);
        std::printf("round %d: client %.0f ms, floor %.0f ms, end %.0f ms, settings writes %d\n", round,
                    c.StartMs, f.StartMs, c.EndMs, c.SettingsWrites);
    }
    const double cs = median(clientStart), fs = median(floorStart), e = median(ends);
    constexpr double StartGoal = 1.3;
    constexpr double EndGoalMs = 1000 + 100;
    const double ratio = cs / fs;
    std::printf("\nclient start, process start to first painted window: %.0f ms; floor (minimal window plus "
                "one database connection) %.0f ms: %.2fx, goal within %.1fx%s\n",
                cs, fs, ratio, StartGoal, ratio <= StartGoal ? "" : "  GOAL MISSED");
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
