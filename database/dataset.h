#pragma once

// A small dataset layer over QtSql/Firebird: a connection with its transactions, datasets that fetch
// their rows into memory and write them back through generated statements, stored-procedure calls and
// plain queries, data sources for the windows and a statement trace.
//
// QtSql has one transaction per connection, so every transaction here owns a connection of its own to the
// same database. Statements always take their values through placeholders.
//
// The code is split along those ideas: dataset_connection.cpp (connection, transactions, statement runs),
// dataset_rows.cpp (fields, rows, posting, data sources), dataset_statements.cpp (generated statements)
// and dataset_procs.cpp (procedure calls and queries without rows), the call on the client library itself
// in dataset_fbcall.cpp.

#include <QDateTime>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

// One error type for everything the database refuses, with the server's message.
class EDatabaseError : public std::runtime_error
{
public:
    explicit EDatabaseError(const QString &text) : std::runtime_error(text.toStdString()), m_text(text) {}
    QString text() const { return m_text; }

private:
    QString m_text;
};

// What the engine's message says about a refused write: another transaction changed the row since this
// one began (or the two wait for each other), so the same write may be run again in a fresh transaction.
// Not a row that stayed locked through the whole lock time-out: our calls and statements word that one
// "lock time-out", and it is held still.
bool IsUpdateConflict(const QString &error);
// Whether a write that failed with error on its try failedAttempt (from 0) is run again in a fresh
// transaction: an update conflict, and fewer than eight tries so far. The other writer of the row may win
// several times in a row, so each new try first waits a little longer than the last (1, 2, 4 ... ms,
// WaitBeforeConflictRetry with the same number), and the other one ends.
bool RunAgainAfterConflict(const QString &error, int failedAttempt);
void WaitBeforeConflictRetry(int failedAttempt);
bool IsLockTimeout(const QString &error);
// The words of a write whose row another transaction held through the whole lock time-out of seconds,
// with the engine's own text; IsLockTimeout recognises them.
QString LockTimeoutText(int seconds, const QString &engineText);

// The first position at or after from (a position outside quotes) whose character wanted accepts and that
// lies outside quoted parts ('...' or "...", the quotes counted inside); -1 when there is none. Statements
// and display formats quote alike.
qsizetype IndexOutsideQuotes(const QString &text, bool (*wanted)(QChar), qsizetype from = 0);

class TTransaction;
struct TFbCall;

// Where and how to connect. The password is held only in memory and never traced or logged.
struct TConnectParams
{
    QString DatabaseName; // a file path (embedded) or host/port:path (server)
    QString UserName;     // empty: the engine's default (ISC_USER)
    QString Password;     // empty: the engine's default (ISC_PASSWORD)
    bool operator==(const TConnectParams &) const = default;
};

class TDatabase : public QObject
{
    Q_OBJECT
public:
    explicit TDatabase(const QString &name, QObject *parent = nullptr);
    ~TDatabase() override;

    QString name() const { return m_name; }
    void setParams(const TConnectParams &params) { m_params = params; }
    const TConnectParams &params() const { return m_params; }

    // Opens the connections of every transaction but those set to attach on first use (when all are, the
    // first one still opens here); raises EDatabaseError when the database cannot be reached (file missing
    // or no database, server down, login refused).
    void connect();
    void disconnect();
    bool connected() const { return m_connected; }

    // Statement trace: while active, every prepare, execute, fetch, connect and transaction step is
    // handed to the handler as one line of text.
    void setTraceActive(bool active) { m_traceActive = active; }
    bool traceActive() const { return m_traceActive; }
    void setTraceHandler(std::function<void(const QString &)> handler)
    {
        m_traceHandler = std::move(handler);
    }
    void trace(const QString &text) const;

private:
    friend class TTransaction;
    QString m_name;
    TConnectParams m_params;
    bool m_connected = false;
    bool m_traceActive = false;
    std::function<void(const QString &)> m_traceHandler;
    std::vector<TTransaction *> m_transactions;
};

