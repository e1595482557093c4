/*
 * Sets every editor whose name begins with "ED_" from the "Eingaben" settings section, each key
 * falling back to the editor's design value. ApplyEingaben walks the spin boxes below a root and
 * picks the TCurrencyEdit or the QSpinBox overload by type; other kinds of spin box are skipped.
 */
#include "eingaben.h"

#include "currencyedit.h"
#include "xrlib_ini.h"
#include "xrlib_str.h"

#include <QSpinBox>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
const QString Section = QStringLiteral("Eingaben");

// A non-finite value becomes 0. Clamping before the cast keeps it in int range, so 3e10 becomes
// INT_MAX. nearbyint follows the current rounding mode, which by default sends 2.5 to 2.
int roundToInt(double v)
{
    if (!std::isfinite(v))
        return 0;
    v = std::clamp(v, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max()));
    return int(std::nearbyint(v));
}
} // namespace

bool TakesPartInEingaben(const QString &objectName)
{
    // Upper-cased before the test, so "ed_Temp" takes part as well.
    return objectName.toUpper().startsWith(QStringLiteral("ED_"));
}

void ApplyEingabenTo(TCurrencyEdit *edit)
{
    const QString name = edit->objectName();
    const double max = IniReadFloat(Section, name + QStringLiteral("_Max"), edit->designMax());
    const double min = IniReadFloat(Section, name + QStringLiteral("_Min"), edit->designMin());
    const double value = IniReadFloat(Section, name + QStringLiteral("_Default"), edit->designValue());
    const int decimals = IniReadInteger(Section, name + QStringLiteral("_NkStellen"), edit->designDecimals());
    const QString unitDefault = TCurrencyEdit::unitOfFormat(edit->designFormat());
    const QString unitText = IniReadString(Section, name + QStringLiteral("_Einheit"), unitDefault).trimmed();
    const QString u = QStringLiteral(" ") + unitText;

    // The decimals are set before the limits and the value, so those are rounded to the new number
    // of decimals and not the old one.
    edit->setFormat(decimals, u);
    edit->setLimits(min, max);
    edit->setValue(value);
    const int dec = std::max(0, decimals);
    // The hint shows the limits exactly as read, even equal ones such as "0 - 0", and rangeText()
    // then returns this hint.
    edit->setToolTip(FloatToStrDec(min, dec) + u + QStringLiteral(" - ") + FloatToStrDec(max, dec) + u);
}

void ApplyEingabenTo(QSpinBox *edit, double designValue)
{
    const QString name = edit->objectName();
    const int max = IniReadInteger(Section, name + QStringLiteral("_Max"), edit->maximum());
    const int min = IniReadInteger(Section, name + QStringLiteral("_Min"), edit->minimum());
    const double value = IniReadFloat(Section, name + QStringLiteral("_Default"), designValue);
    // Equal limits mean no limits, as for the currency editors.
    if (min == max)
        edit->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    else
        edit->setRange(std::min(min, max), std::max(min, max));
    edit->setValue(roundToInt(value));
}

void ApplyEingaben(QWidget *root)
{
    const auto editors = root->findChildren<QAbstractSpinBox *>();
    for (QAbstractSpinBox *box : editors) {
        if (!TakesPartInEingaben(box->objectName()))
            continue;
        if (auto *cur = qobject_cast<TCurrencyEdit *>(box))
            ApplyEingabenTo(cur);
        else if (auto *spin = qobject_cast<QSpinBox *>(box))
            ApplyEingabenTo(spin, spin->value());
    }
}
