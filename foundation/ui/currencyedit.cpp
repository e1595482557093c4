#include "currencyedit.h"

#include "xrlib_str.h"

#include <algorithm>

TCurrencyEdit::TCurrencyEdit(const QString &name, double designMin, double designMax, double designValue,
                             int designDecimals, const QString &designFormat, QWidget *parent)
    : QDoubleSpinBox(parent), m_designMin(designMin), m_designMax(designMax), m_designValue(designValue),
      m_designDecimals(designDecimals), m_designFormat(designFormat)
{
    setObjectName(name);
    setButtonSymbols(QAbstractSpinBox::NoButtons);
    setKeyboardTracking(false);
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
    if (minimum == maximum)
        setRange(-Unlimited, Unlimited);
    else
        setRange(std::min(minimum, maximum), std::max(minimum, maximum));
}

void TCurrencyEdit::setFormat(int decimals, const QString &unit)
{
    m_unit = unit;
    const int dec = std::max(0, decimals);
    QDoubleSpinBox::setDecimals(dec);
    m_displayFormat =
        decimals <= 0 ? QStringLiteral(",0") : QStringLiteral(",0.") + QString(dec, QLatin1Char('0'));
    m_displayFormat += unit;
    setSuffix(unit);
}

QString TCurrencyEdit::textFromValue(double value) const
{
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
    if (t.isEmpty() || t == QStringLiteral("-"))
        return QValidator::Intermediate;
    t.replace(DecimalSeparator(), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok)
        return QValidator::Invalid;
    return (v >= minimum() && v <= maximum()) ? QValidator::Acceptable : QValidator::Intermediate;
}
