// The characteristic-curve views of the main window: the temperature curves and the transfer curves that
// the client captured for the chosen run, read from the run's curve files.

#include "fozarvauswertung.h"

#include "curvestore.h"
#include "msgsink.h"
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

namespace {

// One colour per channel, the same for both temperature directions; the markers tell those apart. None
// equals the light panels of the two charts.
const QColor ChannelColours[ChannelCount] = {
    QColor(0xFF, 0x00, 0x00), QColor(0x00, 0x80, 0x00), QColor(0xB0, 0x80, 0x00), QColor(0x00, 0x00, 0xFF),
    QColor(0x00, 0x00, 0x00), QColor(0x80, 0x80, 0x80), QColor(0xFF, 0x00, 0xFF), QColor(0x00, 0x80, 0x80),
    QColor(0x00, 0x00, 0x80), QColor(0x80, 0x00, 0x00), QColor(0x00, 0xA0, 0x40), QColor(0x80, 0x00, 0x80),
    QColor(0x60, 0x60, 0x60), QColor(0x80, 0x80, 0x00), QColor(0x00, 0x90, 0xC0), QColor(0xFF, 0x80, 0x40),
    QColor(0x40, 0x00, 0x80), QColor(0x00, 0x40, 0x40)};

QSpinBox *indexSpin(QWidget *parent, const QString &name)
{
    auto *s = new QSpinBox(parent);
    s->setObjectName(name);
    s->setRange(1, 999);
    s->setValue(1);
    s->setKeyboardTracking(false);
    s->setFixedWidth(70);
    return s;
}

QString seriesTitle(const char *prefix, int channel)
{
    return QString::fromLatin1(prefix) + IntToStrZero(channel, 2);
}

// The store's points of one channel as the chart takes them: X = B, Y = A.
void storePoints(int channel, QVector<double> &x, QVector<double> &y)
{
    const TCurveChannel &c = CurveStore[size_t(channel)];
    const int n = qBound(0, c.count, MaxCurvePoints);
    x.resize(n);
    y.resize(n);
    for (int j = 1; j <= n; ++j) {
        x[j - 1] = c.B[size_t(j)];
        y[j - 1] = c.A[size_t(j)];
    }
}

} // namespace

void TFOZARVAuswertung::buildCurvePages()
{
    TAB_TK = new QWidget;
    TAB_TK->setObjectName(QStringLiteral("TAB_TK"));
    {
        auto *v = new QVBoxLayout(TAB_TK);
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("Datei-Index"), TAB_TK));
        TK_Index = indexSpin(TAB_TK, QStringLiteral("TK_Index"));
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
        VK_Index = indexSpin(TAB_VK, QStringLiteral("VK_Index"));
        row->addWidget(VK_Index);
        row->addStretch();
        v->addLayout(row);
        VK_Chart = new ChartView(TAB_VK);
        VK_Chart->setObjectName(QStringLiteral("VK_Chart"));
        v->addWidget(VK_Chart, 1);
    }
    for (ChartView *c : {TK_chart, VK_Chart}) {
        c->setTitleVisible(false);
        c->setLegendVisible(false);
        c->rightAxis()->setVisible(false);
        c->setZoomWithShift(true);
        ChartAxis *bottom = c->bottomAxis();
        bottom->setTitle(QStringLiteral("[mV]"));
        bottom->setLabelFormat(QStringLiteral("#,##0.0"));
        bottom->setIncrement(1);
        bottom->setStartPosition(2);
        bottom->setEndPosition(98);
        bottom->setLabelsAngle(90);
        ChartAxis *left = c->leftAxis();
        left->setLabelFormat(QStringLiteral("0.0"));
        left->setIncrement(0.1);
        left->setStartPosition(2);
        left->setEndPosition(98);
        left->setLineColor(Qt::blue);
        left->setLabelColor(Qt::blue);
        left->setTitleColor(Qt::blue);
        c->setGradient(true);
        connect(c, &ChartView::doubleClicked, this, [this, c] { chartDblClick(c); });
    }
    TK_chart->leftAxis()->setTitle(QStringLiteral("[°C]"));
    TK_chart->setPanelColor(QColor(128, 255, 128));
    VK_Chart->leftAxis()->setTitle(QStringLiteral("[µA]"));
    VK_Chart->setPanelColor(QColor(255, 255, 0));

    connect(TK_Index, &QSpinBox::valueChanged, this, [this] { TK_IndexChange(); });
    connect(VK_Index, &QSpinBox::valueChanged, this, [this] { TK_IndexChange(); });
    connect(Check_VKLog, &QCheckBox::toggled, this, [this] { Check_VKLogChange(); });
}

