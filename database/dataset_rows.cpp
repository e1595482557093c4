// Fields, rows and posting: opening and reading rows, moving between them, editing, posting, refreshing
// and deleting a row; and the data sources the windows bind to.

#include "dataset.h"

#include "errguard.h"
#include "msgsink.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

// ---------------------------------------------------------------------------------------------------------
// TField

TField::TField(TDataset *dataset, int index, const QString &name, TFieldType type, int size, bool calculated)
    : m_dataset(dataset), m_index(index), m_name(name), m_type(type), m_size(size), m_calculated(calculated)
{
}

// Both an invalid QVariant and a null one count as null.
bool TField::isNull() const
{
    const QVariant v = value();
    return !v.isValid() || v.isNull();
}

QVariant TField::value() const
{
    return m_dataset->currentValue(m_index);
}

void TField::setValue(const QVariant &value)
{
    m_dataset->setCurrentValue(m_index, value);
}

void TField::clear()
{
    setValue(QVariant());
}

// Dates and timestamps go through displayText, so they use displayFormat or its default.
QString TField::asString() const
{
    const QVariant v = value();
    if (isNull())
        return QString();
    if (m_type == TFieldType::Date || m_type == TFieldType::Timestamp)
        return displayText();
    return v.toString();
}

qint32 TField::asInteger() const
{
    // The value is rounded through double, so 12.7 gives 13; a null field gives 0.
    return isNull() ? 0 : qint32(qRound64(value().toDouble()));
}

double TField::asFloat() const
{
    return isNull() ? 0.0 : value().toDouble();
}

QDateTime TField::asDateTime() const
{
    if (isNull())
        return QDateTime();
    const QVariant v = value();
    // A Date field holds a QDate, which is taken at midnight.
    if (v.metaType().id() == QMetaType::QDate)
        return QDateTime(v.toDate(), QTime(0, 0));
    return v.toDateTime();
}

QString TField::displayText() const
{
    if (isNull())
        return QString();
    switch (m_type) {
    case TFieldType::Date:
    case TFieldType::Timestamp: {
        // Without a displayFormat, a date uses "dd.mm.yyyy" and a timestamp uses "dd.mm.yyyy
        // hh:nn:ss", in Delphi letters.
        QString format = displayFormat;
        if (format.isEmpty())
            format = m_type == TFieldType::Date ? QStringLiteral("dd.mm.yyyy")
                                                : QStringLiteral("dd.mm.yyyy hh:nn:ss");
        // Delphi's letters: "mm" after "hh" is the minute, "nn" is always the minute.
        QString qt = format;
        // The order matters. "dd.mm.yyyy hh:nn:ss" becomes "dd.MM.yyyy hh:nn:ss" and then
        // "dd.MM.yyyy hh:mm:ss". "hh:mm" is first protected as "hh:nn", so the month step leaves
        // it alone.
        qt.replace(QStringLiteral("hh:mm"), QStringLiteral("hh:nn"));
        qt.replace(QStringLiteral("mm"), QStringLiteral("MM"));
        qt.replace(QStringLiteral("nn"), QStringLiteral("mm"));
        return asDateTime().toString(qt);
    }
    default:
        return value().toString();
    }
}

// ---------------------------------------------------------------------------------------------------------
// TDataset

namespace {

// The type a field of the given data type keeps its non-null values in (the form toParam gives).
int keptType(TFieldType type)
{
    // open uses this to take a driver value unchanged when it already has this type; any type not
    // listed gives UnknownType, which never matches.
    switch (type) {
    case TFieldType::String:
        return QMetaType::QString;
    case TFieldType::SmallInt:
    case TFieldType::Integer:
        return QMetaType::Int;
    case TFieldType::Float:
        return QMetaType::Double;
    case TFieldType::Date:
        return QMetaType::QDate;
    case TFieldType::Timestamp:
        return QMetaType::QDateTime;
    }
    return QMetaType::UnknownType;
}

} // namespace

TDataset::TDataset(const QString &name, QObject *parent) : QObject(parent)
{
    setObjectName(name);
}

TDataset::~TDataset() = default;

// Data field names are kept in upper case; a field's index is its position and is also its column
// in every row vector.
TField *TDataset::addField(const QString &name, TFieldType type, int size)
{
    m_fields.push_back(
        std::make_unique<TField>(this, int(m_fields.size()), name.toUpper(), type, size, false));
    return m_fields.back().get();
}

