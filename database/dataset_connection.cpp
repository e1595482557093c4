// The connection and its transactions: connecting, the statement run in the transaction with its lock
// time-out, commit and rollback, and the reconnect after a lost connection.

#include "dataset.h"
#include "dataset_fbcall.h"
#include "datasetdetail.h"
#include "firebirdenv.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlRecord>

#include <ibase.h>

#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <thread>
#include <type_traits>

// The handle's address goes straight to isc_start_transaction, isc_commit_transaction and
// isc_rollback_transaction, so the member's type and the client library's handle type must be the
// same.
static_assert(std::is_same_v<isc_tr_handle, unsigned int>, "TTransaction keeps its handle as unsigned int");

using namespace datasetdetail;

namespace datasetdetail {

// Collects each distinct :name placeholder in order of first appearance and skips colons inside
// quoted text. For example, "update t set a = :a where id = :id and b = :a" gives [a, id].
QStringList placeholders(const QString &sql)
{
    QStringList names;
    const auto colon = [](QChar c) { return c == QLatin1Char(':'); };
    const auto nameChar = [&](qsizetype j) {
        return j < sql.size() && (sql[j].isLetterOrNumber() || sql[j] == QLatin1Char('_'));
    };
    for (qsizetype i = IndexOutsideQuotes(sql, colon); i >= 0; i = IndexOutsideQuotes(sql, colon, i + 1)) {
        // A colon counts only when a letter or underscore follows it, so ":1" and a colon at the
        // very end are not names.
        if (i + 1 >= sql.size() || !(sql[i + 1].isLetter() || sql[i + 1] == QLatin1Char('_')))
            continue;
        qsizetype j = i + 1;
        while (nameChar(j))
            ++j;
        const QString name = sql.mid(i + 1, j - i - 1);
        if (!names.contains(name))
            names << name;
        // The next search starts at j, the first character after the name, so the name is not
        // scanned again.
        i = j - 1;
    }
    return names;
}

QString traceValue(const QVariant &v)
{
    // A null variant and an invalid one both print as NULL, so in the trace an unbound parameter
    // looks the same as a bound NULL.
    if (v.isNull() || !v.isValid())
        return QStringLiteral("NULL");
    return v.toString();
}

QString errorText(const QSqlError &e)
{
    // The engine's own message is preferred. QtSql's text is used only when the engine gave none,
    // and surrounding whitespace is trimmed either way.
    QString t = e.databaseText();
    if (t.isEmpty())
        t = e.text();
    return t.trimmed();
}

} // namespace datasetdetail

// Returns the first index at or after from whose character wanted accepts and that lies outside
// single- or double-quoted text, or -1 if there is none. A quote closes only on the same character
// that opened it, so an apostrophe inside double quotes opens nothing. A negative from starts at
// 0.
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
    // The check matches text, so it finds both the engine's message and the text LockTimeoutText
    // builds, which begins with the same words.
    return error.contains(QLatin1String("lock time-out"), Qt::CaseInsensitive);
}

QString LockTimeoutText(int seconds, const QString &engineText)
{
    // The text keeps the prefix "lock time-out", so IsLockTimeout still finds it and
    // IsUpdateConflict does not treat it as a conflict to run again.
    return QStringLiteral("lock time-out: Datensatz nach %1 s noch gesperrt (%2)")
        .arg(seconds)
        .arg(engineText);
}

bool RunAgainAfterConflict(const QString &error, int failedAttempt)
{
    // Several stations and a tool writing one order row in turn can meet it held a dozen times running
    // (the order update is quick, so each writer comes back soon); the waits grow to 64 ms, about a
    // second in all.
    constexpr int Attempts = 20;
    // failedAttempt counts from 0. A rerun follows failed attempts 0 to 18, so there are at most
    // 20 runs. A lock time-out never qualifies.
    return failedAttempt + 1 < Attempts && IsUpdateConflict(error);
}

void WaitBeforeConflictRetry(int failedAttempt)
{
    // The wait is 2^failedAttempt ms, with the exponent held at 6. Over 19 waits the first six add
    // up to 1+2+4+8+16+32 = 63 ms and the other thirteen to 13 × 64 = 832 ms, 895 ms in all.
    std::this_thread::sleep_for(std::chrono::milliseconds(1 << std::clamp(failedAttempt, 0, 6)));
}

