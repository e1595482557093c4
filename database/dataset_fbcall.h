#pragma once

// One statement prepared straight on the client library and run in a transaction of its own that is
// committed at once: how the dataset layer calls a stored procedure, and what a benchmark sets beside it
// as the bare client-library call.

#include <QByteArray>
#include <QString>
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

    // The engine's message of a status vector ("Firebird-Fehler" when it holds none).
    static QString message(const ISC_STATUS *status);

    // Prepares sql on the attachment db, every parameter nullable; false with the engine's message.
    bool prepare(isc_db_handle db, const QString &sql, QString *error);
    // The parameters in their order: an invalid or null value binds NULL, a text longer than its
    // parameter is refused (never cut).
    bool bind(const QVector<QVariant> &values, QString *error);
    // Read committed, so a row another transaction changed and committed meanwhile is updated as it now
    // stands; waiting for a row another transaction holds at most lockSeconds (1 .. 127), then the call
    // fails with an error that says "lock time-out" (the engine's own words are those of a conflict).
    bool execute(QString *error, int lockSeconds);

private:
    static bool fail(const ISC_STATUS *status, QString *error);
};
