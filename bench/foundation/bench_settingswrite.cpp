// A settings write as the programs make it: the file re-read under the folder's lock, this program's
// change applied to it and the whole result written, beside a write of the program's whole copy (the
// write before several programs kept each other's keys), in one run on the same file. Goal: the merging
// write within twice the whole-copy write and under 5 ms. Also a large update file merged at start:
// 10 000 and 100 000 keys, goal a time per key that does not grow with the file (linear).
#include "benchgoals.h"
#include "inicopy.h"
#include "xrinit.h"
#include "xrlib_ini.h"
#include "xrlib_update.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// The settings file of a station after the three programs ran: the start-up's sections, the client's and
// the evaluation program's windows, chart settings with their axes and curves, the order editor's inputs.
QByteArray stationFile()
{
    QByteArray b = "[PATH]\r\nDatapath=/opt/zarv/Data\r\nExportpath=/opt/zarv/Export\r\nServer name="
                   "/opt/zarv/Data/ZARV.FDB\r\nDatabase User=SYSDBA\r\n\r\n[PROGRAMM]\r\n";
    for (int i = 0; i < 40; ++i)
        b += "Einstellung" + QByteArray::number(i) + "=" + (i % 3 ? "ja" : "2500") + "\r\n";
    b += "\r\n[String_Constants]\r\nTrue=ja\r\nFalse=nein\r\n\r\n[ZARVCLIENT]\r\nIPAdresse=127.0.0.1\r\n"
         "Port=29170\r\nTimeout=2000\r\nStatusFrequenz=500\r\n\r\n[FORMS]\r\n";
    for (const char *form : {"TFoAnlagenstatus", "TFoAuswertung", "TFoMain", "TFoVorgabenMessreihe",
                             "TFoChartSettings", "TFoAchse", "TFoRohdaten", "TFoKennlinie"})
        b += QByteArray(form) + ".bounds=120,80,1400,960\r\n";
    b += "\r\n[CHARTSETTINGS]\r\n";
    for (int chart = 0; chart < 6; ++chart)
        for (int k = 0; k < 30; ++k)
            b += "Chart" + QByteArray::number(chart) + ".Wert" + QByteArray::number(k) + "=" +
                 QByteArray::number(chart * 100 + k) + ",50\r\n";
    b += "\r\n[KURVEN]\r\n";
    for (int k = 0; k < 48; ++k)
        b += "Kurve" + QByteArray::number(k) + "=clRed;2;ja\r\n";
    b += "\r\n[EINGABEN]\r\n";
    for (int k = 0; k < 60; ++k)
        b += "Feld" + QByteArray::number(k) + ".Max=" + QByteArray::number(k * 10) + "\r\n";
    b += "\r\n";
    return b;
}

void writeBytes(const QString &file, const QByteArray &bytes)
{
    QFile f(file);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

struct TStation
{
    TStation()
    {
        IniFileName = dir.path() + QStringLiteral("/QUENDRIX.INI");
        writeBytes(IniFileName, stationFile());
        SettingsStoreInit();
        ProgramIni.reset();
        IniOpen();
    }
    ~TStation()
    {
        ProgramIni.reset();
        IniFileName.clear();
        SettingsStoreDone();
    }
    QTemporaryDir dir;
};

} // namespace

// One key written through the store: re-read, merge, whole write.
static void BM_SettingsWriteMerged(benchmark::State &state)
{
    TStation station;
    int i = 0;
    for (auto _ : state)
        IniWriteString(QStringLiteral("FORMS"), QStringLiteral("TFoAuswertung.bounds"),
                       QStringLiteral("%1,80,1400,960").arg(++i % 500));
    state.counters["file_bytes"] = double(QFile(IniFileName).size());
}
BENCHMARK(BM_SettingsWriteMerged)->Unit(benchmark::kMillisecond)->Repetitions(5);

// The same key written as the copy of the program stands, over whatever the file holds.
static void BM_SettingsWriteWholeCopy(benchmark::State &state)
{
    TStation station;
    int i = 0;
    for (auto _ : state) {
        ProgramIni->writeString(QStringLiteral("FORMS"), QStringLiteral("TFoAuswertung.bounds"),
                                QStringLiteral("%1,80,1400,960").arg(++i % 500));
        ProgramIni->saveAs(IniFileName);
    }
}
BENCHMARK(BM_SettingsWriteWholeCopy)->Unit(benchmark::kMillisecond)->Repetitions(5);

// An update file of that many keys in one section, merged as at a start.
static void BM_UpdateMerge(benchmark::State &state)
{
    const int keys = int(state.range(0));
    QByteArray update = "[Importiert]\r\n";
    for (int k = 0; k < keys; ++k)
        update += "Schluessel" + QByteArray::number(k) + "=Wert " + QByteArray::number(k) + "\r\n";
    for (auto _ : state) {
        state.PauseTiming();
        TStation station;
        Configpath = station.dir.path();
        COM_Logging = false;
        ResetIniUpdateNotices();
        writeBytes(Configpath + QStringLiteral("/UPDATE.INI"), update);
        state.ResumeTiming();
        ApplyIniUpdate();
        state.PauseTiming();
        if (!ProgramIni || !ProgramIni->valueExists(QStringLiteral("Importiert"),
                                                    QStringLiteral("Schluessel%1").arg(keys - 1)))
            state.SkipWithError("the update was not applied");
        Configpath.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_UpdateMerge)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    TGoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    bool met = PrintGoals(
        reporter, "bench_settingswrite",
        {{"BM_SettingsWriteMerged/repeats:5", "", 5, "ms", "a settings write (re-read, merge, write)"},
         {"BM_SettingsWriteWholeCopy/repeats:5", "", 0, "ms", "the whole copy written over the file"},
         {"BM_UpdateMerge/10000/iterations:1", "", 0, "ms", "an update of 10 000 keys merged"},
         {"BM_UpdateMerge/100000/iterations:1", "", 0, "ms", "an update of 100 000 keys merged"}});
    const auto figure = [&](const char *name) {
        const auto it = reporter.Figures.find(name);
        return it == reporter.Figures.end() ? 0.0 : it->second.RealTime;
    };
    const double merged = figure("BM_SettingsWriteMerged/repeats:5");
    const double whole = figure("BM_SettingsWriteWholeCopy/repeats:5");
    if (merged > 0 && whole > 0) {
        const bool ok = merged / whole < 2;
        std::printf("  the merging write against the whole-copy write: %.2fx, goal under 2x%s\n",
                    merged / whole, ok ? "" : "  GOAL MISSED");
        met = met && ok;
    }
    const double small = figure("BM_UpdateMerge/10000/iterations:1") / 10000;
    const double large = figure("BM_UpdateMerge/100000/iterations:1") / 100000;
    if (small > 0 && large > 0) {
        const bool ok = large / small < 2;
        std::printf("  time per key, 100 000 keys against 10 000: %.2fx, goal under 2x (linear)%s\n",
                    large / small, ok ? "" : "  GOAL MISSED");
        met = met && ok;
    }
    std::printf("bench_settingswrite: %s\n", met ? "all goals met" : "GOAL MISSED");
    std::printf("(the settings file: %lld bytes, as a station holds it after the three programs ran)\n",
                static_cast<long long>(stationFile().size()));
    return 0;
}