void TFOZARVAuswertung::createCurveSeries()
{
    auto setUp = [](ChartSeries *s, const QString &title, const QColor &colour, ChartPointerStyle style) {
        s->clear();
        s->setTitle(title);
        s->setColor(colour);
        s->setPointerVisible(true);
        s->setPointerSize(2);
        s->setPointerStyle(style);
        s->setActive(true);
        s->setStairs(false);
    };
    for (int j = 1; j <= ChannelCount; ++j) {
        const QColor colour = ChannelColours[j - 1];
        Ser_TFalling[size_t(j)] = TK_chart->addSeries(ChartSeriesKind::Line);
        setUp(Ser_TFalling[size_t(j)], seriesTitle("TFalling_", j), colour, ChartPointerStyle::DownTriangle);
        Ser_TRising[size_t(j)] = TK_chart->addSeries(ChartSeriesKind::Line);
        setUp(Ser_TRising[size_t(j)], seriesTitle("TRising_", j), colour, ChartPointerStyle::Triangle);
        Ser_Vge[size_t(j)] = VK_Chart->addSeries(ChartSeriesKind::HorizLine);
        setUp(Ser_Vge[size_t(j)], seriesTitle("Vge(th)_", j), colour, ChartPointerStyle::Rectangle);
    }
}

void TFOZARVAuswertung::loadCurveChartFile(ChartView *chart)
{
    // A file that cannot serve (damaged, of another chart, fewer series or series of other kinds) leaves
    // the chart as created; the chart layer logs why.
    chart->loadDefinition(chart->definitionPath());
}

// Each channel is bound to its series by title, so a file whose series the chart editor reordered still
// shows every channel's own curves; a title the file lost falls back to the created position.
void TFOZARVAuswertung::bindCurveSeries()
{
    auto byTitle = [](ChartView *chart, const QString &title, int position) -> ChartSeries * {
        for (int i = 0; i < chart->seriesCount(); ++i)
            if (chart->series(i)->title() == title)
                return chart->series(i);
        return chart->series(position);
    };
    for (int j = 1; j <= ChannelCount; ++j) {
        Ser_Vge[size_t(j)] = byTitle(VK_Chart, seriesTitle("Vge(th)_", j), j - 1);
        Ser_TFalling[size_t(j)] = byTitle(TK_chart, seriesTitle("TFalling_", j), 2 * (j - 1));
        Ser_TRising[size_t(j)] = byTitle(TK_chart, seriesTitle("TRising_", j), 2 * (j - 1) + 1);
    }
}

// One kind of curve file into its series. A file that cannot be read fails alone: the strip names it and
// its series are emptied, the others and the run's records are shown as they are.
bool TFOZARVAuswertung::loadKind(int kind, int index)
{
    bool loaded = false;
    const QString file = FindCurveFile(CurrentOrderNumber, kind, index);
    try {
        loaded = !file.isEmpty() && LoadCurveFile(file);
    } catch (const std::exception &e) {
        ShowError(QStringLiteral("Kurvendatei fehlerhaft: ") + file + QStringLiteral(" (") +
                  QString::fromUtf8(e.what()) + QLatin1Char(')'));
        WriteLog(QStringLiteral("Error"), QStringLiteral("Kurvendatei fehlerhaft: ") + file);
        ClearCurves();
        loaded = false;
    }
    if (kind == 3) {
        if (loaded)
            DrawTransferSeries();
        else
            ClearTransferSeries();
        return loaded;
    }
    if (loaded) {
        DrawTempSeries(kind);
        return true;
    }
    // A missing file empties its own direction only: a capture of the falling curve alone writes no
    // rising file, and its curves must still show.
    for (int i = 1; i <= ChannelCount; ++i) {
        ChartSeries *s = kind == 1 ? Ser_TFalling[size_t(i)] : Ser_TRising[size_t(i)];
        if (s)
            s->clear();
    }
    return false;
}

void TFOZARVAuswertung::LoadCurveFiles()
{
    if (m_closed)
        return;
    VK_Chart->leftAxis()->setLogarithmic(Check_VKLog->isChecked());
    loadKind(3, VK_Index->value());
    loadKind(1, TK_Index->value());
    loadKind(2, TK_Index->value());
    TK_chart->scheduleReplot();
    VK_Chart->scheduleReplot();
}

void TFOZARVAuswertung::DrawTempSeries(int kind)
{
    if (m_closed || (kind != 1 && kind != 2))
        return;
    QVector<double> x, y;
    for (int c = 1; c <= ChannelCount; ++c) {
        ChartSeries *s = kind == 1 ? Ser_TFalling[size_t(c)] : Ser_TRising[size_t(c)];
        if (!s)
            continue;
        storePoints(c, x, y);
        s->setPoints(x, y);
    }
}

void TFOZARVAuswertung::DrawTransferSeries()
{
    if (m_closed)
        return;
    QVector<double> x, y;
    for (int c = 1; c <= ChannelCount; ++c) {
        ChartSeries *s = Ser_Vge[size_t(c)];
        if (!s || !ChannelUsed(c))
            continue;
        storePoints(c, x, y);
        s->setPoints(x, y);
    }
}

void TFOZARVAuswertung::ClearTempSeries()
{
    for (int c = 1; c <= ChannelCount; ++c) {
        if (Ser_TFalling[size_t(c)])
            Ser_TFalling[size_t(c)]->clear();
        if (Ser_TRising[size_t(c)])
            Ser_TRising[size_t(c)]->clear();
    }
}

void TFOZARVAuswertung::ClearTransferSeries()
{
    for (int c = 1; c <= ChannelCount; ++c)
        if (Ser_Vge[size_t(c)])
            Ser_Vge[size_t(c)]->clear();
}

void TFOZARVAuswertung::Check_VKLogChange()
{
    VK_Chart->leftAxis()->setLogarithmic(Check_VKLog->isChecked());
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
