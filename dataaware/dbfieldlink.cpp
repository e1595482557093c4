/*
 * Ties one named field of a data source's dataset to one editor widget in both directions. refresh
 * reads the current row's value and puts it into whichever editor type the widget is. Signals of
 * the editor call write, which opens the dataset's edit state through beginEdit and stores the
 * value in the field. Two flags break the loop between them: m_showing stops values that refresh
 * itself sets from being written back, and m_writing stops the dataset's notifications during a
 * write from resetting the editor. The link is the editor's child and is also kept in a dynamic
 * property of it, which linkOf reads.
 */
#include "dbfieldlink.h"

#include "currencyedit.h"
#include "dbformat.h"
#include "errguard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QSpinBox>

namespace {

template <typename T> T *as(QWidget *w)
{
    return qobject_cast<T *>(w);
}

// The line a spin box types into: it shows the NULL text of an empty field.
QLineEdit *spinLine(QAbstractSpinBox *spin)
{
    return spin->findChild<QLineEdit *>();
}

} // namespace

TDBFieldLink::TDBFieldLink(TDataSource *source, const QString &fieldName, QWidget *editor)
    : QObject(editor), m_fieldName(fieldName), m_editor(editor)
{
    setObjectName(QStringLiteral("link_") + fieldName);
    // Stored as a QObject pointer so linkOf can find the link from the widget alone; a widget
    // without this property yields null there.
    editor->setProperty("zarvDbLink", QVariant::fromValue(static_cast<QObject *>(this)));
    // Editor signals are connected first, so the refresh at the end of setDataSource already runs
    // under the m_showing guard and a spin box's valueChanged from it writes nothing.
    connectEditor();
    setDataSource(source);
}

TDBFieldLink *TDBFieldLink::linkOf(const QWidget *editor)
{
    return editor ? qobject_cast<TDBFieldLink *>(editor->property("zarvDbLink").value<QObject *>()) : nullptr;
}

void TDBFieldLink::setDataSource(TDataSource *source)
{
    // Only the dataset and source connections are dropped; the editor connections last as long as
    // the link. Without this the old dataset would keep refreshing the editor.
    for (const auto &c : m_sourceConnections)
        disconnect(c);
    m_sourceConnections.clear();
    m_source = source;
    connectSource();
    refresh();
}

void TDBFieldLink::connectSource()
{
    if (!m_source || !m_source->dataset())
        return;
    TDataset *ds = m_source->dataset();
    auto show = [this] { refresh(); };
    m_sourceConnections.push_back(connect(ds, &TDataset::currentChanged, this, show));
    m_sourceConnections.push_back(connect(ds, &TDataset::rowsReset, this, show));
    m_sourceConnections.push_back(connect(ds, &TDataset::stateChanged, this, show));
    // A change to another row is ignored: with recNo 3, a rowChanged for row 7 leaves the editor
    // alone.
    m_sourceConnections.push_back(connect(ds, &TDataset::rowChanged, this, [this](int row) {
        if (m_source && m_source->dataset() && row == m_source->dataset()->recNo())
            refresh();
    }));
    m_sourceConnections.push_back(connect(m_source, &TDataSource::enabledChanged, this, show));
    m_sourceConnections.push_back(connect(m_source, &TDataSource::autoEditChanged, this, show));
}

TField *TDBFieldLink::field() const
{
    if (!m_source || !m_source->dataset())
        return nullptr;
    return m_source->dataset()->findField(m_fieldName);
}

void TDBFieldLink::setDisplayFormat(const QString &format)
{
    m_displayFormat = format;
    refresh();
}

void TDBFieldLink::setNullText(const QString &text)
{
    m_nullText = text;
    refresh();
}

void TDBFieldLink::setReadOnly(bool on)
{
    m_readOnly = on;
    refresh();
}

void TDBFieldLink::setCheckValues(const QVariant &checked, const QVariant &unchecked)
{
    m_checked = checked;
    m_unchecked = unchecked;
    refresh();
}

QVariant TDBFieldLink::currentValue() const
{
    const TField *f = field();
    // An invalid QVariant comes back when the source is disabled, the dataset is closed or there
    // is no current row (recNo below zero); refresh shows it like NULL.
    if (!f || !m_source->enabled() || !f->dataset()->active() || f->dataset()->recNo() < 0)
        return QVariant();
    return f->value();
}

