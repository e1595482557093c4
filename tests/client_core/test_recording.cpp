// The D replies on their road into a real Firebird database: the record, the order moved on, the log
// line, the order's run state; and a database that refuses records for a while (shut down with gfix)
// loses none of them.

#include "connectiontest.h"
#include "localzone.h"
#include "xrlib_str.h"

#include "xrlib_log.h"

#include <QDir>
#include <QFile>

namespace {

QString dPayload(int key, int number, const QString &status = QStringLiteral("S5"), int event = 1,
                 int extra = 123, int temp = 1523)
{
    QStringList f;
    f << QString::number(key) << QString::number(number)
      << DateTimeToStamp(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)).addSecs(300 * number)) << status
      << QString::number(event) << QStringLiteral("0") << QString::number(extra) << QStringLiteral("7200")
      << QStringLiteral("1800") << QString::number(temp);
    for (int i = 1; i <= 18; ++i)
        f << QString::number(i * 10000 + number);
    f << QStringLiteral("201") << QStringLiteral("-202");
    return QLatin1Char('D') + f.join(QLatin1Char(',')) + QLatin1Char('#');
}

class Recording : public TDbConnectionTest<>
{
protected:
    void SetUp() override
    {
        TDbConnectionTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Key = insertCurrentOrder(TTestOrder::Bare(QStringLiteral("V1001"), 10, 5, 5));
        ASSERT_GT(Key, 0);
        SpoolFile = Datapath + QStringLiteral("/Messdaten.spool");
        makeConnection(0);
    }
    // A record reply to "D;", after a status reply that registered the record's order and reported its
    // number among the stand's records.
    void feed(const QString &text)
    {
        const QStringList f = text.mid(1).split(QLatin1Char(','));
        m_conn->StandOrderKey = f.value(0).toInt();
        m_conn->StandRecordCount = std::max<qint64>(m_conn->StandRecordCount, f.value(1).toInt());
        m_conn->ExpectedLetter = QLatin1Char('D');
        m_conn->Busy = true;
        AppendReceived(m_conn->ReceiveBuffer, text);
        m_conn->ParseReply();
    }
    int count(int key)
    {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM MESSDATEN WHERE AUFTRAGKEY = ?"), {key}).toInt();
    }
    // Records 1 and 2 stored; the database goes away between the insert of record 2 and the update of
    // the order, so the update waits in its file.
    void storeTwoAndLoseTheSecondUpdate()
    {
        feed(dPayload(Key, 1));
        Hooks.OnAddLogLine = [&](const QString &text) {
            if (text.startsWith(QStringLiteral("UPDA:")))
                shutDown();
        };
        feed(dPayload(Key, 2));
        Hooks.OnAddLogLine = nullptr;
    }
    // The client ends; the next one starts with the database back and loads the order as the database
    // holds it.
    void restartTheClient()
    {
        dropConnection();
        Module.reset();
        bringOnline();
        Module = std::make_unique<TDMzARv>();
        ASSERT_NO_THROW(Module->DataModuleCreate());
        ASSERT_TRUE(Module->LoadOrderByKey(Key, CurrentOrder));
        ASSERT_EQ(CurrentOrder.ANZAHLDATENSAETZE, 1);
        makeConnection(0);
    }
    void shutDown()
    {
        gfix(
            {QStringLiteral("-shut"), QStringLiteral("full"), QStringLiteral("-force"), QStringLiteral("0")});
    }
    void bringOnline() { gfix({QStringLiteral("-online")}); }

    qint32 Key = 0;
    QString SpoolFile;
};

INSTANTIATE_TEST_SUITE_P(Db, Recording, testing::Values(TDbKind::Embedded), DbKindName);

} // namespace

