/*
 * Ties one series' settings (m_s) to a ChartGraph placed on the chart's axes. Each style setter
 * writes into m_s and reapplies the whole style through applyStyle, which also chooses how the
 * graph draws. Points arrive in one of two ways: copied into the graph (addXY, setPoints,
 * assignValues from vectors), or lent as the caller's arrays through a ChartKeys source. Each data
 * path ends in pointsChanged, which tells the graph and forgets the cached ranges, and then
 * schedules a replot. A horizontal-line series swaps key and value throughout: it is keyed on the
 * vertical axis, so its x and y reads and ranges swap as well.
 */
#include "chartseries.h"

#include "chartaxis.h"
#include "chartgraph.h"
#include "chartview.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Any value outside the listed cases falls back to a square.
QCPScatterStyle::ScatterShape shapeOf(ChartPointerStyle style)
{
    switch (style) {
    case ChartPointerStyle::Rectangle:
        return QCPScatterStyle::ssSquare;
    case ChartPointerStyle::Circle:
        return QCPScatterStyle::ssDisc;
    case ChartPointerStyle::Triangle:
        return QCPScatterStyle::ssTriangle;
    case ChartPointerStyle::DownTriangle:
        return QCPScatterStyle::ssTriangleInverted;
    case ChartPointerStyle::Diamond:
        return QCPScatterStyle::ssDiamond;
    case ChartPointerStyle::Cross:
        return QCPScatterStyle::ssPlus;
    case ChartPointerStyle::DiagCross:
        return QCPScatterStyle::ssCross;
    case ChartPointerStyle::Star:
        return QCPScatterStyle::ssStar;
    }
    return QCPScatterStyle::ssSquare;
}

// Compares keys only, so with stable_sort the points of equal key keep the order they were given
// in.
bool lessKey(const QCPGraphData &a, const QCPGraphData &b)
{
    return a.key < b.key;
}

} // namespace

ChartSeries::ChartSeries(ChartView *chart, ChartSeriesKind kind, ChartAxis *horizontal, ChartAxis *vertical)
    : QObject(chart), m_chart(chart), m_graph(nullptr), m_horizontal(horizontal), m_vertical(vertical)
{
    m_s.Kind = kind;
    // A horizontal-line series keeps its points in Y order: its graph is keyed on the vertical axis.
    if (kind == ChartSeriesKind::HorizLine)
        m_graph = new ChartGraph(vertical->qcpAxis(), horizontal->qcpAxis());
    else
        m_graph = new ChartGraph(horizontal->qcpAxis(), vertical->qcpAxis());
    m_s.VerticalAxis = axisName(vertical);
    m_s.HorizontalAxis = axisName(horizontal);
    // Comes last because it needs m_graph and m_chart set, and it sets the graph's name, pen,
    // markers and drawing from the defaults in m_s.
    applyStyle();
}

ChartSeries::~ChartSeries()
{
    // The graph belongs to the plot, not to this object; it is taken out only if it still has a
    // plot.
    if (m_graph && m_graph->parentPlot())
        m_graph->parentPlot()->removePlottable(m_graph);
}

int ChartSeries::index() const
{
    return m_chart->seriesIndex(this);
}

QString ChartSeries::axisName(const ChartAxis *axis) const
{
    switch (axis->kind()) {
    case ChartAxis::Kind::Left:
        return QStringLiteral("Left");
    case ChartAxis::Kind::Right:
        return QStringLiteral("Right");
    case ChartAxis::Kind::Bottom:
        return QStringLiteral("Bottom");
    case ChartAxis::Kind::Top:
        return QStringLiteral("Top");
    case ChartAxis::Kind::Custom:
        // A custom axis carries its index in the name, e.g. index 2 gives "Custom2".
        return QStringLiteral("Custom%1").arg(axis->customIndex());
    }
    return QString();
}

