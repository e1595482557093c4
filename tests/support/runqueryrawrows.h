#pragma once

// The records of one run read straight from the database, one at a time, for the export tests and
// benchmarks on runs too large to hold in a dataset. Header only; the tests that include it link the
// export library.

#include "dataset.h"
#include "rawexport.h"

#include <QSqlQuery>

#include <vector>

class TRunQueryRawRows final : public TRawRows
{
public:
    TRunQueryRawRows(TTransaction &transaction, qint32 orderKey) : m_transaction(transaction), m_key(orderKey)
    {
    }

    void forEach(const std::function<void(const QVariant *values)> &row) const override
    {
        const QVector<TRawColumn> &columns = RohdatenColumns();
        QString list;
        for (const TRawColumn &c : columns)
            list += (list.isEmpty() ? QString() : QStringLiteral(", ")) + c.FieldName;
        std::vector<QVariant> values(size_t(columns.size()));
        m_transaction.run(
            QStringLiteral("select ") + list +
                QStringLiteral(" from MESSDATEN where AUFTRAGKEY = :K order by SATZNR"),
            [&](QSqlQuery &q) { q.bindValue(QStringLiteral(":K"), m_key); },
            [&](QSqlQuery &q) {
                while (q.next()) {
                    for (int i = 0; i < columns.size(); ++i)
                        values[size_t(i)] = q.value(i);
                    row(values.data());
                }
            },
            true);
    }

private:
    TTransaction &m_transaction;
    qint32 m_key;
};