TEST_P(Recording, RecordIsStoredAndMovesTheOrderOn)
{
    m_conn->FetchRecord = true;
    feed(dPayload(Key, 1));
    EXPECT_FALSE(m_conn->FetchRecord);
    EXPECT_EQ(m_conn->StandOrderKey, Key);
    EXPECT_EQ(m_conn->StandOrderStatus, 5);
    ASSERT_EQ(count(Key), 1) << Sink.Errors.join('|').toStdString();
    const QVariantList k{Key};
    EXPECT_DOUBLE_EQ(scalar(QStringLiteral("SELECT TEMP FROM MESSDATEN WHERE AUFTRAGKEY = ?"), k).toDouble(),
                     152.3);
    EXPECT_DOUBLE_EQ(scalar(QStringLiteral("SELECT I18 FROM MESSDATEN WHERE AUFTRAGKEY = ?"), k).toDouble(),
                     18.0001);
    EXPECT_DOUBLE_EQ(scalar(QStringLiteral("SELECT U2 FROM MESSDATEN WHERE AUFTRAGKEY = ?"), k).toDouble(),
                     -20.2);
    EXPECT_DOUBLE_EQ(
        scalar(QStringLiteral("SELECT ZEIT_STD FROM MESSDATEN WHERE AUFTRAGKEY = ?"), k).toDouble(), 12.5);
    EXPECT_EQ(scalar(QStringLiteral("SELECT STATUS FROM MESSDATEN WHERE AUFTRAGKEY = ?"), k).toString(),
              QStringLiteral("S5"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT EREIGNIS FROM MESSDATEN WHERE AUFTRAGKEY = ?"), k).toString(),
              EventTexts[1] + QStringLiteral(" [23]"));
    EXPECT_TRUE(
        scalar(QStringLiteral("SELECT FEHLER FROM MESSDATEN WHERE AUFTRAGKEY = ?"), k).toString().isEmpty());

    const QDateTime first(QDate(2026, 1, 2), QTime(3, 9, 5));
    EXPECT_EQ(CurrentOrder.DATUM, first);
    EXPECT_EQ(CurrentOrder.Status, 5);
    EXPECT_EQ(CurrentOrder.ANZAHLDATENSAETZE, 1);
    EXPECT_EQ(Hooks.RecordCount, 1);
    const QStringList upda = Hooks.logOf(0).filter(QStringLiteral("UPDA:"));
    ASSERT_EQ(upda.size(), 1);
    const QChar s = ListSeparator();
    EXPECT_TRUE(upda[0].startsWith(QStringLiteral("UPDA:") + QString::number(Key) + s + QLatin1Char('1') + s +
                                   QStringLiteral("02.01.2026 03:09:05") + s + FloatToStrDec(152.3, 1) + s))
        << upda[0].toStdString();
    EXPECT_TRUE(upda[0].endsWith(s + EventTexts[1] + QStringLiteral(" [23]"))) << upda[0].toStdString();
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT ANZAHLDATENSAETZE FROM AUFTRAEGE WHERE AUFTRAGKEY = ?"), k).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT STATUS FROM AUFTRAEGE WHERE AUFTRAGKEY = ?"), k).toString(),
              StatusNames[5]);
    EXPECT_EQ(scalar(QStringLiteral("SELECT DATUM FROM AUFTRAEGE WHERE AUFTRAGKEY = ?"), k).toDate(),
              first.date());

    // A later record leaves the date of the run as it is.
    feed(dPayload(Key, 2, QStringLiteral("S4")));
    EXPECT_EQ(CurrentOrder.DATUM, first);
    EXPECT_EQ(CurrentOrder.ANZAHLDATENSAETZE, 2);
    EXPECT_EQ(CurrentOrder.Status, 4);
    EXPECT_EQ(count(Key), 2);
    EXPECT_TRUE(Sink.Errors.isEmpty()) << Sink.Errors.join('\n').toStdString();
}