class TTransaction : public QObject
{
    Q_OBJECT
public:
    TTransaction(TDatabase *database, const QString &name);
    ~TTransaction() override;

    TDatabase *database() const { return m_database; }
    QString name() const { return m_name; }
    QString connectionName() const;
    QSqlDatabase connection() const;

    bool inTransaction() const { return m_active; }

    // A transaction a program needs only later (not for its first window) may leave its attachment to
    // its first use: connect() then skips it, and the first statement, procedure call or transaction
    // start attaches, raising EDatabaseError with the engine's message as connect() would have. Set it
    // before connect().
    void setAttachOnFirstUse(bool on) { m_attachOnFirstUse = on; }
    bool attachOnFirstUse() const { return m_attachOnFirstUse; }

    // Each raises EDatabaseError on failure (rollback never raises: it leaves the transaction ended).
    void startTransaction();
    void commit();
    void rollback();

    // Opens the connection when it is closed. False when the database cannot be reached now (error: the
    // engine's message).
    bool ensureConnected(QString *error = nullptr);
    // ensureConnected, raising EDatabaseError when it fails: the engine's message for the first
    // attachment of a transaction connect() left to its first use, else "Keine Verbindung zur Datenbank".
    void requireConnection();
    // After a failed statement outside an explicit transaction: when a probe shows the connection lost,
    // reconnects; true when the statement may be run again (a server that is back then serves the very
    // call that found it gone).
    bool reconnectIfLost();
    // Prepares, binds (bind) and runs one statement, then hands the result to read; retries once on a
    // lost connection. Raises EDatabaseError with the server's message.
    void run(const QString &sql, const std::function<void(QSqlQuery &)> &bind,
             const std::function<void(QSqlQuery &)> &read, bool forwardOnly);
    // Bumped at each (re)connect: statements prepared on an older connection are stale.
    quint64 generation() const { return m_generation; }
    // How long a statement of this transaction waits for a row another transaction holds, in seconds
    // (1 .. 127); then it fails with a lock time-out. The engine keeps the time, so a statement that only
    // has much to do (a delete of a long run's records) is never cut short. The windows' transactions
    // keep it short.
    int lockTimeout() const { return m_lockTimeout; }
    void setLockTimeout(int seconds) { m_lockTimeout = std::clamp(seconds, 1, 127); }
    // Rows the last statement of run() inserted, updated or deleted (-1 when the driver cannot tell).
    int rowsAffected() const { return m_rowsAffected; }

    // What every attachment of ours is opened with.
    static const QString ConnectOptions;

private:
    friend class TDatabase;
    void runInTransaction(const QString &sql, const std::function<void(QSqlQuery &)> &bind,
                          const std::function<void(QSqlQuery &)> &read);
    void traceExecute(const QString &sql, const QVariantList &values) const;
    bool open(QString *error);
    void close();
    bool probe() const;
    TDatabase *m_database;
    QString m_name;
    bool m_active = false;
    // The transaction itself, on the client library: QtSql starts its transactions without parameters,
    // so they would wait for a held row for ever. (isc_tr_handle, 0 while none is running.)
    unsigned int m_handle = 0;
    bool m_attachOnFirstUse = false;
    bool m_firstAttachDue = false; // connect() skipped it and it has not attached since
    quint64 m_generation = 0;
    int m_lockTimeout = DefaultLockTimeout;
    int m_rowsAffected = -1;

public:
    static constexpr int DefaultLockTimeout = 3;
};

enum class TFieldType
{
    String,
    SmallInt,
    Integer,
    Float,
    Date,
    Timestamp
};

class TDataset;

// Field object: one column (or calculated value) of the current row of its dataset.
class TField
{
public:
    TField(TDataset *dataset, int index, const QString &name, TFieldType type, int size, bool calculated);

    QString fieldName() const { return m_name; }
    TFieldType dataType() const { return m_type; }
    int size() const { return m_size; }
    bool calculated() const { return m_calculated; }
    int index() const { return m_index; }
    TDataset *dataset() const { return m_dataset; }

