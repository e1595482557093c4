// The statements a dataset generates from its update table and key fields, and the values it binds to
// them.

#include "dataset.h"
#include "datasetdetail.h"

#include <QSqlQuery>

using namespace datasetdetail;

// Builds a dataset's insert, update, delete and refresh statements from its update table, its
// non-calculated fields and its key fields, and converts values between rows and bound parameters.
// Update, delete and refresh find the row through parameters named OLD_ plus each key. bindParams
// fills every placeholder through a callback. toParam normalizes values by field type, and
// fromColumn keeps the values it reads in that same form.
QString TDataset::insertSQL() const
{
    QStringList cols, values;
    for (const auto &f : m_fields)
        if (!f->calculated()) {
            cols << f->fieldName();
            values << QLatin1Char(':') + f->fieldName();
        }
    // Calculated fields have no column and are left out; the returning clause hands back the new
    // row's key values.
    return QStringLiteral("insert into ") + m_updateTable + QStringLiteral(" (") +
           cols.join(QStringLiteral(", ")) + QStringLiteral(") values (") +
           values.join(QStringLiteral(", ")) + QStringLiteral(") returning ") +
           m_keyFields.join(QStringLiteral(", "));
}

namespace {

// For keys AUFTRAGKEY and SATZNR this gives "AUFTRAGKEY = :OLD_AUFTRAGKEY and SATZNR =
// :OLD_SATZNR".
QString keyCondition(const QStringList &keys)
{
    QStringList parts;
    for (const QString &k : keys)
        parts << k + QStringLiteral(" = :OLD_") + k;
    return parts.join(QStringLiteral(" and "));
}

} // namespace

QString TDataset::updateSQL(const QVector<int> &columns) const
{
    QStringList sets;
    // The columns are indexes into m_fields, and only those listed are set.
    for (int c : columns)
        sets << m_fields[c]->fieldName() + QStringLiteral(" = :") + m_fields[c]->fieldName();
    return QStringLiteral("update ") + m_updateTable + QStringLiteral(" set ") +
           sets.join(QStringLiteral(", ")) + QStringLiteral(" where ") + keyCondition(m_keyFields);
}

QString TDataset::deleteSQL() const
{
    return QStringLiteral("delete from ") + m_updateTable + QStringLiteral(" where ") +
           keyCondition(m_keyFields);
}

QString TDataset::refreshSQL() const
{
    QStringList cols;
    for (const auto &f : m_fields)
        if (!f->calculated())
            cols << f->fieldName();
    QString sql = QStringLiteral("select ") + cols.join(QStringLiteral(", ")) + QStringLiteral(" from ") +
                  m_updateTable + QStringLiteral(" where ") + keyCondition(m_keyFields);
    // The parentheses keep an "or" inside the condition from widening the key match.
    if (!m_refreshCondition.isEmpty())
        sql += QStringLiteral(" and (") + m_refreshCondition + QLatin1Char(')');
    return sql;
}

QVariant TDataset::toParam(int column, const QVariant &value) const
{
    const TField &f = *m_fields[column];
    if (!value.isValid() || value.isNull())
        return QVariant();
    switch (f.dataType()) {
    case TFieldType::String: {
        const QString s = value.toString();
        // An empty text is stored as NULL.
        return s.isEmpty() ? QVariant() : QVariant(s);
    }
    case TFieldType::SmallInt:
    case TFieldType::Integer:
        // Rounded through double, so 2.5 becomes 3 and the text "7" becomes 7.
        return QVariant(qint32(qRound64(value.toDouble())));
    case TFieldType::Float:
        return QVariant(value.toDouble());
    case TFieldType::Date:
        return value.metaType().id() == QMetaType::QDate ? value : QVariant(value.toDateTime().date());
    case TFieldType::Timestamp:
        // A plain date becomes a timestamp at midnight.
        return value.metaType().id() == QMetaType::QDate ? QVariant(QDateTime(value.toDate(), QTime(0, 0)))
                                                         : QVariant(value.toDateTime());
    }
    return value;
}

QVariant TDataset::fromColumn(int column, const QVariant &value) const
{
    if (!value.isValid() || value.isNull())
        return QVariant();
    // Everything is kept in the form toParam gives, so that a comparison of old and new values holds.
    return toParam(column, value);
}

void TDataset::bindParams(QSqlQuery &query, const QString &sql,
                          const std::function<QVariant(const QString &)> &value) const
{
    // The callback gets the name upper-cased, so ":Auftrag" is looked up as "AUFTRAG" but bound
    // under its written spelling.
    for (const QString &name : placeholders(sql))
        query.bindValue(QLatin1Char(':') + name, value(name.toUpper()));
}
