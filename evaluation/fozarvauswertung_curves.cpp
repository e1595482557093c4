// The characteristic-curve views of the main window: the temperature curves and the transfer curves that
// the client captured for the chosen run, read from the run's curve files.

#include "fozarvauswertung.h"

#include "curvecharts.h"
#include "curvestore.h"
#include "msgsink.h"
#include "namedwidgets.h"
#include "xrinit.h"
#include "xrlib_log.h"
#include "xrlib_str.h"

#include <QCheckBox>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

void TFOZARVAuswertung::buildCurvePages()
{
    TAB_TK = new QWidget;
    TAB_TK->setObjectName(QStringLiteral("TAB_TK"));
    {
        auto *v = new QVBoxLayout(TAB_TK);
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("Datei-Index"), TAB_TK));
        TK_Index = makeIndexSpin(TAB_TK, QStringLiteral("TK_Index"), 70);
        row->addWidget(TK_Index);
        row->addStretch();
        v->addLayout(row);
        TK_chart = new ChartView(TAB_TK);
        TK_chart->setObjectName(QStringLiteral("TK_chart"));
        v->addWidget(TK_chart, 1);
    }
    TAB_VK = new QWidget;
    TAB_VK->setObjectName(QStringLiteral("TAB_VK"));
    {
        auto *v = new QVBoxLayout(TAB_VK);
        auto *row = new QHBoxLayout;
        Check_VKLog = new QCheckBox(QStringLiteral("logarithmische Unterteilung"), TAB_VK);
        Check_VKLog->setObjectName(QStringLiteral("Check_VKLog"));
        row->addWidget(Check_VKLog);
        row->addSpacing(20);
        row->addWidget(new QLabel(QStringLiteral("Datei-Index"), TAB_VK));
        VK_Index = makeIndexSpin(TAB_VK, QStringLiteral("VK_Index"), 70);
        row->addWidget(VK_Index);
        row->addStretch();
        v->addLayout(row);
        VK_Chart = new ChartView(TAB_VK);
        VK_Chart->setObjectName(QStringLiteral("VK_Chart"));
        v->addWidget(VK_Chart, 1);
    }
    m_curves = new TCurveCharts(TK_chart, VK_Chart, this);
    TCurveChartStyle style;
    style.TempPanel = QColor(128, 255, 128);
    style.TempGradient = true;
    style.TransferPanel = QColor(255, 255, 0);
    style.TransferGradient = true;
    style.LeftAxisColour = Qt::blue;
    style.HideRightAxis = true;
    style.TransferLabelsAtPoints = false;
    style.TransferMargins = QMargins();
    m_curves->applyStyle(style);
    for (ChartView *c : {TK_chart, VK_Chart}) {
        ChartAxis *bottom = c->bottomAxis();
        bottom->setIncrement(1);
        bottom->setStartPosition(2);
        bottom->setEndPosition(98);
        ChartAxis *left = c->leftAxis();
        left->setIncrement(0.1);
        left->setStartPosition(2);
        left->setEndPosition(98);
        connect(c, &ChartView::doubleClicked, this, [this, c] { chartDblClick(c); });
    }

    connect(TK_Index, &QSpinBox::valueChanged, this, [this] { TK_IndexChange(); });
    connect(VK_Index, &QSpinBox::valueChanged, this, [this] { TK_IndexChange(); });
    connect(Check_VKLog, &QCheckBox::toggled, this, [this] { Check_VKLogChange(); });
}

void TFOZARVAuswertung::createCurveSeries()
{
    // The series are created and the chart files loaded in one step of the shared curve charts; a file
    // that does not hold exactly the created series is refused and logged, and the series are bound by
    // their titles, so a file whose series the chart editor reordered binds each channel to its curves.
    m_curves->setUpSeries();
    bindCurveSeries();
}

void TFOZARVAuswertung::bindCurveSeries()
{
    m_curves->copySeries(Ser_TFalling, Ser_TRising, Ser_Vge);
}

void TFOZARVAuswertung::LoadCurveFiles()
{
    if (m_closed || m_curves->cleared())
        return;
    m_curves->setTransferLogarithmic(Check_VKLog->isChecked());
    TCurveLoadOptions options;
    // The client names a run's folder and files by its own safe-name rule: "DEMO-001" is in "DEMO001/".
    options.FileOf = [](const QString &number, int kind, int index) {
        return FindCurveFile(number, kind, index);
    };
    // A damaged file fails alone: the strip names it, the other files and the records still show.
    options.BadFile = [](const QString &text) {
        WriteLog(QStringLiteral("Error"), text);
        ShowError(text);
    };
    // A missing rising file leaves the falling curves drawn (a capture of one direction writes one file).
    options.MissingTempFileEmptiesOwnKindOnly = true;
    options.Draw.OnlyUsedChannels = true;
    options.Draw.Selection = nullptr;
    m_curves->loadCurveFiles(CurrentOrderNumber, TK_Index->value(), VK_Index->value(), options);
    // Only the channels the run uses are drawn. The curves of the others are emptied, the transfer
    // curves too: a curve kept from the run shown before would pass for this run's and set the scale.
    for (int c = 1; c <= ChannelCount; ++c)
        if (!ChannelUsed(c))
            for (const TChannelSeries *kind : {&Ser_TFalling, &Ser_TRising, &Ser_Vge})
                if (ChartSeries *s = (*kind)[size_t(c)])
                    s->clear();
    TK_chart->scheduleReplot();
    VK_Chart->scheduleReplot();
}

void TFOZARVAuswertung::DrawTempSeries(int kind)
{
    TCurveDrawOptions options;
    options.OnlyUsedChannels = false;
    m_curves->drawTempSeries(kind, options);
}

void TFOZARVAuswertung::DrawTransferSeries()
{
    TCurveDrawOptions options;
    options.OnlyUsedChannels = true;
    m_curves->drawTransferSeries(options);
}

void TFOZARVAuswertung::ClearTempSeries()
{
    m_curves->clearTempSeries();
}

void TFOZARVAuswertung::ClearTransferSeries()
{
    m_curves->clearTransferSeries();
}

void TFOZARVAuswertung::Check_VKLogChange()
{
    m_curves->setTransferLogarithmic(Check_VKLog->isChecked());
}

void TFOZARVAuswertung::TK_IndexChange()
{
    if (!ending())
        LoadCurveFiles();
}

void TFOZARVAuswertung::TAB_ZARVShow()
{
    for (QWidget *w : std::initializer_list<QWidget *>{Lab_ZARVAuswahl, ZARV_Kurven, BtnRohdaten, BtnRefresh})
        w->setVisible(true);
    Lab_AuswahlTempkurven->setVisible(false);
    Check_Tempkurve->setVisible(false);
}

void TFOZARVAuswertung::TAB_TKShow()
{
    Lab_AuswahlTempkurven->setVisible(true);
    Check_Tempkurve->setVisible(true);
    for (QWidget *w : std::initializer_list<QWidget *>{Lab_ZARVAuswahl, ZARV_Kurven, BtnRohdaten, BtnRefresh})
        w->setVisible(false);
}

void TFOZARVAuswertung::TAB_VKShow()
{
    for (QWidget *w : std::initializer_list<QWidget *>{Lab_ZARVAuswahl, ZARV_Kurven, BtnRohdaten, BtnRefresh,
                                                       Lab_AuswahlTempkurven, Check_Tempkurve})
        w->setVisible(false);
}
