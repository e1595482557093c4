// The connection and its transactions: connecting, the statement run with its lock watch, commit and
// rollback, and the reconnect after a lost connection.

#include "dataset.h"
#include "datasetdetail.h"
#include "firebirdenv.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlRecord>

#include <ibase.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

using namespace datasetdetail;

namespace datasetdetail {

QStringList placeholders(const QString &sql)
{
    QStringList names;
    const auto colon = [](QChar c) { return c == QLatin1Char(':'); };
    const auto nameChar = [&](qsizetype j) {
        return j < sql.size() && (sql[j].isLetterOrNumber() || sql[j] == QLatin1Char('_'));
    };
    for (qsizetype i = IndexOutsideQuotes(sql, colon); i >= 0; i = IndexOutsideQuotes(sql, colon, i + 1)) {
        if (i + 1 >= sql.size() || !(sql[i + 1].isLetter() || sql[i + 1] == QLatin1Char('_')))
            continue;
        qsizetype j = i + 1;
        while (nameChar(j))
            ++j;
        const QString name = sql.mid(i + 1, j - i - 1);
        if (!names.contains(name))
            names << name;
        i = j - 1;
    }
    return names;
}

QString traceValue(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return QStringLiteral("NULL");
    return v.toString();
}

QString errorText(const QSqlError &e)
{
    QString t = e.databaseText();
    if (t.isEmpty())
        t = e.text();
    return t.trimmed();
}

} // namespace datasetdetail

qsizetype IndexOutsideQuotes(const QString &text, bool (*wanted)(QChar), qsizetype from)
{
    QChar quote;
    for (qsizetype i = std::max<qsizetype>(from, 0); i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (wanted(c)) {
            return i;
        }
    }
    return -1;
}

bool IsLockTimeout(const QString &error)
{
    return error.contains(QLatin1String("lock time-out"), Qt::CaseInsensitive);
}

QString LockTimeoutText(int seconds, const QString &engineText)
{
    return QStringLiteral("lock time-out: Datensatz nach %1 s noch gesperrt (%2)")
        .arg(seconds)
        .arg(engineText);
}

bool RunAgainAfterConflict(const QString &error, int failedAttempt)
{
    constexpr int Attempts = 8;
    return failedAttempt + 1 < Attempts && IsUpdateConflict(error);
}

void WaitBeforeConflictRetry(int failedAttempt)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(1 << std::clamp(failedAttempt, 0, 6)));
}

bool IsUpdateConflict(const QString &error)
{
    // A lock time-out is no conflict to run again at once: the row is still held.
    if (IsLockTimeout(error))
        return false;
    return error.contains(QLatin1String("update conflicts with concurrent update"), Qt::CaseInsensitive) ||
           error.contains(QLatin1String("deadlock"), Qt::CaseInsensitive);
}

// ---------------------------------------------------------------------------------------------------------
// TDatabase

TDatabase::TDatabase(const QString &name, QObject *parent) : QObject(parent), m_name(name)
{
    setObjectName(name);
}

TDatabase::~TDatabase()
{
    disconnect();
}

void TDatabase::connect()
{
    if (m_connected)
        return;
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QIBASE")))
        throw EDatabaseError(QStringLiteral("Der Firebird-Treiber (QIBASE) ist nicht verfügbar"));
    trace(QStringLiteral("Connect: ") + m_params.DatabaseName);
    // One attachment at least, so that an unreachable database shows here and not at some later click.
    const bool anyNow = std::any_of(m_transactions.begin(), m_transactions.end(),
                                    [](TTransaction *t) { return !t->m_attachOnFirstUse; });
    auto later = [&](TTransaction *t) {
        return t->m_attachOnFirstUse && (anyNow || t != m_transactions.front());
    };
    for (TTransaction *t : m_transactions) {
        if (later(t))
            continue;
        QString error;
        if (!t->open(&error)) {
            for (TTransaction *o : m_transactions) {
                o->close();
                o->m_firstAttachDue = false;
            }
            trace(QStringLiteral("Connect failed: ") + error);
            throw EDatabaseError(error);
        }
    }
    for (TTransaction *t : m_transactions)
        if (later(t) && !t->connection().isOpen())
            t->m_firstAttachDue = true;
    m_connected = true;
}

void TDatabase::disconnect()
{
    // Disconnected, every transaction is alike: the next use attaches, as after an outage.
    for (TTransaction *t : m_transactions)
        t->m_firstAttachDue = false;
    if (!m_connected && std::none_of(m_transactions.begin(), m_transactions.end(),
                                     [](TTransaction *t) { return t->connection().isOpen(); }))
        return;
    for (TTransaction *t : m_transactions)
        t->close();
    m_connected = false;
    trace(QStringLiteral("Disconnect: ") + m_params.DatabaseName);
}

