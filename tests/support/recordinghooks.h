/*
 * A TStandHooks that records instead of displaying: most overrides store their arguments in public
 * fields or count the call, so a test can check afterwards what the window would have shown. Log
 * keeps each line as "kind|text" and logOf splits it back by kind. The three std::function members
 * let a test act during a call, and the curve hooks answer from fields the test sets beforehand.
 */
#pragma once

// What the window would show, kept for the tests: every hook call leaves its values here.

#include "standhooks.h"
#include "testapp.h"
#include "testwait.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

class TRecordingHooks : public TStandHooks
{
public:
    void AddLogLine(int kind, const QString &text) override
    {
        // Empty texts are not logged but still reach OnAddLogLine.
        if (!text.isEmpty())
            Log << QString::number(kind) + QLatin1Char('|') + text;
        if (OnAddLogLine)
            OnAddLogLine(text);
    }
    void ShowStandStatus() override
    {
        ++StatusRefreshes;
        if (OnShowStandStatus)
            OnShowStandStatus();
    }
    void ShowOrder(bool force) override
    {
        ++OrderShows;
        if (OnShowOrder)
            OnShowOrder(force);
    }
    void ClearOrderDisplay() override { ++OrderClears; }
    void ShowStandClock(const QString &hoursMinutes) override { Clock = hoursMinutes; }
    void ShowRecordCount(int count) override { RecordCount = count; }
    void ShowRemainingPhases(double restPos, double restNeg) override
    {
        RestPos = restPos;
        RestNeg = restNeg;
    }
    void ShowRemainingTotal(double hours) override { RestTotal = hours; }
    void ShowStandTemperatures(double setTemp, double idleTemp, double ovenTemp) override
    {
        Temps = {setTemp, idleTemp, ovenTemp};
    }
    void ShowChannelValue(int channel, const QString &fieldText) override { Channels[channel] = fieldText; }
    void ShowOvenStatus(const QString &text, bool fault) override
    {
        Oven = text;
        OvenFault = fault;
    }
    void DrawTempSeries(int kind) override { Draws << QStringLiteral("T%1").arg(kind); }
    void DrawTransferSeries() override { Draws << QStringLiteral("V"); }
    void RefreshTempChart() override {}
    void RefreshTransferChart() override {}
    int TempCurveIndex() override { return TkIndex; }
    int TransferCurveIndex() override { return VkIndex; }
    bool CompleteTempCurveChecks() override
    {
        // Each call clears one direction, Rising first, and answers whether Falling is still set:
        // with both true, the first call answers true and the second false.
        if (Rising)
            Rising = false;
        else
            Falling = false;
        return Falling;
    }

    QStringList logOf(int kind) const
    {
        QStringList out;
        // The bar in the prefix keeps kind 1 from matching lines of kind 12.
        const QString prefix = QString::number(kind) + QLatin1Char('|');
        for (const QString &l : Log)
            if (l.startsWith(prefix))
                out << l.mid(prefix.size());
        return out;
    }

    QStringList Log;
    int StatusRefreshes = 0;
    int OrderShows = 0;
    int OrderClears = 0;
    QString Clock;
    // -1 marks values that no hook call has set yet.
    int RecordCount = -1;
    double RestPos = -1, RestNeg = -1, RestTotal = -1;
    QList<double> Temps;
    QMap<int, QString> Channels;
    QString Oven;
    bool OvenFault = false;
    QStringList Draws;
    // What TempCurveIndex and TransferCurveIndex answer; a capture sets them first.
    int TkIndex = 1;
    int VkIndex = 1;
    bool Rising = false;
    bool Falling = false;
    std::function<void(const QString &)> OnAddLogLine;
    std::function<void()> OnShowStandStatus;
    std::function<void(bool)> OnShowOrder;
};
