// The real executables: start-up refusals and the single-instance lock across processes.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

struct ProgramRun
{
    bool Finished = false;
    int ExitCode = -1;
    QString Stderr;
};

class Programs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        folder = root.path() + QStringLiteral("/Station/Bin");
        QDir().mkpath(folder);
    }
    void TearDown() override
    {
        for (QProcess *p : running) {
            p->kill();
            p->waitForFinished(5000);
            delete p;
        }
    }
    QProcess *launch(const char *exe, const QString &cwd, const QStringList &args, const char *answer)
    {
        auto *p = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("ZARV_MESSAGEBOX_ANSWER"), QString::fromLatin1(answer));
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(cwd);
        p->start(QString::fromLatin1(exe), args);
        running << p;
        p->waitForStarted(10000);
        return p;
    }
    ProgramRun runToEnd(const char *exe, const QString &cwd, const QStringList &args = {}, const char *answer = "Abort")
    {
        QProcess *p = launch(exe, cwd, args, answer);
        ProgramRun r;
        r.Finished = p->waitForFinished(20000);
        r.ExitCode = p->exitCode();
        r.Stderr = QString::fromLocal8Bit(p->readAllStandardError());
        return r;
    }
    bool waitFor(const QString &file)
    {
        for (int i = 0; i < 200 && !QFile::exists(file); ++i)
            QThread::msleep(50);
        return QFile::exists(file);
    }

    QTemporaryDir root;
    QTemporaryDir runtime;
    QString folder;
    QList<QProcess *> running;
};

TEST_F(Programs, MissingSettingsFileAndAbortEndsCleanly)
{
    for (const char *exe : {ZARV_ADMIN_EXE, ZARV_AUSW_EXE}) {
        const ProgramRun r = runToEnd(exe, folder);
        ASSERT_TRUE(r.Finished) << exe;
        EXPECT_EQ(r.ExitCode, 0);
        EXPECT_TRUE(r.Stderr.contains(QStringLiteral("INI-File nicht gefunden. Programm wird beendet."))) << r.Stderr.toStdString();
        EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/Config/QUENDRIX.INI")));
    }
}

TEST_F(Programs, SecondInstanceWithoutParametersIsRefused)
{
    const QString ini = folder + QStringLiteral("/Config/QUENDRIX.INI");
    QProcess *first = launch(ZARV_ADMIN_EXE, folder, {}, "Ignore");
    ASSERT_TRUE(waitFor(ini)) << "the first start writes its defaults";
    QThread::msleep(300);
    ASSERT_EQ(first->state(), QProcess::Running);

    const ProgramRun second = runToEnd(ZARV_ADMIN_EXE, folder);
    ASSERT_TRUE(second.Finished);
    EXPECT_EQ(second.ExitCode, 0);
    EXPECT_TRUE(second.Stderr.contains(QStringLiteral("ZARVADMIN läuft bereits auf diesem Rechner"))) << second.Stderr.toStdString();

    QProcess *withParameter = launch(ZARV_ADMIN_EXE, folder, {QStringLiteral("Station2")}, "Abort");
    EXPECT_FALSE(withParameter->waitForFinished(1500)) << "a start with parameters runs beside the first";

    // The lock dies with its process.
    first->kill();
    first->waitForFinished(5000);
    withParameter->kill();
    withParameter->waitForFinished(5000);
    QProcess *third = launch(ZARV_ADMIN_EXE, folder, {}, "Abort");
    EXPECT_FALSE(third->waitForFinished(1500));
}

TEST_F(Programs, DesktopFolderIsRefused)
{
    const QString desktop = root.path() + QStringLiteral("/Desktop/ZARV");
    QDir().mkpath(desktop);
    const ProgramRun r = runToEnd(ZARV_AUSW_EXE, desktop);
    ASSERT_TRUE(r.Finished);
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_TRUE(r.Stderr.contains(QStringLiteral("Startpfad (Desktop) nicht erlaubt")));
}

TEST_F(Programs, TerminationSignalEndsTheClientEvenAfterTheDatabaseEngineStarted)
{
    // No database file: the engine is started by the failed connection and puts its own signal handlers.
    QDir().mkpath(folder + QStringLiteral("/Config"));
    QFile ini(folder + QStringLiteral("/Config/QUENDRIX.INI"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[ZARVCLIENT]\r\nIPAdresse=127.0.0.1\r\nPort=1\r\n");
    ini.close();
    QProcess *client = launch(ZARV_CLIENT_EXE, folder, {}, "Ignore");
    QThread::msleep(3000);
    ASSERT_EQ(client->state(), QProcess::Running);
    client->terminate();
    ASSERT_TRUE(client->waitForFinished(10000)) << "SIGTERM must end the client";
    EXPECT_EQ(client->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(client->exitCode(), 0);
}

} // namespace