TEST_P(Recording, ErrorRecordTexts)
{
    QString d = dPayload(Key, 1);
    d.replace(QStringLiteral(",1,0,123,"), QStringLiteral(",1,2,5,"));
    feed(d);
    const QVariantList k{Key};
    EXPECT_EQ(scalar(QStringLiteral("SELECT FEHLER FROM MESSDATEN WHERE AUFTRAGKEY = ?"), k).toString(),
              ErrorTexts[2] + QStringLiteral("  5"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT EREIGNIS FROM MESSDATEN WHERE AUFTRAGKEY = ?"), k).toString(),
              EventTexts[1]);
}

// The stand registered another order than the one shown (its load is still to come): the record is
// stored under its own order, with the hours of that order's run, and does not move the current one.
TEST_P(Recording, RecordOfAnotherOrderIsStoredButDoesNotMoveTheCurrentOne)
{
    const qint32 other = Env.insertOrder(TTestOrder::Bare(QStringLiteral("V1002"), 40, 20, 5));
    ASSERT_GT(other, 0);
    feed(dPayload(other, 7));
    EXPECT_EQ(count(other), 1);
    EXPECT_DOUBLE_EQ(
        scalar(QStringLiteral("SELECT ZEIT_STD FROM MESSDATEN WHERE AUFTRAGKEY = ?"), {other}).toDouble(),
        40 + 20 - 2.5);
    EXPECT_EQ(CurrentOrder.ANZAHLDATENSAETZE, 0);
    EXPECT_FALSE(CurrentOrder.DATUM.isValid());
    EXPECT_TRUE(Hooks.logOf(0).filter(QStringLiteral("UPDA:")).isEmpty());
    EXPECT_EQ(Hooks.logOf(0).filter(QStringLiteral("gehört zu Auftrag %1").arg(other)).size(), 1);
}

// A client that meets its first records while the database does not answer cannot read their order:
// the records wait in the spool with the stand's remaining seconds, across a restart of the client, and
// get their hours from the order once it can be read (10 + 5 h less 2 h and 0.5 h left: 12.5 h, not the
// -2.5 h of an order that is not loaded). A spool line of an earlier version, with its hours, is read too.
TEST_P(Recording, HoursOfARecordComeFromItsOrderAlsoWhenItCouldNotBeReadAtFirst)
{
    CurrentOrder = TVersuchskopf();
    shutDown();
    feed(dPayload(Key, 1));
    feed(dPayload(Key, 2));
    ASSERT_EQ(m_recorder->spooledCount(), 2);
    EXPECT_GE(Sink.Errors.count(QStringLiteral("Fehler in INSMessdaten")), 1);
    {
        QFile spool(SpoolFile);
        ASSERT_TRUE(spool.open(QIODevice::ReadOnly));
        const QByteArray text = spool.readAll();
        spool.close();
        ASSERT_TRUE(spool.open(QIODevice::Append));
        EXPECT_FALSE(text.contains("ZEIT_STD")) << text.toStdString();
        EXPECT_EQ(text.count("\"RESTPOS_S\":7200"), 2) << text.toStdString();
        // Written by the earlier version during the same outage.
        TMessdaten earlier;
        earlier.AUFTRAGKEY = Key;
        earlier.SATZNR = 3;
        earlier.ZEIT_STD = 7.25;
        earlier.STATUS = QStringLiteral("S5");
        QByteArray line = TRecordSpool::encode(earlier);
        ASSERT_TRUE(line.contains("\"ZEIT_STD\":7.25")) << line.toStdString();
        spool.write(line + "\r\n");
    }
    makeConnection(0);
    ASSERT_EQ(m_recorder->spooledCount(), 3);
    m_recorder->Idle();
    EXPECT_EQ(m_recorder->spooledCount(), 3);
    bringOnline();
    m_recorder->Idle();
    EXPECT_EQ(m_recorder->spooledCount(), 0);
    const QString hours = QStringLiteral("SELECT ZEIT_STD FROM MESSDATEN WHERE AUFTRAGKEY = ? AND SATZNR = ?");
    EXPECT_DOUBLE_EQ(scalar(hours, {Key, 1}).toDouble(), 12.5);
    EXPECT_DOUBLE_EQ(scalar(hours, {Key, 2}).toDouble(), 12.5);
    EXPECT_DOUBLE_EQ(scalar(hours, {Key, 3}).toDouble(), 7.25);

    // With the order loaded, a record of an outage has its hours at once.
    ASSERT_TRUE(Module->LoadOrderByKey(Key, CurrentOrder));
    shutDown();
    feed(dPayload(Key, 4));
    ASSERT_EQ(m_recorder->spooledCount(), 1);
    bringOnline();
    m_recorder->Idle();
    EXPECT_EQ(m_recorder->spooledCount(), 0);
    EXPECT_DOUBLE_EQ(scalar(hours, {Key, 4}).toDouble(), 12.5);
}

// The order is deleted in the order editor while it runs, or the stand registered a key the database
// never held: its records are put aside beside the spool, none lost and none written for an order that
// is not there, and the operator is told once.
TEST_P(Recording, RecordsOfAnOrderGoneFromTheDatabaseArePutAsideAndSaidOnce)
{
    const QString rejectedFile = Datapath + QStringLiteral("/Messdaten.rejected");
    const auto keptInFile = [&] {
        QList<QPair<int, int>> kept;
        QFile file(rejectedFile);
        if (!file.open(QIODevice::ReadOnly))
            return kept;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine().trimmed();
            TSpooledRecord r;
            if (!line.isEmpty() && TRecordSpool::decode(line, r))
                kept << qMakePair(int(r.Record.AUFTRAGKEY), int(r.Record.SATZNR));
        }
        return kept;
    };
    const QString gone = QStringLiteral("Auftrag %1 ist nicht mehr in der Datenbank: seine Datensätze "
                                        "werden in %2 abgelegt");
    feed(dPayload(Key, 1));
    ASSERT_EQ(count(Key), 1);
    isql(QStringLiteral("DELETE FROM AUFTRAEGE WHERE AUFTRAGKEY = %1;\nCOMMIT;\n").arg(Key));
    for (int n = 2; n <= 4; ++n)
        feed(dPayload(Key, n));
    EXPECT_EQ(count(Key), 1);
    EXPECT_EQ(m_recorder->spooledCount(), 0);
    EXPECT_EQ(Sink.Errors.count(gone.arg(Key).arg(rejectedFile)), 1) << Sink.Errors.join('|').toStdString();
    EXPECT_EQ(Sink.Errors.filter(QStringLiteral("UPDAuftrag")).size(), 0);
    // The stand protocol goes on: the stand's records are fetched, not asked for again and again.
    EXPECT_EQ(CurrentOrder.ANZAHLDATENSAETZE, 4);
    QList<QPair<int, int>> expected{{Key, 2}, {Key, 3}, {Key, 4}};
    EXPECT_EQ(keptInFile(), expected);

    // A key the database never held, met while no order is loaded.
    const qint32 never = Key + 77;
    CurrentOrder = TVersuchskopf();
    feed(dPayload(never, 1));
    feed(dPayload(never, 2));
    EXPECT_EQ(count(never), 0);
    EXPECT_EQ(Sink.Errors.count(gone.arg(never).arg(rejectedFile)), 1);
    expected << qMakePair(int(never), 1) << qMakePair(int(never), 2);
    EXPECT_EQ(keptInFile(), expected);
}

