/*
 * Implements the program-test environment: start brings up the application, the Firebird root, a
 * startup fixture with its settings file, a loopback stand address, the data module unit and, when
 * asked, a fresh database with the data module on it; stop puts each of these globals back. The
 * test gets a connection of its own, named per environment, through which insertOrder and scalar
 * write and read in short transactions that each end in a commit or a rollback. isql and gfix run
 * the Firebird command-line tools on the same ConnectName.
 */
#include "programtestenv.h"

#include "curvestore.h"
#include "orderrecords.h"
#include "xrinit.h"
#include "xrlib_ini.h"

#include <QHostAddress>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

// The settings section in which the client finds the stand's address and port.
const QString kClientSection = QStringLiteral("ZARVClient");

// Gives each environment its own connection name ("programtestenv1", "programtestenv2" ...), so
// two environments in one process never share a QSqlDatabase connection; it is never reset.
int g_envCounter = 0;

} // namespace

// The probe listens on a port the system picks and lets it go when it leaves scope, so the number
// is free at the time of return; 1 comes back when listening fails.
quint16 FreeLocalPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 1;
    return probe.serverPort();
}

// The default Devices list holds three entries, so it is cleared before DUT1 ... DUT<ChannelCount>
// are added; the other fields keep their defaults.
TTestOrder TTestOrder::AllChannels(const QString &number, int type)
{
    TTestOrder o;
    o.Number = number;
    o.Type = type;
    o.Interval = 60;
    o.Devices.clear();
    for (int i = 1; i <= ChannelCount; ++i)
        o.Devices << QStringLiteral("DUT%1").arg(i);
    return o;
}

TTestOrder TTestOrder::Bare(const QString &number, int hoursPos, int hoursNeg, int interval)
{
    TTestOrder o;
    o.Number = number;
    o.DauerPos = hoursPos;
    o.DauerNeg = hoursNeg;
    o.Interval = interval;
    // With no devices, insertOrder writes no BTnn column at all.
    o.Devices.clear();
    return o;
}

TProgramTestEnv::TProgramTestEnv() : m_connectionName(QStringLiteral("programtestenv%1").arg(++g_envCounter))
{
}

TProgramTestEnv::~TProgramTestEnv()
{
    stop();
}

// The destructor calls this too, so it may run a second time after a test's own stop. The data
// module goes before the test's connection, the DMZARV pointer and the unit; the fixture goes
// last.
void TProgramTestEnv::stop()
{
    Module.reset();
    dropSql();
    DMZARV = nullptr;
    SetMessageSink(nullptr);
    DataModuleUnitDone();
    CurrentOrder = TVersuchskopf();
    CurrentOrderNumber.clear();
    ClearCurves();
    ProgramClosing = false;
    DevelopmentMode = false;
    Fixture.reset();
}

bool TProgramTestEnv::start(const QByteArray &iniExtra, bool withDatabase)
{
    // Made here, not when the environment is: a test may choose the platform (a real X server) first.
    TestApp(AppKind);
    QString error;
    if (!FirebirdTestPrepare(&error)) {
        Error = error;
        return false;
    }
    Fixture = std::make_unique<TStartupFixture>();
    // Example: with DebugMode on and iniExtra "[ZARVClient]\r\nTimeout=2000\r\n" the settings file
    // starts "[PROGRAMM]\r\nDebugModus=ja\r\n" and goes on with the ZARVClient section.
    Fixture->writeIni((DebugMode ? QByteArray("[PROGRAMM]\r\nDebugModus=ja\r\n") : QByteArray()) + iniExtra);
    if (!Fixture->start(ProgramName)) {
        // The texts of the message boxes the start-up showed, joined with "|".
        Error =
            QStringLiteral("start-up ended the program: ") + Fixture->Boxes.texts().join(QLatin1Char('|'));
        return false;
    }
    writeStandAddress();
    DataModuleUnitInit();
    SetMessageSink(&Sink);
    ClearCurves();
    // Without a database Db stays empty, and sql(), insertOrder and the tools have nothing to
    // connect to.
    if (!withDatabase) {
        IniClose();
        return true;
    }
    Db = OnServer ? CreateServerTestDatabase(QStringLiteral("dbtest")) : CreateTestDatabase(Datapath);
    if (!Db.valid()) {
        Error = Db.Error;
        return false;
    }
    IniWriteString(QStringLiteral("PATH"), QStringLiteral("Server name"), Db.ConnectName);
    IniClose();
    if (!CreateModule)
        return true;
    Module = std::make_unique<TDMzARv>();
    // On an exception Module stays set but DMZARV is never pointed at it; stop releases it.
    try {
        Module->DataModuleCreate();
    } catch (const std::exception &e) {
        Error = QString::fromUtf8(e.what());
        return false;
    }
    DMZARV = Module.get();
    return true;
}

void TProgramTestEnv::writeStandAddress()
{
    // The default address is a stand on the plant network; no test may ever send there.
    IniWriteString(kClientSection, QStringLiteral("IPAdresse"), QStringLiteral("127.0.0.1"));
    const QString none = QStringLiteral("<none>");
    if (IniReadString(kClientSection, QStringLiteral("Port"), none) != none)
        return;
    const quint16 port = Sim.isRunning() ? Sim.port() : FreeLocalPort();
    IniWriteString(kClientSection, QStringLiteral("Port"), QString::number(port));
}

