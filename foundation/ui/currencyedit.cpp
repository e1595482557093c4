#include "currencyedit.h"

#include "xrlib_str.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>
#include <QSignalBlocker>

#include <algorithm>

TCurrencyEdit::TCurrencyEdit(const QString &name, double designMin, double designMax, double designValue,
                             int designDecimals, const QString &designFormat, QWidget *parent)
    : QDoubleSpinBox(parent), m_designMin(designMin), m_designMax(designMax), m_designValue(designValue),
      m_designDecimals(designDecimals), m_designFormat(designFormat)
{
    setObjectName(name);
    setButtonSymbols(QAbstractSpinBox::NoButtons);
    setKeyboardTracking(false);
    // Connected before any field link, so that a link writing the new value finds the editor out of its
    // empty state.
    connect(this, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        if (m_empty && v != emptyValue())
            leaveEmpty();
        // A value entered within the limits ends the showing of a stored one outside them.
        if (m_outside && v >= m_lowerLimit && v <= m_upperLimit)
            markOutside(false);
    });
    setLimits(designMin, designMax);
    const QString u = unitOfFormat(designFormat).trimmed();
    setFormat(designDecimals, u.isEmpty() ? QString() : QStringLiteral(" ") + u);
    m_displayFormat = designFormat; // the designed text stays until the settings step rebuilds it
    setValue(designValue);
}

QString TCurrencyEdit::unitOfFormat(const QString &format)
{
    const qsizetype blank = format.lastIndexOf(QLatin1Char(' '));
    return blank < 0 ? format : format.mid(blank + 1);
}

void TCurrencyEdit::setLimits(double minimum, double maximum)
{
    m_outside = false;
    if (minimum == maximum) {
        m_lowerLimit = -Unlimited;
        m_upperLimit = Unlimited;
    } else {
        m_lowerLimit = std::min(minimum, maximum);
        m_upperLimit = std::max(minimum, maximum);
    }
    if (m_empty) {
        const QSignalBlocker quiet(this);
        setRange(emptyValue(), m_upperLimit);
        setValue(emptyValue());
    } else {
        setRange(m_lowerLimit, m_upperLimit);
    }
}

void TCurrencyEdit::showEmpty(const QString &text)
{
    // The empty state is not a value anybody entered: nobody is told of it.
    const QSignalBlocker quiet(this);
    m_empty = true;
    m_emptyText = text;
    setSuffix(QString());
    setRange(emptyValue(), m_upperLimit);
    setValue(emptyValue());
    if (lineEdit()->text() != text)
        lineEdit()->setText(text);
}

void TCurrencyEdit::leaveEmpty()
{
    m_empty = false;
    const QSignalBlocker quiet(this);
    setRange(m_lowerLimit, m_upperLimit);
    setSuffix(m_unit);
}

void TCurrencyEdit::showValue(double value)
{
    if (m_empty)
        leaveEmpty();
    // A stored value outside the limits (typed elsewhere, or the limits narrowed since) is shown as it is,
    // marked: the limits hold for what is typed here, not for what is shown.
    const bool outside = value < m_lowerLimit || value > m_upperLimit;
    {
        const QSignalBlocker quiet(this);
        setRange(std::min(m_lowerLimit, value), std::max(m_upperLimit, value));
    }
    setValue(value);
    markOutside(outside);
}

void TCurrencyEdit::markOutside(bool outside)
{
    if (!outside && m_outside) {
        const QSignalBlocker quiet(this);
        setRange(m_lowerLimit, m_upperLimit);
    }
    m_outside = outside;
    QPalette p = lineEdit()->palette();
    p.setColor(QPalette::Text, outside ? QColor(0xC0, 0x00, 0x00) : palette().color(QPalette::Text));
    lineEdit()->setPalette(p);
}

