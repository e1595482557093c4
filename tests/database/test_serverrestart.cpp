// A server that stops between two calls and comes back: the calls in between report, nothing crashes,
// and the first call after its return works. The test runs a server of its own (tools/firebird), so it
// needs the same installation as the server half of the other tests (ZARV_TEST_SERVER set).

#include "dbtestfixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

namespace {

// Runs this suite's own database server through tools/firebird/fbserver.sh and checks a data
// module across a stop and restart of it. The fixture starts the server in a fresh folder on a
// free port and points ISC_PASSWORD, ZARV_TEST_SERVER and ZARV_TEST_SERVER_DIR at it through the
// env file the script writes. TearDown stops the server and puts the three variables back. The
// test then stores, stops the server, expects every call in the gap to report or fail, restarts,
// and expects the next calls to work and keep what was pending.
QString script()
{
    return QStringLiteral(ZARV_SOURCE_DIR) + QStringLiteral("/tools/firebird/fbserver.sh");
}

// True only if the script finishes within 120 s with exit code 0; a timeout counts as failure, and
// the merged output is returned either way.
bool server(const QStringList &args, QString *output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("bash"), QStringList{script()} + args);
    const bool ok = p.waitForFinished(120000) && p.exitCode() == 0;
    *output = QString::fromLocal8Bit(p.readAll());
    return ok;
}

// Port 0 lets the system pick a free port; the listening socket closes when s goes out of scope,
// so the server can bind the port next.
quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// Value of an "export NAME=value" line, or empty if the file or line is missing; for ISC_PASSWORD
// (12 letters) the value starts at byte 8 + 12 = 20, after "export ", the name and "=".
QString envValue(const QString &envFile, const QString &name)
{
    QFile f(envFile);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("export " + name.toLatin1() + "="))
            return QString::fromLocal8Bit(line.mid(8 + name.size()));
    return QString();
}

} // namespace

class ServerRestart : public testing::Test
{
protected:
    void SetUp() override
    {
        TestApp(TTestAppKind::Core);
        // Without a server address the test is skipped before anything is started.
        if (TestServerAddress().isEmpty())
            GTEST_SKIP() << "ZARV_TEST_SERVER not set";
        ASSERT_TRUE(m_dir.isValid());
        // The server's user must reach its folder inside ours.
        QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                                QFileDevice::ExeGroup);
        // The server's folder sits inside the temporary folder, so it goes away with the fixture.
        m_serverDir = m_dir.path() + QStringLiteral("/server");
        m_port = freePort();
        QString out;
        ASSERT_TRUE(server({QStringLiteral("start"), m_serverDir, QString::number(m_port)}, &out))
            << out.toStdString();
        // Set only after a successful start, so TearDown stops and restores only what SetUp really
        // changed.
        m_started = true;
        m_savedPassword = qgetenv("ISC_PASSWORD");
        m_savedServer = qgetenv("ZARV_TEST_SERVER");
        m_savedDir = qgetenv("ZARV_TEST_SERVER_DIR");
        const QString env = m_serverDir + QStringLiteral("/env");
        // From here on, every connection in the test goes to this server rather than the one the
        // environment named.
        qputenv("ISC_PASSWORD", envValue(env, QStringLiteral("ISC_PASSWORD")).toLocal8Bit());
        qputenv("ZARV_TEST_SERVER", envValue(env, QStringLiteral("ZARV_TEST_SERVER")).toLocal8Bit());
        qputenv("ZARV_TEST_SERVER_DIR", envValue(env, QStringLiteral("ZARV_TEST_SERVER_DIR")).toLocal8Bit());
    }
    void TearDown() override
    {
        if (m_started) {
            QString out;
            server({QStringLiteral("stop"), m_serverDir}, &out);
            qputenv("ISC_PASSWORD", m_savedPassword);
            qputenv("ZARV_TEST_SERVER", m_savedServer);
            qputenv("ZARV_TEST_SERVER_DIR", m_savedDir);
        }
    }
    bool stop()
    {
        QString out;
        return server({QStringLiteral("stop"), m_serverDir}, &out);
    }
    bool start()
    {
        QString out;
        const bool ok = server({QStringLiteral("start"), m_serverDir, QString::number(m_port)}, &out);
        EXPECT_TRUE(ok) << out.toStdString();
        return ok;
    }

    QTemporaryDir m_dir;
    QString m_serverDir;
    quint16 m_port = 0;
    bool m_started = false;
    QByteArray m_savedPassword, m_savedServer, m_savedDir;
};

