// End to end: the connection against the real stand simulator over 127.0.0.1 and a real Firebird
// database. A whole accelerated run arrives with every record; a killed stand, a database that goes away
// for a while, and the curve captures.

#include "standruntest.h"

#include <QDir>
#include <QFile>

namespace {

// What the window does with the hooks that matter for the road of the records.
class TWindowHooks : public TOrderFollowingHooks
{
public:
    void ClearOrderDisplay() override
    {
        TOrderFollowingHooks::ClearOrderDisplay();
        CurrentOrder.AUFTRAGKEY = 0;
        CurrentOrder.VERSUCHSNR.clear();
        if (Conn)
            Conn->StandOrderKey = 0;
    }
};

class StandEndToEnd : public TStandRunTest<TWindowHooks>
{
protected:
    void checkWholeRun()
    {
        const qint32 key = CurrentOrder.AUFTRAGKEY;
        const int n = int(m_conn->StandRecordCount);
        ASSERT_GT(n, 20); // two phases of one hour at a 5-minute interval
        const QVariantList k{key};
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM MESSDATEN WHERE AUFTRAGKEY = ?"), k).toInt(),
                  n);
        EXPECT_EQ(scalar(QStringLiteral("SELECT MIN(SATZNR) FROM MESSDATEN WHERE AUFTRAGKEY = ?"), k).toInt(),
                  1);
        EXPECT_EQ(scalar(QStringLiteral("SELECT MAX(SATZNR) FROM MESSDATEN WHERE AUFTRAGKEY = ?"), k).toInt(),
                  n);
        EXPECT_EQ(
            scalar(QStringLiteral("SELECT ANZAHLDATENSAETZE FROM AUFTRAEGE WHERE AUFTRAGKEY = ?"), k).toInt(),
            n);
        EXPECT_EQ(scalar(QStringLiteral("SELECT STATUS FROM AUFTRAEGE WHERE AUFTRAGKEY = ?"), k).toString(),
                  QStringLiteral("Versuch beendet"));
        EXPECT_EQ(
            scalar(QStringLiteral("SELECT DATUM FROM AUFTRAEGE WHERE AUFTRAGKEY = ?"), k).toDate(),
            scalar(QStringLiteral("SELECT ZEITPUNKT FROM MESSDATEN WHERE AUFTRAGKEY = ? AND SATZNR = 1"), k)
                .toDateTime()
                .date());
        EXPECT_NEAR(
            scalar(QStringLiteral("SELECT RESTZEIT_POS FROM AUFTRAEGE WHERE AUFTRAGKEY = ?"), k).toDouble(),
            0.0, 1e-9);
        EXPECT_NEAR(
            scalar(QStringLiteral("SELECT RESTZEIT_NEG FROM AUFTRAEGE WHERE AUFTRAGKEY = ?"), k).toDouble(),
            0.0, 1e-9);
        // Records in order, one storage interval apart in stand time.
        QSqlQuery q(Module->TaMessdaten.connection());
        ASSERT_TRUE(q.prepare(QStringLiteral(
            "SELECT SATZNR, ZEITPUNKT, EREIGNIS FROM MESSDATEN WHERE AUFTRAGKEY = ? ORDER BY SATZNR")));
        q.bindValue(0, key);
        ASSERT_TRUE(q.exec());
        int expected = 1;
        QDateTime last;
        QString lastEvent;
        while (q.next()) {
            EXPECT_EQ(q.value(0).toInt(), expected++);
            const QDateTime t = q.value(1).toDateTime();
            if (last.isValid()) {
                EXPECT_GE(t, last);
            }
            last = t;
            lastEvent = q.value(2).toString();
        }
        EXPECT_EQ(lastEvent, EventTexts[8]);
    }
};

INSTANTIATE_TEST_SUITE_P(Db, StandEndToEnd, testing::Values(TDbKind::Embedded), DbKindName);

} // namespace

TEST_P(StandEndToEnd, WholeRunArrivesWithEveryRecord)
{
    ASSERT_TRUE(startStand());
    registerOrder();
    startRun();
    ASSERT_TRUE(runEnded(60000)) << Sim.status().value(QStringLiteral("records")).toStdString() << " / "
                                 << CurrentOrder.ANZAHLDATENSAETZE;
    checkWholeRun();
    EXPECT_TRUE(Sink.Errors.isEmpty()) << Sink.Errors.join('\n').toStdString();
}

