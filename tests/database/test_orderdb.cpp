// The order database module on a real Firebird database: embedded file, and the test server when
// ZARV_TEST_SERVER names one.

#include "dbtestfixture.h"

#include "xrlib_log.h"
#include "xrlib_str.h"

#include <QDate>
#include <QDir>
#include <QFile>

namespace {

// Builds a measurement record whose values all derive from satz, so a read-back can check each
// one; the time is passed in rather than derived. For satz 1: ZEIT_STD 0.25, TEMP 126.5, and
// channel 18 holds 1 * 100 + 18 + 0.125 = 118.125.
TMessdaten record(qint32 key, qint32 satz, const QDateTime &time)
{
    TMessdaten m;
    m.AUFTRAGKEY = key;
    m.SATZNR = satz;
    m.ZEITPUNKT = time;
    // Quarter hours per record: satz 1, 2 and 3 give 0.25, 0.5 and 0.75, the ZeitStd that
    // ReadRunValues is expected to return.
    m.ZEIT_STD = satz * 0.25;
    m.STATUS = QStringLiteral("2");
    m.EREIGNIS = QStringLiteral("Speicherzyklus");
    // 126.5 for satz 1 is the value the run-value read and the measurement-edit test expect for
    // the first record.
    m.TEMP = 125.5 + satz;
    m.U1 = 600 + satz;
    m.U2 = -15;
    for (int i = 1; i <= ChannelCount; ++i)
        m.I[i] = satz * 100 + i + 0.125;
    return m;
}

// Base time for the records; tests offset it with addSecs, so T0 plus 7200 s shows as 10:00.
const QDateTime T0(QDate(2026, 3, 1), QTime(8, 0, 0));

// IndexOutsideQuotes takes a character test rather than a single character; this one matches only
// ':'.
bool isColon(QChar c)
{
    return c == QLatin1Char(':');
}

// One lookup: search Text from index From and expect index Found, or -1 when no wanted character
// lies outside quotes.
struct QuoteCase
{
    const char *Text;
    qsizetype From;
    qsizetype Found;
};

} // namespace

// What statements and display formats share: a ":" (or a pattern character) inside '...' or "..." is
// text, not a placeholder; either quote holds the other as text.
TEST(QuotedText, FirstWantedCharacterOutsideQuotes)
{
    // In "where T = ':X' and K = :K" the colon inside '...' is skipped and the one at 23 is found.
    // An unclosed quote hides everything after it, so "open :X" gives -1. Starting at 1 in ":A,
    // :B" passes the colon at 0 and finds 4. The empty text gives -1.
    const QuoteCase cases[] = {
        {"where K = :K", 0, 10},
        {"where T = ':X' and K = :K", 0, 23},
        {"where T = \"a':X\" and K = :K", 0, 25},
        {"where T = 'a\":X' and K = :K", 0, 25},
        {"set T = '10:30'", 0, -1},
        {"set T = 'open :X", 0, -1},
        {":A, :B", 1, 4},
        {"", 0, -1},
    };
    // The case's text goes into the failure message, so a failing case names itself.
    for (const QuoteCase &c : cases)
        EXPECT_EQ(IndexOutsideQuotes(QString::fromUtf8(c.Text), isColon, c.From), c.Found) << c.Text;
}

// Fixture for the order module tests; the instantiation below runs each of its tests once on the
// embedded file and once on the server.
class OrderDb : public TDbTest
{
protected:
    // Inserts an order through the orders dataset and answers its key.
    qint32 newOrder(const QString &number, const QString &status = StatusNames[1])
    {
        // Defaults are applied after insert and before the number, status and BT01 are set,
        // because SetNewOrderDefaults clears a field set before it (see the new-order defaults
        // test).
        TDataset &a = Module->Auftraege;
        a.insert();
        Module->SetNewOrderDefaults();
        Module->AuftraegeVERSUCHSNR->setValue(number);
        Module->AuftraegeSTATUS->setValue(status);
        Module->AuftraegeBT01->setValue(QStringLiteral("IGBT-1"));
        // A failed post only marks the test as failed; the key returned is then whatever the field
        // holds.
        EXPECT_TRUE(a.post()) << Sink.Errors.join(QLatin1Char('|')).toStdString();
        // The key is read from the field after post, which fills it in.
        return Module->AuftraegeAUFTRAGKEY->asInteger();
    }
};

INSTANTIATE_TEST_SUITE_P(Db, OrderDb, testing::Values(TDbKind::Embedded, TDbKind::Server), DbKindName);

