// The whole-run read of the evaluation program: every record of one run straight into value arrays.
//
// A run holds up to a million records of 23 numbers. Through QtSql each value would become a QVariant
// and each row a QSqlRecord; here the two statements run on the client library itself, on the
// attachment of the module's measurement transaction, and the values go from the fetch buffer into
// the arrays.

#include "dataset_fbcall.h"
#include "dmzarv.h"

#include "xrlib_str.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <QVariant>

#include <ibase.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr double Gap = std::numeric_limits<double>::quiet_NaN();
constexpr int ValueColumns = 5 + ChannelCount;

// The time stamp comes as milliseconds since the charts' day 0, counted by the server from the column
// as stored: no local-time conversion on this side, so the hour the clocks skip and the hour they
// repeat read as the stand wrote them.
QString runColumns()
{
    QString columns = QStringLiteral(
        "ZEIT_STD, DATEDIFF(MILLISECOND FROM TIMESTAMP '1899-12-30 00:00:00' TO ZEITPUNKT), TEMP, U1, U2");
    for (int i = 1; i <= ChannelCount; ++i)
        columns += QStringLiteral(", I") + IntToStrZero(i, 2);
    return columns;
}

const QString CountSql = QStringLiteral("select count(*) from MESSDATEN where AUFTRAGKEY = :K");
const QString RunSql = QStringLiteral("select ") + runColumns() +
                       QStringLiteral(" from MESSDATEN where AUFTRAGKEY = :K order by SATZNR");

// Arrays sized for the count and some room for what a recording client adds meanwhile, so they are not
// moved while they fill.
void reserveRun(TRunValues &v, int expected)
{
    const size_t n = size_t(std::max(expected, 0));
    const size_t room = n + n / 64 + 16;
    for (std::vector<double> *a : {&v.ZeitStd, &v.Zeitpunkt, &v.Temp, &v.U1, &v.U2})
        a->reserve(room);
    for (int i = 1; i <= ChannelCount; ++i)
        v.I[i].reserve(room);
}

// The array each selected column fills, in select order.
std::array<std::vector<double> *, ValueColumns> targets(TRunValues &v)
{
    std::array<std::vector<double> *, ValueColumns> t{&v.ZeitStd, &v.Zeitpunkt, &v.Temp, &v.U1, &v.U2};
    for (int i = 1; i <= ChannelCount; ++i)
        t[size_t(4 + i)] = &v.I[i];
    return t;
}

struct TFreeDa
{
    void operator()(XSQLDA *da) const { std::free(da); }
};
using TDaPtr = std::unique_ptr<XSQLDA, TFreeDa>;

TDaPtr makeDa(int n)
{
    auto *da = static_cast<XSQLDA *>(std::calloc(1, XSQLDA_LENGTH(std::max(n, 1))));
    da->version = SQLDA_VERSION1;
    da->sqln = short(std::max(n, 1));
    return TDaPtr(da);
}

// One numeric column of a fetch buffer: its type, its scale as a factor and where the value lands.
struct TColumn
{
    short Type = 0;
    double Scale = 1.0;
    alignas(8) char Data[8] = {};
    short Null = 0;
};

double columnValue(const TColumn &c)
{
    if (c.Null < 0)
        return Gap; // a NULL is a gap in the chart, never a point at 0
    switch (c.Type) {
    case SQL_DOUBLE: {
        double d;
        std::memcpy(&d, c.Data, sizeof d);
        return d;
    }
    case SQL_FLOAT: {
        float f;
        std::memcpy(&f, c.Data, sizeof f);
        return f;
    }
    case SQL_SHORT: {
        short s;
        std::memcpy(&s, c.Data, sizeof s);
        return s * c.Scale;
    }
    case SQL_LONG: {
        ISC_LONG l;
        std::memcpy(&l, c.Data, sizeof l);
        return l * c.Scale;
    }
    case SQL_INT64: {
        ISC_INT64 l;
        std::memcpy(&l, c.Data, sizeof l);
        return double(l) * c.Scale;
    }
    default:
        return Gap;
    }
}

// The two statements in one read-only transaction of their own on the given attachment.
class TDirectRunRead
{
public:
    TDirectRunRead(isc_db_handle db, TDatabase &trace) : m_db(db), m_trace(trace) {}
    ~TDirectRunRead()
    {
        ISC_STATUS_ARRAY status;
        if (m_stmt)
            isc_dsql_free_statement(status, &m_stmt, DSQL_drop);
        if (m_tr)
            isc_rollback_transaction(status, &m_tr);
    }

    // False with the server's message in error.
    bool read(qint32 key, TRunValues &values, QString &error)
    {
        const char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version,
                            isc_tpb_nowait};
        if (isc_start_transaction(m_status, &m_tr, 1, &m_db, short(sizeof tpb), tpb))
            return fail(error);
        // The count only sizes the arrays: the client may add records between the two statements, and
        // the run is what the select delivers, no more and no fewer elements.
        std::vector<TColumn> columns;
        if (!execute(CountSql, key, columns))
            return fail(error);
        int expected = 0;
        const ISC_STATUS fetched = isc_dsql_fetch(m_status, &m_stmt, SQLDA_VERSION1, m_out.get());
        if (fetched != 0 && fetched != 100)
            return fail(error);
        if (fetched == 0)
            expected = int(columnValue(columns[0]));

