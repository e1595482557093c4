#include "setupax.h"

#include "chartaxis.h"
#include "chartcolorcombo.h"
#include "chartformat.h"
#include "chartview.h"
#include "rangeslider.h"
#include "xrlib_str.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// A number editor that shows its value in a label format and keeps it unrounded: the text is only a
// view of the value, and a text the operator has not touched never replaces it.
class TAxisNumberEdit : public QDoubleSpinBox
{
public:
    TAxisNumberEdit(const char *name, double minimum, double maximum, const QString &format, QWidget *parent)
        : QDoubleSpinBox(parent), m_format(format)
    {
        setObjectName(QString::fromLatin1(name));
        setDecimals(323); // the most the box takes: every double goes in and comes out as it is
        setRange(minimum, maximum);
        setKeyboardTracking(true);
        setAlignment(Qt::AlignRight);
    }

    QString format() const { return m_format; }
    void setFormat(const QString &format)
    {
        m_format = format;
        const double v = value();
        setValue(v);
        lineEdit()->setText(textFromValue(v));
    }

    QString textFromValue(double value) const override { return FormatChartNumber(m_format, value); }

    double valueFromText(const QString &text) const override
    {
        if (text == textFromValue(value()))
            return value();
        double v = 0;
        return parse(text, v) ? v : value();
    }

    QValidator::State validate(QString &text, int &) const override
    {
        double v = 0;
        if (!parse(text, v))
            return QValidator::Intermediate;
        return v >= minimum() && v <= maximum() ? QValidator::Acceptable : QValidator::Intermediate;
    }

    // A number past the editor's range is taken as the nearest end of it, shown as the editor is left;
    // a text that is no number gives the value back.
    void fixup(QString &text) const override
    {
        double v = 0;
        text = textFromValue(parse(text, v) ? std::clamp(v, minimum(), maximum()) : value());
    }

