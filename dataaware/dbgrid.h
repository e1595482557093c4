#pragma once

// A data-aware grid: a table view over TDBTableModel whose current row is the dataset's current row,
// with sorting by a click on a column header (the dataset's own order is untouched) and an incremental
// search: typed letters find the first row, in the shown order, whose key column begins with them
// (letter case ignored); the found part is drawn red.

#include "dbtablemodel.h"

#include <QTableView>

class QSortFilterProxyModel;

class TDBGrid : public QTableView
{
    Q_OBJECT
public:
    explicit TDBGrid(QWidget *parent = nullptr);

    TDBTableModel *dbModel() const { return m_model; }
    QSortFilterProxyModel *sortModel() const { return m_proxy; }
    void setDataSource(TDataSource *source);
    TDataSource *dataSource() const { return m_model->dataSource(); }
    int addColumn(const TDBColumn &column) { return m_model->addColumn(column); }

    // The field the incremental search looks in; empty switches the search off.
    void setKeyField(const QString &fieldName);
    QString keyField() const { return m_keyField; }
    QString searchText() const { return m_search; }
    void clearSearch();

    // View row <-> dataset row.
    int datasetRow(int viewRow) const;
    int viewRow(int datasetRow) const;
    // True while a cell editor is open.
    bool cellEditing() const { return state() == EditingState; }
    // Makes the last shown row current.
    void goToLastRow();
    // Gives each column the width of its caption or of the widest text among up to sampleRows rows
    // spread over the whole dataset (first and last included), whichever is wider: a long dataset is
    // never formatted in full, yet texts of a run's length show whole. growOnly: a column keeps its
    // width where it is wider already (a row saved since the grid was fitted, a width the operator set).
    void fitColumnsToSample(int sampleRows = 200, bool growOnly = false);

signals:
    // The dataset's current row changed (by the grid or anyone else).
    void changeNode(int datasetRow);
    void columnClicked(int column);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    void followDataset(int row);
    bool search(const QString &text);
    TDBTableModel *m_model;
    QSortFilterProxyModel *m_proxy;
    QString m_keyField;
    QString m_search;
    bool m_following = false;
};
