// One embedded database file shared as a station has it: two station folders and a tool on one file, a
// row another program holds, the order editor editing the order that the client records, and an operator
// who is not root.
#include "databaserecorder.h"
#include "dbtestfixture.h"
#include "firebirdenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QDateTime T0(QDate(2026, 4, 1), QTime(6, 0, 0));

TMessdaten record(qint32 key, qint32 satz)
{
    TMessdaten m;
    m.AUFTRAGKEY = key;
    m.SATZNR = satz;
    m.ZEITPUNKT = T0.addSecs(satz * 60);
    m.ZEIT_STD = satz / 60.0;
    m.STATUS = QStringLiteral("2");
    m.EREIGNIS = QStringLiteral("Speicherzyklus");
    m.TEMP = 125;
    for (int i = 1; i <= ChannelCount; ++i)
        m.I[i] = satz + i;
    return m;
}

TVersuchskopf orderState(qint32 key, qint32 count)
{
    TVersuchskopf o;
    o.AUFTRAGKEY = key;
    o.BEDIENER = QStringLiteral("Schicht A");
    o.DATUM = T0;
    o.ANZAHLDATENSAETZE = count;
    o.RESTZEIT_POS = 1000 - count / 60.0;
    o.RESTZEIT_NEG = 1000;
    o.Status = 2;
    return o;
}

// The child process: a station of its own (folder, settings, engine root) that records count records of
// the order through the module, each followed by the order's run state. Exit code 0 when every call
// succeeded.
int runStation(const QString &folder, const QString &databaseName, qint32 key, int count)
{
    TestApp(TTestAppKind::Core);
    TStartupFixture::resetGlobals();
    SettingsStoreInit();
    TRecordingSink sink;
    SetMessageSink(&sink);
    Datapath = folder;
    IniFileName = folder + QStringLiteral("/QUENDRIX.INI");
    IniWriteString(QStringLiteral("PATH"), QStringLiteral("Server name"), databaseName);
    TDMzARv module;
    try {
        module.DataModuleCreate();
        for (int i = 1; i <= count; ++i) {
            QString error;
            if (!module.InsertMeasurement(record(key, i), &error))
                throw EDatabaseError(error);
            if (!module.UpdateOrder(orderState(key, i)))
                throw EDatabaseError(QStringLiteral("UpdateOrder"));
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "station %s: %s\n", qPrintable(folder), e.what());
        return 1;
    }
    if (!sink.Errors.isEmpty()) {
        std::fprintf(stderr, "station %s: %s\n", qPrintable(folder),
                     qPrintable(sink.Errors.join(QLatin1Char('|'))));
        return 1;
    }
    return 0;
}

// A station process as the real programs start: its own engine root under its folder, and a lock folder
// in the environment that is not the programs' one (an installation or a tool that chose its own).
QProcess *startStation(const QString &folder, const QString &databaseName, qint32 key, int count,
                       const QStringList &runAs = {})
{
    auto *p = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("FIREBIRD"));
    env.insert(QStringLiteral("FIREBIRD_LOCK"), folder + QStringLiteral("/eigene-sperren"));
    if (!runAs.isEmpty())
        env.remove(QStringLiteral("ISC_USER")); // the embedded engine then takes the system user
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedChannels);
    QStringList args = {QStringLiteral("--station"), folder, databaseName, QString::number(key),
                        QString::number(count)};
    if (runAs.isEmpty()) {
        p->start(QCoreApplication::applicationFilePath(), args);
    } else {
        p->start(QStringLiteral("setpriv"),
                 runAs + QStringList{QCoreApplication::applicationFilePath()} + args);
    }
    return p;
}

int finish(QProcess *p)
{
    p->waitForFinished(240000);
    const int rc = p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
    delete p;
    return rc;
}

// The tool script of the installation on a file; its output in *output.
int runTool(const QStringList &args, QString *output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("bash"),
            QStringList{QStringLiteral(ZARV_SOURCE_DIR) + QStringLiteral("/tools/firebird/zarv-engine.sh")} +
                args);
    p.waitForFinished(120000);
    *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

class MultiStation : public TDbTest
{
protected:
    qint32 newOrder(TDMzARv &m, const QString &number)
    {
        m.Auftraege.insert();
        m.SetNewOrderDefaults();
        m.AuftraegeVERSUCHSNR->setValue(number);
        EXPECT_TRUE(m.Auftraege.post()) << Sink.Errors.join(QLatin1Char('|')).toStdString();
        return m.AuftraegeAUFTRAGKEY->asInteger();
    }
    int count(const QString &sql, qint32 key) { return scalar(sql, {key}).toInt(); }