    QSize sizeHint() const override
    {
        const QSize base = QDoubleSpinBox::sizeHint();
        return QSize(fontMetrics().horizontalAdvance(QStringLiteral("-0000000,000")) + 24, base.height());
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    // The number in a text of the label format: its prefix and suffix (a unit) are left out, the
    // program's decimal separator and "." both mark the decimals.
    static bool parse(const QString &text, double &value)
    {
        QString digits;
        for (QChar c : text) {
            if (c.isDigit() || c == u'-' || c == u'+' || c == u'e' || c == u'E')
                digits += c;
            else if (c == DecimalSeparator() || c == u'.')
                digits += u'.';
        }
        while (!digits.isEmpty() && (digits.front() == u'e' || digits.front() == u'E'))
            digits.remove(0, 1);
        bool ok = false;
        value = digits.toDouble(&ok);
        return ok && std::isfinite(value);
    }

    QString m_format;
};

namespace {

// Wide enough for a current axis up to 500 000 µA and a time-stamp axis (days since 1899) far beyond 2036.
constexpr double ValueLimit = 1e15;
// The ranges of the position editors "Oben" (start) and "Unten" (end), in percent of the chart.
constexpr double MaxStart = 10;
constexpr double MinEnd = 90;

// The value the slider's thumb stands for, rounded to a tenth of the slider's step: a number the value
// editors show whole, not the sixteen digits of a pixel's share of the range.
double roundedToStep(double value, double step)
{
    if (!(step > 0) || !std::isfinite(value))
        return value;
    const double unit = std::pow(10.0, std::floor(std::log10(step)) - 1);
    const double rounded = std::round(value / unit) * unit;
    // the unit itself is no exact binary number: the text of the rounded value has its few digits
    const int decimals = std::max(0, int(-std::floor(std::log10(unit))));
    return QString::number(rounded, 'f', decimals).toDouble();
}

QLabel *label(const QString &text, QWidget *buddy, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setBuddy(buddy);
    return l;
}

} // namespace

TFoSetupAx::TFoSetupAx(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FoSetupAx"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setModal(true);

    EdTitle = new QLineEdit(this);
    EdTitle->setObjectName(QStringLiteral("EdTitle"));
    EdForm = new QLineEdit(this);
    EdForm->setObjectName(QStringLiteral("EdForm"));

    auto *values = new QGroupBox(QStringLiteral("Skalenwert"), this);
    EDSkalenwerte = new TRangeSlider(Qt::Vertical, values);
    EDSkalenwerte->setObjectName(QStringLiteral("EDSkalenwerte"));
    EdHigh = new TAxisNumberEdit("EdHigh", -ValueLimit, ValueLimit, QString(), values);
    EdHigh->setButtonSymbols(QAbstractSpinBox::NoButtons);
    EdNull = new TAxisNumberEdit("EdNull", -ValueLimit, ValueLimit, QString(), values);
    EdNull->setButtonSymbols(QAbstractSpinBox::NoButtons);
    auto *valueGrid = new QGridLayout(values);
    valueGrid->addWidget(EDSkalenwerte, 0, 0, 3, 1);
    valueGrid->addWidget(label(QStringLiteral("Oben"), EdHigh, values), 0, 1);
    valueGrid->addWidget(EdHigh, 0, 2);
    valueGrid->setRowStretch(1, 1);
    valueGrid->addWidget(label(QStringLiteral("Unten"), EdNull, values), 2, 1);
    valueGrid->addWidget(EdNull, 2, 2);

    auto *positions = new QGroupBox(QStringLiteral("Skalenposition"), this);
    EDSkalenPos = new TRangeSlider(Qt::Vertical, positions);
    EDSkalenPos->setObjectName(QStringLiteral("EDSkalenPos"));
    EDSkalenPos->setRange(0, 100);
    EDSkalenPos->setSingleStep(1);
    EDSkalenPos->setSnapping(true);
    // the start lies in the first tenth of the chart, the end in the last: the axis always has room
    EDPosO = new TAxisNumberEdit("EDPosO", 0, MaxStart, QStringLiteral("0.##"), positions);
    EDPosU = new TAxisNumberEdit("EDPosU", MinEnd, 100, QStringLiteral("0.##"), positions);
    EDPosO->setValue(0);
    EDPosU->setValue(90);
    auto *positionGrid = new QGridLayout(positions);
    positionGrid->addWidget(EDSkalenPos, 0, 0, 3, 1);
    positionGrid->addWidget(label(QStringLiteral("Oben"), EDPosO, positions), 0, 1);
    positionGrid->addWidget(EDPosO, 0, 2);
    positionGrid->setRowStretch(1, 1);
    positionGrid->addWidget(label(QStringLiteral("Unten"), EDPosU, positions), 2, 1);
    positionGrid->addWidget(EDPosU, 2, 2);

    EDInc = new TAxisNumberEdit("EDInc", 0, ValueLimit, QStringLiteral(",0.00"), this);
    EDInc->setButtonSymbols(QAbstractSpinBox::NoButtons);
    Checkauto = new QCheckBox(QStringLiteral("automatisch"), this);
    Checkauto->setObjectName(QStringLiteral("Checkauto"));
    EDColor = new ChartColorCombo(this);
    EDColor->setObjectName(QStringLiteral("EDColor"));
    BitBtn2 = new QPushButton(QStringLiteral("   zurück"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setAutoDefault(false);

    auto *form = new QGridLayout;
    form->addWidget(label(QStringLiteral("Titel"), EdTitle, this), 0, 0);
    form->addWidget(EdTitle, 0, 1);
    form->addWidget(label(QStringLiteral("Format"), EdForm, this), 1, 0);
    form->addWidget(EdForm, 1, 1);
    auto *bands = new QHBoxLayout;
    bands->addWidget(values);
    bands->addWidget(positions);
    auto *bottom = new QGridLayout;
    bottom->addWidget(label(QStringLiteral("Ticks"), EDInc, this), 0, 0);
    bottom->addWidget(EDInc, 0, 1);
    bottom->addWidget(Checkauto, 0, 2);
    bottom->addWidget(label(QStringLiteral("Farbe"), EDColor, this), 1, 0);
    bottom->addWidget(EDColor, 1, 1);
    bottom->addWidget(BitBtn2, 1, 2);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(bands);
    layout->addLayout(bottom);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    EDSkalenwerte->setMinimumHeight(150);
    EDSkalenPos->setMinimumHeight(150);

    changeTimer = new QTimer(this);
    changeTimer->setObjectName(QStringLiteral("changeTimer"));
    changeTimer->setInterval(500);
    connect(changeTimer, &QTimer::timeout, this, &TFoSetupAx::changeTimerTimer);

    connect(Checkauto, &QCheckBox::toggled, this, &TFoSetupAx::EdChange);
    connect(EdForm, &QLineEdit::textChanged, this, [this](const QString &format) {
        if (m_filling)
            return;
        EdNull->setFormat(format);
        EdHigh->setFormat(format);
        EdChange();
    });
    connect(EdTitle, &QLineEdit::textChanged, this, &TFoSetupAx::EdChange);
    connect(EDColor, &ChartColorCombo::colorChosen, this, &TFoSetupAx::EdChange);
    connect(EDInc, &QDoubleSpinBox::valueChanged, this, &TFoSetupAx::EdChange);
    connect(EDSkalenwerte, &TRangeSlider::changed, this, &TFoSetupAx::EDSkalenWerteChange);
    connect(EdHigh, &QDoubleSpinBox::valueChanged, this, &TFoSetupAx::EdHighNullChange);
    connect(EdNull, &QDoubleSpinBox::valueChanged, this, &TFoSetupAx::EdHighNullChange);
    connect(EDSkalenPos, &TRangeSlider::changed, this, &TFoSetupAx::EDSkalenPosChange);
    connect(EDPosO, &QDoubleSpinBox::valueChanged, this, &TFoSetupAx::EDPosOUChange);
    connect(EDPosU, &QDoubleSpinBox::valueChanged, this, &TFoSetupAx::EDPosOUChange);
    connect(BitBtn2, &QPushButton::clicked, this, &TFoSetupAx::BitBtn2Click);
}

void TFoSetupAx::EditAxis(TChangeCallback callback, ChartAxis *axis, int left, int top)
{
    if (!axis)
        return;
    changeTimer->stop();
    m_edited = false;
    {
        const QScopedValueRollback filling(m_filling, true);
        const QScopedValueRollback positions(PosGuard, true);
        const QScopedValueRollback values(ValueGuard, true);

        EdNull->setFormat(axis->labelFormat());
        EdHigh->setFormat(axis->labelFormat());
        EdNull->setValue(axis->minimum());
        EdHigh->setValue(axis->maximum());
        EdForm->setText(axis->labelFormat());
        EdTitle->setText(axis->title());
        EDColor->setColor(axis->titleColor());
        EDPosO->setValue(axis->startPosition());
        EDPosU->setValue(axis->endPosition());
        // a position past its editor's range (a file of an older program) is shown at the range's end
        EDSkalenPos->setLowerValue(100.0 - EDPosU->value());
        EDSkalenPos->setUpperValue(100.0 - EDPosO->value());

        // the value slider runs from 0 to twice the maximum, and as far below 0 as a negative axis needs
        const double low = axis->minimum();
        const double high = axis->maximum();
        double sliderLow = low < 0 ? 2.0 * low : 0.0;
        double sliderHigh = high > 0 ? 2.0 * high : 0.0;
        if (sliderHigh <= sliderLow)
            sliderHigh = sliderLow + 1.0;
        EDSkalenwerte->setRange(sliderLow, sliderHigh);
        EDSkalenwerte->setSingleStep((sliderHigh - sliderLow) / 100.0);
        EDSkalenwerte->setLowerValue(low);
        EDSkalenwerte->setUpperValue(high);

        // shown as the chart would choose it; the axis itself stays as it is unless the operator edits
        EDInc->setValue(axis->increment() > 0 ? axis->increment() : axis->calcIncrement());
        Checkauto->setChecked(axis->automatic());
        setWindowTitle(axis->title());
    }
    adjustSize();
    move(left, top);
    EditedAxis = axis;
    ChangeCallback = std::move(callback);
    exec();
    ChangeCallback = nullptr;
}

void TFoSetupAx::RestartChangeTimer()
{
    m_edited = true;
    changeTimer->stop();
    changeTimer->start();
}

void TFoSetupAx::EdChange()
{
    if (m_filling)
        return;
    RestartChangeTimer();
}

void TFoSetupAx::EDSkalenWerteChange()
{
    if (ValueGuard || m_filling)
        return;
    const QScopedValueRollback values(ValueGuard, true);
    Checkauto->setChecked(false);
    // only the thumb that moved writes its editor: the other end stays as it was typed or stored
    const double step = EDSkalenwerte->singleStep();
    if (EDSkalenwerte->lowerValue() != EdNull->value())
        EdNull->setValue(roundedToStep(EDSkalenwerte->lowerValue(), step));
    if (EDSkalenwerte->upperValue() != EdHigh->value())
        EdHigh->setValue(roundedToStep(EDSkalenwerte->upperValue(), step));
    RestartChangeTimer();
}

void TFoSetupAx::showValueRange(double low, double high)
{
    if (low < EDSkalenwerte->minimum())
        EDSkalenwerte->setMinimum(low);
    if (high > EDSkalenwerte->maximum())
        EDSkalenwerte->setMaximum(high);
    EDSkalenwerte->setLowerValue(std::min(low, high));
    EDSkalenwerte->setUpperValue(std::max(low, high));
}

void TFoSetupAx::EdHighNullChange()
{
    if (ValueGuard || m_filling)
        return;
    const QScopedValueRollback values(ValueGuard, true);
    Checkauto->setChecked(false);
    showValueRange(EdNull->value(), EdHigh->value());
    RestartChangeTimer();
}

void TFoSetupAx::EDSkalenPosChange()
{
    if (PosGuard || m_filling)
        return;
    const QScopedValueRollback positions(PosGuard, true);
    // a thumb dragged past its editor's range stops at the range's end
    EDPosU->setValue(std::clamp(100.0 - EDSkalenPos->lowerValue(), MinEnd, 100.0));
    EDPosO->setValue(std::clamp(100.0 - EDSkalenPos->upperValue(), 0.0, MaxStart));
    EDSkalenPos->setLowerValue(100.0 - EDPosU->value());
    EDSkalenPos->setUpperValue(100.0 - EDPosO->value());
    RestartChangeTimer();
}

void TFoSetupAx::EDPosOUChange()
{
    if (PosGuard || m_filling)
        return;
    const QScopedValueRollback positions(PosGuard, true);
    EDSkalenPos->setLowerValue(100.0 - EDPosU->value());
    EDSkalenPos->setUpperValue(100.0 - EDPosO->value());
    RestartChangeTimer();
}

void TFoSetupAx::BitBtn2Click()
{
    accept();
}

void TFoSetupAx::done(int result)
{
    // an edit of the last half second is part of what the operator closes the dialog on
    if (m_edited)
        changeTimerTimer();
    changeTimer->stop();
    QDialog::done(result);
}

void TFoSetupAx::changeTimerTimer()
{
    changeTimer->stop();
    if (!m_edited || !EditedAxis || !isVisible())
        return;
    m_edited = false;
    ChartAxis *axis = EditedAxis;

    ChartAxisSettings s = axis->settings();
    s.LabelFormat = EdForm->text();
    s.Title = EdTitle->text();
    s.Increment = EDInc->value();
    s.Automatic = Checkauto->isChecked();
    if (!s.Automatic) {
        s.Minimum = std::min(EdNull->value(), EdHigh->value());
        s.Maximum = std::max(EdNull->value(), EdHigh->value());
    }
    s.StartPosition = EDPosO->value();
    s.EndPosition = EDPosU->value();
    const QColor colour = EDColor->color();
    s.TitleColor = s.LabelColor = s.LineColor = s.GridColor = s.TickColor = s.MinorGridColor = colour;
    axis->setSettings(s); // an automatic axis takes its range from its series here

    if (s.Automatic) {
        // showing the range the chart chose is no edit: "automatisch" stays ticked
        const QScopedValueRollback values(ValueGuard, true);
        EdNull->setValue(axis->minimum());
        EdHigh->setValue(axis->maximum());
        showValueRange(axis->minimum(), axis->maximum());
    }
    ++m_applied;
    if (ChangeCallback)
        ChangeCallback(axis);
    if (axis->chart())
        axis->chart()->refresh();
}

QPoint TFoSetupAx::placeBesideClick(bool axisOnOtherSide, QPoint click, QSize size, int workAreaHeight)
{
    const int left = axisOnOtherSide ? click.x() - size.width() - 10 : click.x() + 20;
    int top = click.y();
    while (top > 0 && top + size.height() > workAreaHeight - 20)
        --top;
    return QPoint(left, top);
}
