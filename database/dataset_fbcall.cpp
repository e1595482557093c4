/*
 * Runs single SQL statements straight through the Firebird client API, beside QtSql. TFbCall
 * prepares a statement, describes and allocates its input parameters, and binds QVariant values
 * into them. FbRunStatement adds the output description, runs the statement in the caller's
 * transaction, collects every row into TFbRows and reads the count of changed rows. TFbRowsResult
 * then serves those rows to QSqlQuery, and its positional turns :name placeholders into ? marks.
 * Error texts are decoded in the attachment's character set, and a conflict after a long enough
 * wait is worded as a lock time-out.
 */
#include "dataset_fbcall.h"

#include "dataset.h"
#include "xrlib_str.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSqlField>
#include <QSqlRecord>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Stores the text if the caller asked for one and always returns false, so a failure can be
// reported in a single return statement.
bool refuse(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

TFbCall::~TFbCall()
{
    // The prepared statement is dropped only if one was allocated. In may still be null, which
    // free accepts.
    if (Stmt) {
        ISC_STATUS_ARRAY status;
        isc_dsql_free_statement(status, &Stmt, DSQL_drop);
    }
    std::free(In);
}

namespace {

// How much of the lock time-out a conflict must have waited to count as a row still held. A procedure
// call (read committed) that waited most of it: the engine counts its wait in whole seconds and may end
// one early; such a wait is taken for a conflict and the call run again. A statement of a transaction
// (a snapshot): the engine ends its wait up to a quarter early (measured: 2.25 s of 3 s), so two thirds.
constexpr int ProcedureHeldPermille = 900;
// With a 3 s lock time-out, a statement's conflict counts as held from 3 × 667 = 2001 ms of
// waiting, and a procedure call's from 3 × 900 = 2700 ms.
constexpr int StatementHeldPermille = 667;

// Firebird's numbers of the character sets an attachment may talk in.
constexpr int CharsetNone = 0;
constexpr int CharsetUtf8 = 4;
constexpr int CharsetWin1252 = 53;

// The character set the engine words its messages in for this attachment; UTF8 when it cannot tell.
int attachmentCharset(isc_db_handle db)
{
    // Without an attachment nothing can be asked, so UTF8 is assumed.
    if (!db)
        return CharsetUtf8;
    ISC_STATUS_ARRAY status;
    const char items[] = {char(frb_info_att_charset), isc_info_end};
    char buf[32] = {};
    if (isc_database_info(status, &db, short(sizeof items), items, short(sizeof buf), buf) ||
        buf[0] != char(frb_info_att_charset))
        return CharsetUtf8;
    // The info reply is the item byte, a two-byte length and the value, all integers in the
    // portable byte order that isc_vax_integer reads.
    const short length = short(isc_vax_integer(buf + 1, 2));
    return int(isc_vax_integer(buf + 3, length));
}

} // namespace

QString TFbCall::message(const ISC_STATUS *status, isc_db_handle db)
{
    // The engine's own words are plain ASCII; what it quotes (a value, a name) comes in the attachment's
    // character set.
    const int charset = attachmentCharset(db);
    QString text;
    char buf[512];
    const ISC_STATUS *p = status;
    // fb_interpret moves p through the status vector and writes one message per call. The parts
    // are joined with spaces.
    while (fb_interpret(buf, sizeof buf, &p) > 0) {
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        switch (charset) {
        case CharsetWin1252:
        // An attachment in NONE is read as WIN1252 too. Any other set, UTF8 included, is read as
        // UTF-8.
        case CharsetNone:
            text += FromCp1252(QByteArray(buf));
            break;
        default:
            text += QString::fromUtf8(buf);
            break;
        }
    }
    // An empty status still yields a fixed text, so callers never get an empty error.
    return text.isEmpty() ? QStringLiteral("Firebird-Fehler") : text;
}

QString TFbCall::writeFailure(const ISC_STATUS *status, isc_db_handle db, qint64 waitedMs, int lockSeconds,
                              int heldPermille)
{
    const QString text = message(status, db);
    // The engine words a row that stayed held through the whole lock time-out as it words a conflict
    // with a writer that has ended meanwhile; only the wait tells them apart. The first is held still,
    // and running the write again at once would wait as long again: it is worded as a lock time-out. A
    // writer that ends in the last part of the wait counts as holding: the write is then made later, as
    // after any failure.
    bool timedOut = false;
    bool conflict = false;
    // Status entries are pairs of kind and value, except isc_arg_cstring, which carries a length
    // and a pointer and takes three slots. Every error code in the vector is checked, not only the
    // first.
    for (const ISC_STATUS *p = status; p[0] != isc_arg_end;) {
        if (p[0] == isc_arg_gds) {
            timedOut = timedOut || p[1] == isc_lock_timeout;
            conflict = conflict || p[1] == isc_deadlock || p[1] == isc_update_conflict;
        }
        p += p[0] == isc_arg_cstring ? 3 : 2;
    }
    // With lockSeconds 3 and the statement threshold, an update conflict after 2100 ms reaches
    // 2001 and is worded as a lock time-out. After 500 ms it stays a conflict that
    // RunAgainAfterConflict may run again.
    if (conflict && (timedOut || waitedMs >= qint64(lockSeconds) * heldPermille))
        return LockTimeoutText(lockSeconds, text);
    return text;
}

// Builds a parameter buffer for a writing transaction that waits for locks: read committed with
// record versions for procedure calls, and a snapshot otherwise. The lock time-out item has a
// one-byte length and a single byte of seconds.
QByteArray TFbCall::writeTpb(int lockSeconds, bool readCommitted)
{
    QByteArray tpb;
    tpb.append(char(isc_tpb_version3));
    tpb.append(char(isc_tpb_write));
    if (readCommitted) {
        tpb.append(char(isc_tpb_read_committed));
        tpb.append(char(isc_tpb_rec_version));
    } else {
        tpb.append(char(isc_tpb_concurrency));
    }
    tpb.append(char(isc_tpb_wait));
    tpb.append(char(isc_tpb_lock_timeout));
    tpb.append(char(1));
    // The seconds must fit one signed byte, so 0 becomes 1 and 300 becomes 127.
    tpb.append(char(std::clamp(lockSeconds, 1, 127)));
    return tpb;
}

bool TFbCall::fail(const ISC_STATUS *status, QString *error) const
{
    return refuse(error, message(status, Db));
}

// Prepares sql on db. It uses the caller's transaction when one is given, and otherwise a short
// transaction of its own, rolled back on failure and committed after the describe. It then sizes
// In to the parameter count and gives each parameter its own buffer and null indicator.
bool TFbCall::prepare(isc_db_handle db, const QString &sql, QString *error, isc_tr_handle *given)
{
    ISC_STATUS_ARRAY status;
    Db = db;
    isc_tr_handle own = 0;
    isc_tr_handle *tr = given ? given : &own;
    if (!given && isc_start_transaction(status, &own, 1, &Db, 0, nullptr))
        return fail(status, error);
    const auto dropOwn = [&] {
        ISC_STATUS_ARRAY s2;
        if (own)
            isc_rollback_transaction(s2, &own);
    };
    const QByteArray text = sql.toUtf8();
    if (isc_dsql_allocate_statement(status, &Db, &Stmt) ||
        isc_dsql_prepare(status, tr, &Stmt, 0, text.constData(), SQL_DIALECT_V6, nullptr)) {
        fail(status, error);
        dropOwn();
        return false;
    }
    // The first describe has room for one parameter. sqld then reports the real count.
    In = static_cast<XSQLDA *>(std::calloc(1, XSQLDA_LENGTH(1)));
    In->version = SQLDA_VERSION1;
    In->sqln = 1;
    if (isc_dsql_describe_bind(status, &Stmt, SQLDA_VERSION1, In)) {
        fail(status, error);
        dropOwn();
        return false;
    }
    // For example, a statement with three parameters reports sqld 3 against sqln 1, so In is
    // allocated for three and described again.
    if (In->sqld > In->sqln) {
        const int n = In->sqld;
        std::free(In);
        In = static_cast<XSQLDA *>(std::calloc(1, XSQLDA_LENGTH(n)));
        In->version = SQLDA_VERSION1;
        In->sqln = short(n);
        isc_dsql_describe_bind(status, &Stmt, SQLDA_VERSION1, In);
    }
    if (own)
        isc_commit_transaction(status, &own);
    Buffers.assign(size_t(In->sqld), QByteArray());
    Nulls.assign(size_t(In->sqld), 0);
    for (int i = 0; i < In->sqld; ++i) {
        XSQLVAR &v = In->sqlvar[i];
        const int type = v.sqltype & ~1;
        int size = v.sqllen;
        if (type == SQL_VARYING)
            size += 2;
        // Each buffer has eight spare bytes past the described length. SQL_VARYING gets two more
        // for its length prefix.
        Buffers[i] = QByteArray(size + 8, '\0');
        v.sqldata = Buffers[i].data();
        v.sqlind = &Nulls[i];
        v.sqltype |= 1; // every parameter may be NULL
    }
    return true;
}

// Values are positional and must match the parameter count exactly. An invalid or null QVariant
// sets the indicator to -1. Any other value is converted to the parameter's SQL type, and an
// unlisted type fails.
bool TFbCall::bind(const QVector<QVariant> &values, QString *error)
{
    if (values.size() != In->sqld)
        return refuse(error, QStringLiteral("Parameteranzahl stimmt nicht"));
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
            // A plain date is taken as midnight of that day.
            const QDateTime t = val.metaType().id() == QMetaType::QDate ? QDateTime(val.toDate(), QTime(0, 0))
                                                                        : val.toDateTime();
            auto *ts = reinterpret_cast<ISC_TIMESTAMP *>(v.sqldata);
            // Firebird counts dates in days from 17 Nov 1858 and times in ten-thousandths of a
            // second, so milliseconds are multiplied by 10. For example, 12:00 is 43 200 000 ms
            // and is stored as 432 000 000.
            ts->timestamp_date = ISC_DATE(QDate(1858, 11, 17).daysTo(t.date()));
            ts->timestamp_time = ISC_TIME(t.time().msecsSinceStartOfDay()) * 10;
            break;
        }
        case SQL_TYPE_DATE:
            *reinterpret_cast<ISC_DATE *>(v.sqldata) = ISC_DATE(QDate(1858, 11, 17).daysTo(val.toDate()));
            break;
        case SQL_VARYING: {
            // The text is sent as UTF-8 bytes, and sqllen limits bytes, not characters. A 10-byte
            // parameter takes 10 ASCII letters but only 5 umlauts.
            const QByteArray text = val.toString().toUtf8();
            if (text.size() > v.sqllen)
                return refuse(error, QStringLiteral("Text zu lang für Parameter ") + QString::number(i + 1));
            *reinterpret_cast<short *>(v.sqldata) = short(text.size());
            std::memcpy(v.sqldata + 2, text.constData(), size_t(text.size()));
            break;
        }
        case SQL_TEXT: {
            QByteArray text = val.toString().toUtf8();
            if (text.size() > v.sqllen)
                return refuse(error, QStringLiteral("Text zu lang für Parameter ") + QString::number(i + 1));
            // CHAR parameters are padded with spaces to their full declared length.
            text = text.leftJustified(v.sqllen, ' ');
            std::memcpy(v.sqldata, text.constData(), size_t(v.sqllen));
            break;
        }
        default:
            return refuse(error, QStringLiteral("Parametertyp nicht unterstützt"));
        }
    }
    return true;
}