// Copies the current row, key included, into a new one; the posted copy must still get a key of
// its own, and a later edit must reach the copy only.
TEST_P(OrderDb, NewAndCopiedRowsGetFreshKeysAndEditsReachTheirOwnRow)
{
    const qint32 k1 = newOrder(QStringLiteral("V12"));
    EXPECT_GT(k1, 0);
    TDataset &a = Module->Auftraege;
    // A copy as the navigator makes it: every field of the source, its key included.
    QVector<QVariant> source;
    // Snapshot of the source row taken before insert moves the cursor to the new row.
    for (int i = 0; i < a.fieldCount(); ++i)
        source << a.currentValue(i);
    a.insert();
    // Calculated fields are skipped; they are derived from other fields and not set directly.
    for (int i = 0; i < a.fieldCount(); ++i)
        if (!a.fields()[i]->calculated())
            a.setCurrentValue(i, source[i]);
    Module->AuftraegeVERSUCHSNR->setValue(QStringLiteral("V12-Neu"));
    ASSERT_TRUE(a.post());
    const qint32 k2 = Module->AuftraegeAUFTRAGKEY->asInteger();
    EXPECT_GT(k2, 0);
    // The two keys differ even though the source key was copied into the new row.
    EXPECT_NE(k1, k2);
    // Edited before any reopen: the copy changes, the source does not.
    a.edit();
    Module->AuftraegeBEZEICHNUNG->setValue(QStringLiteral("geändert"));
    ASSERT_TRUE(a.post());
    TVersuchskopf r1, r2;
    ASSERT_TRUE(Module->LoadOrderByKey(k1, r1));
    ASSERT_TRUE(Module->LoadOrderByKey(k2, r2));
    EXPECT_EQ(r1.VERSUCHSNR, QStringLiteral("V12"));
    EXPECT_EQ(r1.BEZEICHNUNG, QString());
    EXPECT_EQ(r2.VERSUCHSNR, QStringLiteral("V12-Neu"));
    EXPECT_EQ(r2.BEZEICHNUNG, QStringLiteral("geändert"));
    // Exactly two rows: the edit of the copy did not add a third.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from AUFTRAEGE")).toInt(), 2);
}

// The edit is begun before UpdateOrder writes the run state and posted after it; both survive, so
// post must not write the unchanged run-state columns back.
TEST_P(OrderDb, AnEditPostsOnlyTheColumnsItChanged)
{
    const qint32 key = newOrder(QStringLiteral("A1"));
    TDataset &a = Module->Auftraege;
    ASSERT_TRUE(a.locate(QStringLiteral("AUFTRAGKEY"), key));
    a.edit();
    // The CRLF line break must come back unchanged.
    Module->AuftraegeKOMMENTAR->setValue(QStringLiteral("Zeile 1\r\nZeile 2"));
    // Meanwhile the client writes the run state.
    TVersuchskopf run;
    ASSERT_TRUE(Module->LoadOrderByKey(key, run));
    run.ANZAHLDATENSAETZE = 17;
    run.Status = 2;
    run.RESTZEIT_POS = 990.5;
    run.DATUM = T0;
    ASSERT_TRUE(Module->UpdateOrder(run));
    ASSERT_TRUE(a.post());
    TVersuchskopf after;
    ASSERT_TRUE(Module->LoadOrderByKey(key, after));
    EXPECT_EQ(after.KOMMENTAR, QStringLiteral("Zeile 1\r\nZeile 2"));
    EXPECT_EQ(after.ANZAHLDATENSAETZE, 17);
    EXPECT_EQ(after.Status, 2);
    EXPECT_DOUBLE_EQ(after.RESTZEIT_POS, 990.5);
    // Only the date part is compared.
    EXPECT_EQ(after.DATUM.date(), T0.date());
}

// A commit trigger refuses any commit while an order numbered REFUSE exists, so the update itself
// succeeds and only its commit fails.
TEST_P(OrderDb, AFailedCommitIsReportedRolledBackAndTheRowsReRead)
{
    isql(QStringLiteral(
        "create exception E_COMMIT 'Commit verweigert';\n"
        "set term ^;\n"
        "create trigger T_COMMIT on transaction commit as begin\n"
        "  if (exists(select 1 from AUFTRAEGE where VERSUCHSNR = 'REFUSE')) then exception E_COMMIT;\n"
        "end^\n"
        "set term ;^\ncommit;\n"));
    // Database triggers are taken at connect time: connect anew.
    Module = std::make_unique<TDMzARv>();
    ASSERT_NO_THROW(Module->DataModuleCreate());
    const qint32 key = newOrder(QStringLiteral("B7"));
    TDataset &a = Module->Auftraege;
    ASSERT_TRUE(a.locate(QStringLiteral("AUFTRAGKEY"), key));
    a.edit();
    Module->AuftraegeVERSUCHSNR->setValue(QStringLiteral("REFUSE"));
    // The return value is not checked; the test looks at what follows: one message, Browse state,
    // and the old values read again.
    a.post();
    ASSERT_EQ(Sink.Errors.size(), 1);
    EXPECT_TRUE(Sink.Errors[0].startsWith(QStringLiteral("Satz konnte nicht gespeichert werden: ")))
        << Sink.Errors[0].toStdString();
    // After a failed commit the dataset leaves Edit for Browse, unlike the refused character
    // below, where it stays in Edit.
    EXPECT_EQ(a.state(), TDatasetState::Browse);
    EXPECT_EQ(Module->AuftraegeAUFTRAGKEY->asInteger(), key);
    EXPECT_EQ(Module->AuftraegeVERSUCHSNR->asString(), QStringLiteral("B7"));
    TVersuchskopf r;
    ASSERT_TRUE(Module->LoadOrderByKey(key, r));
    EXPECT_EQ(r.VERSUCHSNR, QStringLiteral("B7"));
    // The transaction is usable again.
    a.edit();
    Module->AuftraegeVERSUCHSNR->setValue(QStringLiteral("B8"));
    // A second post succeeds, so the failed transaction was rolled back and ended.
    EXPECT_TRUE(a.post());
}

