#include "chartaxis.h"

#include "chartformat.h"
#include "chartview.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

// Draws the axis's labels in its own formats and honours a fixed label step. When the axis covers only a
// band of the plot (start and end positions), only the ticks inside its own range are drawn.
class ChartAxisTicker : public QCPAxisTicker
{
public:
    ChartAxisTicker(const ChartAxisSettings *settings, const ChartAxis *axis) : m_s(settings), m_owner(axis)
    {
    }

    double stepFor(const QCPRange &range) { return getTickStep(range); }

protected:
    double getTickStep(const QCPRange &range) override
    {
        const double span = m_s->Maximum - m_s->Minimum;
        m_decimals = -1;
        if (m_s->Increment > 0 && !m_s->Logarithmic && range.size() / m_s->Increment <= 1000.0) {
            // A fixed step keeps its labels apart: where they would overlap, every n-th one is drawn
            // (n of 2, 5, 10, 20, ...), as a person reading the axis needs them.
            const double room = labelRoom();
            const double count = range.size() / m_s->Increment;
            double factor = 1.0;
            if (room > 0 && count > room)
                for (double decade = 1.0; factor * room < count; decade *= 10.0)
                    for (double m : {2.0, 5.0, 10.0})
                        if (factor * room < count)
                            factor = m * decade;
            const double step = m_s->Increment * factor;
            // A step finer than the format shows ("0,002" under "0.00") would give neighbouring ticks
            // one label: the labels take the decimals the step needs.
            if (labelResolution() > 0 && decimalsOf(step) > formatDecimals())
                m_decimals = decimalsOf(step);
            return step;
        }
        const QCPRange own = span > 0 && span < range.size() ? QCPRange(m_s->Minimum, m_s->Maximum) : range;
        const double step = QCPAxisTicker::getTickStep(own);
        // Ticks finer than the label format shows would repeat a label ("30,1 30,1 30,0"): fewer ticks.
        // Where the format cannot tell four labels apart over the whole range (currents of a few nA on a
        // "0.00" axis in µA), the labels take the decimals the step needs instead.
        const double resolution = labelResolution();
        if (resolution > 0 && step > 0 && own.size() < 3 * resolution) {
            m_decimals = std::max(formatDecimals(), decimalsOf(step));
            return step;
        }
        return std::max(step, resolution);
    }

    // Decimals of the numeric label format.
    int formatDecimals() const
    {
        const qsizetype point = m_s->LabelFormat.indexOf(QLatin1Char('.'));
        int decimals = 0;
        if (point >= 0)
            for (qsizetype i = point + 1; i < m_s->LabelFormat.size(); ++i) {
                const QChar c = m_s->LabelFormat.at(i);
                if (c != QLatin1Char('0') && c != QLatin1Char('#'))
                    break;
                ++decimals;
            }
        return decimals;
    }

    // The decimals that show a step exactly (2.5e-4: 5).
    static int decimalsOf(double step)
    {
        for (int d = 0; d < 15; ++d) {
            const double scaled = step * std::pow(10.0, d);
            if (std::fabs(scaled - std::round(scaled)) < 1e-6 * std::max(1.0, scaled))
                return d;
        }
        return 15;
    }

    // The label format with its decimals widened to m_decimals, the rest (prefix, thousands mark,
    // suffix) as the operator set it.
    QString widenedFormat() const
    {
        QString format = m_s->LabelFormat.section(QLatin1Char(';'), 0, 0);
        const QString zeros(m_decimals, QLatin1Char('0'));
        const qsizetype point = format.indexOf(QLatin1Char('.'));
        if (point >= 0) {
            qsizetype end = point + 1;
            while (end < format.size() &&
                   (format.at(end) == QLatin1Char('0') || format.at(end) == QLatin1Char('#')))
                ++end;
            return format.left(point + 1) + zeros + format.mid(end);
        }
        qsizetype last = format.size() - 1;
        while (last >= 0 && format.at(last) != QLatin1Char('0') && format.at(last) != QLatin1Char('#'))
            --last;
        if (last < 0)
            return format;
        return format.left(last + 1) + QLatin1Char('.') + zeros + format.mid(last + 1);
    }

    // The smallest step the numeric label format tells apart; 0 for date-time labels and free formats.
    double labelResolution() const
    {
        if (m_s->DateTime || m_s->LabelFormat.isEmpty() ||
            m_s->LabelFormat.contains(QLatin1Char('E'), Qt::CaseInsensitive))
            return 0.0;
        return std::pow(10.0, -formatDecimals());
    }