// Calculated fields keep their name as given and have no size; open never fills them, and only
// calcRow's handler sets them.
TField *TDataset::addCalcField(const QString &name, TFieldType type)
{
    m_fields.push_back(std::make_unique<TField>(this, int(m_fields.size()), name, type, 0, true));
    return m_fields.back().get();
}

// The key fields identify a row for reReadRows, post, refreshRecord and deleteRecord.
void TDataset::setUpdateTable(const QString &table, const QStringList &keyFields)
{
    m_updateTable = table;
    m_keyFields = keyFields;
}

void TDataset::setSelectSQL(const QString &sql)
{
    m_selectSQL = sql;
}

void TDataset::setParam(const QString &name, const QVariant &value)
{
    m_params[name.toUpper()] = value;
}

QVariant TDataset::param(const QString &name) const
{
    return m_params.value(name.toUpper());
}

TField *TDataset::findField(const QString &name) const
{
    for (const auto &f : m_fields)
        if (f->fieldName().compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

TField *TDataset::fieldByName(const QString &name) const
{
    TField *f = findField(name);
    if (!f)
        throw EDatabaseError(objectName() + QStringLiteral(": Feld '") + name +
                             QStringLiteral("' nicht gefunden"));
    return f;
}

// All rows are fetched at once into memory; an open dataset returns at once, and a dataset without
// a transaction throws.
void TDataset::open()
{
    if (active())
        return;
    if (!m_transaction)
        throw EDatabaseError(objectName() + QStringLiteral(": keine Transaktion"));
    std::vector<QVector<QVariant>> rows;
    m_transaction->run(
        m_selectSQL,
        [&](QSqlQuery &q) { bindParams(q, m_selectSQL, [&](const QString &n) { return param(n); }); },
        [&](QSqlQuery &q) {
            const QSqlRecord rec = q.record();
            // For each field, the index of the result column with its name; calculated fields and
            // fields the result lacks stay at -1, so their cells stay invalid.
            QVector<int> map(fieldCount(), -1);
            for (int i = 0; i < fieldCount(); ++i)
                if (!m_fields[i]->calculated())
                    map[i] = rec.indexOf(m_fields[i]->fieldName());
            // The type each field keeps its values in, where the driver hands that type already: such a
            // value is taken as it comes, without the conversion fromColumn would make of it.
            QVector<int> kept(fieldCount(), QMetaType::UnknownType);
            for (int i = 0; i < fieldCount(); ++i)
                kept[i] = keptType(m_fields[i]->dataType());
            const int count = fieldCount();
            while (q.next()) {
                QVector<QVariant> row(count);
                QVariant *cells = row.data();
                for (int i = 0; i < count; ++i) {
                    if (map[i] < 0)
                        continue;
                    QVariant v = q.value(map[i]);
                    // A null database value leaves the cell invalid, the same state as a field the
                    // result lacks.
                    if (!v.isValid() || v.isNull())
                        continue;
                    const int type = v.metaType().id();
                    // an empty text is kept as null, as fromColumn keeps it
                    if (type == kept[i] && (type != QMetaType::QString || !static_cast<const QString *>(v.constData())->isEmpty()))
                        cells[i] = std::move(v);
                    else
                        cells[i] = fromColumn(i, v);
                }
                rows.push_back(std::move(row));
            }
            m_transaction->database()->trace(QStringLiteral("Fetch: ") + QString::number(rows.size()) +
                                             QStringLiteral(" rows of ") + objectName());
        },
        true);
    // Calculated fields are filled only after every row is in place; the position is then row 0,
    // bof is set, and eof is set only when there are no rows.
    m_rows = std::move(rows);
    m_state = TDatasetState::Browse;
    for (int r = 0; r < recordCount(); ++r)
        calcRow(r);
    m_current = m_rows.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows.empty();
    emit opened();
    emit rowsReset();
    emit stateChanged();
    emit currentChanged(m_current);
}

// shrink_to_fit gives back the rows' memory as well; the current row becomes -1, but
// currentChanged is not emitted.
void TDataset::close()
{
    if (!active())
        return;
    m_rows.clear();
    m_rows.shrink_to_fit();
    m_backup.clear();
    m_current = -1;
    m_bof = m_eof = true;
    m_state = TDatasetState::Inactive;
    emit closed();
    emit rowsReset();
    emit stateChanged();
}

// The key values are read before close throws the rows away; a key field that cannot be found is
// left out.
void TDataset::reReadRows()
{
    // Keeps the position on the same row (by its key) when it is still there.
    QVariantList key;
    if (m_current >= 0 && m_current < recordCount())
        for (const QString &k : m_keyFields)
            if (TField *f = findField(k))
                key << m_rows[m_current][f->index()];
    const int oldRow = m_current;
    // Any edit or insert in progress is dropped here without cancel, because the rows are fetched
    // anew.
    m_state = TDatasetState::Browse;
    close();
    open();
    if (!key.isEmpty()) {
        for (int r = 0; r < recordCount(); ++r) {
            bool same = true;
            // A row matches only when every key field equals the saved value.
            for (int i = 0; i < m_keyFields.size(); ++i)
                if (m_rows[r][fieldByName(m_keyFields[i])->index()] != key[i])
                    same = false;
            if (same) {
                setCurrent(r);
                return;
            }
        }
    }
    // When no row matches, the same row number is kept, clamped to the last row; for example, row
    // 7 with only 5 rows left becomes row 4.
    if (oldRow >= 0 && !m_rows.empty())
        setCurrent(qMin(oldRow, recordCount() - 1));
}

// The row is made current for the handler's duration, so that field reads and writes in
// OnCalcFields reach it. m_inCalc stops setCurrentValue from recalculating or signalling
// meanwhile, and the handler runs under SwallowErrors.
void TDataset::calcRow(int row)
{
    if (!OnCalcFields || row < 0 || row >= recordCount())
        return;
    const int saved = m_current;
    m_current = row;
    m_inCalc = true;
    SwallowErrors("OnCalcFields", [this] { OnCalcFields(*this); });
    m_inCalc = false;
    m_current = saved;
}

// currentChanged is emitted only when the row really changes.
void TDataset::setCurrent(int row)
{
    if (row == m_current)
        return;
    m_current = row;
    emit currentChanged(row);
}

// A pending edit is posted before the move.
void TDataset::first()
{
    if (editing())
        post();
    m_bof = true;
    m_eof = m_rows.empty();
    setCurrent(m_rows.empty() ? -1 : 0);
}

void TDataset::last()
{
    if (editing())
        post();
    m_eof = true;
    m_bof = m_rows.empty();
    setCurrent(recordCount() - 1);
}

// bof and eof record a move past either end, while the position itself is clamped. For example,
// prior from row 0 gives a target of -1: bof becomes true and the row stays 0.
void TDataset::moveBy(int distance)
{
    if (!active() || m_rows.empty())
        return;
    if (editing())
        post();
    const int target = m_current + distance;
    m_bof = target < 0;
    m_eof = target >= recordCount();
    setCurrent(std::clamp(target, 0, recordCount() - 1));
}

void TDataset::next()
{
    moveBy(1);
}

void TDataset::prior()
{
    moveBy(-1);
}

// An explicit row number clears both bof and eof, and the row is clamped into range.
void TDataset::setRecNo(int row)
{
    if (!active() || m_rows.empty())
        return;
    if (editing())
        post();
    m_bof = m_eof = false;
    setCurrent(std::clamp(row, 0, recordCount() - 1));
}

// Text fields compare as strings in the requested case. The null clause means a null cell matches
// only a null or empty search value, and a non-null cell matches only a non-empty one. Other types
// compare after toParam has converted the search value to the field's form.
bool TDataset::locate(const QString &fieldName, const QVariant &value, bool caseInsensitive)
{
    TField *f = findField(fieldName);
    if (!f || !active())
        return false;
    for (int r = 0; r < recordCount(); ++r) {
        const QVariant &v = m_rows[r][f->index()];
        bool hit;
        if (f->dataType() == TFieldType::String)
            hit = v.toString().compare(value.toString(),
                                       caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0 &&
                  v.isNull() == (value.isNull() || value.toString().isEmpty());
        else
            hit = v == toParam(f->index(), value);
        if (hit) {
            setRecNo(r);
            return true;
        }
    }
    return false;
}

// The select is wrapped as a derived table with the same parameters, so the server counts the rows
// without fetching them.
int TDataset::serverRecordCount()
{
    if (!m_transaction)
        throw EDatabaseError(objectName() + QStringLiteral(": keine Transaktion"));
    const QString sql = QStringLiteral("select count(*) from (") + m_selectSQL + QLatin1Char(')');
    int count = 0;
    m_transaction->run(
        sql, [&](QSqlQuery &q) { bindParams(q, sql, [&](const QString &n) { return param(n); }); },
        [&](QSqlQuery &q) {
            if (q.next())
                count = q.value(0).toInt();
        },
        true);
    return count;
}

// A row or column out of range gives an invalid QVariant instead of throwing.
QVariant TDataset::value(int row, int column) const
{
    if (row < 0 || row >= recordCount() || column < 0 || column >= fieldCount())
        return QVariant();
    return m_rows[row][column];
}

QVariant TDataset::currentValue(int column) const
{
    return value(m_current, column);
}

// Calculated fields may be set outside edit mode, which OnCalcFields needs. Text is cut to the
// field's size, so size 10 and 12 characters keep the first 10.
void TDataset::setCurrentValue(int column, const QVariant &value)
{
    if (column < 0 || column >= fieldCount() || m_current < 0)
        throw EDatabaseError(objectName() + QStringLiteral(": kein aktueller Datensatz"));
    const TField &f = *m_fields[column];
    if (!f.calculated() && !editing())
        throw EDatabaseError(objectName() + QStringLiteral(": Datensatz ist nicht im Bearbeitungsmodus"));
    QVariant v = value;
    if (f.dataType() == TFieldType::String && v.isValid() && !v.isNull()) {
        QString s = v.toString();
        if (f.size() > 0 && s.size() > f.size())
            s.truncate(f.size());
        v = s;
    }
    v = toParam(column, v);
    QVariant &slot = m_rows[m_current][column];
    // An equal value does nothing: no changed flag and no signal. The nullness check keeps a null
    // value apart from a non-null one that compares equal.
    if (slot == v && slot.isNull() == v.isNull())
        return;
    slot = v;
    if (!f.calculated()) {
        // The flag chooses the columns that post's update writes; a change to a data field
        // recalculates the row, unless it comes from a calculation.
        m_changed[column] = true;
        if (!m_inCalc)
            calcRow(m_current);
    }
    if (!m_inCalc)
        emit rowChanged(m_current);
}

// Without a current row, edit becomes insert; the backup serves cancel and post's OLD_ values.
void TDataset::edit()
{
    if (!active())
        throw EDatabaseError(objectName() + QStringLiteral(": Datenmenge ist geschlossen"));
    if (editing())
        return;
    if (m_current < 0)
        return insert();
    m_backup = m_rows[m_current];
    m_changed = QVector<bool>(fieldCount(), false);
    m_state = TDatasetState::Edit;
    emit stateChanged();
}

// A pending edit is posted first, and a failed post inserts nothing. The empty row goes in at the
// current position, or at 0, ahead of the row that was current; m_insertedAt lets cancel remove
// it.
void TDataset::insert()
{
    if (!active())
        throw EDatabaseError(objectName() + QStringLiteral(": Datenmenge ist geschlossen"));
    if (editing() && !post())
        return;
    const int at = m_current < 0 ? 0 : m_current;
    m_rows.insert(m_rows.begin() + at, QVector<QVariant>(fieldCount()));
    m_insertedAt = at;
    m_current = at;
    m_backup.clear();
    m_changed = QVector<bool>(fieldCount(), false);
    m_state = TDatasetState::Insert;
    m_bof = m_eof = false;
    calcRow(at);
    emit rowsReset();
    emit stateChanged();
    emit currentChanged(at);
}

// In Browse state cancel does nothing; an insert removes its row and clamps the position, and an
// edit restores the backup.
void TDataset::cancel()
{
    if (m_state == TDatasetState::Insert) {
        m_rows.erase(m_rows.begin() + m_insertedAt);
        m_state = TDatasetState::Browse;
        m_current = m_rows.empty() ? -1 : std::min(m_insertedAt, recordCount() - 1);
        emit rowsReset();
        emit stateChanged();
        emit currentChanged(m_current);
    } else if (m_state == TDatasetState::Edit) {
        m_rows[m_current] = m_backup;
        m_state = TDatasetState::Browse;
        emit rowChanged(m_current);
        emit stateChanged();
    }
}

// The whole transaction is rolled back, so earlier uncommitted writes in it are lost as well.
void TDataset::reportPostFailure(const QString &text, bool inserting)
{
    if (m_transaction)
        m_transaction->rollback();
    m_transaction->database()->trace(QStringLiteral("Post failed: ") + text);
    // The operator is told why (a row another program holds or deleted, a value the database refuses).
    ShowError((inserting ? QStringLiteral("Satz konnte nicht eingefügt werden: ")
                         : QStringLiteral("Satz konnte nicht gespeichert werden: ")) +
              text);
}

// An insert writes every data field, and an update writes only the fields flagged as changed; an
// edit with nothing changed returns to Browse without touching the database.
bool TDataset::post()
{
    if (!editing())
        return true;
    if (m_updateTable.isEmpty() || !m_transaction) {
        ShowError(QStringLiteral("Satz konnte nicht eingefügt werden"));
        return false;
    }
    const bool inserting = m_state == TDatasetState::Insert;
    QVector<int> columns;
    for (int i = 0; i < fieldCount(); ++i)
        if (!m_fields[i]->calculated() && (inserting || m_changed[i]))
            columns << i;
    if (!inserting && columns.isEmpty()) {
        m_state = TDatasetState::Browse;
        emit stateChanged();
        return true;
    }
    const QString sql = inserting ? insertSQL() : updateSQL(columns);
    QVector<QVariant> &row = m_rows[m_current];
    // An insert has no earlier values, so its OLD_ parameters read the new row itself.
    const QVector<QVariant> &old = inserting ? row : m_backup;
    QVariantList newKey;
    // An update refused because another program changed the row since this transaction began (the
    // client writes an order's run state while the order editor has it open) is run again in a fresh
    // transaction: it sets only the columns this edit changed, so nothing of the other write is lost.
    for (int attempt = 0;; ++attempt) {
        newKey.clear();
        try {
            m_transaction->startTransaction();
            m_transaction->run(
                sql,
                [&](QSqlQuery &q) {
                    // OLD_X takes X's value from before the edit, as the WHERE of an update needs;
                    // any other name takes the field's current value in parameter form.
                    bindParams(q, sql, [&](const QString &name) -> QVariant {
                        if (name.startsWith(QStringLiteral("OLD_"))) {
                            const TField *f = fieldByName(name.mid(4));
                            return old[f->index()];
                        }
                        const TField *f = fieldByName(name);
                        return toParam(f->index(), row[f->index()]);
                    });
                },
                [&](QSqlQuery &q) {
                    // The insert's result row gives the new key values as its first columns, one
                    // per key field in m_keyFields order.
                    if (inserting && q.next())
                        for (int i = 0; i < m_keyFields.size(); ++i)
                            newKey << q.value(i);
                },
                false);
            // No row took the update: another program deleted it meanwhile.
            if (!inserting && m_transaction->rowsAffected() == 0)
                throw EDatabaseError(QStringLiteral(
                    "Der Datensatz ist nicht mehr vorhanden (von einem anderen Programm gelöscht)"));
            if (inserting) {
                // The database gave the row its key: take it, and the row as stored, so that a later edit
                // updates this row and not the one it was copied from.
                for (int i = 0; i < m_keyFields.size() && i < newKey.size(); ++i)
                    row[fieldByName(m_keyFields[i])->index()] =
                        fromColumn(fieldByName(m_keyFields[i])->index(), newKey[i]);
                QVector<QVariant> stored;
                QVariantList key;
                for (const QString &k : m_keyFields)
                    key << row[fieldByName(k)->index()];
                // The row is read back so that values the database set appear; calculated fields
                // keep their values, and a row not found is left as it is.
                if (readCurrentFromDatabase(key, stored))
                    for (int i = 0; i < fieldCount(); ++i)
                        if (!m_fields[i]->calculated())
                            row[i] = stored[i];
            }
        } catch (const EDatabaseError &e) {
            // Only updates are run again, as RunAgainAfterConflict decides from the error text and
            // the attempt number; the rollback comes before the wait, so the next transaction
            // starts afresh.
            if (!inserting && RunAgainAfterConflict(e.text(), attempt)) {
                m_transaction->database()->trace(QStringLiteral("Update conflict, once more: ") + e.text());
                m_transaction->rollback();
                WaitBeforeConflictRetry(attempt);
                continue;
            }
            // The dataset stays in Edit or Insert state with the entered values, so the operator
            // can correct them or cancel.
            reportPostFailure(e.text(), inserting);
            return false;
        }
        break;
    }
    m_state = TDatasetState::Browse;
    m_backup.clear();
    calcRow(m_current);
    emit rowChanged(m_current);
    emit stateChanged();
    // An AfterPost handler takes the place of the automatic commit; when there is none and
    // m_autoCommit is off, the transaction stays open.
    if (AfterPost) {
        AfterPost(*this);
    } else if (m_autoCommit) {
        try {
            m_transaction->commit();
        } catch (const EDatabaseError &e) {
            // The row is already back in Browse state, so the rows are fetched anew to show what
            // the database actually holds.
            reportPostFailure(e.text(), inserting);
            SwallowErrors("reReadRows", [this] { reReadRows(); });
            return false;
        }
    }
    return true;
}

// refreshSQL's OLD_X parameters take the key values by key field position, and any other name
// comes from the dataset's parameters. Without a row the result is false and row is left
// untouched; a column the result lacks stays invalid.
bool TDataset::readCurrentFromDatabase(const QVariantList &keyValues, QVector<QVariant> &row)
{
    const QString sql = refreshSQL();
    bool found = false;
    m_transaction->run(
        sql,
        [&](QSqlQuery &q) {
            bindParams(q, sql, [&](const QString &name) -> QVariant {
                if (name.startsWith(QStringLiteral("OLD_"))) {
                    const int k = m_keyFields.indexOf(name.mid(4));
                    if (k >= 0 && k < keyValues.size())
                        return keyValues[k];
                }
                return param(name);
            });
        },
        [&](QSqlQuery &q) {
            if (!q.next())
                return;
            found = true;
            row = QVector<QVariant>(fieldCount());
            const QSqlRecord rec = q.record();
            for (int i = 0; i < fieldCount(); ++i)
                if (!m_fields[i]->calculated()) {
                    const int c = rec.indexOf(m_fields[i]->fieldName());
                    if (c >= 0)
                        row[i] = fromColumn(i, q.value(c));
                }
        },
        true);
    return found;
}

// A pending edit is cancelled, not posted; the row is then read by its key.
bool TDataset::refreshRecord()
{
    if (!active() || m_current < 0)
        return false;
    if (editing())
        cancel();
    QVariantList key;
    for (const QString &k : m_keyFields)
        key << m_rows[m_current][fieldByName(k)->index()];
    try {
        QVector<QVariant> row;
        // A row that no longer exists in the database is removed from the view, and the position
        // stays on the same index, clamped.
        if (!readCurrentFromDatabase(key, row)) {
            m_rows.erase(m_rows.begin() + m_current);
            m_current = m_rows.empty() ? -1 : std::min(m_current, recordCount() - 1);
            emit rowsReset();
            emit currentChanged(m_current);
            return false;
        }
        for (int i = 0; i < fieldCount(); ++i)
            if (!m_fields[i]->calculated())
                m_rows[m_current][i] = row[i];
        calcRow(m_current);
        emit rowChanged(m_current);
        return true;
    } catch (const EDatabaseError &e) {
        ShowError(e.text());
        return false;
    }
}

// An unsaved inserted row is only cancelled; an edit is cancelled first, so the delete uses the
// row's stored values for both its X and its OLD_X parameters.
bool TDataset::deleteRecord()
{
    if (!active() || m_current < 0)
        return false;
    if (m_state == TDatasetState::Insert) {
        cancel();
        return true;
    }
    if (m_state == TDatasetState::Edit)
        cancel();
    const QString sql = deleteSQL();
    const QVector<QVariant> row = m_rows[m_current];
    try {
        m_transaction->startTransaction();
        m_transaction->run(
            sql,
            [&](QSqlQuery &q) {
                bindParams(q, sql, [&](const QString &name) -> QVariant {
                    return row[fieldByName(name.mid(name.startsWith(QStringLiteral("OLD_")) ? 4 : 0))
                                   ->index()];
                });
            },
            {}, false);
        m_transaction->commit();
    } catch (const EDatabaseError &e) {
        m_transaction->rollback();
        ShowError(e.text());
        return false;
    }
    // The row leaves the view only after the commit succeeded; the position stays on the same
    // index, clamped to the new last row.
    m_rows.erase(m_rows.begin() + m_current);
    m_current = m_rows.empty() ? -1 : std::min(m_current, recordCount() - 1);
    emit rowsReset();
    emit currentChanged(m_current);
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// TDataSource

TDataSource::TDataSource(const QString &name, TDataset *dataset, QObject *parent)
    : QObject(parent), m_dataset(dataset)
{
    setObjectName(name);
}

// enabledChanged is emitted only when the state really changes.
void TDataSource::setEnabled(bool on)
{
    if (m_enabled == on)
        return;
    m_enabled = on;
    emit enabledChanged(on);
}

void TDataSource::setAutoEdit(bool on)
{
    if (m_autoEdit == on)
        return;
    m_autoEdit = on;
    emit autoEditChanged(on);
}
