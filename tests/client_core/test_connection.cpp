// The connection timer, the send routine and the TCP client against a real peer on 127.0.0.1.

#include "connectiontest.h"
#include "orderrecords.h"
#include "xrinit.h"
#include "xrlib_str.h"

#include <QPointer>
#include <QRegularExpression>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {

// The stand's side, played by the test: it records what arrives and answers what the test tells it.
class Peer : public QObject
{
public:
    Peer()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                ++connections;
                socket = s;
                QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    const QByteArray bytes = s->readAll();
                    for (const QByteArray &c : bytes.split(';'))
                        if (!c.isEmpty()) {
                            received << QString::fromLatin1(c + ';');
                            times << clock.elapsed();
                            if (answer)
                                answer(QString::fromLatin1(c + ';'));
                        }
                });
            }
        });
        clock.start();
    }
    void send(const QByteArray &bytes)
    {
        if (socket) {
            socket->write(bytes);
            socket->flush();
        }
    }
    int count(const QString &command) const { return int(received.count(command)); }

    QTcpServer server;
    QPointer<QTcpSocket> socket;
    QStringList received;
    QList<qint64> times;
    QElapsedTimer clock;
    int connections = 0;
    std::function<void(const QString &)> answer;
};

QByteArray zReply(int key, int records)
{
    QStringList f;
    f << DateTimeToStamp(QDateTime::currentDateTime()) << QStringLiteral("1") << QStringLiteral("2")
      << QString::number(key) << QStringLiteral("3600") << QStringLiteral("3600") << QStringLiteral("0")
      << QStringLiteral("0") << QString() << QString::number(records) << QStringLiteral("0")
      << QStringLiteral("0") << QStringLiteral("1500") << QStringLiteral("250") << QStringLiteral("1500")
      << QStringLiteral("0");
    for (int i = 0; i < 20; ++i)
        f << QStringLiteral("i");
    f << QStringLiteral("0") << QStringLiteral("Ofen ok");
    return "Z" + f.join(QLatin1Char(',')).toLatin1() + "#";
}

class Connection : public TConnectionTest<>
{
protected:
    void connectTo(quint16 port, int timeout = 1000, int frequency = 150, int reconnect = 100)
    {
        m_conn->applySettings(LocalStandSettings(port, frequency, timeout, reconnect));
        m_conn->start(50);
    }
};

} // namespace

TEST_F(Connection, FirstTickComesAfterTheDesignInterval)
{
    m_conn->start();
    EXPECT_TRUE(m_conn->ConnTimer().isActive());
    EXPECT_EQ(m_conn->ConnTimer().interval(), 5000);
    EXPECT_FALSE(m_conn->fndsocket().active());
}

TEST_F(Connection, ConnectsPollsAndFetchesTheRecordTheStatusAskedFor)
{
    Peer peer;
    CurrentOrder.AUFTRAGKEY = 17;
    CurrentOrder.ANZAHLDATENSAETZE = 4;
    peer.answer = [&](const QString &c) {
        if (c == QStringLiteral("Z;")) {
            // Split across two sends: the frame is cut once its "#" is there.
            const QByteArray z = zReply(17, 5);
            peer.send(z.left(30));
            peer.send(z.mid(30));
        } else if (c == QStringLiteral("D;")) {
            peer.send("D0#");
        }
    };
    connectTo(peer.server.serverPort());
    ASSERT_TRUE(WaitUntil([&] { return peer.count(QStringLiteral("D;")) >= 1; }, 5000))
        << peer.received.join(' ').toStdString();
    EXPECT_EQ(peer.received.first(), QStringLiteral("Z;"));
    EXPECT_EQ(peer.received.at(peer.received.indexOf(QStringLiteral("D;")) - 1), QStringLiteral("Z;"));
    EXPECT_TRUE(m_conn->IsConnected());
    const QStringList socketLog = Hooks.logOf(1);
    EXPECT_TRUE(socketLog.contains(QStringLiteral("TCP Connecting")));
    EXPECT_TRUE(socketLog.contains(QStringLiteral("TCP Connected")));
    EXPECT_TRUE(socketLog.filter(QRegularExpression(QStringLiteral("^Socket \\d+ Connected$"))).size() == 1)
        << socketLog.join('\n').toStdString();
    EXPECT_TRUE(Hooks.logOf(3).contains(QStringLiteral("Z;")));
    EXPECT_FALSE(Hooks.logOf(2).isEmpty());
    // The clock of the reply is the PC's: no "T" command.
    EXPECT_EQ(peer.count(QStringLiteral("T")), 0);
}