TEST_P(OrderDb, ACharacterOutsideWindows1252IsRefusedWithTheFailureMessage)
{
    const qint32 key = newOrder(QStringLiteral("C1"));
    TDataset &a = Module->Auftraege;
    a.edit();
    // Ω and 中 have no Windows-1252 code, so the post is refused.
    Module->AuftraegeBEZEICHNUNG->setValue(QStringLiteral("Ω-Test 中"));
    EXPECT_FALSE(a.post());
    ASSERT_EQ(Sink.Errors.size(), 1);
    EXPECT_TRUE(Sink.Errors[0].startsWith(QStringLiteral("Satz konnte nicht gespeichert werden: ")))
        << Sink.Errors[0].toStdString();
    EXPECT_EQ(a.state(), TDatasetState::Edit); // the operator can correct it
    // € and Ä both exist in Windows-1252 and are stored as given.
    Module->AuftraegeBEZEICHNUNG->setValue(QStringLiteral("€ und Ä sind Windows-1252"));
    EXPECT_TRUE(a.post());
    TVersuchskopf r;
    ASSERT_TRUE(Module->LoadOrderByKey(key, r));
    EXPECT_EQ(r.BEZEICHNUNG, QStringLiteral("€ und Ä sind Windows-1252"));

    // A measurement record is not refused for such a character (that would lose it, or hold up every
    // record behind it in the client's spool): it is stored with "?" in its place.
    Sink.Errors.clear();
    TMessdaten m = record(key, 1, T0);
    m.EREIGNIS = QStringLiteral("中 €");
    // No error pointer is passed; success is judged by the sink staying empty.
    Module->InsertMeasurement(m);
    EXPECT_TRUE(Sink.Errors.isEmpty()) << Sink.Errors.join('|').toStdString();
    QSqlQuery q(Module->TaMessdaten.connection());
    ASSERT_TRUE(q.prepare(QStringLiteral("SELECT EREIGNIS FROM MESSDATEN WHERE AUFTRAGKEY = ?")));
    q.bindValue(0, key);
    ASSERT_TRUE(q.exec());
    ASSERT_TRUE(q.next());
    // Only the character outside the code page becomes "?"; € is kept.
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("? €"));
}

TEST_P(OrderDb, OrderNumbersAreFoundAsGivenWhateverTheyHold)
{
    // Numbers with quotes, angle brackets, umlauts, twenty digits, a text shaped like an SQL
    // condition and double quotes; each must be found as written and map to its own key.
    const QStringList numbers = {QStringLiteral("O'Brien"),      QStringLiteral("<Serie> 12"),
                                 QStringLiteral("Prüfung Ä/ß"),  QStringLiteral("12345678901234567890"),
                                 QStringLiteral("x' or '1'='1"), QStringLiteral("\"quoted\"")};
    QMap<QString, qint32> keys;
    for (const QString &n : numbers)
        keys[n] = newOrder(n);
    for (const QString &n : numbers) {
        TVersuchskopf r;
        ASSERT_TRUE(Module->LoadOrderByNumber(n, r)) << n.toStdString();
        EXPECT_EQ(r.VERSUCHSNR, n);
        EXPECT_EQ(r.AUFTRAGKEY, keys[n]);
    }
    // Not found: false and the record as it was; the number is not trimmed.
    TVersuchskopf r;
    r.AUFTRAGKEY = 4711;
    r.VERSUCHSNR = QStringLiteral("alt");
    // A leading space makes a different number, so nothing is found.
    EXPECT_FALSE(Module->LoadOrderByNumber(QStringLiteral(" O'Brien"), r));
    EXPECT_FALSE(Module->LoadOrderByNumber(QStringLiteral("unbekannt"), r));
    EXPECT_FALSE(Module->LoadOrderByKey(999999, r));
    // After three misses the record still holds what it held before.
    EXPECT_EQ(r.AUFTRAGKEY, 4711);
    EXPECT_EQ(r.VERSUCHSNR, QStringLiteral("alt"));
    // A failed lookup leaves the Versuch_ dataset closed.
    EXPECT_FALSE(Module->Versuch_.active());
}

