#pragma once

// Binds one field of a data source to one editor: the editor shows the field of the current row (in a
// display format, NULL as its NULL text) and an edit by the operator is written into the row. An edit
// starts the dataset's edit state only while the data source allows it (AutoEdit); otherwise the editor
// goes back to the stored value.
//
// Editors: QLineEdit, QPlainTextEdit (memo), QDoubleSpinBox and QSpinBox (number editors), QComboBox
// (pick list: an item's data, when it has any, is the stored value, else its text), QCheckBox (checked
// and unchecked values) and QDateTimeEdit / QDateEdit.

#include "dataset.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <vector>

class TDBFieldLink : public QObject
{
    Q_OBJECT
public:
    // The link belongs to the editor and goes with it.
    TDBFieldLink(TDataSource *source, const QString &fieldName, QWidget *editor);

    void setDataSource(TDataSource *source);
    TDataSource *dataSource() const { return m_source; }
    QString fieldName() const { return m_fieldName; }
    TField *field() const; // null while the source has no such field
    QWidget *editor() const { return m_editor; }

    // Line edits: the text of a value that is not being typed; see FormatFieldValue.
    void setDisplayFormat(const QString &format);
    QString displayFormat() const { return m_displayFormat; }
    void setNullText(const QString &text);
    QString nullText() const { return m_nullText; }
    // A read-only link never writes.
    void setReadOnly(bool on);
    bool readOnly() const { return m_readOnly; }
    void setCheckValues(const QVariant &checked, const QVariant &unchecked);

    // Shows the field again (the link does this itself on every change of the dataset).
    void refresh();
    // True when an edit by the operator would be taken now.
    bool canModify() const;

    // Finds the link of an editor; null when it has none.
    static TDBFieldLink *linkOf(const QWidget *editor);

private:
    bool beginEdit();
    void write(const QVariant &value);
    void updateReadOnly();
    QVariant currentValue() const;
    void connectEditor();
    void connectSource();

    QPointer<TDataSource> m_source;
    QString m_fieldName;
    QPointer<QWidget> m_editor;
    QString m_displayFormat;
    QString m_nullText;
    bool m_readOnly = false;
    QVariant m_checked = 1;
    QVariant m_unchecked = 0;
    bool m_showing = false; // the link itself changes the editor: no write-back
    bool m_writing = false; // the link writes: the dataset's echo does not reset the editor
    std::vector<QMetaObject::Connection> m_sourceConnections;
};