// Runs the prepared statement in a read-committed transaction of its own with the given lock
// time-out, then commits. On failure the transaction is rolled back and the error is worded by
// writeFailure with the procedure threshold, timed from just before the execute.
bool TFbCall::execute(QString *error, int lockSeconds)
{
    ISC_STATUS_ARRAY status;
    isc_tr_handle tr = 0;
    const int seconds = std::clamp(lockSeconds, 1, 127);
    const QByteArray tpb = writeTpb(seconds, true);
    if (isc_start_transaction(status, &tr, 1, &Db, short(tpb.size()), tpb.constData()))
        return fail(status, error);
    QElapsedTimer waited;
    waited.start();
    // A failed execute or a failed commit both leave tr set, so the rollback below ends the
    // transaction either way.
    if (isc_dsql_execute(status, &tr, &Stmt, SQLDA_VERSION1, In) || isc_commit_transaction(status, &tr)) {
        if (error)
            *error = writeFailure(status, Db, waited.elapsed(), seconds, ProcedureHeldPermille);
        ISC_STATUS_ARRAY s2;
        if (tr)
            isc_rollback_transaction(s2, &tr);
        return false;
    }
    return true;
}

namespace {

const QDate FirebirdEpoch(1858, 11, 17);

// A text blob (RDB$ columns, long texts) read whole; NULL when it cannot be read.
QVariant blobText(isc_db_handle db, isc_tr_handle *tr, ISC_QUAD id)
{
    ISC_STATUS_ARRAY status;
    isc_blob_handle blob = 0;
    if (isc_open_blob2(status, &db, tr, &blob, &id, 0, nullptr))
        return QVariant();
    QByteArray bytes;
    char segment[4096];
    unsigned short got = 0;
    for (;;) {
        // isc_segment marks a partial segment with more to follow. Both it and 0 append what was
        // read. Anything else, the end of the blob included, stops the loop.
        const ISC_STATUS r = isc_get_segment(status, &blob, &got, sizeof segment, segment);
        if (r != 0 && r != isc_segment)
            break;
        bytes.append(segment, got);
    }
    isc_close_blob(status, &blob);
    return QString::fromUtf8(bytes);
}

// One output column as QtSql's Firebird driver gives it: integers as int or qlonglong, scaled decimals
// and floats as double, texts as QString, dates and times as QDate, QTime, QDateTime.
QVariant columnValue(const XSQLVAR &v, isc_db_handle db, isc_tr_handle *tr)
{
    // A nullable column whose indicator is negative is NULL.
    if ((v.sqltype & 1) && *v.sqlind < 0)
        return QVariant();
    // A negative sqlscale marks a fixed-point column. For example, a stored 12345 with sqlscale -2
    // is divided by 10^2 and gives 123.45.
    const double scale = v.sqlscale < 0 ? std::pow(10.0, -v.sqlscale) : 1.0;
    switch (v.sqltype & ~1) {
    case SQL_SHORT: {
        const short n = *reinterpret_cast<const short *>(v.sqldata);
        return v.sqlscale < 0 ? QVariant(n / scale) : QVariant(int(n));
    }
    case SQL_LONG: {
        const ISC_LONG n = *reinterpret_cast<const ISC_LONG *>(v.sqldata);
        return v.sqlscale < 0 ? QVariant(n / scale) : QVariant(int(n));
    }
    case SQL_INT64: {
        const ISC_INT64 n = *reinterpret_cast<const ISC_INT64 *>(v.sqldata);
        return v.sqlscale < 0 ? QVariant(double(n) / scale) : QVariant(qlonglong(n));
    }
    case SQL_FLOAT:
        return double(*reinterpret_cast<const float *>(v.sqldata));
    case SQL_DOUBLE:
        return *reinterpret_cast<const double *>(v.sqldata);
    case SQL_BOOLEAN:
        return bool(*reinterpret_cast<const unsigned char *>(v.sqldata));
    case SQL_VARYING: {
        const short length = *reinterpret_cast<const short *>(v.sqldata);
        return QString::fromUtf8(v.sqldata + 2, length);
    }
    case SQL_TEXT:
        return QString::fromUtf8(v.sqldata, v.sqllen);
    case SQL_TIMESTAMP: {
        const auto *ts = reinterpret_cast<const ISC_TIMESTAMP *>(v.sqldata);
        return QDateTime(FirebirdEpoch.addDays(ts->timestamp_date),
                         QTime::fromMSecsSinceStartOfDay(int(ts->timestamp_time / 10)));
    }
    case SQL_TYPE_DATE:
        return FirebirdEpoch.addDays(*reinterpret_cast<const ISC_DATE *>(v.sqldata));
    case SQL_TYPE_TIME:
        return QTime::fromMSecsSinceStartOfDay(int(*reinterpret_cast<const ISC_TIME *>(v.sqldata) / 10));
    case SQL_BLOB:
        return blobText(db, tr, *reinterpret_cast<const ISC_QUAD *>(v.sqldata));
    default:
        return QVariant();
    }
}

// The statement's type (isc_info_sql_stmt_...) and the rows it changed, of the kind it changes.
int statementInfo(isc_stmt_handle *stmt, char item, int *affected)
{
    ISC_STATUS_ARRAY status;
    const char items[] = {item, isc_info_end};
    char buf[128] = {};
    if (isc_dsql_sql_info(status, stmt, short(sizeof items), items, short(sizeof buf), buf) || buf[0] != item)
        return -1;
    const short length = short(isc_vax_integer(buf + 1, 2));
    if (item == isc_info_sql_stmt_type)
        return int(isc_vax_integer(buf + 3, length));
    int inserted = 0, updated = 0, deleted = 0;
    // Each sub-item is a tag, a two-byte length and a count. Counts of rows read are skipped, so
    // only changed rows are added up.
    for (const char *p = buf + 3; p < buf + 3 + length && *p != isc_info_end;) {
        const char what = *p;
        const short n = short(isc_vax_integer(p + 1, 2));
        const int count = int(isc_vax_integer(p + 3, n));
        if (what == isc_info_req_insert_count)
            inserted = count;
        else if (what == isc_info_req_update_count)
            updated = count;
        else if (what == isc_info_req_delete_count)
            deleted = count;
        p += 3 + n;
    }
    if (affected)
        *affected = inserted + updated + deleted;
    return 0;
}

} // namespace

