#include "chartgraph.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Levels grow by this factor: a million points make five levels of about half a byte per point in all.
constexpr int LevelFactor = 16;
// Up to this many visible points per pixel column the points are drawn as they are.
constexpr double PointsPerColumnDrawnAsTheyAre = 4.0;
// Coordinates are cut to this box before they are rounded: a point far outside a deeply zoomed plot
// lies millions of pixels away, beyond what a whole pixel number holds.
constexpr double PixelLimit = 1 << 20;

// The whole pixel a coordinate is drawn at; the picking of points and the drawing of lines both use it,
// which is what makes the picked points give the same pixels as all points.
int pixelOf(double coordinate)
{
    return int(std::lround(std::clamp(coordinate, -PixelLimit, PixelLimit)));
}

bool insideLimit(const QPointF &p)
{
    return std::fabs(p.x()) <= PixelLimit && std::fabs(p.y()) <= PixelLimit;
}

// Cuts the segment a-b to the limit box (Liang-Barsky); false when nothing of it lies inside.
bool clipToLimit(QPointF &a, QPointF &b)
{
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    double t0 = 0.0, t1 = 1.0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x() + PixelLimit, PixelLimit - a.x(), a.y() + PixelLimit, PixelLimit - a.y()};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    const QPointF start = a;
    if (t0 > 0.0)
        a = QPointF(start.x() + t0 * dx, start.y() + t0 * dy);
    if (t1 < 1.0)
        b = QPointF(start.x() + t1 * dx, start.y() + t1 * dy);
    return true;
}

QPoint roundedPoint(const QPointF &p)
{
    return QPoint(pixelOf(p.x()), pixelOf(p.y()));
}

bool lessKey(const QCPGraphData &a, const QCPGraphData &b)
{
    return a.key < b.key;
}

} // namespace

ChartGraph::ChartGraph(QCPAxis *keyAxis, QCPAxis *valueAxis)
    : QCPGraph(keyAxis, valueAxis), m_picked(new QCPGraphDataContainer)
{
}

void ChartGraph::setDrawing(Drawing drawing)
{
    m_drawing = drawing;
    // QCustomPlot's sampling moves points to fractions of a pixel and draws steps between them: only the
    // library's own drawing keeps it.
    setAdaptiveSampling(drawing == Drawing::Library);
    m_pickedValid = false;
}

void ChartGraph::pointsChanged()
{
    m_levelsValid = false;
    m_pickedValid = false;
    m_levels.clear();
    m_gaps.clear();
}

ChartGraph::View ChartGraph::currentView() const
{
    const QCPAxis *key = mKeyAxis.data();
    View v;
    v.Lower = key->range().lower;
    v.Upper = key->range().upper;
    const QRect rect = key->axisRect()->rect();
    const bool horizontal = key->orientation() == Qt::Horizontal;
    v.Offset = horizontal ? rect.left() : rect.top();
    v.Length = horizontal ? rect.width() : rect.height();
    v.Reversed = key->rangeReversed();
    v.Scale = int(key->scaleType());
    return v;
}

void ChartGraph::buildLevels() const
{
    if (m_levelsValid)
        return;
    m_levels.clear();
    m_gaps.clear();
    const int n = mDataContainer->size();
    const QCPGraphData *p = n > 0 ? &*mDataContainer->constBegin() : nullptr;
    for (int i = 0; i < n;) {
        if (std::isfinite(p[i].value)) {
            ++i;
            continue;
        }
        const int first = i;
        while (i < n && !std::isfinite(p[i].value))
            ++i;
        m_gaps.emplace_back(first, i);
    }
    auto lower = [p](std::int32_t a, std::int32_t b) { return b < 0 || (a >= 0 && p[a].value < p[b].value); };
    auto higher = [p](std::int32_t a, std::int32_t b) {
        return b < 0 || (a >= 0 && p[a].value > p[b].value);
    };
    // first level from the points, each further one from the level below
    int blockSize = LevelFactor;
    for (;;) {
        Level level;
        level.BlockSize = blockSize;
        const int blocks = (n + blockSize - 1) / blockSize;
        level.Min.assign(size_t(blocks), -1);
        level.Max.assign(size_t(blocks), -1);
        const Level *below = m_levels.empty() ? nullptr : &m_levels.back();
        for (int j = 0; j < blocks; ++j) {
            std::int32_t lo = -1, hi = -1;
            if (!below) {
                const int end = std::min(n, (j + 1) * blockSize);
                for (int i = j * blockSize; i < end; ++i) {
                    if (!std::isfinite(p[i].value))
                        continue;
                    if (lower(i, lo))
                        lo = i;
                    if (higher(i, hi))
                        hi = i;
                }
            } else {
                const int end = std::min(int(below->Min.size()), (j + 1) * LevelFactor);
                for (int k = j * LevelFactor; k < end; ++k) {
                    if (lower(below->Min[size_t(k)], lo))
                        lo = below->Min[size_t(k)];
                    if (higher(below->Max[size_t(k)], hi))
                        hi = below->Max[size_t(k)];
                }
            }
            level.Min[size_t(j)] = lo;
            level.Max[size_t(j)] = hi;
        }
        m_levels.push_back(std::move(level));
        if (blocks <= 1 || blockSize > std::numeric_limits<int>::max() / LevelFactor)
            break;
        blockSize *= LevelFactor;
    }
    m_levelsValid = true;
}