    QVector<double> createTickVector(double tickStep, const QCPRange &range) override
    {
        QVector<double> ticks;
        // Ticks and grid lines sit on the labels: without labels there is nothing to put them on. An
        // axis that hides its labels keeps its grid only when it places ticks independently of them.
        if (!m_s->LabelsVisible && m_s->TickOnLabelsOnly)
            return ticks;
        if (m_s->LabelsAtPointValues && m_owner->chart()) {
            ticks = pointValueTicks(range);
            if (!ticks.isEmpty()) {
                // Point values closer than the format shows would repeat a label: the first one stays.
                QVector<double> distinct;
                QString last;
                for (double t : ticks) {
                    const QString label = getTickLabel(t, QLocale(), QChar(), 0);
                    if (distinct.isEmpty() || label != last)
                        distinct.append(t);
                    last = label;
                }
                return distinct;
            }
        }
        if (m_s->Logarithmic) {
            const double lower = std::max(range.lower, 1e-300);
            const int first = int(std::floor(std::log10(lower)));
            const int last = int(std::ceil(std::log10(std::max(range.upper, lower))));
            const bool dense = last - first < 3;
            for (int e = first; e <= last; ++e) {
                const double decade = std::pow(10.0, e);
                ticks.append(decade);
                if (dense && e < last) {
                    ticks.append(2 * decade);
                    ticks.append(5 * decade);
                }
            }
        } else {
            ticks = QCPAxisTicker::createTickVector(tickStep, range);
        }
        if (m_s->StartPosition > 0.0 || m_s->EndPosition < 100.0) {
            const double tolerance = std::fabs(m_s->Maximum - m_s->Minimum) * 1e-9;
            ticks.erase(std::remove_if(ticks.begin(), ticks.end(),
                                       [&](double t) {
                                           return t < m_s->Minimum - tolerance ||
                                                  t > m_s->Maximum + tolerance;
                                       }),
                        ticks.end());
        }
        return ticks;
    }

    QVector<double> createSubTickVector(int subTickCount, const QVector<double> &ticks) override
    {
        if (!m_s->Logarithmic)
            return QCPAxisTicker::createSubTickVector(subTickCount, ticks);
        QVector<double> sub;
        for (double t : ticks) {
            const double decade = std::pow(10.0, std::floor(std::log10(t) + 1e-9));
            if (std::fabs(t - decade) > decade * 1e-9)
                continue;
            for (int k = 2; k <= 9; ++k)
                sub.append(k * decade);
        }
        return sub;
    }

    QString getTickLabel(double tick, const QLocale &, QChar, int) override
    {
        if (m_s->DateTime)
            return FormatChartDateTime(m_s->DateTimeFormat.isEmpty() ? QStringLiteral("dd.mm.yyyy hh:nn")
                                                                     : m_s->DateTimeFormat,
                                       tick);
        if (std::fabs(tick) < 1e-12 * std::max(std::fabs(m_s->Maximum), std::fabs(m_s->Minimum)))
            tick = 0.0;
        return FormatChartNumber(m_decimals > formatDecimals() ? widenedFormat() : m_s->LabelFormat, tick);
    }

private:
    // How many labels fit along the axis: upright texts and vertical axes need a line's height each,
    // flat texts on a horizontal axis about the width of a number.
    double labelRoom() const
    {
        const QCPAxis *axis = m_owner->qcpAxis();
        if (!axis || !axis->axisRect())
            return 0;
        const bool horizontal = axis->orientation() == Qt::Horizontal;
        const double length = horizontal ? axis->axisRect()->width() : axis->axisRect()->height();
        const bool upright = std::abs(m_s->LabelsAngle) >= 45;
        const double per = horizontal && !upright ? 70.0 : 22.0;
        return length / per;
    }

    // The values of the drawn points, thinned so that neighbouring labels keep a twentieth of the axis
    // apart (in decades on a logarithmic axis): with 18 channels of 400 points each, every value would
    // be a smear of overlapping labels.
    QVector<double> pointValueTicks(const QCPRange &range) const
    {
        QVector<double> values = m_owner->chart()->pointValues(m_owner);
        const bool log = m_s->Logarithmic;
        auto position = [log](double v) { return log ? std::log10(v) : v; };
        values.erase(std::remove_if(values.begin(), values.end(),
                                    [&](double v) {
                                        return !std::isfinite(v) || v < range.lower || v > range.upper ||
                                               (log && v <= 0);
                                    }),
                     values.end());
        std::sort(values.begin(), values.end());
        if (values.isEmpty())
            return values;
        const double span =
            log ? position(range.upper) - position(std::max(range.lower, values.first())) : range.size();
        const double gap = span / 20.0;
        QVector<double> ticks{values.first()};
        for (double v : values)
            if (position(v) - position(ticks.last()) >= gap && v != ticks.last())
                ticks.append(v);
        return ticks;
    }

    const ChartAxisSettings *m_s;
    const ChartAxis *m_owner;
    int m_decimals = -1; // decimals of the labels where the format's own are too few; -1: the format's
};

