#pragma once

#include "standmodel.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <deque>
#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace standsim {

// Misbehaviour on the wire, for the client's tests. All of it can also be changed at run time.
struct StandSimFaults
{
    bool silent = false;       // commands are read (and logged) but never answered
    bool hang = false;         // commands are read (and logged) but neither carried out nor answered
    int replyDelayMs = 0;      // every reply goes out this late
    int splitBytes = 0;        // > 0: each reply is written in pieces of this many bytes ...
    int splitGapMs = 20;       // ... this far apart, so they arrive as separate reads
    bool doubleFrames = false; // each reply is written twice in one send
    QByteArray garbage;        // written in front of each reply, in the same send
    int closeAfter = 0;        // > 0: a connection is closed, unanswered, when its Nth command arrives
    // Letters of the replies that silent, delay, split, double and garbage apply to; empty: all of them.
    QByteArray letters;
};

struct StandSimOptions
{
    quint16 port = 1209;    // 0: any free port
    double timeScale = 1.0; // stand seconds per real second
    int tickMs = 50;
    quint32 seed = 1;
    double errorRate = 0.0;
    double eventRate = 0.0;
    QString stateFile;      // empty: the stand forgets everything when it ends
    QString commandLogFile; // empty: no log
    QString recordLogFile;  // empty: no log of the record replies sent
    StandSimFaults faults;
};

// The stand controller's side of the TCP connection: listens on 127.0.0.1 only, answers every command
// through a `StandModel` and runs stand time on a timer.
class StandSimulator : public QObject
{
    Q_OBJECT
public:
    explicit StandSimulator(const StandSimOptions &options, QObject *parent = nullptr);
    ~StandSimulator() override;

    // Loads the state file (when given and present), opens the log and starts listening.
    bool start(QString *error = nullptr);
    quint16 port() const;

    StandModel &model() { return m_model; }
    StandSimFaults &faults() { return m_options.faults; }
    void setTimeScale(double scale) { m_options.timeScale = scale; }
    double timeScale() const { return m_options.timeScale; }

    void closeConnections();
    void sendRaw(const QByteArray &bytes); // to every open connection, at once
    int connectionCount() const { return int(m_connections.size()); }

    // One control line (see README): answers "OK ..." or "ERR ...". "quit" emits quitRequested.
    QString control(const QString &line);

    // Writes the state file now (no-op without one).
    void saveState();

    static QByteArray decodeEscapes(const QString &text);

signals:
    void commandReceived(const QByteArray &command);
    void quitRequested();

private:
    struct Pending
    {
        QByteArray bytes;
        qint64 dueMs;
    };
    struct Connection
    {
        QPointer<QTcpSocket> socket;
        QByteArray buffer;
        int commands = 0;
        std::deque<Pending> out;
        std::unique_ptr<QTimer> timer;
    };

    void onNewConnection();
    void onReadyRead(Connection *c);
    void onDisconnected(Connection *c);
    void processCommand(Connection *c, const QByteArray &command);
    void logRecordReply(const QByteArray &frame);
    void queueReply(Connection *c, const QByteArray &frame, bool faulty);
    void flushDue(Connection *c);
    void tick();
    void maybeSave(bool fromTick = false);

    StandSimOptions m_options;
    StandModel m_model;
    QTcpServer *m_server = nullptr;
    std::vector<std::unique_ptr<Connection>> m_connections;
    // Closed connections live until the next tick: their handlers may still be on the stack.
    std::vector<std::unique_ptr<Connection>> m_closed;
    QTimer m_tick;
    QElapsedTimer m_clock;
    qint64 m_lastTickMs = 0;
    QFile m_log;
    QFile m_recordLog;
    // Replies set up by "next LETTER TEXT": they answer the next commands of that letter instead of the
    // stand.
    QHash<char, std::deque<QByteArray>> m_nextReplies;
    quint64 m_savedRevision = ~quint64(0);
    qint64 m_lastSaveMs = 0;
};

} // namespace standsim