void ChartGraph::minMax(int a, int b, int &lo, int &hi) const
{
    const QCPGraphData *p = &*mDataContainer->constBegin();
    lo = hi = -1;
    auto take = [&](int iLo, int iHi) {
        if (iLo >= 0 && (lo < 0 || p[iLo].value < p[lo].value))
            lo = iLo;
        if (iHi >= 0 && (hi < 0 || p[iHi].value > p[hi].value))
            hi = iHi;
    };
    int i = a;
    while (i < b) {
        // the largest block that starts here and ends within the stretch
        int k = int(m_levels.size()) - 1;
        while (k >= 0 && (i % m_levels[size_t(k)].BlockSize != 0 ||
                          std::int64_t(i) + m_levels[size_t(k)].BlockSize > b))
            --k;
        if (k < 0) {
            if (std::isfinite(p[i].value))
                take(i, i);
            ++i;
        } else {
            const Level &level = m_levels[size_t(k)];
            const size_t j = size_t(i / level.BlockSize);
            take(level.Min[j], level.Max[j]);
            i += level.BlockSize;
        }
    }
}

// A stretch of values without gaps inside one pixel column: its first, lowest, highest and last point.
void ChartGraph::pickStretch(int a, int b, QVector<QCPGraphData> &out) const
{
    const QCPGraphData *p = &*mDataContainer->constBegin();
    if (b - a <= 4) {
        for (int i = a; i < b; ++i)
            out.append(p[i]);
        return;
    }
    int lo = -1, hi = -1;
    minMax(a, b, lo, hi);
    int picked[4] = {a, lo, hi, b - 1};
    std::sort(picked, picked + 4);
    int last = -1;
    for (int i : picked)
        if (i >= a && i != last) {
            out.append(p[i]);
            last = i;
        }
}

// The points [a, b) of one pixel column: each stretch between gaps picked on its own; of a gap its first
// and its last point, where a line or step ends and where the next one begins.
void ChartGraph::pickColumn(int a, int b, QVector<QCPGraphData> &out) const
{
    const QCPGraphData *p = &*mDataContainer->constBegin();
    if (b - a <= 4) {
        for (int i = a; i < b; ++i)
            out.append(p[i]);
        return;
    }
    if (m_gaps.empty()) {
        pickStretch(a, b, out);
        return;
    }
    auto gap = std::lower_bound(m_gaps.begin(), m_gaps.end(), a,
                                [](const std::pair<int, int> &g, int i) { return g.second <= i; });
    int pos = a;
    while (pos < b) {
        if (gap != m_gaps.end() && gap->first <= pos) {
            // only the two ends of a gap matter, wherever it lies: a long one costs two points in all
            if (pos == gap->first)
                out.append(p[pos]);
            if (gap->second <= b && gap->second - 1 > gap->first)
                out.append(p[gap->second - 1]);
            pos = std::min(gap->second, b);
            ++gap;
        } else {
            const int end = gap != m_gaps.end() ? std::min(gap->first, b) : b;
            pickStretch(pos, end, out);
            pos = end;
        }
    }
}

