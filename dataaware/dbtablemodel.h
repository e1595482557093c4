#pragma once

// A table model over the rows of a dataset: one row per dataset row, columns of chosen fields. Cells are
// formatted only when a view asks for them, so a dataset of any size shows at once and costs no memory
// beyond its own rows. The current row of the dataset shows its edit buffer.

#include "dataset.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

struct TDBColumn
{
    QString FieldName;
    QString Caption;       // empty: the field name
    QString DisplayFormat; // see FormatFieldValue; empty: the field's own display format
    QString NullText;
    // Optional: the text and the picture of a value (a device type shown by its picture, say).
    std::function<QString(const QVariant &)> Text;
    std::function<QIcon(const QVariant &)> Picture;
    // Shown only, never edited in the grid (a value the window's editors limit or keep read-only).
    bool ReadOnly = false;
};

class TDBTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // The value as stored, for sorting and for editors.
    static constexpr int RawValueRole = Qt::UserRole + 1;

    explicit TDBTableModel(TDataSource *source = nullptr, QObject *parent = nullptr);

    void setDataSource(TDataSource *source);
    TDataSource *dataSource() const { return m_source; }
    TDataset *dataset() const;

    // Without columns of its own the model shows every field under its name.
    int addColumn(const TDBColumn &column);
    void clearColumns();
    const TDBColumn &column(int index) const { return m_columns[size_t(index)]; }
    void setColumnReadOnly(int index, bool on) { m_columns[size_t(index)].ReadOnly = on; }
    int columnOfField(const QString &fieldName) const; // -1 when not shown
    TField *fieldOfColumn(int column) const;

    // Read-only: no cell can be edited. Otherwise a cell edit follows the data source's AutoEdit rule.
    void setReadOnly(bool on);
    bool readOnly() const { return m_readOnly; }

    // The text a cell shows.
    QString cellText(int row, int column) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

private:
    bool showsRows() const;
    void reset();
    void onRowChanged(int row);
    void onCurrentChanged(int row);
    void connectDataset();
    std::vector<TDBColumn> m_columns;
    std::vector<TDBColumn> m_allFields; // the columns in use when none are given
    QPointer<TDataSource> m_source;
    QPointer<TDataset> m_dataset;
    std::vector<QMetaObject::Connection> m_connections;
    bool m_readOnly = false;
    int m_current = -1;
};
