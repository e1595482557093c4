// The process launcher of the strip with real processes: how a program is found, how it is asked to end
// and killed when it does not, and that it outlives the launcher and never hangs on its output.

#include "programlauncher.h"
#include "widgettest.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class Launcher : public testing::Test
{
protected:
    void SetUp() override
    {
        TestApp();
        ASSERT_TRUE(dir.isValid());
    }
    // A shell script as a program of its own.
    QString script(const QString &name, const QByteArray &body)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + body);
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }
    static bool processAlive(qint64 pid) { return ::kill(pid_t(pid), 0) == 0; }
    QTemporaryDir dir;
};

TEST_F(Launcher, FindsTheProgramInItsFolderThenOnThePathIgnoringExeAndLetterCase)
{
    const QString own = script(QStringLiteral("ZARVClient"), "exit 0\n");
    QDir().mkpath(dir.filePath(QStringLiteral("bin")));
    const QString onPath = dir.filePath(QStringLiteral("bin/zarvausw"));
    QFile::copy(own, onPath);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(dir.filePath(QStringLiteral("bin"))) + ":" + oldPath);
    struct Case
    {
        QString Name;
        QString Found;
    };
    const Case cases[] = {
        {QStringLiteral("ZARVClient"), own},
        {QStringLiteral("ZARVClient.EXE"), own},
        {QStringLiteral("zarvclient.exe"), own},
        {QStringLiteral("ZARVAUSW.EXE"), onPath}, // not in the folder: from the path, any letter case
        {dir.filePath(QStringLiteral("ZARVCLIENT.EXE")), own},
        {QString(dir.path()).replace(QLatin1Char('/'), QLatin1Char('\\')) +
             QStringLiteral("\\ZARVClient.exe"),
         own},
        {QStringLiteral("sh"), QStringLiteral("/usr/bin/sh")},
        {QStringLiteral("KeinProgramm.exe"), QString()},
        {QString(), QString()},
    };
    for (const Case &c : cases) {
        QString found = TProgramLauncher::ResolveProgram(c.Name, dir.path());
        if (c.Name == QStringLiteral("sh") && found == QStringLiteral("/bin/sh"))
            found = QStringLiteral("/usr/bin/sh");
        EXPECT_EQ(found, c.Found) << c.Name.toStdString();
    }
    qputenv("PATH", oldPath);
    EXPECT_EQ(TProgramLauncher::SplitCommand(QStringLiteral("ZARVClient \"a b\" c")),
              (QStringList{QStringLiteral("ZARVClient"), QStringLiteral("a b"), QStringLiteral("c")}));
    // No shell: the rest of a line is arguments, never commands.
    EXPECT_EQ(TProgramLauncher::SplitCommand(QStringLiteral("ZARVClient; rm x")).size(), 3);
}

TEST_F(Launcher, EndsAProgramWithItsOwnEndSequenceAndKillsOneThatStaysAfterTheGraceTime)
{
    // A program that ends in order on SIGTERM and notes it; it starts in the folder it is given.
    const QString done = dir.filePath(QStringLiteral("ended"));
    script(QStringLiteral("polite"), "trap 'pwd > ended; exit 0' TERM\nwhile true; do sleep 0.05; done\n");
    QDir().mkpath(dir.filePath(QStringLiteral("work")));
    TProgramLauncher launcher(QStringLiteral("polite"));
    launcher.CommandLine = dir.filePath(QStringLiteral("polite"));
    launcher.CurrentDirectory = dir.path();
    ASSERT_TRUE(launcher.start()) << launcher.errorText().toStdString();
    EXPECT_TRUE(launcher.running());
    QThread::msleep(300);
    QSignalSpy ended(&launcher, &TProgramLauncher::terminated);
    launcher.terminate();
    ASSERT_TRUE(WaitUntil([&] { return ended.count() == 1; }, 4000));
    EXPECT_EQ(ended.at(0).at(0).toInt(), 0);
    EXPECT_FALSE(launcher.running());
    QFile f(done);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLocal8Bit(f.readAll()).trimmed(), QDir(dir.path()).canonicalPath());

    // One that ignores SIGTERM is killed once the grace time is over.
    script(QStringLiteral("stubborn"), "trap '' TERM\nwhile true; do sleep 0.05; done\n");
    TProgramLauncher hard(QStringLiteral("stubborn"));
    hard.CommandLine = dir.filePath(QStringLiteral("stubborn"));
    hard.CurrentDirectory = dir.path();
    hard.GraceMs = 600;
    ASSERT_TRUE(hard.start());
    QThread::msleep(300);
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(hard.terminateAndWait());
    EXPECT_GE(clock.elapsed(), 550);
    EXPECT_FALSE(hard.running());
}