void ChartSeries::applyStyle()
{
    const QColor color = m_s.Color;
    m_graph->setName(m_s.Title);
    // A width of 0 or less is drawn 1 pixel wide.
    m_graph->setPen(QPen(color, std::max(1, m_s.LineWidth)));
    if (m_s.PointerVisible)
        m_graph->setScatterStyle(
            QCPScatterStyle(shapeOf(m_s.PointerStyle), color, color, 2 * std::max(1, m_s.PointerSize) + 1));
    else
        m_graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssNone));
    if (m_s.Stairs)
        m_graph->setLineStyle(m_s.InvertedStairs ? QCPGraph::lsStepRight : QCPGraph::lsStepLeft);
    else
        m_graph->setLineStyle(QCPGraph::lsLine);
    m_graph->setVisible(m_s.Active);
    // A time series draws plain lines, as a fast line does: without antialiasing, and then a long one can
    // be drawn from the points that change its picture. Markers need every point.
    const bool fast = m_s.Kind == ChartSeriesKind::FastLine;
    m_graph->setAntialiased(!fast);
    // Only a fast line without markers leaves the library's drawing, and the chart's
    // pointReduction switch chooses between the reduced and the full exact picture.
    if (!fast || m_s.PointerVisible)
        m_graph->setDrawing(ChartGraph::Drawing::Library);
    else
        m_graph->setDrawing(m_chart->pointReduction() ? ChartGraph::Drawing::Reduced
                                                      : ChartGraph::Drawing::AllPoints);
    m_chart->scheduleReplot();
}

void ChartSeries::setTitle(const QString &title)
{
    m_s.Title = title;
    // Only renames; no applyStyle and no replot.
    m_graph->setName(title);
}

void ChartSeries::setColor(const QColor &color)
{
    m_s.Color = color;
    applyStyle();
}

void ChartSeries::setLineWidth(int width)
{
    m_s.LineWidth = std::clamp(width, 1, 20);
    applyStyle();
}

void ChartSeries::setActive(bool on)
{
    // An unchanged state returns early, which spares a replot.
    if (m_s.Active == on)
        return;
    m_s.Active = on;
    applyStyle();
}

void ChartSeries::setPointerVisible(bool on)
{
    m_s.PointerVisible = on;
    applyStyle();
}

void ChartSeries::setPointerSize(int size)
{
    m_s.PointerSize = std::clamp(size, 1, 20);
    applyStyle();
}

void ChartSeries::setPointerStyle(ChartPointerStyle style)
{
    m_s.PointerStyle = style;
    applyStyle();
}

void ChartSeries::setStairs(bool on)
{
    m_s.Stairs = on;
    applyStyle();
}

void ChartSeries::setInvertedStairs(bool on)
{
    m_s.InvertedStairs = on;
    applyStyle();
}

bool ChartSeries::setVerticalAxis(ChartAxis *axis)
{
    // A null axis, an axis of another chart or one of the wrong orientation is refused: the
    // binding stays as it was and false is returned.
    if (!axis || axis->chart() != m_chart || axis->isHorizontal())
        return false;
    m_vertical = axis;
    m_s.VerticalAxis = axisName(axis);
    bindAxes();
    return true;
}

bool ChartSeries::setHorizontalAxis(ChartAxis *axis)
{
    if (!axis || axis->chart() != m_chart || !axis->isHorizontal())
        return false;
    m_horizontal = axis;
    m_s.HorizontalAxis = axisName(axis);
    bindAxes();
    return true;
}

void ChartSeries::bindAxes()
{
    // Mirrors the constructor: for a horizontal-line series the vertical axis carries the keys.
    if (m_s.Kind == ChartSeriesKind::HorizLine) {
        m_graph->setKeyAxis(m_vertical->qcpAxis());
        m_graph->setValueAxis(m_horizontal->qcpAxis());
    } else {
        m_graph->setKeyAxis(m_horizontal->qcpAxis());
        m_graph->setValueAxis(m_vertical->qcpAxis());
    }
    m_chart->scheduleReplot();
}

int ChartSeries::count() const
{
    return m_graph->pointCount();
}

double ChartSeries::xValue(int i) const
{
    // For a horizontal-line series x is the graph's value, not its key.
    return m_s.Kind == ChartSeriesKind::HorizLine ? m_graph->pointValue(i) : m_graph->pointKey(i);
}

double ChartSeries::yValue(int i) const
{
    return m_s.Kind == ChartSeriesKind::HorizLine ? m_graph->pointKey(i) : m_graph->pointValue(i);
}

