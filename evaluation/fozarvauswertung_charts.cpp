// The stacked time charts of the main window: U, Temp and I1-18 over elapsed hours or time stamps, the
// channel and curve-group choice, zoom following between the three charts, axis clicks and the editor.

#include "fozarvauswertung.h"

#include "chartcolor.h"
#include "charteditordialog.h"
#include "curvecharts.h"
#include "messagebox.h"
#include "setupax.h"
#include "xrinit.h"
#include "xrlib_ini.h"
#include "xrlib_str.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QListWidget>
#include <QMenu>
#include <QScopedValueRollback>
#include <QScreen>
#include <QSignalBlocker>
#include <QTabWidget>

namespace {

bool ticked(const QListWidget *list, int row)
{
    const QListWidgetItem *item = list->item(row);
    return item && item->checkState() == Qt::Checked;
}

} // namespace

void TFOZARVAuswertung::buildStackedCharts()
{
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    QAction *edit = PopupMenu1->addAction(QStringLiteral("Charteinstellung ändern"));
    edit->setObjectName(QStringLiteral("Bearbeiten1"));
    connect(edit, &QAction::triggered, this, [this] { Bearbeiten1Click(); });

    struct Design
    {
        ChartView **Chart;
        const char *Name;
        const char *Title;
        const char *AxisTitle;
        const char *AxisFormat;
        const char *BottomFormat;
    };
    const Design designs[] = {{&Chart_U, "Chart_U", "U", "[V]", "#,##0.00", "0.00"},
                              {&Chart_T, "Chart_T", "Temp", "[°C]", "", "###0.00"},
                              {&chart_I, "chart_I", "I1-18", "[µA]", "#,##0.00", "###0.00"}};
    for (const Design &d : designs) {
        auto *c = new ChartView(TAB_ZARV);
        c->setObjectName(QString::fromLatin1(d.Name));
        c->setTitle(QString::fromUtf8(d.Title));
        c->setTitleVisible(true);
        c->setLegendVisible(false);
        c->setZoomDirection(ChartZoomDirection::Horizontal);
        c->setPopupMenu(PopupMenu1);
        c->leftAxis()->setVisible(false);
        ChartAxis *a0 = c->addCustomAxis(false);
        ChartAxis *a1 = c->addCustomAxis(false);
        a0->setTitle(QString::fromUtf8(d.AxisTitle));
        a0->setLabelFormat(QString::fromLatin1(d.AxisFormat));
        // the second custom axis carries no series: it keeps its stored settings, but draws nothing
        a1->setVisible(false);
        ChartAxis *bottom = c->bottomAxis();
        bottom->setTitle(QStringLiteral("h"));
        bottom->setLabelsAngle(90);
        bottom->setLabelFormat(QString::fromLatin1(d.BottomFormat));
        *d.Chart = c;
        connect(c, &ChartView::zoomed, this, [this, c] { charts_Zoom(c); });
        connect(c, &ChartView::undoneZoom, this, [this, c] { charts_UndoZoom(c); });
        connect(c, &ChartView::axisClicked, this,
                [this, c](ChartAxis *axis, Qt::MouseButton button, Qt::KeyboardModifiers, QPoint pos) {
                    ChartAxisClick(c, axis, button, pos);
                });
        connect(c, &ChartView::doubleClicked, this, [this, c] { chartDblClick(c); });
    }
    auto fast = [](ChartView *c, const QString &title) {
        ChartSeries *s = c->addSeries(ChartSeriesKind::FastLine);
        s->setTitle(title);
        s->setVerticalAxis(c->customAxis(0));
        return s;
    };
    Ser_U1 = fast(Chart_U, QStringLiteral("U1"));
    Ser_U2 = fast(Chart_U, QStringLiteral("U2"));
    Ser_Temp = fast(Chart_T, QStringLiteral("Temp"));
    for (int i = 1; i <= ChannelCount; ++i)
        SeriesI[size_t(i)] = fast(chart_I, QStringLiteral("I%1").arg(i));
    Chart_T->hide();
    chart_I->hide();
}

// ---- values ----

void TFOZARVAuswertung::AssignSeriesValues(ChartSeries *series, const std::vector<double> &y,
                                           const std::vector<double> &x, qint32 n, bool dateTime)
{
    if (!series)
        return;
    n = qBound<qint32>(0, n, qint32(std::min(x.size(), y.size())));
    series->assignValues(y.data(), x.data(), n, dateTime);
}

