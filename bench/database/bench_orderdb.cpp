// Figures of the order database against isql-fb doing the same work on the same embedded database:
//  - 10 000 measurement records stored one by one through INS_MESSDATENSATZ, each committed;
//  - every record of a run of 100 000 read into the evaluation program's value arrays, with the peak
//    memory the read takes beside the size of the arrays.
// Run: bench_orderdb (Google Benchmark options apply). Each case runs once per repetition: the work is
// large and the database grows with every run.

#include "dmzarv.h"
#include "firebirdtest.h"
#include "startupfixture.h"
#include "xrinit.h"
#include "xrlib_ini.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>

namespace {

constexpr int InsertCount = 10000;
constexpr int RunLength = 100000;
constexpr qint32 RunKey = 777;

struct TBenchDb
{
    std::unique_ptr<TStartupFixture> Fixture;
    TTestDatabase Db;
    std::unique_ptr<TDMzARv> Module;
    qint32 NextKey = 1000;
};

TBenchDb &bench()
{
    static TBenchDb b;
    if (!b.Module) {
        b.Fixture = std::make_unique<TStartupFixture>();
        b.Fixture->start();
        b.Db = CreateTestDatabase(Datapath);
        if (!b.Db.valid())
            qFatal("%s", qPrintable(b.Db.Error));
        IniWriteString(QStringLiteral("PATH"), QStringLiteral("Server name"), b.Db.ConnectName);
        b.Module = std::make_unique<TDMzARv>();
        b.Module->DataModuleCreate();
        // The run to read, made by the engine itself.
        QString out;
        const QString fill = QStringLiteral("set term ^;\n"
                                            "execute block as declare i integer = 1; begin\n"
                                            "  while (i <= %1) do begin\n"
                                            "    insert into MESSDATEN (AUFTRAGKEY, SATZNR, ZEITPUNKT, "
                                            "ZEIT_STD, EREIGNIS, STATUS, TEMP, U1, U2,\n"
                                            "      I01, I02, I03, I04, I05, I06, I07, I08, I09, I10, I11, "
                                            "I12, I13, I14, I15, I16, I17, I18)\n"
                                            "    values (%2, :i, dateadd(:i minute to timestamp '2026-01-01 "
                                            "00:00:00'), :i / 60.0, 'Speicherzyklus', '2',\n"
                                            "      125.5, 600, -15, :i, :i, :i, :i, :i, :i, :i, :i, :i, :i, "
                                            ":i, :i, :i, :i, :i, :i, :i, :i);\n"
                                            "    i = i + 1;\n"
                                            "  end\n"
                                            "end^\n"
                                            "set term ;^\ncommit;\n")
                                 .arg(RunLength)
                                 .arg(RunKey);
        if (!RunIsql(b.Db.ConnectName, fill, &out))
            qFatal("%s", qPrintable(out));
    }
    return b;
}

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
    for (int i = 1; i <= ChannelCount; ++i)
        m.I[i] = satz + i * 0.5;
    return m;
}

double runIsql(const QString &connectName, const QString &scriptFile)
{
    QProcess p;
    p.setStandardOutputFile(QStringLiteral("/dev/null"));
    p.setStandardErrorFile(QStringLiteral("/dev/null"));
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"),
                                        QStringLiteral("-i"), scriptFile, connectName});
    p.waitForFinished(600000);
    return t.nsecsElapsed() / 1e9;
}

long statusKb(const char *field)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size()));
    return 0;
}

void resetPeak()
{
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
}

void BM_InsertMeasurement_Module(benchmark::State &state)
{
    TBenchDb &b = bench();
    for (auto _ : state) {
        const qint32 key = b.NextKey++;
        QElapsedTimer t;
        t.start();
        for (int s = 1; s <= InsertCount; ++s)
            b.Module->InsertMeasurement(record(key, s));
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
    }
    state.SetItemsProcessed(state.iterations() * InsertCount);
}

void BM_InsertMeasurement_Isql(benchmark::State &state)
{
    TBenchDb &b = bench();
    QTemporaryDir dir;
    for (auto _ : state) {
        const qint32 key = b.NextKey++;
        const QString file = dir.path() + QStringLiteral("/ins.sql");
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        QByteArray script;
        for (int s = 1; s <= InsertCount; ++s) {
            const TMessdaten m = record(key, s);
            QByteArray line = "execute procedure INS_MESSDATENSATZ(" + QByteArray::number(key) + ", " +
                              QByteArray::number(s) + ", '" +
                              m.ZEITPUNKT.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toLatin1() + "', " +
                              QByteArray::number(m.ZEIT_STD, 'g', 17) +
                              ", '2', 'Speicherzyklus', null, 125.5";
            for (int i = 1; i <= ChannelCount; ++i)
                line += ", " + QByteArray::number(m.I[i], 'g', 17);
            line += ", 600, -15);\ncommit;\n";
            script += line;
        }
        f.write(script);
        f.close();
        state.SetIterationTime(runIsql(b.Db.ConnectName, file));
    }
    state.SetItemsProcessed(state.iterations() * InsertCount);
}

void BM_ReadRun_Module(benchmark::State &state)
{
    TBenchDb &b = bench();
    double arraysMb = 0, peakMb = 0;
    for (auto _ : state) {
        TRunValues v;
        resetPeak();
        const long before = statusKb("VmRSS:");
        QElapsedTimer t;
        t.start();
        b.Module->ReadRunValues(RunKey, v);
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        peakMb = (statusKb("VmHWM:") - before) / 1024.0;
        arraysMb = 23.0 * 8 * v.Count / (1024.0 * 1024.0);
        if (v.Count != RunLength)
            state.SkipWithError("wrong row count");
    }
    state.counters["arrays_MB"] = arraysMb;
    state.counters["peak_extra_MB"] = peakMb;
    state.counters["peak_per_arrays"] = arraysMb > 0 ? peakMb / arraysMb : 0;
    state.SetItemsProcessed(state.iterations() * RunLength);
}

void BM_ReadRun_Isql(benchmark::State &state)
{
    TBenchDb &b = bench();
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/sel.sql");
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    f.write("select ZEIT_STD, ZEITPUNKT, TEMP, U1, U2, I01, I02, I03, I04, I05, I06, I07, I08, I09, I10, "
            "I11, I12, I13,"
            " I14, I15, I16, I17, I18 from MESSDATEN where AUFTRAGKEY = " +
            QByteArray::number(RunKey) + " order by SATZNR;\n");
    f.close();
    for (auto _ : state)
        state.SetIterationTime(runIsql(b.Db.ConnectName, file));
    state.SetItemsProcessed(state.iterations() * RunLength);
}

void BM_OpenMessdaten_Dataset(benchmark::State &state)
{
    TBenchDb &b = bench();
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        b.Module->Messdaten.close();
        b.Module->Messdaten.setParam(QStringLiteral("AUFTRAGKEY"), RunKey);
        b.Module->Messdaten.open();
        state.SetIterationTime(t.nsecsElapsed() / 1e9);
        b.Module->Messdaten.close();
    }
    state.SetItemsProcessed(state.iterations() * RunLength);
}

} // namespace

BENCHMARK(BM_InsertMeasurement_Module)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertMeasurement_Isql)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRun_Module)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRun_Isql)->UseManualTime()->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenMessdaten_Dataset)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
