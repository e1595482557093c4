#pragma once

// A run against the stand simulator into the test's database, as the operator drives it in the client
// window: the order inserted (committed at once), the recorder retrying every 200 ms, the connection with
// hooks that follow the stand's order, and "Versuch anmelden" / "Versuch starten/fortsetzen". Header only:
// the tests that include it link the client core and depend on the simulator.

#include "connectiontest.h"
#include "standcommands.h"
#include "standdrive.h"
#include "standsimprocess.h"

#include <QStringList>

template <class THooks = TOrderFollowingHooks> class TStandRunTest : public TDbConnectionTest<THooks>
{
protected:
    // The order the run records; the fixture's constructor may change it.
    TTestOrder Order = RunOrder();

    void SetUp() override
    {
        ASSERT_FALSE(StandSimProcess::executable().isEmpty()) << "standsim not built";
        TDbConnectionTest<THooks>::SetUp();
        if (this->IsSkipped() || this->HasFatalFailure())
            return;
        ASSERT_GT(this->Env.insertOrder(Order), 0);
        this->makeConnection(200);
    }

    // The simulator started with args and the connection on it; false (the test failed) when either
    // did not come up.
    bool startStand(const QStringList &args = {QStringLiteral("--time-scale"), QStringLiteral("900")})
    {
        if (!Sim.start(args)) {
            ADD_FAILURE() << Sim.errorText().toStdString();
            return false;
        }
        return ConnectToStand(*this->m_conn, Sim);
    }
    // What "Versuch anmelden" does: the order read by its number, P, then V built from that copy.
    void registerOrder()
    {
        ASSERT_TRUE(this->Module->LoadOrderByNumber(Order.Number, CurrentOrder));
        ASSERT_TRUE(RegisterOnStand(*this->m_conn, CurrentOrder, 5000));
    }
    // "Versuch starten/fortsetzen".
    void startRun()
    {
        this->m_conn->SendTempParams();
        this->m_conn->SendCommand(StartCommand());
    }
    // The stand ended the run and every one of its records is stored (none waits in the spool).
    bool runIsOver() const
    {
        return this->m_conn->StandOrderStatus == 7 && this->m_conn->StandRecordCount > 0 &&
               CurrentOrder.ANZAHLDATENSAETZE == this->m_conn->StandRecordCount &&
               this->m_recorder->spooledCount() == 0;
    }
    bool runEnded(int timeoutMs)
    {
        return WaitUntil([&] { return runIsOver(); }, timeoutMs);
    }

    // An order of two phases of one hour, stored every 5 minutes, on channels 1 to 3 ("A1" ...).
    static TTestOrder RunOrder()
    {
        TTestOrder o;
        o.Number = QStringLiteral("V2001");
        o.TSoll = 25;
        o.TMax = 150;
        o.USoll = 20;
        o.IMaxPos = 1000;
        o.IMaxNeg = 1000;
        o.Interval = 5;
        o.DauerPos = 1;
        o.DauerNeg = 1;
        o.Devices = {QStringLiteral("A1"), QStringLiteral("A2"), QStringLiteral("A3")};
        return o;
    }

    StandSimProcess &Sim = this->Env.Sim;
};