// Prepares, binds and runs sql in the caller's transaction tr, collecting column names and all
// result rows into out. A select is fetched row by row. Any other statement runs with execute2,
// which hands back at most one output row, and writing statements and procedure calls then report
// their changed-row count.
bool FbRunStatement(isc_db_handle db, isc_tr_handle *tr, const QString &sql, const QVector<QVariant> &values,
                    TFbRows &out, QString *error, int lockSeconds)
{
    out = TFbRows();
    TFbCall call;
    if (!call.prepare(db, sql, error, tr) || !call.bind(values, error))
        return false;
    ISC_STATUS_ARRAY status;
    XSQLDA *outDa = static_cast<XSQLDA *>(std::calloc(1, XSQLDA_LENGTH(1)));
    const auto freeOut = qScopeGuard([&] { std::free(outDa); });
    outDa->version = SQLDA_VERSION1;
    outDa->sqln = 1;
    if (isc_dsql_describe(status, &call.Stmt, SQLDA_VERSION1, outDa)) {
        *error = TFbCall::message(status, db);
        return false;
    }
    // As for the input, the output description is made again when it has more columns than the
    // first one held.
    if (outDa->sqld > outDa->sqln) {
        const short n = outDa->sqld;
        std::free(outDa);
        outDa = static_cast<XSQLDA *>(std::calloc(1, XSQLDA_LENGTH(n)));
        outDa->version = SQLDA_VERSION1;
        outDa->sqln = n;
        isc_dsql_describe(status, &call.Stmt, SQLDA_VERSION1, outDa);
    }
    std::vector<QByteArray> buffers(size_t(outDa->sqld));
    std::vector<short> nulls(size_t(outDa->sqld), 0);
    for (int i = 0; i < outDa->sqld; ++i) {
        XSQLVAR &v = outDa->sqlvar[i];
        out.Names << QString::fromUtf8(v.aliasname, v.aliasname_length);
        buffers[size_t(i)] = QByteArray(v.sqllen + 8, '\0');
        v.sqldata = buffers[size_t(i)].data();
        v.sqlind = &nulls[size_t(i)];
        // Every output column is made nullable so that columnValue can check each indicator.
        v.sqltype |= 1;
    }
    const int type = statementInfo(&call.Stmt, isc_info_sql_stmt_type, nullptr);
    // A select opens a cursor and must be fetched. Every other statement type runs as a single
    // call.
    const bool cursor = type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd;
    const auto row = [&] {
        QVector<QVariant> r(outDa->sqld);
        for (int i = 0; i < outDa->sqld; ++i)
            r[i] = columnValue(outDa->sqlvar[i], db, tr);
        out.Rows.push_back(std::move(r));
    };
    QElapsedTimer waited;
    waited.start();
    if (cursor) {
        if (isc_dsql_execute(status, tr, &call.Stmt, SQLDA_VERSION1, call.In)) {
            *error = TFbCall::writeFailure(status, db, waited.elapsed(), lockSeconds, StatementHeldPermille);
            return false;
        }
        for (;;) {
            const ISC_STATUS r = isc_dsql_fetch(status, &call.Stmt, SQLDA_VERSION1, outDa);
            // 100 is the fetch status for no more rows. Any other non-zero value is an error.
            if (r == 100)
                break;
            if (r != 0) {
                *error = TFbCall::message(status, db);
                return false;
            }
            row();
        }
        return true;
    }
    if (isc_dsql_execute2(status, tr, &call.Stmt, SQLDA_VERSION1, call.In,
                          outDa->sqld > 0 ? outDa : nullptr)) {
        *error = TFbCall::writeFailure(status, db, waited.elapsed(), lockSeconds, StatementHeldPermille);
        return false;
    }
    if (outDa->sqld > 0)
        row();
    const char records = isc_info_sql_records;
    // Only writing statements and procedure calls ask for a count. For the rest, Affected keeps
    // the default it got from out = TFbRows().
    if (type == isc_info_sql_stmt_insert || type == isc_info_sql_stmt_update ||
        type == isc_info_sql_stmt_delete || type == isc_info_sql_stmt_exec_procedure)
        statementInfo(&call.Stmt, records, &out.Affected);
    return true;
}

