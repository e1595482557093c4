/*
 * Wraps the QIBASE driver of QtSql and the Firebird client library in a small data-access layer. A
 * TDatabase keeps a list of TTransaction objects, each with its own named QSqlDatabase connection;
 * connect and disconnect open and close them all together. TTransaction::run is the one path every
 * statement takes: it prepares, binds, executes, guards writing statements with a lock watch, and
 * retries once after a lost connection. TDataset keeps a whole select result as rows in memory,
 * with a current row and a Browse/Edit/Insert state, and its post and deleteRecord write through
 * insert, update and delete statements built from its fields and key fields. TStoredProc calls a
 * procedure directly through the client library in a read-committed transaction of its own that is
 * committed after each call; TQuery runs one statement and commits it; TDataSource only holds its
 * enabled and auto-edit flags.
 */
#include "dataset.h"

#include "errguard.h"
#include "msgsink.h"

#include <QSqlDriver>
#include <QSqlRecord>

#include <ibase.h>

#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace {

// The placeholder names of a statement as written (":NAME"), outside quoted texts.
QStringList placeholders(const QString &sql)
{
    // Names are collected in the order they first appear, each once. For "update T set A = :A
    // where K = :OLD_K and X = ':B'" the result is [A, OLD_K]: the ":B" inside the quotes is
    // skipped.
    QStringList names;
    // Holds the opening quote character while the scan is inside a quoted text, and is null
    // outside one.
    QChar quote;
    for (int i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        if (!quote.isNull()) {
            // Only the same quote character ends the text. A doubled quote, as in 'it''s', ends
            // the text and opens it again at once, so the scan stays in step.
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            continue;
        }
        // The colon must be followed by a letter or underscore, so a time such as "12:30" or a
        // "::" is not taken as a placeholder.
        if (c == QLatin1Char(':') && i + 1 < sql.size() &&
            (sql[i + 1].isLetter() || sql[i + 1] == QLatin1Char('_'))) {
            int j = i + 1;
            while (j < sql.size() && (sql[j].isLetterOrNumber() || sql[j] == QLatin1Char('_')))
                ++j;
            const QString name = sql.mid(i + 1, j - i - 1);
            if (!names.contains(name))
                names << name;
            // Moves i onto the last character of the name, so the loop's ++i continues right after
            // it.
            i = j - 1;
        }
    }
    return names;
}

// Renders both invalid and null values as NULL, so a trace line tells them apart from an empty
// text.
QString traceValue(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return QStringLiteral("NULL");
    return v.toString();
}

// Prefers the server's own message and falls back to the driver's general text when the server
// gave none.
QString errorText(const QSqlError &e)
{
    QString t = e.databaseText();
    if (t.isEmpty())
        t = e.text();
    return t.trimmed();
}

} // namespace

// Matches the engine's message text case-insensitively. run builds its own watch message to start
// with these same words, so a statement cancelled by the lock watch is recognised here too.
bool IsLockTimeout(const QString &error)
{
    return error.contains(QLatin1String("lock time-out"), Qt::CaseInsensitive);
}

bool IsUpdateConflict(const QString &error)
{
    // A lock time-out is no conflict to run again at once: the row is still held.
    if (IsLockTimeout(error))
        return false;
    // Both an update conflict and a deadlock count as a conflict; post retries its update in a
    // fresh transaction for either of them.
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
    // Closing each transaction rolls back any transaction still active before its connection ends.
    disconnect();
}

// All or nothing: the first transaction that fails to open makes every one of them close again and
// the error is thrown. m_connected is set only after all have opened, and a second call does
// nothing while it is set.
void TDatabase::connect()
{
    if (m_connected)
        return;
    // Checked before any connection is added, so a missing driver leaves nothing registered with
    // QSqlDatabase.
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QIBASE")))
        throw EDatabaseError(QStringLiteral("Der Firebird-Treiber (QIBASE) ist nicht verfügbar"));
    trace(QStringLiteral("Connect: ") + m_params.DatabaseName);
    for (TTransaction *t : m_transactions) {
        QString error;
        if (!t->open(&error)) {
            for (TTransaction *o : m_transactions)
                o->close();
            trace(QStringLiteral("Connect failed: ") + error);
            throw EDatabaseError(error);
        }
    }
    m_connected = true;
}

void TDatabase::disconnect()
{
    // The early return needs both a clear flag and no open connection. A connection that is still
    // open because a transaction reopened it on its own is therefore still closed here.
    if (!m_connected && std::none_of(m_transactions.begin(), m_transactions.end(),
                                     [](TTransaction *t) { return t->connection().isOpen(); }))
        return;
    for (TTransaction *t : m_transactions)
        t->close();
    m_connected = false;
    trace(QStringLiteral("Disconnect: ") + m_params.DatabaseName);
}

// Nothing is formatted or passed on unless tracing is active and a handler is set.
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
    // Registers the transaction with its database, which opens and closes it in connect and
    // disconnect. The database must outlive the transaction, because the destructor reaches back
    // into its list.
    m_database->m_transactions.push_back(this);
}

TTransaction::~TTransaction()
{
    // The connection is closed before it is removed, and removeDatabase is called only after
    // close's local QSqlDatabase copies have gone out of scope.
    close();
    auto &list = m_database->m_transactions;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (QSqlDatabase::contains(connectionName()))
        QSqlDatabase::removeDatabase(connectionName());
}

// Database name, transaction name and the object's address in hex, as in "Main/Write/1a2b3c". The
// address keeps the name apart from other live transactions, even ones that share both names.
QString TTransaction::connectionName() const
{
    return m_database->name() + QLatin1Char('/') + m_name + QLatin1Char('/') +
           QString::number(reinterpret_cast<quintptr>(this), 16);
}

QSqlDatabase TTransaction::connection() const
{
    // The false argument only looks the connection up and does not open it; a name that was never
    // added gives an invalid QSqlDatabase.
    return QSqlDatabase::database(connectionName(), false);
}

bool TTransaction::open(QString *error)
{
    // Reuses the connection registered under this name, or adds a QIBASE connection on the first
    // open.
    QSqlDatabase db = QSqlDatabase::contains(connectionName())
                          ? QSqlDatabase::database(connectionName(), false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), connectionName());
    if (db.isOpen())
        return true;
    const TConnectParams &p = m_database->params();
    db.setDatabaseName(p.DatabaseName);
    db.setUserName(p.UserName);
    db.setPassword(p.Password);
    // Asks the server to pass text in the WIN1252 character set on this attachment.
    db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=WIN1252"));
    if (!db.open()) {
        if (error)
            *error = errorText(db.lastError());
        // The password is not kept on a failed connection object. The next open sets it again from
        // the database's parameters.
        db.setPassword(QString());
        return false;
    }
    // Counts successful opens. TStoredProc compares this number with the one its prepared call was
    // made on, to tell when that call belongs to an earlier attachment.
    ++m_generation;
    // A fresh attachment has no transaction running yet.
    m_active = false;
    return true;
}

void TTransaction::close()
{
    // Does nothing for a transaction whose connection was never added.
    if (!QSqlDatabase::contains(connectionName()))
        return;
    QSqlDatabase db = connection();
    if (db.isOpen()) {
        // Rolls back only a transaction this object started, then ends the attachment.
        if (m_active)
            db.rollback();
        db.close();
    }
    m_active = false;
}