TEST_P(Recording, UnreadableRecordsAreNotStored)
{
    feed(dPayload(Key, 1, QStringLiteral("5")));
    EXPECT_EQ(m_conn->StandOrderKey, Key);
    feed(dPayload(0, 1));
    EXPECT_EQ(m_conn->StandOrderKey, 0);
    feed(dPayload(-4, 1));
    EXPECT_EQ(count(Key), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM MESSDATEN")).toInt(), 0);
    EXPECT_EQ(CurrentOrder.ANZAHLDATENSAETZE, 0);
}

TEST_P(Recording, RefusedRecordsWaitInTheSpoolAndAreStoredInOrderFirst)
{
    feed(dPayload(Key, 1));
    shutDown();
    feed(dPayload(Key, 2));
    feed(dPayload(Key, 3));
    EXPECT_EQ(Sink.Errors.count(QStringLiteral("Fehler in INSMessdaten")), 2);
    EXPECT_EQ(m_recorder->spooledCount(), 2);
    EXPECT_TRUE(QFile::exists(SpoolFile));
    // The stand protocol goes on as before: the order counts the records it was given.
    EXPECT_EQ(CurrentOrder.ANZAHLDATENSAETZE, 3);
    bringOnline();
    feed(dPayload(Key, 4));
    EXPECT_EQ(m_recorder->spooledCount(), 0);
    EXPECT_FALSE(QFile::exists(SpoolFile));
    EXPECT_EQ(count(Key), 4);
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT MAX(SATZNR) - MIN(SATZNR) FROM MESSDATEN WHERE AUFTRAGKEY = ?"), {Key})
            .toInt(),
        3);
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT ANZAHLDATENSAETZE FROM AUFTRAEGE WHERE AUFTRAGKEY = ?"), {Key}).toInt(),
        4);
    EXPECT_EQ(Sink.Errors.count(QStringLiteral("Fehler in INSMessdaten")), 2);
}