    // Another program that holds rows in a transaction it has not ended. Its connection belongs to the
    // thread that made it.
    struct THolder
    {
        TDatabase Other{QStringLiteral("Anderer")};
        TTransaction Held{&Other, QStringLiteral("Halter")};
        // Holds the order row of key; and the row of its first record where record is set. False when
        // the database refused.
        bool hold(const TConnectParams &params, qint32 key, bool record)
        {
            try {
                Other.setParams(params);
                Other.connect();
                Held.startTransaction();
                run(QStringLiteral("update AUFTRAEGE set KOMMENTAR = 'gesperrt' where AUFTRAGKEY = :K"), key);
                if (record)
                    run(QStringLiteral("insert into MESSDATEN (AUFTRAGKEY, SATZNR) values (:K, 1)"), key);
                return true;
            } catch (const std::exception &) {
                return false;
            }
        }
        void run(const QString &sql, qint32 key)
        {
            Held.run(
                sql, [&](QSqlQuery &q) { q.bindValue(QStringLiteral(":K"), key); }, {}, false);
        }
    };
};

TEST_P(MultiStation, TwoStationsAndAToolOnOneFileKeepItWhole)
{
    if (GetParam() == TDbKind::Server)
        GTEST_SKIP() << "the lock folder is the embedded engine's";
    const qint32 k1 = newOrder(*Module, QStringLiteral("S1"));
    const qint32 k2 = newOrder(*Module, QStringLiteral("S2"));
    // The second station names the file through a link to the first station's folder.
    QTemporaryDir stations;
    const QString a = stations.path() + QStringLiteral("/StationA");
    const QString b = stations.path() + QStringLiteral("/StationB");
    QDir().mkpath(a);
    QDir().mkpath(b);
    const QString linked = stations.path() + QStringLiteral("/verknuepft");
    ASSERT_EQ(symlink(QFile::encodeName(QFileInfo(db().FileName).absolutePath()).constData(),
                      QFile::encodeName(linked).constData()),
              0);
    const int records = 400;
    QProcess *first = startStation(a, db().FileName, k1, records);
    QProcess *second =
        startStation(b, linked + QStringLiteral("/./") + QFileInfo(db().FileName).fileName(), k2, records);
    // This process writes as well, while both stations do.
    for (int i = 1; i <= 100; ++i)
        ASSERT_TRUE(Module->UpdateOrder(orderState(k1, i)))
            << Sink.Errors.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(finish(first), 0);
    EXPECT_EQ(finish(second), 0);

    EXPECT_EQ(count(QStringLiteral("select count(*) from MESSDATEN where AUFTRAGKEY = ?"), k1), records);
    EXPECT_EQ(count(QStringLiteral("select count(*) from MESSDATEN where AUFTRAGKEY = ?"), k2), records);
    EXPECT_EQ(count(QStringLiteral("select ANZAHLDATENSAETZE from AUFTRAEGE where AUFTRAGKEY = ?"), k2),
              records);
    // The validation wants the file to itself.
    Module.reset();
    Env.dropSql();
    QString out;
    EXPECT_EQ(
        runTool({QStringLiteral("gfix"), QStringLiteral("-v"), QStringLiteral("-full"), db().FileName}, &out),
        0)
        << out.toStdString();
    EXPECT_FALSE(out.contains(QStringLiteral("error"), Qt::CaseInsensitive)) << out.toStdString();
    // The tool script also reads the file the programs use.
    ASSERT_EQ(runTool({QStringLiteral("isql-fb"), QStringLiteral("-x"), db().FileName}, &out), 0)
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("CREATE TABLE AUFTRAEGE"))) << out.toStdString();
}