// Makes a real round trip to the server (rdb$database holds one row). It is false when the
// connection is closed or the query fails, which reconnectIfLost reads as a lost connection.
bool TTransaction::probe() const
{
    QSqlDatabase db = connection();
    if (!db.isOpen())
        return false;
    QSqlQuery q(db);
    return q.exec(QStringLiteral("select 1 from rdb$database")) && q.next();
}

// Opens the connection only when it is closed. A successful reopen also marks the whole database
// as connected again.
bool TTransaction::ensureConnected()
{
    if (connection().isOpen())
        return true;
    QString error;
    if (!open(&error)) {
        m_database->trace(QStringLiteral("Connect failed: ") + error);
        return false;
    }
    m_database->trace(QStringLiteral("Reconnect: ") + m_name);
    m_database->m_connected = true;
    return true;
}

// Returns true only when a new attachment was made, which tells the caller it may run its
// statement once more. Inside an active transaction there is no reconnect, because the statements
// already run in it would be gone on a new attachment. A connection that still answers the probe
// means the error had another cause.
bool TTransaction::reconnectIfLost()
{
    if (m_active || probe())
        return false;
    m_database->trace(QStringLiteral("Connection lost: ") + m_name);
    close();
    return ensureConnected();
}

// Starting a transaction that is already active does nothing, so callers may call this before
// every write.
void TTransaction::startTransaction()
{
    if (m_active)
        return;
    if (!ensureConnected())
        throw EDatabaseError(QStringLiteral("Keine Verbindung zur Datenbank"));
    QSqlDatabase db = connection();
    if (!db.transaction()) {
        // A connection lost meanwhile shows here first.
        const QString error = errorText(db.lastError());
        // One reconnect and one more try. If the connection was not lost, or the second start also
        // fails, the first error is thrown.
        if (!reconnectIfLost() || !connection().transaction())
            throw EDatabaseError(error);
    }
    m_active = true;
    m_database->trace(QStringLiteral("Start transaction: ") + m_name);
}

// When the commit fails, m_active stays true and m_commitFailed is set. The caller's rollback then
// takes the path that ends the attachment.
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

// Made of an ordinary commit followed by a new transaction. If the commit throws, no new
// transaction is started.
void TTransaction::commitRetaining()
{
    commit();
    startTransaction();
}