TEST_P(StandEndToEnd, StandKilledAndRestartedLosesNothing)
{
    ASSERT_TRUE(startStand());
    registerOrder();
    startRun();
    ASSERT_TRUE(WaitUntil([&] { return CurrentOrder.ANZAHLDATENSAETZE >= 8; }, 30000));
    ASSERT_TRUE(Sim.restart());
    ASSERT_TRUE(
        WaitUntil([&] { return !Hooks.logOf(1).filter(QStringLiteral("TCP Closed")).isEmpty(); }, 10000));
    ASSERT_TRUE(runEnded(60000)) << CurrentOrder.ANZAHLDATENSAETZE;
    EXPECT_GE(Hooks.logOf(1).count(QStringLiteral("TCP Connected")), 2);
    checkWholeRun();
}

TEST_P(StandEndToEnd, DatabaseAwayForAWhileLosesNothing)
{
    ASSERT_TRUE(startStand());
    registerOrder();
    startRun();
    ASSERT_TRUE(WaitUntil([&] { return CurrentOrder.ANZAHLDATENSAETZE >= 5; }, 30000));
    gfix({QStringLiteral("-shut"), QStringLiteral("full"), QStringLiteral("-force"), QStringLiteral("0")});
    const int atOutage = CurrentOrder.ANZAHLDATENSAETZE;
    ASSERT_TRUE(WaitUntil([&] { return m_recorder->spooledCount() >= 4; }, 30000));
    EXPECT_GE(CurrentOrder.ANZAHLDATENSAETZE, atOutage + 4);
    EXPECT_TRUE(Sink.Errors.contains(QStringLiteral("Fehler in INSMessdaten")));
    gfix({QStringLiteral("-online")});
    ASSERT_TRUE(runEnded(60000)) << CurrentOrder.ANZAHLDATENSAETZE << " spooled "
                                 << m_recorder->spooledCount();
    checkWholeRun();
}

TEST_P(StandEndToEnd, CurveCapturesWriteTheCurveFiles)
{
    ASSERT_TRUE(startStand());
    registerOrder();
    const TVersuchskopf order = CurrentOrder;
    ASSERT_TRUE(CaptureTempCurve(*m_conn, Hooks, order, ShortTempCurve(), 1)) << m_conn->CurveMode;
    const QString folder = Datapath + QStringLiteral("/V2001/");
    QFile rising(folder + QStringLiteral("V2001_Temp_rising_001.csv"));
    ASSERT_TRUE(rising.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = rising.readAll().split('\n');
    EXPECT_GE(lines.size() - 1, 18 * 2);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("V2001_Temp_falling_001.csv")));

    ASSERT_TRUE(CaptureTransferCurve(*m_conn, Hooks, order, ShortTransferCurve(), 2));
    QFile transfer(folder + QStringLiteral("V2001_Transfer_002.csv"));
    ASSERT_TRUE(transfer.open(QIODevice::ReadOnly));
    EXPECT_GE(transfer.readAll().count('\n'), 18 * 2);
}

// A record reply that comes after its wait timed out: the stand has handed the record out and never sends
// it again, so the late frame must still be stored, though the client already waits for the next reply.
TEST_P(StandEndToEnd, LateRecordRepliesAreStoredAllTheSame)
{
    ASSERT_TRUE(startStand());
    registerOrder();
    startRun();
    ASSERT_TRUE(WaitUntil([&] { return CurrentOrder.ANZAHLDATENSAETZE >= 3; }, 30000));
    // Longer than the client's Timeout of 1000 ms: the next poll goes out before the record arrives.
    ASSERT_TRUE(Sim.control(QStringLiteral("letters D")).startsWith(QStringLiteral("OK")));
    ASSERT_TRUE(Sim.control(QStringLiteral("delay 1500")).startsWith(QStringLiteral("OK")));
    const int before = CurrentOrder.ANZAHLDATENSAETZE;
    ASSERT_TRUE(WaitUntil(
        [&] { return Sim.status().value(QStringLiteral("delivered")).toInt() >= before + 3; }, 30000));
    ASSERT_TRUE(Sim.control(QStringLiteral("delay 0")).startsWith(QStringLiteral("OK")));
    ASSERT_TRUE(runEnded(60000)) << CurrentOrder.ANZAHLDATENSAETZE;
    checkWholeRun();
}