TEST_P(MultiStation, AHeldRowTimesOutAndTheRecordReachesTheDatabaseLater)
{
    const qint32 key = newOrder(*Module, QStringLiteral("L1"));
    Module->Takolt.setLockTimeout(1);
    // Another program holds the order row and the record's row, uncommitted.
    THolder holder;
    ASSERT_TRUE(holder.hold(Module->ZARVDB.params(), key, true));

    QTemporaryDir spoolDir;
    TDatabaseRecorder recorder(spoolDir.path() + QStringLiteral("/Messdaten.spool"));
    recorder.setRetryInterval(0);
    QElapsedTimer clock;
    clock.start();
    recorder.InsertMeasurement(record(key, 1), orderState(key, 0));
    EXPECT_FALSE(recorder.UpdateOrder(orderState(key, 1)));
    const qint64 held = clock.elapsed();
    // The window's thread is back after the lock time-out, not only when the other program commits: one
    // wait for the record's row and one for the order's, each a little over the second. The engine words
    // a held row as a conflict, so a write run again for it would wait the whole time-out once more.
    EXPECT_LT(held, 6000);
    EXPECT_EQ(recorder.spooledCount(), 1);
    EXPECT_TRUE(recorder.orderUpdatePending());
    EXPECT_TRUE(Sink.Errors.contains(QStringLiteral("Fehler in INSMessdaten")));

    holder.Held.rollback();
    recorder.Idle();
    EXPECT_EQ(recorder.spooledCount(), 0);
    EXPECT_FALSE(recorder.orderUpdatePending());
    EXPECT_EQ(count(QStringLiteral("select count(*) from MESSDATEN where AUFTRAGKEY = ?"), key), 1);
    EXPECT_EQ(count(QStringLiteral("select ANZAHLDATENSAETZE from AUFTRAEGE where AUFTRAGKEY = ?"), key), 1);
    EXPECT_EQ(scalar(QStringLiteral("select LETZTE_MESSUNG from AUFTRAEGE where AUFTRAGKEY = ?"), {key})
                  .toDateTime(),
              T0.addSecs(60));
}

TEST_P(MultiStation, AnOrderUpdateThatWaitedForAWriterWhoCommitsIsRunAgain)
{
    const qint32 key = newOrder(*Module, QStringLiteral("C1"));
    // The other program writes the order row and commits a little later, while the update waits for it.
    // Its connection is its thread's own, from the start to the end.
    std::promise<bool> holding;
    std::thread other([&holding, key, params = Module->ZARVDB.params()] {
        THolder h;
        const bool held = h.hold(params, key, false);
        holding.set_value(held);
        if (!held)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        h.Held.commit();
    });
    const bool held = holding.get_future().get();
    const bool updated = held && Module->UpdateOrder(orderState(key, 1));
    other.join();
    ASSERT_TRUE(held);
    EXPECT_TRUE(updated) << Sink.Errors.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(Sink.Errors.isEmpty()) << Sink.Errors.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(count(QStringLiteral("select ANZAHLDATENSAETZE from AUFTRAEGE where AUFTRAGKEY = ?"), key), 1);
    EXPECT_EQ(
        scalar(QStringLiteral("select KOMMENTAR from AUFTRAEGE where AUFTRAGKEY = ?"), {key}).toString(),
        QStringLiteral("gesperrt"));
}

TEST_P(MultiStation, TheEditorEditsTheOrderTheClientRecords)
{
    const qint32 key = newOrder(*Module, QStringLiteral("E1"));
    // The order editor is another program: a module of its own on the same database.
    TDMzARv editor;
    ASSERT_NO_THROW(editor.DataModuleCreate());
    ASSERT_TRUE(editor.Auftraege.locate(QStringLiteral("AUFTRAGKEY"), key));
    QStringList refused;
    for (int i = 1; i <= 60; ++i) {
        QString error;
        if (!Module->InsertMeasurement(record(key, i), &error))
            refused << error;
        ASSERT_TRUE(Module->UpdateOrder(orderState(key, i)))
            << Sink.Errors.join(QLatin1Char('|')).toStdString();
        if (i % 3 == 0) {
            // Begun before the client's update, posted after it: the row changed under the edit.
            editor.Auftraege.edit();
            editor.AuftraegeKOMMENTAR->setValue(QStringLiteral("Bemerkung %1").arg(i));
            ASSERT_TRUE(Module->UpdateOrder(orderState(key, i)));
            EXPECT_TRUE(editor.Auftraege.post()) << Sink.Errors.join(QLatin1Char('|')).toStdString();
        }
    }
    EXPECT_TRUE(refused.isEmpty()) << refused.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(Sink.Errors.isEmpty()) << Sink.Errors.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from MESSDATEN where AUFTRAGKEY = ?"), key), 60);
    EXPECT_EQ(count(QStringLiteral("select ANZAHLDATENSAETZE from AUFTRAEGE where AUFTRAGKEY = ?"), key), 60);
    EXPECT_EQ(
        scalar(QStringLiteral("select KOMMENTAR from AUFTRAEGE where AUFTRAGKEY = ?"), {key}).toString(),
        QStringLiteral("Bemerkung 60"));
}

