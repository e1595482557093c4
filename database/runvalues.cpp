// The whole-run read of the evaluation program: every record of one run straight into value arrays.
//
// A run holds up to a million records of 23 numbers. Through QtSql each value would become a QVariant
// and each row a QSqlRecord; here the two statements run on the client library itself, on the
// attachment of the module's measurement transaction, and the values go from the fetch buffer into
// the arrays.

#include "runvalues.h"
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

const QString RunSql = QStringLiteral("select ") + runColumns() +
                       QStringLiteral(" from MESSDATEN where AUFTRAGKEY = :K order by SATZNR");

// The arrays of a run. Where the order's count of its records is known, each array is made that long
// at once (with some room for what a recording client adds meanwhile; room never written costs no
// memory) and filled in place. Otherwise the values go into blocks first, and each array is then made once,
// of its exact length: growing the arrays as they fill would leave up to twice their size allocated.
// The blocks are large enough that the C library maps each one on its own and gives its memory back
// when it is freed, so the copy into the arrays does not hold the run twice.
class TRunBuilder
{
public:
    static constexpr int BlockValues = 1 << 22; // 32 MiB a block

    explicit TRunBuilder(int expected)
    {
        if (expected <= 0)
            return;
        m_direct = true;
        const size_t room = size_t(expected) + size_t(expected) / 32 + 1024;
        for (auto &column : m_columns)
            column.reserve(room);
    }

    void add(const double *row)
    {
        if (m_direct) {
            for (int c = 0; c < ValueColumns; ++c)
                m_columns[size_t(c)].push_back(row[c]);
            ++m_count;
            return;
        }
        const int at = m_count % BlockValues;
        if (at == 0)
            for (auto &column : m_blocks)
                column.push_back(std::unique_ptr<double[]>(new double[size_t(BlockValues)]));
        for (int c = 0; c < ValueColumns; ++c)
            m_blocks[size_t(c)].back()[at] = row[c];
        ++m_count;
    }
    int count() const { return m_count; }

    // Moves the values into v, array by array.
    void finish(TRunValues &v)
    {
        std::array<std::vector<double> *, ValueColumns> into{&v.ZeitStd, &v.Zeitpunkt, &v.Temp, &v.U1, &v.U2};
        for (int i = 1; i <= ChannelCount; ++i)
            into[size_t(4 + i)] = &v.I[size_t(i)];
        for (int c = 0; c < ValueColumns; ++c) {
            std::vector<double> &out = *into[size_t(c)];
            if (m_direct) {
                out = std::move(m_columns[size_t(c)]);
                continue;
            }
            out.clear();
            out.shrink_to_fit();
            out.reserve(size_t(m_count));
            auto &blocks = m_blocks[size_t(c)];
            int left = m_count;
            for (auto &block : blocks) {
                const int n = std::min(left, BlockValues);
                out.insert(out.end(), block.get(), block.get() + n);
                left -= n;
                block.reset();
            }
            blocks.clear();
            blocks.shrink_to_fit();
        }
        v.Count = m_count;
        m_count = 0;
    }

private:
    bool m_direct = false;
    int m_count = 0;
    std::array<std::vector<double>, ValueColumns> m_columns;
    std::array<std::vector<std::unique_ptr<double[]>>, ValueColumns> m_blocks;
};