TEST_F(Launcher, AFailedStartCanBeRepeatedAndAProgramOutlivesItsLauncher)
{
    TProgramLauncher launcher(QStringLiteral("later"));
    launcher.CommandLine = QStringLiteral("Spaeter.exe");
    launcher.CurrentDirectory = dir.path();
    EXPECT_FALSE(launcher.start());
    EXPECT_FALSE(launcher.running());
    launcher.CurrentDirectory = dir.filePath(QStringLiteral("fehlt"));
    script(QStringLiteral("Spaeter"), "exit 3\n");
    EXPECT_FALSE(launcher.start()); // a working folder that does not exist
    launcher.CurrentDirectory = dir.path();
    launcher.CommandLine = dir.filePath(QStringLiteral("Spaeter.exe"));
    QSignalSpy ended(&launcher, &TProgramLauncher::terminated);
    ASSERT_TRUE(launcher.start()) << launcher.errorText().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return ended.count() == 1; }, 4000));
    EXPECT_EQ(ended.at(0).at(0).toInt(), 3);

    // A chatty program that outlives its launcher: its output goes nowhere near a pipe of ours, so it
    // neither blocks nor dies of a broken pipe.
    script(QStringLiteral("chatty"), "i=0\nwhile [ $i -lt 200000 ]; do echo Zeile $i; i=$((i+1)); done\n"
                                     "echo fertig > chatty.done\nsleep 30\n");
    qint64 pid = 0;
    {
        TProgramLauncher shortLived(QStringLiteral("chatty"));
        shortLived.CommandLine = dir.filePath(QStringLiteral("chatty"));
        shortLived.CurrentDirectory = dir.path();
        ASSERT_TRUE(shortLived.start());
        pid = shortLived.processId();
    }
    EXPECT_TRUE(WaitUntil([&] { return QFile::exists(dir.filePath(QStringLiteral("chatty.done"))); }, 30000));
    EXPECT_TRUE(processAlive(pid));
    ::kill(pid_t(pid), SIGKILL);
    ::waitpid(pid_t(pid), nullptr, 0);
}

TEST_F(Launcher, AProgramGetsNoDescriptorOfTheStripBeyondItsStandardOnes)
{
    // A file the strip holds without close-on-exec, as a library may open its files.
    const QByteArray held = QFile::encodeName(dir.filePath(QStringLiteral("gehalten")));
    const int fd = ::open(held.constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 3);
    script(QStringLiteral("lister"), "ls /proc/$$/fd > fds.txt\n");
    TProgramLauncher launcher(QStringLiteral("lister"));
    launcher.CommandLine = dir.filePath(QStringLiteral("lister"));
    launcher.CurrentDirectory = dir.path();
    QSignalSpy ended(&launcher, &TProgramLauncher::terminated);
    ASSERT_TRUE(launcher.start()) << launcher.errorText().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return ended.count() == 1; }, 4000));
    ::close(fd);
    QFile f(dir.filePath(QStringLiteral("fds.txt")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList fds = QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_TRUE(fds.contains(QStringLiteral("0")) && fds.contains(QStringLiteral("2")))
        << fds.join(' ').toStdString();
    EXPECT_FALSE(fds.contains(QString::number(fd))) << fds.join(' ').toStdString();
}

} // namespace