TEST_P(StandEndToEnd, RecordOnItsWayWhenTheProgramEndsIsStored)
{
    ASSERT_TRUE(startStand());
    registerOrder();
    startRun();
    ASSERT_TRUE(WaitUntil([&] { return CurrentOrder.ANZAHLDATENSAETZE >= 2; }, 30000));
    // The record replies come late, so the end is asked for while the stand has handed one out already.
    ASSERT_TRUE(Sim.control(QStringLiteral("letters D")).startsWith(QStringLiteral("OK")));
    ASSERT_TRUE(Sim.control(QStringLiteral("delay 800")).startsWith(QStringLiteral("OK")));
    ASSERT_TRUE(WaitUntil([&] { return m_conn->Busy && m_conn->ExpectedLetter == QLatin1Char('D'); }, 30000));
    // The stand has handed the record out (its reply is still held back).
    int delivered = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            delivered = Sim.status().value(QStringLiteral("delivered")).toInt();
            return delivered > CurrentOrder.ANZAHLDATENSAETZE;
        },
        500));
    ASSERT_TRUE(m_conn->Busy) << "the reply came before the end was asked for";
    m_conn->AwaitRecordInFlight();
    EXPECT_EQ(CurrentOrder.ANZAHLDATENSAETZE, delivered);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM MESSDATEN WHERE AUFTRAGKEY = ?"),
                     {CurrentOrder.AUFTRAGKEY})
                  .toInt(),
              delivered);
    EXPECT_FALSE(m_conn->ConnTimer().isActive()) << "no further poll after the end was asked for";
}

// A client started while the database does not answer cannot load the stand's order; its records wait in
// the spool and are stored once the database is back, each with the hours of the run elapsed at it (the
// order's two hours less what the stand reported left), never from an order that was not loaded.
TEST_P(StandEndToEnd, ClientStartedWhileTheDatabaseIsAwayStoresTheTrueHours)
{
    ASSERT_TRUE(startStand());
    registerOrder();
    startRun();
    ASSERT_TRUE(WaitUntil([&] { return CurrentOrder.ANZAHLDATENSAETZE >= 3; }, 30000));
    gfix({QStringLiteral("-shut"), QStringLiteral("full"), QStringLiteral("-force"), QStringLiteral("0")});
    // The client ends and starts again: no order loaded.
    const qint32 key = CurrentOrder.AUFTRAGKEY;
    dropConnection();
    CurrentOrder = TVersuchskopf();
    makeConnection(200);
    ASSERT_TRUE(ConnectToStand(*m_conn, Sim));
    ASSERT_TRUE(WaitUntil([&] { return m_recorder->spooledCount() >= 4; }, 30000));
    EXPECT_EQ(CurrentOrder.AUFTRAGKEY, 0);
    gfix({QStringLiteral("-online")});
    ASSERT_TRUE(runEnded(60000)) << CurrentOrder.ANZAHLDATENSAETZE << " spooled "
                                 << m_recorder->spooledCount();
    ASSERT_EQ(CurrentOrder.AUFTRAGKEY, key);
    checkWholeRun();
    QSqlQuery q(Module->TaMessdaten.connection());
    ASSERT_TRUE(q.prepare(
        QStringLiteral("SELECT SATZNR, ZEIT_STD FROM MESSDATEN WHERE AUFTRAGKEY = ? ORDER BY SATZNR")));
    q.bindValue(0, key);
    ASSERT_TRUE(q.exec());
    double last = 0;
    while (q.next()) {
        const double hours = q.value(1).toDouble();
        EXPECT_GE(hours, last) << "record " << q.value(0).toInt();
        EXPECT_LE(hours, 2.0) << "record " << q.value(0).toInt();
        last = hours;
    }
    EXPECT_NEAR(last, 2.0, 1e-9);
}
