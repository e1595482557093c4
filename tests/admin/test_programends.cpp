// SIGTERM ends each program exactly as the operator closing its main window would: a dialog in front is
// cancelled, the main window's close handlers run, and the program ends normally and at once, with its
// settings written, its database released and its log closed.

#include "application.h"
#include "programtestenv.h"
#include "widgettest.h"
#include "xrinit.h"
#include "xrlib_ini.h"

#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

namespace {

class MainWindow : public QWidget
{
public:
    int Closes = 0;
    bool Refuse = false;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        ++Closes;
        if (Refuse)
            event->ignore();
        else
            event->accept();
    }
};

TEST(Termination, CancelsTheDialogInFrontThenClosesTheMainWindowThroughItsHandlers)
{
    QCoreApplication *app = TestApp();
    NoteWindowsBeforeProgram();
    MainWindow window;
    window.show();
    NoteProgramMainWindow();
    EXPECT_EQ(TerminationWindow(), &window);
    InstallTerminationHandler();
    int dialogResult = -1;
    QTimer::singleShot(0, &window, [&] {
        QDialog dialog(&window);
        QTimer::singleShot(100, [] { ::raise(SIGTERM); });
        dialogResult = dialog.exec();
    });
    // A bound on the test only: the signal must end the loop long before.
    QTimer::singleShot(10000, app, [] { QCoreApplication::exit(99); });
    const int rc = app->exec();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(dialogResult, int(QDialog::Rejected));
    EXPECT_EQ(window.Closes, 1);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(ProgramClosing);
    ProgramClosing = false;

    // A window whose close handler refuses keeps the program running, as it would for the operator.
    window.Refuse = true;
    window.show();
    bool stillRunning = false;
    QTimer::singleShot(0, app, [] { ::raise(SIGTERM); });
    QTimer::singleShot(500, app, [&] {
        stillRunning = true;
        QCoreApplication::exit(7);
    });
    EXPECT_EQ(app->exec(), 7);
    EXPECT_TRUE(stillRunning);
    EXPECT_EQ(window.Closes, 2);
    window.Refuse = false;
    SetTerminationWindow(nullptr);
}

QStringList logFiles(const QString &root)
{
    QStringList found;
    QDirIterator it(root, {QStringLiteral("*.Log")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

struct ProgramCase
{
    const char *Name;
    const char *Exe;
    bool WithDatabase;
};

class ProgramEnd : public testing::TestWithParam<ProgramCase>
{
};

TEST_P(ProgramEnd, SigtermRunsTheEndSequence)
{
    // The station folder as the program's own start leaves it; the program then runs there for real.
    TProgramTestEnv station;
    station.ProgramName = QFileInfo(QString::fromUtf8(GetParam().Exe)).completeBaseName();
    station.DebugMode = false;
    station.CreateModule = false;
    ASSERT_TRUE(station.start({}, GetParam().WithDatabase)) << station.Error.toStdString();
    if (!GetParam().WithDatabase) {
        IniWriteString(QStringLiteral("PATH"), QStringLiteral("Server name"),
                       Datapath + QStringLiteral("/fehlt.fdb"));
        IniClose();
    }
    QTemporaryDir runtime;
    const QString folder = station.Fixture->appPath();
    const QString root = QDir::cleanPath(folder + QStringLiteral("/../.."));
    const QString iniPath = station.Fixture->iniPath();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("ZARV_MESSAGEBOX_ANSWER"), QStringLiteral("Ignore"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(folder);
    p.start(QString::fromUtf8(GetParam().Exe), {});
    ASSERT_TRUE(p.waitForStarted(10000));
    QThread::msleep(4000);
    ASSERT_EQ(p.state(), QProcess::Running) << p.readAllStandardError().toStdString();
    // What the program wrote at its start, with a marker that only a later write of its settings removes.
    QFile ini(iniPath);
    ASSERT_TRUE(ini.open(QIODevice::ReadWrite | QIODevice::Append));
    ini.write("[Marker]\r\nvon_aussen=1\r\n");
    ini.close();
    QElapsedTimer clock;
    clock.start();
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(10000)) << GetParam().Name;
    const qint64 took = clock.elapsed();
    const QString output = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_FALSE(output.contains(QStringLiteral("QProcess")));
    // It ended by itself, the database released: the watch that ends a hanging program neither fired
    // nor had the time to.
    EXPECT_FALSE(output.contains(QStringLiteral("Programmende nach"))) << output.toStdString();
    EXPECT_LT(took, 3000) << GetParam().Name;
    // Every log the program wrote is complete: its last line is the closing line, and no watch entry.
    for (const QString &log : logFiles(root)) {
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << log.toStdString();
        const QByteArray text = f.readAll();
        EXPECT_FALSE(text.contains("Programmende nach")) << log.toStdString();
        const QList<QByteArray> lines = text.trimmed().split('\n');
        EXPECT_TRUE(lines.last().contains(";Closed Logfile "))
            << log.toStdString() << ": " << text.constData();
    }
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    if (QString::fromUtf8(GetParam().Name) == QStringLiteral("ZARVClient")) {
        // The client's close handler writes its window settings into the file as it is then: the marker
        // another program wrote stays, and the whole file was written anew (the empty line after the
        // marker's section comes only from a write of the store).
        QFile after(iniPath);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        const QByteArray text = after.readAll();
        EXPECT_TRUE(text.contains("[Marker]\r\nvon_aussen=1\r\n\r\n")) << text.constData();
        EXPECT_TRUE(text.contains("\r\nleft="));
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramEnd,
                         testing::Values(ProgramCase{"ZARVClient", ZARV_CLIENT_EXE, true},
                                         ProgramCase{"ZARVAusw", ZARV_AUSW_EXE, true},
                                         ProgramCase{"ZARVAdmin", ZARV_ADMIN_EXE, true},
                                         ProgramCase{"ZARVAdmin_ohne_Datenbank", ZARV_ADMIN_EXE, false}),
                         [](const testing::TestParamInfo<ProgramCase> &info) {
                             return std::string(info.param.Name);
                         });

} // namespace