TEST_P(Recording, SpoolSurvivesARestartOfTheClient)
{
    shutDown();
    feed(dPayload(Key, 1));
    feed(dPayload(Key, 2));
    EXPECT_EQ(m_recorder->spooledCount(), 2);
    // The client ends; the next one finds the records and stores them once the database answers.
    makeConnection(0);
    EXPECT_EQ(m_recorder->spooledCount(), 2);
    m_recorder->Idle();
    EXPECT_EQ(m_recorder->spooledCount(), 2);
    bringOnline();
    m_recorder->Idle();
    EXPECT_EQ(m_recorder->spooledCount(), 0);
    EXPECT_EQ(count(Key), 2);
}

TEST_P(Recording, RecordStoredAlreadyIsNotStoredAgain)
{
    feed(dPayload(Key, 1, QStringLiteral("S2"), 1, 0, 1000));
    // As after a crash between the insert and the rewrite of the spool: the record is in both.
    m_recorder.reset();
    {
        TRecordSpool spool(SpoolFile);
        TMessdaten again;
        again.AUFTRAGKEY = Key;
        again.SATZNR = 1;
        again.TEMP = 999.0;
        ASSERT_TRUE(spool.append(again));
        TMessdaten next = again;
        next.SATZNR = 2;
        next.TEMP = 20.0;
        ASSERT_TRUE(spool.append(next));
    }
    makeConnection(0);
    EXPECT_TRUE(m_recorder->replaySpool());
    EXPECT_EQ(count(Key), 2);
    EXPECT_DOUBLE_EQ(
        scalar(QStringLiteral("SELECT TEMP FROM MESSDATEN WHERE AUFTRAGKEY = ? AND SATZNR = 1"), {Key})
            .toDouble(),
        100.0);

    // The stand sends a record again that the order already counts.
    CurrentOrder.ANZAHLDATENSAETZE = 2;
    feed(dPayload(Key, 2, QStringLiteral("S2"), 1, 0, 555));
    EXPECT_DOUBLE_EQ(
        scalar(QStringLiteral("SELECT TEMP FROM MESSDATEN WHERE AUFTRAGKEY = ? AND SATZNR = 2"), {Key})
            .toDouble(),
        20.0);
}

TEST_P(Recording, OrderUpdateRefusedDuringAnOutageIsWrittenOnceTheDatabaseIsBack)
{
    shutDown();
    feed(dPayload(Key, 1));
    EXPECT_TRUE(Sink.Errors.contains(QStringLiteral("Fehler in UPDAuftrag")));
    bringOnline();
    m_recorder->Idle();
    EXPECT_EQ(count(Key), 1);
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT ANZAHLDATENSAETZE FROM AUFTRAEGE WHERE AUFTRAGKEY = ?"), {Key}).toInt(),
        1);
}

// The client ends (or crashes) after a record was stored but before the order's run state reached the
// database. The next client writes that run state: otherwise the order lags one record behind for good
// (at the end of a run no record follows to carry it) and every status cycle asks the stand for a record.
TEST_P(Recording, OrderUpdateLeftOverByAnEndedClientIsWrittenByTheNextOne)
{
    storeTwoAndLoseTheSecondUpdate();
    EXPECT_TRUE(Sink.Errors.contains(QStringLiteral("Fehler in UPDAuftrag")));
    EXPECT_EQ(m_recorder->spooledCount(), 0);
    EXPECT_EQ(m_recorder->orderUpdateFileName(), Datapath + QStringLiteral("/Messdaten.auftrag"));
    EXPECT_TRUE(QFile::exists(m_recorder->orderUpdateFileName()));

    restartTheClient();
    if (HasFatalFailure())
        return;
    m_recorder->Idle();
    EXPECT_EQ(count(Key), 2);
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT ANZAHLDATENSAETZE FROM AUFTRAEGE WHERE AUFTRAGKEY = ?"), {Key}).toInt(),
        2);
    EXPECT_EQ(CurrentOrder.ANZAHLDATENSAETZE, 2);

    // Written once: a third client has nothing left to do.
    EXPECT_FALSE(QFile::exists(m_recorder->orderUpdateFileName()));
    makeConnection(0);
    EXPECT_FALSE(m_recorder->orderUpdatePending());
}

