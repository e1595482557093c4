#include "standsim.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

namespace standsim {

namespace {

// A client that never sends ";" must not grow the buffer without end.
constexpr qsizetype MaxCommandBuffer = 64 * 1024;
// The run state is rewritten at most this often while only the remaining times move on ...
constexpr qint64 MinSaveIntervalMs = 500;
// ... and this often while the stand stores records by itself. What a command changed (a record handed
// out, an order registered) is written before its reply goes out.
constexpr qint64 MinTickSaveIntervalMs = 200;

} // namespace

StandSimulator::StandSimulator(const StandSimOptions &options, QObject *parent)
    : QObject(parent), m_options(options), m_model(options.seed)
{
    // Both rates are set on the model before any client can connect.
    m_model.setErrorRate(options.errorRate);
    m_model.setEventRate(options.eventRate);
    // Connected here but started only by start(), so no stand time passes before the server
    // listens.
    connect(&m_tick, &QTimer::timeout, this, &StandSimulator::tick);
}

StandSimulator::~StandSimulator()
{
    // The state is saved unconditionally, before the sockets are aborted. Each abort runs
    // onDisconnected, which moves its Connection into m_closed before both vectors are destroyed.
    saveState();
    closeConnections();
}

// The state file is loaded before the server listens, so no command reaches an unloaded model. On
// failure the error text is set and false returned, and logs already opened stay open.
bool StandSimulator::start(QString *error)
{
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    // A missing state file is not an error: the run starts fresh and the first save creates the
    // file.
    if (!m_options.stateFile.isEmpty() && QFileInfo::exists(m_options.stateFile)) {
        QFile f(m_options.stateFile);
        if (!f.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read state file %1").arg(m_options.stateFile));
        QJsonParseError pe;
        const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &pe);
        // A broken state file is refused rather than silently replaced: a test that meant to restart a
        // run must not go on with an empty stand.
        if (pe.error != QJsonParseError::NoError || !doc.isObject() || !m_model.fromJson(doc.object()))
            return fail(QStringLiteral("state file %1 is not a stand state").arg(m_options.stateFile));
        // The initial ~0 would mark any revision as unsaved; matching the loaded revision keeps an
        // unchanged file from being rewritten at once.
        m_savedRevision = m_model.revision();
    }
    if (!m_options.commandLogFile.isEmpty()) {
        m_log.setFileName(m_options.commandLogFile);
        if (!m_log.open(QIODevice::WriteOnly | QIODevice::Append))
            return fail(QStringLiteral("cannot open command log %1").arg(m_options.commandLogFile));
    }
    if (!m_options.recordLogFile.isEmpty()) {
        m_recordLog.setFileName(m_options.recordLogFile);
        if (!m_recordLog.open(QIODevice::WriteOnly | QIODevice::Append))
            return fail(QStringLiteral("cannot open record log %1").arg(m_options.recordLogFile));
    }
    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::newConnection, this, &StandSimulator::onNewConnection);
    // With port 0 the system picks a free port, and port() reports it.
    if (!m_server->listen(QHostAddress::LocalHost, m_options.port))
        return fail(QStringLiteral("cannot listen on 127.0.0.1:%1: %2")
                        .arg(m_options.port)
                        .arg(m_server->errorString()));
    m_clock.start();
    // The clock starts at zero here, so the first tick measures from the moment listening began.
    m_lastTickMs = 0;
    // Clamped to 1 ms so a zero or negative tickMs cannot turn the tick into a zero-interval
    // timer.
    m_tick.start(std::max(1, m_options.tickMs));
    return true;
}

quint16 StandSimulator::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

