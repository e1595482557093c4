// SaveChartSettings as the evaluation window runs it (63 keys in one write of the settings file) against
// the same 63 writes each flushing the whole file, as every write routine did before the writes were
// batched, on a settings file as a station has it. Prints both figures, the goal and a verdict.

#include "chartsettings.h"
#include "chartview.h"
#include "inicopy.h"
#include "startupfixture.h"
#include "xrinit.h"
#include "xrlib_ini.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QListWidget>

#include <cstdio>
#include <memory>

namespace {

// Host only holds pointers: Views own the three charts and Kurven owns its items, and both are
// declared before Host, so they outlive it. Axis j of chart k lands at SettingsAxes[2 * k + j], so
// chart 2's second axis is entry 5.
struct Charts
{
    Charts()
    {
        for (int k = 0; k < 3; ++k) {
            auto *c = new ChartView;
            c->addCustomAxis();
            c->addCustomAxis();
            Views[k].reset(c);
            Host.StackedCharts[k] = c;
            Host.SettingsAxes[2 * k] = c->customAxis(0);
            Host.SettingsAxes[2 * k + 1] = c->customAxis(1);
        }
        for (const char *caption : {"U1,2", "Temp", "I1-18"}) {
            // Passing &Kurven inserts the item into the list, which then owns it. Each of the
            // three captions is made user-checkable and starts checked.
            auto *item = new QListWidgetItem(QString::fromLatin1(caption), &Kurven);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Checked);
        }
        Host.ZARV_Kurven = &Kurven;
    }
    std::unique_ptr<ChartView> Views[3];
    QListWidget Kurven;
    TChartSettingsHost Host;
    TChartSettings Settings;
};

// The key=value lines that a save writes, taken from the file a save left.
QList<QPair<QString, QPair<QString, QString>>> savedKeys()
{
    QList<QPair<QString, QPair<QString, QString>>> keys;
    // These keys are in the file but are left out of the per-key replay. They are matched without
    // regard to case.
    const QStringList loadOnly = {QStringLiteral("StufenAnzeige"), QStringLiteral("StufenInvertiert"),
                                  QStringLiteral("Charttitel_1"), QStringLiteral("Charttitel_2"),
                                  QStringLiteral("Charttitel_3")};
    for (const QString &section : {QStringLiteral("KURVEN"), QStringLiteral("CHARTSETTINGS")})
        for (const QString &line : ProgramIni->sectionValues(section)) {
            // The key is the text before the first '='. The value is everything after it, so a
            // line "Farbe=x=1" gives key "Farbe" and value "x=1".
            const QString key = line.section(u'=', 0, 0);
            if (!loadOnly.contains(key, Qt::CaseInsensitive))
                keys.append({section, {key, line.section(u'=', 1)}});
        }
    return keys;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TStartupFixture fixture;
    fixture.start(QStringLiteral("ZARVAusw"), {}, TNameRule::Evaluation);
    IniWriteString(QStringLiteral("ZARVClient"), QStringLiteral("IPAdresse"), QStringLiteral("127.0.0.1"));
    Charts charts;
    // One load and save before any timing puts the chart keys into the file. That way savedKeys
    // and fileSize see the file as a save leaves it.
    LoadChartSettings(charts.Settings, charts.Host);
    SaveChartSettings(charts.Settings, charts.Host);
    const auto keys = savedKeys();
    const qint64 fileSize = QFileInfo(IniFileName).size();

    constexpr int Rounds = 40;
    QElapsedTimer clock;

    // File writes are counted as the difference of TIniCopy::fileWrites around each loop, then
    // divided by the 40 rounds, as is the time.
    quint64 writes = TIniCopy::fileWrites();
    clock.start();
    for (int r = 0; r < Rounds; ++r)
        SaveChartSettings(charts.Settings, charts.Host);
    const double batchedMs = double(clock.nsecsElapsed()) / 1e6 / Rounds;
    const double batchedWrites = double(TIniCopy::fileWrites() - writes) / Rounds;

    writes = TIniCopy::fileWrites();
    clock.restart();
    // Each IniWriteString here runs on its own, outside a save, so perKeyWrites shows what the
    // same keys cost written one at a time.
    for (int r = 0; r < Rounds; ++r)
        for (const auto &[section, entry] : keys)
            IniWriteString(section, entry.first, entry.second);
    const double perKeyMs = double(clock.nsecsElapsed()) / 1e6 / Rounds;
    const double perKeyWrites = double(TIniCopy::fileWrites() - writes) / Rounds;

    std::printf("settings file: %lld bytes; keys written by one save: %lld\n", qint64(fileSize),
                qint64(keys.size()));
    std::printf("SaveChartSettings, one write:   %8.3f ms per save, %5.1f file writes\n", batchedMs,
                batchedWrites);
    std::printf("the same keys, write per key:   %8.3f ms per save, %5.1f file writes\n", perKeyMs,
                perKeyWrites);
    std::printf("speed-up: %.1fx\n", perKeyMs / batchedMs);
    // Both conditions must hold: exactly one file write per save on average, and a per-key time at
    // least ten times the batched one. For example, 0.4 ms batched needs 4.0 ms or more per key.
    // The exit code is 0 either way.
    const bool ok = batchedWrites == 1.0 && perKeyMs >= 10.0 * batchedMs;
    std::printf("goal: one file write per save and at least 10x faster than a write per key: %s\n",
                ok ? "goal met" : "GOAL MISSED");
    return 0;
}
