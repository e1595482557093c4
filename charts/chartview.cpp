#include "chartview.h"

#include "chartgraph.h"
#include "xrinit.h"
#include "xrlib_log.h"

#include <qcustomplot.h>

#include <QCoreApplication>
#include <QFile>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QRubberBand>
#include <QSaveFile>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// A drag shorter than this is a click, not a zoom.
constexpr int MinimumZoomPixels = 16;

} // namespace

struct ChartView::LeftEdge
{
    QPointer<QCPMarginGroup> Group;
    QList<QPointer<ChartView>> Charts;
};

ChartView::ChartView(QWidget *parent) : QWidget(parent), m_plot(new QCustomPlot(this))
{
    // The plot queues its first drawing as it is made, at its default size and whether it is shown or
    // not; a window sets its charts up and arranges them before they are on the screen. The chart is
    // drawn once it is shown, at the size it has then.
    QCoreApplication::removePostedEvents(m_plot, QEvent::MetaCall);
    m_replotDue = true;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_plot);
    m_plot->setInteractions(QCP::Interactions());
    // No "no antialiasing on drag": the library then draws the whole chart once more after every release
    // of the mouse, a second full drawing of a zoom with a million points per series. The time series
    // draw without antialiasing anyway.
    // the chart's own layout, not the library's, decides where the title goes
    m_plot->plotLayout()->setMargins(QMargins());

    QCPAxisRect *rect = m_plot->axisRect();
    m_left = new ChartAxis(this, rect->axis(QCPAxis::atLeft), ChartAxis::Kind::Left, -1, false);
    m_bottom = new ChartAxis(this, rect->axis(QCPAxis::atBottom), ChartAxis::Kind::Bottom, -1, false);
    m_right = new ChartAxis(this, rect->axis(QCPAxis::atRight), ChartAxis::Kind::Right, -1, true);
    m_top = new ChartAxis(this, rect->axis(QCPAxis::atTop), ChartAxis::Kind::Top, -1, true);
    m_right->setVisible(false);
    m_top->setVisible(false);

    connect(m_plot, &QCustomPlot::beforeReplot, this, &ChartView::beforeReplot);
    connect(m_plot, &QCustomPlot::afterReplot, this, &ChartView::afterReplot);
    // The mouse reaches the chart before the library (eventFilter).
    m_plot->installEventFilter(this);
    connect(m_plot, &QCustomPlot::mouseDoubleClick, this, [this](QMouseEvent *) { emit doubleClicked(); });
    connect(m_plot, &QCustomPlot::axisClick, this,
            [this](QCPAxis *axis, QCPAxis::SelectablePart, QMouseEvent *event) { onAxisClick(axis, event); });
    m_plot->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_plot, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        if (!m_popup)
            return;
        if (m_panning) {
            m_menuDeferred = true;
            m_menuPos = pos;
            return;
        }
        if (std::exchange(m_menuSuppressed, false))
            return; // the request that follows the release of a pan
        m_popup->popup(m_plot->mapToGlobal(pos));
    });
    applyChartSettings();
}

ChartView::~ChartView()
{
    // the series remove their graphs from the plot, so they go first
    qDeleteAll(m_series);
    m_series.clear();
    delete m_plot;
    m_plot = nullptr;
}

ChartAxis *ChartView::addCustomAxis(bool otherSide)
{
    QCPAxis *axis = m_plot->axisRect()->addAxis(otherSide ? QCPAxis::atRight : QCPAxis::atLeft);
    auto *custom = new ChartAxis(this, axis, ChartAxis::Kind::Custom, int(m_custom.size()), otherSide);
    m_custom.append(custom);
    scheduleReplot();
    return custom;
}

ChartAxis *ChartView::customAxis(int i) const
{
    return i >= 0 && i < m_custom.size() ? m_custom[i] : nullptr;
}

QList<ChartAxis *> ChartView::axes() const
{
    return QList<ChartAxis *>{m_left, m_bottom, m_right, m_top} + m_custom;
}

void ChartView::removeCustomAxes(int keep)
{
    while (m_custom.size() > keep) {
        ChartAxis *axis = m_custom.takeLast();
        for (ChartSeries *s : std::as_const(m_series))
            if (s->verticalAxis() == axis)
                s->setVerticalAxis(m_left);
        QCPAxis *drawn = axis->qcpAxis();
        delete axis;
        m_plot->axisRect()->removeAxis(drawn);
    }
}

