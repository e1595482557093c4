// Procedure calls (prepared once, straight on the client library) and statements that return no rows;
// each commits after every execution.

#include "dataset.h"
#include "datasetdetail.h"

#include <QSqlDriver>
#include <QSqlQuery>

#include <ibase.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace datasetdetail;

// ---------------------------------------------------------------------------------------------------------
// TStoredProc

TStoredProc::TStoredProc(const QString &name, QObject *parent) : QObject(parent)
{
    setObjectName(name);
}

void TStoredProc::setProcedure(const QString &procedure, const QStringList &params)
{
    m_procedure = procedure;
    m_paramNames.clear();
    for (const QString &p : params)
        m_paramNames << p.toUpper();
    m_values = QVector<QVariant>(params.size());
}

void TStoredProc::setParam(const QString &name, const QVariant &value)
{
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
    isc_db_handle Db = 0;
    isc_stmt_handle Stmt = 0;
    XSQLDA *In = nullptr;
    std::vector<QByteArray> Buffers;
    std::vector<short> Nulls;
    quint64 Generation = 0;

    ~TFbCall()
    {
        if (Stmt) {
            ISC_STATUS_ARRAY status;
            isc_dsql_free_statement(status, &Stmt, DSQL_drop);
        }
        std::free(In);
    }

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

    static bool fail(const ISC_STATUS *status, QString *error)
    {
        if (error)
            *error = message(status);
        return false;
    }

    bool bind(const QVector<QVariant> &values, QString *error)
    {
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
                ts->timestamp_date = ISC_DATE(QDate(1858, 11, 17).daysTo(t.date()));
                ts->timestamp_time = ISC_TIME(t.time().msecsSinceStartOfDay()) * 10;
                break;
            }
            case SQL_TYPE_DATE:
                *reinterpret_cast<ISC_DATE *>(v.sqldata) = ISC_DATE(QDate(1858, 11, 17).daysTo(val.toDate()));
                break;
            case SQL_VARYING: {
                const QByteArray text = val.toString().toUtf8();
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
                text = text.leftJustified(v.sqllen, ' ');
                std::memcpy(v.sqldata, text.constData(), size_t(v.sqllen));
                break;
            }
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
        bool ok = true;
        try {
            m_transaction->requireConnection();
        } catch (const EDatabaseError &e) {
            ok = false;
            error = e.text();
        }
        if (ok && (!m_call || m_call->Generation != m_transaction->generation())) {
            if (m_call && m_call->Generation != m_transaction->generation())
                m_call->Stmt = 0; // died with its attachment
            m_call = std::make_unique<TFbCall>();
            const QVariant h = m_transaction->connection().driver()->handle();
            db->trace(QStringLiteral("Prepare: ") + sql);
            ok = h.isValid() &&
                 m_call->prepare(*static_cast<const isc_db_handle *>(h.constData()), sql, &error);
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
    for (int attempt = 0;; ++attempt) {
        try {
            m_transaction->startTransaction();
            m_transaction->run(
                m_sql,
                [&](QSqlQuery &q) {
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

void TQuery::close() {}
