#include "chartgraph.h"

#include "chartseries.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace {

// Levels grow by this factor: a million points make five levels of 24 bytes a block, about 1.6 bytes per
// point in all (a point itself takes 16).
constexpr int LevelShift = 4;
constexpr int LevelFactor = 1 << LevelShift;
// Up to this many visible points per pixel column the points are drawn as they are.
constexpr double PointsPerColumnDrawnAsTheyAre = 4.0;
// Coordinates are cut to this box before they are rounded: a point far outside a deeply zoomed plot
// lies millions of pixels away, beyond what a whole pixel number holds.
constexpr double PixelLimit = 1 << 20;

// The whole pixel a coordinate is drawn at; the picking of points and the drawing of lines both use it,
// which is what makes the picked points give the same pixels as all points.
int pixelOf(double coordinate)
{
    const double c = std::clamp(coordinate, -PixelLimit, PixelLimit);
    return c >= 0 ? int(c + 0.5) : -int(0.5 - c);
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

void ChartGraph::setSource(std::shared_ptr<const ChartKeys> keys, const double *values)
{
    m_source = values ? std::move(keys) : nullptr;
    m_sourceValues = m_source ? values : nullptr;
    m_picked->clear();
    pointsChanged();
}

void ChartGraph::clearSource()
{
    if (!m_source)
        return;
    m_source.reset();
    m_sourceValues = nullptr;
    m_picked->clear();
    pointsChanged();
}

void ChartGraph::takeSourceAsPoints()
{
    if (!m_source)
        return;
    const Points p = points();
    QVector<QCPGraphData> all(p.N);
    for (int i = 0; i < p.N; ++i)
        all[i] = p.point(i);
    clearSource();
    mDataContainer->set(all, true);
    pointsChanged();
}

ChartGraph::Points ChartGraph::points() const
{
    Points p;
    if (m_source) {
        p.Keys = m_source->keys();
        p.Values = m_sourceValues;
        p.Order = m_source->order();
        p.Missing = m_source->missing();
        p.N = m_source->size();
    } else if (!mDataContainer->isEmpty()) {
        const QCPGraphData *d = &*mDataContainer->constBegin();
        p.Keys = &d->key;
        p.Values = &d->value;
        p.Stride = int(sizeof(QCPGraphData) / sizeof(double));
        p.N = mDataContainer->size();
    }
    return p;
}

int ChartGraph::Points::lowerBound(double k) const
{
    int lo = 0, hi = N;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (key(mid) < k)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

int ChartGraph::Points::upperBound(double k) const
{
    int lo = 0, hi = N;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (!(k < key(mid)))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

int ChartGraph::pointCount() const
{
    return m_source ? m_source->size() : mDataContainer->size();
}

double ChartGraph::pointKey(int i) const
{
    return points().key(i);
}

double ChartGraph::pointValue(int i) const
{
    return points().value(i);
}

QCPRange ChartGraph::getKeyRange(bool &foundRange, QCP::SignDomain inSignDomain) const
{
    if (!m_source)
        return QCPGraph::getKeyRange(foundRange, inSignDomain);
    const Points p = points();
    QCPRange range;
    foundRange = false;
    // the keys ascend: the first and last one inside the sign domain, of a point with a value (as the
    // library takes the range of its own points)
    for (int i = 0; i < p.N; ++i) {
        const double k = p.key(i);
        if (std::isnan(p.value(i)) || !std::isfinite(k) || (inSignDomain == QCP::sdPositive && k <= 0) ||
            (inSignDomain == QCP::sdNegative && k >= 0))
            continue;
        range.lower = k;
        foundRange = true;
        break;
    }
    for (int i = p.N - 1; foundRange && i >= 0; --i) {
        const double k = p.key(i);
        if (std::isnan(p.value(i)) || !std::isfinite(k) || (inSignDomain == QCP::sdPositive && k <= 0) ||
            (inSignDomain == QCP::sdNegative && k >= 0))
            continue;
        range.upper = k;
        break;
    }
    return range;
}

QCPRange ChartGraph::getValueRange(bool &foundRange, QCP::SignDomain inSignDomain,
                                   const QCPRange &inKeyRange) const
{
    if (!m_source)
        return QCPGraph::getValueRange(foundRange, inSignDomain, inKeyRange);
    const Points p = points();
    int a = 0, b = p.N;
    if (inKeyRange != QCPRange()) {
        a = p.lowerBound(inKeyRange.lower);
        b = p.upperBound(inKeyRange.upper);
    }
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (int i = a; i < b; ++i) {
        const double v = p.value(i);
        if (!std::isfinite(v) || (inSignDomain == QCP::sdPositive && v <= 0) ||
            (inSignDomain == QCP::sdNegative && v >= 0))
            continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    foundRange = lo <= hi;
    return foundRange ? QCPRange(lo, hi) : QCPRange();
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
    const Points p = points();
    const int n = p.N;
    int gapStart = -1; // the runs of gaps are found on the way through the first level
    constexpr double inf = std::numeric_limits<double>::infinity();
    // first level from the points, each further one from the level below; within a block the first of
    // equal lowest (highest) values is kept, as the walk over single points keeps it
    int blockSize = LevelFactor;
    for (int shift = LevelShift;; shift += LevelShift) {
        Level level;
        level.BlockSize = blockSize;
        level.Shift = shift;
        const int blocks = (n + blockSize - 1) / blockSize;
        level.Blocks.resize(size_t(blocks));
        const Level *below = m_levels.empty() ? nullptr : &m_levels.back();
        for (int j = 0; j < blocks; ++j) {
            std::int32_t lo = -1, hi = -1;
            double loValue = inf, hiValue = -inf;
            if (!below) {
                const int end = std::min(n, (j + 1) * blockSize);
                for (int i = j * blockSize; i < end; ++i) {
                    // a NaN or infinite value is a gap, no value: it ends a stretch and never wins
                    const double v = p.value(i);
                    if (!std::isfinite(v)) {
                        if (gapStart < 0)
                            gapStart = i;
                        continue;
                    }
                    if (gapStart >= 0) {
                        m_gaps.emplace_back(gapStart, i);
                        gapStart = -1;
                    }
                    if (v < loValue) {
                        loValue = v;
                        lo = i;
                    }
                    if (v > hiValue) {
                        hiValue = v;
                        hi = i;
                    }
                }
            } else {
                const size_t end = std::min(below->Blocks.size(), size_t(j + 1) * LevelFactor);
                for (size_t k = size_t(j) * LevelFactor; k < end; ++k) {
                    const Block &part = below->Blocks[k];
                    if (part.MinValue < loValue) {
                        loValue = part.MinValue;
                        lo = part.Min;
                    }
                    if (part.MaxValue > hiValue) {
                        hiValue = part.MaxValue;
                        hi = part.Max;
                    }
                }
            }
            level.Blocks[size_t(j)] = Block{loValue, hiValue, lo, hi};
        }
        if (!below && gapStart >= 0)
            m_gaps.emplace_back(gapStart, n);
        m_levels.push_back(std::move(level));
        if (blocks <= 1 || blockSize > std::numeric_limits<int>::max() / LevelFactor)
            break;
        blockSize *= LevelFactor;
    }
    m_levelsValid = true;
}

void ChartGraph::minMax(int a, int b, int &lowest, int &highest) const
{
    const Points p = points();
    int lo = -1, hi = -1;
    double loValue = std::numeric_limits<double>::infinity();
    double hiValue = -loValue;
    const int levels = int(m_levels.size());
    int i = a;
    while (i < b) {
        const int left = b - i;
        if (left < LevelFactor || (i & (LevelFactor - 1)) != 0) {
            // single points up to the next block start: the stretch holds no gap, so no value is skipped
            const int end = std::min(b, (i | (LevelFactor - 1)) + 1);
            for (; i < end; ++i) {
                const double v = p.value(i);
                if (v < loValue) {
                    loValue = v;
                    lo = i;
                }
                if (v > hiValue) {
                    hiValue = v;
                    hi = i;
                }
            }
            continue;
        }
        // the largest block that starts here and ends within the stretch: its size divides i and is
        // not larger than what is left (block sizes are powers of LevelFactor)
        const int aligned = std::countr_zero(unsigned(i)) / LevelShift;
        const int fits = (std::bit_width(unsigned(left)) - 1) / LevelShift;
        const Level &level = m_levels[size_t(std::min(aligned, std::min(fits, levels)) - 1)];
        const Block &block = level.Blocks[size_t(i >> level.Shift)];
        if (block.MinValue < loValue) {
            loValue = block.MinValue;
            lo = block.Min;
        }
        if (block.MaxValue > hiValue) {
            hiValue = block.MaxValue;
            hi = block.Max;
        }
        i += level.BlockSize;
    }
    lowest = lo;
    highest = hi;
}

// A stretch of values without gaps inside one pixel column: its first, lowest, highest and last point.
void ChartGraph::pickStretch(int a, int b, std::vector<QCPGraphData> &out) const
{
    const Points p = points();
    if (b - a <= 4) {
        for (int i = a; i < b; ++i)
            out.push_back(p.point(i));
        return;
    }
    int lo = -1, hi = -1;
    minMax(a, b, lo, hi);
    // a < lo, hi < b - 1 or equal: only the two in the middle can be out of order
    int picked[4] = {a, std::min(lo, hi), std::max(lo, hi), b - 1};
    int last = -1;
    for (int i : picked)
        if (i >= a && i != last) {
            out.push_back(p.point(i));
            last = i;
        }
}

// The points [a, b) of one pixel column: each stretch between gaps picked on its own; of a gap its first
// and its last point, where a line or step ends and where the next one begins.
void ChartGraph::pickColumn(int a, int b, std::vector<QCPGraphData> &out) const
{
    // a column of four points or fewer keeps them all, gaps or not: the stretch does that
    if (b - a <= 4 || m_gaps.empty()) {
        pickStretch(a, b, out);
        return;
    }
    const Points p = points();
    auto gap = std::lower_bound(m_gaps.begin(), m_gaps.end(), a,
                                [](const std::pair<int, int> &g, int i) { return g.second <= i; });
    int pos = a;
    while (pos < b) {
        if (gap != m_gaps.end() && gap->first <= pos) {
            // only the two ends of a gap matter, wherever it lies: a long one costs two points in all
            if (pos == gap->first)
                out.push_back(p.point(pos));
            if (gap->second <= b && gap->second - 1 > gap->first)
                out.push_back(p.point(gap->second - 1));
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
    m_pickedDense = false;
    const Points p = points();
    const int n = p.N;
    if (n == 0) {
        m_picked->clear();
        return;
    }
    const int lb = p.lowerBound(view.Lower);
    const int ub = p.upperBound(view.Upper);
    const QCPAxis *key = mKeyAxis.data();
    const double columns = std::fabs(key->coordToPixel(view.Upper) - key->coordToPixel(view.Lower)) + 1.0;
    m_pickedDense = double(ub - lb) > PointsPerColumnDrawnAsTheyAre * columns;
    std::vector<QCPGraphData> &out = m_pickBuffer;
    out.clear();
    if (!m_pickedDense || m_drawing != Drawing::Reduced) {
        if (!m_source)
            return; // the graph's own points are drawn as they are
        // from a source: the points of the view and one on each side, as the library would take them
        for (int i = std::max(0, lb - 1); i < std::min(n, ub + 1); ++i)
            out.push_back(p.point(i));
        m_picked->set(QVector<QCPGraphData>(out.begin(), out.end()), true);
        m_usePicked = true;
        return;
    }
    buildLevels();

    out.reserve(size_t(4 * columns) + 16);
    // the points just outside the range stay, so that lines and steps enter and leave the plot as before
    if (lb > 0)
        out.push_back(p.point(lb - 1));
    auto column = [&](int i) { return pixelOf(key->coordToPixel(p.key(i))); };
    // The pixel columns follow each other in index order (keys ascend, the mapping is monotonic either
    // way round), so the end of a column is the first index of another one. It is searched from where
    // the column before ended after as many points, with a growing step, then halving: a run recorded
    // at a steady rate needs two or three look-ups per column, whatever the number of points in it.
    int step = std::max(1, int((ub - lb) / columns));
    int c = column(lb);
    for (int i = lb; i < ub;) {
        int inside = i;  // the last index known to lie in column c
        int beyond = ub; // an index known to lie beyond it (ub: none there)
        int probe = std::min(i + step, ub);
        int next = 0; // the column at beyond, once looked at
        if (probe < ub) {
            const int pc = column(probe);
            if (pc == c) {
                inside = probe;
                for (int grow = 1;; grow *= 2) {
                    probe = std::min(inside + grow, ub);
                    if (probe == ub)
                        break;
                    const int gc = column(probe);
                    if (gc != c) {
                        beyond = probe;
                        next = gc;
                        break;
                    }
                    inside = probe;
                }
            } else {
                beyond = probe;
                next = pc;
                for (int shrink = 1; beyond - shrink > inside; shrink *= 2) {
                    probe = beyond - shrink;
                    const int sc = column(probe);
                    if (sc == c) {
                        inside = probe;
                        break;
                    }
                    beyond = probe;
                    next = sc;
                }
            }
        }
        while (beyond - inside > 1) {
            const int mid = inside + (beyond - inside) / 2;
            const int mc = column(mid);
            if (mc == c) {
                inside = mid;
            } else {
                beyond = mid;
                next = mc;
            }
        }
        pickColumn(i, beyond, out);
        step = std::max(1, beyond - i);
        i = beyond;
        c = next;
    }
    if (ub < n)
        out.push_back(p.point(ub));
    m_picked->set(QVector<QCPGraphData>(out.begin(), out.end()), true);
    m_usePicked = true;
}

QVector<QCPGraphData> ChartGraph::pickedPoints() const
{
    QVector<QCPGraphData> points;
    if (m_drawing != Drawing::Reduced)
        return points;
    updatePicked();
    if (m_usePicked && m_pickedDense)
        for (auto it = m_picked->constBegin(); it != m_picked->constEnd(); ++it)
            points.append(*it);
    return points;
}

bool ChartGraph::denseView() const
{
    const Points p = points();
    if (!mKeyAxis || p.N == 0)
        return false;
    const QCPAxis *key = mKeyAxis.data();
    const QCPRange range = key->range();
    const int lb = p.lowerBound(range.lower);
    const int ub = p.upperBound(range.upper);
    const double columns = std::fabs(key->coordToPixel(range.upper) - key->coordToPixel(range.lower)) + 1.0;
    return double(ub - lb) > PointsPerColumnDrawnAsTheyAre * columns;
}

int ChartGraph::visibleCount() const
{
    const Points p = points();
    if (!mKeyAxis || p.N == 0)
        return 0;
    const QCPRange range = mKeyAxis->range();
    return std::min(p.N, p.upperBound(range.upper) + 1) - std::max(0, p.lowerBound(range.lower) - 1);
}

void ChartGraph::draw(QCPPainter *painter)
{
    if (m_drawing == Drawing::Reduced || m_source) {
        updatePicked();
        m_dense = m_drawing == Drawing::AllPoints ? m_pickedDense : m_usePicked && m_pickedDense;
        if (m_usePicked) {
            mDataContainer.swap(m_picked);
            QCPGraph::draw(painter);
            mDataContainer.swap(m_picked);
            m_drawnCount = m_picked->size();
            return;
        }
        if (m_source) {
            m_drawnCount = 0;
            return;
        }
    } else {
        m_dense = m_drawing == Drawing::AllPoints && denseView();
    }
    m_drawnCount = visibleCount();
    QCPGraph::draw(painter);
}

double ChartGraph::selectTest(const QPointF &pos, bool onlySelectable, QVariant *details) const
{
    // a mouse press asks every graph for its distance: on all points of a long series that is a walk
    // over all of them, on the picked ones the same answer
    if (m_drawing == Drawing::Reduced || m_source) {
        updatePicked();
        if (m_usePicked) {
            auto *self = const_cast<ChartGraph *>(this);
            self->mDataContainer.swap(m_picked);
            const double distance = QCPGraph::selectTest(pos, onlySelectable, details);
            self->mDataContainer.swap(m_picked);
            return distance;
        }
        if (m_source)
            return -1;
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
    QPen thin = pen;
    thin.setWidth(0);
    painter->setPen(thin);
    if (!m_dense) {
        drawPolyline(painter, lines);
        return;
    }
    // Thin lines between whole pixels, each drawn whole: a polyline leaves out pixels where it turns back,
    // and where it turns back differs between all points and the picked ones. The pieces of one chain
    // that lie on one pixel column (or row) are drawn as one line over all of them: inside a column
    // that is the line from the lowest to the highest point either way, and a few thousand lines draw
    // fast. Anything not finite is a gap, as in the library's own drawing.
    QVector<QLine> segments;
    segments.reserve(lines.size() / 2 + 16);
    enum class Piece
    {
        None,
        Vertical,
        Horizontal,
        Other
    };
    Piece piece = Piece::None;
    QLine pending;   // for a vertical or horizontal piece: from its low to its high end
    QPoint chainEnd; // where the chain stands now
    auto flush = [&] {
        if (piece != Piece::None)
            segments.append(pending);
        piece = Piece::None;
    };
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QPointF a = lines[i - 1], b = lines[i];
        if (!std::isfinite(a.x()) || !std::isfinite(a.y()) || !std::isfinite(b.x()) ||
            !std::isfinite(b.y())) {
            flush();
            continue;
        }
        if (!(insideLimit(a) && insideLimit(b)) && !clipToLimit(a, b)) {
            flush();
            continue;
        }
        const QPoint from = roundedPoint(a), to = roundedPoint(b);
        if (piece != Piece::None && from != chainEnd)
            flush();
        if (from.x() == to.x()) {
            if (piece == Piece::Vertical && pending.x1() == from.x()) {
                pending.setP1(QPoint(from.x(), std::min(pending.y1(), std::min(from.y(), to.y()))));
                pending.setP2(QPoint(from.x(), std::max(pending.y2(), std::max(from.y(), to.y()))));
            } else {
                flush();
                piece = Piece::Vertical;
                pending = QLine(from.x(), std::min(from.y(), to.y()), from.x(), std::max(from.y(), to.y()));
            }
        } else if (from.y() == to.y()) {
            if (piece == Piece::Horizontal && pending.y1() == from.y()) {
                pending.setP1(QPoint(std::min(pending.x1(), std::min(from.x(), to.x())), from.y()));
                pending.setP2(QPoint(std::max(pending.x2(), std::max(from.x(), to.x())), from.y()));
            } else {
                flush();
                piece = Piece::Horizontal;
                pending = QLine(std::min(from.x(), to.x()), from.y(), std::max(from.x(), to.x()), from.y());
            }
        } else {
            flush();
            piece = Piece::Other;
            pending = QLine(from, to);
        }
        chainEnd = to;
    }
    flush();
    if (!segments.isEmpty())
        painter->drawLines(segments.constData(), int(segments.size()));
}
