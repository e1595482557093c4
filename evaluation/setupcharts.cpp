#include "setupcharts.h"

#include "chartcolor.h"
#include "chartcolorcombo.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

// A margin editor that takes a number typed past its maximum as the maximum, shown when the editor is left
// or Enter is pressed: the plain spin box refuses the keystroke that passes the maximum, and 150 typed
// into a box of 0 to 100 silently reads 15.
class TMarginEdit : public QSpinBox
{
public:
    using QSpinBox::QSpinBox;

    QValidator::State validate(QString &text, int &pos) const override
    {
        const QValidator::State state = QSpinBox::validate(text, pos);
        return state == QValidator::Invalid && pastMaximum(text) ? QValidator::Intermediate : state;
    }

    void fixup(QString &text) const override
    {
        if (pastMaximum(text))
            text = textFromValue(maximum());
        else
            QSpinBox::fixup(text);
    }

private:
    bool pastMaximum(const QString &text) const
    {
        const QString digits = text.trimmed();
        if (digits.isEmpty() ||
            !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); }))
            return false;
        bool ok = false;
        const qlonglong value = digits.toLongLong(&ok);
        return !ok || value > maximum();
    }
};

TFoSetupCharts::TFoSetupCharts(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FoSetupCharts"));
    setWindowTitle(QStringLiteral("Charteinstellungen"));
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(false);

    auto *colours = new QGroupBox(QStringLiteral("Farben"), this);
    auto *colourGrid = new QGridLayout(colours);
    auto colourRow = [&](int row, const QString &label, const char *name) {
        auto *combo = new ChartColorCombo(colours);
        combo->setObjectName(QString::fromLatin1(name));
        auto *text = new QLabel(label, colours);
        text->setBuddy(combo);
        colourGrid->addWidget(text, row, 0);
        colourGrid->addWidget(combo, row, 1);
        connect(combo, &ChartColorCombo::colorChosen, this, &TFoSetupCharts::EdChange);
        return combo;
    };
    EdCol_I = colourRow(0, QStringLiteral("I"), "EdCol_I");
    edCol_U = colourRow(1, QStringLiteral("U"), "edCol_U");
    EdCol_Temp = colourRow(2, QStringLiteral("Temp"), "EdCol_Temp");
    EdCol_Chart = colourRow(3, QStringLiteral("Chart"), "EdCol_Chart");

    // the four margins lie where they act: top above, bottom below, left and right beside
    auto *margins = new QGroupBox(QStringLiteral("Chart-Ränder"), this);
    auto *cross = new QGridLayout(margins);
    auto spin = [&](const char *name, int maximum, const QString &hint) {
        auto *box = new TMarginEdit(margins);
        box->setObjectName(QString::fromLatin1(name));
        box->setRange(0, maximum);
        box->setToolTip(hint);
        connect(box, &QSpinBox::valueChanged, this, &TFoSetupCharts::EdChange);
        return box;
    };
    EDSTop = spin("EDSTop", 20, QStringLiteral("oben"));
    EDSLeft = spin("EDSLeft", 100, QStringLiteral("links"));
    EDSRight = spin("EDSRight", 100, QStringLiteral("rechts"));
    EDSBottom = spin("EDSBottom", 20, QStringLiteral("unten"));
    cross->addWidget(EDSTop, 0, 1);
    cross->addWidget(EDSLeft, 1, 0);
    cross->addWidget(EDSRight, 1, 2);
    cross->addWidget(EDSBottom, 2, 1);

    EDZT = new QCheckBox(QStringLiteral("X-Achse absolutes Datum"), this);
    EDZT->setObjectName(QStringLiteral("EDZT"));
    connect(EDZT, &QCheckBox::toggled, this, &TFoSetupCharts::EDZTChange);

    BitBtn2 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setDefault(true);
    BitBtn1 = new QPushButton(QStringLiteral("Abbrechen"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    connect(BitBtn2, &QPushButton::clicked, this, &TFoSetupCharts::BitBtn2Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TFoSetupCharts::BitBtn1Click);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn2);
    buttons->addWidget(BitBtn1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(colours);
    layout->addWidget(margins);
    layout->addWidget(EDZT);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    m_take = new QTimer(this);
    m_take->setSingleShot(true);
    m_take->setInterval(0);
    connect(m_take, &QTimer::timeout, this, &TFoSetupCharts::takeValues);
}

bool TFoSetupCharts::EditChartSettings(TCallback callback, TChartSettings &settings, QObject *owner)
{
    if (m_editing) {
        // the context menu stays reachable while the dialog is open: one edit at a time
        raise();
        activateWindow();
        return false;
    }
    m_callback = std::move(callback);
    m_settings = &settings;
    m_owner = owner;
    QObject::disconnect(m_ownerConnection);
    if (owner)
        m_ownerConnection = connect(owner, &QObject::destroyed, this, &TFoSetupCharts::ownerGone);
    const TChartSettings &s = settings;
    m_before = Remembered{s.FarbeChart, s.FarbeT, s.FarbeI, s.FarbeU, s.ChartMargins, s.Zeitspempel};

    {
        const QScopedValueRollback filling(m_filling, true);
        EDSLeft->setValue(s.ChartMargins.left());
        EDSRight->setValue(s.ChartMargins.right());
        EDSTop->setValue(s.ChartMargins.top());
        EDSBottom->setValue(s.ChartMargins.bottom());
        EdCol_Chart->setColor(ChartColorFromTColor(s.FarbeChart));
        EdCol_Temp->setColor(ChartColorFromTColor(s.FarbeT));
        edCol_U->setColor(ChartColorFromTColor(s.FarbeU));
        EdCol_I->setColor(ChartColorFromTColor(s.FarbeI));
        EDZT->setChecked(s.Zeitspempel);
    }
    ValuesChanged = false;
    ZTChanged = false;
    m_previewed = false;
    m_editing = true;

    adjustSize();
    if (QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    raise();
    activateWindow();
    return true;
}

void TFoSetupCharts::EdChange()
{
    if (m_filling || !m_editing)
        return;
    ValuesChanged = true;
    m_take->start();
}

void TFoSetupCharts::EDZTChange()
{
    if (m_filling || !m_editing)
        return;
    ValuesChanged = true;
    ZTChanged = true;
    m_take->start();
}

// The preview: the editors' values go into the caller's variables and the charts are redrawn.
void TFoSetupCharts::takeValues()
{
    m_take->stop();
    if (!m_editing || !ValuesChanged)
        return;
    TChartSettings &s = *m_settings;
    s.ChartMargins = QMargins(EDSLeft->value(), EDSTop->value(), EDSRight->value(), EDSBottom->value());
    // a colour left as it was keeps its stored form (a system colour stays one)
    auto take = [](TColor &field, const ChartColorCombo *combo) {
        if (combo->color() != ChartColorFromTColor(field))
            field = ChartColorToTColor(combo->color());
    };
    take(s.FarbeChart, EdCol_Chart);
    take(s.FarbeT, EdCol_Temp);
    take(s.FarbeI, EdCol_I);
    take(s.FarbeU, edCol_U);
    if (ZTChanged) {
        s.ZeitspempelChanged = true;
        s.Zeitspempel = EDZT->isChecked();
        ZTChanged = false;
    }
    ValuesChanged = false;
    m_previewed = true;
    if (m_callback)
        m_callback();
}

void TFoSetupCharts::BitBtn2Click()
{
    m_resultOk = true;
    takeValues(); // a change of the last moment is part of what OK keeps
    hide();
    finishEdit();
}

void TFoSetupCharts::BitBtn1Click()
{
    m_resultOk = false;
    hide();
    finishEdit();
}

void TFoSetupCharts::reject()
{
    BitBtn1Click(); // Escape is the cancel button
}

void TFoSetupCharts::closeEvent(QCloseEvent *event)
{
    // other ways of closing keep the result of the last button press
    event->accept();
    hide();
    finishEdit();
}

void TFoSetupCharts::EndEdit()
{
    if (!m_editing)
        return;
    hide();
    finishEdit();
}

void TFoSetupCharts::finishEdit()
{
    if (!m_editing)
        return;
    const bool ok = m_resultOk;
    if (ok && ValuesChanged)
        takeValues(); // a change still waiting for its preview is part of what is kept
    m_take->stop();
    if (!ok) {
        const bool previewed = m_previewed || ValuesChanged;
        // the preview may have shown the series on the other time source and cleared the changed flag:
        // going back to the caller's source is a change of its own
        TChartSettings &s = *m_settings;
        if (s.Zeitspempel != m_before.Zeitspempel)
            s.ZeitspempelChanged = true;
        s.FarbeChart = m_before.FarbeChart;
        s.FarbeT = m_before.FarbeT;
        s.FarbeI = m_before.FarbeI;
        s.FarbeU = m_before.FarbeU;
        s.ChartMargins = m_before.Margins;
        s.Zeitspempel = m_before.Zeitspempel;
        m_editing = false;
        ValuesChanged = ZTChanged = false;
        if (previewed && m_callback)
            m_callback();
    }
    m_editing = false;
    ValuesChanged = ZTChanged = false;
    QObject::disconnect(m_ownerConnection);
    m_callback = nullptr;
    emit editFinished(ok);
}

void TFoSetupCharts::ownerGone()
{
    // the settings died with their owner: nothing is written, nothing is called
    m_editing = false;
    m_take->stop();
    m_callback = nullptr;
    m_settings = nullptr;
    hide();
}