ChartSeries *ChartView::addSeries(ChartSeriesKind kind)
{
    auto *s = new ChartSeries(this, kind, m_bottom, m_left);
    m_series.append(s);
    return s;
}

ChartSeries *ChartView::series(int i) const
{
    return i >= 0 && i < m_series.size() ? m_series[i] : nullptr;
}

int ChartView::seriesIndex(const ChartSeries *series) const
{
    return int(m_series.indexOf(const_cast<ChartSeries *>(series)));
}

void ChartView::moveSeries(int from, int to)
{
    if (from < 0 || from >= m_series.size() || to < 0 || to >= m_series.size() || from == to)
        return;
    m_series.move(from, to);
    // re-adding each graph to its layer in list order makes the list the drawing order
    for (ChartSeries *s : std::as_const(m_series))
        s->graph()->setLayer(s->graph()->layer());
    scheduleReplot();
}

void ChartView::clearChart()
{
    qDeleteAll(m_series);
    m_series.clear();
    m_zoomed = false;
    m_unzoomed.clear();
    scheduleReplot();
}

void ChartView::setTitle(const QString &title)
{
    m_s.Title = title;
    applyChartSettings();
}

void ChartView::setTitleVisible(bool on)
{
    m_s.TitleVisible = on;
    applyChartSettings();
}

void ChartView::setLegendVisible(bool on)
{
    m_s.LegendVisible = on;
    applyChartSettings();
}

void ChartView::setPanelColor(const QColor &color)
{
    m_s.PanelColor = color;
    applyChartSettings();
}

void ChartView::setPlotAreaColor(const QColor &color)
{
    m_s.PlotAreaColor = color;
    applyChartSettings();
}

void ChartView::setPopupMenu(QMenu *menu)
{
    m_popup = menu;
}

QMenu *ChartView::popupMenu() const
{
    return m_popup.data();
}

void ChartView::setGradient(bool on)
{
    m_s.Gradient = on;
    applyChartSettings();
}

void ChartView::setChartMargins(const QMargins &margins)
{
    m_s.Margins = margins;
    applyChartSettings();
}

ChartSettings ChartView::chartSettings() const
{
    ChartSettings s = m_s;
    s.Name = objectName();
    return s;
}

void ChartView::setChartSettings(const ChartSettings &settings)
{
    m_s = settings;
    m_s.Name.clear(); // the component name stays the widget's own
    applyChartSettings();
}

void ChartView::setZoomAllowed(bool on)
{
    m_s.ZoomAllowed = on;
}

void ChartView::setZoomDirection(ChartZoomDirection direction)
{
    m_s.ZoomDirection = direction;
}

void ChartView::setZoomWithShift(bool on)
{
    m_s.ZoomWithShift = on;
}

void ChartView::applyChartSettings()
{
    auto *title = static_cast<QCPTextElement *>(m_titleElement);
    const bool showTitle = m_s.TitleVisible && !m_s.Title.isEmpty();
    if (showTitle && !title) {
        m_plot->plotLayout()->insertRow(0);
        title =
            new QCPTextElement(m_plot, m_s.Title, QFont(QStringLiteral("Liberation Sans"), 10, QFont::Bold));
        m_plot->plotLayout()->addElement(0, 0, title);
        m_titleElement = title;
    } else if (!showTitle && title) {
        m_plot->plotLayout()->remove(title);
        m_plot->plotLayout()->simplify();
        m_titleElement = title = nullptr;
    }
    if (title) {
        title->setText(m_s.Title);
        title->setTextColor(readableOnPanel(Qt::black));
    }
    m_plot->legend->setVisible(m_s.LegendVisible);
    if (m_s.Gradient) {
        QLinearGradient gradient(0, 0, 0, 1);
        gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
        gradient.setColorAt(0, m_s.PanelColor.lighter(140));
        gradient.setColorAt(1, m_s.PanelColor);
        m_plot->setBackground(QBrush(gradient));
    } else {
        m_plot->setBackground(QBrush(m_s.PanelColor));
    }
    m_plot->axisRect()->setBackground(QBrush(m_s.PlotAreaColor));
    m_plot->plotLayout()->setMargins(m_s.Margins);
    // the axes' texts follow the panel they are drawn on
    for (ChartAxis *axis : axes())
        axis->apply();
    scheduleReplot();
}