TEST_F(ServerRestart, TheConnectionComesBackOnTheNextOperation)
{
    TStartupFixture fixture;
    ASSERT_TRUE(fixture.start());
    const TTestDatabase db = CreateServerTestDatabase(QStringLiteral("restart"));
    ASSERT_TRUE(db.valid()) << db.Error.toStdString();
    // Points the module at the database on the test's server.
    IniWriteString(QStringLiteral("PATH"), QStringLiteral("Server name"), db.ConnectName);
    TRecordingSink sink;
    SetMessageSink(&sink);
    TDMzARv module;
    ASSERT_NO_THROW(module.DataModuleCreate());
    module.Auftraege.insert();
    module.SetNewOrderDefaults();
    module.AuftraegeVERSUCHSNR->setValue(QStringLiteral("S1"));
    ASSERT_TRUE(module.Auftraege.post());
    const qint32 key = module.AuftraegeAUFTRAGKEY->asInteger();
    TMessdaten m;
    m.AUFTRAGKEY = key;
    m.SATZNR = 1;
    m.ZEITPUNKT = QDateTime(QDate(2026, 5, 1), QTime(12, 0));
    // Record 1 is stored while the server runs; no message may come from it.
    module.InsertMeasurement(m);
    ASSERT_TRUE(sink.Errors.isEmpty()) << sink.Errors.join(QLatin1Char('|')).toStdString();

    // Four calls follow with the server down: the insert and order update each report one message,
    // the load throws and adds none, and the post reports a third.
    ASSERT_TRUE(stop());
    m.SATZNR = 2;
    module.InsertMeasurement(m);
    TVersuchskopf r;
    try {
        module.LoadOrderByKey(key, r); // raises to the caller, as designed
    } catch (const EDatabaseError &) {
    }
    // The key is set again because the failed load may have left r unfilled.
    r.AUFTRAGKEY = key;
    EXPECT_FALSE(module.UpdateOrder(r));
    // The edit stays pending after the failed post, so the post after the restart stores this text
    // without a new edit.
    module.Auftraege.edit();
    module.AuftraegeBEZEICHNUNG->setValue(QStringLiteral("während der Pause"));
    EXPECT_FALSE(module.Auftraege.post());
    ASSERT_EQ(sink.Errors.size(), 3) << sink.Errors.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(sink.Errors.mid(0, 2), (QStringList{QStringLiteral("Fehler in INSMessdaten"),
                                                  QStringLiteral("Fehler in UPDAuftrag")}));
    EXPECT_TRUE(sink.Errors[2].startsWith(QStringLiteral("Satz konnte nicht gespeichert werden: ")))
        << sink.Errors[2].toStdString();

    ASSERT_TRUE(start());
    sink.Errors.clear();
    m.SATZNR = 3;
    module.InsertMeasurement(m);
    // Written by the update below and read back through LoadOrderByKey.
    r.ANZAHLDATENSAETZE = 3;
    EXPECT_TRUE(module.UpdateOrder(r));
    EXPECT_TRUE(module.Auftraege.post());
    EXPECT_TRUE(sink.Errors.isEmpty()) << sink.Errors.join(QLatin1Char('|')).toStdString();
    TVersuchskopf back;
    ASSERT_TRUE(module.LoadOrderByKey(key, back));
    EXPECT_EQ(back.ANZAHLDATENSAETZE, 3);
    EXPECT_EQ(back.BEZEICHNUNG, QStringLiteral("während der Pause"));
    TRunValues v;
    module.ReadRunValues(key, v);
    // Record 2 was sent while the server was down and is not stored.
    EXPECT_EQ(v.Count, 2); // records 1 and 3
    // The sink is a local, so it is unhooked before the test ends.
    SetMessageSink(nullptr);
}