TEST_P(OrderDb, TheHeaderReadsNullsAsZeroAndKeepsANullDateNull)
{
    isql(QStringLiteral("insert into AUFTRAEGE (AUFTRAGKEY) values (null);\ncommit;\n"));
    // The row's key is taken as the largest key, that of the row just inserted.
    const qint32 key = scalar(QStringLiteral("select max(AUFTRAGKEY) from AUFTRAEGE")).toInt();
    TVersuchskopf r;
    // Preset values show which fields a load overwrites: VERSUCHSNR and Status are reset from
    // NULL, Messdauer keeps 12.5.
    r.Messdauer = 12.5;
    r.VERSUCHSNR = QStringLiteral("vorher");
    r.Status = 5;
    ASSERT_TRUE(Module->LoadOrderByKey(key, r));
    EXPECT_EQ(r.AUFTRAGKEY, key);
    EXPECT_TRUE(r.VERSUCHSNR.isEmpty());
    EXPECT_FALSE(r.DATUM.isValid());
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.BAUTEILTYP, 0);
    EXPECT_FALSE(r.TEMPREGELUNG_AKTIV);
    EXPECT_EQ(r.RESTZEIT_POS, 0.0);
    for (int i = 1; i <= ChannelCount; ++i)
        EXPECT_FALSE(r.ChannelUsedFlags[i]);
    EXPECT_EQ(r.Messdauer, 12.5);
    // Written back, a NULL date stays NULL.
    r.ANZAHLDATENSAETZE = 3;
    // DATUM is still invalid here, and it goes back to the row as NULL rather than as some date.
    ASSERT_TRUE(Module->UpdateOrder(r));
    EXPECT_TRUE(scalar(QStringLiteral("select DATUM from AUFTRAEGE where AUFTRAGKEY = ?"), {key}).isNull());
    EXPECT_EQ(
        scalar(QStringLiteral("select ANZAHLDATENSAETZE from AUFTRAEGE where AUFTRAGKEY = ?"), {key}).toInt(),
        3);
}

TEST_P(OrderDb, TheHeaderFollowsTheColumnRules)
{
    // Each value tests one rule: 'VERSUCH BEENDET' reads as status index 7, RESTZEIT_NEG left out
    // reads as 500 (the DAUER_NEG given), a 14-character BT05 is cut to 10, a blank BT06 marks
    // channel 6 unused, and TEMPREGELUNG_AKTIV 2 reads as off.
    isql(QStringLiteral(
        "insert into AUFTRAEGE (VERSUCHSNR, STATUS, DAUER_POS, DAUER_NEG, RESTZEIT_POS, BT05, BT06, "
        "TEMPREGELUNG_AKTIV, BAUTEILTYP, DATUM) values ('H1', 'VERSUCH BEENDET', 1000, 500, 123.75, "
        "'ABCDEFGHIJKLMN', '   ', 2, 3, '2026-02-03');\ncommit;\n"));
    TVersuchskopf r;
    ASSERT_TRUE(Module->LoadOrderByNumber(QStringLiteral("H1"), r));
    EXPECT_EQ(r.Status, 7);
    EXPECT_DOUBLE_EQ(r.RESTZEIT_POS, 123.75);
    EXPECT_DOUBLE_EQ(r.RESTZEIT_NEG, 500);
    EXPECT_EQ(r.BT[5], QStringLiteral("ABCDEFGHIJ"));
    EXPECT_TRUE(r.ChannelUsedFlags[5]);
    EXPECT_FALSE(r.ChannelUsedFlags[6]);
    EXPECT_FALSE(r.TEMPREGELUNG_AKTIV); // only 1 is on
    EXPECT_EQ(r.BAUTEILTYP, 3);
    EXPECT_EQ(r.DATUM, QDateTime(QDate(2026, 2, 3), QTime(0, 0)));
}

