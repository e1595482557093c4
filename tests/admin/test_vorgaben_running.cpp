// The order editor beside the real client program, which records an order from the stand simulator over
// TCP into the same database file: the editor was opened before the run and still shows the order as
// released, yet its delete is refused by the status the database holds, and every record stays.

#include "vorgabentestutil.h"

#include "standsimprocess.h"
#include "testwait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace {

// One command to the stand; the reply's frame, empty on time-out.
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

class VorgabenRunning : public VorgabenTest
{
protected:
    QString orders() const override
    {
        return QStringLiteral(
            "INSERT INTO AUFTRAEGE (VERSUCHSNR, BAUTEILTYP, STATUS, DAUER_POS, DAUER_NEG, RESTZEIT_POS, "
            "RESTZEIT_NEG, SPEICHERFREQ, ANZAHLDATENSAETZE, TEMPREGELUNG_AKTIV, T_SOLL, T_MAX, U_SOLL, "
            "I_MAX_POS, I_MAX_NEG, BT01) VALUES ('RUN-1', 2, 'Freigegeben', 20, 20, 20, 20, 1, 0, 0, 25, "
            "150, 20, 1000, 1000, 'A1');\n");
    }
    void TearDown() override
    {
        if (Client.state() != QProcess::NotRunning) {
            Client.terminate();
            if (!Client.waitForFinished(15000))
                Client.kill();
            Client.waitForFinished(5000);
        }
        VorgabenTest::TearDown();
    }
    // The client program on a station folder of its own, on the test's database file and the stand.
    void startClient()
    {
        ASSERT_TRUE(Root.isValid() && Runtime.isValid());
        const QString station = Root.path() + QStringLiteral("/Station");
        ASSERT_TRUE(QDir().mkpath(station + QStringLiteral("/Config")) &&
                    QDir().mkpath(station + QStringLiteral("/Data")));
        QFile ini(station + QStringLiteral("/Config/QUENDRIX.INI"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[ZARVClient]\r\nIPAdresse=127.0.0.1\r\nPort=" + QByteArray::number(Sim.port()) +
                  "\r\nStatusFrequenz=100\r\n[Path]\r\nServer name=" + Db.FileName.toUtf8() + "\r\n");
        ini.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The program sets up its own engine root; the embedded engine connects as the system user.
        env.remove(QStringLiteral("FIREBIRD"));
        env.remove(QStringLiteral("ISC_USER"));
        env.remove(QStringLiteral("ISC_PASSWORD"));
        env.insert(QStringLiteral("HOME"), station);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Runtime.path());
        env.insert(QStringLiteral("ZARV_MESSAGEBOX_ANSWER"), QStringLiteral("Ignore"));
        Client.setProcessEnvironment(env);
        Client.setWorkingDirectory(station);
        Client.setProcessChannelMode(QProcess::MergedChannels);
        Client.start(QStringLiteral(ZARV_CLIENT_EXE), {});
        ASSERT_TRUE(Client.waitForStarted(10000));
    }

    StandSimProcess Sim;
    QTemporaryDir Root;
    QTemporaryDir Runtime;
    QProcess Client;
};

TEST_F(VorgabenRunning, ADeleteOfAnOrderTheClientRecordsIsRefusedAndEveryRecordStays)
{
    const int key = stored(QStringLiteral("RUN-1"), QStringLiteral("AUFTRAGKEY")).toInt();
    ASSERT_GT(key, 0);
    // The editor was opened before the run: it shows the order as released, deletable.
    go(QStringLiteral("RUN-1"));
    Editor->AuftraegeGridChangeNode();
    ASSERT_EQ(combo(QStringLiteral("EdAuftragsStatus"))->currentText(), QStringLiteral("Freigegeben"));
    ASSERT_TRUE(navigator()->buttonVisible(nbDelete));

    // The stand runs the order (registered and started, ten stand minutes a second, a record each stand
    // minute, two phases of ten stand hours), and the client records it.
    ASSERT_TRUE(Sim.start({QStringLiteral("--time-scale"), QStringLiteral("600")}))
        << Sim.errorText().toStdString();
    {
        QTcpSocket s;
        s.connectToHost(Sim.host(), Sim.port());
        ASSERT_TRUE(s.waitForConnected(5000)); // nothing else runs until the stand has the connection
        EXPECT_EQ(sendToStand(s, QStringLiteral("V%1,0,1500,0,250,1600,200,1000000,1000000,60,36000,36000,0,"
                                                "b303000000000000000;")
                                     .arg(key)
                                     .toLatin1()),
                  QByteArray("V0#"));
        EXPECT_EQ(sendToStand(s, QByteArrayLiteral("F;")), QByteArray("F0#"));
        s.disconnectFromHost();
    }
    startClient();
    const QString count = QStringLiteral("SELECT COUNT(*) FROM MESSDATEN WHERE AUFTRAGKEY = %1").arg(key);
    WaitUntil(
        [&] {
            return Client.state() != QProcess::Running ||
                   (scalar(count).toInt() >= 20 &&
                    stored(QStringLiteral("RUN-1"), QStringLiteral("STATUS")) !=
                        QStringLiteral("Freigegeben"));
        },
        60000);
    ASSERT_EQ(Client.state(), QProcess::Running) << Client.readAll().toStdString();
    const QString running = stored(QStringLiteral("RUN-1"), QStringLiteral("STATUS"));
    ASSERT_NE(running, QStringLiteral("Freigegeben")) << "the client did not take the order up";
    const int before = scalar(count).toInt();
    ASSERT_GE(before, 20);
    // The editor has not read the rows since: still "Freigegeben" and the delete offered.
    EXPECT_EQ(combo(QStringLiteral("EdAuftragsStatus"))->currentText(), QStringLiteral("Freigegeben"));
    ASSERT_TRUE(navigator()->buttonVisible(nbDelete));

    const QStringList said = clickAnsweringEach(nbDelete, {"OKBtn", "OKBtn"});
    ASSERT_EQ(said.size(), 2);
    EXPECT_EQ(said[0], QStringLiteral("Soll dieser Auftrag wirklich gelöscht werden"));
    EXPECT_EQ(said[1],
              QStringLiteral("Der Auftrag RUN-1 hat den Status \"%1\" und kann nicht gelöscht werden")
                  .arg(running));
    // The order and every record it had stay, and the client goes on recording it.
    EXPECT_EQ(stored(QStringLiteral("RUN-1"), QStringLiteral("COUNT(*)")), QStringLiteral("1"));
    EXPECT_GE(scalar(count).toInt(), before);
    WaitUntil([&] { return scalar(count).toInt() > before + 5; }, 30000);
    EXPECT_GT(scalar(count).toInt(), before + 5);
    // The editor read the rows again: the order's true status, no delete offered.
    EXPECT_EQ(current(), QStringLiteral("RUN-1"));
    EXPECT_NE(combo(QStringLiteral("EdAuftragsStatus"))->currentText(), QStringLiteral("Freigegeben"));
    EXPECT_FALSE(navigator()->buttonVisible(nbDelete));
    EXPECT_EQ(Client.state(), QProcess::Running);
    shot(Editor.get(), QStringLiteral("admin_vorgaben_running"));
}

} // namespace
