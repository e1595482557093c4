// The programs' own Firebird set-up: the private engine root and the credentials of the installation.
// This test process starts without FIREBIRD, as a program would.

#include "dbtestfixture.h"
#include "firebirdenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Writes the content first and narrows the permissions only after close; a failed ASSERT here
// returns from this helper alone, so the calling test goes on.
void writeFile(const QString &name, const QByteArray &content, QFileDevice::Permissions permissions)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    ASSERT_TRUE(f.setPermissions(permissions));
}

} // namespace

TEST(FirebirdEnv, TheProgramsMakeTheirOwnRootAndTwoProcessesShareTheFile)
{
    TestApp(TTestAppKind::Core);
    // With both variables cleared, the expectations below depend only on what
    // PrepareFirebirdEnvironment sets itself.
    qunsetenv("FIREBIRD");
    qunsetenv("FIREBIRD_LOCK");
    TStartupFixture fixture;
    ASSERT_TRUE(fixture.start());
    QString error;
    // An empty root argument puts the root under Datapath, as the next lines check; on failure the
    // reason lands in error.
    ASSERT_TRUE(PrepareFirebirdEnvironment(QString(), &error)) << error.toStdString();
    const QString root = Datapath + QStringLiteral("/firebird");
    EXPECT_EQ(qEnvironmentVariable("FIREBIRD"), root);
    EXPECT_EQ(qEnvironmentVariable("FIREBIRD_LOCK"), FirebirdLockFolder());
    QFile conf(root + QStringLiteral("/firebird.conf"));
    ASSERT_TRUE(conf.open(QIODevice::ReadOnly));
    const QByteArray text = conf.readAll();
    // The leading and trailing newlines make each setting match only as a whole line of its own.
    EXPECT_TRUE(text.contains("\nServerMode = SuperClassic\n"));
    EXPECT_TRUE(text.contains("\nProviders = Remote,Engine12\n"));
    const QFileInfo intl(root + QStringLiteral("/intl/libfbintl.so"));
    EXPECT_TRUE(intl.isFile());
    // The ICU collation library must be a real file in the root, not a symbolic link.
    EXPECT_FALSE(intl.isSymLink());

    // The module on a database in that root, while isql-fb (another process with the same root and lock
    // folder) writes to the same file.
    const TTestDatabase db = CreateTestDatabase(Datapath); // FIREBIRD is set: the helper uses it
    ASSERT_TRUE(db.valid()) << db.Error.toStdString();
    fixture.writeIni(TestDatabaseIniSection(db));
    IniClose();
    TDMzARv module;
    ASSERT_NO_THROW(module.DataModuleCreate());
    QString out;
    ASSERT_TRUE(RunIsql(db.ConnectName,
                        QStringLiteral("insert into AUFTRAEGE (VERSUCHSNR) values ('Zweiter');\ncommit;\n"),
                        &out))
        << out.toStdString();
    // The open dataset does not see the row committed by the other process until it rereads; one
    // record means the table held nothing before.
    module.Auftraege.reReadRows();
    EXPECT_EQ(module.Auftraege.recordCount(), 1);
    EXPECT_EQ(module.AuftraegeVERSUCHSNR->asString(), QStringLiteral("Zweiter"));
}

TEST(FirebirdEnv, APasswordFileIsReadOnlyWhenOnlyItsOwnerCanReadIt)
{
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/db.pass");
    // Starting at true proves that a successful read sets the flag to false.
    bool refused = true;
    writeFile(file, "Str3ng-geheim\nzweite Zeile\n", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(ReadPasswordFile(file, &refused), QStringLiteral("Str3ng-geheim"));
    EXPECT_FALSE(refused);
    // Each set adds exactly one grant beyond the owner's read: group read, others' read, others'
    // write; every one of them makes the file refused.
    for (QFileDevice::Permissions open :
         {QFileDevice::ReadOwner | QFileDevice::ReadGroup, QFileDevice::ReadOwner | QFileDevice::ReadOther,
          QFileDevice::ReadOwner | QFileDevice::WriteOther}) {
        ASSERT_TRUE(QFile::setPermissions(file, open));
        EXPECT_TRUE(ReadPasswordFile(file, &refused).isEmpty());
        EXPECT_TRUE(refused);
    }
    // A missing file gives an empty password but is not counted as refused.
    EXPECT_TRUE(ReadPasswordFile(dir.path() + QStringLiteral("/fehlt"), &refused).isEmpty());
    EXPECT_FALSE(refused);
}

TEST(FirebirdEnv, CredentialsComeFromTheInstallationNeverFromTheSettingsInTheClear)
{
    TestApp(TTestAppKind::Core);
    // The process environment is changed below and restored at the end.
    const QByteArray savedUser = qgetenv("ISC_USER"), savedPassword = qgetenv("ISC_PASSWORD");
    qunsetenv("ISC_USER");
    qunsetenv("ISC_PASSWORD");
    TStartupFixture fixture;
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/db.pass");
    writeFile(file, "aus-der-Datei\n", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    fixture.writeIni("[PATH]\r\nDatabase User=ZARV\r\nPassword File=" + file.toLocal8Bit() + "\r\n");
    ASSERT_TRUE(fixture.start());
    TDatabaseCredentials c = ReadDatabaseCredentials();
    EXPECT_EQ(c.UserName, QStringLiteral("ZARV"));
    EXPECT_EQ(c.Password, QStringLiteral("aus-der-Datei"));
    // A password in the environment wins over the password file.
    qputenv("ISC_PASSWORD", "aus-der-Umgebung");
    EXPECT_EQ(ReadDatabaseCredentials().Password, QStringLiteral("aus-der-Umgebung"));
    // Neither the file's password nor the environment's is ever written into the settings.
    EXPECT_FALSE(fixture.readIni().contains("aus-der"));
    // Without settings: the engine's defaults; nothing is written to the settings file.
    ProgramIni->deleteKey(QStringLiteral("PATH"), QStringLiteral("Database User"));
    ProgramIni->flush();
    // With no Database User setting, ISC_USER supplies the user name.
    qputenv("ISC_USER", "VOM_SYSTEM");
    EXPECT_EQ(ReadDatabaseCredentials().UserName, QStringLiteral("VOM_SYSTEM"));
    EXPECT_FALSE(fixture.readIni().contains("Database User"));
    qputenv("ISC_USER", savedUser);
    qputenv("ISC_PASSWORD", savedPassword);
    // qputenv with an empty value would leave the variable defined but empty, so a variable that
    // was absent before is removed again.
    if (savedUser.isEmpty())
        qunsetenv("ISC_USER");
    if (savedPassword.isEmpty())
        qunsetenv("ISC_PASSWORD");
}
