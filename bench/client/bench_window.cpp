// How fast the client window keeps up: one full status refresh (a Z reply with its 38 fields cut,
// decoded and put into the displays and the 18 channel editors; goal under 10 ms, a fiftieth of the
// poll period), and the share of a core the client uses while it polls the stand simulator every
// 500 ms (goal under 1 %). Run: QT_QPA_PLATFORM=offscreen bench_window

#include "benchgoals.h"
#include "foanlagenstatus.h"
#include "standconnection.h"
#include "standsimprocess.h"
#include "startupfixture.h"
#include "xrinit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <ctime>

namespace {

// Built once, on the first call by either benchmark, and kept for the whole process; main never
// makes its own. argc and argv are static because QApplication holds on to them for as long as it
// lives.
QApplication *app()
{
    static int argc = 1;
    static char name[] = "bench_window";
    static char *argv[] = {name, nullptr};
    static QApplication *a = new QApplication(argc, argv);
    return a;
}

// Builds a Z frame of 38 comma-separated fields: the timestamp, 15 fixed or varying fields, 18
// channels and 4 more, framed by "Z" and "#". Some fields follow n so that each refresh sees new
// values. For n = 5 that gives 3595, 1495 and 100005 for channel 1. Every sixth channel carries
// "i" instead of a number.
QString statusFrame(int n)
{
    QStringList f;
    f << QDateTime::currentDateTime().toString(QStringLiteral("yyMMddHHmmss"));
    f << QStringLiteral("1") << QStringLiteral("4") << QStringLiteral("0") << QString::number(3600 - n % 100)
      << QStringLiteral("1800") << QStringLiteral("0") << QStringLiteral("0") << QString()
      << QStringLiteral("0") << QStringLiteral("0") << QStringLiteral("0") << QStringLiteral("1500")
      << QStringLiteral("250") << QString::number(1490 + n % 7) << QStringLiteral("0");
    for (int i = 1; i <= 18; ++i)
        f << (i % 6 == 0 ? QStringLiteral("i") : QString::number(100000 * i + n % 997));
    f << QString::number(2000 + n % 3) << QStringLiteral("2001") << QStringLiteral("2")
      << QStringLiteral("0000");
    return QStringLiteral("Z") + f.join(QLatin1Char(',')) + QStringLiteral("#");
}

// The connection timer is stopped so that no poll to port 1 runs between iterations. Each
// iteration fills in the receive state by hand and then parses and displays one frame. The timing
// covers only the cut, the decode and the display update, with no socket involved.
void BM_FullStatusRefresh(benchmark::State &state)
{
    app();
    TStartupFixture fixture;
    fixture.writeIni("[ZARVClient]\r\nIPAdresse=127.0.0.1\r\nPort=1\r\n");
    fixture.start();
    TFoAnlagenstatus w;
    w.show();
    w.connection().ConnTimer().stop();
    QApplication::processEvents();
    TStandConnection &c = w.connection();
    int n = 0;
    for (auto _ : state) {
        c.ReceiveBuffer = statusFrame(n++);
        c.ExpectedLetter = QLatin1Char('Z');
        c.Busy = true;
        c.ParseReply();
        w.ShowStandStatus();
    }
    // kIsRate divided by kInvert turns the iteration count into seconds per refresh. The 1e6 given
    // for this counter in main sets it against the 10 000 µs goal.
    state.counters["us_per_refresh"] = benchmark::Counter(
        double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FullStatusRefresh)->Unit(benchmark::kMicrosecond);

// CPU time of the whole process across all its threads, not wall time.
double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// This benchmark is skipped when the simulator does not start. It waits up to 10 s for the
// connection in 20 ms slices and then measures whether or not it connected. Its one iteration
// idles the event loop for 5 s. For example, 0.025 s of CPU over 5 s gives 0.5 %, and at 500 ms
// the simulator should count about ten commands as polls.
void BM_IdlePollingCpu(benchmark::State &state)
{
    app();
    StandSimProcess sim;
    if (!sim.start()) {
        state.SkipWithError("no stand simulator");
        return;
    }
    TStartupFixture fixture;
    fixture.writeIni(QByteArray("[ZARVClient]\r\nIPAdresse=127.0.0.1\r\nStatusFrequenz=500\r\nPort=") +
                     QByteArray::number(sim.port()) + "\r\n");
    fixture.start();
    TFoAnlagenstatus w;
    w.show();
    w.connection().ConnTimer().stop();
    w.connection().start(10);
    QElapsedTimer connectClock;
    connectClock.start();
    while (!w.connection().IsConnected() && connectClock.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    for (auto _ : state) {
        const int polls = int(sim.commands().size());
        const double cpu0 = processCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        QEventLoop loop; // the program's own way of idling: the event loop sleeps between events
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        const double cpu = processCpuSeconds() - cpu0;
        state.counters["cpu_percent_of_core"] = 100.0 * cpu / (double(wall.elapsed()) / 1000.0);
        state.counters["polls"] = double(sim.commands().size() - polls);
    }
    sim.kill();
}
// With Iterations(1) and UseRealTime, the run is named "/iterations:1/real_time", which is the key
// main looks up.
BENCHMARK(BM_IdlePollingCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// There is no QApplication here, because the benchmarks create it themselves through app().
int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    TGoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintGoals(reporter, "bench_window",
               {{"BM_FullStatusRefresh", "us_per_refresh", 10000, "µs",
                 "one full status refresh (a fiftieth of the 500 ms poll period)", 1e6},
                {"BM_IdlePollingCpu/iterations:1/real_time", "cpu_percent_of_core", 1, "% of a core",
                 "idle client polling every 500 ms"}});
    benchmark::Shutdown();
    return 0;
}