constexpr double MillisecondsPerDay = 86400000.0;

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
    TDirectRunRead(isc_db_handle db, const TRunReadControl &control) : m_db(db), m_control(control) {}
    ~TDirectRunRead()
    {
        ISC_STATUS_ARRAY status;
        if (m_stmt)
            isc_dsql_free_statement(status, &m_stmt, DSQL_drop);
        if (m_tr)
            isc_rollback_transaction(status, &m_tr);
    }

    TRunReadResult read(qint32 key, TRunValues &values, QString &error)
    {
        const char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version,
                            isc_tpb_nowait};
        if (isc_start_transaction(m_status, &m_tr, 1, &m_db, short(sizeof tpb), tpb))
            return fail(error);
        // No count beforehand: the client may add records meanwhile, and the run is what the select
        // delivers, no more and no fewer elements.
        std::vector<TColumn> columns;
        if (!execute(RunSql, key, columns))
            return fail(error);
        if (columns.size() != size_t(ValueColumns)) {
            m_error = QStringLiteral("Messdaten: %1 statt %2 Spalten").arg(columns.size()).arg(ValueColumns);
            return fail(error);
        }
        TRunBuilder builder(m_control.ExpectedRows);
        double row[ValueColumns];
        for (;;) {
            if (m_control.Cancel && m_control.Cancel->load(std::memory_order_relaxed))
                return TRunReadResult::Cancelled;
            const ISC_STATUS r = isc_dsql_fetch(m_status, &m_stmt, SQLDA_VERSION1, m_out.get());
            if (r == 100)
                break;
            if (r != 0)
                return fail(error);
            for (int i = 0; i < ValueColumns; ++i)
                row[i] = columnValue(columns[size_t(i)]);
            row[1] /= MillisecondsPerDay;
            builder.add(row);
            if (m_control.Rows && (builder.count() & 1023) == 0)
                m_control.Rows->store(builder.count(), std::memory_order_relaxed);
        }
        if (isc_commit_transaction(m_status, &m_tr))
            return fail(error);
        if (m_control.Rows)
            m_control.Rows->store(builder.count(), std::memory_order_relaxed);
        TRunValues v;
        builder.finish(v);
        values = std::move(v);
        return TRunReadResult::Done;
    }

private:
    TRunReadResult fail(QString &error)
    {
        error = m_error.isEmpty() ? TFbCall::message(m_status, m_db).trimmed() : m_error;
        if (error.isEmpty())
            error = QStringLiteral("Messdaten konnten nicht gelesen werden");
        return TRunReadResult::Failed;
    }

    void trace(const QString &text) const
    {
        if (m_control.Trace)
            m_control.Trace(text);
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
        trace(QStringLiteral("Prepare: ") + sql);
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
        trace(QStringLiteral("Execute: ") + sql + QStringLiteral(" [") + QString::number(key) +
                      QLatin1Char(']'));
        return isc_dsql_execute(m_status, &m_tr, &m_stmt, SQLDA_VERSION1, in.get()) == 0;
    }

    isc_db_handle m_db;
    TRunReadControl m_control;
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
    TRunBuilder builder(0);
    transaction.run(
        RunSql, [&](QSqlQuery &q) { q.bindValue(QStringLiteral(":K"), key); },
        [&](QSqlQuery &q) {
            double row[ValueColumns];
            while (q.next()) {
                for (int i = 0; i < ValueColumns; ++i) {
                    const QVariant value = q.value(i);
                    row[i] = value.isNull() ? Gap : value.toDouble();
                }
                row[1] /= MillisecondsPerDay;
                builder.add(row);
            }
        },
        true);
    TRunValues v;
    builder.finish(v);
    values = std::move(v);
}

} // namespace

TRunReadResult ReadRunOnConnection(const QSqlDatabase &db, qint32 key, TRunValues &values, QString &error,
                                   const TRunReadControl &control)
{
    const QVariant h = db.driver() ? db.driver()->handle() : QVariant();
    if (!h.isValid() || !db.isOpen()) {
        error = QStringLiteral("Keine Verbindung zur Datenbank");
        return TRunReadResult::Failed;
    }
    TDirectRunRead read(*static_cast<const isc_db_handle *>(h.constData()), control);
    return read.read(key, values, error);
}

void TDMzARv::ReadRunValues(qint32 key, TRunValues &values)
{
    if (TaMessdaten.inTransaction()) {
        readThroughQuery(TaMessdaten, key, values);
        return;
    }
    TRunReadControl control;
    control.Trace = [this](const QString &text) { ZARVDB.trace(text); };
    for (int attempt = 0;; ++attempt) {
        TaMessdaten.requireConnection();
        const QSqlDatabase db = TaMessdaten.connection();
        const QVariant h = db.driver() ? db.driver()->handle() : QVariant();
        if (!h.isValid()) {
            readThroughQuery(TaMessdaten, key, values);
            return;
        }
        QString error;
        if (ReadRunOnConnection(db, key, values, error, control) == TRunReadResult::Done)
            return;
        ZARVDB.trace(QStringLiteral("Error: ") + error);
        // A server that is back serves the very read that found it gone.
        if (attempt == 0 && TaMessdaten.reconnectIfLost())
            continue;
        throw EDatabaseError(error);
    }
}
