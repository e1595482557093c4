#pragma once

// The stand connection's TCP client: a QTcpSocket with the operations and events the window's connection
// handling is written against (host, port, an Active switch, read all, write, terminate). All events come
// on the thread that owns the object (the GUI thread). Text on the wire is Windows-1252.

#include <QAbstractSocket>
#include <QObject>
#include <QString>

class QTcpSocket;

class TTcpClient : public QObject
{
    Q_OBJECT
public:
    // Names of the states for the log.
    static const char *const TCPStateNames[3];    // "Closed", "Connecting", "Connected"
    static const char *const SocketStateNames[7]; // "Closed", "Resolving", ... "Listening"

    explicit TTcpClient(QObject *parent = nullptr);
    ~TTcpClient() override;

    void setHost(const QString &host) { m_host = host; }
    QString host() const { return m_host; }
    void setPort(const QString &port) { m_port = port; }
    QString port() const { return m_port; }

    // Active: a connection is wanted. Switching it on starts an attempt (and raises the log event);
    // switching it off drops the socket, connected or not.
    bool active() const { return m_active; }
    void setActive(bool active);

    bool hasSocket() const { return m_socket != nullptr; }
    bool socketConnected() const;
    qintptr socketHandle() const; // -1 without a socket
    QString errorText() const { return m_errorText; }

    QString readAll();                 // everything received so far, as text
    void write(const QString &text);   // throws std::runtime_error when the socket refuses the write

    // End of the program: the socket is closed; terminated() answers true once it is gone.
    void terminate();
    bool terminated() const { return m_terminated; }

signals:
    void dataAvailable();
    void connected();
    void closed();
    void log(const QString &message);
    void stateChange(int oldState, int newState);       // indices of TCPStateNames
    void connectFailed();
    void socketStateChange(int oldState, int newState); // indices of SocketStateNames

private:
    void onSocketState(QAbstractSocket::SocketState state);
    void onSocketError(QAbstractSocket::SocketError error);
    void onDisconnected();
    void setTcpState(int state);
    void dropSocket();

    QString m_host;
    QString m_port = QStringLiteral("1209");
    bool m_active = false;
    bool m_terminated = false;
    bool m_wasConnected = false;
    int m_tcpState = 0;
    int m_socketState = 0;
    QString m_errorText;
    QTcpSocket *m_socket = nullptr;
};