// Texts in a colour too close to the panel's would vanish, as black labels do on the black panel of a
// first start. They are drawn in black or white instead; the colour set stays (the settings and the
// chart definition keep it). Closeness is the contrast ratio of the two relative luminances.
QColor ChartView::readableOnPanel(const QColor &text) const
{
    auto luminance = [](const QColor &c) {
        auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    auto contrast = [](double a, double b) { return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05); };
    const double panel = luminance(m_s.PanelColor);
    if (contrast(panel, luminance(text)) >= 3.0)
        return text;
    return contrast(panel, 1.0) > contrast(panel, 0.0) ? QColor(Qt::white) : QColor(Qt::black);
}

QRect ChartView::plotRect() const
{
    return m_plot->axisRect()->rect();
}

void ChartView::setPointReduction(bool on)
{
    if (m_pointReduction == on)
        return;
    m_pointReduction = on;
    for (ChartSeries *s : std::as_const(m_series))
        s->applyStyle();
}

void ChartView::refresh()
{
    m_plot->replot(QCustomPlot::rpImmediateRefresh);
}

bool ChartView::saveToPng(const QString &fileName)
{
    refresh();
    return grab().save(fileName, "PNG");
}

QWidget *ChartView::canvas() const
{
    return m_plot;
}

void ChartView::scheduleReplot()
{
    // ranges set while the chart prepares a drawing must not ask for another drawing
    if (!m_plot || m_inReplot || m_replotDue)
        return;
    m_replotDue = true;
    QTimer::singleShot(0, this, [this] { replotIfDue(); });
}

void ChartView::replotIfDue()
{
    // A chart that is not on the screen is drawn when it is shown, at the size it has then: the charts
    // of a window are set up before the window arranges them, and a page not shown has no size yet.
    if (!m_replotDue || !m_plot || !isVisible())
        return;
    m_plot->replot();
}

void ChartView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    joinLeftEdge(true);
    if (m_replotDue)
        QTimer::singleShot(0, this, [this] { replotIfDue(); });
}

void ChartView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // hidden by the window, not only with its page
    if (isHidden())
        joinLeftEdge(false);
}

void ChartView::shareLeftEdge(const QList<ChartView *> &charts)
{
    if (charts.isEmpty())
        return;
    auto edge = QSharedPointer<LeftEdge>::create();
    edge->Group = new QCPMarginGroup(charts.first()->m_plot);
    for (ChartView *c : charts) {
        c->m_leftEdge = edge;
        edge->Charts.append(c);
    }
    for (ChartView *c : charts)
        c->joinLeftEdge(!c->isHidden());
}

void ChartView::joinLeftEdge(bool on)
{
    if (!m_leftEdge || !m_leftEdge->Group || !m_plot)
        return;
    QCPAxisRect *rect = m_plot->axisRect();
    QCPMarginGroup *wanted = on ? m_leftEdge->Group.data() : nullptr;
    if (rect->marginGroup(QCP::msLeft) == wanted)
        return;
    rect->setMarginGroup(QCP::msLeft, wanted);
    // the others lay out again with or without this chart's labels
    for (ChartView *c : std::as_const(m_leftEdge->Charts))
        if (c)
            c->scheduleReplot();
}

void ChartView::beforeReplot()
{
    m_inReplot = true;
    for (ChartAxis *axis : axes())
        axis->adjustAutoRange();
    // The library chooses the ticks before it lays the plot out, for the plot area as it was laid out the
    // last time: at the first drawing, an area of no size. Laid out once beforehand, the first drawing
    // gets the ticks of its real size.
    if (m_plot->axisRect()->rect().isEmpty() && !m_plot->viewport().isEmpty()) {
        QCPLayoutGrid *layout = m_plot->plotLayout();
        layout->setOuterRect(m_plot->viewport());
        for (auto phase :
             {QCPLayoutElement::upPreparation, QCPLayoutElement::upMargins, QCPLayoutElement::upLayout})
            layout->update(phase);
    }
    m_inReplot = false;
}

void ChartView::afterReplot()
{
    // Any drawing, whatever asked for it (a resize draws at once), is the one that was due.
    m_replotDue = false;
    // A chart whose labels widened or narrowed the shared left edge moves the others' plot areas too.
    if (m_leftEdge && m_plot->axisRect()->marginGroup(QCP::msLeft)) {
        const int left = m_plot->axisRect()->margins().left();
        for (ChartView *c : std::as_const(m_leftEdge->Charts))
            if (c && c != this && c->m_plot && c->m_plot->axisRect()->marginGroup(QCP::msLeft) &&
                c->m_plot->axisRect()->margins().left() != left)
                c->scheduleReplot();
    }
}

