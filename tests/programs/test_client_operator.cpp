// The real client program run by an operator who is not root: it records the run of the stand into a
// database file made by the setup script, and ends on SIGTERM.
#include "firebirdtest.h"
#include "standsimprocess.h"
#include "testapp.h"
#include "testwait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const uid_t Nobody = 65534;

bool handTo(const QString &path)
{
    return chown(QFile::encodeName(path).constData(), Nobody, Nobody) == 0;
}

bool hasProgram(const QString &name)
{
    QProcess p;
    p.start(name, {QStringLiteral("--version")});
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// One command to the stand as the client's window would send it; the reply's frame, empty on time-out.
QByteArray sendToStand(QTcpSocket &s, const QByteArray &command)
{
    s.write(command);
    QByteArray reply;
    WaitUntil(
        [&] {
            reply += s.readAll();
            return reply.contains('#');
        },
        5000);
    return reply;
}

TEST(ClientOperator, RecordsTheStandsRunAsAnOperatorWhoIsNotRoot)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as the operator nobody";
    if (!hasProgram(QStringLiteral("setpriv")))
        GTEST_SKIP() << "setpriv (util-linux) is not installed";
    const group *fb = getgrnam("firebird");
    if (!fb)
        GTEST_SKIP() << "no group firebird: the Firebird package makes it, an operator must be in it";
    const gid_t firebirdGroup = fb->gr_gid;
    ASSERT_FALSE(StandSimProcess::executable().isEmpty()) << "standsim not built";

    // The operator's station folder with the shared files above it, a file made by the setup script in
    // its Data folder, and a runtime folder for the program's lock.
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    chmod(QFile::encodeName(root.path()).constData(), 0755);
    const QString station = root.path() + QStringLiteral("/Station");
    const QString data = station + QStringLiteral("/Data");
    const QString runtime = root.path() + QStringLiteral("/run");
    ASSERT_TRUE(QDir().mkpath(station + QStringLiteral("/Config")) && QDir().mkpath(data) &&
                QDir().mkpath(runtime));
    const QString file = data + QStringLiteral("/ZARV812.fdb");
    QString created;
    ASSERT_TRUE(CreateDatabaseWithScript(file, &created)) << created.toStdString();
    QString out;
    ASSERT_TRUE(RunIsql(
        file,
        QStringLiteral(
            "INSERT INTO AUFTRAEGE (VERSUCHSNR, BAUTEILTYP, STATUS, DAUER_POS, DAUER_NEG, RESTZEIT_POS, "
            "RESTZEIT_NEG, SPEICHERFREQ, ANZAHLDATENSAETZE, BEDIENER, TEMPREGELUNG_AKTIV, T_SOLL, T_MAX, "
            "U_SOLL, "
            "I_MAX_POS, I_MAX_NEG, BT01, BT02, BT03) VALUES ('N-OP1', 2, 'Freigegeben', 1, 1, 1, 1, 1, 0, "
            "'Schicht B', 0, 25, 150, 20, 1000, 1000, 'A1', 'A2', 'A3');\nCOMMIT;\n"
            "SELECT 'KEY=' || AUFTRAGKEY FROM AUFTRAEGE WHERE VERSUCHSNR = 'N-OP1';\n"),
        &out))
        << out.toStdString();
    const qsizetype at = out.indexOf(QStringLiteral("KEY="));
    ASSERT_GE(at, 0) << out.toStdString();
    const int key = out.mid(at + 4).section(QLatin1Char('\n'), 0, 0).trimmed().toInt();
    ASSERT_GT(key, 0) << out.toStdString();

    // The stand already runs the order: registered and started, a record every stand minute and ten
    // stand minutes a second, so the run of two stand hours ends while the client is connected.
    StandSimProcess sim;
    ASSERT_TRUE(sim.start({QStringLiteral("--time-scale"), QStringLiteral("600")}))
        << sim.errorText().toStdString();
    {
        QTcpSocket s;
        s.connectToHost(sim.host(), sim.port());
        // a blocking socket wait: nothing else runs in this test until the stand has taken the connection
        ASSERT_TRUE(s.waitForConnected(5000));
        EXPECT_EQ(sendToStand(s, QStringLiteral("V%1,0,1500,0,250,1600,200,1000000,1000000,60,3600,3600,0,"
                                                "b303000000000000000;")
                                     .arg(key)
                                     .toLatin1()),
                  QByteArray("V0#"));
        EXPECT_EQ(sendToStand(s, QByteArrayLiteral("F;")), QByteArray("F0#"));
        s.disconnectFromHost();
    }
    ASSERT_EQ(sim.status().value(QStringLiteral("key")), QString::number(key));

    // The stand on this machine only, polled often so the backlog is worked off quickly.
    QFile ini(station + QStringLiteral("/Config/QUENDRIX.INI"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[ZARVClient]\r\nIPAdresse=127.0.0.1\r\nPort=" + QByteArray::number(sim.port()) +
              "\r\nStatusFrequenz=100\r\n");
    ini.close();
    for (const QString &p :
         {root.path(), station, station + QStringLiteral("/Config"), ini.fileName(), data, file, runtime})
        ASSERT_TRUE(handTo(p)) << p.toStdString();
    chmod(QFile::encodeName(runtime).constData(), 0700);

    QProcess client;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The program sets up its own engine root; the embedded engine connects as the system user.
    env.remove(QStringLiteral("FIREBIRD"));
    env.remove(QStringLiteral("ISC_USER"));
    env.remove(QStringLiteral("ISC_PASSWORD"));
    env.insert(QStringLiteral("HOME"), station);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("ZARV_MESSAGEBOX_ANSWER"), QStringLiteral("Ignore"));
    client.setProcessEnvironment(env);
    client.setWorkingDirectory(station);
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(QStringLiteral("setpriv"),
                 {QStringLiteral("--reuid=%1").arg(Nobody), QStringLiteral("--regid=%1").arg(Nobody),
                  QStringLiteral("--groups=%1").arg(firebirdGroup), QStringLiteral(ZARV_CLIENT_EXE)});
    ASSERT_TRUE(client.waitForStarted(10000));

    // The client fetches every record the stand holds; the run ends at the stand meanwhile.
    QMap<QString, QString> st;
    WaitUntil(
        [&] {
            st = sim.status();
            return client.state() != QProcess::Running ||
                   (st.value(QStringLiteral("status")) == QStringLiteral("7") &&
                    st.value(QStringLiteral("delivered")).toInt() > 0 &&
                    st.value(QStringLiteral("delivered")) == st.value(QStringLiteral("records")));
        },
        60000);
    const int delivered = st.value(QStringLiteral("delivered")).toInt();
    ASSERT_EQ(client.state(), QProcess::Running) << client.readAll().toStdString();
    EXPECT_EQ(st.value(QStringLiteral("status")), QStringLiteral("7")) << "the run did not end in time";
    EXPECT_GT(delivered, 100) << "two stand hours at one record a stand minute";
    EXPECT_EQ(st.value(QStringLiteral("delivered")), st.value(QStringLiteral("records")));
    // Let the client store the last record and its order update before it is ended.
    SpinEvents(1500);

    client.terminate();
    ASSERT_TRUE(client.waitForFinished(15000)) << "SIGTERM must end the client";
    EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(client.exitCode(), 0) << client.readAll().toStdString();

    // Every record the stand handed out is in the database, none waits in the spool.
    EXPECT_FALSE(QFileInfo(data + QStringLiteral("/Messdaten.spool")).size() > 0);
    EXPECT_FALSE(QFile::exists(data + QStringLiteral("/Messdaten.rejected")));
    ASSERT_TRUE(
        RunIsql(file,
                QStringLiteral("SELECT 'N=' || COUNT(*) || ',MAX=' || MAX(SATZNR) FROM MESSDATEN WHERE "
                               "AUFTRAGKEY = %1;\nSELECT 'A=' || ANZAHLDATENSAETZE FROM AUFTRAEGE "
                               "WHERE AUFTRAGKEY = %1;\n")
                    .arg(key),
                &out))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("N=%1,MAX=%1").arg(delivered))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("A=%1").arg(delivered))) << out.toStdString();
}

} // namespace

int main(int argc, char **argv)
{
    TestApp(TTestAppKind::Core);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