void TFOZARVAuswertung::AssignMessdatenSeries()
{
    const std::vector<double> &x = Settings.Zeitspempel ? Values.Zeitpunkt : Values.ZeitStd;
    const bool dateTime = Settings.Zeitspempel;
    // The 21 series draw from the value arrays and share one set of keys: nothing of the run is copied.
    const qint32 n = qBound<qint32>(0, ValueCount, qint32(x.size()));
    const std::shared_ptr<const ChartKeys> keys = ChartKeys::fromArray(x.data(), n);
    auto assign = [&](ChartSeries *series, const std::vector<double> &y) {
        if (series && y.size() >= size_t(n))
            series->assignValues(y.data(), keys, dateTime);
        else if (series)
            AssignSeriesValues(series, y, x, n, dateTime);
    };
    assign(Ser_U1, Values.U1);
    assign(Ser_U2, Values.U2);
    assign(Ser_Temp, Values.Temp);
    for (int i = 1; i <= ChannelCount; ++i)
        assign(SeriesI[size_t(i)], Values.I[size_t(i)]);
    // A zoom belongs to the run it was made on: another run is shown whole, and the undo puts back the
    // time axes as they were before the zoom (the value axes follow the new run). A range or a label step
    // of hours means nothing on a date axis: a change of the time mode also lets the time axes scale to
    // the values again, with the step the chart chooses.
    const bool otherRun = CurrentOrder.AUFTRAGKEY != m_assignedRun;
    const bool otherMode = dateTime != m_assignedDateTime;
    if (otherRun || otherMode) {
        const QScopedValueRollback syncing(ZoomSyncActive, true);
        for (ChartView *c : StackedCharts) {
            if (c->isZoomed())
                c->undoZoom();
            if (otherMode) {
                c->bottomAxis()->setIncrement(0);
                c->bottomAxis()->setAutomatic(true);
            }
        }
        m_assignedDateTime = dateTime;
        m_assignedRun = CurrentOrder.AUFTRAGKEY;
    }
    Settings.ZeitspempelChanged = false;
}

// ---- selection ----

void TFOZARVAuswertung::ReadKurvenSelection()
{
    for (int j = 0; j < 3; ++j)
        ChartVisible[size_t(j)] = ticked(ZARV_Kurven, j);
    ApplyCurveSelection();
}

void TFOZARVAuswertung::ApplyCurveSelection()
{
    if (CurrentOrder.AUFTRAGKEY == 0 || m_closed)
        return;
    {
        const QSignalBlocker block(Kanaele);
        for (int i = 1; i <= ChannelCount && i <= Kanaele->count(); ++i) {
            QListWidgetItem *item = Kanaele->item(i - 1);
            const Qt::ItemFlags flags = CurrentOrder.ChannelUsedFlags[size_t(i)]
                                            ? (item->flags() | Qt::ItemIsEnabled)
                                            : (item->flags() & ~Qt::ItemIsEnabled);
            item->setFlags(flags);
        }
    }
    if (Settings.ZeitspempelChanged)
        AssignMessdatenSeries();
    for (ChartView *c : StackedCharts)
        c->setPanelColor(ChartColorFromTColor(Settings.FarbeChart));
    const bool u = ticked(ZARV_Kurven, 0), t = ticked(ZARV_Kurven, 1), currents = ticked(ZARV_Kurven, 2);
    Ser_U1->setActive(u);
    Ser_U2->setActive(u);
    Ser_Temp->setActive(t);
    Ser_Temp->setColor(ChartColorFromTColor(Settings.FarbeT));
    Ser_U1->setColor(ChartColorFromTColor(Settings.FarbeU));
    Ser_U2->setColor(ChartColorFromTColor(Settings.FarbeU));
    const bool rising = ticked(Check_Tempkurve, 0), falling = ticked(Check_Tempkurve, 1);
    const QColor colourI = ChartColorFromTColor(Settings.FarbeI);
    for (int i = 1; i <= ChannelCount; ++i) {
        const bool on = ChannelSelected[size_t(i)];
        if (ChartSeries *s = SeriesI[size_t(i)]) {
            s->setActive(currents && on);
            s->setColor(colourI);
        }
        if (ChartSeries *s = Ser_TFalling[size_t(i)])
            s->setActive(on && falling);
        if (ChartSeries *s = Ser_TRising[size_t(i)])
            s->setActive(on && rising);
        if (ChartSeries *s = Ser_Vge[size_t(i)])
            s->setActive(on);
    }
    TK_chart->scheduleReplot();
    VK_Chart->scheduleReplot();
    ArrangeCharts();
    for (int j = 0; j < 3; ++j) {
        ChartView *c = StackedCharts[size_t(j)];
        SetChartMargins(c, Settings.ChartMargins);
        // An axis without a range of the operator's takes the range of the values shown now, with a
        // little room so that no line runs along the frame; the copy then fixes it there, so a zoom does
        // not scan the values again.
        for (size_t nn : {size_t(2 * j + 1), size_t(2 * j + 2)}) {
            double lo = 0, hi = 0;
            ChartAxis *axis = SettingsAxes[nn];
            if (Settings.AxisFollowsValues[nn - 1] && axis && axis->calcAutoRange(lo, hi)) {
                const double room = (hi - lo) * 0.04;
                axis->setMinMax(lo - room, hi + room);
            }
        }
        CopyAxisSettings(SettingsAxes[size_t(2 * j + 1)], c->customAxis(0));
        CopyAxisSettings(SettingsAxes[size_t(2 * j + 2)], c->customAxis(1));
    }
}

