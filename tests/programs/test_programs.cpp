// The real executables: start-up refusals, the single-instance lock across processes, and the program's
// title as the desktop shows it.
#include "programtestenv.h"
#include "testapp.h"
#include "testwait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The outcome of runToEnd; Finished is false when the program did not end within 20 s.
struct ProgramRun
{
    bool Finished = false;
    int ExitCode = -1;
    QString Stderr;
};

// An X server of the test's own, without a window manager. Xvfb picks a free display itself and names it
// on its output once it takes clients.
class TXServer
{
public:
    // Ends Xvfb if it still runs, waiting up to 5 s.
    ~TXServer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            m_process.waitForFinished(5000);
        }
    }
    // False with the reason in Why.
    bool start()
    {
        const QString exe = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (exe.isEmpty()) {
            Why = QStringLiteral("Xvfb is not installed (scripts/setup.sh installs it)");
            return false;
        }
        // -displayfd 1 makes Xvfb write the display number it picked to its standard output, read
        // below; -nolisten tcp keeps it to local connections.
        m_process.start(exe, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                              QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                              QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QByteArray out;
        // Waits up to 15 s for the first line or for Xvfb to end early.
        WaitUntil(
            [&] {
                out += m_process.readAllStandardOutput();
                return out.contains('\n') || m_process.state() == QProcess::NotRunning;
            },
            15000);
        bool ok = false;
        // For example, output "3\n" gives display 3 and the name ":3".
        const int display = out.trimmed().toInt(&ok);
        // Both are needed: a number that parsed, and an Xvfb still running to serve it.
        if (!ok || m_process.state() != QProcess::Running) {
            Why = QStringLiteral("Xvfb did not start: ") +
                  QString::fromLocal8Bit(m_process.readAllStandardError());
            return false;
        }
        Display = QStringLiteral(":%1").arg(display);
        return true;
    }

    QString Display;
    QString Why;

private:
    QProcess m_process;
};