QSqlDatabase TProgramTestEnv::sql()
{
    // Opened on first use; a failed open still leaves a named connection, and the queries on it
    // then report the error.
    if (!QSqlDatabase::contains(m_connectionName)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), m_connectionName);
        db.setDatabaseName(Db.ConnectName);
        db.setUserName(QStringLiteral("SYSDBA"));
        // The test server asks for the password its start script gave; the embedded engine for none.
        db.setPassword(qEnvironmentVariable("ISC_PASSWORD"));
        db.open();
    }
    return QSqlDatabase::database(m_connectionName);
}

void TProgramTestEnv::dropSql()
{
    if (QSqlDatabase::contains(m_connectionName)) {
        // The handle fetched without opening is a temporary, gone before removeDatabase, so no
        // copy made here still holds the connection.
        QSqlDatabase::database(m_connectionName, false).close();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

int TProgramTestEnv::insertOrder(const TTestOrder &o)
{
    sql().transaction();
    QSqlQuery q(sql());
    QString cols =
        QStringLiteral("VERSUCHSNR, TEILENR, BAUTEILTYP, STATUS, BEDIENER, SPEICHERFREQ, DAUER_POS, "
                       "DAUER_NEG, ANZAHLDATENSAETZE, TEMPREGELUNG_AKTIV, T_SOLL, T_MAX, U_SOLL, "
                       "I_MAX_POS, I_MAX_NEG");
    // ANZAHLDATENSAETZE is the literal 0, so the fourteen bound values below skip it.
    QString vals = QStringLiteral("?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?");
    for (int i = 0; i < o.Devices.size(); ++i) {
        // One column and one placeholder per device, two digits: three devices add BT01, BT02 and
        // BT03.
        cols += QStringLiteral(", BT%1").arg(i + 1, 2, 10, QLatin1Char('0'));
        vals += QStringLiteral(", ?");
    }
    if (!q.prepare(
            QStringLiteral("INSERT INTO AUFTRAEGE (%1) VALUES (%2) RETURNING AUFTRAGKEY").arg(cols, vals))) {
        ADD_FAILURE() << q.lastError().text().toStdString();
        sql().rollback();
        return 0;
    }
    const QVariantList values = {o.Number,
                                 QStringLiteral("T-1"),
                                 o.Type,
                                 o.Status,
                                 QStringLiteral("P.Alpha"),
                                 o.Interval,
                                 o.DauerPos,
                                 o.DauerNeg,
                                 o.Regulation ? 1 : 0,
                                 o.TSoll,
                                 o.TMax,
                                 o.USoll,
                                 o.IMaxPos,
                                 o.IMaxNeg};
    int i = 0;
    for (const QVariant &v : values)
        q.bindValue(i++, v);
    // Devices are bound from index 14 on, after the fixed values; an empty name binds a null
    // QVariant, which stores NULL.
    for (const QString &d : o.Devices)
        q.bindValue(i++, d.isEmpty() ? QVariant() : QVariant(d));
    if (!q.exec()) {
        ADD_FAILURE() << q.lastError().text().toStdString();
        q.finish();
        sql().rollback();
        return 0;
    }
    // RETURNING answers one row with the new key; no row gives 0.
    const int key = q.next() ? q.value(0).toInt() : 0;
    // The row must be committed now: the client updates it, and an open transaction would make that
    // update wait for this one.
    q.finish();
    sql().commit();
    return key;
}

QVariant TProgramTestEnv::scalar(const QString &text, const QVariantList &params, QString *error)
{
    // The transaction is committed even when prepare or exec fails, so no transaction is left open
    // on the test's connection.
    sql().transaction();
    QSqlQuery q(sql());
    QVariant v;
    if (!q.prepare(text)) {
        if (error)
            *error = text + QStringLiteral(": ") + q.lastError().text();
    } else {
        for (int i = 0; i < params.size(); ++i)
            q.bindValue(i, params[i]);
        if (!q.exec()) {
            if (error)
                *error = text + QStringLiteral(": ") + q.lastError().text();
        } else if (q.next()) {
            v = q.value(0);
        }
    }
    q.finish();
    sql().commit();
    return v;
}

QString TProgramTestEnv::isql(const QString &script)
{
    QString out;
    // The output comes back even when the script failed, so the test can look at it after the
    // recorded failure.
    EXPECT_TRUE(RunIsql(Db.ConnectName, script, &out)) << out.toStdString();
    return out;
}

bool TProgramTestEnv::gfix(const QStringList &args)
{
    dropSql();
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("gfix"), args + QStringList{Db.ConnectName});
    // After a minute the tool is killed and given five seconds to end.
    const bool finished = p.waitForFinished(60000);
    if (!finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    if (finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        return true;
    // Example: a failed "-online" gives "gfix -online: " followed by the tool's merged output.
    Error = QStringLiteral("gfix ") + args.join(QLatin1Char(' ')) + QStringLiteral(": ") +
            QString::fromLocal8Bit(p.readAll());
    return false;
}
