// The evaluation main window while the real client core goes on recording into the same database:
// "aktualisieren" shows the records added meanwhile and stays on the run shown, and the window never
// makes the client's record path wait.

#include "evalrecordedworld.h"

namespace {

// Only the client's connection and the orders: these tests record their own runs.
class EvalWindowLiveTest : public EvalWindowTest
{
protected:
    static void SetUpTestSuite() { recordWorld(false); }
};

} // namespace

TEST_F(EvalWindowLiveTest, RefreshShowsTheRecordsTheClientAddedAndStaysOnTheRunShown)
{
    // the client records a run, and goes on recording while the window shows it
    ASSERT_TRUE(World->registerOrder(LiveNumber)) << World->Error.toStdString();
    World->Sim.control(QStringLiteral("timescale 300"));
    World->Conn->SendTempParams();
    World->Conn->SendCommand(StartCommand());
    struct TLogOff
    {
        ~TLogOff()
        {
            World->Conn->SendCommand(QStringLiteral("A;"));
            WaitUntil([] { return World->Conn->StandOrderStatus == 6; }, 10000);
            World->Conn->SendCommand(QStringLiteral("M;"));
            WaitUntil([] { return World->Conn->StandOrderKey == 0; }, 10000);
        }
    } logOff;
    ASSERT_TRUE(WaitUntil([&] { return CurrentOrder.ANZAHLDATENSAETZE >= 2; }, 30000));
    DMZARV->Auftraege.close();
    DMZARV->Auftraege.open();
    pick(LiveNumber);
    const int before = W->ValueCount;
    ASSERT_GT(before, 0);
    // the client goes on recording into the same file meanwhile
    const QString countSql = QStringLiteral("SELECT COUNT(*) FROM MESSDATEN WHERE AUFTRAGKEY = ?");
    ASSERT_TRUE(WaitUntil([&] { return World->Env.scalar(countSql, {World->LiveKey}).toInt() >= before + 2; },
                          60000));
    TTestOrder added;
    added.Number = QStringLiteral("ADDED-9");
    ASSERT_GT(World->Env.insertOrder(added), 0);

    QTest::mouseClick(ui<QPushButton>("BtnRefresh"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !W->loading(); }, 20000));
    const int inDb = World->Env.scalar(countSql, {World->LiveKey}).toInt();
    EXPECT_GE(W->ValueCount, before + 2);
    EXPECT_LE(W->ValueCount, inDb);
    EXPECT_EQ(W->Ser_U1->count(), W->ValueCount);
    EXPECT_EQ(int(W->ValuesZeitStd().size()), W->ValueCount) << "no elements beyond the rows read";
    const TDbRun db = dbRun(World->LiveKey);
    ASSERT_GE(db.ZeitStd.size(), W->ValueCount);
    for (int k = 0; k < W->ValueCount; ++k)
        EXPECT_DOUBLE_EQ(W->ValuesZeitStd()[size_t(k)], db.ZeitStd[k]) << k;
    EXPECT_GE(ui<QComboBox>("LookupAuftrag")->findText(QStringLiteral("ADDED-9")), 0);
    // the orders dataset, the header and the pick list are still on the run shown
    EXPECT_EQ(ui<QComboBox>("LookupAuftrag")->currentText(), LiveNumber);
    EXPECT_EQ(DMZARV->AuftraegeVERSUCHSNR->asString(), LiveNumber);
    EXPECT_EQ(CurrentOrder.AUFTRAGKEY, World->LiveKey);
    EXPECT_EQ(ui<QLineEdit>("dxDBEdit2")->text(), DMZARV->AuftraegeSTATUS->asString());
}

namespace {

// The window's attachments: every connection of the window's data module but the client's record path.
QStringList windowAttachments()
{
    QStringList ids;
    for (TTransaction *t : {&DMZARV->TaAuftraege, &DMZARV->TaMessdaten})
        t->run(
            QStringLiteral("select CURRENT_CONNECTION from RDB$DATABASE"), {},
            [&](QSqlQuery &q) {
                if (q.next())
                    ids << q.value(0).toString();
            },
            true);
    return ids;
}

TMessdaten parallelRecord(qint32 key, qint32 satz)
{
    TMessdaten m;
    m.AUFTRAGKEY = key;
    m.SATZNR = satz;
    m.ZEITPUNKT = QDateTime(QDate(2026, 2, 1), QTime(6, 0)).addSecs(satz * 300);
    m.ZEIT_STD = satz * 5.0 / 60.0;
    m.STATUS = QStringLiteral("2");
    m.EREIGNIS = QStringLiteral("Speicherzyklus");
    m.TEMP = 140 + satz * 0.1;
    m.U1 = 600;
    m.U2 = -600;
    for (int i = 1; i <= ChannelCount; ++i)
        m.I[i] = 0.004 + i * 0.0007 + satz * 1e-5;
    return m;
}

} // namespace

// The client stores its records and the order's progress on its own attachment to the same file while
// the window shows the run: none of it waits for the window (a lock time-out of one second would fail
// the call), the window holds no transaction once a run is shown, and "aktualisieren" shows the records.
TEST_F(EvalWindowLiveTest, TheWindowNeverMakesTheClientsRecordPathWait)
{
    TTestOrder order;
    order.Number = QStringLiteral("PARALLEL-3");
    const qint32 key = World->Env.insertOrder(order);
    ASSERT_GT(key, 0);
    TDMzARv client; // the client program's data module: its own attachments
    ASSERT_NO_THROW(client.DataModuleCreate());
    client.Takolt.setLockTimeout(1);
    TVersuchskopf head;
    ASSERT_TRUE(client.LoadOrderByKey(key, head));
    int stored = 0;
    auto record = [&](int count) {
        for (int k = 0; k < count; ++k) {
            ++stored;
            ASSERT_TRUE(client.InsertMeasurement(parallelRecord(key, stored))) << stored;
            head.ANZAHLDATENSAETZE = stored;
            head.Status = 2;
            ASSERT_TRUE(client.UpdateOrder(head)) << stored;
        }
    };
    record(10);
    DMZARV->Auftraege.close();
    DMZARV->Auftraege.open();
    pick(order.Number);
    ASSERT_EQ(W->ValueCount, 10);

    const QString ids = windowAttachments().join(u',');
    const QString open =
        QStringLiteral("select count(*) from MON$TRANSACTIONS where MON$ATTACHMENT_ID in (%1)").arg(ids);
    EXPECT_EQ(World->Env.scalar(open).toInt(), 0) << "the window holds a transaction with a run shown";
    record(40);
    QTest::mouseClick(ui<QPushButton>("BtnRefresh"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !W->loading(); }, 20000));
    EXPECT_EQ(W->ValueCount, 50);
    EXPECT_EQ(ui<QLineEdit>("dxDBEdit2")->text(), StatusNames[2]);
    EXPECT_EQ(World->Env.scalar(open).toInt(), 0) << "the window holds a transaction after a refresh";
    record(25);
    QTest::mouseClick(ui<QPushButton>("BtnRefresh"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !W->loading(); }, 20000));
    ASSERT_EQ(W->ValueCount, 75);
    const TDbRun db = dbRun(key);
    expectSeries(W->SeriesI[5], db.ZeitStd, db.I[5]);
    EXPECT_EQ(
        World->Env
            .scalar(QStringLiteral("select ANZAHLDATENSAETZE from AUFTRAEGE where AUFTRAGKEY = ?"), {key})
            .toInt(),
        75);
}