TEST_P(OrderDb, MeasurementsAreStoredInRecordOrderForEveryKeyWidth)
{
    // Keys of 32768 and more must not meet the records of key - 32768.
    const qint32 low = 7232, high = 40000;
    // Inserted out of order as 3, 1, 2; the dataset must return them as 1, 2, 3.
    for (int satz : {3, 1, 2})
        Module->InsertMeasurement(record(high, satz, T0.addSecs(satz * 60)));
    Module->InsertMeasurement(record(low, 1, T0));
    EXPECT_TRUE(Sink.Errors.isEmpty()) << Sink.Errors.join(QLatin1Char('|')).toStdString();

    TDataset &m = Module->Messdaten;
    m.setParam(QStringLiteral("AUFTRAGKEY"), high);
    m.open();
    ASSERT_EQ(m.recordCount(), 3);
    // The count on the server matches the rows fetched.
    EXPECT_EQ(m.serverRecordCount(), 3);
    for (int i = 0; i < 3; ++i) {
        m.setRecNo(i);
        EXPECT_EQ(Module->MessdatenSATZNR->asInteger(), i + 1);
        EXPECT_EQ(Module->MessdatenAUFTRAGKEY->asInteger(), high);
        EXPECT_EQ(Module->MessdatenZEITPUNKT->asDateTime(), T0.addSecs((i + 1) * 60));
        // Record i + 1 holds (i + 1) * 100 + 18.125 on channel 18.
        EXPECT_DOUBLE_EQ(Module->MessdatenI18->asFloat(), (i + 1) * 100 + 18.125);
        EXPECT_EQ(Module->MessdatenEREIGNIS->asString(), QStringLiteral("Speicherzyklus"));
        EXPECT_TRUE(Module->MessdatenFEHLER->isNull());
    }
    m.close();

    TRunValues v;
    Module->ReadRunValues(high, v);
    ASSERT_EQ(v.Count, 3);
    EXPECT_EQ(v.ZeitStd, (std::vector<double>{0.25, 0.5, 0.75}));
    // Channel 1 of the third record (index 2): 3 * 100 + 1 + 0.125 = 301.125.
    EXPECT_DOUBLE_EQ(v.I[1][2], 301.125);
    // First record: 125.5 + 1.
    EXPECT_DOUBLE_EQ(v.Temp[0], 126.5);
    // Times come back as days since the code's base day plus the fraction of the day; record 1
    // lies at T0 + 60 s, so 8 * 60 + 1 = 481 minutes of 1440.
    EXPECT_DOUBLE_EQ(v.Zeitpunkt[0], QDate(1899, 12, 30).daysTo(T0.date()) + (8 * 60 + 1) / 1440.0);
    // The low key sees only its own record, not the high key's three.
    Module->ReadRunValues(low, v);
    EXPECT_EQ(v.Count, 1);
}

TEST_P(OrderDb, TheFirstAndLastMeasurementTimesFollowTheRecords)
{
    const qint32 key = newOrder(QStringLiteral("T1"));
    // Records go in with their times out of order; the first and last times must follow the times,
    // T0 and T0 + 7200 s.
    Module->InsertMeasurement(record(key, 2, T0.addSecs(3600)));
    Module->InsertMeasurement(record(key, 1, T0));
    Module->InsertMeasurement(record(key, 3, T0.addSecs(7200)));
    // A record's insert leaves the order row alone; the run state the client writes next brings the times.
    Module->Auftraege.reReadRows();
    ASSERT_TRUE(Module->Auftraege.locate(QStringLiteral("AUFTRAGKEY"), key));
    EXPECT_TRUE(Module->AuftraegeLETZTE_MESSUNG->isNull());
    TVersuchskopf order;
    ASSERT_TRUE(Module->LoadOrderByKey(key, order));
    order.ANZAHLDATENSAETZE = 3;
    ASSERT_TRUE(Module->UpdateOrder(order));
    Module->Auftraege.reReadRows();
    ASSERT_TRUE(Module->Auftraege.locate(QStringLiteral("AUFTRAGKEY"), key));
    EXPECT_EQ(Module->AuftraegeERSTE_MESSUNG->asDateTime(), T0);
    EXPECT_EQ(Module->AuftraegeLETZTE_MESSUNG->asDateTime(), T0.addSecs(7200));
    // The display text shows day, month, year, hours and minutes without seconds.
    EXPECT_EQ(Module->AuftraegeLETZTE_MESSUNG->displayText(), QStringLiteral("01.03.2026 10:00"));
}

