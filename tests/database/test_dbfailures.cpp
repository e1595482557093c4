// The module without a usable database: missing, not a database, shut down, a server that went away.
// Nothing crashes, each operation reports as designed, and the module works once the database is back.

#include "dbtestfixture.h"

#include <QDir>
#include <QFile>

namespace {

TMessdaten someRecord(qint32 key)
{
    TMessdaten m;
    m.AUFTRAGKEY = key;
    m.SATZNR = 1;
    m.ZEITPUNKT = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5));
    return m;
}

} // namespace

class DbStart : public TDbTest
{
protected:
    bool connectInSetUp() const override { return false; }
};

INSTANTIATE_TEST_SUITE_P(Db, DbStart, testing::Values(TDbKind::Embedded), DbKindName);

TEST_P(DbStart, MissingKeysAreWrittenBackWithTheirDefaults)
{
    // The default file name is the database made in Datapath.
    ASSERT_EQ(db().FileName, Datapath + QStringLiteral("/ZARV812.fdb"));
    ASSERT_TRUE(IniOpen());
    ProgramIni->deleteKey(QStringLiteral("PATH"), QStringLiteral("Server name"));
    ProgramIni->flush();
    TDMzARv module;
    ASSERT_NO_THROW(module.DataModuleCreate());
    EXPECT_TRUE(module.Auftraege.active());
    EXPECT_FALSE(module.Messdaten.active());
    EXPECT_EQ(module.DatabaseFileName(), Datapath + QStringLiteral("/ZARV812.fdb"));
    EXPECT_EQ(module.LibraryName(), QStringLiteral("libfbclient.so.2"));
    const QString ini = QString::fromLatin1(fixture().readIni());
    EXPECT_TRUE(ini.contains(QStringLiteral("Server name=") + Datapath + QStringLiteral("/ZARV812.fdb")))
        << ini.toStdString();
    EXPECT_TRUE(ini.contains(QStringLiteral("Library Name=libfbclient.so.2")));
    EXPECT_EQ(DMZARV, &module);
}

// The client library is the one the build links: a library named in the settings file is kept there for
// other installations but never loaded as code.
TEST_P(DbStart, LibraryNameFromTheSettingsIsNeverLoaded)
{
    const QString foreign = QDir::tempPath() + QStringLiteral("/not-a-client-library.so");
    ASSERT_TRUE(IniOpen());
    ProgramIni->writeString(QStringLiteral("PATH"), QStringLiteral("Library Name"), foreign);
    ProgramIni->flush();
    TDMzARv module;
    ASSERT_NO_THROW(module.DataModuleCreate());
    EXPECT_TRUE(module.Auftraege.active());
    EXPECT_EQ(module.LibraryName(), foreign);
    EXPECT_TRUE(QString::fromLatin1(fixture().readIni()).contains(QStringLiteral("Library Name=") + foreign));
}

struct TBadDatabase
{
    const char *Name;
    QByteArray Content; // empty: no file at all
};

TEST(DbUnusable, EveryOperationReportsAndNothingCrashes)
{
    const TBadDatabase cases[] = {{"missing", QByteArray()},
                                  {"junk", QByteArray("Dies ist keine Datenbank\r\n").repeated(200)},
                                  {"empty", QByteArray(1, '\0')}};
    for (const TBadDatabase &c : cases) {
        SCOPED_TRACE(c.Name);
        TProgramTestEnv env;
        env.AppKind = TTestAppKind::Core;
        env.DebugMode = false;
        ASSERT_TRUE(env.start({}, false)) << env.Error.toStdString();
        TRecordingBoxes &boxes = env.Fixture->Boxes;
        TRecordingSink &sink = env.Sink;
        const QString file = Datapath + QStringLiteral("/kaputt.fdb");
        if (!c.Content.isEmpty()) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.Content);
        }
        IniWriteString(QStringLiteral("PATH"), QStringLiteral("Server name"), file);
        // What the program block does: one message box, then the program goes on without a connection.
        const qsizetype boxesBefore = boxes.Boxes.size();
        std::unique_ptr<TDMzARv> module(CreateDMZARV());
        EXPECT_EQ(boxes.Boxes.size(), boxesBefore + 1);
        EXPECT_FALSE(module->Auftraege.active());
        EXPECT_FALSE(module->ZARVDB.connected());

        module->InsertMeasurement(someRecord(1));
        TVersuchskopf r;
        r.AUFTRAGKEY = 3;
        EXPECT_FALSE(module->UpdateOrder(r));
        module->DeleteMeasurements(3);
        EXPECT_EQ(sink.Errors, (QStringList{QStringLiteral("Fehler in INSMessdaten"),
                                            QStringLiteral("Fehler in UPDAuftrag"),
                                            QStringLiteral("Fehler in DELMessdaten")}));
        EXPECT_THROW(module->LoadOrderByNumber(QStringLiteral("A"), r), EDatabaseError);
        EXPECT_FALSE(module->Versuch_.active());
        EXPECT_EQ(r.AUFTRAGKEY, 3);
        EXPECT_THROW(module->Auftraege.open(), EDatabaseError);

        // The programs start the engine ahead, on a thread of its own: their start reports the same one
        // box.
        const QStringList without = boxes.texts().mid(boxesBefore);
        module.reset();
        const qsizetype boxesAhead = boxes.Boxes.size();
        StartDMZARVEngineAhead();
        module.reset(CreateDMZARV());
        EXPECT_EQ(boxes.texts().mid(boxesAhead), without);
        EXPECT_FALSE(module->ZARVDB.connected());
        if (c.Content.isEmpty()) {
            EXPECT_FALSE(QFile::exists(file)) << "the programs never create a database";
        }
    }
}

TEST(DbUnusable, AShutDownDatabaseIsRefusedAndServesAgainWhenBroughtOnline)
{
    TProgramTestEnv env;
    env.AppKind = TTestAppKind::Core;
    env.DebugMode = false;
    env.CreateModule = false;
    ASSERT_TRUE(env.start()) << env.Error.toStdString();
    ASSERT_TRUE(env.gfix(
        {QStringLiteral("-shut"), QStringLiteral("full"), QStringLiteral("-force"), QStringLiteral("0")}))
        << env.Error.toStdString();
    TDMzARv module;
    EXPECT_THROW(module.DataModuleCreate(), EDatabaseError);
    module.InsertMeasurement(someRecord(1));
    EXPECT_EQ(env.Sink.Errors, QStringList{QStringLiteral("Fehler in INSMessdaten")});
    ASSERT_TRUE(env.gfix({QStringLiteral("-online")})) << env.Error.toStdString();
    // The next operation connects.
    module.InsertMeasurement(someRecord(1));
    EXPECT_EQ(env.Sink.Errors.size(), 1);
    TVersuchskopf r;
    EXPECT_NO_THROW(module.LoadOrderByKey(1, r));
}
