#pragma once

// A numeric editor with a fixed number of decimals and a unit, shown in the decimal separator the
// settings chose (not the locale's), with the limits, decimals and unit the "Eingaben" section can
// override. The design values are kept so that the settings step can fall back to them.
//
// Bound to a field, it also shows "no value" (a NULL field, or no row at all) as a text of its own. A spin
// box always holds a number, so the empty state is held as a value one below the lower limit that no entry
// can reach: the first value entered or set ends the empty state and always reads as a change.

#include <QDoubleSpinBox>
#include <QString>

class TCurrencyEdit : public QDoubleSpinBox
{
    Q_OBJECT
public:
    // designFormat is the display format as designed, e.g. ",0.0 °C": its text after the last blank is
    // the default unit.
    TCurrencyEdit(const QString &name, double designMin, double designMax, double designValue,
                  int designDecimals, const QString &designFormat, QWidget *parent = nullptr);

    double designMin() const { return m_designMin; }
    double designMax() const { return m_designMax; }
    double designValue() const { return m_designValue; }
    int designDecimals() const { return m_designDecimals; }
    QString designFormat() const { return m_designFormat; }

    // Unit text with its leading blank (" °C"), or empty.
    QString unit() const { return m_unit; }
    QString displayFormat() const { return m_displayFormat; }
    // Applies decimals and unit and derives the display format (",0" or ",0." + zeros, then the unit).
    void setFormat(int decimals, const QString &unit);

    QString textFromValue(double value) const override;
    double valueFromText(const QString &text) const override;
    QValidator::State validate(QString &text, int &pos) const override;

    // The unit part of a design display format: everything after the last blank, or the whole format.
    static QString unitOfFormat(const QString &format);

    // The limits as the operator reads them: the hint when there is one, else minimum and maximum with
    // the unit.
    QString rangeText() const;

    // Sets the limits; a minimum equal to the maximum (0 and 0 in the designs) means the editor has none.
    void setLimits(double minimum, double maximum);
    // The lower and upper limit of what may be entered (the spin box's own range reaches one lower while
    // the editor is empty).
    double lowerLimit() const { return m_lowerLimit; }
    double upperLimit() const { return m_upperLimit; }
    // The bound used for "no limit": far beyond any value of the stand. It is a limit, never a value shown.
    static constexpr double Unlimited = 1e12;

    // Shows "no value" as text (empty or e.g. "°C") until a value is entered or set.
    void showEmpty(const QString &text);
    // Shows a value, ending the empty state. A value outside the limits is shown as it is, in red
    // (outsideShown), until a value within them is entered.
    void showValue(double value);
    bool outsideShown() const { return m_outside; }
    bool isEmptyShown() const { return m_empty; }
    void stepBy(int steps) override;

signals:
    // A typed value outside the limits was reverted to the last valid value.
    void outOfRangeReverted(const QString &typed);

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // True when the text being edited is a number outside the limits.
    bool typedOutOfRange(QString *typed) const;
    // The value that stands for "no value": below anything that can be entered.
    double emptyValue() const { return m_lowerLimit - 1; }
    void leaveEmpty();
    void markOutside(bool outside);

    double m_designMin;
    double m_designMax;
    double m_designValue;
    int m_designDecimals;
    QString m_designFormat;
    QString m_unit;
    QString m_displayFormat;
    double m_lowerLimit = 0;
    double m_upperLimit = 0;
    bool m_empty = false;
    bool m_outside = false; // showing a stored value outside the limits
    QString m_emptyText;
};
