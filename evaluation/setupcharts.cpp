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
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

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
        auto *box = new QSpinBox(margins);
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

bool TFoSetupCharts::EditChartSettings(TCallback callback, TColor &FarbeChart, TColor &FarbeT, TColor &FarbeI,
                                       TColor &FarbeU, QMargins &ChartMargins, bool &Zeitspempel,
                                       bool &ZeitspempelChanged, QObject *owner)
{
    if (m_editing) {
        // the context menu stays reachable while the dialog is open: one edit at a time
        raise();
        activateWindow();
        return false;
    }
    m_callback = std::move(callback);
    m_farbeChart = &FarbeChart;
    m_farbeT = &FarbeT;
    m_farbeI = &FarbeI;
    m_farbeU = &FarbeU;
    m_margins = &ChartMargins;
    m_zeitspempel = &Zeitspempel;
    m_zeitspempelChanged = &ZeitspempelChanged;
    m_owner = owner;
    QObject::disconnect(m_ownerConnection);
    if (owner)
        m_ownerConnection = connect(owner, &QObject::destroyed, this, &TFoSetupCharts::ownerGone);
    m_before = Remembered{FarbeChart, FarbeT, FarbeI, FarbeU, ChartMargins, Zeitspempel};

    m_filling = true;
    EDSLeft->setValue(ChartMargins.left());
    EDSRight->setValue(ChartMargins.right());
    EDSTop->setValue(ChartMargins.top());
    EDSBottom->setValue(ChartMargins.bottom());
    EdCol_Chart->setColor(ChartColorFromTColor(FarbeChart));
    EdCol_Temp->setColor(ChartColorFromTColor(FarbeT));
    edCol_U->setColor(ChartColorFromTColor(FarbeU));
    EdCol_I->setColor(ChartColorFromTColor(FarbeI));
    EDZT->setChecked(Zeitspempel);
    m_filling = false;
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
    *m_margins = QMargins(EDSLeft->value(), EDSTop->value(), EDSRight->value(), EDSBottom->value());
    // a colour left as it was keeps its stored form (a system colour stays one)
    auto take = [](TColor *field, const ChartColorCombo *combo) {
        if (combo->color() != ChartColorFromTColor(*field))
            *field = ChartColorToTColor(combo->color());
    };
    take(m_farbeChart, EdCol_Chart);
    take(m_farbeT, EdCol_Temp);
    take(m_farbeI, EdCol_I);
    take(m_farbeU, edCol_U);
    if (ZTChanged) {
        *m_zeitspempelChanged = true;
        *m_zeitspempel = EDZT->isChecked();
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
        if (*m_zeitspempel != m_before.Zeitspempel)
            *m_zeitspempelChanged = true;
        *m_farbeChart = m_before.FarbeChart;
        *m_farbeT = m_before.FarbeT;
        *m_farbeI = m_before.FarbeI;
        *m_farbeU = m_before.FarbeU;
        *m_margins = m_before.Margins;
        *m_zeitspempel = m_before.Zeitspempel;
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
    // the variables died with their owner: nothing is written, nothing is called
    m_editing = false;
    m_take->stop();
    m_callback = nullptr;
    m_farbeChart = m_farbeT = m_farbeI = m_farbeU = nullptr;
    m_margins = nullptr;
    m_zeitspempel = m_zeitspempelChanged = nullptr;
    hide();
}
