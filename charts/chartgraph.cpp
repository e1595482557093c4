#include "chartgraph.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Levels grow by this factor: a million points make five levels of about half a byte per point in all.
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
    m_keySamples.clear();
    const int n = mDataContainer->size();
    const QCPGraphData *p = n > 0 ? &*mDataContainer->constBegin() : nullptr;
    m_keySamples.reserve(size_t(n / LevelFactor + 1));
    for (int i = 0; i < n; i += LevelFactor)
        m_keySamples.push_back(p[i].key);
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
    for (int shift = LevelShift;; shift += LevelShift) {
        Level level;
        level.BlockSize = blockSize;
        level.Shift = shift;
        const int blocks = (n + blockSize - 1) / blockSize;
        level.Min.assign(size_t(blocks), -1);
        level.Max.assign(size_t(blocks), -1);
        level.MinValue.resize(size_t(blocks));
        level.MaxValue.resize(size_t(blocks));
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
            level.MinValue[size_t(j)] = lo >= 0 ? p[lo].value : std::numeric_limits<double>::infinity();
            level.MaxValue[size_t(j)] = hi >= 0 ? p[hi].value : -std::numeric_limits<double>::infinity();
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
    double loValue = std::numeric_limits<double>::infinity();
    double hiValue = -loValue;
    int i = a;
    while (i < b) {
        // the largest block that starts here and ends within the stretch
        int k = int(m_levels.size()) - 1;
        while (k >= 0 && ((i & (m_levels[size_t(k)].BlockSize - 1)) != 0 ||
                          std::int64_t(i) + m_levels[size_t(k)].BlockSize > b))
            --k;
        if (k < 0) {
            const double v = p[i].value;
            if (std::isfinite(v)) {
                if (v < loValue) {
                    loValue = v;
                    lo = i;
                }
                if (v > hiValue) {
                    hiValue = v;
                    hi = i;
                }
            }
            ++i;
        } else {
            const Level &level = m_levels[size_t(k)];
            const size_t j = size_t(i >> level.Shift);
            if (level.MinValue[j] < loValue) {
                loValue = level.MinValue[j];
                lo = level.Min[j];
            }
            if (level.MaxValue[j] > hiValue) {
                hiValue = level.MaxValue[j];
                hi = level.Max[j];
            }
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
    if (!denseView())
        return;
    buildLevels();

    QVector<QCPGraphData> out;
    out.reserve(int(4 * columns) + 16);
    // the points just outside the range stay, so that lines and steps enter and leave the plot as before
    if (lb > 0)
        out.append(p[lb - 1]);
    auto column = [&](int i) { return pixelOf(key->coordToPixel(p[i].key)); };
    const double perColumn = (ub - lb) / columns;
    for (int i = lb; i < ub;) {
        // The points of one pixel column. Its end is searched over the sampled keys, from where evenly
        // spaced keys would put it with a growing step either way, then halving, then among the few
        // points of one sample's block: a handful of look-ups where a run is recorded at a steady rate.
        const int c = column(i);
        const int samples = (ub + LevelFactor - 1) / LevelFactor; // samples of indices below ub
        auto sampleColumn = [&](int j) { return pixelOf(key->coordToPixel(m_keySamples[size_t(j)])); };
        const int first = i / LevelFactor + 1;
        const int guess = std::clamp(int((i + perColumn) / LevelFactor), first, samples);
        int a = first, b = samples; // samples before a lie in column c, sample b (if any) beyond it
        if (guess < samples && sampleColumn(guess) == c) {
            a = guess + 1;
            b = a;
            for (int step = 1; b < samples && sampleColumn(b) == c; step *= 2) {
                a = b + 1;
                b = a + step;
            }
            b = std::min(b, samples);
        } else {
            b = guess;
            int probe = b - 1;
            for (int step = 1; probe >= first && sampleColumn(probe) != c; step *= 2) {
                b = probe;
                probe = b - step;
            }
            a = std::max(first, probe + 1);
        }
        while (a < b) {
            const int mid = a + (b - a) / 2;
            if (sampleColumn(mid) == c)
                a = mid + 1;
            else
                b = mid;
        }
        // sample a is the first of another column (or there is none): the end lies in the block before it
        int beyond = std::max(i + 1, (a - 1) * LevelFactor + 1);
        const int last = std::min(a * LevelFactor, ub);
        while (beyond < last && column(beyond) == c)
            ++beyond;
        beyond = std::min(beyond, last);
        pickColumn(i, beyond, out);
        i = beyond;
    }
    if (ub < n)
        out.append(p[ub]);
    m_picked->set(out, true);
    m_usePicked = true;
}

bool ChartGraph::denseView() const
{
    if (!mKeyAxis || mDataContainer->isEmpty())
        return false;
    const QCPAxis *key = mKeyAxis.data();
    const QCPRange range = key->range();
    const int n = mDataContainer->size();
    const QCPGraphData *p = &*mDataContainer->constBegin();
    const auto lb = std::lower_bound(p, p + n, QCPGraphData(range.lower, 0), lessKey);
    const auto ub = std::upper_bound(p, p + n, QCPGraphData(range.upper, 0), lessKey);
    const double columns = std::fabs(key->coordToPixel(range.upper) - key->coordToPixel(range.lower)) + 1.0;
    return double(ub - lb) > PointsPerColumnDrawnAsTheyAre * columns;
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
        m_dense = m_usePicked;
        if (m_usePicked) {
            mDataContainer.swap(m_picked);
            QCPGraph::draw(painter);
            mDataContainer.swap(m_picked);
            m_drawnCount = m_picked->size();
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
                pending.setP1(QPoint(from.x(), std::min({pending.y1(), from.y(), to.y()})));
                pending.setP2(QPoint(from.x(), std::max({pending.y2(), from.y(), to.y()})));
            } else {
                flush();
                piece = Piece::Vertical;
                pending = QLine(from.x(), std::min(from.y(), to.y()), from.x(), std::max(from.y(), to.y()));
            }
        } else if (from.y() == to.y()) {
            if (piece == Piece::Horizontal && pending.y1() == from.y()) {
                pending.setP1(QPoint(std::min({pending.x1(), from.x(), to.x()}), from.y()));
                pending.setP2(QPoint(std::max({pending.x2(), from.x(), to.x()}), from.y()));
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