ChartAxis::ChartAxis(ChartView *chart, QCPAxis *axis, Kind kind, int customIndex, bool otherSide)
    : QObject(chart), m_chart(chart), m_axis(axis), m_kind(kind), m_customIndex(customIndex),
      m_otherSide(otherSide), m_ticker(new ChartAxisTicker(&m_s, this))
{
    m_axis->setTicker(m_ticker);
    m_axis->setNumberFormat(QStringLiteral("g"));
    apply();
}

ChartAxis::~ChartAxis() = default;

bool ChartAxis::isOtherSide() const
{
    return m_kind == Kind::Right || m_kind == Kind::Top || (m_kind == Kind::Custom && m_otherSide);
}

void ChartAxis::setMinMax(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return;
    m_s.Minimum = std::min(a, b);
    m_s.Maximum = std::max(a, b);
    m_s.Automatic = false;
    applyRange();
}

void ChartAxis::restoreRange(double minimum, double maximum, bool automatic)
{
    m_s.Minimum = std::min(minimum, maximum);
    m_s.Maximum = std::max(minimum, maximum);
    m_s.Automatic = automatic;
    applyRange();
    adjustAutoRange();
}

void ChartAxis::setAutomatic(bool on)
{
    m_s.Automatic = on;
    adjustAutoRange();
    m_chart->scheduleReplot();
}

bool ChartAxis::calcAutoRange(double &minimum, double &maximum) const
{
    return m_chart->seriesRange(this, minimum, maximum);
}

void ChartAxis::adjustAutoRange()
{
    if (!m_s.Automatic)
        return;
    double lo = 0, hi = 0;
    if (!calcAutoRange(lo, hi))
        return;
    m_s.Minimum = lo;
    m_s.Maximum = hi;
    applyRange();
}

QStringList ChartAxis::drawnTickLabels() const
{
    const QVector<QString> labels = m_axis->tickVectorLabels();
    return QStringList(labels.begin(), labels.end());
}

void ChartAxis::setIncrement(double step)
{
    m_s.Increment = std::isfinite(step) && step > 0 ? step : 0.0;
    m_chart->scheduleReplot();
}

double ChartAxis::calcIncrement() const
{
    if (m_s.Increment > 0)
        return m_s.Increment;
    const double span = m_s.Maximum - m_s.Minimum;
    return m_ticker->stepFor(QCPRange(m_s.Minimum, span > 0 ? m_s.Maximum : m_s.Minimum + 1.0));
}

void ChartAxis::setLabelFormat(const QString &format)
{
    m_s.LabelFormat = format;
    m_chart->scheduleReplot();
}

void ChartAxis::setDateTimeFormat(const QString &format)
{
    m_s.DateTimeFormat = format;
    m_chart->scheduleReplot();
}

void ChartAxis::setDateTime(bool on)
{
    m_s.DateTime = on;
    m_chart->scheduleReplot();
}

void ChartAxis::setLogarithmic(bool on)
{
    if (m_s.Logarithmic == on)
        return;
    m_s.Logarithmic = on;
    apply();
}

#define CHART_AXIS_SETTER(Setter, Field, Type)                                                               \
    void ChartAxis::Setter(Type value)                                                                       \
    {                                                                                                        \
        m_s.Field = value;                                                                                   \
        apply();                                                                                             \
    }

CHART_AXIS_SETTER(setTitle, Title, const QString &)
CHART_AXIS_SETTER(setTitleColor, TitleColor, const QColor &)
CHART_AXIS_SETTER(setLabelColor, LabelColor, const QColor &)
CHART_AXIS_SETTER(setLineColor, LineColor, const QColor &)
CHART_AXIS_SETTER(setGridColor, GridColor, const QColor &)
CHART_AXIS_SETTER(setTickColor, TickColor, const QColor &)
CHART_AXIS_SETTER(setMinorGridColor, MinorGridColor, const QColor &)
CHART_AXIS_SETTER(setVisible, Visible, bool)
CHART_AXIS_SETTER(setLabelsVisible, LabelsVisible, bool)
CHART_AXIS_SETTER(setTicksVisible, TicksVisible, bool)
CHART_AXIS_SETTER(setMinorTicksVisible, MinorTicksVisible, bool)
CHART_AXIS_SETTER(setInnerTicksVisible, InnerTicksVisible, bool)
CHART_AXIS_SETTER(setTitleVisible, TitleVisible, bool)
CHART_AXIS_SETTER(setGridVisible, GridVisible, bool)
CHART_AXIS_SETTER(setGridDotted, GridDotted, bool)
CHART_AXIS_SETTER(setTickOnLabelsOnly, TickOnLabelsOnly, bool)
CHART_AXIS_SETTER(setLabelsAngle, LabelsAngle, int)
CHART_AXIS_SETTER(setLabelsAtPointValues, LabelsAtPointValues, bool)
#undef CHART_AXIS_SETTER

