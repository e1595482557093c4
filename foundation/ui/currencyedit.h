#pragma once

// A numeric editor with a fixed number of decimals and a unit, shown in the decimal separator the
// settings chose (not the locale's), with the limits, decimals and unit the "Eingaben" section can
// override. The design values are kept so that the settings step can fall back to them.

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

    // Sets the limits; a minimum equal to the maximum (0 and 0 in the designs) means the editor has none.
    void setLimits(double minimum, double maximum);
    // The bound used for "no limit": far beyond any value of the stand, still short enough to show.
    static constexpr double Unlimited = 1e12;

private:
    double m_designMin;
    double m_designMax;
    double m_designValue;
    int m_designDecimals;
    QString m_designFormat;
    QString m_unit;
    QString m_displayFormat;
};