// A short tool run to its end (a blocking process wait: the tools answer at once); its output.
QString runTool(const QString &tool, const QStringList &args, const QString &display)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    // A fixed UTF-8 locale, so the tools' output is read back as UTF-8.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    p.setProcessEnvironment(env);
    p.start(tool, args);
    // An empty result on time-out, which the window search treats like no window yet.
    if (!p.waitForFinished(10000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

class Programs : public ::testing::Test, private TTestAppInit
{
protected:
    // The core application object is made by the base class before any member, so the temporary
    // folders and processes below have it.
    Programs() : TTestAppInit(TTestAppKind::Core) {}

    void SetUp() override
    {
        // Owner-only access, the mode a runtime folder for the program's lock is expected to have.
        QFile::setPermissions(runtime.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        folder = root.path() + QStringLiteral("/Station/Bin");
        QDir().mkpath(folder);
    }
    void TearDown() override
    {
        // Every process launch made is killed and freed here, including those a test already
        // ended.
        for (QProcess *p : running) {
            p->kill();
            p->waitForFinished(5000);
            delete p;
        }
    }
    // Each launch gets the offscreen platform, this test's own runtime folder, so locks of other
    // tests do not interfere, and the answer every message box takes; the result of waitForStarted
    // is not checked.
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
    ProgramRun runToEnd(const char *exe, const QString &cwd, const QStringList &args = {},
                        const char *answer = "Abort")
    {
        QProcess *p = launch(exe, cwd, args, answer);
        ProgramRun r;
        r.Finished = p->waitForFinished(20000);
        r.ExitCode = p->exitCode();
        r.Stderr = QString::fromLocal8Bit(p->readAllStandardError());
        return r;
    }
    // Polls for the file for up to 10 s.
    static bool waitFor(const QString &file)
    {
        return WaitUntil([&] { return QFile::exists(file); }, 10000);
    }

    QTemporaryDir root;
    QTemporaryDir runtime;
    QString folder;
    QList<QProcess *> running;
};

TEST_F(Programs, MissingSettingsFileAndAbortEndsCleanly)
{
    for (const char *exe : {ZARV_ADMIN_EXE, ZARV_AUSW_EXE}) {
        // No settings file exists, and the answer Abort ends the program with exit code 0.
        const ProgramRun r = runToEnd(exe, folder);
        ASSERT_TRUE(r.Finished) << exe;
        EXPECT_EQ(r.ExitCode, 0);
        EXPECT_TRUE(r.Stderr.contains(QStringLiteral("INI-File nicht gefunden. Programm wird beendet.")))
            << r.Stderr.toStdString();
        EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/Config/QUENDRIX.INI")));
    }
}

TEST_F(Programs, SecondInstanceWithoutParametersIsRefused)
{
    const QString ini = folder + QStringLiteral("/Config/QUENDRIX.INI");
    // Answered Ignore, so this first start goes on and writes the settings file waited for below.
    QProcess *first = launch(ZARV_ADMIN_EXE, folder, {}, "Ignore");
    ASSERT_TRUE(waitFor(ini)) << "the first start writes its defaults";
    // the event loop notices a program that ends meanwhile
    SpinEvents(300);
    ASSERT_EQ(first->state(), QProcess::Running);

    // Same folder and runtime folder, so the lock the first start holds refuses this one.
    const ProgramRun second = runToEnd(ZARV_ADMIN_EXE, folder);
    ASSERT_TRUE(second.Finished);
    EXPECT_EQ(second.ExitCode, 0);
    EXPECT_TRUE(second.Stderr.contains(QStringLiteral("ZARVADMIN läuft bereits auf diesem Rechner")))
        << second.Stderr.toStdString();

    QProcess *withParameter = launch(ZARV_ADMIN_EXE, folder, {QStringLiteral("Station2")}, "Abort");
    // Still running after 1.5 s shows it was not refused.
    EXPECT_FALSE(withParameter->waitForFinished(1500)) << "a start with parameters runs beside the first";

    // The lock dies with its process.
    first->kill();
    first->waitForFinished(5000);
    withParameter->kill();
    withParameter->waitForFinished(5000);
    QProcess *third = launch(ZARV_ADMIN_EXE, folder, {}, "Abort");
    // Still running after 1.5 s: the killed process left no lock behind.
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
    // Three seconds for the failed connection to start the engine.
    SpinEvents(3000);
    ASSERT_EQ(client->state(), QProcess::Running);
    client->terminate();
    ASSERT_TRUE(client->waitForFinished(10000)) << "SIGTERM must end the client";
    // A normal exit with code 0 shows the program handled SIGTERM itself; the default action would
    // end it as a crash.
    EXPECT_EQ(client->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(client->exitCode(), 0);
}

// The desktop lists each program by its main window's title: the window's own caption (the product text,
// the client's with its stand address), with nothing of the platform's appended to it.
TEST_F(Programs, EachProgramShowsItsOwnTitleOnTheDesktop)
{
    // The tools are required, not skipped: the test fails without them.
    for (const char *tool : {"xdotool", "xprop"})
        ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            << tool << " is not installed (scripts/setup.sh installs it)";
    TXServer x;
    if (!x.start())
        GTEST_SKIP() << x.Why.toStdString();

    struct Program
    {
        const char *Exe;
        const char *Name;
        const char *Ending;   // how the caption ends
        const char *Appended; // what the platform appended before
    };
    const Program programs[] = {
        {ZARV_AUSW_EXE, "ZARVAusw", " quendrix elektronik)", "ZARV Auswertung"},
        {ZARV_ADMIN_EXE, "ZARVAdmin", " \u00a9quendrix elektronik)", "ZARV Admin"},
        {ZARV_CLIENT_EXE, "ZARVClient", ") IP:127.0.0.1", "ZARVClient"},
    };
    for (const Program &program : programs) {
        SCOPED_TRACE(program.Name);
        // A station as the program's first start leaves it, with a database holding no orders.
        TProgramTestEnv station;
        station.ProgramName = QString::fromLatin1(program.Name);
        station.DebugMode = false;
        station.CreateModule = false;
        station.AppKind = TTestAppKind::Core;
        ASSERT_TRUE(station.start()) << station.Error.toStdString();
        auto *p = new QProcess;
        running << p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The real X platform, so the window and its title exist on the test's X server.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), x.Display);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("ZARV_MESSAGEBOX_ANSWER"), QStringLiteral("Ignore"));
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(station.Fixture->appPath());
        p->start(QString::fromLatin1(program.Exe), {});
        ASSERT_TRUE(p->waitForStarted(10000));

        // the program's shown window (its dialogs are made hidden)
        const QString pid = QString::number(p->processId());
        QString window;
        ASSERT_TRUE(WaitUntil(
            [&] {
                // Lists the ids of the process's visible windows, one per line.
                window = runTool(QStringLiteral("xdotool"),
                                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                  QStringLiteral("--pid"), pid},
                                 x.Display)
                             .trimmed();
                // Stops early when the program ends, so the state check below reports it at once.
                return !window.isEmpty() || p->state() != QProcess::Running;
            },
            60000))
            << "no window of the program";
        ASSERT_EQ(p->state(), QProcess::Running) << p->readAllStandardError().toStdString();
        // More than one line would mean more than one visible window.
        ASSERT_FALSE(window.contains(QLatin1Char('\n')))
            << "more than one window shown: " << window.toStdString();
        const QString property =
            runTool(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_NAME")},
                    x.Display);
        // xprop prints the name between double quotes, e.g. _NET_WM_NAME(UTF8_STRING) = "...", so
        // the title is the text between the first and the last quote.
        const qsizetype open = property.indexOf(QLatin1Char('"'));
        const qsizetype close = property.lastIndexOf(QLatin1Char('"'));
        ASSERT_GT(close, open) << property.toStdString();
        const QString title = property.mid(open + 1, close - open - 1);
        EXPECT_TRUE(title.contains(QStringLiteral(" (build ")))
            << "the product text: " << title.toStdString();
        EXPECT_TRUE(title.endsWith(QString::fromUtf8(program.Ending)))
            << "nothing after the window's caption: " << title.toStdString();
        // No em dash separator, as a platform would add before an appended name.
        EXPECT_FALSE(title.contains(QString::fromUtf8(" \u2014 "))) << title.toStdString();
        EXPECT_FALSE(title.endsWith(QString::fromLatin1(program.Appended))) << title.toStdString();

        // Each program ends before the next station starts.
        p->terminate();
        EXPECT_TRUE(p->waitForFinished(15000)) << "SIGTERM ends the program";
    }
}

} // namespace