void StandSimulator::onNewConnection()
{
    // One newConnection signal can stand for several pending clients, so all of them are taken.
    while (QTcpSocket *s = m_server->nextPendingConnection()) {
        // Turns off send coalescing so small replies and split pieces leave when written.
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        auto c = std::make_unique<Connection>();
        c->socket = s;
        c->timer = std::make_unique<QTimer>();
        c->timer->setSingleShot(true);
        // The unique_ptr moves between vectors but the Connection itself never moves, so this
        // pointer stays valid until m_closed is cleared.
        Connection *raw = c.get();
        connect(c->timer.get(), &QTimer::timeout, this, [this, raw] { flushDue(raw); });
        connect(s, &QTcpSocket::readyRead, this, [this, raw] { onReadyRead(raw); });
        connect(s, &QTcpSocket::disconnected, this, [this, raw] { onDisconnected(raw); });
        m_connections.push_back(std::move(c));
    }
}

void StandSimulator::onDisconnected(Connection *c)
{
    auto it = std::find_if(m_connections.begin(), m_connections.end(),
                           [c](const std::unique_ptr<Connection> &p) { return p.get() == c; });
    // A second disconnected for the same connection finds nothing and returns.
    if (it == m_connections.end())
        return;
    if (c->socket) {
        // The socket's handlers are cut off so no readyRead reaches a closed connection.
        // deleteLater is used because this may run inside the socket's own signal.
        QObject::disconnect(c->socket, nullptr, this, nullptr);
        c->socket->deleteLater();
    }
    c->timer->stop();
    m_closed.push_back(std::move(*it));
    m_connections.erase(it);
}

void StandSimulator::closeConnections()
{
    // Copy first: aborting a socket emits disconnected, which edits the list.
    std::vector<QPointer<QTcpSocket>> sockets;
    // QPointer entries turn null if a socket is deleted first, and those are skipped.
    for (const auto &c : m_connections)
        sockets.push_back(c->socket);
    for (const auto &s : sockets)
        if (s)
            s->abort();
}

void StandSimulator::sendRaw(const QByteArray &bytes)
{
    // Bypasses the fault settings and the reply queue, so these bytes can overtake delayed
    // replies.
    for (const auto &c : m_connections)
        if (c->socket) {
            c->socket->write(bytes);
            c->socket->flush();
        }
}

void StandSimulator::onReadyRead(Connection *c)
{
    if (!c->socket)
        return;
    c->buffer += c->socket->readAll();
    // The guard caps the commands handled per read. Example: buffer "A1;\r\n B;x" yields "A1" and
    // "B", and "x" waits for its ";".
    for (int guard = 0; guard < 100000; ++guard) {
        const qsizetype end = c->buffer.indexOf(';');
        if (end < 0)
            break;
        QByteArray command = c->buffer.left(end);
        c->buffer.remove(0, end + 1);
        // Line ends and blanks between commands (a person typing into a terminal) are not commands.
        qsizetype lead = 0;
        // Only leading blanks and control bytes are removed; trailing ones stay part of the
        // command.
        while (lead < command.size() && uchar(command.at(lead)) <= ' ')
            ++lead;
        command.remove(0, lead);
        if (command.isEmpty())
            continue;
        processCommand(c, command);
        // A command can abort the socket through closeAfter; the loop stops because the connection
        // is gone.
        if (!c->socket || c->socket->state() != QAbstractSocket::ConnectedState)
            return;
    }
    // At most one unterminated command (or what the guard left) remains here. Past 64 KiB it is
    // dropped whole.
    if (c->buffer.size() > MaxCommandBuffer)
        c->buffer.clear();
}

void StandSimulator::processCommand(Connection *c, const QByteArray &command)
{
    // Logging and the signal come before the fault checks, so hung and silenced commands still
    // appear.
    if (m_log.isOpen()) {
        m_log.write(command + ";\n");
        m_log.flush();
    }
    emit commandReceived(command);
    ++c->commands;
    // A controller that stopped working: not even the record it would hand out moves on.
    if (m_options.faults.hang)
        return;
    // Counts every command on this connection. Example: with closeAfter 3, the first two are
    // answered and the third aborts the socket unanswered.
    if (m_options.faults.closeAfter > 0 && c->commands >= m_options.faults.closeAfter) {
        c->socket->abort();
        return;
    }
    QByteArray reply;
    // The command is never empty here. A queued reply answers without consulting the model, so the
    // model does not change and nothing is saved.
    auto next = m_nextReplies.find(command.at(0));
    if (next != m_nextReplies.end() && !next->empty()) {
        reply = next->front();
        next->pop_front();
    } else {
        reply = m_model.handleCommand(command);
        maybeSave();
    }
    // An empty reply sends and logs nothing.
    if (reply.isEmpty())
        return;
    const StandSimFaults &f = m_options.faults;
    // Chosen by the reply's first letter, not the command's. Example: with letters "D", "DE5#" is
    // shaped but an "A" reply goes out plain.
    const bool faulty = f.letters.isEmpty() || f.letters.contains(reply.at(0));
    if (faulty && f.silent)
        return;
    logRecordReply(reply);
    queueReply(c, reply, faulty);
}