void ChartGraph::updatePicked() const
{
    if (!mKeyAxis || !mValueAxis || !mKeyAxis->axisRect()) {
        m_usePicked = false;
        return;
    }
    const View view = currentView();
    if (m_pickedValid && view == m_pickedView)
        return;
    m_pickedView = view;
    m_pickedValid = true;
    m_usePicked = false;
    const int n = mDataContainer->size();
    if (n == 0)
        return;
    const QCPGraphData *p = &*mDataContainer->constBegin();
    const int lb = int(std::lower_bound(p, p + n, QCPGraphData(view.Lower, 0), lessKey) - p);
    const int ub = int(std::upper_bound(p, p + n, QCPGraphData(view.Upper, 0), lessKey) - p);
    const QCPAxis *key = mKeyAxis.data();
    const double columns = std::fabs(key->coordToPixel(view.Upper) - key->coordToPixel(view.Lower)) + 1.0;
    if (ub - lb <= PointsPerColumnDrawnAsTheyAre * columns)
        return;
    buildLevels();

    QVector<QCPGraphData> out;
    out.reserve(int(4 * columns) + 16);
    // the points just outside the range stay, so that lines and steps enter and leave the plot as before
    if (lb > 0)
        out.append(p[lb - 1]);
    auto column = [&](int i) { return pixelOf(key->coordToPixel(p[i].key)); };
    for (int i = lb; i < ub;) {
        // the points of one pixel column: a growing step from the first, then halving
        const int c = column(i);
        int inside = i, step = 1;
        while (inside + step < ub && column(inside + step) == c) {
            inside += step;
            step *= 2;
        }
        int beyond = std::min(inside + step, ub);
        while (beyond - inside > 1) {
            const int mid = inside + (beyond - inside) / 2;
            if (column(mid) == c)
                inside = mid;
            else
                beyond = mid;
        }
        pickColumn(i, beyond, out);
        i = beyond;
    }
    if (ub < n)
        out.append(p[ub]);
    m_picked->set(out, true);
    m_usePicked = true;
}

int ChartGraph::visibleCount() const
{
    if (!mKeyAxis || mDataContainer->isEmpty())
        return 0;
    const QCPRange range = mKeyAxis->range();
    return int(mDataContainer->findEnd(range.upper, true) - mDataContainer->findBegin(range.lower, true));
}

void ChartGraph::draw(QCPPainter *painter)
{
    if (m_drawing == Drawing::Reduced) {
        updatePicked();
        if (m_usePicked) {
            mDataContainer.swap(m_picked);
            QCPGraph::draw(painter);
            mDataContainer.swap(m_picked);
            m_drawnCount = m_picked->size();
            return;
        }
    }
    m_drawnCount = visibleCount();
    QCPGraph::draw(painter);
}

double ChartGraph::selectTest(const QPointF &pos, bool onlySelectable, QVariant *details) const
{
    // a mouse press asks every graph for its distance: on all points of a long series that is a walk
    // over all of them, on the picked ones the same answer
    if (m_drawing == Drawing::Reduced) {
        updatePicked();
        if (m_usePicked) {
            auto *self = const_cast<ChartGraph *>(this);
            self->mDataContainer.swap(m_picked);
            const double distance = QCPGraph::selectTest(pos, onlySelectable, details);
            self->mDataContainer.swap(m_picked);
            return distance;
        }
    }
    return QCPGraph::selectTest(pos, onlySelectable, details);
}

void ChartGraph::drawLinePlot(QCPPainter *painter, const QVector<QPointF> &lines) const
{
    if (painter->pen().style() == Qt::NoPen || painter->pen().color().alpha() == 0)
        return;
    applyDefaultAntialiasingHint(painter);
    const QPen pen = painter->pen();
    if (m_drawing == Drawing::Library || painter->antialiasing() || pen.style() != Qt::SolidLine ||
        pen.widthF() > 1.0 || painter->modes().testFlag(QCPPainter::pmVectorized)) {
        drawPolyline(painter, lines);
        return;
    }
    // Thin lines between whole pixels, each drawn whole: a polyline leaves out pixels where it turns back,
    // and where it turns back differs between all points and the picked ones. Anything not finite is a
    // gap, as in the library's own drawing.
    QPen thin = pen;
    thin.setWidth(0);
    painter->setPen(thin);
    QVector<QLine> segments;
    segments.reserve(lines.size());
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QPointF a = lines[i - 1], b = lines[i];
        if (!std::isfinite(a.x()) || !std::isfinite(a.y()) || !std::isfinite(b.x()) || !std::isfinite(b.y()))
            continue;
        if ((insideLimit(a) && insideLimit(b)) || clipToLimit(a, b))
            segments.append(QLine(roundedPoint(a), roundedPoint(b)));
    }
    if (!segments.isEmpty())
        painter->drawLines(segments.constData(), int(segments.size()));
}