void TTransaction::rollback()
{
    if (!m_active)
        return;
    // Cleared first, so the transaction counts as ended even when the rollback below fails.
    m_active = false;
    m_database->trace(QStringLiteral("Rollback: ") + m_name);
    QSqlDatabase db = connection();
    if (m_commitFailed) {
        // QtSql forgets a transaction whose commit failed, though the server keeps it open with its
        // locks. Only ending the attachment rolls it back; the next operation connects anew.
        m_commitFailed = false;
        // The driver's handle is a QVariant holding the attachment's isc_db_handle;
        // fb_cancel_abort aborts the attachment before it is closed. The attachment is opened
        // again here at once, and if that fails the next ensureConnected tries again.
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
    // A failed rollback is only traced and never thrown, so the catch blocks that call rollback
    // cannot raise a second exception.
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
    // One watch shared by every transaction in the process. Its thread starts on the first arm
    // call.
    static TLockWatch &instance()
    {
        static TLockWatch watch;
        return watch;
    }
    // Registers a deadline of now plus seconds for the attachment and returns its id, which starts
    // at 1, so 0 can mean "not armed". The notify makes a sleeping loop work out its next wake-up
    // again; with seconds = 10, the loop wakes 10 s from now.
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
    // Runs when the static instance is destroyed: stop is set under the mutex, then the loop is
    // woken and joined.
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
    // Handle is a copy of the attachment handle taken at arm time. Fired keeps an expired entry
    // from being cancelled a second time before disarm removes it.
    struct Armed
    {
        isc_db_handle Handle;
        std::chrono::steady_clock::time_point Deadline;
        bool Fired;
    };
    // Holds the mutex except while waiting. Each pass cancels every unfired entry whose deadline
    // has passed; fb_cancel_raise makes the running statement fail with a cancel error. The loop
    // then sleeps until the earliest remaining deadline, or without limit when none is left, until
    // arm or the destructor wakes it.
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

// The loop runs at most twice; the second pass happens only when the first failed and
// reconnectIfLost made a new attachment. bind sets the values after prepare, read gets the
// executed query, and forwardOnly is handed to setForwardOnly.
void TTransaction::run(const QString &sql, const std::function<void(QSqlQuery &)> &bind,
                       const std::function<void(QSqlQuery &)> &read, bool forwardOnly)
{
    for (int attempt = 0;; ++attempt) {
        if (!ensureConnected())
            throw EDatabaseError(QStringLiteral("Keine Verbindung zur Datenbank"));
        QSqlQuery q(connection());
        q.setForwardOnly(forwardOnly);
        m_database->trace(QStringLiteral("Prepare: ") + sql);
        bool ok = q.prepare(sql);
        if (ok) {
            if (bind)
                bind(q);
            // The parameter list is built only while tracing, so untraced statements pay nothing
            // for it.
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
            // Only writing statements whose driver exposes a handle are watched; watch stays 0
            // otherwise.
            const QVariant h =
                writesRows(sql) && connection().driver() ? connection().driver()->handle() : QVariant();
            if (h.isValid())
                watch = TLockWatch::instance().arm(*static_cast<const isc_db_handle *>(h.constData()),
                                                   m_lockTimeout);
            ok = q.exec();
            // An armed watch is always disarmed, whether the statement succeeded or not. The lock
            // time-out error is thrown only when the watch fired and the statement then failed.
            // Its text starts with "lock time-out", so IsUpdateConflict declines it and post does
            // not retry; it is also thrown before any reconnect attempt.
            if (watch && TLockWatch::instance().disarm(watch) && !ok) {
                const QString error = QStringLiteral("lock time-out: Datensatz nach %1 s noch gesperrt (%2)")
                                          .arg(m_lockTimeout)
                                          .arg(errorText(q.lastError()));
                m_database->trace(QStringLiteral("Error: ") + error);
                throw EDatabaseError(error);
            }
        }
        if (ok) {
            if (read)
                read(q);
            // Kept for rowsAffected(). post reads it to find an update that matched no row.
            m_rowsAffected = q.numRowsAffected();
            return;
        }
        const QString error = errorText(q.lastError());
        m_database->trace(QStringLiteral("Error: ") + error);
        // Only the first failure may lead to a retry, and only when reconnectIfLost made a new
        // attachment.
        if (attempt == 0 && reconnectIfLost())
            continue;
        throw EDatabaseError(error);
    }
}

// ---------------------------------------------------------------------------------------------------------
// TField

TField::TField(TDataset *dataset, int index, const QString &name, TFieldType type, int size, bool calculated)
    : m_dataset(dataset), m_index(index), m_name(name), m_type(type), m_size(size), m_calculated(calculated)
{
}

// A field without a current row reads as an invalid QVariant, and so counts as null.
bool TField::isNull() const
{
    const QVariant v = value();
    return !v.isValid() || v.isNull();
}

QVariant TField::value() const
{
    return m_dataset->currentValue(m_index);
}

void TField::setValue(const QVariant &value)
{
    m_dataset->setCurrentValue(m_index, value);
}

void TField::clear()
{
    setValue(QVariant());
}

// Null gives an empty text, and date fields go through displayText so they use the display format.
QString TField::asString() const
{
    const QVariant v = value();
    if (isNull())
        return QString();
    if (m_type == TFieldType::Date || m_type == TFieldType::Timestamp)
        return displayText();
    return v.toString();
}

// Rounds through double: 2.5 gives 3, and a text that is no number gives 0.
qint32 TField::asInteger() const
{
    return isNull() ? 0 : qint32(qRound64(value().toDouble()));
}

double TField::asFloat() const
{
    return isNull() ? 0.0 : value().toDouble();
}

// A stored date becomes that day at midnight.
QDateTime TField::asDateTime() const
{
    if (isNull())
        return QDateTime();
    const QVariant v = value();
    if (v.metaType().id() == QMetaType::QDate)
        return QDateTime(v.toDate(), QTime(0, 0));
    return v.toDateTime();
}

QString TField::displayText() const
{
    if (isNull())
        return QString();
    switch (m_type) {
    case TFieldType::Date:
    case TFieldType::Timestamp: {
        // With no displayFormat set, a date shows as "dd.mm.yyyy" and a timestamp as "dd.mm.yyyy
        // hh:nn:ss".
        QString format = displayFormat;
        if (format.isEmpty())
            format = m_type == TFieldType::Date ? QStringLiteral("dd.mm.yyyy")
                                                : QStringLiteral("dd.mm.yyyy hh:nn:ss");
        // Delphi's letters: "mm" after "hh" is the minute, "nn" is always the minute.
        QString qt = format;
        // Traced for "dd.mm.yyyy hh:mm": this step gives "dd.mm.yyyy hh:nn", the next "dd.MM.yyyy
        // hh:nn", and the last "dd.MM.yyyy hh:mm", the form QDateTime::toString expects. Only an
        // "mm" right after "hh:" is taken as the minute.
        qt.replace(QStringLiteral("hh:mm"), QStringLiteral("hh:nn"));
        qt.replace(QStringLiteral("mm"), QStringLiteral("MM"));
        qt.replace(QStringLiteral("nn"), QStringLiteral("mm"));
        return asDateTime().toString(qt);
    }
    default:
        // Every other type shows as the stored value's text.
        return value().toString();
    }
}

// ---------------------------------------------------------------------------------------------------------
// TDataset

TDataset::TDataset(const QString &name, QObject *parent) : QObject(parent)
{
    setObjectName(name);
}

TDataset::~TDataset() = default;

// A data field's name is stored upper-cased and written as it stands into the generated SQL and
// its placeholders. Its index is its position, which is also its column in every row vector.
TField *TDataset::addField(const QString &name, TFieldType type, int size)
{
    m_fields.push_back(
        std::make_unique<TField>(this, int(m_fields.size()), name.toUpper(), type, size, false));
    return m_fields.back().get();
}

TField *TDataset::addCalcField(const QString &name, TFieldType type)
{
    // Calculated fields keep their name as given and take no part in any generated SQL; only
    // OnCalcFields fills them.
    m_fields.push_back(std::make_unique<TField>(this, int(m_fields.size()), name, type, 0, true));
    return m_fields.back().get();
}

// The key fields build every where clause and the insert's returning list, so each must name a
// field added by addField.
void TDataset::setUpdateTable(const QString &table, const QStringList &keyFields)
{
    m_updateTable = table;
    m_keyFields = keyFields;
}

void TDataset::setSelectSQL(const QString &sql)
{
    m_selectSQL = sql;
}

void TDataset::setParam(const QString &name, const QVariant &value)
{
    // Stored upper-cased, since bindParams and the bind callbacks ask for names in upper case.
    m_params[name.toUpper()] = value;
}

QVariant TDataset::param(const QString &name) const
{
    return m_params.value(name.toUpper());
}

// A linear, case-insensitive search that gives nullptr for an unknown name; fieldByName throws
// instead.
TField *TDataset::findField(const QString &name) const
{
    for (const auto &f : m_fields)
        if (f->fieldName().compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

TField *TDataset::fieldByName(const QString &name) const
{
    TField *f = findField(name);
    if (!f)
        throw EDatabaseError(objectName() + QStringLiteral(": Feld '") + name +
                             QStringLiteral("' nicht gefunden"));
    return f;
}

// Covers every data field, the key included. For table T with fields ID and NAME and key ID:
// "insert into T (ID, NAME) values (:ID, :NAME) returning ID".
QString TDataset::insertSQL() const
{
    QStringList cols, values;
    for (const auto &f : m_fields)
        if (!f->calculated()) {
            cols << f->fieldName();
            values << QLatin1Char(':') + f->fieldName();
        }
    return QStringLiteral("insert into ") + m_updateTable + QStringLiteral(" (") +
           cols.join(QStringLiteral(", ")) + QStringLiteral(") values (") +
           values.join(QStringLiteral(", ")) + QStringLiteral(") returning ") +
           m_keyFields.join(QStringLiteral(", "));
}

// ["ID"] gives "ID = :OLD_ID"; two keys are joined by " and ". The OLD_ prefix makes the bind
// callbacks supply the value from before the edit.
static QString keyCondition(const QStringList &keys)
{
    QStringList parts;
    for (const QString &k : keys)
        parts << k + QStringLiteral(" = :OLD_") + k;
    return parts.join(QStringLiteral(" and "));
}

// Only the given columns are set: with columns [1] this gives "update T set NAME = :NAME where ID
// = :OLD_ID".
QString TDataset::updateSQL(const QVector<int> &columns) const
{
    QStringList sets;
    for (int c : columns)
        sets << m_fields[c]->fieldName() + QStringLiteral(" = :") + m_fields[c]->fieldName();
    return QStringLiteral("update ") + m_updateTable + QStringLiteral(" set ") +
           sets.join(QStringLiteral(", ")) + QStringLiteral(" where ") + keyCondition(m_keyFields);
}

QString TDataset::deleteSQL() const
{
    return QStringLiteral("delete from ") + m_updateTable + QStringLiteral(" where ") +
           keyCondition(m_keyFields);
}

// Reads one row by its key, optionally narrowed by the refresh condition. Placeholders in that
// condition are filled from the dataset's params by readCurrentFromDatabase.
QString TDataset::refreshSQL() const
{
    QStringList cols;
    for (const auto &f : m_fields)
        if (!f->calculated())
            cols << f->fieldName();
    QString sql = QStringLiteral("select ") + cols.join(QStringLiteral(", ")) + QStringLiteral(" from ") +
                  m_updateTable + QStringLiteral(" where ") + keyCondition(m_keyFields);
    if (!m_refreshCondition.isEmpty())
        sql += QStringLiteral(" and (") + m_refreshCondition + QLatin1Char(')');
    return sql;
}

// Brings a value to the one form the rows hold. An empty text becomes null, an integer field takes
// the rounded value ("7.6" becomes 8), a date field keeps only the date, and a date given to a
// timestamp field becomes midnight.
QVariant TDataset::toParam(int column, const QVariant &value) const
{
    const TField &f = *m_fields[column];
    if (!value.isValid() || value.isNull())
        return QVariant();
    switch (f.dataType()) {
    case TFieldType::String: {
        const QString s = value.toString();
        return s.isEmpty() ? QVariant() : QVariant(s);
    }
    case TFieldType::SmallInt:
    case TFieldType::Integer:
        return QVariant(qint32(qRound64(value.toDouble())));
    case TFieldType::Float:
        return QVariant(value.toDouble());
    case TFieldType::Date:
        return value.metaType().id() == QMetaType::QDate ? value : QVariant(value.toDateTime().date());
    case TFieldType::Timestamp:
        return value.metaType().id() == QMetaType::QDate ? QVariant(QDateTime(value.toDate(), QTime(0, 0)))
                                                         : QVariant(value.toDateTime());
    }
    return value;
}

// Values read from the server go through the same conversion, so a stored value and one set
// through a field compare equal when they mean the same.
QVariant TDataset::fromColumn(int column, const QVariant &value) const
{
    if (!value.isValid() || value.isNull())
        return QVariant();
    // Everything is kept in the form toParam gives, so that a comparison of old and new values holds.
    return toParam(column, value);
}

// Binds every placeholder of sql once, with the value the callback gives for the upper-cased name.
void TDataset::bindParams(QSqlQuery &query, const QString &sql,
                          const std::function<QVariant(const QString &)> &value) const
{
    for (const QString &name : placeholders(sql))
        query.bindValue(QLatin1Char(':') + name, value(name.toUpper()));
}

// Fetches every row in one forward-only run, matching fields to the result's columns by name; a
// field the select does not return stays null. The rows are built in a local vector and moved in
// only after run succeeds, so a failed open leaves the dataset closed. Calculated fields are
// filled and the current row is set before the signals go out.
void TDataset::open()
{
    if (active())
        return;
    if (!m_transaction)
        throw EDatabaseError(objectName() + QStringLiteral(": keine Transaktion"));
    std::vector<QVector<QVariant>> rows;
    m_transaction->run(
        m_selectSQL,
        [&](QSqlQuery &q) { bindParams(q, m_selectSQL, [&](const QString &n) { return param(n); }); },
        [&](QSqlQuery &q) {
            const QSqlRecord rec = q.record();
            QVector<int> map(fieldCount(), -1);
            for (int i = 0; i < fieldCount(); ++i)
                if (!m_fields[i]->calculated())
                    map[i] = rec.indexOf(m_fields[i]->fieldName());
            while (q.next()) {
                QVector<QVariant> row(fieldCount());
                for (int i = 0; i < fieldCount(); ++i)
                    if (map[i] >= 0)
                        row[i] = fromColumn(i, q.value(map[i]));
                rows.push_back(std::move(row));
            }
            m_transaction->database()->trace(QStringLiteral("Fetch: ") + QString::number(rows.size()) +
                                             QStringLiteral(" rows of ") + objectName());
        },
        true);
    m_rows = std::move(rows);
    m_state = TDatasetState::Browse;
    for (int r = 0; r < recordCount(); ++r)
        calcRow(r);
    m_current = m_rows.empty() ? -1 : 0;
    // After open the dataset is at its start, and also at its end only when it is empty.
    m_bof = true;
    m_eof = m_rows.empty();
    emit opened();
    emit rowsReset();
    emit stateChanged();
    emit currentChanged(m_current);
}

// Drops the rows and the edit backup and gives back their memory.
void TDataset::close()
{
    if (!active())
        return;
    m_rows.clear();
    m_rows.shrink_to_fit();
    m_backup.clear();
    m_current = -1;
    m_bof = m_eof = true;
    m_state = TDatasetState::Inactive;
    emit closed();
    emit rowsReset();
    emit stateChanged();
}

// Reopens the dataset and tries to return to the same row by its key values. Without a match it
// falls back to the old position, clamped: row 5 with 3 rows left becomes row 2.
void TDataset::reReadRows()
{
    // Keeps the position on the same row (by its key) when it is still there.
    QVariantList key;
    if (m_current >= 0 && m_current < recordCount())
        for (const QString &k : m_keyFields)
            if (TField *f = findField(k))
                key << m_rows[m_current][f->index()];
    const int oldRow = m_current;
    // Forces Browse, so a pending edit or insert is dropped without cancel; the reopen replaces
    // every row anyway.
    m_state = TDatasetState::Browse;
    close();
    open();
    if (!key.isEmpty()) {
        for (int r = 0; r < recordCount(); ++r) {
            bool same = true;
            for (int i = 0; i < m_keyFields.size(); ++i)
                if (m_rows[r][fieldByName(m_keyFields[i])->index()] != key[i])
                    same = false;
            if (same) {
                setCurrent(r);
                return;
            }
        }
    }
    if (oldRow >= 0 && !m_rows.empty())
        setCurrent(qMin(oldRow, recordCount() - 1));
}

// Moves the current row to the row being calculated for the handler's sake, so its field reads and
// writes reach that row, and restores it afterwards. m_inCalc keeps setCurrentValue from
// calculating again and from emitting rowChanged. The handler's errors are swallowed, so a failing
// calculation cannot stop an open or a post.
void TDataset::calcRow(int row)
{
    if (!OnCalcFields || row < 0 || row >= recordCount())
        return;
    const int saved = m_current;
    m_current = row;
    m_inCalc = true;
    SwallowErrors("OnCalcFields", [this] { OnCalcFields(*this); });
    m_inCalc = false;
    m_current = saved;
}

// currentChanged goes out only when the row actually changes.
void TDataset::setCurrent(int row)
{
    if (row == m_current)
        return;
    m_current = row;
    emit currentChanged(row);
}

void TDataset::first()
{
    // A pending edit is posted before the move.
    if (editing())
        post();
    m_bof = true;
    m_eof = m_rows.empty();
    setCurrent(m_rows.empty() ? -1 : 0);
}

void TDataset::last()
{
    if (editing())
        post();
    m_eof = true;
    m_bof = m_rows.empty();
    setCurrent(recordCount() - 1);
}

// Steps beyond the ends clamp the row and set the flags. With 3 rows at row 2, moveBy(1) gives
// target 3: eof is set and the row stays 2. With moveBy(-5) from row 0, bof is set and the row
// stays 0.
void TDataset::moveBy(int distance)
{
    if (!active() || m_rows.empty())
        return;
    if (editing())
        post();
    const int target = m_current + distance;
    m_bof = target < 0;
    m_eof = target >= recordCount();
    setCurrent(std::clamp(target, 0, recordCount() - 1));
}

void TDataset::next()
{
    moveBy(1);
}

void TDataset::prior()
{
    moveBy(-1);
}

// Clamps the row into range and clears both end flags.
void TDataset::setRecNo(int row)
{
    if (!active() || m_rows.empty())
        return;
    if (editing())
        post();
    m_bof = m_eof = false;
    setCurrent(std::clamp(row, 0, recordCount() - 1));
}

// Moves to the first matching row. A text field matches by text, with the given case rule, and its
// null state must agree, with an empty search text counting as null because stored empty texts are
// null. Other types are compared after toParam, so an int 5 finds a stored 5.
bool TDataset::locate(const QString &fieldName, const QVariant &value, bool caseInsensitive)
{
    TField *f = findField(fieldName);
    if (!f || !active())
        return false;
    for (int r = 0; r < recordCount(); ++r) {
        const QVariant &v = m_rows[r][f->index()];
        bool hit;
        if (f->dataType() == TFieldType::String)
            hit = v.toString().compare(value.toString(),
                                       caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0 &&
                  v.isNull() == (value.isNull() || value.toString().isEmpty());
        else
            hit = v == toParam(f->index(), value);
        if (hit) {
            setRecNo(r);
            return true;
        }
    }
    return false;
}

// Counts on the server by wrapping the select with the same params; the buffered rows are
// untouched.
int TDataset::serverRecordCount()
{
    if (!m_transaction)
        throw EDatabaseError(objectName() + QStringLiteral(": keine Transaktion"));
    const QString sql = QStringLiteral("select count(*) from (") + m_selectSQL + QLatin1Char(')');
    int count = 0;
    m_transaction->run(
        sql, [&](QSqlQuery &q) { bindParams(q, sql, [&](const QString &n) { return param(n); }); },
        [&](QSqlQuery &q) {
            if (q.next())
                count = q.value(0).toInt();
        },
        true);
    return count;
}

// Any row or column out of range gives an invalid QVariant.
QVariant TDataset::value(int row, int column) const
{
    if (row < 0 || row >= recordCount() || column < 0 || column >= fieldCount())
        return QVariant();
    return m_rows[row][column];
}

QVariant TDataset::currentValue(int column) const
{
    return value(m_current, column);
}

// Calculated fields may be set at any time, data fields only in Edit or Insert. A text longer than
// the field size is cut: size 10 turns "ABCDEFGHIJKL" into "ABCDEFGHIJ". An unchanged value
// returns early without marking the column changed; a changed data field is marked for post's
// update list and recalculates the row.
void TDataset::setCurrentValue(int column, const QVariant &value)
{
    if (column < 0 || column >= fieldCount() || m_current < 0)
        throw EDatabaseError(objectName() + QStringLiteral(": kein aktueller Datensatz"));
    const TField &f = *m_fields[column];
    if (!f.calculated() && !editing())
        throw EDatabaseError(objectName() + QStringLiteral(": Datensatz ist nicht im Bearbeitungsmodus"));
    QVariant v = value;
    if (f.dataType() == TFieldType::String && v.isValid() && !v.isNull()) {
        QString s = v.toString();
        if (f.size() > 0 && s.size() > f.size())
            s.truncate(f.size());
        v = s;
    }
    v = toParam(column, v);
    QVariant &slot = m_rows[m_current][column];
    // Both the value and its null state must agree before the write counts as no change.
    if (slot == v && slot.isNull() == v.isNull())
        return;
    slot = v;
    if (!f.calculated()) {
        m_changed[column] = true;
        if (!m_inCalc)
            calcRow(m_current);
    }
    if (!m_inCalc)
        emit rowChanged(m_current);
}

bool TDataset::modified(int column) const
{
    // Change marks count only while editing; outside Edit or Insert every column reads as
    // unmodified.
    return editing() && column >= 0 && column < m_changed.size() && m_changed[column];
}

// Editing without a current row turns into an insert. The backup copy serves cancel and supplies
// post's OLD_ values, and the change marks start cleared.
void TDataset::edit()
{
    if (!active())
        throw EDatabaseError(objectName() + QStringLiteral(": Datenmenge ist geschlossen"));
    if (editing())
        return;
    if (m_current < 0)
        return insert();
    m_backup = m_rows[m_current];
    m_changed = QVector<bool>(fieldCount(), false);
    m_state = TDatasetState::Edit;
    emit stateChanged();
}

// A pending edit is posted first, and the insert stops if that post fails. The empty row goes in
// before the current one, or at 0 when there is none: at row 2 the new row takes index 2 and the
// old row 2 moves to 3.
void TDataset::insert()
{
    if (!active())
        throw EDatabaseError(objectName() + QStringLiteral(": Datenmenge ist geschlossen"));
    if (editing() && !post())
        return;
    const int at = m_current < 0 ? 0 : m_current;
    m_rows.insert(m_rows.begin() + at, QVector<QVariant>(fieldCount()));
    m_insertedAt = at;
    m_current = at;
    m_backup.clear();
    m_changed = QVector<bool>(fieldCount(), false);
    m_state = TDatasetState::Insert;
    m_bof = m_eof = false;
    calcRow(at);
    emit rowsReset();
    emit stateChanged();
    emit currentChanged(at);
}

// An insert is undone by removing its row, leaving the position at the same index clamped to the
// rows left; an edit is undone by restoring the backup. In Browse nothing happens.
void TDataset::cancel()
{
    if (m_state == TDatasetState::Insert) {
        m_rows.erase(m_rows.begin() + m_insertedAt);
        m_state = TDatasetState::Browse;
        m_current = m_rows.empty() ? -1 : std::min(m_insertedAt, recordCount() - 1);
        emit rowsReset();
        emit stateChanged();
        emit currentChanged(m_current);
    } else if (m_state == TDatasetState::Edit) {
        m_rows[m_current] = m_backup;
        m_state = TDatasetState::Browse;
        emit rowChanged(m_current);
        emit stateChanged();
    }
}

// Rolls the transaction back, which after a failed commit also ends its attachment, then traces
// and shows the message.
void TDataset::reportPostFailure(const QString &text)
{
    if (m_transaction)
        m_transaction->rollback();
    m_transaction->database()->trace(QStringLiteral("Post failed: ") + text);
    ShowError(QStringLiteral("Satz konnte nicht eingefügt werden"));
}

// Returns true at once when nothing is being edited. An insert writes every data field, while an
// update writes only the changed ones; an update with nothing changed ends the edit without any
// SQL.
bool TDataset::post()
{
    if (!editing())
        return true;
    if (m_updateTable.isEmpty() || !m_transaction) {
        ShowError(QStringLiteral("Satz konnte nicht eingefügt werden"));
        return false;
    }
    const bool inserting = m_state == TDatasetState::Insert;
    QVector<int> columns;
    for (int i = 0; i < fieldCount(); ++i)
        if (!m_fields[i]->calculated() && (inserting || m_changed[i]))
            columns << i;
    if (!inserting && columns.isEmpty()) {
        m_state = TDatasetState::Browse;
        emit stateChanged();
        return true;
    }
    const QString sql = inserting ? insertSQL() : updateSQL(columns);
    QVector<QVariant> &row = m_rows[m_current];
    // An insert has no earlier values; its statement has no OLD_ placeholders, so old only needs
    // to be a valid row.
    const QVector<QVariant> &old = inserting ? row : m_backup;
    QVariantList newKey;
    // An update refused because another program changed the row since this transaction began (the
    // client writes an order's run state while the order editor has it open) is run again in a fresh
    // transaction: it sets only the columns this edit changed, so nothing of the other write is lost.
    for (int attempt = 0;; ++attempt) {
        newKey.clear();
        try {
            // Starts a transaction when none is active. After a conflict's rollback this is a
            // fresh one, which sees the other program's committed write.
            m_transaction->startTransaction();
            m_transaction->run(
                sql,
                [&](QSqlQuery &q) {
                    // OLD_ names take the value from the backup, which keeps the key as it stood
                    // before the edit; every other name takes the current row's value in toParam
                    // form.
                    bindParams(q, sql, [&](const QString &name) -> QVariant {
                        if (name.startsWith(QStringLiteral("OLD_"))) {
                            const TField *f = fieldByName(name.mid(4));
                            return old[f->index()];
                        }
                        const TField *f = fieldByName(name);
                        return toParam(f->index(), row[f->index()]);
                    });
                },
                [&](QSqlQuery &q) {
                    // The returning list gives the key values in key-field order.
                    if (inserting && q.next())
                        for (int i = 0; i < m_keyFields.size(); ++i)
                            newKey << q.value(i);
                },
                false);
            // No row took the update: another program deleted it meanwhile.
            if (!inserting && m_transaction->rowsAffected() == 0)
                throw EDatabaseError(QStringLiteral(
                    "Der Datensatz ist nicht mehr vorhanden (von einem anderen Programm gelöscht)"));
            if (inserting) {
                // The database gave the row its key: take it, and the row as stored, so that a later edit
                // updates this row and not the one it was copied from.
                for (int i = 0; i < m_keyFields.size() && i < newKey.size(); ++i)
                    row[fieldByName(m_keyFields[i])->index()] =
                        fromColumn(fieldByName(m_keyFields[i])->index(), newKey[i]);
                QVector<QVariant> stored;
                QVariantList key;
                for (const QString &k : m_keyFields)
                    key << row[fieldByName(k)->index()];
                if (readCurrentFromDatabase(key, stored))
                    for (int i = 0; i < fieldCount(); ++i)
                        if (!m_fields[i]->calculated())
                            row[i] = stored[i];
            }
        } catch (const EDatabaseError &e) {
            // Inserts are never retried. Any other error, or a fourth conflict, rolls back and
            // returns false, and the row stays in Edit or Insert with its values, so it can be
            // corrected or cancelled.
            if (!inserting && attempt < 3 && IsUpdateConflict(e.text())) {
                m_transaction->database()->trace(QStringLiteral("Update conflict, once more: ") + e.text());
                m_transaction->rollback();
                continue;
            }
            reportPostFailure(e.text());
            return false;
        }
        break;
    }
    m_state = TDatasetState::Browse;
    m_backup.clear();
    calcRow(m_current);
    emit rowChanged(m_current);
    emit stateChanged();
    // An AfterPost handler takes over the commit. Without one, autoCommit commits at once;
    // otherwise the transaction stays open. When the commit fails, the rows are read again so they
    // show what is stored.
    if (AfterPost) {
        AfterPost(*this);
    } else if (m_autoCommit) {
        try {
            m_transaction->commit();
        } catch (const EDatabaseError &e) {
            reportPostFailure(e.text());
            SwallowErrors("reReadRows", [this] { reReadRows(); });
            return false;
        }
    }
    return true;
}

// OLD_ placeholders take the key values by the key field's position, and every other placeholder
// takes the dataset's param. row is replaced only when the row is found; errors from run pass to
// the caller.
bool TDataset::readCurrentFromDatabase(const QVariantList &keyValues, QVector<QVariant> &row)
{
    const QString sql = refreshSQL();
    bool found = false;
    m_transaction->run(
        sql,
        [&](QSqlQuery &q) {
            bindParams(q, sql, [&](const QString &name) -> QVariant {
                if (name.startsWith(QStringLiteral("OLD_"))) {
                    const int k = m_keyFields.indexOf(name.mid(4));
                    if (k >= 0 && k < keyValues.size())
                        return keyValues[k];
                }
                return param(name);
            });
        },
        [&](QSqlQuery &q) {
            if (!q.next())
                return;
            found = true;
            row = QVector<QVariant>(fieldCount());
            const QSqlRecord rec = q.record();
            for (int i = 0; i < fieldCount(); ++i)
                if (!m_fields[i]->calculated()) {
                    const int c = rec.indexOf(m_fields[i]->fieldName());
                    if (c >= 0)
                        row[i] = fromColumn(i, q.value(c));
                }
        },
        true);
    return found;
}

// A pending edit is cancelled first. A row the refresh no longer finds, because it was deleted or
// no longer meets the refresh condition, is taken out of the buffer and false is returned. Errors
// are shown, not thrown.
bool TDataset::refreshRecord()
{
    if (!active() || m_current < 0)
        return false;
    if (editing())
        cancel();
    QVariantList key;
    for (const QString &k : m_keyFields)
        key << m_rows[m_current][fieldByName(k)->index()];
    try {
        QVector<QVariant> row;
        if (!readCurrentFromDatabase(key, row)) {
            m_rows.erase(m_rows.begin() + m_current);
            m_current = m_rows.empty() ? -1 : std::min(m_current, recordCount() - 1);
            emit rowsReset();
            emit currentChanged(m_current);
            return false;
        }
        for (int i = 0; i < fieldCount(); ++i)
            if (!m_fields[i]->calculated())
                m_rows[m_current][i] = row[i];
        calcRow(m_current);
        emit rowChanged(m_current);
        return true;
    } catch (const EDatabaseError &e) {
        ShowError(e.text());
        return false;
    }
}

// A row still being inserted is only cancelled and counts as deleted. An edit is cancelled first,
// so the key values used below are the stored ones. The delete is committed at once; since
// startTransaction keeps an active transaction, that commit also commits any earlier uncommitted
// work in it.
bool TDataset::deleteRecord()
{
    if (!active() || m_current < 0)
        return false;
    if (m_state == TDatasetState::Insert) {
        cancel();
        return true;
    }
    if (m_state == TDatasetState::Edit)
        cancel();
    const QString sql = deleteSQL();
    // Copied because the bind callback runs inside run.
    const QVector<QVariant> row = m_rows[m_current];
    try {
        m_transaction->startTransaction();
        m_transaction->run(
            sql,
            [&](QSqlQuery &q) {
                bindParams(q, sql, [&](const QString &name) -> QVariant {
                    // Both the plain and the OLD_ name take the row's value for that field.
                    return row[fieldByName(name.mid(name.startsWith(QStringLiteral("OLD_")) ? 4 : 0))
                                   ->index()];
                });
            },
            {}, false);
        m_transaction->commit();
    } catch (const EDatabaseError &e) {
        m_transaction->rollback();
        ShowError(e.text());
        return false;
    }
    m_rows.erase(m_rows.begin() + m_current);
    m_current = m_rows.empty() ? -1 : std::min(m_current, recordCount() - 1);
    emit rowsReset();
    emit currentChanged(m_current);
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// TStoredProc

TStoredProc::TStoredProc(const QString &name, QObject *parent) : QObject(parent)
{
    setObjectName(name);
}

void TStoredProc::setProcedure(const QString &procedure, const QStringList &params)
{
    // Names are stored upper-cased and all values reset to null. The name count must match the
    // procedure's inputs, since bind checks the count.
    m_procedure = procedure;
    m_paramNames.clear();
    for (const QString &p : params)
        m_paramNames << p.toUpper();
    m_values = QVector<QVariant>(params.size());
}

void TStoredProc::setParam(const QString &name, const QVariant &value)
{
    // An unknown name throws rather than being ignored.
    const int i = m_paramNames.indexOf(name.toUpper());
    if (i < 0)
        throw EDatabaseError(objectName() + QStringLiteral(": Parameter '") + name +
                             QStringLiteral("' nicht gefunden"));
    m_values[i] = value;
}

// QtSql binds a prepared statement to the transaction it was prepared in, and leaves a procedure call's
// own transaction open: neither fits a call that stays prepared and commits after every execution. So
// the call goes straight to the client library, on the connection's own attachment.
struct TFbCall
{
    // A copy of the attachment handle, which every transaction of this call is started on.
    isc_db_handle Db = 0;
    isc_stmt_handle Stmt = 0;
    // The input descriptor, allocated with calloc and released with free.
    XSQLDA *In = nullptr;
    // The memory each parameter's sqldata points into.
    std::vector<QByteArray> Buffers;
    // One null indicator per parameter, set to -1 for NULL.
    std::vector<short> Nulls;
    // The TTransaction generation the statement was prepared on.
    quint64 Generation = 0;

    // Drops the statement on the server and frees the descriptor; free of a null pointer does
    // nothing.
    ~TFbCall()
    {
        if (Stmt) {
            ISC_STATUS_ARRAY status;
            isc_dsql_free_statement(status, &Stmt, DSQL_drop);
        }
        std::free(In);
    }

    // fb_interpret moves p along the status vector on each call; the messages are joined with
    // spaces, with a generic text when there are none.
    static QString message(const ISC_STATUS *status)
    {
        QString text;
        char buf[512];
        const ISC_STATUS *p = status;
        while (fb_interpret(buf, sizeof buf, &p) > 0) {
            if (!text.isEmpty())
                text += QLatin1Char(' ');
            text += QString::fromUtf8(buf);
        }
        return text.isEmpty() ? QStringLiteral("Firebird-Fehler") : text;
    }

    // Prepares and describes inside a short transaction of its own, committed at the end. The
    // statement stays prepared on the attachment for later executions.
    bool prepare(isc_db_handle db, const QString &sql, QString *error)
    {
        ISC_STATUS_ARRAY status;
        Db = db;
        isc_tr_handle tr = 0;
        if (isc_start_transaction(status, &tr, 1, &Db, 0, nullptr))
            return fail(status, error);
        const QByteArray text = sql.toUtf8();
        if (isc_dsql_allocate_statement(status, &Db, &Stmt) ||
            isc_dsql_prepare(status, &tr, &Stmt, 0, text.constData(), SQL_DIALECT_V6, nullptr)) {
            ISC_STATUS_ARRAY s2;
            isc_rollback_transaction(s2, &tr);
            return fail(status, error);
        }
        // XSQLDA_LENGTH(n) is the size of a descriptor with room for n parameters; the first
        // describe allows for one.
        In = static_cast<XSQLDA *>(std::calloc(1, XSQLDA_LENGTH(1)));
        In->version = SQLDA_VERSION1;
        In->sqln = 1;
        if (isc_dsql_describe_bind(status, &Stmt, SQLDA_VERSION1, In)) {
            ISC_STATUS_ARRAY s2;
            isc_rollback_transaction(s2, &tr);
            return fail(status, error);
        }
        // A procedure with 3 inputs reports sqld 3 against sqln 1, so the descriptor is allocated
        // again for 3 and described once more.
        if (In->sqld > In->sqln) {
            const int n = In->sqld;
            std::free(In);
            In = static_cast<XSQLDA *>(std::calloc(1, XSQLDA_LENGTH(n)));
            In->version = SQLDA_VERSION1;
            In->sqln = short(n);
            isc_dsql_describe_bind(status, &Stmt, SQLDA_VERSION1, In);
        }
        isc_commit_transaction(status, &tr);
        // Buffers is not resized after this, so the sqldata pointers set below stay valid.
        Buffers.assign(size_t(In->sqld), QByteArray());
        Nulls.assign(size_t(In->sqld), 0);
        for (int i = 0; i < In->sqld; ++i) {
            XSQLVAR &v = In->sqlvar[i];
            // The low bit of sqltype is the nullable flag, masked off to get the type.
            const int type = v.sqltype & ~1;
            int size = v.sqllen;
            // A VARCHAR buffer starts with a 2-byte length before the text.
            if (type == SQL_VARYING)
                size += 2;
            Buffers[i] = QByteArray(size + 8, '\0');
            v.sqldata = Buffers[i].data();
            v.sqlind = &Nulls[i];
            // With the flag set, the engine reads sqlind for every parameter, which is how NULL is
            // passed.
            v.sqltype |= 1; // every parameter may be NULL
        }
        return true;
    }

    static bool fail(const ISC_STATUS *status, QString *error)
    {
        if (error)
            *error = message(status);
        return false;
    }

    bool bind(const QVector<QVariant> &values, QString *error)
    {
        // The value count must equal the described parameter count.
        if (values.size() != In->sqld) {
            *error = QStringLiteral("Parameteranzahl stimmt nicht");
            return false;
        }
        for (int i = 0; i < In->sqld; ++i) {
            XSQLVAR &v = In->sqlvar[i];
            const QVariant &val = values[i];
            if (!val.isValid() || val.isNull()) {
                Nulls[i] = -1;
                continue;
            }
            Nulls[i] = 0;
            switch (v.sqltype & ~1) {
            case SQL_SHORT:
                *reinterpret_cast<short *>(v.sqldata) = short(val.toInt());
                break;
            case SQL_LONG:
                *reinterpret_cast<ISC_LONG *>(v.sqldata) = ISC_LONG(val.toLongLong());
                break;
            case SQL_INT64:
                *reinterpret_cast<ISC_INT64 *>(v.sqldata) = val.toLongLong();
                break;
            case SQL_DOUBLE:
                *reinterpret_cast<double *>(v.sqldata) = val.toDouble();
                break;
            case SQL_FLOAT:
                *reinterpret_cast<float *>(v.sqldata) = float(val.toDouble());
                break;
            case SQL_TIMESTAMP: {
                const QDateTime t = val.metaType().id() == QMetaType::QDate
                                        ? QDateTime(val.toDate(), QTime(0, 0))
                                        : val.toDateTime();
                auto *ts = reinterpret_cast<ISC_TIMESTAMP *>(v.sqldata);
                // ISC_DATE counts days from 17 November 1858, and ISC_TIME counts tenths of a
                // millisecond: 12:00:00 is 43,200,000 ms, stored as 432,000,000.
                ts->timestamp_date = ISC_DATE(QDate(1858, 11, 17).daysTo(t.date()));
                ts->timestamp_time = ISC_TIME(t.time().msecsSinceStartOfDay()) * 10;
                break;
            }
            case SQL_TYPE_DATE:
                *reinterpret_cast<ISC_DATE *>(v.sqldata) = ISC_DATE(QDate(1858, 11, 17).daysTo(val.toDate()));
                break;
            case SQL_VARYING: {
                const QByteArray text = val.toString().toUtf8();
                // Compares UTF-8 bytes with the declared byte length; a text that is too long
                // fails rather than being cut.
                if (text.size() > v.sqllen) {
                    *error = QStringLiteral("Text zu lang für Parameter ") + QString::number(i + 1);
                    return false;
                }
                *reinterpret_cast<short *>(v.sqldata) = short(text.size());
                std::memcpy(v.sqldata + 2, text.constData(), size_t(text.size()));
                break;
            }
            case SQL_TEXT: {
                QByteArray text = val.toString().toUtf8();
                if (text.size() > v.sqllen) {
                    *error = QStringLiteral("Text zu lang für Parameter ") + QString::number(i + 1);
                    return false;
                }
                // CHAR values are padded with spaces to their full length.
                text = text.leftJustified(v.sqllen, ' ');
                std::memcpy(v.sqldata, text.constData(), size_t(v.sqllen));
                break;
            }
            // Any type not listed above fails the call.
            default:
                *error = QStringLiteral("Parametertyp nicht unterstützt");
                return false;
            }
        }
        return true;
    }

    // Read committed, so a row another transaction changed and committed meanwhile is updated as it now
    // stands; waiting for a row another transaction holds at most lockSeconds, then the call fails with
    // the engine's lock time-out.
    bool execute(QString *error, int lockSeconds)
    {
        ISC_STATUS_ARRAY status;
        isc_tr_handle tr = 0;
        const char tpb[] = {isc_tpb_version3,
                            isc_tpb_write,
                            isc_tpb_read_committed,
                            isc_tpb_rec_version,
                            isc_tpb_wait,
                            isc_tpb_lock_timeout,
                            1,
                            char(std::clamp(lockSeconds, 1, 127))};
        if (isc_start_transaction(status, &tr, 1, &Db, short(sizeof tpb), tpb))
            return fail(status, error);
        // The error text is taken first, then the transaction is rolled back if its handle is
        // still set; a successful commit clears the handle.
        if (isc_dsql_execute(status, &tr, &Stmt, SQLDA_VERSION1, In) || isc_commit_transaction(status, &tr)) {
            fail(status, error);
            ISC_STATUS_ARRAY s2;
            if (tr)
                isc_rollback_transaction(s2, &tr);
            return false;
        }
        return true;
    }
};

TStoredProc::~TStoredProc() = default;

// Builds "execute procedure P (?, ?)" with one marker per parameter name. Each pass makes sure of
// the connection, prepares anew when there is no call or the attachment changed, then binds and
// executes in the call's own committed transaction; the TTransaction's own transaction is not
// touched. A second pass happens only when the first failed and reconnectIfLost made a new
// attachment.
void TStoredProc::execProc()
{
    if (!m_transaction)
        throw EDatabaseError(objectName() + QStringLiteral(": keine Transaktion"));
    TDatabase *db = m_transaction->database();
    QStringList holders;
    for (int i = 0; i < m_paramNames.size(); ++i)
        holders << QStringLiteral("?");
    const QString sql = QStringLiteral("execute procedure ") + m_procedure + QStringLiteral(" (") +
                        holders.join(QStringLiteral(", ")) + QLatin1Char(')');
    for (int attempt = 0;; ++attempt) {
        QString error;
        bool ok = m_transaction->ensureConnected();
        if (!ok)
            error = QStringLiteral("Keine Verbindung zur Datenbank");
        if (ok && (!m_call || m_call->Generation != m_transaction->generation())) {
            if (m_call && m_call->Generation != m_transaction->generation())
                m_call->Stmt = 0; // died with its attachment
            m_call = std::make_unique<TFbCall>();
            const QVariant h = m_transaction->connection().driver()->handle();
            db->trace(QStringLiteral("Prepare: ") + sql);
            ok = h.isValid() &&
                 m_call->prepare(*static_cast<const isc_db_handle *>(h.constData()), sql, &error);
            // A call that failed to prepare is discarded, so the next pass or call prepares again.
            m_call->Generation = m_transaction->generation();
            if (!ok)
                m_call.reset();
        }
        if (ok) {
            if (db->traceActive()) {
                QStringList p;
                for (int i = 0; i < m_values.size(); ++i)
                    p << m_paramNames[i] + QLatin1Char('=') + traceValue(m_values[i]);
                db->trace(QStringLiteral("Execute: ") + m_procedure + QStringLiteral(" [") +
                          p.join(QStringLiteral(", ")) + QLatin1Char(']'));
            }
            ok = m_call->bind(m_values, &error) && m_call->execute(&error, m_transaction->lockTimeout());
        }
        if (ok) {
            // This traced commit is the call's own, made inside execute.
            db->trace(QStringLiteral("Commit: ") + m_transaction->name());
            return;
        }
        db->trace(QStringLiteral("Error: ") + error);
        if (attempt == 0 && m_transaction->reconnectIfLost())
            continue;
        throw EDatabaseError(error);
    }
}

// ---------------------------------------------------------------------------------------------------------
// TQuery

TQuery::TQuery(const QString &name, QObject *parent) : QObject(parent)
{
    setObjectName(name);
}

void TQuery::setSQL(const QString &sql)
{
    m_sql = sql;
}

void TQuery::setParam(const QString &name, const QVariant &value)
{
    m_params[name.toUpper()] = value;
}

void TQuery::execQuery()
{
    if (!m_transaction)
        throw EDatabaseError(objectName() + QStringLiteral(": keine Transaktion"));
    // Runs the statement in a transaction and commits it. On error the rollback comes first, since
    // it clears the active flag that would otherwise stop reconnectIfLost; a lost connection gives
    // one more try, and any other error is thrown again.
    for (int attempt = 0;; ++attempt) {
        try {
            m_transaction->startTransaction();
            m_transaction->run(
                m_sql,
                [&](QSqlQuery &q) {
                    // A placeholder without a set param binds an invalid QVariant, that is, NULL.
                    for (const QString &name : placeholders(m_sql))
                        q.bindValue(QLatin1Char(':') + name, m_params.value(name.toUpper()));
                },
                {}, false);
            m_transaction->commit();
            return;
        } catch (const EDatabaseError &) {
            m_transaction->rollback();
            if (attempt == 0 && m_transaction->reconnectIfLost())
                continue;
            throw;
        }
    }
}

// There is no result to release; the query keeps only its text and params.
void TQuery::close() {}

// ---------------------------------------------------------------------------------------------------------
// TDataSource

TDataSource::TDataSource(const QString &name, TDataset *dataset, QObject *parent)
    : QObject(parent), m_dataset(dataset)
{
    setObjectName(name);
}

void TDataSource::setEnabled(bool on)
{
    // enabledChanged goes out only when the flag actually changes.
    if (m_enabled == on)
        return;
    m_enabled = on;
    emit enabledChanged(on);
}

void TDataSource::setAutoEdit(bool on)
{
    // autoEditChanged goes out only when the flag actually changes.
    if (m_autoEdit == on)
        return;
    m_autoEdit = on;
    emit autoEditChanged(on);
}