void StandSimulator::logRecordReply(const QByteArray &frame)
{
    // Only replies that carry a record: "D" and a key above 0 (not "D0#", not an error "DE5#").
    if (!m_recordLog.isOpen() || frame.size() < 3 || frame.at(0) != 'D' || frame.at(1) < '1' ||
        frame.at(1) > '9')
        return;
    // The trailing '#' is dropped and each record takes one line, e.g. "D7#" is logged as "D7".
    m_recordLog.write(frame.endsWith('#') ? frame.chopped(1) + '\n' : frame + '\n');
    m_recordLog.flush();
}

void StandSimulator::queueReply(Connection *c, const QByteArray &frame, bool faulty)
{
    StandSimFaults f = m_options.faults;
    // A reply outside the fault letters gets default faults: no garbage, doubling, delay or split.
    if (!faulty)
        f = StandSimFaults();
    // Garbage precedes only the first copy. Example: garbage "xx", frame "A1#", doubling on gives
    // "xxA1#A1#".
    QByteArray bytes = f.garbage + frame;
    if (f.doubleFrames)
        bytes += frame;
    const qint64 now = m_clock.elapsed();
    qint64 due = now + std::max(0, f.replyDelayMs);
    // No piece is due before the last queued one, so replies keep their order even if the delay
    // was lowered in between.
    if (!c->out.empty())
        due = std::max(due, c->out.back().dueMs);
    // Example: 10 bytes, split 4, gap 20 gives pieces of 4, 4 and 2 bytes, due at d, d+20 and
    // d+40.
    if (f.splitBytes > 0 && bytes.size() > f.splitBytes) {
        for (qsizetype pos = 0; pos < bytes.size(); pos += f.splitBytes) {
            c->out.push_back({bytes.mid(pos, f.splitBytes), due});
            due += std::max(1, f.splitGapMs);
        }
    } else {
        c->out.push_back({bytes, due});
    }
    // With no delay the reply is written in this call.
    flushDue(c);
}

void StandSimulator::flushDue(Connection *c)
{
    if (!c->socket)
        return;
    const qint64 now = m_clock.elapsed();
    // Writes every piece whose time has come, then rearms the single-shot timer for the next one;
    // restarting replaces any earlier timeout.
    while (!c->out.empty() && c->out.front().dueMs <= now) {
        c->socket->write(c->out.front().bytes);
        c->socket->flush();
        c->out.pop_front();
    }
    if (!c->out.empty())
        c->timer->start(int(std::max<qint64>(0, c->out.front().dueMs - now)));
}

void StandSimulator::tick()
{
    // Ticks run from the event loop, so no handler of a closed connection is on the stack here.
    m_closed.clear();
    const qint64 now = m_clock.elapsed();
    // Measured real time, not tickMs, drives the model, so late ticks lose no stand time. Example:
    // 50 ms real at timescale 60 advances 3 stand seconds.
    const double realSeconds = double(now - m_lastTickMs) / 1000.0;
    m_lastTickMs = now;
    m_model.advance(realSeconds * m_options.timeScale);
    maybeSave(true);
}