// While that left-over update waits, the order read after the restart counts fewer records than the
// database holds. A record the stand sends again then is still recognised: the stored one stays.
TEST_P(Recording, RecordSentAgainWhileALeftOverUpdateWaitsKeepsTheStoredOne)
{
    storeTwoAndLoseTheSecondUpdate();
    restartTheClient();
    if (HasFatalFailure())
        return;
    Hooks.Log.clear();
    feed(dPayload(Key, 2, QStringLiteral("S5"), 1, 123, 999));
    EXPECT_EQ(Hooks.logOf(0)
                  .filter(QStringLiteral("Datensatz 2 von Auftrag %1 ist schon gespeichert").arg(Key))
                  .size(),
              1)
        << Hooks.logOf(0).join('\n').toStdString();
    EXPECT_DOUBLE_EQ(
        scalar(QStringLiteral("SELECT TEMP FROM MESSDATEN WHERE AUFTRAGKEY = ? AND SATZNR = 2"), {Key})
            .toDouble(),
        152.3);
    EXPECT_EQ(count(Key), 2);
    EXPECT_EQ(CurrentOrder.ANZAHLDATENSAETZE, 2);
}

// A record that the database, in working order otherwise, refuses for good (a constraint, a trigger)
// must not hold up every newer record behind it: after a few refusals it is put aside in a file of its
// own, kept in the spool's line format, and the records behind it are stored in order.
TEST_P(Recording, RecordRefusedForGoodIsPutAsideAndTheNewerOnesAreStored)
{
    const struct
    {
        const char *name;
        QString refuse; // makes the database refuse records with TEMP 500 °C or more
        QString allow;
    } cases[] = {
        {"check constraint",
         QStringLiteral("ALTER TABLE MESSDATEN ADD CONSTRAINT CK_TEMP CHECK (TEMP < 500);\nCOMMIT;\n"),
         QStringLiteral("ALTER TABLE MESSDATEN DROP CONSTRAINT CK_TEMP;\nCOMMIT;\n")},
        {"trigger exception",
         QStringLiteral(
             "CREATE EXCEPTION E_ZU_HEISS 'zu heiss';\nSET TERM ^ ;\n"
             "CREATE TRIGGER MESSDATEN_BI_TEMP FOR MESSDATEN ACTIVE BEFORE INSERT OR UPDATE AS\n"
             "BEGIN IF (NEW.TEMP >= 500) THEN EXCEPTION E_ZU_HEISS; END^\nSET TERM ; ^\nCOMMIT;\n"),
         QStringLiteral("DROP TRIGGER MESSDATEN_BI_TEMP;\nDROP EXCEPTION E_ZU_HEISS;\nCOMMIT;\n")},
    };
    CloseLogFile(); // the log of an earlier test lies in its own folder
    const QString rejectedFile = Datapath + QStringLiteral("/Messdaten.rejected");
    const QString putAside = QStringLiteral("Datensatz %1 von Auftrag %2 von der Datenbank abgewiesen, "
                                            "abgelegt in ");
    int n = 0;
    QList<int> refused;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        isql(c.refuse);
        feed(dPayload(Key, ++n));
        feed(dPayload(Key, ++n, QStringLiteral("S5"), 1, 123, 9999));
        refused << n;
        feed(dPayload(Key, ++n));
        for (int retry = 0; retry < 10 && m_recorder->spooledCount() > 0; ++retry)
            m_recorder->Idle();
        EXPECT_EQ(m_recorder->spooledCount(), 0);
        feed(dPayload(Key, ++n));
        isql(c.allow);
        EXPECT_EQ(m_recorder->spooledCount(), 0);
        EXPECT_EQ(count(Key), n - refused.size());
        EXPECT_EQ(Sink.Errors.count(putAside.arg(refused.last()).arg(Key) + rejectedFile), 1)
            << Sink.Errors.join('|').toStdString();
    }
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT ANZAHLDATENSAETZE FROM AUFTRAEGE WHERE AUFTRAGKEY = ?"), {Key}).toInt(),
        n);

    // Every refused record is kept, whole; a new start of the client leaves the file as it is.
    makeConnection(0);
    m_recorder->Idle();
    QFile file(rejectedFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QList<int> kept;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        TMessdaten r;
        if (line.isEmpty())
            continue;
        ASSERT_TRUE(TRecordSpool::decode(line, r)) << line.toStdString();
        EXPECT_EQ(r.AUFTRAGKEY, Key);
        EXPECT_DOUBLE_EQ(r.TEMP, 999.9);
        EXPECT_DOUBLE_EQ(r.I[18], 18.0000 + r.SATZNR / 10000.0);
        kept << r.SATZNR;
    }
    EXPECT_EQ(kept, refused);

    FlushLog();
    QString log;
    for (const QFileInfo &f : QDir(CommonAppPath).entryInfoList({QStringLiteral("*.Log")}, QDir::Files)) {
        QFile logFile(f.absoluteFilePath());
        ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
        log += FromCp1252(logFile.readAll());
    }
    for (int satz : refused)
        EXPECT_EQ(log.split(QLatin1Char('\n'))
                      .filter(QStringLiteral("ErrInfo"))
                      .filter(putAside.arg(satz).arg(Key))
                      .size(),
                  1)
            << log.toStdString();
}