void ChartAxis::setStartPosition(double percent)
{
    m_s.StartPosition = std::clamp(percent, 0.0, 100.0);
    applyRange();
}

void ChartAxis::setEndPosition(double percent)
{
    m_s.EndPosition = std::clamp(percent, 0.0, 100.0);
    applyRange();
}

void ChartAxis::setSettings(const ChartAxisSettings &settings)
{
    m_s = settings;
    if (m_s.Maximum < m_s.Minimum)
        std::swap(m_s.Minimum, m_s.Maximum);
    m_s.StartPosition = std::clamp(m_s.StartPosition, 0.0, 100.0);
    m_s.EndPosition = std::clamp(m_s.EndPosition, 0.0, 100.0);
    apply();
    adjustAutoRange();
}

void ChartAxis::apply()
{
    m_axis->setVisible(m_s.Visible);
    m_axis->setTickLabels(m_s.LabelsVisible);
    m_axis->setTickLength(m_s.InnerTicksVisible ? 4 : 0, m_s.TicksVisible ? 4 : 0);
    m_axis->setSubTicks(m_s.MinorTicksVisible);
    m_axis->setSubTickLength(0, m_s.MinorTicksVisible ? 2 : 0);
    m_axis->setLabel(m_s.TitleVisible ? m_s.Title : QString());
    // titles, labels and ticks lie on the chart's panel, the axis line on the plot area's edge
    m_axis->setLabelColor(m_chart->readableOnPanel(m_s.TitleColor));
    m_axis->setTickLabelColor(m_chart->readableOnPanel(m_s.LabelColor));
    m_axis->setBasePen(QPen(m_s.LineColor));
    m_axis->setTickPen(QPen(m_chart->readableOnPanel(m_s.TickColor)));
    m_axis->setSubTickPen(QPen(m_chart->readableOnPanel(m_s.TickColor)));
    m_axis->grid()->setVisible(m_s.GridVisible);
    m_axis->grid()->setPen(QPen(m_s.GridColor, 0, m_s.GridDotted ? Qt::DotLine : Qt::SolidLine));
    m_axis->grid()->setSubGridVisible(m_s.MinorGridVisible);
    m_axis->grid()->setSubGridPen(QPen(m_s.MinorGridColor, 0, Qt::DotLine));
    // our angle turns counter-clockwise, as the labels read from bottom to top at 90 degrees
    m_axis->setTickLabelRotation(-std::clamp(m_s.LabelsAngle, -90, 90));
    m_axis->setScaleType(m_s.Logarithmic ? QCPAxis::stLogarithmic : QCPAxis::stLinear);
    applyRange();
}

// The axis's own range fills only the band between its start and end positions; the drawing axis gets
// the wider range that puts the band in place.
void ChartAxis::applyRange()
{
    double lo = m_s.Minimum;
    double hi = m_s.Maximum;
    const bool log = m_s.Logarithmic;
    if (log) {
        if (hi <= 0)
            hi = 1.0;
        if (lo <= 0)
            lo = hi / 1000.0;
        lo = std::log10(lo);
        hi = std::log10(hi);
    }
    if (!(hi - lo > 1e-12 * std::max(1.0, std::fabs(hi)))) {
        const double pad = log ? 0.5 : std::max(std::fabs(lo) * 0.01, 1.0);
        lo -= pad;
        hi += pad;
    }
    double startFrac = m_s.StartPosition / 100.0;
    double endFrac = m_s.EndPosition / 100.0;
    if (endFrac - startFrac < 0.01) {
        startFrac = 0.0;
        endFrac = 1.0;
    }
    // fractions of the drawing axis from its low end: a vertical axis counts its positions from the top
    const double lowFrac = isHorizontal() ? startFrac : 1.0 - endFrac;
    const double highFrac = isHorizontal() ? endFrac : 1.0 - startFrac;
    const double total = (hi - lo) / (highFrac - lowFrac);
    double lower = lo - lowFrac * total;
    double upper = lower + total;
    if (log) {
        lower = std::pow(10.0, lower);
        upper = std::pow(10.0, upper);
    }
    m_axis->setRange(lower, upper);
    m_chart->scheduleReplot();
}

double ChartAxis::valueToPixel(double value) const
{
    return m_axis->coordToPixel(value);
}

double ChartAxis::pixelToValue(double pixel) const
{
    return m_axis->pixelToCoord(pixel);
}

QStringList ChartAxis::labelTexts() const
{
    QVector<double> ticks;
    QVector<QString> labels;
    m_ticker->generate(m_axis->range(), QLocale::c(), u'g', 6, ticks, nullptr, &labels);
    return QStringList(labels.begin(), labels.end());
}