        TRunValues v;
        reserveRun(v, expected);
        if (!execute(RunSql, key, columns))
            return fail(error);
        if (columns.size() != size_t(ValueColumns)) {
            m_error = QStringLiteral("Messdaten: %1 statt %2 Spalten").arg(columns.size()).arg(ValueColumns);
            return fail(error);
        }
        const auto into = targets(v);
        for (;;) {
            const ISC_STATUS r = isc_dsql_fetch(m_status, &m_stmt, SQLDA_VERSION1, m_out.get());
            if (r == 100)
                break;
            if (r != 0)
                return fail(error);
            for (size_t i = 0; i < columns.size(); ++i)
                into[i]->push_back(columnValue(columns[i]));
        }
        for (double &t : v.Zeitpunkt)
            t /= 86400000.0;
        if (isc_commit_transaction(m_status, &m_tr))
            return fail(error);
        v.Count = int(v.ZeitStd.size());
        values = std::move(v);
        return true;
    }

private:
    bool fail(QString &error)
    {
        error = m_error.isEmpty() ? TFbCall::message(m_status, m_db).trimmed() : m_error;
        if (error.isEmpty())
            error = QStringLiteral("Messdaten konnten nicht gelesen werden");
        return false;
    }

    // Prepares sql with the key as its one parameter, binds every output column into columns and
    // executes it; the rows are then fetched into columns.
    bool execute(const QString &sql, qint32 key, std::vector<TColumn> &columns)
    {
        ISC_STATUS_ARRAY s2;
        if (m_stmt)
            isc_dsql_free_statement(s2, &m_stmt, DSQL_drop);
        // The client library takes '?' for a parameter; the traced text keeps the name.
        QString text = sql;
        text.replace(QLatin1String(":K"), QLatin1String("?"));
        const QByteArray native = text.toLatin1();
        m_trace.trace(QStringLiteral("Prepare: ") + sql);
        m_out = makeDa(ValueColumns);
        if (isc_dsql_allocate_statement(m_status, &m_db, &m_stmt) ||
            isc_dsql_prepare(m_status, &m_tr, &m_stmt, 0, native.constData(), SQL_DIALECT_V6, m_out.get()))
            return false;
        if (m_out->sqld > m_out->sqln) {
            m_out = makeDa(m_out->sqld);
            if (isc_dsql_describe(m_status, &m_stmt, SQLDA_VERSION1, m_out.get()))
                return false;
        }
        columns.assign(size_t(m_out->sqld), TColumn());
        for (int i = 0; i < m_out->sqld; ++i) {
            XSQLVAR &var = m_out->sqlvar[i];
            TColumn &c = columns[size_t(i)];
            c.Type = short(var.sqltype & ~1);
            c.Scale = std::pow(10.0, var.sqlscale);
            if (var.sqllen > short(sizeof c.Data)) {
                m_error = QStringLiteral("Messdaten: Spalte %1 ist keine Zahl").arg(i + 1);
                return false;
            }
            var.sqldata = c.Data;
            var.sqlind = &c.Null;
        }
        ISC_LONG k = key;
        short kNull = 0;
        TDaPtr in = makeDa(1);
        in->sqld = 1;
        in->sqlvar[0].sqltype = SQL_LONG + 1;
        in->sqlvar[0].sqlscale = 0;
        in->sqlvar[0].sqllen = sizeof k;
        in->sqlvar[0].sqldata = reinterpret_cast<char *>(&k);
        in->sqlvar[0].sqlind = &kNull;
        m_trace.trace(QStringLiteral("Execute: ") + sql + QStringLiteral(" [") + QString::number(key) +
                      QLatin1Char(']'));
        return isc_dsql_execute(m_status, &m_tr, &m_stmt, SQLDA_VERSION1, in.get()) == 0;
    }

    isc_db_handle m_db;
    TDatabase &m_trace;
    isc_tr_handle m_tr = 0;
    isc_stmt_handle m_stmt = 0;
    TDaPtr m_out;
    ISC_STATUS_ARRAY m_status = {};
    QString m_error;
};

// Inside an explicit transaction of the module the read has to see what that transaction sees, and
// QtSql keeps that transaction's handle to itself: then the statements go through it.
void readThroughQuery(TTransaction &transaction, qint32 key, TRunValues &values)
{
    int expected = 0;
    transaction.run(
        CountSql, [&](QSqlQuery &q) { q.bindValue(QStringLiteral(":K"), key); },
        [&](QSqlQuery &q) {
            if (q.next())
                expected = q.value(0).toInt();
        },
        true);
    TRunValues v;
    reserveRun(v, expected);
    const auto into = targets(v);
    transaction.run(
        RunSql, [&](QSqlQuery &q) { q.bindValue(QStringLiteral(":K"), key); },
        [&](QSqlQuery &q) {
            while (q.next())
                for (int i = 0; i < ValueColumns; ++i) {
                    const QVariant value = q.value(i);
                    into[size_t(i)]->push_back(value.isNull() ? Gap : value.toDouble());
                }
        },
        true);
    for (double &t : v.Zeitpunkt)
        t /= 86400000.0;
    v.Count = int(v.ZeitStd.size());
    values = std::move(v);
}

} // namespace

void TDMzARv::ReadRunValues(qint32 key, TRunValues &values)
{
    if (TaMessdaten.inTransaction()) {
        readThroughQuery(TaMessdaten, key, values);
        return;
    }
    for (int attempt = 0;; ++attempt) {
        TaMessdaten.requireConnection();
        const QSqlDatabase db = TaMessdaten.connection();
        const QVariant h = db.driver() ? db.driver()->handle() : QVariant();
        if (!h.isValid()) {
            readThroughQuery(TaMessdaten, key, values);
            return;
        }
        QString error;
        {
            TDirectRunRead read(*static_cast<const isc_db_handle *>(h.constData()), ZARVDB);
            if (read.read(key, values, error))
                return;
        }
        ZARVDB.trace(QStringLiteral("Error: ") + error);
        // A server that is back serves the very read that found it gone.
        if (attempt == 0 && TaMessdaten.reconnectIfLost())
            continue;
        throw EDatabaseError(error);
    }
}