TFbRowsResult::TFbRowsResult(const QSqlDriver *driver, TFbRows rows)
    : QSqlResult(driver), m_rows(std::move(rows))
{
    // The result counts as a select only when the statement had output columns. It starts active
    // and before the first row, as QSqlQuery expects after an exec.
    setSelect(!m_rows.Names.isEmpty());
    setActive(true);
    setAt(QSql::BeforeFirstRow);
}

// Replaces each :name outside quotes with ? and appends the name once for every occurrence. Every
// other character, quoted text included, is copied unchanged.
QString TFbRowsResult::positional(const QString &sql, QStringList *names)
{
    QString text;
    QChar quote;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char(':') && i + 1 < sql.size() &&
                   (sql[i + 1].isLetter() || sql[i + 1] == QLatin1Char('_'))) {
            qsizetype j = i + 1;
            while (j < sql.size() && (sql[j].isLetterOrNumber() || sql[j] == QLatin1Char('_')))
                ++j;
            if (names)
                *names << sql.mid(i + 1, j - i - 1);
            text += QLatin1Char('?');
            i = j - 1;
            continue;
        }
        text += c;
    }
    return text;
}

QVariant TFbRowsResult::data(int i)
{
    const int r = at();
    // Values come from the current row. Any position or column index outside the collected rows
    // gives an invalid QVariant.
    if (r < 0 || size_t(r) >= m_rows.Rows.size() || i < 0 || i >= m_rows.Rows[size_t(r)].size())
        return QVariant();
    return m_rows.Rows[size_t(r)][i];
}