TEST_F(Connection, PollsAtTheStatusFrequency)
{
    Peer peer;
    peer.answer = [&](const QString &c) {
        if (c == QStringLiteral("Z;"))
            peer.send(zReply(0, 0));
    };
    connectTo(peer.server.serverPort(), 1000, 300);
    ASSERT_TRUE(WaitUntil([&] { return peer.count(QStringLiteral("Z;")) >= 4; }, 5000));
    // Each poll comes a little more than StatusFrequenz after the previous reply (tick and wait steps). The
    // peer stamps the polls when they arrive, on a clock of its own: a send that is held up by a busy
    // machine moves its stamp by a few ms, so the lower bound leaves that room and still tells a poll per
    // tick.
    for (int i = 1; i < 4; ++i) {
        const qint64 gap = peer.times[i] - peer.times[i - 1];
        EXPECT_GE(gap, 280) << i;
        EXPECT_LT(gap, 1500) << i;
    }
}

TEST_F(Connection, SilentStandTimesOutAndTheNextCommandGoesOutAnyway)
{
    Peer peer; // never answers
    connectTo(peer.server.serverPort(), 400, 100);
    ASSERT_TRUE(WaitUntil([&] { return peer.count(QStringLiteral("Z;")) >= 2; }, 5000));
    EXPECT_GE(peer.times[1] - peer.times[0], 400);
    EXPECT_EQ(m_conn->StatusText, QStringLiteral("Timeout"));
}

TEST_F(Connection, LostConnectionIsDroppedAndMadeAgain)
{
    Peer peer;
    peer.answer = [&](const QString &c) {
        if (c == QStringLiteral("Z;"))
            peer.send(zReply(0, 0));
    };
    connectTo(peer.server.serverPort(), 300, 100, 100);
    ASSERT_TRUE(WaitUntil([&] { return peer.connections == 1 && m_conn->IsConnected(); }, 5000));
    peer.socket->abort();
    ASSERT_TRUE(WaitUntil([&] { return !m_conn->IsConnected(); }, 3000));
    ASSERT_TRUE(WaitUntil([&] { return peer.connections == 2 && m_conn->IsConnected(); }, 5000));
    const int polls = peer.count(QStringLiteral("Z;"));
    ASSERT_TRUE(WaitUntil([&] { return peer.count(QStringLiteral("Z;")) > polls; }, 3000));
}

TEST_F(Connection, AttemptsWithoutAStandComeAboutEveryTimeout)
{
    quint16 port = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    connectTo(port, 400, 100, 100);
    QElapsedTimer clock;
    clock.start();
    WaitUntil([&] { return clock.elapsed() > 2100; }, 3000);
    const qsizetype attempts = Hooks.logOf(1).filter(QStringLiteral("Connection failed : ")).size();
    // One attempt at the first tick, then one about every Timeout + a tick; not one every other tick.
    EXPECT_GE(attempts, 3);
    EXPECT_LE(attempts, 6);
}

TEST_F(Connection, ATickNeverRunsInsideAnother)
{
    Peer peer;
    connectTo(peer.server.serverPort(), 600, 100000);
    ASSERT_TRUE(WaitUntil([&] { return peer.count(QStringLiteral("Z;")) == 1; }, 5000));
    m_conn->ConnTimer().stop();
    // A command is outstanding; the next tick waits for it. Meanwhile a data event runs a tick nested.
    m_conn->Busy = true;
    m_conn->PollNow = true;
    int nested = 0;
    Hooks.OnShowStandStatus = [&] {
        if (nested++ == 0)
            m_conn->ConnTimerTimer();
    };
    QTimer::singleShot(150, [&] { peer.send("X#"); });
    m_conn->ConnTimerTimer();
    Hooks.OnShowStandStatus = nullptr;
    EXPECT_GE(nested, 1);
    WaitUntil([&] { return peer.count(QStringLiteral("Z;")) >= 2; }, 2000);
    EXPECT_EQ(peer.count(QStringLiteral("Z;")), 2) << peer.received.join(' ').toStdString();
    EXPECT_TRUE(m_conn->ConnTimer().isActive());
}

TEST_F(Connection, ClosingEndsTheWaitAndWritesNothing)
{
    Peer peer;
    connectTo(peer.server.serverPort(), 5000, 100000);
    ASSERT_TRUE(WaitUntil([&] { return peer.count(QStringLiteral("Z;")) == 1; }, 5000));
    m_conn->Busy = true;
    QTimer::singleShot(200, [] { ProgramClosing = true; });
    QElapsedTimer clock;
    clock.start();
    m_conn->SendCommand(QStringLiteral("M;"));
    EXPECT_LT(clock.elapsed(), 1000);
    m_conn->ConnTimerTimer();
    EXPECT_FALSE(m_conn->ConnTimer().isActive());
    ProgramClosing = false;
    QCoreApplication::processEvents();
    EXPECT_EQ(peer.count(QStringLiteral("M;")), 0);
    EXPECT_TRUE(m_conn->StatusText.isEmpty());
}