void ChartSeries::addXY(double x, double y)
{
    // Points added one at a time cannot go into the caller's arrays, so a source is first turned
    // into points of the graph's own.
    m_graph->takeSourceAsPoints();
    if (m_s.Kind == ChartSeriesKind::HorizLine)
        m_graph->addData(y, x);
    else
        m_graph->addData(x, y);
    pointsChanged();
    m_chart->scheduleReplot();
}

void ChartSeries::setPoints(const QVector<double> &x, const QVector<double> &y)
{
    // Extra entries of the longer vector are ignored.
    const int n = int(std::min(x.size(), y.size()));
    QVector<QCPGraphData> points(n);
    const bool byY = m_s.Kind == ChartSeriesKind::HorizLine;
    for (int i = 0; i < n; ++i)
        points[i] = byY ? QCPGraphData(y[i], x[i]) : QCPGraphData(x[i], y[i]);
    // The sorted points are handed over with alreadySorted true, so the container does not sort
    // them again.
    std::stable_sort(points.begin(), points.end(), lessKey);
    m_graph->clearSource();
    m_graph->data()->set(points, true);
    pointsChanged();
    m_chart->scheduleReplot();
}

void ChartSeries::assignValues(const QVector<double> &y, const QVector<double> &x, int n, bool dateTime)
{
    // A negative n gives no points; an n beyond either vector is cut to the shorter one.
    n = std::clamp(n, 0, int(std::min(x.size(), y.size())));
    const std::shared_ptr<const ChartKeys> keys = ChartKeys::fromArray(x.constData(), n);
    // the points are copied here, in drawing order, so the given arrays may go
    QVector<QCPGraphData> points(n);
    const double *k = keys->keys();
    const int *order = keys->order();
    const double *missing = keys->missing();
    const bool byY = m_s.Kind == ChartSeriesKind::HorizLine;
    for (int i = 0; i < n; ++i) {
        // order maps sorted position i to its record; a missing key gives a NaN value, so the
        // graph draws a gap there.
        const int at = order ? order[i] : i;
        const double value = missing && std::isnan(missing[at]) ? std::numeric_limits<double>::quiet_NaN()
                                                                : y[at];
        points[i] = byY ? QCPGraphData(value, k[i]) : QCPGraphData(k[i], value);
    }
    // The other kinds are already in key order through ChartKeys; a horizontal-line series is
    // keyed on the values, which are not.
    if (byY)
        std::stable_sort(points.begin(), points.end(), lessKey);
    m_graph->clearSource();
    m_graph->data()->set(points, true);
    pointsChanged();
    m_horizontal->setDateTime(dateTime);
    m_chart->scheduleReplot();
}

void ChartSeries::assignValues(const double *y, const double *x, int n, bool dateTime)
{
    // A null array on either side gives an empty series.
    n = (x && y) ? std::max(n, 0) : 0;
    assignValues(y, ChartKeys::fromArray(x, n), dateTime);
}

void ChartSeries::assignValues(const double *y, const std::shared_ptr<const ChartKeys> &keys, bool dateTime)
{
    if (m_s.Kind == ChartSeriesKind::HorizLine) {
        // a horizontal-line series is keyed on its values: its points are put in that order, copied
        const int n = keys ? keys->size() : 0;
        QVector<double> xs(n), ys(n);
        for (int i = 0; i < n; ++i) {
            const int at = keys->order() ? keys->order()[i] : i;
            xs[i] = keys->keys()[i];
            ys[i] = keys->missing() && std::isnan(keys->missing()[at]) ? std::nan("") : y[at];
        }
        setPoints(xs, ys);
        m_horizontal->setDateTime(dateTime);
        return;
    }
    // The graph's own points are dropped because it now draws from the source. Empty keys or null
    // values set no source, which leaves an empty series.
    m_graph->data()->clear();
    m_graph->setSource(keys && y && keys->size() > 0 ? keys : nullptr, y);
    pointsChanged();
    m_horizontal->setDateTime(dateTime);
    m_chart->scheduleReplot();
}