void TFOZARVAuswertung::ArrangeCharts()
{
    if (!TAB_ZARV)
        return;
    m_arrangePending = false;
    // A hidden page has no size of its own yet (or an old one): every chart resized to it would be
    // drawn anew for nothing. The page arranges its charts when it is shown.
    if (!TAB_ZARV->isVisible()) {
        m_arrangeWhenShown = true;
        return;
    }
    m_arrangeWhenShown = false;
    // A setting given again draws the chart again: only what changes is set.
    auto set = [](ChartAxis *axis, bool (ChartAxis::*get)() const, void (ChartAxis::*put)(bool), bool on) {
        if ((axis->*get)() != on)
            (axis->*put)(on);
    };
    int n = 0;
    for (bool v : ChartVisible)
        n += v ? 1 : 0;
    const int H = TAB_ZARV->height();
    const int W = TAB_ZARV->width();
    if (n > 0) {
        // a tiny page must not give negative heights
        const int h = std::max(0, H / n - 10);
        int top = 1;
        int previousBottom = 1;
        for (int j = 0; j < 3; ++j) {
            ChartView *c = StackedCharts[size_t(j)];
            if (!ChartVisible[size_t(j)]) {
                c->hide();
                continue;
            }
            --n;
            ChartAxis *bottom = c->bottomAxis();
            int height = 0;
            if (n > 0) {
                height = h;
                set(bottom, &ChartAxis::labelsVisible, &ChartAxis::setLabelsVisible, false);
                set(bottom, &ChartAxis::ticksVisible, &ChartAxis::setTicksVisible, false);
                set(bottom, &ChartAxis::titleVisible, &ChartAxis::setTitleVisible, false);
                set(bottom, &ChartAxis::minorTicksVisible, &ChartAxis::setMinorTicksVisible, false);
                set(bottom, &ChartAxis::innerTicksVisible, &ChartAxis::setInnerTicksVisible, false);
                set(bottom, &ChartAxis::tickOnLabelsOnly, &ChartAxis::setTickOnLabelsOnly, false);
            } else {
                height = std::max(0, H - previousBottom);
                set(bottom, &ChartAxis::ticksVisible, &ChartAxis::setTicksVisible, true);
                set(bottom, &ChartAxis::labelsVisible, &ChartAxis::setLabelsVisible, true);
                set(bottom, &ChartAxis::titleVisible, &ChartAxis::setTitleVisible, true);
            }
            set(bottom, &ChartAxis::gridDotted, &ChartAxis::setGridDotted, true);
            set(bottom, &ChartAxis::gridVisible, &ChartAxis::setGridVisible, true);
            set(bottom, &ChartAxis::isVisible, &ChartAxis::setVisible, true);
            if (c->legendVisible())
                c->setLegendVisible(false);
            // a chart that is shown or resized draws itself at its new size
            c->setGeometry(0, top, W, height);
            previousBottom = top + height;
            top += h;
            CurrentAxis = bottom;
            c->show();
        }
    } else {
        for (ChartView *c : StackedCharts)
            c->hide();
    }
}