bool ChartView::seriesRange(const ChartAxis *axis, double &lo, double &hi) const
{
    bool found = false;
    for (const ChartSeries *s : m_series) {
        if (!s->isActive())
            continue;
        double a = 0, b = 0;
        bool ok = false;
        if (s->horizontalAxis() == axis)
            ok = s->xRange(a, b, axis->logarithmic());
        else if (s->verticalAxis() == axis)
            ok = s->yRange(a, b, axis->logarithmic());
        if (!ok)
            continue;
        lo = found ? std::min(lo, a) : a;
        hi = found ? std::max(hi, b) : b;
        found = true;
    }
    return found;
}

QVector<double> ChartView::pointValues(const ChartAxis *axis) const
{
    QVector<double> values;
    for (const ChartSeries *s : m_series) {
        if (!s->isActive())
            continue;
        const bool horizontal = s->horizontalAxis() == axis;
        if (!horizontal && s->verticalAxis() != axis)
            continue;
        const int n = s->count();
        for (int i = 0; i < n; ++i)
            values.append(horizontal ? s->xValue(i) : s->yValue(i));
    }
    return values;
}

void ChartView::zoomToRect(const QRect &pixels)
{
    if (plotRect().isEmpty())
        refresh(); // the pixel mapping exists once the chart was laid out
    const QRect r = pixels.normalized();
    saveUnzoomed(m_s.ZoomDirection != ChartZoomDirection::Vertical,
                 m_s.ZoomDirection != ChartZoomDirection::Horizontal);
    if (m_s.ZoomDirection != ChartZoomDirection::Vertical)
        for (ChartAxis *axis : {m_bottom, m_top})
            axis->setMinMax(axis->pixelToValue(r.left()), axis->pixelToValue(r.right()));
    if (m_s.ZoomDirection != ChartZoomDirection::Horizontal)
        for (ChartAxis *axis : axes())
            if (!axis->isHorizontal())
                axis->setMinMax(axis->pixelToValue(r.bottom()), axis->pixelToValue(r.top()));
    m_zoomed = true;
    m_zoomRect = r;
    emit zoomed();
}

// Only the axes a zoom moves are kept for its undo: the others may change while the chart is zoomed (the
// value axes take the range of another run), and the undo must not take that back.
void ChartView::saveUnzoomed(bool horizontal, bool vertical)
{
    if (m_zoomed)
        return;
    m_unzoomed.clear();
    for (ChartAxis *axis : axes())
        if (axis->isHorizontal() ? horizontal : vertical)
            m_unzoomed.append({axis, axis->settings()});
}

void ChartView::zoomToBottomRange(double minimum, double maximum)
{
    if (!std::isfinite(minimum) || !std::isfinite(maximum))
        return;
    if (plotRect().isEmpty())
        refresh();
    saveUnzoomed(true, false);
    // the top axis keeps its own scale: it takes the values at the same pixels
    const double left = m_bottom->valueToPixel(minimum);
    const double right = m_bottom->valueToPixel(maximum);
    const double topLo = m_top->pixelToValue(left);
    const double topHi = m_top->pixelToValue(right);
    m_bottom->setMinMax(minimum, maximum);
    m_top->setMinMax(topLo, topHi);
    m_zoomed = true;
    m_zoomRect = QRect(QPoint(int(std::lround(std::min(left, right))), plotRect().top()),
                       QPoint(int(std::lround(std::max(left, right))), plotRect().bottom()));
    emit zoomed();
}

void ChartView::undoZoom()
{
    if (m_zoomed) {
        const QList<ChartAxis *> current = axes();
        for (const auto &[axis, saved] : std::as_const(m_unzoomed)) {
            if (!current.contains(axis))
                continue;
            // only the range returns; other edits made while zoomed stay
            axis->restoreRange(saved.Minimum, saved.Maximum, saved.Automatic);
        }
        m_unzoomed.clear();
        m_zoomed = false;
    }
    emit undoneZoom();
}

