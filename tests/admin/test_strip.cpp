// The launcher strip with the real programs: its settings, its keys, and the client and the evaluation
// program started and ended from it, with the close question answered both ways.

#include "admintestutil.h"

#include "dialoganswer.h"
#include "fomain.h"
#include "xrlib_log.h"
#include "xrlib_str.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <sys/wait.h>

namespace {

// One of the strip's buttons, by its name.
QToolButton *button(const QWidget *strip, const char *name)
{
    return AdminWidget<QToolButton>(strip, QString::fromLatin1(name));
}

// A port nothing listens on, of this test alone.
bool alive(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

class Strip : public AdminTest
{
protected:
    QByteArray iniContent() const override { return Programs; }
    void SetUp() override
    {
        ASSERT_TRUE(Runtime.isValid() && Station.isValid());
        // Locks of the programs in a folder of this test; start-up boxes answered without a person.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(Runtime.path()));
        qputenv("ZARV_MESSAGEBOX_ANSWER", "Ignore");
        if (Programs.isNull())
            Programs = "[Programm]\r\nErfassungsprogramm=" ZARV_CLIENT_EXE "\r\nErfassungsprogrammPfad=" +
                       QFile::encodeName(stationBin()) +
                       "\r\nAuswerteprogramm=" ZARV_AUSW_EXE "\r\nAuswerteprogrammPfad=" +
                       QFile::encodeName(stationBin()) +
                       "\r\nAlleProcesseBeenden=" + (EndAll ? "Ja" : "Nein") + "\r\n";
        AdminTest::SetUp();
        if (HasFatalFailure())
            return;
        // The station folder the two programs start in: the stand on this machine only, and our database.
        QDir().mkpath(stationBin() + QStringLiteral("/Config"));
        QFile ini(stationIni());
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[ZARVClient]\r\nIPAdresse=127.0.0.1\r\nPort=" + QByteArray::number(FreeLocalPort()) +
                  "\r\n" + TestDatabaseIniSection(Db));
        ini.close();
    }
    void TearDown() override
    {
        for (qint64 pid : Leftovers)
            if (alive(pid)) {
                ::kill(pid_t(pid), SIGKILL);
                ::waitpid(pid_t(pid), nullptr, 0);
            }
        ProgramClosing = false;
        AdminTest::TearDown();
    }
    // The programs' folder one level down, so that their shared folder (the daily logs) lies in the station.
    QString stationBin() const { return Station.filePath(QStringLiteral("Bin")); }
    QString stationIni() const { return stationBin() + QStringLiteral("/Config/QUENDRIX.INI"); }
    // The daily logs the started programs wrote: each one complete, with its closing line last and no
    // entry of the watch that ends a hanging program. The client always logs (its stand address).
    void expectLogsClosed()
    {
        QStringList logs;
        QDirIterator it(Station.path(), {QStringLiteral("*.Log")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            logs << it.next();
        EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [](const QString &l) {
            return QFileInfo(l).fileName().startsWith("ZARVCLIENT_");
        })) << logs.join(QLatin1Char(' ')).toStdString();
        for (const QString &log : logs) {
            QFile f(log);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << log.toStdString();
            const QByteArray text = f.readAll();
            EXPECT_FALSE(text.contains("Programmende nach")) << log.toStdString();
            EXPECT_TRUE(text.trimmed().split('\n').last().contains(";Closed Logfile "))
                << log.toStdString() << ":\n"
                << text.constData();
        }
    }
    QByteArray stationSettings() const
    {
        QFile f(stationIni());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Waits until the started program has shown its window and written its settings.
    static void settle() { QThread::msleep(4000); }

    bool EndAll = true;
    QByteArray Programs;
    QTemporaryDir Runtime;
    QTemporaryDir Station;
    QList<qint64> Leftovers;
};

// A first start: no settings file content at all.
class StripFresh : public Strip
{
protected:
    void SetUp() override
    {
        Programs = "";
        Strip::SetUp();
    }
};

class StripMissing : public Strip
{
protected:
    void SetUp() override
    {
        Programs = "[Programm]\r\nErfassungsprogramm=Fehlt.exe\r\n";
        Strip::SetUp();
    }
};

class StripAsking : public Strip
{
protected:
    void SetUp() override
    {
        EndAll = false;
        Strip::SetUp();
    }
};

TEST_F(StripFresh, CaptionsAndFirstSettingsAndTheEndKey)
{
    // A first start on an empty settings file writes the program keys, not the empty folder keys.
    TFoMain fresh;
    const QByteArray written = Fixture->readIni();
    EXPECT_TRUE(written.contains("Auswerteprogramm=ZARVAusw\r\n")) << written.constData();
    EXPECT_TRUE(written.contains("Erfassungsprogramm=ZARVClient\r\n"));
    EXPECT_TRUE(written.contains("AlleProcesseBeenden=" + BoolToText(true).toLatin1() + "\r\n"));
    EXPECT_FALSE(written.contains("AuswerteprogrammPfad"));
    EXPECT_FALSE(written.contains("ErfassungsprogrammPfad"));
    EXPECT_TRUE(fresh.alleProcesseBeenden());

    TFoMain strip;
    EXPECT_EQ(button(&strip, "TBVorgaben")->text(), QStringLiteral("  Vorgaben Messreihe  "));
    EXPECT_EQ(button(&strip, "TBClient")->text(), QStringLiteral("   ZARV Client  "));
    EXPECT_EQ(button(&strip, "TBAuswertung")->text(), QStringLiteral("   Auswertung  "));
    EXPECT_EQ(button(&strip, "ToolButton1")->text(), QStringLiteral("   Ende  "));
    EXPECT_NO_THROW(AdminWidget<QToolBar>(&strip, QStringLiteral("Hautpmenu")));
    EXPECT_EQ(strip.windowTitle(), Produkinfo);
    activate(&strip);
    EXPECT_EQ(strip.pos(), QPoint(0, 0));
    EXPECT_EQ(strip.width(), strip.screen()->availableGeometry().width());
    shot(&strip, QStringLiteral("admin_strip"));
    // The End key closes the strip wherever the focus is; other keys pass.
    button(&strip, "TBAuswertung")->setFocus();
    QTest::keyClick(button(&strip, "TBAuswertung"), Qt::Key_A);
    EXPECT_TRUE(strip.isVisible());
    QTest::keyClick(button(&strip, "TBAuswertung"), Qt::Key_End);
    EXPECT_FALSE(strip.isVisible());
    EXPECT_FALSE(button(&strip, "TBVorgaben")->isEnabled());
}

TEST_F(Strip, TwoClicksStartAndEndTheClientWhichRunsItsOwnEndSequence)
{
    TFoMain strip;
    activate(&strip);
    QTest::mouseClick(button(&strip, "TBClient"), Qt::LeftButton);
    ASSERT_TRUE(strip.clientRunning());
    const qint64 pid = strip.ZARVClient.processId();
    Leftovers << pid;
    settle();
    ASSERT_TRUE(alive(pid));
    // Its settings as written at its start, minus one key that only its end sequence writes back.
    QByteArray before = stationSettings();
    ASSERT_TRUE(before.contains("\r\nleft=")) << before.constData();
    QFile f(stationIni());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(before.replace("\r\nleft=", "\r\nvorher_left="));
    f.close();
    QTest::mouseClick(button(&strip, "TBClient"), Qt::LeftButton);
    EXPECT_TRUE(strip.clientRunning()); // cleared by the end notification only
    ASSERT_TRUE(WaitUntil([&] { return !strip.clientRunning(); }, 4500)) << "ended before the kill";
    EXPECT_FALSE(alive(pid));
    EXPECT_TRUE(stationSettings().contains("\r\nleft=")) << "the client's close handler wrote its settings";
    expectLogsClosed();
    // A third click starts it again.
    QTest::mouseClick(button(&strip, "TBClient"), Qt::LeftButton);
    EXPECT_TRUE(strip.clientRunning());
    Leftovers << strip.ZARVClient.processId();
    EXPECT_TRUE(strip.ZARVClient.terminateAndWait());
}

TEST_F(StripMissing, AProgramThatCannotBeStartedIsTriedAgain)
{
    TFoMain strip;
    activate(&strip);
    const QString why = QStringLiteral("Fehlt.exe konnte nicht gestartet werden: Fehlt.exe nicht gefunden");
    for (int i = 0; i < 2; ++i) {
        QTest::mouseClick(button(&strip, "TBClient"), Qt::LeftButton);
        EXPECT_FALSE(strip.clientRunning());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        // Each try says why in the message strip, and the daily log keeps it.
        EXPECT_EQ(Sink.Errors.count(why), i + 1) << Sink.Errors.join(QLatin1Char('|')).toStdString();
    }
    FlushLog();
    QByteArray logs;
    QDirIterator it(QDir(AppPath).absoluteFilePath(QStringLiteral("..")), {QStringLiteral("*.Log")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            logs += f.readAll();
    }
    EXPECT_GE(logs.count(why.toUtf8()), 1) << logs.constData(); // a repeat of one line may be held back
}

TEST_F(StripAsking, AnsweredYesTheStripEndsBothPrograms)
{
    auto strip = std::make_unique<TFoMain>();
    activate(strip.get());
    QTest::mouseClick(button(strip.get(), "TBClient"), Qt::LeftButton);
    QTest::mouseClick(button(strip.get(), "TBAuswertung"), Qt::LeftButton);
    ASSERT_TRUE(strip->clientRunning() && strip->auswertungRunning());
    const qint64 client = strip->ZARVClient.processId();
    const qint64 ausw = strip->Auswertung.processId();
    Leftovers << client << ausw;
    settle();
    QString asked;
    zarvtest::AnswerNextModal([&](QWidget *d) {
        asked = d->findChild<QLabel *>(QStringLiteral("Label1"))->text();
        zarvtest::ClickButton(d, QStringLiteral("OKBtn"));
    });
    QTest::mouseClick(button(strip.get(), "ToolButton1"), Qt::LeftButton);
    EXPECT_EQ(asked, QStringLiteral("Client und Auswerteprogramme beenden ?"));
    EXPECT_FALSE(strip->isVisible());
    EXPECT_FALSE(strip->clientRunning());
    EXPECT_FALSE(strip->auswertungRunning());
    EXPECT_FALSE(alive(client));
    EXPECT_FALSE(alive(ausw));
    expectLogsClosed();
}

TEST_F(StripAsking, AnsweredNoBothProgramsOutliveTheStrip)
{
    auto strip = std::make_unique<TFoMain>();
    activate(strip.get());
    QTest::mouseClick(button(strip.get(), "TBClient"), Qt::LeftButton);
    QTest::mouseClick(button(strip.get(), "TBAuswertung"), Qt::LeftButton);
    const qint64 client = strip->ZARVClient.processId();
    const qint64 ausw = strip->Auswertung.processId();
    Leftovers << client << ausw;
    settle();
    zarvtest::AnswerNextModal([](QWidget *d) { zarvtest::ClickButton(d, QStringLiteral("ESCBtn")); });
    QTest::mouseClick(button(strip.get(), "ToolButton1"), Qt::LeftButton);
    EXPECT_FALSE(strip->isVisible());
    strip.reset();
    QThread::msleep(1500);
    EXPECT_TRUE(alive(client));
    EXPECT_TRUE(alive(ausw));
    // They still end in order when asked.
    for (qint64 pid : {client, ausw}) {
        ::kill(pid_t(pid), SIGTERM);
        int status = 0;
        ASSERT_EQ(::waitpid(pid_t(pid), &status, 0), pid_t(pid));
        EXPECT_TRUE(WIFEXITED(status)) << pid;
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    expectLogsClosed();
}

} // namespace