bool IsUpdateConflict(const QString &error)
{
    // A lock time-out is no conflict to run again at once: the row is still held.
    if (IsLockTimeout(error))
        return false;
    // The engine's wording of an update conflict and of a deadlock are both matched, ignoring
    // case.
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
    // Destruction first closes every attachment of the transactions through disconnect, and rolls
    // back any running transaction.
    disconnect();
}

// A transaction not marked to attach on first use is opened now. If every one is marked, only the
// first in the list is opened. On any failure all of them are closed again and the engine's text
// is thrown.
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
    // later(t) is true for a transaction left to its first use. With A and B both marked, A opens
    // and B waits. If only A is marked, only B opens now.
    auto later = [&](TTransaction *t) {
        return t->m_attachOnFirstUse && (anyNow || t != m_transactions.front());
    };
    for (TTransaction *t : m_transactions) {
        if (later(t))
            continue;
        QString error;
        if (!t->open(&error)) {
            // One failed attachment undoes everything: those already opened are closed and none
            // stays marked, so a second connect starts from nothing.
            for (TTransaction *o : m_transactions) {
                o->close();
                o->m_firstAttachDue = false;
            }
            trace(QStringLiteral("Connect failed: ") + error);
            throw EDatabaseError(error);
        }
    }
    // Each deferred transaction is marked so that its first attach is traced as a Connect and
    // reports the engine's own error, not a lost connection.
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
    // The method returns early, with no trace, only when the flag is clear and no transaction has
    // an open attachment.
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
    // Text reaches the handler only while tracing is active and a handler is set. Callers build
    // their text before this check, except traceExecute, which checks first.
    if (m_traceActive && m_traceHandler)
        m_traceHandler(text);
}

// ---------------------------------------------------------------------------------------------------------
// TTransaction

TTransaction::TTransaction(TDatabase *database, const QString &name) : m_database(database), m_name(name)
{
    setObjectName(name);
    // Each transaction registers itself with its database, which connects, marks and disconnects
    // them in list order. The destructor removes it again.
    m_database->m_transactions.push_back(this);
}

TTransaction::~TTransaction()
{
    close();
    auto &list = m_database->m_transactions;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    // close returns early for an unknown name, and this check does the same for the removal, so a
    // transaction that never opened touches nothing here.
    if (QSqlDatabase::contains(connectionName()))
        QSqlDatabase::removeDatabase(connectionName());
}

// Every attachment, including the one opened ahead, talks WIN1252 with the engine.
// TFbCall::message reads that character set back to decode error texts.
const QString TTransaction::ConnectOptions = QStringLiteral("ISC_DPB_LC_CTYPE=WIN1252");

QString TTransaction::connectionName() const
{
    // The object's address in hex makes the name unique per transaction object. Two transactions
    // with the same database and name never share a QtSql connection.
    return m_database->name() + QLatin1Char('/') + m_name + QLatin1Char('/') +
           QString::number(reinterpret_cast<quintptr>(this), 16);
}

QSqlDatabase TTransaction::connection() const
{
    // With open set to false, the lookup never attaches. An unknown name yields an invalid, closed
    // QSqlDatabase.
    return QSqlDatabase::database(connectionName(), false);
}

// Reuses the named QtSql connection or registers it, then attaches with the database's current
// parameters. Success increases m_generation and clears both the running flag and the first-attach
// mark. Failure reports the engine's text and leaves the mark as it was.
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
        // The password is wiped from the QtSql connection. The next open sets it again from the
        // parameters.
        db.setPassword(QString());
        return false;
    }
    ++m_generation;
    // A new attachment has no engine transaction yet, whatever the old one had running.
    m_active = false;
    m_firstAttachDue = false;
    return true;
}