void StandSimulator::maybeSave(bool fromTick)
{
    if (m_options.stateFile.isEmpty())
        return;
    const qint64 sinceSave = m_clock.elapsed() - m_lastSaveMs;
    const bool revised = m_model.revision() != m_savedRevision;
    // A revision change from a command saves at once; from a tick it waits 200 ms since the last
    // save. A model that is only dirty waits 500 ms either way.
    if ((revised && (!fromTick || sinceSave >= MinTickSaveIntervalMs)) ||
        (m_model.dirty() && sinceSave >= MinSaveIntervalMs))
        saveState();
}

void StandSimulator::saveState()
{
    if (m_options.stateFile.isEmpty())
        return;
    // Written beside the old file and renamed over it: a kill in the middle of a write leaves the
    // previous state, never half of one.
    QSaveFile f(m_options.stateFile);
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.write(QJsonDocument(m_model.toJson()).toJson(QJsonDocument::Compact));
    // The saved revision, dirty flag and save time are updated only on a successful commit, so a
    // failed write is retried by the next maybeSave.
    if (f.commit()) {
        m_savedRevision = m_model.revision();
        m_model.clearDirty();
        // The clock is not valid when saving happens before start().
        m_lastSaveMs = m_clock.isValid() ? m_clock.elapsed() : 0;
    }
}

// Supports \n, \r, \t, \s for a space, and \xHH. Any other escaped character stands for itself
// ("\;" gives ";"), and a lone trailing backslash is kept.
QByteArray StandSimulator::decodeEscapes(const QString &text)
{
    const QByteArray in = text.toLatin1();
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char ch = in.at(i);
        if (ch != '\\' || i + 1 >= in.size()) {
            out += ch;
            continue;
        }
        const char e = in.at(++i);
        switch (e) {
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 's':
            out += ' ';
            break;
        case 'x': {
            bool ok = false;
            const int v = in.mid(i + 1, 2).toInt(&ok, 16);
            // Both hex digits must exist. Example: "\x41" gives byte 0x41, while "\x4" at the end
            // outputs "\x" followed by "4".
            if (ok && i + 2 < in.size()) {
                out += char(v);
                i += 2;
            } else {
                out += "\\x";
            }
            break;
        }
        default:
            out += e;
            break;
        }
    }
    return out;
}

