#pragma once

// One statement prepared straight on the client library and run in a transaction of its own that is
// committed at once: how the dataset layer calls a stored procedure, and what a benchmark sets beside it
// as the bare client-library call.

#include <QByteArray>
#include <QSqlResult>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <ibase.h>

#include <vector>

// QtSql binds a prepared statement to the transaction it was prepared in, and leaves a procedure call's
// own transaction open: neither fits a call that stays prepared and commits after every execution. So
// the call goes straight to the client library, on an attachment it is given (and does not own).
struct TFbCall
{
    isc_db_handle Db = 0;
    isc_stmt_handle Stmt = 0;
    XSQLDA *In = nullptr;
    std::vector<QByteArray> Buffers;
    std::vector<short> Nulls;
    quint64 Generation = 0; // the attachment's generation it was prepared on (the dataset layer's count)

    TFbCall() = default;
    TFbCall(const TFbCall &) = delete;
    TFbCall &operator=(const TFbCall &) = delete;
    ~TFbCall();

    // The engine's message of a status vector ("Firebird-Fehler" when it holds none), decoded in the
    // character set of the attachment db it came from.
    static QString message(const ISC_STATUS *status, isc_db_handle db);
    // The message of a failed write that waited waitedMs in a transaction with a lock time-out of
    // lockSeconds: worded as a lock time-out when a conflict waited at least heldPermille of it.
    static QString writeFailure(const ISC_STATUS *status, isc_db_handle db, qint64 waitedMs, int lockSeconds,
                                int heldPermille);
    // The parameter buffer of a transaction that writes and waits for a held row at most lockSeconds
    // (1 .. 127); readCommitted: sees what others committed meanwhile, else a snapshot.
    static QByteArray writeTpb(int lockSeconds, bool readCommitted);

    // Prepares sql on the attachment db, every parameter nullable; false with the engine's message. With
    // a transaction tr it is prepared in that one, else in one of its own.
    bool prepare(isc_db_handle db, const QString &sql, QString *error, isc_tr_handle *tr = nullptr);
    // The parameters in their order: an invalid or null value binds NULL, a text longer than its
    // parameter is refused (never cut).
    bool bind(const QVector<QVariant> &values, QString *error);
    // Read committed, so a row another transaction changed and committed meanwhile is updated as it now
    // stands; waiting for a row another transaction holds at most lockSeconds (1 .. 127), then the call
    // fails with an error that says "lock time-out" (the engine's own words are those of a conflict).
    bool execute(QString *error, int lockSeconds);

private:
    bool fail(const ISC_STATUS *status, QString *error) const;
};

// What one statement gave: its columns' names, its rows and the rows it inserted, updated or deleted
// (-1 when it is none of those).
struct TFbRows
{
    QStringList Names;
    std::vector<QVector<QVariant>> Rows;
    int Affected = -1;
};

// Runs sql, with '?' for its parameters in the order of values, in the transaction tr the caller holds
// on db, and collects all its rows; the values come back typed as QtSql's Firebird driver types them.
// False with the engine's message, worded as a lock time-out when a row stayed held through lockSeconds.
bool FbRunStatement(isc_db_handle db, isc_tr_handle *tr, const QString &sql, const QVector<QVariant> &values,
                    TFbRows &out, QString *error, int lockSeconds);

// Rows collected by FbRunStatement, offered through QSqlQuery to code written for QtSql's results.
class TFbRowsResult : public QSqlResult
{
public:
    TFbRowsResult(const QSqlDriver *driver, TFbRows rows);

    // Statement text with named placeholders: the names of its placeholders in their order, and the text
    // with a '?' for each.
    static QString positional(const QString &sql, QStringList *names);

protected:
    QVariant data(int i) override;
    bool isNull(int i) override;
    bool reset(const QString &sql) override;
    bool fetch(int i) override;
    bool fetchFirst() override;
    bool fetchLast() override;
    int size() override;
    int numRowsAffected() override;
    QSqlRecord record() const override;

private:
    TFbRows m_rows;
};
