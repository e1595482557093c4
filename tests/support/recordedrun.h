#pragma once

// A run recorded the way the client records one: the stand simulator on 127.0.0.1, the connection and the
// database recorder of the real client core in this process, a program start with a fresh embedded
// database. The connection takes its address and port from the program's settings, as the client does;
// they name 127.0.0.1 and the simulator's port.
//
// Typical use:
//   TRecordedRun Run;
//   ASSERT_TRUE(Run.connect()) << Run.Error.toStdString();
//   const int key = Run.Env.insertOrder(order);
//   ASSERT_TRUE(Run.registerOrder(order.Number) && Run.runToEnd(20) && Run.logOff());
//
// Header only: the test that includes it links zarv_client_core and depends on the standsim target.

#include "databaserecorder.h"
#include "programtestenv.h"
#include "standcommands.h"
#include "standconnection.h"
#include "standdrive.h"

#include <memory>
#include <utility>

// The hooks of the client window that matter for the records and curves are the shared ones.
using TClientRunHooks = TOrderFollowingHooks;

class TRecordedRun
{
public:
    TRecordedRun() = default;
    TRecordedRun(const TRecordedRun &) = delete;
    TRecordedRun &operator=(const TRecordedRun &) = delete;
    ~TRecordedRun()
    {
        Hooks.Conn = nullptr;
        Conn.reset();
        Recorder.reset();
    }

    // Starts the simulator with simArgs, the program with iniExtra as its settings (a fast poll unless
    // they say otherwise) and the client's connection to the stand. False with the reason in Error.
    bool connect(const QByteArray &iniExtra = {},
                 const QStringList &simArgs = {QStringLiteral("--time-scale"), QStringLiteral("900")})
    {
        TestApp();
        if (StandSimProcess::executable().isEmpty())
            return fail(QStringLiteral("standsim not built"));
        if (!Sim.start(simArgs))
            return fail(Sim.errorText());
        if (!Env.start(iniExtra))
            return fail(Env.Error);
        // A fast poll, where the test's settings do not name another.
        const QString client = QStringLiteral("ZARVClient");
        const std::pair<const char *, int> polls[] = {
            {"StatusFrequenz", 100}, {"Timeout", 1000}, {"Reconnect_after", 300}};
        for (const auto &[key, value] : polls)
            if (IniReadString(client, QString::fromLatin1(key), QStringLiteral("<none>")) ==
                QStringLiteral("<none>"))
                IniWriteInteger(client, QString::fromLatin1(key), value);
        IniClose();
        Recorder = std::make_unique<TDatabaseRecorder>();
        Recorder->setRetryInterval(200);
        Conn = std::make_unique<TStandConnection>(Hooks, *Recorder);
        Hooks.Conn = Conn.get();
        const TConnectionSettings settings = TConnectionSettings::ReadFromIni();
        if (settings.IPAdresse != QStringLiteral("127.0.0.1") || settings.Port != QString::number(Sim.port()))
            return fail(QStringLiteral("the settings name another stand: ") + settings.IPAdresse +
                        QLatin1Char(':') + settings.Port);
        Conn->applySettings(settings);
        Conn->start(50);
        return WaitUntil([&] { return Conn->IsConnected(); }, 10000) ||
               fail(QStringLiteral("no connection to the simulator"));
    }

    // Registers the stored order of that number at the stand, as the client's order choice does.
    bool registerOrder(const QString &number)
    {
        if (!DMZARV->LoadOrderByNumber(number, CurrentOrder))
            return fail(QStringLiteral("order missing: ") + number);
        const TVersuchskopf order = CurrentOrder;
        Conn->SendTempParams();
        Conn->SendCommand(RegisterCommand(order, 25).value());
        return WaitUntil([&] { return Conn->StandOrderKey == order.AUFTRAGKEY; }, 10000) ||
               fail(QStringLiteral("not registered"));
    }

    // Starts the registered order's run and waits until the stand has ended it and the client has stored
    // every record it handed out, more than minRecords of them.
    bool runToEnd(int minRecords, int timeoutMs = 90000)
    {
        Conn->SendTempParams();
        Conn->SendCommand(StartCommand());
        return WaitUntil(
                   [&] {
                       return Conn->StandOrderStatus == 7 &&
                              CurrentOrder.ANZAHLDATENSAETZE == Conn->StandRecordCount &&
                              Conn->StandRecordCount > minRecords && Recorder->spooledCount() == 0;
                   },
                   timeoutMs) ||
               fail(QStringLiteral("run not recorded"));
    }

    // Logs the ended run off and forgets the current order: while an order is registered at the stand,
    // the client would take the program's current order for it (one process plays both programs).
    bool logOff()
    {
        Conn->SendCommand(QStringLiteral("M;"));
        if (!WaitUntil([&] { return Conn->StandOrderKey == 0; }, 10000))
            return fail(QStringLiteral("not logged off"));
        CurrentOrder = TVersuchskopf();
        return true;
    }

    bool fail(const QString &why)
    {
        Error = why;
        return false;
    }

    // Declared first so that the stand and the program outlive the connection.
    TProgramTestEnv Env;
    StandSimProcess &Sim = Env.Sim;
    TClientRunHooks Hooks;
    std::unique_ptr<TDatabaseRecorder> Recorder;
    std::unique_ptr<TStandConnection> Conn;
    QString Error;
};