// A database that cannot be reached refuses every record alike: none of them is put aside, however long
// the outage lasts, and all are stored in order once it is back.
TEST_P(Recording, RecordsOfAnOutageAreNeverPutAside)
{
    shutDown();
    for (int n = 1; n <= 6; ++n) {
        feed(dPayload(Key, n));
        m_recorder->Idle();
        m_recorder->Idle();
    }
    EXPECT_EQ(m_recorder->spooledCount(), 6);
    bringOnline();
    m_recorder->Idle();
    EXPECT_EQ(m_recorder->spooledCount(), 0);
    EXPECT_EQ(count(Key), 6);
    EXPECT_FALSE(QFile::exists(Datapath + QStringLiteral("/Messdaten.rejected")));
}

namespace {

QString withStamp(QString payload, const QString &stamp)
{
    QStringList f = payload.chopped(1).mid(1).split(QLatin1Char(','));
    f[2] = stamp;
    return QLatin1Char('D') + f.join(QLatin1Char(',')) + QLatin1Char('#');
}

} // namespace

// The stand's clock is put forward by the clock sync only after the PC's: on the night the clocks go
// forward its records can carry a time of the hour the PC's zone skips.
TEST_P(Recording, RecordInTheSkippedHourKeepsItsTimeStamp)
{
    TLocalZone zone("Europe/Berlin");
    const QVariantList k{Key};
    const QString stampOf = QStringLiteral("SELECT CAST(ZEITPUNKT AS VARCHAR(30)) FROM MESSDATEN "
                                           "WHERE AUFTRAGKEY = ? AND SATZNR = ?");
    feed(withStamp(dPayload(Key, 1), QStringLiteral("260329023000")));
    ASSERT_EQ(count(Key), 1);
    EXPECT_EQ(scalar(stampOf, {Key, 1}).toString(), QStringLiteral("2026-03-29 02:30:00.0000"));
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT CAST(DATUM AS VARCHAR(12)) FROM AUFTRAEGE WHERE AUFTRAGKEY = ?"), k)
            .toString(),
        QStringLiteral("2026-03-29"));
    EXPECT_TRUE(Hooks.logOf(0)
                    .filter(QStringLiteral("UPDA:"))
                    .value(0)
                    .contains(QStringLiteral("29.03.2026 02:30:00")))
        << Hooks.logOf(0).join('\n').toStdString();

    // The same through the spool, across a restart of the client.
    shutDown();
    feed(withStamp(dPayload(Key, 2), QStringLiteral("260329023500")));
    ASSERT_EQ(m_recorder->spooledCount(), 1);
    makeConnection(0);
    bringOnline();
    EXPECT_TRUE(m_recorder->replaySpool());
    EXPECT_EQ(scalar(stampOf, {Key, 2}).toString(), QStringLiteral("2026-03-29 02:35:00.0000"));
}