void TTransaction::close()
{
    if (!QSqlDatabase::contains(connectionName()))
        return;
    QSqlDatabase db = connection();
    // An engine transaction still running is rolled back before the attachment closes. m_handle is
    // zeroed whether or not the rollback succeeds.
    if (m_handle) {
        ISC_STATUS_ARRAY status;
        isc_rollback_transaction(status, &m_handle);
        m_handle = 0;
    }
    if (db.isOpen()) {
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
    // A trivial query on the one-row system table shows whether the attachment still answers. A
    // closed connection counts as lost without any query.
    return q.exec(QStringLiteral("select 1 from rdb$database")) && q.next();
}

bool TTransaction::ensureConnected(QString *error)
{
    if (connection().isOpen())
        return true;
    // The mark is read before open, because a successful open clears it. The trace then says
    // Connect for a deferred first attach and Reconnect for any other.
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
    // A first deferred attach reports the engine's own text. Any other failure is a lost
    // connection and gets a fixed message. A failed open leaves the mark set, so it still holds
    // here.
    if (!ensureConnected(&error))
        throw EDatabaseError(m_firstAttachDue ? error : QStringLiteral("Keine Verbindung zur Datenbank"));
}

bool TTransaction::reconnectIfLost()
{
    // Returns true only when the attachment proved dead and a new one is open. While a transaction
    // runs, nothing is probed, because close would roll that transaction back.
    if (m_active || probe())
        return false;
    m_database->trace(QStringLiteral("Connection lost: ") + m_name);
    close();
    return ensureConnected();
}

namespace {

isc_db_handle attachmentHandle(const QSqlDatabase &db)
{
    // QtSql's Firebird driver exposes its attachment handle in a QVariant. 0 means no driver or no
    // handle, and callers treat 0 as no connection.
    const QVariant h = db.driver() ? db.driver()->handle() : QVariant();
    return h.isValid() ? *static_cast<const isc_db_handle *>(h.constData()) : 0;
}

// A statement that changes rows and so may wait for a row another transaction holds.
bool writesRows(const QString &sql)
{
    // Only the start is checked, trimmed and upper-cased. For example, "  update t set x = 1"
    // gives "UPDATE T SET X =" and counts as writing, while "select ..." does not.
    const QString head = sql.trimmed().left(16).toUpper();
    for (const char *w : {"INSERT", "UPDATE", "DELETE", "MERGE", "EXECUTE"})
        if (head.startsWith(QLatin1String(w)))
            return true;
    return false;
}

} // namespace

// Starts an engine transaction on the attachment unless one is running. If the start fails, the
// attachment is probed once. When it proved lost and could be reopened, the start runs again.
// Otherwise the engine's message is thrown.
void TTransaction::startTransaction()
{
    if (m_active)
        return;
    requireConnection();
    // A snapshot, as the datasets read and write their rows; a row another transaction holds is waited
    // for as long as the lock time-out, by the engine.
    const QByteArray tpb = TFbCall::writeTpb(m_lockTimeout, false);
    for (int attempt = 0;; ++attempt) {
        isc_db_handle db = attachmentHandle(connection());
        ISC_STATUS_ARRAY status;
        // isc_start_transaction needs a zero handle to fill in, so it is zeroed before every
        // attempt.
        m_handle = 0;
        if (db && !isc_start_transaction(status, &m_handle, 1, &db, short(tpb.size()), tpb.constData()))
            break;
        m_handle = 0;
        // A connection lost meanwhile shows here first.
        const QString error =
            db ? TFbCall::message(status, db) : QStringLiteral("Keine Verbindung zur Datenbank");
        // Only attempt 0 gets a reconnect. From attempt 1 on every failure throws, so the loop
        // runs at most twice.
        if (attempt > 0 || !reconnectIfLost())
            throw EDatabaseError(error);
    }
    m_active = true;
    m_database->trace(QStringLiteral("Start transaction: ") + m_name);
}

void TTransaction::commit()
{
    if (!m_active)
        return;
    m_database->trace(QStringLiteral("Commit: ") + m_name);
    ISC_STATUS_ARRAY status;
    if (isc_commit_transaction(status, &m_handle)) {
        // The transaction stays open with its locks until the caller rolls it back.
        const QString error = TFbCall::message(status, attachmentHandle(connection()));
        m_database->trace(QStringLiteral("Commit failed: ") + error);
        throw EDatabaseError(error);
    }
    m_handle = 0;
    m_active = false;
}

void TTransaction::rollback()
{
    if (!m_active)
        return;
    // m_active is cleared first, so even a failed rollback leaves the transaction counted as
    // ended.
    m_active = false;
    m_database->trace(QStringLiteral("Rollback: ") + m_name);
    ISC_STATUS_ARRAY status;
    if (m_handle && isc_rollback_transaction(status, &m_handle)) {
        m_database->trace(QStringLiteral("Rollback failed: ") +
                          TFbCall::message(status, attachmentHandle(connection())));
        // Only ending the attachment ends a transaction the engine would not roll back (a lost connection
        // has ended it already); the next operation connects anew.
        m_handle = 0;
        // m_handle is already 0, so close rolls nothing back again and only ends the attachment. A
        // failure of the immediate open is only traced, and ensureConnected attaches at the next
        // use.
        close();
        QString error;
        if (!open(&error))
            m_database->trace(QStringLiteral("Connect failed: ") + error);
    }
    m_handle = 0;
}

void TTransaction::run(const QString &sql, const std::function<void(QSqlQuery &)> &bind,
                       const std::function<void(QSqlQuery &)> &read, bool forwardOnly)
{
    // A statement that writes runs in a transaction with the engine's lock time-out: the one running, or
    // one of its own committed at once. Reads outside a transaction go through QtSql (they wait for no one).
    if (m_active || writesRows(sql)) {
        runInTransaction(sql, bind, read);
        return;
    }
    // A read through QtSql runs at most twice. After the first failure the attachment is probed,
    // and only a lost one that could be reopened gets a second run.
    for (int attempt = 0;; ++attempt) {
        requireConnection();
        QSqlQuery q(connection());
        q.setForwardOnly(forwardOnly);
        m_database->trace(QStringLiteral("Prepare: ") + sql);
        bool ok = q.prepare(sql);
        if (ok) {
            if (bind)
                bind(q);
            traceExecute(sql, q.boundValues());
            ok = q.exec();
        }
        if (ok) {
            if (read)
                read(q);
            // The count is read after read has consumed the rows of the query.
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

// For example, the values 5 and a null give "Execute: <sql> [5, NULL]". The bracket part is left
// out when there are no values.
void TTransaction::traceExecute(const QString &sql, const QVariantList &values) const
{
    if (!m_database->traceActive())
        return;
    QString params;
    for (int i = 0; i < values.size(); ++i)
        params += (i ? QStringLiteral(", ") : QString()) + traceValue(values[i]);
    m_database->trace(QStringLiteral("Execute: ") + sql +
                      (params.isEmpty() ? QString() : QStringLiteral(" [") + params + QLatin1Char(']')));
}

void TTransaction::runInTransaction(const QString &sql, const std::function<void(QSqlQuery &)> &bind,
                                    const std::function<void(QSqlQuery &)> &read)
{
    // own is fixed before the loop. A statement that arrives with a transaction running leaves the
    // commit to the caller. One that started its own transaction commits or rolls back here.
    const bool own = !m_active;
    for (int attempt = 0;; ++attempt) {
        startTransaction();
        QSqlDatabase db = connection();
        // The values are bound by the callers as to any QtSql statement, then taken in placeholder order.
        QStringList names;
        // For example, "update t set a = :a where id = :id" becomes "update t set a = ? where id =
        // ?" with names [a, id]. Unlike placeholders, a name used twice is listed twice.
        const QString positional = TFbRowsResult::positional(sql, &names);
        QVector<QVariant> values;
        {
            // A QSqlQuery over an empty TFbRowsResult only gathers what bind stores. Nothing is
            // executed through it.
            QSqlQuery collect(new TFbRowsResult(db.driver(), TFbRows()));
            collect.prepare(sql);
            if (bind)
                bind(collect);
            // Without named placeholders, the values are taken in the order they were bound, as
            // for ? marks.
            if (names.isEmpty()) {
                const QVariantList all = collect.boundValues();
                values = QVector<QVariant>(all.begin(), all.end());
            } else {
                // Each occurrence of a name gets the value bound to it, so a name used twice is
                // sent twice in its positions.
                for (const QString &n : names)
                    values << collect.boundValue(QLatin1Char(':') + n);
            }
        }
        m_database->trace(QStringLiteral("Prepare: ") + sql);
        traceExecute(sql, QVariantList(values.begin(), values.end()));
        TFbRows rows;
        QString error;
        if (FbRunStatement(attachmentHandle(db), &m_handle, positional, values, rows, &error,
                           m_lockTimeout)) {
            m_rowsAffected = rows.Affected;
            if (read) {
                QSqlQuery q(new TFbRowsResult(db.driver(), std::move(rows)));
                read(q);
            }
            if (own) {
                try {
                    commit();
                } catch (const EDatabaseError &) {
                    // A failed commit of the statement's own transaction is rolled back before the
                    // error goes on, so its locks are released.
                    rollback();
                    throw;
                }
            }
            return;
        }
        m_database->trace(QStringLiteral("Error: ") + error);
        if (own) {
            rollback();
            // A lock time-out is never run again. Any other failure gets one more run only when
            // the attachment proved lost and could be reopened.
            if (attempt == 0 && !IsLockTimeout(error) && reconnectIfLost())
                continue;
        }
        throw EDatabaseError(error);
    }
}
