#pragma once

// A bare TCP peer for the simulator's own tests: it writes commands and collects what comes back, with
// every wait bounded. The simulator under test runs in the same thread, so waiting means processing events.

#include "testapp.h"
#include "testwait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace simtest {

// Sockets and processes need the application object before the first test.
class QtEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { TestApp(TTestAppKind::Core); }
};

class SimClient
{
public:
    bool connectTo(quint16 port, int timeoutMs = 3000)
    {
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] {
            const QByteArray chunk = m_socket.readAll();
            m_chunks.append(chunk);
            m_received += chunk;
        });
        return WaitUntil([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, timeoutMs);
    }

    void send(const QByteArray &command)
    {
        m_socket.write(command);
        m_socket.flush();
    }

    // Sends a command and returns the first complete frame ("...#") that comes back; empty on time-out.
    QByteArray exchange(const QByteArray &command, int timeoutMs = 2000)
    {
        clear();
        send(command);
        return takeFrame(timeoutMs);
    }

    QByteArray takeFrame(int timeoutMs = 2000)
    {
        if (!WaitUntil([this] { return m_received.contains('#'); }, timeoutMs))
            return {};
        const qsizetype end = m_received.indexOf('#');
        const QByteArray frame = m_received.left(end + 1);
        m_received.remove(0, end + 1);
        return frame;
    }

    void clear()
    {
        m_received.clear();
        m_chunks.clear();
    }

    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    bool waitForClosed(int timeoutMs)
    {
        return WaitUntil([this] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
    }

    const QByteArray &received() const { return m_received; }
    const QList<QByteArray> &chunks() const { return m_chunks; }

private:
    QTcpSocket m_socket;
    QByteArray m_received;
    QList<QByteArray> m_chunks;
};

// Fields of a frame's payload ("Z1,2,3#" -> {"1","2","3"}).
inline QList<QByteArray> fields(const QByteArray &frame)
{
    if (frame.size() < 2)
        return {};
    return frame.mid(1, frame.size() - 2).split(',');
}

} // namespace simtest