QString StandSimulator::control(const QString &line)
{
    const QString trimmed = line.trimmed();
    const qsizetype space = trimmed.indexOf(QLatin1Char(' '));
    // The command word is matched case-insensitively and echoed lowercased in "OK word".
    const QString word = (space < 0 ? trimmed : trimmed.left(space)).toLower();
    const QString rest = space < 0 ? QString() : trimmed.mid(space + 1).trimmed();
    const QStringList args = rest.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    StandSimFaults &f = m_options.faults;
    const QString ok = QStringLiteral("OK ") + word;

    // Only the whole rest "on", "off", "1" or "0" is accepted; anything else leaves the flag
    // unchanged.
    auto onOff = [&](bool *flag) {
        if (rest == QLatin1String("on") || rest == QLatin1String("1"))
            *flag = true;
        else if (rest == QLatin1String("off") || rest == QLatin1String("0"))
            *flag = false;
        else
            return false;
        return true;
    };
    // A missing, non-numeric or too small argument leaves the value unchanged and fails.
    auto intArg = [&](int index, int *value, int min) {
        bool good = false;
        const int v = index < args.size() ? args.at(index).toInt(&good) : 0;
        if (!good || v < min)
            return false;
        *value = v;
        return true;
    };

    if (word == QLatin1String("silent"))
        return onOff(&f.silent) ? ok : QStringLiteral("ERR silent on|off");
    if (word == QLatin1String("hang"))
        return onOff(&f.hang) ? ok : QStringLiteral("ERR hang on|off");
    if (word == QLatin1String("double"))
        return onOff(&f.doubleFrames) ? ok : QStringLiteral("ERR double on|off");
    if (word == QLatin1String("delay"))
        return intArg(0, &f.replyDelayMs, 0) ? ok : QStringLiteral("ERR delay MS");
    if (word == QLatin1String("split")) {
        if (!intArg(0, &f.splitBytes, 0))
            return QStringLiteral("ERR split BYTES [GAPMS]");
        // splitBytes is already set when an invalid gap is refused. "split 0" turns splitting off.
        if (args.size() > 1 && !intArg(1, &f.splitGapMs, 1))
            return QStringLiteral("ERR split BYTES [GAPMS]");
        return ok;
    }
    if (word == QLatin1String("letters")) {
        // "all" empties the set, which applies the faults to every reply.
        f.letters = rest == QLatin1String("all") ? QByteArray() : rest.toLatin1();
        return ok;
    }
    if (word == QLatin1String("closeafter"))
        return intArg(0, &f.closeAfter, 0) ? ok : QStringLiteral("ERR closeafter N");
    if (word == QLatin1String("garbage")) {
        f.garbage = rest == QLatin1String("off") ? QByteArray() : decodeEscapes(rest);
        return ok;
    }
    if (word == QLatin1String("next")) {
        const QByteArray text = decodeEscapes(rest);
        // Escapes are decoded before the check. Example: "next D D1abc#" queues "D1abc#" for the
        // next command starting with "D".
        if (text.size() < 3 || text.at(1) != ' ')
            return QStringLiteral("ERR next LETTER TEXT");
        std::deque<QByteArray> &queue = m_nextReplies[text.at(0)];
        // Each letter's queue is limited to 1000 replies.
        if (queue.size() >= 1000)
            return QStringLiteral("ERR too many replies queued");
        queue.push_back(text.mid(2));
        return ok;
    }
    if (word == QLatin1String("send")) {
        sendRaw(decodeEscapes(rest));
        return ok;
    }
    if (word == QLatin1String("close")) {
        closeConnections();
        return ok;
    }
    if (word == QLatin1String("timescale")) {
        bool good = false;
        const double v = rest.toDouble(&good);
        if (!good || v < 0.0)
            return QStringLiteral("ERR timescale X");
        // Zero freezes stand time. The next tick applies the new scale to its whole interval since
        // the last tick.
        m_options.timeScale = v;
        return ok;
    }
    if (word == QLatin1String("errorrate")) {
        bool good = false;
        const double v = rest.toDouble(&good);
        if (!good || v < 0.0 || v > 1.0)
            return QStringLiteral("ERR errorrate P");
        m_model.setErrorRate(v);
        return ok;
    }
    if (word == QLatin1String("eventrate")) {
        bool good = false;
        const double v = rest.toDouble(&good);
        if (!good || v < 0.0 || v > 1.0)
            return QStringLiteral("ERR eventrate P");
        m_model.setEventRate(v);
        return ok;
    }
    if (word == QLatin1String("error")) {
        int number = 0, extra = 0;
        // Error number 1 to 30, and an optional extra of at least 0, which defaults to 0.
        if (!intArg(0, &number, 1) || number > 30 || (args.size() > 1 && !intArg(1, &extra, 0)))
            return QStringLiteral("ERR error N [EXTRA]");
        m_model.injectError(number, extra);
        maybeSave();
        return ok;
    }
    if (word == QLatin1String("clear")) {
        m_model.clearError();
        maybeSave();
        return ok;
    }
    if (word == QLatin1String("event")) {
        int number = 0;
        if (!intArg(0, &number, 1) || number > 30)
            return QStringLiteral("ERR event N");
        if (!m_model.addEventRecord(number))
            return QStringLiteral("ERR no order registered");
        maybeSave();
        return ok;
    }
    if (word == QLatin1String("status")) {
        // What a status line reports is on disk before it is reported, so that a kill right after it cannot
        // take back records an observer has already counted.
        maybeSave();
        return QStringLiteral("OK status ") + m_model.summary() +
               QStringLiteral(" connections=%1").arg(connectionCount());
    }
    // Only emits the signal; the simulator keeps running until the receiver acts.
    if (word == QLatin1String("quit")) {
        emit quitRequested();
        return ok;
    }
    return QStringLiteral("ERR unknown control command: ") + word;
}

} // namespace standsim