bool ChartView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_plot)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        onMousePress(static_cast<QMouseEvent *>(event));
        // A zoom or a pan is the chart's own from its press to its release. The library does not see it:
        // at a press it asks every graph whether it lies under the mouse, for its click signals, and with a
        // million points per series that was a good part of a zoom's time.
        m_ownDrag = m_dragging || m_panning;
        return m_ownDrag;
    case QEvent::MouseMove:
        onMouseMove(static_cast<QMouseEvent *>(event));
        return m_ownDrag;
    case QEvent::MouseButtonRelease: {
        const bool own = std::exchange(m_ownDrag, false);
        onMouseRelease(static_cast<QMouseEvent *>(event));
        return own;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void ChartView::onMousePress(QMouseEvent *event)
{
    m_dragging = false;
    m_menuSuppressed = false;
    if (event->button() == Qt::RightButton && m_panAllowed && plotRect().contains(event->pos())) {
        m_panning = true;
        m_panMoved = false;
        m_menuDeferred = false;
        m_panLast = event->pos();
        return;
    }
    if (event->button() != Qt::LeftButton || !m_s.ZoomAllowed)
        return;
    if (m_s.ZoomWithShift && !(event->modifiers() & Qt::ShiftModifier))
        return;
    if (!plotRect().contains(event->pos()))
        return;
    m_dragging = true;
    m_dragStart = event->pos();
    if (!m_band)
        m_band = new QRubberBand(QRubberBand::Rectangle, m_plot);
    m_band->setGeometry(QRect(m_dragStart, QSize()));
    m_band->show();
}

void ChartView::onMouseMove(QMouseEvent *event)
{
    if (m_panning && event->pos().x() != m_panLast.x()) {
        if (!m_panMoved) {
            saveUnzoomed(true, false);
            m_zoomed = true;
            m_panMoved = true;
        }
        // the values under the mouse stay under it: the range moves against the drag
        for (ChartAxis *axis : {m_bottom, m_top}) {
            const double shift = axis->pixelToValue(m_panLast.x()) - axis->pixelToValue(event->pos().x());
            axis->setMinMax(axis->minimum() + shift, axis->maximum() + shift);
        }
        m_panLast = event->pos();
        scheduleReplot();
        emit panned();
        return;
    }
    if (m_dragging && m_band)
        m_band->setGeometry(QRect(m_dragStart, event->pos()).normalized());
}

void ChartView::onMouseRelease(QMouseEvent *event)
{
    const QPoint end = event->pos();
    if (m_panning && event->button() == Qt::RightButton) {
        m_panning = false;
        const bool deferred = std::exchange(m_menuDeferred, false);
        if (m_panMoved) {
            m_menuSuppressed = !deferred; // the platform asks for the menu after the release
            return;
        }
        if (deferred && m_popup)
            m_popup->popup(m_plot->mapToGlobal(m_menuPos));
    }
    if (!m_dragging) {
        emit clicked(end);
        return;
    }
    m_dragging = false;
    if (m_band)
        m_band->hide();
    const int dx = end.x() - m_dragStart.x();
    const int dy = end.y() - m_dragStart.y();
    int distance = 0;
    bool forward = false;
    switch (m_s.ZoomDirection) {
    case ChartZoomDirection::Horizontal:
        distance = std::abs(dx);
        forward = dx > 0;
        break;
    case ChartZoomDirection::Vertical:
        distance = std::abs(dy);
        forward = dy > 0;
        break;
    case ChartZoomDirection::Both:
        distance = std::max(std::abs(dx), std::abs(dy));
        forward = dx > 0 && dy > 0;
        break;
    }
    if (distance < MinimumZoomPixels) {
        emit clicked(end);
        return;
    }
    if (forward)
        zoomToRect(QRect(m_dragStart, end));
    else
        undoZoom();
}

void ChartView::onAxisClick(QCPAxis *axis, QMouseEvent *event)
{
    for (ChartAxis *a : axes())
        if (a->qcpAxis() == axis) {
            emit axisClicked(a, event->button(), event->modifiers(), event->pos());
            return;
        }
}

ChartAxis *ChartView::axisByName(const QString &name) const
{
    if (name.compare(QLatin1String("Left"), Qt::CaseInsensitive) == 0)
        return m_left;
    if (name.compare(QLatin1String("Right"), Qt::CaseInsensitive) == 0)
        return m_right;
    if (name.compare(QLatin1String("Bottom"), Qt::CaseInsensitive) == 0)
        return m_bottom;
    if (name.compare(QLatin1String("Top"), Qt::CaseInsensitive) == 0)
        return m_top;
    if (name.startsWith(QLatin1String("Custom"), Qt::CaseInsensitive)) {
        bool ok = false;
        const int i = name.mid(6).toInt(&ok);
        if (ok)
            return customAxis(i);
    }
    return nullptr;
}

ChartDefinition ChartView::definition() const
{
    ChartDefinition d;
    d.Chart = chartSettings();
    d.LeftAxis = m_left->settings();
    d.BottomAxis = m_bottom->settings();
    d.RightAxis = m_right->settings();
    d.TopAxis = m_top->settings();
    for (const ChartAxis *axis : m_custom)
        d.CustomAxes.append({axis->isOtherSide(), axis->settings()});
    for (const ChartSeries *s : m_series)
        d.Series.append(s->settings());
    return d;
}

void ChartView::applyDefinition(const ChartDefinition &definition)
{
    m_zoomed = false;
    m_unzoomed.clear();
    qDeleteAll(m_series);
    m_series.clear();

    setChartSettings(definition.Chart);
    m_left->setSettings(definition.LeftAxis);
    m_bottom->setSettings(definition.BottomAxis);
    m_right->setSettings(definition.RightAxis);
    m_top->setSettings(definition.TopAxis);

    // custom axes are kept where the side matches, so references the window holds stay valid
    int keep = 0;
    while (keep < m_custom.size() && keep < definition.CustomAxes.size() &&
           m_custom[keep]->isOtherSide() == definition.CustomAxes[keep].OtherSide)
        ++keep;
    removeCustomAxes(keep);
    for (int i = 0; i < definition.CustomAxes.size(); ++i) {
        ChartAxis *axis =
            i < m_custom.size() ? m_custom[i] : addCustomAxis(definition.CustomAxes[i].OtherSide);
        axis->setSettings(definition.CustomAxes[i].Settings);
    }

    for (const ChartSeriesSettings &settings : definition.Series) {
        ChartSeries *s = addSeries(settings.Kind);
        s->m_s = settings;
        ChartAxis *vertical = axisByName(settings.VerticalAxis);
        ChartAxis *horizontal = axisByName(settings.HorizontalAxis);
        if (!vertical || vertical->isHorizontal())
            vertical = m_left;
        if (!horizontal || !horizontal->isHorizontal())
            horizontal = m_bottom;
        s->m_vertical = vertical;
        s->m_horizontal = horizontal;
        s->m_s.VerticalAxis = s->axisName(vertical);
        s->m_s.HorizontalAxis = s->axisName(horizontal);
        s->m_s.LineWidth = std::clamp(s->m_s.LineWidth, 1, 20);
        s->m_s.PointerSize = std::clamp(s->m_s.PointerSize, 1, 20);
        s->bindAxes();
        s->applyStyle();
    }
    scheduleReplot();
}

QString ChartView::definitionPath() const
{
    return Configpath + u'/' + objectName() + QStringLiteral(".tee");
}

bool ChartView::saveDefinition(const QString &fileName, QString *error) const
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(WriteChartDefinition(definition())) < 0 ||
        !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

ChartDefinitionResult ChartView::loadDefinition(const QString &fileName, const SeriesCheck &check)
{
    QFile file(fileName);
    if (!file.exists())
        return ChartDefinitionResult::Missing;
    auto refuse = [&](ChartDefinitionResult result, const QString &why) {
        WriteLog(QStringLiteral("Info"),
                 QStringLiteral("Chartdatei %1 nicht geladen (%2), %3 bleibt wie erstellt")
                     .arg(fileName, why, objectName()));
        return result;
    };
    if (!file.open(QIODevice::ReadOnly))
        return refuse(ChartDefinitionResult::Unreadable, file.errorString());
    ChartDefinition d;
    QString why;
    if (!ReadChartDefinition(file.readAll(), d, &why))
        return refuse(ChartDefinitionResult::Unreadable, why);
    if (!d.Chart.Name.isEmpty() && !objectName().isEmpty() && d.Chart.Name != objectName())
        return refuse(ChartDefinitionResult::Foreign, QStringLiteral("Datei von %1").arg(d.Chart.Name));
    why.clear();
    const ChartDefinitionResult fits = check ? check(d.Series, why) : seriesFit(d.Series, why);
    if (fits != ChartDefinitionResult::Loaded)
        return refuse(fits, why);
    applyDefinition(d);
    return ChartDefinitionResult::Loaded;
}

ChartDefinitionResult ChartView::seriesFit(const QList<ChartSeriesSettings> &series, QString &why) const
{
    if (series.size() < m_series.size()) {
        why = QStringLiteral("%1 statt %2 Reihen").arg(series.size()).arg(m_series.size());
        return ChartDefinitionResult::TooFewSeries;
    }
    for (int i = 0; i < m_series.size(); ++i)
        if (series[i].Kind != m_series[i]->kind()) {
            why = QStringLiteral("Reihe %1 ist %2").arg(i).arg(ChartSeriesKindName(series[i].Kind));
            return ChartDefinitionResult::Foreign;
        }
    return ChartDefinitionResult::Loaded;
}