// Returns at once, without m_sorted or m_order, only when the non-NaN keys never decrease and no
// key is NaN; the array pointer itself is kept in m_x.
std::shared_ptr<const ChartKeys> ChartKeys::fromArray(const double *x, int n)
{
    auto keys = std::make_shared<ChartKeys>();
    keys->m_x = x;
    keys->m_n = x ? std::max(n, 0) : 0;
    n = keys->m_n;
    bool sorted = true;
    double last = -std::numeric_limits<double>::infinity();
    for (int i = 0; i < n; ++i) {
        const double k = x[i];
        if (std::isnan(k)) {
            keys->m_hasMissing = true;
            continue;
        }
        // NaN keys are skipped here, so {1, NaN, 2} counts as sorted but still goes on because of
        // the missing key.
        sorted = sorted && k >= last;
        last = k;
    }
    if (sorted && !keys->m_hasMissing)
        return keys;
    // A missing key stands where the record before it stands (the first ones where the first key is),
    // so that after a stable sort its gap lies right after that record.
    keys->m_sorted.assign(x, x + n);
    double before = std::numeric_limits<double>::quiet_NaN();
    // before starts as the first non-NaN key; when every key is NaN, missing keys become 0.0.
    for (int i = 0; i < n && std::isnan(before); ++i)
        before = x[i];
    for (int i = 0; i < n; ++i) {
        if (std::isnan(keys->m_sorted[size_t(i)]))
            keys->m_sorted[size_t(i)] = std::isnan(before) ? 0.0 : before;
        else
            before = keys->m_sorted[size_t(i)];
    }
    // Example: x = {3, NaN, 1} becomes {3, 3, 1}. The stable sort gives order {2, 0, 1} and sorted
    // keys {1, 3, 3}, so the NaN record's gap follows record 0.
    if (!sorted) {
        keys->m_order.resize(size_t(n));
        for (int i = 0; i < n; ++i)
            keys->m_order[size_t(i)] = i;
        const std::vector<double> &k = keys->m_sorted;
        // Must be stable: equal keys keep record order, which keeps each missing key right after
        // the record it copied.
        std::stable_sort(keys->m_order.begin(), keys->m_order.end(),
                         [&k](int a, int b) { return k[size_t(a)] < k[size_t(b)]; });
        std::vector<double> inOrder(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            inOrder[size_t(i)] = k[size_t(keys->m_order[size_t(i)])];
        keys->m_sorted.swap(inOrder);
    }
    return keys;
}

void ChartSeries::clear()
{
    m_graph->clearSource();
    // Both the source and the own points are dropped, so nothing of the old data stays readable.
    m_graph->data()->clear();
    pointsChanged();
    m_chart->scheduleReplot();
}

void ChartSeries::pointsChanged()
{
    m_graph->pointsChanged();
    // Forgets all four cached ranges; they are recomputed on the next request.
    for (RangeCache &r : m_ranges)
        r.Known = false;
}

bool ChartSeries::range(bool keyAxis, bool positiveOnly, double &lo, double &hi) const
{
    // One cache per pair: key range at 0 (any sign) and 1 (positive only), value range at 2 and 3.
    RangeCache &c = m_ranges[(keyAxis ? 0 : 2) + (positiveOnly ? 1 : 0)];
    if (!c.Known) {
        bool found = false;
        const QCP::SignDomain domain = positiveOnly ? QCP::sdPositive : QCP::sdBoth;
        const QCPRange r =
            keyAxis ? m_graph->getKeyRange(found, domain) : m_graph->getValueRange(found, domain);
        c.Known = true;
        c.Found = found;
        c.Lo = r.lower;
        c.Hi = r.upper;
    }
    // When no range is found, lo and hi are left untouched.
    if (c.Found) {
        lo = c.Lo;
        hi = c.Hi;
    }
    return c.Found;
}

int ChartSeries::drawnPointCount() const
{
    return m_graph->drawnPointCount();
}

bool ChartSeries::xRange(double &lo, double &hi, bool positiveOnly) const
{
    // A horizontal-line series keeps x on its values, so its x range is the graph's value range.
    return range(m_s.Kind != ChartSeriesKind::HorizLine, positiveOnly, lo, hi);
}

bool ChartSeries::yRange(double &lo, double &hi, bool positiveOnly) const
{
    return range(m_s.Kind == ChartSeriesKind::HorizLine, positiveOnly, lo, hi);
}