bool TDBFieldLink::canModify() const
{
    const TField *f = field();
    if (m_readOnly || !f || f->calculated() || !m_source->enabled())
        return false;
    const TDataset *ds = f->dataset();
    if (!ds->active())
        return false;
    // Outside the edit state an edit is still taken when AutoEdit is on and a current row exists,
    // because beginEdit then opens the edit state itself; calculated fields and read-only links
    // never qualify.
    return ds->editing() || (m_source->autoEdit() && ds->recNo() >= 0);
}

bool TDBFieldLink::beginEdit()
{
    if (!canModify())
        return false;
    TDataset *ds = field()->dataset();
    if (ds->editing())
        return true;
    try {
        ds->edit();
    } catch (const EDatabaseError &) {
        // The control stays as it was and refuses the keystroke; the reason goes into the log.
        NoteSwallowedError("TDBFieldLink.beginEdit");
        return false;
    }
    // The result is read from the dataset's state after edit() rather than assumed from its
    // returning.
    return ds->editing();
}

void TDBFieldLink::write(const QVariant &value)
{
    if (m_showing)
        return;
    bool written = false;
    {
        // While the link starts the edit and writes, the dataset's echo must not overwrite what is typed.
        const QScopedValueRollback writing(m_writing, true);
        if (beginEdit()) {
            try {
                field()->setValue(value);
                written = true;
            } catch (const EDatabaseError &) {
                // The control shows the field's value again; the reason goes into the log.
                NoteSwallowedError("TDBFieldLink.write");
            }
        }
    }
    // Runs after the block has restored m_writing, otherwise refresh would return at once; a
    // refused edit or a failed setValue thus puts the stored value back into the editor.
    if (!written)
        refresh();
}

void TDBFieldLink::updateReadOnly()
{
    const bool ro = !canModify();
    // QDateTimeEdit is a QAbstractSpinBox and falls under the last branch; combo and check boxes
    // get no read-only state, and a click on them is refused in write instead, whose refresh
    // restores the stored value.
    if (auto *e = as<QLineEdit>(m_editor))
        e->setReadOnly(ro);
    else if (auto *e = as<QPlainTextEdit>(m_editor))
        e->setReadOnly(ro);
    else if (auto *e = as<QAbstractSpinBox>(m_editor))
        e->setReadOnly(ro);
}

