// Transactions that attach on their first use (what the evaluation program does for all but the orders):
// the start makes one attachment, each later transaction attaches at its first statement, procedure call
// or whole-run read, a first use that cannot attach reports what the connect would have, and disconnect
// and connect handle a transaction that never attached.

#include "dbtestfixture.h"

#include <QSqlQuery>

namespace {

TMessdaten someRecord(qint32 key, qint32 satz)
{
    TMessdaten m;
    m.AUFTRAGKEY = key;
    m.SATZNR = satz;
    m.ZEITPUNKT = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));
    m.ZEIT_STD = 0.5;
    m.TEMP = 21.5;
    return m;
}

void attachLater(TDMzARv &module)
{
    module.TaMessdaten.setAttachOnFirstUse(true);
    module.Takolt.setAttachOnFirstUse(true);
}

bool attached(const TTransaction &t)
{
    return t.connection().isOpen();
}

// What connect() raises for these parameters, from a database object of its own.
QString connectError(const TConnectParams &params)
{
    TDatabase db(QStringLiteral("Probe"));
    TTransaction t(&db, QStringLiteral("Probe"));
    db.setParams(params);
    try {
        db.connect();
    } catch (const EDatabaseError &e) {
        return e.text();
    }
    return QString();
}

} // namespace

class AttachOnFirstUse : public TDbTest
{
protected:
    bool connectInSetUp() const override { return false; }
    void SetUp() override
    {
        TDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Module = std::make_unique<TDMzARv>();
        attachLater(*Module);
        ASSERT_NO_THROW(Module->DataModuleCreate());
        Module->ZARVDB.setTraceHandler([this](const QString &line) { Trace << line; });
        Module->ZARVDB.setTraceActive(true);
    }
    // The database's user attachments, as the engine counts them (this process's and any other).
    int attachments()
    {
        QSqlQuery q(Module->TaAuftraege.connection());
        EXPECT_TRUE(q.exec(QStringLiteral("select count(*) from MON$ATTACHMENTS where MON$SYSTEM_FLAG = 0")))
            << q.lastError().text().toStdString();
        return q.next() ? q.value(0).toInt() : -1;
    }
    TConnectParams unreachable() const
    {
        TConnectParams p = Module->ZARVDB.params();
        p.DatabaseName = Datapath + QStringLiteral("/nicht-da.fdb");
        return p;
    }
    QStringList Trace;
};

INSTANTIATE_TEST_SUITE_P(Db, AttachOnFirstUse, testing::Values(TDbKind::Embedded, TDbKind::Server),
                         DbKindName);

TEST_P(AttachOnFirstUse, TheStartMakesOneAttachmentAndEachTransactionAttachesAtItsFirstUse)
{
    EXPECT_TRUE(Module->ZARVDB.connected());
    EXPECT_TRUE(Module->Auftraege.active());
    EXPECT_TRUE(attached(Module->TaAuftraege));
    EXPECT_FALSE(attached(Module->TaMessdaten));
    EXPECT_FALSE(attached(Module->Takolt));
    EXPECT_EQ(attachments(), 1);

    // A statement.
    EXPECT_FALSE(Module->MeasurementStored(7, 1));
    EXPECT_TRUE(attached(Module->TaMessdaten));
    EXPECT_EQ(Module->TaMessdaten.generation(), 1u);
    EXPECT_TRUE(Trace.contains(QStringLiteral("Connect: TaMessdaten"))) << Trace.join('\n').toStdString();
    EXPECT_FALSE(attached(Module->Takolt));
    EXPECT_EQ(attachments(), 2);

    // A procedure call.
    QString error;
    ASSERT_TRUE(Module->InsertMeasurement(someRecord(7, 1), &error)) << error.toStdString();
    EXPECT_TRUE(attached(Module->Takolt));
    EXPECT_EQ(attachments(), 3);
    EXPECT_TRUE(Module->MeasurementStored(7, 1));
    // The attachments stay: a second use attaches nothing.
    ASSERT_TRUE(Module->InsertMeasurement(someRecord(7, 2), &error)) << error.toStdString();
    EXPECT_EQ(Module->TaMessdaten.generation(), 1u);
    EXPECT_EQ(Module->Takolt.generation(), 1u);
    EXPECT_EQ(attachments(), 3);

    // The whole-run read on the client library's own handle, and a dataset, each as a first use.
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "whole-run read" : "dataset");
        TDMzARv evaluation;
        attachLater(evaluation);
        ASSERT_NO_THROW(evaluation.DataModuleCreate());
        EXPECT_FALSE(attached(evaluation.TaMessdaten));
        if (way == 0) {
            TRunValues values;
            ASSERT_NO_THROW(evaluation.ReadRunValues(7, values));
            ASSERT_EQ(values.Count, 2);
            EXPECT_EQ(values.Temp[0], 21.5);
        } else {
            evaluation.Messdaten.setParam(QStringLiteral("AUFTRAGKEY"), 7);
            ASSERT_NO_THROW(evaluation.Messdaten.open());
            EXPECT_EQ(evaluation.Messdaten.recordCount(), 2);
        }
        EXPECT_TRUE(attached(evaluation.TaMessdaten));
        EXPECT_FALSE(attached(evaluation.Takolt));
    }
}