// The texts of a record are stored cut to their columns. An overlong field from the stand (line noise, a
// faulty controller) must not make the record one that the database refuses for good: it would wait at
// the head of the spool for ever and every newer record behind it.
TEST_P(Recording, UnstorableTextsDoNotBlockTheRecordsBehindThem)
{
    const struct
    {
        QString status; // field 4 as the stand sends it
        QString stored;
    } cases[] = {
        {QStringLiteral("S5") + QString(300, QLatin1Char('x')), QStringLiteral("S5xxxx")},
        // A byte Windows-1252 leaves undefined, decoded as the C1 control of that code.
        {QStringLiteral("S5") + QChar(0x81) + QStringLiteral("a"), QStringLiteral("S5?a")},
        {QStringLiteral("S5") + QChar(0x20AC), QStringLiteral("S5") + QChar(0x20AC)},
    };
    int n = 0;
    for (const auto &c : cases) {
        feed(dPayload(Key, ++n, c.status));
        feed(dPayload(Key, ++n));
        EXPECT_EQ(m_recorder->spooledCount(), 0) << n;
        ASSERT_EQ(count(Key), n) << Sink.Errors.join('|').toStdString();
        EXPECT_EQ(scalar(QStringLiteral("SELECT STATUS FROM MESSDATEN WHERE AUFTRAGKEY = ? AND SATZNR = ?"),
                         {Key, n - 1})
                      .toString(),
                  c.stored);
    }
    EXPECT_TRUE(Sink.Errors.isEmpty()) << Sink.Errors.join('|').toStdString();
}

TEST_P(Recording, RecordsStoredBeforeTheirOrderCouldBeLoadedMoveItOnOnceItIs)
{
    // A client started while the database did not answer: the stand's order could not be loaded, and its
    // records were kept all the same.
    CurrentOrder = TVersuchskopf();
    for (int n = 1; n <= 3; ++n)
        feed(dPayload(Key, n, QStringLiteral("S4")));
    ASSERT_EQ(count(Key), 3) << Sink.Errors.join('|').toStdString();
    const QVariantList k{Key};
    const QString anz = QStringLiteral("SELECT ANZAHLDATENSAETZE FROM AUFTRAEGE WHERE AUFTRAGKEY = ?");
    EXPECT_EQ(scalar(anz, k).toInt(), 0);

    // The database answers again: the next status reply loads the order, as the window does.
    Hooks.OnShowOrder = [&](bool) {
        if (CurrentOrder.AUFTRAGKEY != m_conn->StandOrderKey) {
            ASSERT_TRUE(Module->LoadOrderByKey(m_conn->StandOrderKey, CurrentOrder));
        }
    };
    QStringList z{
        QStringLiteral("260102041000"), QStringLiteral("1"),    QStringLiteral("4"), QString::number(Key),
        QStringLiteral("7200"),         QStringLiteral("1800"), QStringLiteral("0"), QStringLiteral("0"),
        QStringLiteral("Betrieb"),      QStringLiteral("3")};
    for (int i = 11; i <= 36; ++i)
        z << QStringLiteral("0");
    z << QStringLiteral("1") << QStringLiteral("0000");
    m_conn->ExpectedLetter = QLatin1Char('Z');
    m_conn->Busy = true;
    AppendReceived(m_conn->ReceiveBuffer, QLatin1Char('Z') + z.join(QLatin1Char(',')) + QLatin1Char('#'));
    m_conn->ParseReply();
    ASSERT_EQ(CurrentOrder.AUFTRAGKEY, Key);
    EXPECT_EQ(CurrentOrder.ANZAHLDATENSAETZE, 3);
    EXPECT_EQ(CurrentOrder.Status, 4);
    EXPECT_EQ(CurrentOrder.DATUM, QDateTime(QDate(2026, 1, 2), QTime(3, 9, 5)));
    EXPECT_FALSE(m_conn->FetchRecord) << "the stand holds no record the order lacks";
    EXPECT_EQ(Hooks.RecordCount, 3);
    EXPECT_EQ(scalar(anz, k).toInt(), 3);
    EXPECT_EQ(scalar(QStringLiteral("SELECT STATUS FROM AUFTRAEGE WHERE AUFTRAGKEY = ?"), k).toString(),
              StatusNames[4]);

    // The next record moves the order on as usual, with no gap before it.
    feed(dPayload(Key, 4, QStringLiteral("S4")));
    EXPECT_EQ(CurrentOrder.ANZAHLDATENSAETZE, 4);
    EXPECT_EQ(scalar(anz, k).toInt(), 4);
    EXPECT_TRUE(Hooks.logOf(0).filter(QStringLiteral("fehl")).isEmpty())
        << Hooks.Log.join('\n').toStdString();
}
