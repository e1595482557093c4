#include "dataset_fbcall.h"

#include "dataset.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

bool refuse(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

TFbCall::~TFbCall()
{
    if (Stmt) {
        ISC_STATUS_ARRAY status;
        isc_dsql_free_statement(status, &Stmt, DSQL_drop);
    }
    std::free(In);
}

QString TFbCall::message(const ISC_STATUS *status)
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

bool TFbCall::fail(const ISC_STATUS *status, QString *error)
{
    return refuse(error, message(status));
}

bool TFbCall::prepare(isc_db_handle db, const QString &sql, QString *error)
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
    In = static_cast<XSQLDA *>(std::calloc(1, XSQLDA_LENGTH(1)));
    In->version = SQLDA_VERSION1;
    In->sqln = 1;
    if (isc_dsql_describe_bind(status, &Stmt, SQLDA_VERSION1, In)) {
        ISC_STATUS_ARRAY s2;
        isc_rollback_transaction(s2, &tr);
        return fail(status, error);
    }
    if (In->sqld > In->sqln) {
        const int n = In->sqld;
        std::free(In);
        In = static_cast<XSQLDA *>(std::calloc(1, XSQLDA_LENGTH(n)));
        In->version = SQLDA_VERSION1;
        In->sqln = short(n);
        isc_dsql_describe_bind(status, &Stmt, SQLDA_VERSION1, In);
    }
    isc_commit_transaction(status, &tr);
    Buffers.assign(size_t(In->sqld), QByteArray());
    Nulls.assign(size_t(In->sqld), 0);
    for (int i = 0; i < In->sqld; ++i) {
        XSQLVAR &v = In->sqlvar[i];
        const int type = v.sqltype & ~1;
        int size = v.sqllen;
        if (type == SQL_VARYING)
            size += 2;
        Buffers[i] = QByteArray(size + 8, '\0');
        v.sqldata = Buffers[i].data();
        v.sqlind = &Nulls[i];
        v.sqltype |= 1; // every parameter may be NULL
    }
    return true;
}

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
            const QDateTime t = val.metaType().id() == QMetaType::QDate ? QDateTime(val.toDate(), QTime(0, 0))
                                                                        : val.toDateTime();
            auto *ts = reinterpret_cast<ISC_TIMESTAMP *>(v.sqldata);
            ts->timestamp_date = ISC_DATE(QDate(1858, 11, 17).daysTo(t.date()));
            ts->timestamp_time = ISC_TIME(t.time().msecsSinceStartOfDay()) * 10;
            break;
        }
        case SQL_TYPE_DATE:
            *reinterpret_cast<ISC_DATE *>(v.sqldata) = ISC_DATE(QDate(1858, 11, 17).daysTo(val.toDate()));
            break;
        case SQL_VARYING: {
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

bool TFbCall::execute(QString *error, int lockSeconds)
{
    ISC_STATUS_ARRAY status;
    isc_tr_handle tr = 0;
    const int seconds = std::clamp(lockSeconds, 1, 127);
    const char tpb[] = {isc_tpb_version3,
                        isc_tpb_write,
                        isc_tpb_read_committed,
                        isc_tpb_rec_version,
                        isc_tpb_wait,
                        isc_tpb_lock_timeout,
                        1,
                        char(seconds)};
    if (isc_start_transaction(status, &tr, 1, &Db, short(sizeof tpb), tpb))
        return fail(status, error);
    QElapsedTimer waited;
    waited.start();
    if (isc_dsql_execute(status, &tr, &Stmt, SQLDA_VERSION1, In) || isc_commit_transaction(status, &tr)) {
        fail(status, error);
        // The engine words a row that stayed held through the whole lock time-out as it words a conflict
        // with a writer that has ended meanwhile; only the wait tells them apart. The first is held still,
        // and running the call again at once would wait as long again: it is worded as the statements'
        // lock watch words it. A writer that ends in the last tenth of the wait counts as holding: the
        // write is then made later, as after any failure. The engine counts its wait in whole seconds
        // and may end one early; such a wait is taken for a conflict and run again, as it was before.
        const bool conflict = status[1] == isc_deadlock || status[1] == isc_update_conflict;
        if (error && conflict && waited.elapsed() >= qint64(seconds) * 900)
            *error = LockTimeoutText(seconds, *error);
        ISC_STATUS_ARRAY s2;
        if (tr)
            isc_rollback_transaction(s2, &tr);
        return false;
    }
    return true;
}
