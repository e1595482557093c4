#pragma once

// The one environment of the program tests: a program start in a temporary station folder (settings file,
// paths and globals as a real start makes them), a fresh embedded database with the data module on it,
// orders written straight into the database, the stand simulator, the message strip recorded, and every
// shared global put back when the environment ends.
//
// Typical use:
//   TProgramTestEnv Env;
//   ASSERT_TRUE(Env.Sim.start());                            // optional: the stand on 127.0.0.1
//   ASSERT_TRUE(Env.start("[ZARVClient]\r\nTimeout=2000\r\n")) << Env.Error.toStdString();
//   const int key = Env.insertOrder(TTestOrder());
//
// The settings always send the client to 127.0.0.1: the port is the one the test's settings name, else
// the simulator's when it runs, else a free port of this machine where nothing listens.

#include "dmzarv.h"
#include "firebirdtest.h"
#include "orderrecords.h"
#include "recordingsink.h"
#include "standsimprocess.h"
#include "startupfixture.h"
#include "testapp.h"
#include "testprint.h"
#include "testwait.h"
#include "xrinit.h"
#include "xrlib_ini.h"

#include <QSqlDatabase>
#include <QStringList>
#include <QVariant>

#include <gtest/gtest.h>

#include <memory>

// An order as the order editor would have stored it; BT01 ... from Devices (empty: no device).
struct TTestOrder
{
    QString Number = QStringLiteral("V-100");
    QString Status = QStringLiteral("Freigegeben");
    int Type = 2;
    double TSoll = 150;
    double TMax = 160;
    double USoll = 20;
    double IMaxPos = 100;
    double IMaxNeg = 100;
    int Interval = 1; // SPEICHERFREQ
    int DauerPos = 1; // hours
    int DauerNeg = 1;
    bool Regulation = false;
    QStringList Devices = {QStringLiteral("DUT-A"), QString(), QStringLiteral("DUT-C")};

    // An order that uses every channel ("DUT1" ...), stored every 60 units.
    static TTestOrder AllChannels(const QString &number, int type = 2);
    // An order with no device named: hoursPos and hoursNeg hours, stored every interval units.
    static TTestOrder Bare(const QString &number, int hoursPos, int hoursNeg, int interval);
};

// A port of 127.0.0.1 that nothing listens on: the operating system hands out a free one.
quint16 FreeLocalPort();

class TProgramTestEnv
{
public:
    TProgramTestEnv();
    ~TProgramTestEnv();
    TProgramTestEnv(const TProgramTestEnv &) = delete;
    TProgramTestEnv &operator=(const TProgramTestEnv &) = delete;

    // Starts the program (ZARVClient unless ProgramName says otherwise) with "[PROGRAMM] DebugModus=ja"
    // (unless DebugMode is off) and iniExtra as its settings file; with a database, creates a fresh one
    // (embedded, or on the test server with OnServer), names it in the settings and, unless CreateModule is
    // off, creates the data module on it (it becomes DMZARV). False with the reason in Error.
    bool start(const QByteArray &iniExtra = {}, bool withDatabase = true);
    // Ends the program start and puts every shared global back; the destructor does it when the test
    // has not. A fixture that must do more after it (another status table) calls it in TearDown.
    void stop();

    // A connection of the test's own to the database (what another program would see).
    QSqlDatabase sql();
    // Closes and forgets that connection (before a database shutdown, which would leave it dead); the next
    // sql() opens a new one.
    void dropSql();
    // Inserts the order and answers its key (0 on failure); the row is committed at once.
    int insertOrder(const TTestOrder &order);
    int insertOrder(const QString &number, int type = 2)
    {
        return insertOrder(TTestOrder::AllChannels(number, type));
    }
    // The first value of a statement on the test's own connection (invalid when there is none). Why the
    // statement failed goes to *error (empty when it ran): a test that polls through an outage asks
    // for nothing.
    QVariant scalar(const QString &text, const QVariantList &params = {}, QString *error = nullptr);
    // A script through isql-fb on a connection of its own (what another program would do); its output.
    // A failing script fails the test.
    QString isql(const QString &script);
    // Runs gfix on the database ("-shut full -force 0", "-online" ...); false with its output in Error.
    // The test's own connection goes first: a shutdown would leave it dead.
    bool gfix(const QStringList &args);

    QString ProgramName = QStringLiteral("ZARVClient");
    bool DebugMode = true;
    // The application object the environment makes when the test has none yet.
    TTestAppKind AppKind = TTestAppKind::Widgets;
    // The database on the test server (ZARV_TEST_SERVER) instead of an embedded file in the station folder.
    bool OnServer = false;
    // Off: the database is made and named in the settings, but the test creates the module itself.
    bool CreateModule = true;
    // Declared first so that the stand outlives the program's connection to it.
    StandSimProcess Sim;
    std::unique_ptr<TStartupFixture> Fixture;
    TTestDatabase Db;
    std::unique_ptr<TDMzARv> Module;
    TRecordingSink Sink;
    QString Error;

private:
    void writeStandAddress();
    QString m_connectionName;
};