void TFOZARVAuswertung::SetChartMargins(ChartView *chart, const QMargins &margins)
{
    if (chart)
        chart->setChartMargins(margins);
}

void TFOZARVAuswertung::CopyAxisSettings(ChartAxis *source, ChartAxis *target)
{
    if (!source || !target)
        return;
    // "The range last computed" must be the range of the series the axis shows now, not the one of the
    // last drawing: the values may have been assigned since.
    if (source->automatic())
        source->adjustAutoRange();
    // Read first: source and target are usually the same axis.
    const double minimum = source->minimum(), maximum = source->maximum();
    target->setMinMax(minimum, maximum);
    target->setIncrement(source->increment());
    target->setAutomatic(source->automatic());
    target->setLabelFormat(source->labelFormat());
    target->setTitle(source->title());
    const QColor colour = source->titleColor();
    target->setTitleColor(colour);
    target->setLabelColor(colour);
    target->setLineColor(colour);
    target->setGridColor(colour);
    target->setTickColor(colour);
    target->setMinorGridColor(colour);
    target->setStartPosition(source->startPosition());
    target->setEndPosition(source->endPosition());
    target->setGridDotted(true);
    target->setGridVisible(true);
}

void TFOZARVAuswertung::SyncBottomAxes()
{
    if (!CurrentAxis || !CurrentAxis->isHorizontal() || !CurrentChart ||
        std::find(StackedCharts.begin(), StackedCharts.end(), CurrentChart) == StackedCharts.end())
        return;
    const bool automatic = CurrentAxis->automatic();
    const double minimum = CurrentAxis->minimum(), maximum = CurrentAxis->maximum();
    const double start = CurrentAxis->startPosition(), end = CurrentAxis->endPosition();
    for (ChartView *c : StackedCharts) {
        ChartAxis *bottom = c->bottomAxis();
        if (automatic) {
            bottom->setAutomatic(true);
            bottom->adjustAutoRange();
        } else {
            bottom->setMinMax(minimum, maximum);
        }
        bottom->setStartPosition(start);
        bottom->setEndPosition(end);
        c->scheduleReplot();
    }
}

void TFOZARVAuswertung::OnAxisSetupChange()
{
    SyncBottomAxes();
}

void TFOZARVAuswertung::OnChartSetupChange()
{
    ApplyCurveSelection();
}

// ---- lists ----

void TFOZARVAuswertung::ZARV_KurvenClickCheck()
{
    ReadKurvenSelection();
}

void TFOZARVAuswertung::KanaeleClickCheck()
{
    QWidget *page = Tab_Control->currentWidget();
    int changed = -1;
    for (int i = 1; i <= ChannelCount && i <= Kanaele->count(); ++i)
        if (ticked(Kanaele, i - 1) != ChannelSelected[size_t(i)])
            changed = i; // the highest one
    if (togglemode->isChecked() && changed > 0) {
        const bool others = !ticked(Kanaele, changed - 1);
        const QSignalBlocker block(Kanaele);
        for (int i = 1; i <= Kanaele->count(); ++i)
            if (i != changed)
                Kanaele->item(i - 1)->setCheckState(others ? Qt::Checked : Qt::Unchecked);
    }
    for (int i = 1; i <= ChannelCount && i <= Kanaele->count(); ++i)
        ChannelSelected[size_t(i)] = ticked(Kanaele, i - 1);
    ApplyCurveSelection();
    if (page)
        Tab_Control->setCurrentWidget(page);
}

void TFOZARVAuswertung::Button4Click()
{
    {
        const QSignalBlocker block(Kanaele);
        for (int i = 0; i < Kanaele->count(); ++i)
            Kanaele->item(i)->setCheckState(Qt::Checked);
    }
    for (int i = 1; i <= ChannelCount; ++i)
        ChannelSelected[size_t(i)] = ticked(Kanaele, i - 1);
    ApplyCurveSelection();
}

