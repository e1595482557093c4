// The three programs on one station share one settings file: the real executables, started and ended as
// an engineer does it, each write keeps what the other program wrote meanwhile; a Data folder that is a
// symbolic link still opens its database.
#include "dmzarv.h"
#include "firebirdtest.h"
#include "inicopy.h"
#include "messagebox.h"
#include "programtestenv.h"
#include "startupfixture.h"
#include "testapp.h"
#include "testwait.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace {

using TKeys = QMap<QString, QString>; // "SECTION/key" (upper-cased section) -> value

TKeys keysOf(const QString &file)
{
    TIniCopy copy(file);
    copy.load();
    TKeys keys;
    for (const TIniCopy::Section &s : copy.sections())
        for (const TIniCopy::Entry &e : s.Entries)
            if (e.HasValue)
                keys.insert(s.Name.toUpper() + QLatin1Char('/') + e.Key, e.Value);
    return keys;
}

// The keys that appeared or changed from before to after, in the given sections.
TKeys changed(const TKeys &before, const TKeys &after, const QStringList &sections)
{
    TKeys out;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const QString section = it.key().section(QLatin1Char('/'), 0, 0);
        if (sections.contains(section) && before.value(it.key(), QStringLiteral("\x01")) != it.value())
            out.insert(it.key(), it.value());
    }
    return out;
}

class SharedSettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QFile::setPermissions(runtime.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        station.ProgramName = QStringLiteral("ZARVClient");
        station.DebugMode = false;
        station.CreateModule = false;
        station.AppKind = TTestAppKind::Core;
        ASSERT_TRUE(station.start()) << station.Error.toStdString();
        ini = station.Fixture->iniPath();
    }
    void TearDown() override
    {
        for (QProcess *p : running) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
            delete p;
        }
    }
    // The program in the station folder, offscreen, every message box answered at once and named on
    // stderr; with endAfterStart it runs its own end routine once its window is painted.
    QProcess *launch(const char *exe, bool endAfterStart,
                     const QProcessEnvironment &base = QProcessEnvironment::systemEnvironment())
    {
        auto *p = new QProcess;
        running << p;
        QProcessEnvironment env = base;
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("ZARV_MESSAGEBOX_ANSWER"), QStringLiteral("Ignore"));
        env.insert(QStringLiteral("ZARV_REPORT_START"), QStringLiteral("1"));
        if (endAfterStart)
            env.insert(QStringLiteral("ZARV_END_AFTER_FIRST_PAINT"), QStringLiteral("1"));
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(station.Fixture->appPath());
        p->start(QString::fromLatin1(exe), {});
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }
    // Waits until the program's start is over (its window painted, the start's settings written).
    bool started(QProcess *p, QByteArray &err)
    {
        return WaitUntil(
                   [&] {
                       err += p->readAllStandardError();
                       return err.contains("first paint") || p->state() == QProcess::NotRunning;
                   },
                   60000) &&
               err.contains("first paint");
    }
    bool ended(QProcess *p, QByteArray &err)
    {
        const bool done = p->state() == QProcess::NotRunning || p->waitForFinished(60000);
        err += p->readAllStandardError();
        return done && p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0;
    }

    QTemporaryDir runtime;
    TProgramTestEnv station;
    QString ini;
    QList<QProcess *> running;
};

// The client runs while the evaluation program starts, saves its window place and chart settings and
// ends; then the client ends. The evaluation program's values stay in the file.
TEST_F(SharedSettings, TheClientsEndKeepsWhatTheEvaluationProgramSaved)
{
    QByteArray clientErr, evalErr;
    QProcess *client = launch(ZARV_CLIENT_EXE, false);
    ASSERT_TRUE(started(client, clientErr)) << clientErr.toStdString();
    const TKeys beforeEval = keysOf(ini);

    QProcess *eval = launch(ZARV_AUSW_EXE, true);
    ASSERT_TRUE(ended(eval, evalErr)) << evalErr.toStdString();
    const TKeys saved =
        changed(beforeEval, keysOf(ini), {QStringLiteral("CHARTSETTINGS"), QStringLiteral("FORMS")});
    ASSERT_FALSE(saved.isEmpty()) << "the evaluation program saved nothing";
    bool chartSettings = false, bounds = false;
    for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
        chartSettings |= it.key().startsWith(QStringLiteral("CHARTSETTINGS/"));
        bounds |= it.key().endsWith(QStringLiteral(".bounds"));
    }
    EXPECT_TRUE(chartSettings && bounds) << QStringList(saved.keys()).join(u' ').toStdString();

    client->terminate();
    ASSERT_TRUE(ended(client, clientErr)) << clientErr.toStdString();
    const TKeys after = keysOf(ini);
    for (auto it = saved.cbegin(); it != saved.cend(); ++it)
        EXPECT_EQ(after.value(it.key(), QStringLiteral("<fehlt>")), it.value()) << it.key().toStdString();
}