TEST_P(OrderDb, ARecordSentTwiceKeepsTheStoredOneAndOverlongTextsAreCut)
{
    TMessdaten m = record(5, 1, T0);
    // 100 characters for EREIGNIS and 7 for STATUS, so both exceed their columns (cut to 80 and 6
    // below).
    m.EREIGNIS = QString(100, QLatin1Char('e'));
    m.STATUS = QStringLiteral("1234567");
    Module->InsertMeasurement(m);
    // The stand sends the record again with other values: the first one stays.
    m.TEMP = 99;
    m.EREIGNIS = QStringLiteral("zweiter");
    // Same key and SATZNR again; no error, and no second row.
    Module->InsertMeasurement(m);
    EXPECT_TRUE(Sink.Errors.isEmpty()) << Sink.Errors.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from MESSDATEN")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("select TEMP from MESSDATEN")).toDouble(), record(5, 1, T0).TEMP);
    EXPECT_EQ(scalar(QStringLiteral("select EREIGNIS from MESSDATEN")).toString(),
              QString(80, QLatin1Char('e')));
    EXPECT_EQ(scalar(QStringLiteral("select STATUS from MESSDATEN")).toString(), QStringLiteral("123456"));
}

TEST_P(OrderDb, UpdateOrderWritesTheRunStateAndSkipsKeyZero)
{
    const qint32 key = newOrder(QStringLiteral("U1"));
    TVersuchskopf r;
    ASSERT_TRUE(Module->LoadOrderByKey(key, r));
    r.BEDIENER = QStringLiteral("P.Alpha");
    r.DATUM = T0;
    r.ANZAHLDATENSAETZE = 42;
    r.RESTZEIT_POS = 10.5;
    r.RESTZEIT_NEG = 20.25;
    // Status 8 is written as its name, checked as text below.
    r.Status = 8;
    ASSERT_TRUE(Module->UpdateOrder(r));
    TVersuchskopf back;
    ASSERT_TRUE(Module->LoadOrderByKey(key, back));
    EXPECT_EQ(back.BEDIENER, QStringLiteral("P.Alpha"));
    EXPECT_EQ(back.ANZAHLDATENSAETZE, 42);
    EXPECT_DOUBLE_EQ(back.RESTZEIT_NEG, 20.25);
    EXPECT_EQ(scalar(QStringLiteral("select STATUS from AUFTRAEGE where AUFTRAGKEY = ?"), {key}).toString(),
              QStringLiteral("Temperatur-Kennlinie"));
    TVersuchskopf none;
    none.ANZAHLDATENSAETZE = 99;
    // Key 0 counts as success but writes no row.
    EXPECT_TRUE(Module->UpdateOrder(none));
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from AUFTRAEGE where ANZAHLDATENSAETZE = 99")).toInt(),
              0);
    // A status index outside the table is refused, not read past the table.
    r.Status = 10;
    EXPECT_FALSE(Module->UpdateOrder(r));
    EXPECT_EQ(Sink.Errors, QStringList{QStringLiteral("Fehler in UPDAuftrag")});
}

TEST_P(OrderDb, ANewOrderGetsItsDefaultsAndPostsEmptyTextsAsNull)
{
    TDataset &a = Module->Auftraege;
    a.insert();
    // Set before the defaults, and cleared by them.
    Module->AuftraegeBT03->setValue(QStringLiteral("schon da"));
    Module->SetNewOrderDefaults();
    EXPECT_EQ(Module->AuftraegeVERSUCHSNR->asString(), QStringLiteral("***"));
    EXPECT_EQ(Module->AuftraegeTEILENR->asString(), QStringLiteral("B00"));
    EXPECT_EQ(Module->AuftraegeDATUM->asDateTime().date(), QDate::currentDate());
    EXPECT_EQ(Module->AuftraegeU_SOLL->asFloat(), 20);
    EXPECT_EQ(Module->AuftraegeI_MAX_POS->asFloat(), 1000);
    EXPECT_EQ(Module->AuftraegeT_MAX->asFloat(), 150);
    EXPECT_EQ(Module->AuftraegeT_SOLL->asFloat(), 8);
    EXPECT_EQ(Module->AuftraegeTEMPREGELUNG_AKTIV->asInteger(), 1);
    EXPECT_EQ(Module->AuftraegeSPEICHERFREQ->asInteger(), 5);
    EXPECT_EQ(Module->AuftraegeDAUER_POS->asInteger(), 1000);
    EXPECT_EQ(Module->AuftraegeDAUER_NEG->asInteger(), 1000);
    EXPECT_EQ(Module->AuftraegeSTATUS->asString(), QStringLiteral("Angelegt"));
    EXPECT_EQ(Module->AuftraegeANZAHLDATENSAETZE->asInteger(), 0);
    EXPECT_TRUE(Module->AuftraegeBT03->isNull());
    // Restlaufzeit counts a NULL RESTZEIT_POS as 0.
    EXPECT_EQ(Module->AuftraegeRestlaufzeit->asFloat(), 0);
    EXPECT_TRUE(Module->AuftraegeRESTZEIT_POS->isNull());
    Module->AuftraegeVERSUCHSNR->setValue(QStringLiteral("N1"));
    // An empty text posts as NULL, checked below together with BT03 and RESTZEIT_POS.
    Module->AuftraegeBEZEICHNUNG->setValue(QString());
    ASSERT_TRUE(a.post());
    const qint32 key = Module->AuftraegeAUFTRAGKEY->asInteger();
    EXPECT_EQ(
        scalar(QStringLiteral("select count(*) from AUFTRAEGE where AUFTRAGKEY = ? and BEZEICHNUNG is null "
                              "and BT03 is null and RESTZEIT_POS is null"),
               {key})
            .toInt(),
        1);
    // Released: remaining hours from the planned ones, Restlaufzeit their sum.
    a.edit();
    Module->AuftraegeSTATUS->setValue(StatusNames[1]);
    Module->AuftraegeRESTZEIT_POS->setValue(Module->AuftraegeDAUER_POS->asInteger());
    Module->AuftraegeRESTZEIT_NEG->setValue(500);
    // 1000 planned hours plus 500 gives 1500.
    EXPECT_EQ(Module->AuftraegeRestlaufzeit->asFloat(), 1500);
    ASSERT_TRUE(a.post());
}