bool TFbRowsResult::isNull(int i)
{
    return data(i).isNull();
}

bool TFbRowsResult::reset(const QString &)
{
    // The rows are fixed at construction, so no new statement text can run through this result.
    return false;
}

bool TFbRowsResult::fetch(int i)
{
    // Only an index within the collected rows moves the position. With 3 rows, fetch(3) fails and
    // the position stays where it was.
    if (i < 0 || size_t(i) >= m_rows.Rows.size())
        return false;
    setAt(i);
    return true;
}

bool TFbRowsResult::fetchFirst()
{
    return fetch(0);
}

bool TFbRowsResult::fetchLast()
{
    // With no rows this asks for row -1 and fails.
    return fetch(int(m_rows.Rows.size()) - 1);
}

int TFbRowsResult::size()
{
    // A statement without output columns reports -1, the value QtSql uses for an unknown size.
    return isSelect() ? int(m_rows.Rows.size()) : -1;
}

int TFbRowsResult::numRowsAffected()
{
    return m_rows.Affected;
}

QSqlRecord TFbRowsResult::record() const
{
    // Each field's type comes from the first non-null value in its column. A column holding only
    // nulls gets an invalid QMetaType.
    QSqlRecord rec;
    for (int i = 0; i < m_rows.Names.size(); ++i) {
        QMetaType type;
        for (const QVector<QVariant> &r : m_rows.Rows)
            if (!r[i].isNull()) {
                type = r[i].metaType();
                break;
            }
        rec.append(QSqlField(m_rows.Names[i], type));
    }
    return rec;
}