void TFOZARVAuswertung::Button3Click()
{
    {
        const QSignalBlocker block(Kanaele);
        for (int i = 0; i < Kanaele->count(); ++i)
            Kanaele->item(i)->setCheckState(Qt::Unchecked);
    }
    for (int i = 1; i <= ChannelCount; ++i)
        ChannelSelected[size_t(i)] = ticked(Kanaele, i - 1);
    ApplyCurveSelection();
}

// ---- zoom ----

void TFOZARVAuswertung::charts_Zoom(ChartView *sender)
{
    if (ZoomSyncActive || !sender)
        return;
    const QScopedValueRollback syncing(ZoomSyncActive, true);
    // The plot areas start at different x (labels of different widths): the partners take the same time
    // range, not the same pixels.
    const double minimum = sender->bottomAxis()->minimum();
    const double maximum = sender->bottomAxis()->maximum();
    for (ChartView *c : StackedCharts)
        if (c != sender)
            c->zoomToBottomRange(minimum, maximum);
}

void TFOZARVAuswertung::charts_UndoZoom(ChartView *sender)
{
    if (ZoomSyncActive || !sender)
        return;
    const QScopedValueRollback syncing(ZoomSyncActive, true);
    for (ChartView *c : StackedCharts)
        if (c != sender)
            c->undoZoom();
}

// ---- axis clicks, editor, pop-up ----

void TFOZARVAuswertung::ChartAxisClick(ChartView *sender, ChartAxis *axis, Qt::MouseButton button, QPoint pos)
{
    CurrentChart = sender;
    CurrentAxis = axis;
    if (button != Qt::LeftButton || !axis || !sender)
        return;
    const QPoint screen = sender->mapToGlobal(pos);
    const QSize size = m_hooks.AxisDialogSize ? m_hooks.AxisDialogSize() : QSize(0, 0);
    const QScreen *s = sender->screen() ? sender->screen() : QGuiApplication::primaryScreen();
    const int workHeight = s ? s->availableGeometry().height() : 0;
    const QPoint place = TFoSetupAx::placeBesideClick(axis->isOtherSide(), screen, size, workHeight);
    const int left = place.x();
    const int top = place.y();
    if (!m_hooks.EditAxis)
        return;
    if (axis->isHorizontal()) {
        m_hooks.EditAxis([this] { OnAxisSetupChange(); }, CurrentAxis, left, top);
        return;
    }
    // An axis that follows the values is automatic: the dialog shows it so.
    size_t edited = 0;
    for (size_t nn = 1; nn < SettingsAxes.size(); ++nn)
        if (SettingsAxes[nn] == axis)
            edited = nn;
    if (edited && Settings.AxisFollowsValues[edited - 1])
        axis->setAutomatic(true);
    m_hooks.EditAxis({}, axis, left, top);
    if (ending())
        return;
    // "automatisch" left ticked: it goes on following the values; a range typed or dragged: it keeps it.
    if (edited)
        Settings.AxisFollowsValues[edited - 1] = axis->automatic();
    for (int j = 0; j < 3; ++j) {
        ChartView *c = StackedCharts[size_t(j)];
        CopyAxisSettings(c->customAxis(0), SettingsAxes[size_t(2 * j + 1)]);
        CopyAxisSettings(c->customAxis(1), SettingsAxes[size_t(2 * j + 2)]);
    }
    SaveChartSettings();
}

void TFOZARVAuswertung::chartDblClick(ChartView *sender)
{
    if (!sender || ending())
        return;
    QString error;
    bool saved = true;
    if (sender == TK_chart || sender == VK_Chart) {
        saved = m_curves->editChart(sender, this, &error);
    } else {
        ChartEditorDialog::editChart(sender, this);
        if (m_closed)
            return;
        sender->setZoomAllowed(true);
        saved = sender->saveDefinition(sender->definitionPath(), &error);
    }
    if (!saved && !m_closed)
        ShowMessageBox(QStringLiteral("Chartdatei kann nicht geschrieben werden: ") +
                           sender->definitionPath() + QStringLiteral(" (") + error + QLatin1Char(')'),
                       TMsgIcon::Warning);
}

void TFOZARVAuswertung::Bearbeiten1Click()
{
    if (m_hooks.EditChartSettings && !ending())
        m_hooks.EditChartSettings(*this);
}