void TCurrencyEdit::stepBy(int steps)
{
    // A step from "no value" lands on zero (or the nearest limit), never on the value standing for empty.
    if (m_empty) {
        if (!isReadOnly())
            setValue(std::clamp(0.0, m_lowerLimit, m_upperLimit));
        return;
    }
    // A step from a stored value outside the limits lands within them.
    if (m_outside && !isReadOnly()) {
        setValue(std::clamp(value() + steps * singleStep(), m_lowerLimit, m_upperLimit));
        return;
    }
    QDoubleSpinBox::stepBy(steps);
}

void TCurrencyEdit::setFormat(int decimals, const QString &unit)
{
    m_unit = unit;
    const int dec = std::max(0, decimals);
    QDoubleSpinBox::setDecimals(dec);
    m_displayFormat =
        decimals <= 0 ? QStringLiteral(",0") : QStringLiteral(",0.") + QString(dec, QLatin1Char('0'));
    m_displayFormat += unit;
    setSuffix(m_empty ? QString() : unit);
}

QString TCurrencyEdit::textFromValue(double value) const
{
    if (m_empty && value <= emptyValue())
        return m_emptyText;
    return FloatToStrDec(value, decimals());
}

double TCurrencyEdit::valueFromText(const QString &text) const
{
    QString t = text;
    if (!m_unit.isEmpty() && t.endsWith(m_unit))
        t.chop(m_unit.size());
    t = t.trimmed();
    t.replace(DecimalSeparator(), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok ? v : value();
}

QValidator::State TCurrencyEdit::validate(QString &text, int &) const
{
    QString t = text;
    if (!m_unit.isEmpty() && t.endsWith(m_unit))
        t.chop(m_unit.size());
    t = t.trimmed();
    if (t.isEmpty() || t == QStringLiteral("-") || (m_empty && t == m_emptyText.trimmed()))
        return QValidator::Intermediate;
    t.replace(DecimalSeparator(), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok)
        return QValidator::Invalid;
    return (v >= m_lowerLimit && v <= m_upperLimit) ? QValidator::Acceptable : QValidator::Intermediate;
}

QString TCurrencyEdit::rangeText() const
{
    if (!toolTip().isEmpty())
        return toolTip();
    return FloatToStrDec(m_lowerLimit, decimals()) + m_unit + QStringLiteral(" - ") +
           FloatToStrDec(m_upperLimit, decimals()) + m_unit;
}

bool TCurrencyEdit::typedOutOfRange(QString *typed) const
{
    QString t = lineEdit()->text();
    if (!m_unit.isEmpty() && t.endsWith(m_unit))
        t.chop(m_unit.size());
    t = t.trimmed();
    *typed = t;
    t.replace(DecimalSeparator(), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);
    // The stored value shown outside the limits, left as it was, is no entry of the operator's.
    if (ok && m_outside &&
        t == FloatToStrDec(value(), decimals()).replace(DecimalSeparator(), QLatin1Char('.')))
        return false;
    return ok && (v < m_lowerLimit || v > m_upperLimit);
}

void TCurrencyEdit::focusInEvent(QFocusEvent *event)
{
    QDoubleSpinBox::focusInEvent(event);
    // A text standing for "no value" (such as a bare unit) is not part of what the operator types.
    if (m_empty && !isReadOnly() && !m_emptyText.isEmpty())
        lineEdit()->clear();
}

void TCurrencyEdit::focusOutEvent(QFocusEvent *event)
{
    QString typed;
    const bool refused = typedOutOfRange(&typed);
    QDoubleSpinBox::focusOutEvent(event);
    if (refused)
        emit outOfRangeReverted(typed);
}

void TCurrencyEdit::keyPressEvent(QKeyEvent *event)
{
    QString typed;
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool refused = enter && typedOutOfRange(&typed);
    QDoubleSpinBox::keyPressEvent(event);
    if (refused) {
        // The spin box keeps an invalid text on Return; the last valid value comes back as on leaving.
        lineEdit()->setText(textFromValue(value()) + suffix());
        emit outOfRangeReverted(typed);
    }
}