void TDatabase::trace(const QString &text) const
{
    if (m_traceActive && m_traceHandler)
        m_traceHandler(text);
}

// ---------------------------------------------------------------------------------------------------------
// TTransaction

TTransaction::TTransaction(TDatabase *database, const QString &name) : m_database(database), m_name(name)
{
    setObjectName(name);
    m_database->m_transactions.push_back(this);
}

TTransaction::~TTransaction()
{
    close();
    auto &list = m_database->m_transactions;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (QSqlDatabase::contains(connectionName()))
        QSqlDatabase::removeDatabase(connectionName());
}

const QString TTransaction::ConnectOptions = QStringLiteral("ISC_DPB_LC_CTYPE=WIN1252");

QString TTransaction::connectionName() const
{
    return m_database->name() + QLatin1Char('/') + m_name + QLatin1Char('/') +
           QString::number(reinterpret_cast<quintptr>(this), 16);
}

QSqlDatabase TTransaction::connection() const
{
    return QSqlDatabase::database(connectionName(), false);
}

bool TTransaction::open(QString *error)
{
    QSqlDatabase db = QSqlDatabase::contains(connectionName())
                          ? QSqlDatabase::database(connectionName(), false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), connectionName());
    if (db.isOpen())
        return true;
    const TConnectParams &p = m_database->params();
    db.setDatabaseName(p.DatabaseName);
    db.setUserName(p.UserName);
    db.setPassword(p.Password);
    db.setConnectOptions(ConnectOptions);
    ClearErrnoForEngine();
    if (!db.open()) {
        if (error)
            *error = errorText(db.lastError());
        db.setPassword(QString());
        return false;
    }
    ++m_generation;
    m_active = false;
    m_firstAttachDue = false;
    return true;
}

void TTransaction::close()
{
    if (!QSqlDatabase::contains(connectionName()))
        return;
    QSqlDatabase db = connection();
    if (db.isOpen()) {
        if (m_active)
            db.rollback();
        ClearErrnoForEngine();
        db.close();
    }
    m_active = false;
}

bool TTransaction::probe() const
{
    QSqlDatabase db = connection();
    if (!db.isOpen())
        return false;
    QSqlQuery q(db);
    return q.exec(QStringLiteral("select 1 from rdb$database")) && q.next();
}

bool TTransaction::ensureConnected(QString *error)
{
    if (connection().isOpen())
        return true;
    const bool first = m_firstAttachDue;
    QString text;
    if (!open(&text)) {
        m_database->trace(QStringLiteral("Connect failed: ") + text);
        if (error)
            *error = text;
        return false;
    }
    m_database->trace((first ? QStringLiteral("Connect: ") : QStringLiteral("Reconnect: ")) + m_name);
    m_database->m_connected = true;
    return true;
}

void TTransaction::requireConnection()
{
    QString error;
    if (!ensureConnected(&error))
        throw EDatabaseError(m_firstAttachDue ? error : QStringLiteral("Keine Verbindung zur Datenbank"));
}

bool TTransaction::reconnectIfLost()
{
    if (m_active || probe())
        return false;
    m_database->trace(QStringLiteral("Connection lost: ") + m_name);
    close();
    return ensureConnected();
}

void TTransaction::startTransaction()
{
    if (m_active)
        return;
    requireConnection();
    QSqlDatabase db = connection();
    if (!db.transaction()) {
        // A connection lost meanwhile shows here first.
        const QString error = errorText(db.lastError());
        if (!reconnectIfLost() || !connection().transaction())
            throw EDatabaseError(error);
    }
    m_active = true;
    m_database->trace(QStringLiteral("Start transaction: ") + m_name);
}

void TTransaction::commit()
{
    if (!m_active)
        return;
    QSqlDatabase db = connection();
    m_database->trace(QStringLiteral("Commit: ") + m_name);
    if (!db.commit()) {
        const QString error = errorText(db.lastError());
        m_database->trace(QStringLiteral("Commit failed: ") + error);
        m_commitFailed = true;
        throw EDatabaseError(error);
    }
    m_active = false;
}