TEST_P(MultiStation, AnEditOfARowHeldByAnotherProgramFailsAfterOneWaitAndPostsOnceItIsFree)
{
    const qint32 key = newOrder(*Module, QStringLiteral("H1"));
    Module->TaAuftraege.setLockTimeout(1);
    THolder holder;
    ASSERT_TRUE(holder.hold(Module->ZARVDB.params(), key, false));

    ASSERT_TRUE(Module->Auftraege.locate(QStringLiteral("AUFTRAGKEY"), key));
    Module->Auftraege.edit();
    Module->AuftraegeKOMMENTAR->setValue(QStringLiteral("Bemerkung"));
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(Module->Auftraege.post());
    // One lock time-out of a second, not one for every try of the write.
    EXPECT_LT(clock.elapsed(), 4000);
    EXPECT_TRUE(Module->Auftraege.editing());
    // The operator reads that another program holds the row.
    ASSERT_FALSE(Sink.Errors.isEmpty());
    EXPECT_TRUE(Sink.Errors.last().startsWith(QStringLiteral("Satz konnte nicht gespeichert werden: ")) &&
                IsLockTimeout(Sink.Errors.last()))
        << Sink.Errors.last().toStdString();

    holder.Held.rollback();
    EXPECT_TRUE(Module->Auftraege.post()) << Sink.Errors.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(
        scalar(QStringLiteral("select KOMMENTAR from AUFTRAEGE where AUFTRAGKEY = ?"), {key}).toString(),
        QStringLiteral("Bemerkung"));
}

TEST_P(MultiStation, AnEditOfARowDeletedMeanwhileFails)
{
    const qint32 key = newOrder(*Module, QStringLiteral("D1"));
    isql(QStringLiteral("delete from AUFTRAEGE where AUFTRAGKEY = %1;\ncommit;\n").arg(key));
    ASSERT_TRUE(Module->Auftraege.locate(QStringLiteral("AUFTRAGKEY"), key));
    Module->Auftraege.edit();
    Module->AuftraegeKOMMENTAR->setValue(QStringLiteral("zu spät"));
    EXPECT_FALSE(Module->Auftraege.post());
    EXPECT_TRUE(Module->Auftraege.editing());
    EXPECT_TRUE(
        Sink.Errors.contains(QStringLiteral("Satz konnte nicht gespeichert werden: Der Datensatz ist nicht "
                                            "mehr vorhanden (von einem anderen Programm gelöscht)")))
        << Sink.Errors.join(QLatin1Char('|')).toStdString();
}

TEST_P(MultiStation, AnOperatorWhoIsNotRootRecords)
{
    if (GetParam() == TDbKind::Server)
        GTEST_SKIP() << "on a server the installation's database user connects";
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    Module.reset();
    // A file made by the setup script, handed to the operator as an installation would.
    QTemporaryDir dir;
    chmod(QFile::encodeName(dir.path()).constData(), 0755);
    const QString station = dir.path() + QStringLiteral("/Station");
    QDir().mkpath(station);
    const QString file = station + QStringLiteral("/ZARV812.fdb");
    QString created;
    ASSERT_TRUE(CreateDatabaseWithScript(file, &created)) << created.toStdString();
    const uid_t nobody = 65534;
    ASSERT_EQ(chown(QFile::encodeName(station).constData(), nobody, nobody), 0);
    ASSERT_EQ(chown(QFile::encodeName(file).constData(), nobody, nobody), 0);
    ASSERT_TRUE(
        RunIsql(file, QStringLiteral("insert into AUFTRAEGE (VERSUCHSNR) values ('N1');\ncommit;\n")));

    // The engine keeps its lock folder for the group firebird: an operator of the stand is a member.
    const group *fb = getgrnam("firebird");
    ASSERT_NE(fb, nullptr) << "the Firebird package makes the group firebird";
    QProcess *op = startStation(station, file, 1, 20,
                                {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                 QStringLiteral("--groups=%1").arg(fb->gr_gid)});
    EXPECT_EQ(finish(op), 0);
    QString out;
    ASSERT_TRUE(
        RunIsql(file, QStringLiteral("select count(*) from MESSDATEN where AUFTRAGKEY = 1;\n"), &out));
    EXPECT_TRUE(out.contains(QStringLiteral("20"))) << out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Db, MultiStation, testing::Values(TDbKind::Embedded, TDbKind::Server), DbKindName);

} // namespace

int main(int argc, char **argv)
{
    if (argc == 6 && std::strcmp(argv[1], "--station") == 0)
        return runStation(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                          std::atoi(argv[4]), std::atoi(argv[5]));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