    // "dd.mm.yyyy" or "dd.mm.yyyy hh:nn" for date fields (Delphi letters); empty: the plain value
    QString displayFormat;

    bool isNull() const;
    QVariant value() const; // null QVariant for NULL
    // Changes the current row; the dataset must be in edit or insert state (a calculated field may be set
    // in any state with a current row). An empty text is stored as NULL.
    void setValue(const QVariant &value);
    void clear();

    QString asString() const;     // NULL: the empty text
    qint32 asInteger() const;     // NULL: 0
    double asFloat() const;       // NULL: 0
    QDateTime asDateTime() const; // NULL: invalid
    QString displayText() const;

private:
    TDataset *m_dataset;
    int m_index;
    QString m_name;
    TFieldType m_type;
    int m_size;
    bool m_calculated;
};

enum class TDatasetState
{
    Inactive,
    Browse,
    Edit,
    Insert
};

class TDataset : public QObject
{
    Q_OBJECT
public:
    TDataset(const QString &name, QObject *parent = nullptr);
    ~TDataset() override;

    QString name() const { return objectName(); }
    void setTransaction(TTransaction *transaction) { m_transaction = transaction; }
    TTransaction *transaction() const { return m_transaction; }

    // Definition (before opening)
    TField *addField(const QString &name, TFieldType type, int size = 0);
    TField *addCalcField(const QString &name, TFieldType type);
    // The table the generated statements write, and its key columns; no table = read-only.
    void setUpdateTable(const QString &table, const QStringList &keyFields);
    // The condition the refresh statement keeps (for example "AUFTRAGKEY = :AUFTRAGKEY"); optional.
    void setRefreshCondition(const QString &condition) { m_refreshCondition = condition; }
    void setSelectSQL(const QString &sql);
    QString selectSQL() const { return m_selectSQL; }
    void setParam(const QString &name, const QVariant &value);
    QVariant param(const QString &name) const;
    void setAutoCommit(bool on) { m_autoCommit = on; }

    // Generated statements (for the trace and the tests); the update and insert ones for the columns given.
    QString insertSQL() const;
    QString updateSQL(const QVector<int> &columns) const;
    QString deleteSQL() const;
    QString refreshSQL() const;

    // Hooks, called with the dataset: after a successful post (it commits; without one an auto-commit
    // dataset commits itself), and when a row's calculated fields are due.
    std::function<void(TDataset &)> AfterPost;
    std::function<void(TDataset &)> OnCalcFields;

    // Opening fetches every row; raises EDatabaseError (the dataset stays closed).
    void open();
    void close();
    void reopen()
    {
        close();
        open();
    }
    // Reads every row again, staying on the same row (by key) when it is still there; raises EDatabaseError.
    void reReadRows();
    bool active() const { return m_state != TDatasetState::Inactive; }
    TDatasetState state() const { return m_state; }
    bool editing() const { return m_state == TDatasetState::Edit || m_state == TDatasetState::Insert; }

    int recordCount() const { return int(m_rows.size()); }
    bool isEmpty() const { return m_rows.empty(); }
    int recNo() const { return m_current; } // 0-based row, -1 when empty
    bool bof() const { return m_bof; }
    bool eof() const { return m_eof; }
    void first();
    void last();
    void next();
    void prior();
    void moveBy(int distance);
    void setRecNo(int row);
    // Goes to the first row whose field equals the value (texts compared without regard to case when asked).
    bool locate(const QString &fieldName, const QVariant &value, bool caseInsensitive = false);
    // The number of rows the server counts for the select statement, in the dataset's transaction.
    int serverRecordCount();

    // Editing. post() writes the row (insert: the key the database gives is taken into the row; update:
    // only the columns that changed); a refused statement shows "Satz konnte nicht eingefügt werden: "
    // (insert) or "Satz konnte nicht gespeichert werden: " (update) with the reason, rolls back and leaves
    // the row in edit, answering false. Nothing here raises.
    void edit();
    void insert();
    bool post();
    void cancel();
    bool deleteRecord();
    // Reads the current row again from the database.
    bool refreshRecord();

