// The delete of an order with its measurement records, on a real Firebird file: both or neither, decided
// by the status the database holds at that moment, a row another program holds given up after the lock
// time-out, and a long run deleted to its last record.

#include "admintestutil.h"

#include "dmzarv.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>

namespace {

class OrderDelete : public AdminTest
{
protected:
    // An order in that status with records records; its key.
    int order(const QString &number, const QString &status, int records)
    {
        sql(QStringLiteral(
                "INSERT INTO AUFTRAEGE (VERSUCHSNR, STATUS, DAUER_POS, DAUER_NEG) VALUES ('%1', '%2', "
                "10, 10);")
                .arg(number, status));
        const int key = stored(number, QStringLiteral("AUFTRAGKEY")).toInt();
        if (records > 0)
            fill(key, records);
        return key;
    }
    void fill(int key, int records)
    {
        sql(QStringLiteral("SET TERM ^;\nEXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN\n"
                           "  WHILE (I <= %2) DO BEGIN\n"
                           "    INSERT INTO MESSDATEN (AUFTRAGKEY, SATZNR, ZEITPUNKT, I01) VALUES (%1, :I, "
                           "DATEADD(:I MINUTE TO TIMESTAMP '2026-03-01 00:00'), :I);\n"
                           "    I = I + 1;\n"
                           "  END\nEND^\nSET TERM ;^")
                .arg(key)
                .arg(records));
    }
    QString records(int key)
    {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM MESSDATEN WHERE AUFTRAGKEY = %1").arg(key));
    }
    QString orders(int key)
    {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM AUFTRAEGE WHERE AUFTRAGKEY = %1").arg(key));
    }
    static QStringList deletable() { return {StatusNames[0], StatusNames[1], StatusNames[6]}; }
};

TEST_F(OrderDelete, TheStatusTheDatabaseHoldsDecides)
{
    struct Case
    {
        const char *Status;
        bool Deleted;
    };
    const Case cases[] = {{"Angelegt", true},         {"Freigegeben", true},     {"FREIGEGEBEN", true},
                          {"Versuch gestoppt", true}, {"Test aktiv", false},     {"Vorlauf aktiv", false},
                          {"Versuch beendet", false}, {"Temp Kennlinie", false}, {"Quatsch", false}};
    int n = 0;
    for (const Case &c : cases) {
        const QString status = QString::fromUtf8(c.Status);
        const int key = order(QStringLiteral("D%1").arg(++n), status, 3);
        const QString reason = Module->DeleteOrder(key, deletable());
        if (c.Deleted) {
            EXPECT_EQ(reason, QString()) << c.Status;
            EXPECT_EQ(orders(key), QStringLiteral("0")) << c.Status;
            EXPECT_EQ(records(key), QStringLiteral("0")) << c.Status;
        } else {
            EXPECT_EQ(reason,
                      QStringLiteral("Der Auftrag D%1 hat den Status \"%2\" und kann nicht gelöscht werden")
                          .arg(n)
                          .arg(status))
                << c.Status;
            EXPECT_EQ(orders(key), QStringLiteral("1")) << c.Status;
            EXPECT_EQ(records(key), QStringLiteral("3")) << c.Status;
        }
    }
    // An order another program deleted meanwhile is said to be gone.
    EXPECT_EQ(Module->DeleteOrder(999999, deletable()),
              QStringLiteral("Der Auftrag ist nicht mehr vorhanden (von einem anderen Programm gelöscht)"));
}

TEST_F(OrderDelete, BothOrNeitherWhenAStepIsRefusedOrARowIsHeld)
{
    const int key = order(QStringLiteral("B1"), QStringLiteral("Freigegeben"), 5);
    const int other = order(QStringLiteral("B2"), QStringLiteral("Angelegt"), 2);

    // The order row cannot go: its records stay with it.
    sql(QStringLiteral(
        "CREATE EXCEPTION E_BLEIBT 'Auftrag bleibt';\nSET TERM ^ ;\nCREATE TRIGGER KEEP_B1 FOR "
        "AUFTRAEGE BEFORE DELETE AS BEGIN IF (OLD.VERSUCHSNR = 'B1') THEN EXCEPTION E_BLEIBT; "
        "END^\nSET TERM ; ^"));
    QString reason = Module->DeleteOrder(key, deletable());
    EXPECT_TRUE(reason.startsWith(QStringLiteral("Der Auftrag konnte nicht gelöscht werden: ")))
        << reason.toStdString();
    EXPECT_TRUE(reason.contains(QStringLiteral("Auftrag bleibt"))) << reason.toStdString();
    EXPECT_EQ(orders(key), QStringLiteral("1"));
    EXPECT_EQ(records(key), QStringLiteral("5"));
    sql(QStringLiteral("DROP TRIGGER KEEP_B1;"));

    // Another program holds the order row, then one of its records: the delete gives up after the lock
    // time-out with nothing removed, and goes through once the other one has ended.
    const struct
    {
        const char *Hold;
    } holds[] = {{"UPDATE AUFTRAEGE SET BEDIENER = 'X' WHERE AUFTRAGKEY = %1"},
                 {"UPDATE MESSDATEN SET I02 = 1 WHERE AUFTRAGKEY = %1 AND SATZNR = 4"}};
    for (const auto &h : holds) {
        QSqlDatabase db = Env.sql();
        ASSERT_TRUE(db.transaction());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QString::fromLatin1(h.Hold).arg(key))) << q.lastError().text().toStdString();
        QElapsedTimer waited;
        waited.start();
        reason = Module->DeleteOrder(key, deletable());
        const qint64 ms = waited.elapsed();
        EXPECT_TRUE(reason.contains(QStringLiteral("lock time-out")))
            << h.Hold << ": " << reason.toStdString();
        EXPECT_GE(ms, 2000) << h.Hold; // the engine's own wait of 3 s, not at once
        EXPECT_EQ(orders(key), QStringLiteral("1")) << h.Hold;
        EXPECT_EQ(records(key), QStringLiteral("5")) << h.Hold;
        // The other order is not held and goes meanwhile.
        ASSERT_TRUE(db.rollback());
    }
    EXPECT_EQ(Module->DeleteOrder(other, deletable()), QString());
    EXPECT_EQ(Module->DeleteOrder(key, deletable()), QString());
    EXPECT_EQ(orders(key), QStringLiteral("0"));
    EXPECT_EQ(records(key), QStringLiteral("0"));
    EXPECT_EQ(records(other), QStringLiteral("0"));
}

TEST_F(OrderDelete, AMillionRecordsGoToTheLastOne)
{
    const int key = order(QStringLiteral("LANG"), QStringLiteral("Versuch gestoppt"), 1000000);
    const int kept = order(QStringLiteral("BLEIBT"), QStringLiteral("Angelegt"), 10);
    ASSERT_EQ(records(key), QStringLiteral("1000000"));
    // Far longer than any lock time-out: a statement that holds nothing runs to its end.
    EXPECT_EQ(Module->DeleteOrder(key, {StatusNames[6]}), QString());
    EXPECT_EQ(records(key), QStringLiteral("0"));
    EXPECT_EQ(orders(key), QStringLiteral("0"));
    EXPECT_EQ(records(kept), QStringLiteral("10"));
}

} // namespace
