// The whole-run read of the evaluation program (ReadRunValues) on a real Firebird database: record
// order, gaps for NULLs, time stamps as the stand wrote them (also in the hours the clocks skip and
// repeat), a read inside an open transaction of the module, and a run that another program changes
// while it is read.

#include "dbtestfixture.h"
#include "localzone.h"

#include <QDate>
#include <QSqlQuery>
#include <QTime>

#include <cmath>
#include <cstdlib>
#include <iterator>

namespace {

// What the read gives for a stamp: days since 30.12.1899 from the wall-clock date and time.
double chartDays(const QDate &date, const QTime &time)
{
    const qint64 ms = QDate(1899, 12, 30).daysTo(date) * 86400000LL + time.msecsSinceStartOfDay();
    return double(ms) / 86400000.0;
}

bool sameOrBothGaps(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

QString insertRow(qint32 key, int satz, const QString &stamp, const QString &temp, const QString &i05)
{
    QString row =
        QStringLiteral("insert into MESSDATEN (AUFTRAGKEY, SATZNR, ZEITPUNKT, ZEIT_STD, TEMP, U1, "
                       "U2, I01, I05, I18) values (%1, %2, %3, %4, %5, 600.5, -15, %6, %7, %8);\n")
            .arg(key)
            .arg(satz)
            .arg(stamp.isEmpty() ? QStringLiteral("null") : QLatin1Char('\'') + stamp + QLatin1Char('\''))
            .arg(satz * 0.25)
            .arg(temp)
            .arg(satz * 100 + 0.125)
            .arg(i05)
            .arg(-satz * 1.5);
    return row;
}

} // namespace

class RunValues : public TDbTest
{
};

INSTANTIATE_TEST_SUITE_P(Db, RunValues, testing::Values(TDbKind::Embedded, TDbKind::Server), DbKindName);

TEST_P(RunValues, EveryRecordInOrderWithGapsAndTheStampsAsTheStandWroteThem)
{
    TLocalZone zone("Europe/Berlin");
    const qint32 key = 4711;
    // Stored out of order; 29.03.2026 02:30 does not exist in Berlin, 25.10.2026 02:30 comes twice.
    isql(insertRow(key, 4, QStringLiteral("2026-10-25 02:30:00"), QStringLiteral("21"),
                   QStringLiteral("4.5")) +
         insertRow(key, 1, QStringLiteral("2026-03-29 01:59:59.5"), QStringLiteral("20"),
                   QStringLiteral("1.5")) +
         insertRow(key, 2, QStringLiteral("2026-03-29 02:30:00"), QStringLiteral("null"),
                   QStringLiteral("2.5")) +
         insertRow(key, 3, QStringLiteral("2026-10-25 02:30:00"), QStringLiteral("22"),
                   QStringLiteral("null")) +
         insertRow(key, 5, QString(), QStringLiteral("23"), QStringLiteral("5.5")) +
         insertRow(key + 1, 1, QStringLiteral("2026-01-01 00:00:00"), QStringLiteral("99"),
                   QStringLiteral("9")) +
         QStringLiteral("commit;\n"));

    TRunValues v;
    ASSERT_NO_THROW(Module->ReadRunValues(key, v));
    ASSERT_EQ(v.Count, 5);
    const double nan = std::nan("");
    const std::vector<double> stamps = {
        chartDays(QDate(2026, 3, 29), QTime(1, 59, 59, 500)), chartDays(QDate(2026, 3, 29), QTime(2, 30)),
        chartDays(QDate(2026, 10, 25), QTime(2, 30)), chartDays(QDate(2026, 10, 25), QTime(2, 30)), nan};
    const std::vector<double> temps = {20, nan, 22, 21, 23};
    const std::vector<double> i05 = {1.5, 2.5, nan, 4.5, 5.5};
    for (std::vector<double> *a : {&v.ZeitStd, &v.Zeitpunkt, &v.Temp, &v.U1, &v.U2})
        ASSERT_EQ(a->size(), 5u);
    for (int i = 1; i <= ChannelCount; ++i)
        ASSERT_EQ(v.I[i].size(), 5u) << "channel " << i;
    for (int r = 0; r < 5; ++r) {
        SCOPED_TRACE(testing::Message() << "record " << r + 1);
        EXPECT_EQ(v.ZeitStd[r], (r + 1) * 0.25);
        EXPECT_TRUE(sameOrBothGaps(v.Zeitpunkt[r], stamps[r])) << v.Zeitpunkt[r] << " vs " << stamps[r];
        EXPECT_TRUE(sameOrBothGaps(v.Temp[r], temps[r])) << v.Temp[r];
        EXPECT_EQ(v.U1[r], 600.5);
        EXPECT_EQ(v.U2[r], -15);
        EXPECT_EQ(v.I[1][r], (r + 1) * 100 + 0.125);
        EXPECT_TRUE(sameOrBothGaps(v.I[5][r], i05[r])) << v.I[5][r];
        EXPECT_EQ(v.I[18][r], -(r + 1) * 1.5);
        EXPECT_TRUE(std::isnan(v.I[2][r])) << "a column never written is a gap, not 0";
    }
    // The repeated hour keeps both records; the skipped hour lies between its neighbours.
    EXPECT_LT(v.Zeitpunkt[0], v.Zeitpunkt[1]);
    EXPECT_EQ(v.Zeitpunkt[2], v.Zeitpunkt[3]);

    TRunValues none;
    none.Count = 3;
    ASSERT_NO_THROW(Module->ReadRunValues(key + 2, none));
    EXPECT_EQ(none.Count, 0);
    EXPECT_TRUE(none.ZeitStd.empty());
    EXPECT_TRUE(none.I[18].empty());
}

TEST_P(RunValues, InsideAnOpenTransactionTheReadSeesWhatThatTransactionSees)
{
    const qint32 key = 815;
    isql(insertRow(key, 1, QStringLiteral("2026-05-01 12:00:00"), QStringLiteral("20"), QStringLiteral("1")) +
         QStringLiteral("commit;\n"));
    // A row written in the transaction and not committed.
    Module->TaMessdaten.startTransaction();
    ASSERT_NO_THROW(Module->TaMessdaten.run(
        insertRow(key, 2, QStringLiteral("2026-05-01 12:01:00"), QStringLiteral("21"), QStringLiteral("2"))
            .chopped(2),
        {}, {}, false));
    TRunValues v;
    ASSERT_NO_THROW(Module->ReadRunValues(key, v));
    ASSERT_EQ(v.Count, 2);
    EXPECT_EQ(v.Temp, (std::vector<double>{20, 21}));
    EXPECT_EQ(v.Zeitpunkt[1], chartDays(QDate(2026, 5, 1), QTime(12, 1)));
    Module->TaMessdaten.rollback();

    ASSERT_NO_THROW(Module->ReadRunValues(key, v));
    EXPECT_EQ(v.Count, 1) << "the record of the rolled-back transaction is gone";
}

TEST_P(RunValues, AStatementTheServerRefusesRaisesItsMessage)
{
    // A database without the measurement table, as an old or foreign file would be.
    isql(QStringLiteral(
        "drop procedure INS_MESSDATENSATZ;\ndrop procedure UPD_AUFTRAG;\ndrop table MESSDATEN;\ncommit;\n"));
    TRunValues v;
    v.Count = 7;
    try {
        Module->ReadRunValues(1, v);
        ADD_FAILURE() << "no error raised";
    } catch (const EDatabaseError &e) {
        EXPECT_TRUE(e.text().contains(QLatin1String("MESSDATEN"), Qt::CaseInsensitive))
            << e.text().toStdString();
    }
    EXPECT_EQ(v.Count, 7) << "a failed read leaves the values as they were";
}

// Another program changes the run while the read is between its two statements: the client records on,
// or the records are deleted. The read traces the select's prepare after the count has been fetched and
// before the select runs; there the test's own attachment adds or deletes records and commits, so the
// count and the select see different runs every time, not only when the timing happens to allow it.
TEST_P(RunValues, TheCountIsTheRecordsTheSelectDeliveredWhenTheRunChangesBetweenTheStatements)
{
    struct Case
    {
        const char *what;
        int added;   // records 6, 7, ... committed between count and select
        int removed; // the last of the five first records deleted between count and select
    } cases[] = {
        {"records added", 3, 0},
        {"records deleted", 0, 2},
        {"records added and deleted", 2, 4},
    };
    auto row = [](qint32 key, int s) {
        return insertRow(key, s, QStringLiteral("2026-06-01 10:00:%1").arg(s, 2, 10, QLatin1Char('0')),
                         QStringLiteral("20"), QString::number(s));
    };
    const qint32 firstKey = 9101;
    QString rows;
    for (qint32 key = firstKey; key < firstKey + qint32(std::size(cases)); ++key)
        for (int s = 1; s <= 5; ++s)
            rows += row(key, s);
    isql(rows + QStringLiteral("commit;\n"));
    qint32 key = firstKey - 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ++key;

        int changes = 0;
        Module->ZARVDB.setTraceHandler([&](const QString &line) {
            if (!line.startsWith(QLatin1String("Prepare: select ZEIT_STD")))
                return;
            ++changes;
            for (int s = 6; s < 6 + c.added; ++s)
                scalar(row(key, s).chopped(2));
            if (c.removed)
                scalar(QStringLiteral("delete from MESSDATEN where AUFTRAGKEY = ? and SATZNR > ? and "
                                      "SATZNR <= 5"),
                       {key, 5 - c.removed});
        });
        Module->ZARVDB.setTraceActive(true);
        TRunValues v;
        EXPECT_NO_THROW(Module->ReadRunValues(key, v));
        Module->ZARVDB.setTraceActive(false);
        Module->ZARVDB.setTraceHandler({});
        ASSERT_EQ(changes, 1) << "the run was not changed between the two statements";

        const int stored = 5 + c.added - c.removed;
        EXPECT_EQ(
            scalar(QStringLiteral("select count(*) from MESSDATEN where AUFTRAGKEY = ?"), {key}).toInt(),
            stored);
        EXPECT_EQ(v.Count, stored);
        for (std::vector<double> *a : {&v.ZeitStd, &v.Zeitpunkt, &v.Temp, &v.U1, &v.U2})
            EXPECT_EQ(a->size(), size_t(v.Count));
        for (int i = 1; i <= ChannelCount; ++i)
            EXPECT_EQ(v.I[i].size(), size_t(v.Count)) << "channel " << i;
        // Exactly the stored records in their order: no element past them, none at 0.
        std::vector<double> hours, currents, stamps;
        for (int s = 1; s <= 5 + c.added; ++s)
            if (s <= 5 - c.removed || s > 5) {
                hours.push_back(s * 0.25);
                currents.push_back(s * 100 + 0.125);
                stamps.push_back(chartDays(QDate(2026, 6, 1), QTime(10, 0, s)));
            }
        EXPECT_EQ(v.ZeitStd, hours);
        EXPECT_EQ(v.I[1], currents);
        EXPECT_EQ(v.Zeitpunkt, stamps);
    }
}