// The other way round: the evaluation program runs while the client starts, saves and ends; the
// evaluation program's end keeps the client's values.
TEST_F(SharedSettings, TheEvaluationProgramsEndKeepsWhatTheClientSaved)
{
    QByteArray clientErr, evalErr;
    QProcess *eval = launch(ZARV_AUSW_EXE, false);
    ASSERT_TRUE(started(eval, evalErr)) << evalErr.toStdString();
    const TKeys beforeClient = keysOf(ini);

    QProcess *client = launch(ZARV_CLIENT_EXE, true);
    ASSERT_TRUE(ended(client, clientErr)) << clientErr.toStdString();
    const TKeys saved =
        changed(beforeClient, keysOf(ini), {QStringLiteral("FORMS"), QStringLiteral("ZARVCLIENT")});
    ASSERT_FALSE(saved.isEmpty()) << "the client saved nothing";

    eval->terminate();
    ASSERT_TRUE(ended(eval, evalErr)) << evalErr.toStdString();
    const TKeys after = keysOf(ini);
    for (auto it = saved.cbegin(); it != saved.cend(); ++it)
        EXPECT_EQ(after.value(it.key(), QStringLiteral("<fehlt>")), it.value()) << it.key().toStdString();
}

// A station whose Data folder is a symbolic link to another disk: the program makes its engine root
// there and opens its database (no "CHARACTER SET ... is not installed", no message box).
TEST_F(SharedSettings, ALinkedDataFolderOpensItsDatabase)
{
    const QString data = station.Fixture->appPath() + QStringLiteral("/Data");
    const QString real = station.Fixture->appPath() + QStringLiteral("/../AnderePlatte");
    ASSERT_TRUE(QDir().rename(data, real));
    ASSERT_TRUE(QFile::link(QDir(real).canonicalPath(), data));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("FIREBIRD")); // as an installed station starts: the program makes its own root
    QByteArray err;
    QProcess *client = launch(ZARV_CLIENT_EXE, true, env);
    ASSERT_TRUE(ended(client, err)) << err.toStdString();
    EXPECT_TRUE(err.contains("first paint")) << err.toStdString();
    EXPECT_FALSE(err.contains("is not installed")) << err.toStdString();
    EXPECT_FALSE(err.contains("Fehler")) << err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(real + QStringLiteral("/firebird/intl/libfbintl.so")));
}

// Records each message box with the settings file as it stands while the box waits for a person.
class TBoxesSeeingTheFile final : public TMessageBoxHandler
{
public:
    explicit TBoxesSeeingTheFile(QString file) : m_file(std::move(file)) {}
    TMsgResult show(const QString &text, TMsgIcon, TMsgButtons) override
    {
        QFile f(m_file);
        f.open(QIODevice::ReadOnly);
        Seen.append({text, f.readAll()});
        return TMsgResult::Ok;
    }
    QList<QPair<QString, QByteArray>> Seen;

private:
    QString m_file;
};

// A start whose database cannot be reached: the message box about it waits until the start's one write
// is done, so an unattended client that nobody answers has its settings in the file all the same.
TEST(StartWithoutDatabase, TheStartsSettingsAreInTheFileBeforeTheBoxWaits)
{
    TestApp(TTestAppKind::Core);
    QString error;
    ASSERT_TRUE(FirebirdTestPrepare(&error)) << error.toStdString();
    TStartupFixture fixture;
    fixture.writeIni("[PATH]\r\nServer name=" + fixture.appPath().toUtf8() +
                     "/Data/nicht-da.fdb\r\n\r\n[ZARVClient]\r\nIPAdresse=127.0.0.1\r\nPort=1\r\n");
    const quint64 writes = TIniCopy::fileWrites();
    IniBeginBatch(); // the start's batch, as the programs open it
    ASSERT_TRUE(fixture.start(QStringLiteral("ZARVClient")));
    IniReadInteger(QStringLiteral("FORMS"), QStringLiteral("TFoAnlagenstatus.Spalten"),
                   3); // a window's default
    TBoxesSeeingTheFile boxes(fixture.iniPath());
    SetMessageBoxHandler(&boxes);
    std::unique_ptr<TDMzARv> module(CreateDMZARV(nullptr));
    EXPECT_TRUE(boxes.Seen.isEmpty()) << "the box waits for the start's write";
    IniEndBatch();
    SetMessageBoxHandler(nullptr);
    ASSERT_EQ(boxes.Seen.size(), 1);
    EXPECT_FALSE(boxes.Seen[0].first.isEmpty());
    const QByteArray atTheBox = boxes.Seen[0].second;
    EXPECT_TRUE(atTheBox.contains("\r\nCOM_Logging=")) << atTheBox.constData();
    EXPECT_TRUE(atTheBox.contains("\r\nTFoAnlagenstatus.Spalten=3\r\n")) << atTheBox.constData();
    EXPECT_EQ(TIniCopy::fileWrites() - writes, 1u) << "the start writes once";
    module.reset();
}

} // namespace