TEST_P(AttachOnFirstUse, AFirstUseThatCannotAttachReportsWhatTheConnectWould)
{
    const TConnectParams good = Module->ZARVDB.params();
    const QString expected = connectError(unreachable());
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_NE(expected, QStringLiteral("Keine Verbindung zur Datenbank"));
    Module->ZARVDB.setParams(unreachable());

    auto textOf = [](const std::function<void()> &f) {
        try {
            f();
        } catch (const EDatabaseError &e) {
            return e.text();
        }
        return QStringLiteral("(no error)");
    };
    // Each first use, and each again after a failed one, until one attaches.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        TRunValues values;
        EXPECT_EQ(textOf([&] { Module->ReadRunValues(7, values); }), expected);
        EXPECT_EQ(textOf([&] { Module->MeasurementStored(7, 1); }), expected);
        Module->Messdaten.setParam(QStringLiteral("AUFTRAGKEY"), 7);
        EXPECT_EQ(textOf([&] { Module->Messdaten.open(); }), expected);
        EXPECT_FALSE(Module->Messdaten.active());
        QString error;
        EXPECT_FALSE(Module->InsertMeasurement(someRecord(7, 1), &error));
        EXPECT_EQ(error, expected);
        Module->delMessdaten.setParam(QStringLiteral("Auftragkey"), 7);
        EXPECT_EQ(textOf([&] { Module->delMessdaten.execQuery(); }), expected);
        EXPECT_FALSE(Module->DatabaseAnswers());
    }
    EXPECT_FALSE(attached(Module->TaMessdaten));
    EXPECT_FALSE(attached(Module->Takolt));
    // The attachment made at the start is untouched and serves on.
    EXPECT_TRUE(Module->ZARVDB.connected());
    EXPECT_NO_THROW(Module->Auftraege.reReadRows());

    // Once the database can be reached, the next use attaches.
    Module->ZARVDB.setParams(good);
    EXPECT_TRUE(Module->DatabaseAnswers());
    QString error;
    EXPECT_TRUE(Module->InsertMeasurement(someRecord(7, 1), &error)) << error.toStdString();
    EXPECT_TRUE(Module->MeasurementStored(7, 1));
}

// When every transaction waits for its first use, the connect still attaches one: an unreachable database
// shows at the start, not at some later click.
TEST_P(AttachOnFirstUse, WithEveryTransactionLeftToItsFirstUseTheConnectStillFindsAnUnreachableDatabase)
{
    TDatabase db(QStringLiteral("AllLater"));
    TTransaction first(&db, QStringLiteral("First")), second(&db, QStringLiteral("Second"));
    first.setAttachOnFirstUse(true);
    second.setAttachOnFirstUse(true);
    db.setParams(unreachable());
    try {
        db.connect();
        ADD_FAILURE() << "connect() reached a missing database";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.text(), connectError(unreachable()));
    }
    EXPECT_FALSE(db.connected());
    db.setParams(Module->ZARVDB.params());
    ASSERT_NO_THROW(db.connect());
    EXPECT_TRUE(attached(first));
    EXPECT_FALSE(attached(second));
    bool answered = false;
    second.run(
        QStringLiteral("select 1 from rdb$database"), {}, [&](QSqlQuery &q) { answered = q.next(); }, true);
    EXPECT_TRUE(answered);
    EXPECT_TRUE(attached(second));
}

TEST_P(AttachOnFirstUse, DisconnectAndConnectHandleATransactionThatNeverAttached)
{
    ASSERT_FALSE(attached(Module->TaMessdaten));
    Module->ZARVDB.disconnect();
    EXPECT_FALSE(Module->ZARVDB.connected());
    EXPECT_FALSE(attached(Module->TaAuftraege));
    EXPECT_FALSE(attached(Module->TaMessdaten));
    EXPECT_TRUE(Trace.last().startsWith(QStringLiteral("Disconnect: "))) << Trace.join('\n').toStdString();
    Module->ZARVDB.disconnect(); // twice is harmless

    // Connected again, the transaction still waits for its first use.
    ASSERT_NO_THROW(Module->ZARVDB.connect());
    EXPECT_TRUE(attached(Module->TaAuftraege));
    EXPECT_FALSE(attached(Module->TaMessdaten));
    EXPECT_EQ(attachments(), 1);
    EXPECT_FALSE(Module->MeasurementStored(7, 1));
    EXPECT_TRUE(attached(Module->TaMessdaten));
    EXPECT_EQ(attachments(), 2);

    // Attached once, it goes with the disconnect and waits for its next use after the connect.
    const quint64 generation = Module->TaMessdaten.generation();
    Module->ZARVDB.disconnect();
    EXPECT_FALSE(attached(Module->TaMessdaten));
    ASSERT_NO_THROW(Module->ZARVDB.connect());
    EXPECT_FALSE(attached(Module->TaMessdaten));
    EXPECT_EQ(attachments(), 1);
    EXPECT_FALSE(Module->MeasurementStored(7, 1));
    EXPECT_EQ(Module->TaMessdaten.generation(), generation + 1);

    // After a disconnect every transaction is alike: a use that cannot attach says there is no
    // connection, whether it attached at the start or waited for its first use.
    Module->ZARVDB.disconnect();
    const TConnectParams good = Module->ZARVDB.params();
    Module->ZARVDB.setParams(unreachable());
    for (TTransaction *t : {&Module->TaAuftraege, &Module->TaMessdaten, &Module->Takolt}) {
        SCOPED_TRACE(t->name().toStdString());
        try {
            t->run(QStringLiteral("select 1 from rdb$database"), {}, {}, true);
            ADD_FAILURE() << "a missing database answered";
        } catch (const EDatabaseError &e) {
            EXPECT_EQ(e.text(), QStringLiteral("Keine Verbindung zur Datenbank"));
        }
        EXPECT_FALSE(attached(*t));
    }
    // And the next use once it is back attaches, as after an outage.
    Module->ZARVDB.setParams(good);
    EXPECT_TRUE(Module->DatabaseAnswers());
    EXPECT_TRUE(Module->ZARVDB.connected());
}