TEST_P(OrderDb, DeletingAnOrderAndItsMeasurements)
{
    const qint32 key = newOrder(QStringLiteral("D1"));
    const qint32 other = newOrder(QStringLiteral("D2"));
    for (int s = 1; s <= 5; ++s) {
        Module->InsertMeasurement(record(key, s, T0.addSecs(s)));
        Module->InsertMeasurement(record(other, s, T0.addSecs(s)));
    }
    TDataset &a = Module->Auftraege;
    // The third argument lets "d1" find D1, so the lookup ignores case.
    ASSERT_TRUE(a.locate(QStringLiteral("VERSUCHSNR"), QStringLiteral("d1"), true));
    ASSERT_TRUE(a.deleteRecord());
    // Deleting the order row does not remove its records; DeleteMeasurements is called for that
    // and leaves the other order's five.
    Module->DeleteMeasurements(key);
    EXPECT_TRUE(Sink.Errors.isEmpty());
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from MESSDATEN where AUFTRAGKEY = ?"), {key}).toInt(),
              0);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from MESSDATEN where AUFTRAGKEY = ?"), {other}).toInt(),
              5);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from AUFTRAEGE")).toInt(), 1);
    // The dataset also drops the deleted row.
    EXPECT_EQ(a.recordCount(), 1);
}

TEST_P(OrderDb, RestlaufzeitCountsNullAsZero)
{
    newOrder(QStringLiteral("R1"));
    EXPECT_TRUE(Module->AuftraegeRESTZEIT_POS->isNull());
    EXPECT_EQ(Module->AuftraegeRestlaufzeit->asFloat(), 0.0);
}

TEST_P(OrderDb, TheEvaluationAndTheEditorSeeWhatTheClientCommitted)
{
    // Three modules on one database, as the three programs would have it.
    TDMzARv evaluation, editor;
    // Each module has a connection of its own, as a separate program would.
    ASSERT_NO_THROW(evaluation.DataModuleCreate());
    ASSERT_NO_THROW(editor.DataModuleCreate());
    editor.Auftraege.insert();
    editor.SetNewOrderDefaults();
    editor.AuftraegeVERSUCHSNR->setValue(QStringLiteral("M1"));
    ASSERT_TRUE(editor.Auftraege.post());
    const qint32 key = editor.AuftraegeAUFTRAGKEY->asInteger();
    for (int s = 1; s <= 3; ++s)
        Module->InsertMeasurement(record(key, s, T0.addSecs(s)));
    TVersuchskopf r;
    ASSERT_TRUE(evaluation.LoadOrderByNumber(QStringLiteral("M1"), r));
    evaluation.Messdaten.setParam(QStringLiteral("AUFTRAGKEY"), r.AUFTRAGKEY);
    evaluation.Messdaten.open();
    EXPECT_EQ(evaluation.Messdaten.recordCount(), 3);
    Module->InsertMeasurement(record(key, 4, T0.addSecs(4)));
    // Without reopen the open dataset would keep its three rows; after it the fourth committed
    // record shows.
    evaluation.Messdaten.reopen();
    EXPECT_EQ(evaluation.Messdaten.recordCount(), 4);
}

// ------------------------------------------------------------------------------------------------------

class OrderDbTrace : public OrderDb
{
protected:
    // No connection in setUp, so a test can set DebugSQL and the environment before the module
    // connects.
    bool connectInSetUp() const override { return false; }
};

INSTANTIATE_TEST_SUITE_P(Db, OrderDbTrace, testing::Values(TDbKind::Embedded, TDbKind::Server), DbKindName);