    TField *fieldByName(const QString &name) const; // raises EDatabaseError when the field is missing
    TField *findField(const QString &name) const;
    const std::vector<std::unique_ptr<TField>> &fields() const { return m_fields; }
    int fieldCount() const { return int(m_fields.size()); }

    // Row values for views; the current row shows its edit buffer.
    QVariant value(int row, int column) const;
    QVariant currentValue(int column) const;
    void setCurrentValue(int column, const QVariant &value);

signals:
    void opened();
    void closed();
    void stateChanged();
    void currentChanged(int row);
    void rowChanged(int row);
    void rowsReset(); // rows inserted, deleted or re-read

private:
    void calcRow(int row);
    void setCurrent(int row);
    bool readCurrentFromDatabase(const QVariantList &keyValues, QVector<QVariant> &row);
    QVariant toParam(int column, const QVariant &value) const;
    QVariant fromColumn(int column, const QVariant &value) const;
    void bindParams(QSqlQuery &query, const QString &sql,
                    const std::function<QVariant(const QString &)> &value) const;
    void reportPostFailure(const QString &text, bool inserting);

    std::vector<std::unique_ptr<TField>> m_fields;
    QString m_updateTable;
    QStringList m_keyFields;
    QString m_refreshCondition;
    QString m_selectSQL;
    QVariantMap m_params;
    bool m_autoCommit = false;
    TTransaction *m_transaction = nullptr;

    TDatasetState m_state = TDatasetState::Inactive;
    std::vector<QVector<QVariant>> m_rows;
    QVector<QVariant> m_backup; // the row as read, while it is edited (its key is the OLD_ key)
    QVector<bool> m_changed;    // columns the edit changed
    int m_current = -1;
    int m_insertedAt = -1;
    bool m_bof = true;
    bool m_eof = true;
    bool m_inCalc = false;
};

// A stored-procedure call with named input parameters; commits after every execution.
class TStoredProc : public QObject
{
    Q_OBJECT
public:
    TStoredProc(const QString &name, QObject *parent = nullptr);
    ~TStoredProc() override;
    void setTransaction(TTransaction *transaction) { m_transaction = transaction; }
    void setProcedure(const QString &procedure, const QStringList &params);
    // Raises EDatabaseError for a name the procedure lacks.
    void setParam(const QString &name, const QVariant &value);
    // Executes and commits; raises EDatabaseError (the transaction is rolled back).
    void execProc();

private:
    TTransaction *m_transaction = nullptr;
    QString m_procedure;
    QStringList m_paramNames;
    QVector<QVariant> m_values;
    std::unique_ptr<struct TFbCall> m_call;
};

// A statement with named parameters that returns no rows; commits after every execution.
class TQuery : public QObject
{
    Q_OBJECT
public:
    TQuery(const QString &name, QObject *parent = nullptr);
    void setTransaction(TTransaction *transaction) { m_transaction = transaction; }
    void setSQL(const QString &sql);
    void setParam(const QString &name, const QVariant &value);
    void execQuery(); // raises EDatabaseError (the transaction is rolled back)
    void close();

private:
    TTransaction *m_transaction = nullptr;
    QString m_sql;
    QVariantMap m_params;
};

// What a window binds to: a dataset, an enabled switch and the AutoEdit rule (typing starts an edit only
// while it is on).
class TDataSource : public QObject
{
    Q_OBJECT
public:
    TDataSource(const QString &name, TDataset *dataset, QObject *parent = nullptr);
    TDataset *dataset() const { return m_dataset; }
    bool enabled() const { return m_enabled; }
    void setEnabled(bool on);
    bool autoEdit() const { return m_autoEdit; }
    void setAutoEdit(bool on);

signals:
    void enabledChanged(bool on);
    void autoEditChanged(bool on);

private:
    TDataset *m_dataset;
    bool m_enabled = true;
    bool m_autoEdit = true;
};
