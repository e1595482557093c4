// How long a write waits: a row another program holds is given up after the transaction's lock time-out
// with the lock time-out message; a write that only has much to do runs to its end, however long it
// takes. Both for a statement in a running transaction and for one that runs alone. And the engine's
// messages as they reach the caller.

#include "dbtestfixture.h"

#include <QElapsedTimer>

namespace {

struct TWaitCase
{
    const char *Name;
    bool InTransaction; // in a transaction begun before, else alone (committed at once)
};

const TWaitCase Cases[] = {{"in a transaction", true}, {"alone", false}};

} // namespace

class LockTimeout : public TDbTest
{
protected:
    // Another program with a connection of its own.
    struct TOther
    {
        TDatabase Db{QStringLiteral("Anderer")};
        TTransaction Tr{&Db, QStringLiteral("Halter")};
    };
    std::unique_ptr<TOther> other()
    {
        auto o = std::make_unique<TOther>();
        o->Db.setParams(Module->ZARVDB.params());
        o->Db.connect();
        return o;
    }
    // Runs sql on t as the case says; the error text, empty when it ran.
    static QString write(TTransaction &t, const TWaitCase &c, const QString &sql, qint32 key)
    {
        try {
            if (c.InTransaction)
                t.startTransaction();
            t.run(
                sql, [&](QSqlQuery &q) { q.bindValue(QStringLiteral(":K"), key); }, {}, false);
            if (c.InTransaction)
                t.commit();
            return QString();
        } catch (const EDatabaseError &e) {
            t.rollback();
            return e.text();
        }
    }
};

TEST_P(LockTimeout, AHeldRowIsGivenUpAfterTheLockTimeOutWithItsMessage)
{
    const qint32 key = Env.insertOrder(QStringLiteral("L-1"));
    ASSERT_GT(key, 0);
    for (const TWaitCase &c : Cases) {
        SCOPED_TRACE(c.Name);
        auto holder = other();
        holder->Tr.startTransaction();
        holder->Tr.run(
            QStringLiteral("update AUFTRAEGE set KOMMENTAR = 'gehalten' where AUFTRAGKEY = :K"),
            [&](QSqlQuery &q) { q.bindValue(QStringLiteral(":K"), key); }, {}, false);

        // The default time-out of the client's transactions: three seconds, counted by the engine.
        ASSERT_EQ(Module->Takolt.lockTimeout(), 3);
        QElapsedTimer clock;
        clock.start();
        const QString error =
            write(Module->Takolt, c,
                  QStringLiteral("update AUFTRAEGE set BEDIENER = 'B' where AUFTRAGKEY = :K"), key);
        const qint64 waited = clock.elapsed();
        EXPECT_TRUE(IsLockTimeout(error)) << error.toStdString() << " after " << waited << " ms";
        EXPECT_TRUE(error.contains(QLatin1String("nach 3 s noch gesperrt"))) << error.toStdString();
        EXPECT_GE(waited, 2000);
        EXPECT_LT(waited, 15000);

        // Free again, the same write goes through at once.
        holder->Tr.commit();
        EXPECT_EQ(write(Module->Takolt, c,
                        QStringLiteral("update AUFTRAEGE set BEDIENER = 'B' where AUFTRAGKEY = :K"), key),
                  QString());
        EXPECT_EQ(
            scalar(QStringLiteral("select KOMMENTAR || BEDIENER from AUFTRAEGE where AUFTRAGKEY = ?"), {key})
                .toString(),
            QStringLiteral("gehaltenB"));
    }
}

TEST_P(LockTimeout, ALongWriteThatHoldsNothingRunsToItsEnd)
{
    const qint32 key = Env.insertOrder(QStringLiteral("L-2"));
    ASSERT_GT(key, 0);
    // A second of lock time-out; the writes below are made to last well beyond it.
    Module->Takolt.setLockTimeout(1);
    for (const TWaitCase &c : Cases) {
        SCOPED_TRACE(c.Name);
        // Each write alone lasts longer than the time-out; the rows grow until both do on this machine.
        qint64 shortest = 0;
        for (int n = 200000; shortest < 1300 && n <= 800000; n *= 2) {
            // n rows made by the engine: a thousand numbers crossed with n / 1000 of them.
            const QString fill =
                QStringLiteral("insert into MESSDATEN (AUFTRAGKEY, SATZNR, ZEITPUNKT) "
                               "with recursive a(n) as (select 0 from rdb$database union all "
                               "select n + 1 from a where n < 999) "
                               "select :K, x.n * 1000 + y.n + 1, dateadd(x.n * 1000 + y.n second to "
                               "timestamp '2026-01-01 00:00') from a x cross join a y where x.n < %1")
                    .arg(n / 1000);
            QElapsedTimer clock;
            clock.start();
            ASSERT_EQ(write(Module->Takolt, c, fill, key), QString());
            const qint64 filled = clock.restart();
            EXPECT_EQ(
                scalar(QStringLiteral("select count(*) from MESSDATEN where AUFTRAGKEY = ?"), {key}).toInt(),
                n);
            clock.restart();
            // The delete through the module: every record of the order goes.
            Module->DeleteMeasurements(key);
            shortest = std::min(filled, clock.elapsed());
            EXPECT_EQ(
                scalar(QStringLiteral("select count(*) from MESSDATEN where AUFTRAGKEY = ?"), {key}).toInt(),
                0);
        }
        EXPECT_GE(shortest, 1300) << "the writes did not last beyond the lock time-out";
        EXPECT_TRUE(Sink.Errors.isEmpty()) << Sink.Errors.join(QLatin1Char('|')).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Db, LockTimeout, testing::Values(TDbKind::Embedded, TDbKind::Server), DbKindName);

// The engine's message quotes what it did not find as the statement named it: a name with umlauts comes
// back with them, whichever road the statement took.
class EngineMessage : public TDbTest
{
};

TEST_P(EngineMessage, ANameTheEngineQuotesKeepsItsUmlauts)
{
    struct TRoad
    {
        const char *Name;
        bool InTransaction;
        const char *Sql;
    };
    const TRoad roads[] = {
        {"a write alone", false, "update \"MESSDATEN_ÄÖÜ\" set TEMP = 1"},
        {"a write in a transaction", true, "delete from \"MESSDATEN_ÄÖÜ\""},
        {"a read in a transaction", true, "select * from \"MESSDATEN_ÄÖÜ\""},
        {"a read alone", false, "select * from \"MESSDATEN_ÄÖÜ\""},
    };
    for (const TRoad &r : roads) {
        SCOPED_TRACE(r.Name);
        QString error;
        try {
            if (r.InTransaction)
                Module->TaMessdaten.startTransaction();
            Module->TaMessdaten.run(QString::fromUtf8(r.Sql), {}, {}, false);
        } catch (const EDatabaseError &e) {
            error = e.text();
        }
        Module->TaMessdaten.rollback();
        EXPECT_TRUE(error.contains(QStringLiteral("MESSDATEN_ÄÖÜ"))) << error.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Db, EngineMessage, testing::Values(TDbKind::Embedded, TDbKind::Server), DbKindName);
