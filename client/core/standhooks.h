#pragma once

// What the connection and reply handling needs from the client window. The window implements these with
// its displays; tests and the fuzz target implement them with plain recorders.

#include <QString>

class TStandHooks
{
public:
    virtual ~TStandHooks() = default;

    // Log file and log list; kind 0 " ", 1 "s" socket event, 2 "i" received text, 3 "o" sent command.
    virtual void AddLogLine(int kind, const QString &text) = 0;
    // Stand label, status line (StatusText), order display enabling, buttons.
    virtual void ShowStandStatus() = 0;
    // Without force: reloads CurrentOrder by StandOrderKey when it differs, then fills the order display.
    virtual void ShowOrder(bool force) = 0;
    // Forgets the current order (key 0, number empty, StandOrderKey 0) and empties its display.
    virtual void ClearOrderDisplay() = 0;

    // The stand's clock editor `Uhrzeit` shows hh:mm and is enabled.
    virtual void ShowStandClock(const QString &hoursMinutes) = 0;
    // `Anz_AnzDatensaetze`
    virtual void ShowRecordCount(int count) = 0;
    // `Anz_RestPos`, `Anz_RestNeg` (hours)
    virtual void ShowRemainingPhases(double restPos, double restNeg) = 0;
    // `Anz_Restlaufzeit` (hours)
    virtual void ShowRemainingTotal(double hours) = 0;
    // `Anz_TSoll`, `Anz_TIdle`, `Anz_tofen` (°C)
    virtual void ShowStandTemperatures(double setTemp, double idleTemp, double ovenTemp) = 0;
    // One live value: channel 1..18 into i1..i18 (field text in 0.0001 µA, shown with the window's current
    // unit factor and decimals), 19 into U1 and 20 into U2 (0.1 V, one decimal). The text is either "i"
    // (inactive: disabled, "-,-") or a decimal integer; anything else never reaches the window.
    virtual void ShowChannelValue(int channel, const QString &fieldText) = 0;
    // `Anz_OfenStatus`: enabled, the text ("EIN  " or "AUS  " + the oven text), red background on a fault.
    virtual void ShowOvenStatus(const QString &text, bool fault) = 0;

    // Curve capture (the window owns the charts, the check boxes and the index spins).
    virtual void DrawTempSeries(int kind) = 0; // 1 falling, 2 rising; others draw nothing
    virtual void DrawTransferSeries() = 0;
    virtual void RefreshTempChart() = 0;     // `TK_chart` refreshed
    virtual void RefreshTransferChart() = 0; // `VK_Chart` refreshed, left axis log/linear by its check box
    virtual int TempCurveIndex() = 0;        // value of `TK_Index`
    virtual int TransferCurveIndex() = 0;    // value of `VK_Index`
    // A temperature curve is complete: unchecks "Temp. steigend" when checked, else "Temp. abfallend";
    // answers whether "Temp. abfallend" is still checked (then the falling curve follows).
    virtual bool CompleteTempCurveChecks() = 0;
};

// Hooks of a connection with no window (benchmarks, the fuzz target): every display call does nothing.
class TSilentHooks : public TStandHooks
{
public:
    void AddLogLine(int, const QString &) override {}
    void ShowStandStatus() override {}
    void ShowOrder(bool) override {}
    void ClearOrderDisplay() override {}
    void ShowStandClock(const QString &) override {}
    void ShowRecordCount(int) override {}
    void ShowRemainingPhases(double, double) override {}
    void ShowRemainingTotal(double) override {}
    void ShowStandTemperatures(double, double, double) override {}
    void ShowChannelValue(int, const QString &) override {}
    void ShowOvenStatus(const QString &, bool) override {}
    void DrawTempSeries(int) override {}
    void DrawTransferSeries() override {}
    void RefreshTempChart() override {}
    void RefreshTransferChart() override {}
    int TempCurveIndex() override { return 1; }
    int TransferCurveIndex() override { return 1; }
    bool CompleteTempCurveChecks() override { return false; }
};
