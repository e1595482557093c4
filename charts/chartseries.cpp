#include "chartseries.h"

#include "chartaxis.h"
#include "chartgraph.h"
#include "chartview.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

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
    applyStyle();
}

ChartSeries::~ChartSeries()
{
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
        return QStringLiteral("Custom%1").arg(axis->customIndex());
    }
    return QString();
}

void ChartSeries::applyStyle()
{
    const QColor color = m_s.Color;
    m_graph->setName(m_s.Title);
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
    return m_graph->data()->size();
}

double ChartSeries::xValue(int i) const
{
    const auto it = m_graph->data()->at(i);
    return m_s.Kind == ChartSeriesKind::HorizLine ? it->value : it->key;
}

double ChartSeries::yValue(int i) const
{
    const auto it = m_graph->data()->at(i);
    return m_s.Kind == ChartSeriesKind::HorizLine ? it->key : it->value;
}

void ChartSeries::addXY(double x, double y)
{
    if (m_s.Kind == ChartSeriesKind::HorizLine)
        m_graph->addData(y, x);
    else
        m_graph->addData(x, y);
    pointsChanged();
    m_chart->scheduleReplot();
}

void ChartSeries::setPoints(const QVector<double> &x, const QVector<double> &y)
{
    const int n = int(std::min(x.size(), y.size()));
    QVector<QCPGraphData> points(n);
    const bool byY = m_s.Kind == ChartSeriesKind::HorizLine;
    for (int i = 0; i < n; ++i)
        points[i] = byY ? QCPGraphData(y[i], x[i]) : QCPGraphData(x[i], y[i]);
    std::stable_sort(points.begin(), points.end(), lessKey);
    m_graph->data()->set(points, true);
    pointsChanged();
    m_chart->scheduleReplot();
}

void ChartSeries::assignValues(const QVector<double> &y, const QVector<double> &x, int n, bool dateTime)
{
    n = std::clamp(n, 0, int(std::min(x.size(), y.size())));
    assignValues(y.constData(), x.constData(), n, dateTime);
}

void ChartSeries::assignValues(const double *y, const double *x, int n, bool dateTime)
{
    n = (x && y) ? std::max(n, 0) : 0;
    // written in place, not appended: a run of a million records passes here for each of its series
    QVector<QCPGraphData> points(n);
    QCPGraphData *out = points.data();
    const bool byY = m_s.Kind == ChartSeriesKind::HorizLine;
    const double *keys = byY ? y : x;
    const double *values = byY ? x : y;
    int m = 0;
    bool sorted = true;
    double lastKey = -std::numeric_limits<double>::infinity();
    for (int i = 0; i < n; ++i) {
        const double key = keys[i];
        if (std::isnan(key))
            continue; // a point without a position cannot be drawn, not even as a gap
        sorted = sorted && key >= lastKey;
        lastKey = key;
        out[m++] = QCPGraphData(key, values[i]);
    }
    if (m < n)
        points.resize(m);
    if (!sorted)
        std::stable_sort(points.begin(), points.end(), lessKey);
    m_graph->data()->set(points, true);
    pointsChanged();
    m_horizontal->setDateTime(dateTime);
    m_chart->scheduleReplot();
}

void ChartSeries::clear()
{
    m_graph->data()->clear();
    pointsChanged();
    m_chart->scheduleReplot();
}

void ChartSeries::pointsChanged()
{
    m_graph->pointsChanged();
    for (RangeCache &r : m_ranges)
        r.Known = false;
}

bool ChartSeries::range(bool keyAxis, bool positiveOnly, double &lo, double &hi) const
{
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
    return range(m_s.Kind != ChartSeriesKind::HorizLine, positiveOnly, lo, hi);
}

bool ChartSeries::yRange(double &lo, double &hi, bool positiveOnly) const
{
    return range(m_s.Kind == ChartSeriesKind::HorizLine, positiveOnly, lo, hi);
}
