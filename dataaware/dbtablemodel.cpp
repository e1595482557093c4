/*
 * Presents the rows of a dataset, reached through its data source, as a flat Qt table model.
 * Columns come from m_columns once any are added, and otherwise from m_allFields, which holds one
 * entry per dataset field taken when the source is bound; every lookup chooses between the two
 * lists by the same test. Dataset signals become model resets, row repaints and row-header
 * repaints. m_current remembers the indicator row, so the old one can be repainted when the
 * current row moves. While the source is disabled or the dataset inactive, rowCount is 0 but the
 * columns stay.
 */
#include "dbtablemodel.h"

#include "dbformat.h"
#include "errguard.h"

TDBTableModel::TDBTableModel(TDataSource *source, QObject *parent) : QAbstractTableModel(parent)
{
    setDataSource(source);
}

TDataset *TDBTableModel::dataset() const
{
    return m_dataset;
}

void TDBTableModel::setDataSource(TDataSource *source)
{
    // The reset makes views drop the old rows before the new dataset's rows are counted.
    beginResetModel();
    for (const auto &c : m_connections)
        disconnect(c);
    m_connections.clear();
    m_source = source;
    m_dataset = source ? source->dataset() : nullptr;
    connectDataset();
    endResetModel();
}

void TDBTableModel::connectDataset()
{
    // m_allFields is built only here, from the fields the dataset has when it is bound.
    m_allFields.clear();
    m_current = m_dataset ? m_dataset->recNo() : -1;
    if (!m_source || !m_dataset)
        return;
    TDataset *ds = m_dataset;
    m_connections.push_back(connect(ds, &TDataset::rowsReset, this, &TDBTableModel::reset));
    m_connections.push_back(connect(ds, &TDataset::rowChanged, this, &TDBTableModel::onRowChanged));
    m_connections.push_back(connect(ds, &TDataset::currentChanged, this, &TDBTableModel::onCurrentChanged));
    // A state change keeps the row but changes its indicator mark, so the current row's header is
    // repainted.
    m_connections.push_back(
        connect(ds, &TDataset::stateChanged, this, [this] { onCurrentChanged(m_current); }));
    // Enabling or disabling the source changes showsRows, which needs a full reset.
    m_connections.push_back(connect(m_source, &TDataSource::enabledChanged, this, &TDBTableModel::reset));
    for (const auto &f : ds->fields())
        m_allFields.push_back(TDBColumn{f->fieldName(), QString(), QString(), QString(), {}, {}});
}

int TDBTableModel::addColumn(const TDBColumn &column)
{
    // Adding the first column replaces the all-fields list and can change the column count, which
    // is why this is a reset.
    beginResetModel();
    m_columns.push_back(column);
    endResetModel();
    return int(m_columns.size()) - 1;
}

void TDBTableModel::clearColumns()
{
    beginResetModel();
    m_columns.clear();
    endResetModel();
}

int TDBTableModel::columnOfField(const QString &fieldName) const
{
    // Letter case is ignored and the first match wins, in whichever list is in use.
    const auto &cols = m_columns.empty() ? m_allFields : m_columns;
    for (size_t i = 0; i < cols.size(); ++i)
        if (cols[i].FieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

TField *TDBTableModel::fieldOfColumn(int column) const
{
    const auto &cols = m_columns.empty() ? m_allFields : m_columns;
    if (!m_dataset || column < 0 || column >= int(cols.size()))
        return nullptr;
    // The field is looked up by name on each call. A name the dataset lacks gives nullptr, and
    // such a column shows empty cells that cannot be edited.
    return m_dataset->findField(cols[size_t(column)].FieldName);
}

void TDBTableModel::setReadOnly(bool on)
{
    m_readOnly = on;
}

bool TDBTableModel::showsRows() const
{
    return m_source && m_dataset && m_source->enabled() && m_dataset->active();
}

void TDBTableModel::reset()
{
    beginResetModel();
    // The reset also brings m_current back in line with the dataset's current row.
    m_current = m_dataset ? m_dataset->recNo() : -1;
    endResetModel();
}

void TDBTableModel::onRowChanged(int row)
{
    // Out-of-range rows are ignored, which covers every row while rows are hidden.
    if (row < 0 || row >= rowCount())
        return;
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    emit headerDataChanged(Qt::Vertical, row, row);
}

void TDBTableModel::onCurrentChanged(int row)
{
    // Both the old and the new indicator row are repainted; one that is out of range is skipped.
    const int old = m_current;
    m_current = row;
    const int n = rowCount();
    if (old >= 0 && old < n)
        emit headerDataChanged(Qt::Vertical, old, old);
    if (row >= 0 && row < n)
        emit headerDataChanged(Qt::Vertical, row, row);
}

int TDBTableModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !showsRows())
        return 0;
    return m_dataset->recordCount();
}

int TDBTableModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return int(m_columns.empty() ? m_allFields.size() : m_columns.size());
}

QString TDBTableModel::cellText(int row, int column) const
{
    const TField *f = fieldOfColumn(column);
    if (!f || !showsRows())
        return QString();
    const TDBColumn &c = (m_columns.empty() ? m_allFields : m_columns)[size_t(column)];
    const QVariant v = m_dataset->value(row, f->index());
    // A Text function takes precedence over formatting and is never called with a null value.
    if (c.Text)
        return (v.isNull() || !v.isValid()) ? c.NullText : c.Text(v);
    QString text = FormatFieldValue(
        v, f->dataType(), c.DisplayFormat.isEmpty() ? f->displayFormat : c.DisplayFormat, c.NullText);
    // Memo texts show as one line.
    if (f->dataType() == TFieldType::String && text.contains(QLatin1Char('\n'))) {
        // CRLF is replaced before lone LF, so a memo "a\r\nb" shows as "a b", with one space
        // rather than two.
        text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    }
    return text;
}

QVariant TDBTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !showsRows() || index.row() >= rowCount())
        return QVariant();
    const TField *f = fieldOfColumn(index.column());
    if (!f)
        return QVariant();
    const TDBColumn &c = (m_columns.empty() ? m_allFields : m_columns)[size_t(index.column())];
    switch (role) {
    case Qt::DisplayRole:
        return cellText(index.row(), index.column());
    case Qt::EditRole:
    case RawValueRole:
        // Both roles return the unformatted value, for editors and for sorting.
        return m_dataset->value(index.row(), f->index());
    case Qt::DecorationRole:
        if (c.Picture) {
            const QVariant v = m_dataset->value(index.row(), f->index());
            if (v.isValid() && !v.isNull())
                return c.Picture(v);
        }
        return QVariant();
    case Qt::TextAlignmentRole:
        // Strings, dates, timestamps and columns with a Text function align left; all other values
        // align right.
        if (f->dataType() == TFieldType::String || f->dataType() == TFieldType::Date ||
            f->dataType() == TFieldType::Timestamp || c.Text)
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        return int(Qt::AlignRight | Qt::AlignVCenter);
    default:
        return QVariant();
    }
}

QVariant TDBTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Horizontal) {
        const auto &cols = m_columns.empty() ? m_allFields : m_columns;
        if (section < 0 || section >= int(cols.size()))
            return QVariant();
        return cols[size_t(section)].Caption.isEmpty() ? cols[size_t(section)].FieldName
                                                       : cols[size_t(section)].Caption;
    }
    // The row indicator: the current row and its state.
    if (!showsRows() || section != m_dataset->recNo())
        return QString();
    // Edit, Insert and any other state each get a mark of their own.
    switch (m_dataset->state()) {
    case TDatasetState::Edit:
        return QStringLiteral("I");
    case TDatasetState::Insert:
        return QStringLiteral("*");
    default:
        return QStringLiteral("\u25B6");
    }
}

Qt::ItemFlags TDBTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (!index.isValid() || m_readOnly || !showsRows())
        return flags;
    const TField *f = fieldOfColumn(index.column());
    if (!f || f->calculated() ||
        (!m_columns.empty() && index.column() < int(m_columns.size()) &&
         m_columns[size_t(index.column())].ReadOnly))
        return flags;
    // A cell is editable on the row being edited, or on any row when nothing is being edited and
    // the source's AutoEdit is on. A column's ReadOnly flag counts only for columns that were
    // added.
    const bool onEditedRow = m_dataset->editing() && index.row() == m_dataset->recNo();
    if (onEditedRow || (!m_dataset->editing() && m_source->autoEdit()))
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool TDBTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // flags is checked again, so every rule it keeps also guards writes.
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    TField *f = fieldOfColumn(index.column());
    try {
        if (!m_dataset->editing()) {
            // If no edit is in progress, the dataset moves to the cell's row and starts editing.
            // If the move was refused, the current row differs from the cell's row and the write
            // is dropped.
            m_dataset->setRecNo(index.row());
            m_dataset->edit();
        }
        if (m_dataset->recNo() != index.row())
            return false;
        f->setValue(value);
    } catch (const EDatabaseError &) {
        // The view keeps the cell's old value; the reason goes into the log.
        NoteSwallowedError("TDBTableModel.setData");
        return false;
    }
    return true;
}