void TDBFieldLink::refresh()
{
    // During a write the dataset's own notifications arrive here and are skipped, so the editor
    // keeps what the operator is typing.
    if (!m_editor || m_writing)
        return;
    const QScopedValueRollback showing(m_showing, true);
    const QVariant v = currentValue();
    const bool null = !v.isValid() || v.isNull();
    const TField *f = field();
    if (auto *e = as<QLineEdit>(m_editor)) {
        // The link's own display format takes precedence and an empty one falls back to the
        // field's; without a field the line edit is cleared.
        const QString text =
            f ? FormatFieldValue(v, f->dataType(),
                                 m_displayFormat.isEmpty() ? f->displayFormat : m_displayFormat, m_nullText)
              : QString();
        // Comparing first avoids setText on an unchanged text, which would move the cursor and
        // reset the undo history.
        if (e->text() != text)
            e->setText(text);
    } else if (auto *e = as<QPlainTextEdit>(m_editor)) {
        const QString text = null ? m_nullText : v.toString();
        if (e->toPlainText() != text)
            e->setPlainText(text);
    } else if (auto *e = as<TCurrencyEdit>(m_editor)) {
        // Its lower limit may be the bound standing for "no limit", which is no value to show.
        if (null)
            e->showEmpty(m_nullText);
        else
            e->showValue(v.toDouble());
    } else if (auto *e = as<QDoubleSpinBox>(m_editor)) {
        // NULL puts the spin box at its minimum and then overwrites the shown text: with minimum 0
        // the box shows the NULL text, not "0".
        e->setValue(null ? e->minimum() : v.toDouble());
        if (null)
            if (QLineEdit *line = spinLine(e))
                line->setText(m_nullText);
    } else if (auto *e = as<QSpinBox>(m_editor)) {
        e->setValue(null ? e->minimum() : v.toInt());
        if (null)
            if (QLineEdit *line = spinLine(e))
                line->setText(m_nullText);
    } else if (auto *e = as<QComboBox>(m_editor)) {
        int index = -1;
        if (!null) {
            // First match wins: items with data compare it as text with the value, items without
            // compare their text case-insensitively, so value "b" selects item "B". No match
            // leaves index -1, no item selected.
            for (int i = 0; i < e->count() && index < 0; ++i) {
                const QVariant data = e->itemData(i);
                if (data.isValid() ? data.toString() == v.toString()
                                   : e->itemText(i).compare(v.toString(), Qt::CaseInsensitive) == 0)
                    index = i;
            }
        }
        e->setCurrentIndex(index);
        // An editable combo shows the matched item's text, else the raw value, so a value outside
        // the list stays visible.
        if (e->isEditable())
            e->setEditText(null ? QString() : (index >= 0 ? e->itemText(index) : v.toString()));
    } else if (auto *e = as<QCheckBox>(m_editor)) {
        // Only a value whose text equals that of the checked value ticks the box; NULL and any
        // other value clear it. With the default checked value 1, both 1 and "1" tick it.
        e->setChecked(!null && v.toString() == m_checked.toString());
    } else if (auto *e = as<QDateTimeEdit>(m_editor)) {
        // An empty special value text would switch the special value off, so a blank is used when
        // no NULL text is set; the minimum date time then shows this text, and the dateTimeChanged
        // handler reads it back as NULL.
        e->setSpecialValueText(m_nullText.isEmpty() ? QStringLiteral(" ") : m_nullText);
        if (null)
            e->setDateTime(e->minimumDateTime());
        else if (v.metaType().id() == QMetaType::QDate)
            e->setDate(v.toDate());
        else
            e->setDateTime(v.toDateTime());
    }
    // Run on every refresh because state and AutoEdit changes also arrive here, and they change
    // canModify.
    updateReadOnly();
}

void TDBFieldLink::connectEditor()
{
    if (auto *e = as<QLineEdit>(m_editor)) {
        // textEdited fires only for the operator's typing, not for setText from refresh.
        connect(e, &QLineEdit::textEdited, this, [this](const QString &text) { write(text); });
        // A value typed into a formatted field is shown in its format once the field is left.
        connect(e, &QLineEdit::editingFinished, this, &TDBFieldLink::refresh);
    } else if (auto *e = as<QPlainTextEdit>(m_editor)) {
        // QPlainTextEdit has no signal for the operator's edits alone, so text set by refresh is
        // filtered out here by m_showing.
        connect(e, &QPlainTextEdit::textChanged, this, [this, e] {
            if (!m_showing)
                write(e->toPlainText());
        });
    } else if (auto *e = as<QDoubleSpinBox>(m_editor)) {
        // valueChanged also fires for setValue from refresh; write drops those through m_showing.
        connect(e, &QDoubleSpinBox::valueChanged, this, [this](double value) { write(value); });
    } else if (auto *e = as<QSpinBox>(m_editor)) {
        connect(e, &QSpinBox::valueChanged, this, [this](int value) { write(value); });
    } else if (auto *e = as<QComboBox>(m_editor)) {
        // activated fires only when the operator picks an item; the item's data is stored when it
        // has any, else its text.
        connect(e, &QComboBox::activated, this, [this, e](int index) {
            const QVariant data = e->itemData(index);
            write(data.isValid() ? data : QVariant(e->itemText(index)));
        });
        if (e->isEditable() && e->lineEdit())
            connect(e->lineEdit(), &QLineEdit::textEdited, this,
                    [this](const QString &text) { write(text); });
    } else if (auto *e = as<QCheckBox>(m_editor)) {
        // clicked comes only from the operator, and the configured checked or unchecked value is
        // stored, not a bool.
        connect(e, &QCheckBox::clicked, this, [this](bool on) { write(on ? m_checked : m_unchecked); });
    } else if (auto *e = as<QDateTimeEdit>(m_editor)) {
        connect(e, &QDateTimeEdit::dateTimeChanged, this, [this, e](const QDateTime &value) {
            // The minimum date time, which refresh uses for NULL, is written as NULL.
            write(value == e->minimumDateTime() ? QVariant() : QVariant(value));
        });
    }
}
