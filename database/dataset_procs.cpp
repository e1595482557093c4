// Procedure calls (prepared once, straight on the client library) and statements that return no rows;
// each commits after every execution.

#include "dataset.h"
#include "dataset_fbcall.h"
#include "datasetdetail.h"

#include <QSqlDriver>
#include <QSqlQuery>

using namespace datasetdetail;

// ---------------------------------------------------------------------------------------------------------
// TStoredProc

TStoredProc::TStoredProc(const QString &name, QObject *parent) : QObject(parent)
{
    setObjectName(name);
}

// Parameter names are kept in upper case so that setParam finds them whatever case it is given;
// every value starts invalid, one per parameter, and an invalid value binds NULL.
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
    // The name is matched in upper case; a name that setProcedure did not list throws instead of
    // being ignored.
    const int i = m_paramNames.indexOf(name.toUpper());
    if (i < 0)
        throw EDatabaseError(objectName() + QStringLiteral(": Parameter '") + name +
                             QStringLiteral("' nicht gefunden"));
    m_values[i] = value;
}

TStoredProc::~TStoredProc() = default;

void TStoredProc::execProc()
{
    if (!m_transaction)
        throw EDatabaseError(objectName() + QStringLiteral(": keine Transaktion"));
    TDatabase *db = m_transaction->database();
    // One positional placeholder per listed parameter, so two parameters give "execute procedure
    // NAME (?, ?)" and the values bind in the order of setProcedure's list.
    QStringList holders;
    for (int i = 0; i < m_paramNames.size(); ++i)
        holders << QStringLiteral("?");
    const QString sql = QStringLiteral("execute procedure ") + m_procedure + QStringLiteral(" (") +
                        holders.join(QStringLiteral(", ")) + QLatin1Char(')');
    // At most two passes: only the first failure may reconnect and try again, and the second
    // failure throws.
    for (int attempt = 0;; ++attempt) {
        QString error;
        bool ok = true;
        try {
            // A lost connection is turned into an error text here, so it takes the same reconnect
            // path as a failed prepare or execution.
            m_transaction->requireConnection();
        } catch (const EDatabaseError &e) {
            ok = false;
            error = e.text();
        }
        // The statement is prepared again when there is none yet or when the attachment's
        // generation changed since it was prepared.
        if (ok && (!m_call || m_call->Generation != m_transaction->generation())) {
            if (m_call && m_call->Generation != m_transaction->generation())
                m_call->Stmt = 0; // died with its attachment
            m_call = std::make_unique<TFbCall>();
            const QVariant h = m_transaction->connection().driver()->handle();
            db->trace(QStringLiteral("Prepare: ") + sql);
            ok = h.isValid() &&
                 m_call->prepare(*static_cast<const isc_db_handle *>(h.constData()), sql, &error);
            m_call->Generation = m_transaction->generation();
            // A failed prepare drops the call, so the next pass or the next execProc prepares
            // anew.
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
            // The values are bound and then executed with the transaction's lock time-out; the
            // call commits in a transaction of its own, which is why success is traced as a
            // commit.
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

// The statement runs in the caller's transaction and is committed at once; on any database error
// that transaction is rolled back, and after one successful reconnect it is run again.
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
                    // Each named placeholder of the text is bound from the values set by setParam,
                    // looked up in upper case; a name never set binds an invalid QVariant.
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