TEST_P(OrderDbTrace, DebugSqlWritesTheTraceIntoTheLogButNeverThePassword)
{
    // The value is saved so the change below can be undone; it is changed, and so restored, only
    // for the embedded engine.
    const QByteArray savedPassword = qgetenv("ISC_PASSWORD");
    if (GetParam() == TDbKind::Embedded)
        qputenv("ISC_PASSWORD", "Geheim-4711"); // the embedded engine ignores it; the trace must too
    const QString password = qEnvironmentVariable("ISC_PASSWORD");
    CloseLogFile(); // the log of an earlier test lies in its own folder
    // Set before DataModuleCreate so the connect itself is traced ("Connect" is expected below).
    DebugSQL = true;
    Module = std::make_unique<TDMzARv>();
    ASSERT_NO_THROW(Module->DataModuleCreate());
    newOrder(QStringLiteral("L1"));
    Module->InsertMeasurement(record(1, 1, T0));
    // The log is written out before its files are read.
    FlushLog();
    DebugSQL = false;
    QString log;
    // Every log file in the folder is read and decoded as Windows-1252.
    for (const QFileInfo &f : QDir(CommonAppPath).entryInfoList({QStringLiteral("*.Log")}, QDir::Files)) {
        QFile file(f.absoluteFilePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        log += FromCp1252(file.readAll());
    }
    EXPECT_TRUE(log.contains(QStringLiteral("insert into AUFTRAEGE"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("INS_MESSDATENSATZ")));
    EXPECT_TRUE(log.contains(QStringLiteral("Commit")));
    EXPECT_TRUE(log.contains(QStringLiteral("Fetch")));
    EXPECT_TRUE(log.contains(QStringLiteral("Connect")));
    // Without a password there is nothing to look for; when there is one, neither the log nor the
    // settings file may hold it.
    if (!password.isEmpty()) {
        EXPECT_FALSE(log.contains(password));
        EXPECT_FALSE(fixture().readIni().contains(password.toUtf8()));
    }
    if (GetParam() == TDbKind::Embedded)
        qputenv("ISC_PASSWORD", savedPassword);
}

TEST_P(OrderDbTrace, WithoutDebugSqlNothingIsTraced)
{
    CloseLogFile();
    DebugSQL = false;
    Module = std::make_unique<TDMzARv>();
    ASSERT_NO_THROW(Module->DataModuleCreate());
    newOrder(QStringLiteral("L2"));
    FlushLog();
    for (const QFileInfo &f : QDir(CommonAppPath).entryInfoList({QStringLiteral("*.Log")}, QDir::Files)) {
        QFile file(f.absoluteFilePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Compared as bytes, so the check does not depend on decoding.
        EXPECT_FALSE(file.readAll().contains("insert into AUFTRAEGE"));
    }
}

TEST_P(OrderDb, MeasurementRowsCanBeEditedAndDeletedThroughTheirDataset)
{
    for (int s = 1; s <= 3; ++s)
        Module->InsertMeasurement(record(9, s, T0.addSecs(s)));
    TDataset &m = Module->Messdaten;
    m.setParam(QStringLiteral("AUFTRAGKEY"), 9);
    m.open();
    // Row numbers start at 0, so this is the record with SATZNR 2.
    m.setRecNo(1);
    m.edit();
    Module->MessdatenTEMP->setValue(-40.5);
    Module->MessdatenFEHLER->setValue(QStringLiteral("Haube offen  2"));
    ASSERT_TRUE(m.post());
    EXPECT_EQ(
        scalar(QStringLiteral("select TEMP from MESSDATEN where AUFTRAGKEY = 9 and SATZNR = 2")).toDouble(),
        -40.5);
    // The neighbouring record keeps its TEMP: only the edited row changed.
    EXPECT_EQ(
        scalar(QStringLiteral("select TEMP from MESSDATEN where AUFTRAGKEY = 9 and SATZNR = 1")).toDouble(),
        126.5);
    // The row is read again from the database, showing the double space in FEHLER was stored as
    // given.
    ASSERT_TRUE(m.refreshRecord());
    EXPECT_EQ(Module->MessdatenFEHLER->asString(), QStringLiteral("Haube offen  2"));
    m.first();
    // After the first row is deleted the cursor moves to the next one, SATZNR 2.
    ASSERT_TRUE(m.deleteRecord());
    EXPECT_EQ(m.recordCount(), 2);
    EXPECT_EQ(Module->MessdatenSATZNR->asInteger(), 2);
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from MESSDATEN where AUFTRAGKEY = 9")).toInt(), 2);
    // Cancelling an edit restores the row.
    m.edit();
    Module->MessdatenTEMP->setValue(1.0);
    // Cancel restores the value posted before, not the 1.0 set in the edit.
    m.cancel();
    EXPECT_EQ(Module->MessdatenTEMP->asFloat(), -40.5);
}
