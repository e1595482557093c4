#pragma once

// What the client window does with the stand, for the tests that drive the client core against the stand
// simulator without the window: the connection, the order it shows following the stand's, "Versuch
// anmelden", and the two curve captures as the window starts them. Header only: the tests that include it
// link the client core.

#include "dmzarv.h"
#include "recordinghooks.h"
#include "standcommands.h"
#include "standconnection.h"
#include "standsimprocess.h"
#include "testwait.h"

#include <optional>

// The window's answer to a status reply of another order: it loads the order the stand runs.
class TOrderFollowingHooks : public TRecordingHooks
{
public:
    void ShowOrder(bool force) override
    {
        TRecordingHooks::ShowOrder(force);
        if (!force && Conn && Conn->StandOrderKey > 0 && CurrentOrder.AUFTRAGKEY != Conn->StandOrderKey)
            DMZARV->LoadOrderByKey(Conn->StandOrderKey, CurrentOrder);
    }
    TStandConnection *Conn = nullptr;
};

// Settings of a connection to a stand on 127.0.0.1; the status frequency, the reply's time-out and the
// wait before a new attempt in ms.
inline TConnectionSettings LocalStandSettings(quint16 port, int statusFrequency, int timeout,
                                              int reconnectAfter)
{
    TConnectionSettings s;
    s.IPAdresse = QStringLiteral("127.0.0.1");
    s.Port = QString::number(port);
    s.StatusFrequenz = statusFrequency;
    s.Timeout = timeout;
    s.Reconnect_after = reconnectAfter;
    return s;
}

// The connection to the simulator as the tests run it: a status every 100 ms, a reply awaited one second,
// a new attempt 300 ms after a loss, the timer at 50 ms; true once connected.
inline bool ConnectToStand(TStandConnection &conn, const StandSimProcess &sim, int timeoutMs = 10000)
{
    conn.applySettings(LocalStandSettings(sim.port(), 100, 1000, 300));
    conn.start(50);
    return WaitUntil([&] { return conn.IsConnected(); }, timeoutMs);
}

// "Versuch anmelden": P, then V built from the order; true once the stand runs that order. The order is a
// copy: the hooks may change the current order while the stand answers.
inline bool RegisterOnStand(TStandConnection &conn, const TVersuchskopf order, int timeoutMs)
{
    const std::optional<QString> command = RegisterCommand(order, 25);
    if (!command)
        return false;
    conn.SendTempParams();
    conn.SendCommand(*command);
    return WaitUntil([&] { return conn.StandOrderKey == order.AUFTRAGKEY; }, timeoutMs);
}

// A short temperature curve: 40 °C down to 30 °C in one step, rising only, one second to settle.
inline TTempCurveParams ShortTempCurve()
{
    TTempCurveParams p;
    p.StartTemp = 40;
    p.StepTemp = 10;
    p.EndTemp = 30;
    p.TauSeconds = 1;
    p.Rising = true;
    p.Falling = false;
    return p;
}

// A short transfer curve: four logarithmic steps from 0.1 µA to 1 mA.
inline TTransferCurveParams ShortTransferCurve()
{
    TTransferCurveParams p;
    p.MinCurrentUa = 0.1;
    p.MaxCurrentUa = 1000;
    p.Steps = 4;
    p.Logarithmic = true;
    return p;
}

// The temperature curve as the window starts it: the directions ticked and the curve's number in the
// hooks, the curve mode, P, then K; true once the stand ended the curve.
inline bool CaptureTempCurve(TStandConnection &conn, TRecordingHooks &hooks, const TVersuchskopf &order,
                             const TTempCurveParams &p, int index, int timeoutMs = 60000)
{
    const std::optional<QString> command = TempCurveCommand(order, p);
    if (!command)
        return false;
    hooks.Rising = p.Rising;
    hooks.Falling = p.Falling;
    hooks.TkIndex = index;
    conn.CurveMode = 2;
    conn.SendTempParams();
    conn.SendCommand(*command);
    return WaitUntil([&] { return conn.CurveMode == 0; }, timeoutMs);
}

// The transfer curve so, with its number in the hooks.
inline bool CaptureTransferCurve(TStandConnection &conn, TRecordingHooks &hooks, const TVersuchskopf &order,
                                 const TTransferCurveParams &p, int index, int timeoutMs = 60000)
{
    const std::optional<QString> command = TransferCurveCommand(order, p);
    if (!command)
        return false;
    hooks.VkIndex = index;
    conn.CurveMode = 3;
    conn.SendTempParams();
    conn.SendCommand(*command);
    return WaitUntil([&] { return conn.CurveMode == 0; }, timeoutMs);
}