void TTransaction::rollback()
{
    if (!m_active)
        return;
    m_active = false;
    m_database->trace(QStringLiteral("Rollback: ") + m_name);
    QSqlDatabase db = connection();
    if (m_commitFailed) {
        // QtSql forgets a transaction whose commit failed, though the server keeps it open with its
        // locks. Only ending the attachment rolls it back; the next operation connects anew.
        m_commitFailed = false;
        const QVariant h = db.driver() ? db.driver()->handle() : QVariant();
        if (h.isValid()) {
            isc_db_handle handle = *static_cast<const isc_db_handle *>(h.constData());
            ISC_STATUS_ARRAY status;
            fb_cancel_operation(status, &handle, fb_cancel_abort);
        }
        close();
        QString error;
        if (!open(&error))
            m_database->trace(QStringLiteral("Connect failed: ") + error);
        return;
    }
    if (db.isOpen() && !db.rollback())
        m_database->trace(QStringLiteral("Rollback failed: ") + errorText(db.lastError()));
}

namespace {

// QtSql starts its transactions without parameters, so they wait for a locked row for ever. For the
// statements that can wait (those that write rows), a watch cancels the statement on its attachment when
// the transaction's lock time-out has passed: the caller sees a failure instead of a frozen window.
class TLockWatch
{
public:
    static TLockWatch &instance()
    {
        static TLockWatch watch;
        return watch;
    }
    quint64 arm(isc_db_handle handle, int seconds)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const quint64 id = ++m_next;
        m_armed[id] = {handle, std::chrono::steady_clock::now() + std::chrono::seconds(seconds), false};
        if (!m_thread.joinable())
            m_thread = std::thread([this] { loop(); });
        m_wake.notify_all();
        return id;
    }
    // True when the watch cancelled the statement.
    bool disarm(quint64 id)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_armed.find(id);
        const bool fired = it != m_armed.end() && it->second.Fired;
        if (it != m_armed.end())
            m_armed.erase(it);
        return fired;
    }
    ~TLockWatch()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    struct Armed
    {
        isc_db_handle Handle;
        std::chrono::steady_clock::time_point Deadline;
        bool Fired;
    };
    void loop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stop) {
            auto next = std::chrono::steady_clock::time_point::max();
            const auto now = std::chrono::steady_clock::now();
            for (auto &[id, a] : m_armed) {
                if (a.Fired)
                    continue;
                if (a.Deadline <= now) {
                    ISC_STATUS_ARRAY status;
                    a.Fired = true;
                    fb_cancel_operation(status, &a.Handle, fb_cancel_raise);
                } else {
                    next = std::min(next, a.Deadline);
                }
            }
            if (next == std::chrono::steady_clock::time_point::max())
                m_wake.wait(lock);
            else
                m_wake.wait_until(lock, next);
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::map<quint64, Armed> m_armed;
    quint64 m_next = 0;
    bool m_stop = false;
    std::thread m_thread;
};

// A statement that changes rows and so may wait for a row another transaction holds.
bool writesRows(const QString &sql)
{
    const QString head = sql.trimmed().left(16).toUpper();
    for (const char *w : {"INSERT", "UPDATE", "DELETE", "MERGE", "EXECUTE"})
        if (head.startsWith(QLatin1String(w)))
            return true;
    return false;
}

} // namespace

void TTransaction::run(const QString &sql, const std::function<void(QSqlQuery &)> &bind,
                       const std::function<void(QSqlQuery &)> &read, bool forwardOnly)
{
    for (int attempt = 0;; ++attempt) {
        requireConnection();
        QSqlQuery q(connection());
        q.setForwardOnly(forwardOnly);
        m_database->trace(QStringLiteral("Prepare: ") + sql);
        bool ok = q.prepare(sql);
        if (ok) {
            if (bind)
                bind(q);
            if (m_database->traceActive()) {
                QString params;
                const QVariantList values = q.boundValues();
                for (int i = 0; i < values.size(); ++i)
                    params += (i ? QStringLiteral(", ") : QString()) + traceValue(values[i]);
                m_database->trace(
                    QStringLiteral("Execute: ") + sql +
                    (params.isEmpty() ? QString() : QStringLiteral(" [") + params + QLatin1Char(']')));
            }
            quint64 watch = 0;
            const QVariant h =
                writesRows(sql) && connection().driver() ? connection().driver()->handle() : QVariant();
            if (h.isValid())
                watch = TLockWatch::instance().arm(*static_cast<const isc_db_handle *>(h.constData()),
                                                   m_lockTimeout);
            ok = q.exec();
            if (watch && TLockWatch::instance().disarm(watch) && !ok) {
                const QString error = LockTimeoutText(m_lockTimeout, errorText(q.lastError()));
                m_database->trace(QStringLiteral("Error: ") + error);
                throw EDatabaseError(error);
            }
        }
        if (ok) {
            if (read)
                read(q);
            m_rowsAffected = q.numRowsAffected();
            return;
        }
        const QString error = errorText(q.lastError());
        m_database->trace(QStringLiteral("Error: ") + error);
        if (attempt == 0 && reconnectIfLost())
            continue;
        throw EDatabaseError(error);
    }
}
