/*
 * Wraps a QTcpSocket as a client that is switched on and off. setActive(true) builds a fresh
 * socket and starts the connect, and the socket's Qt signals are turned into the client's own
 * events: state changes, connected, connectFailed, closed, dataAvailable and log. Two numbers are
 * tracked: a TCP state (0 closed, 1 connecting, 2 connected) and an index into SocketStateNames,
 * each emitted only when it changes. Text goes through ToCp1252 and FromCp1252, and a drop aborts
 * the socket and defers its deletion.
 */
#include "tcpclient.h"

#include "xrlib_str.h"

#include <QTcpSocket>

#include <stdexcept>

const char *const TTcpClient::TCPStateNames[3] = {"Closed", "Connecting", "Connected"};
const char *const TTcpClient::SocketStateNames[7] = {"Closed",      "Resolving", "Resolved", "Connecting",
                                                     "Negotiating", "Connected", "Listening"};

namespace {

// Closing counts as closed, and index 4 ("Negotiating") is never produced here.
int socketStateIndex(QAbstractSocket::SocketState state)
{
    switch (state) {
    case QAbstractSocket::UnconnectedState:
    case QAbstractSocket::ClosingState:
        return 0;
    case QAbstractSocket::HostLookupState:
        return 1;
    case QAbstractSocket::BoundState:
        return 2;
    case QAbstractSocket::ConnectingState:
        return 3;
    case QAbstractSocket::ConnectedState:
        return 5;
    case QAbstractSocket::ListeningState:
        return 6;
    }
    return 0;
}

} // namespace

TTcpClient::TTcpClient(QObject *parent) : QObject(parent) {}

TTcpClient::~TTcpClient()
{
    if (m_socket) {
        // Connections are cut before the abort, so no event reaches the handlers during
        // destruction.
        m_socket->disconnect(this);
        m_socket->abort();
        delete m_socket;
    }
}

void TTcpClient::setActive(bool active)
{
    // Repeating the current value does nothing, so a second activation opens no second socket.
    if (active == m_active)
        return;
    m_active = active;
    if (!active) {
        dropSocket();
        return;
    }
    // Each attempt starts with no error text and m_wasConnected false, which decides whether a
    // later error counts as a failed connect.
    m_terminated = false;
    m_errorText.clear();
    m_wasConnected = false;
    m_socket = new QTcpSocket(this);
    connect(m_socket, &QTcpSocket::stateChanged, this, &TTcpClient::onSocketState);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &TTcpClient::onSocketError);
    connect(m_socket, &QTcpSocket::disconnected, this, &TTcpClient::onDisconnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &TTcpClient::dataAvailable);
    // The attempt itself is activity: the silence rule of the connection timer counts from here.
    emit log(QStringLiteral("Verbindungsaufbau zu ") + m_host + QLatin1Char(':') + m_port);
    setTcpState(1);
    bool portOk = false;
    // An unreadable port is passed on as 0.
    const quint16 port = m_port.trimmed().toUShort(&portOk);
    m_socket->connectToHost(m_host, portOk ? port : 0);
}

bool TTcpClient::socketConnected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

qintptr TTcpClient::socketHandle() const { return m_socket ? m_socket->socketDescriptor() : -1; }

QString TTcpClient::readAll()
{
    if (!m_socket)
        return QString();
    return FromCp1252(m_socket->readAll());
}

void TTcpClient::write(const QString &text)
{
    // Throws std::runtime_error when not connected or on a short write, so callers must catch it.
    if (!socketConnected())
        throw std::runtime_error("not connected");
    const QByteArray bytes = ToCp1252(text);
    if (m_socket->write(bytes) != bytes.size())
        throw std::runtime_error(m_socket->errorString().toStdString());
    m_socket->flush();
}

void TTcpClient::terminate()
{
    // m_active is cleared so that a later setActive(true) builds a new socket; m_terminated is set
    // only after the drop.
    m_active = false;
    dropSocket();
    m_terminated = true;
}

void TTcpClient::onSocketState(QAbstractSocket::SocketState state)
{
    const int index = socketStateIndex(state);
    if (index != m_socketState) {
        const int old = m_socketState;
        m_socketState = index;
        emit socketStateChange(old, index);
    }
    // From here on, errors no longer emit connectFailed.
    if (state == QAbstractSocket::ConnectedState) {
        m_wasConnected = true;
        setTcpState(2);
        emit connected();
    } else if (state == QAbstractSocket::UnconnectedState) {
        setTcpState(0);
    }
}

void TTcpClient::onSocketError(QAbstractSocket::SocketError)
{
    if (!m_socket)
        return;
    m_errorText = m_socket->errorString();
    // Once a connection has been made, an error only records its text.
    if (!m_wasConnected)
        emit connectFailed();
}

void TTcpClient::onDisconnected()
{
    // Clearing the flag before closed is emitted means an error that follows reports
    // connectFailed.
    m_wasConnected = false;
    emit closed();
}

void TTcpClient::setTcpState(int state)
{
    if (state == m_tcpState)
        return;
    const int old = m_tcpState;
    m_tcpState = state;
    emit stateChange(old, state);
}

void TTcpClient::dropSocket()
{
    if (!m_socket)
        return;
    QTcpSocket *socket = m_socket;
    // The events of the drop (closed, state changes) still reach the handlers, then the socket goes.
    socket->abort();
    socket->disconnect(this);
    // From here on, socketConnected, readAll and socketHandle see no socket.
    m_socket = nullptr;
    m_wasConnected = false;
    setTcpState(0);
    // The index is reset by hand because the socket's own state events no longer reach this
    // object.
    if (m_socketState != 0) {
        const int old = m_socketState;
        m_socketState = 0;
        emit socketStateChange(old, 0);
    }
    // deleteLater rather than delete, since this may run inside a handler of one of the socket's
    // own signals.
    socket->deleteLater();
}
