/*
 * Draws and drives a two-thumb slider over real values. The setters clamp into the range and keep
 * lower at or below upper, and valueToPixel and pixelToValue map between values and positions on a
 * groove inset by Margin. Mouse and key handlers go through moveThumb, which snaps, stops a thumb
 * at the other one and then calls the setters. changed follows only real value changes, while
 * thumbMoved follows every operator move.
 */
#include "rangeslider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace {

constexpr int ThumbLength = 10;  // along the groove
constexpr int ThumbBreadth = 18; // across it
// Half a thumb plus one pixel, so a thumb centred on either end of the groove still lies inside
// the widget. With ThumbLength 10, Margin is 6.
constexpr int Margin = ThumbLength / 2 + 1;

} // namespace

TRangeSlider::TRangeSlider(Qt::Orientation orientation, QWidget *parent)
    : QWidget(parent), m_orientation(orientation)
{
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(orientation == Qt::Vertical ? QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding)
                                              : QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed));
}

void TRangeSlider::setRange(double minimum, double maximum)
{
    if (!std::isfinite(minimum) || !std::isfinite(maximum))
        return;
    if (maximum < minimum)
        std::swap(minimum, maximum);
    const double lower = std::clamp(m_lower, minimum, maximum);
    const double upper = std::clamp(m_upper, minimum, maximum);
    // Measured before storing: changed is emitted only when a thumb had to move into the new
    // range, while a repaint always follows.
    const bool moved = lower != m_lower || upper != m_upper;
    m_minimum = minimum;
    m_maximum = maximum;
    m_lower = lower;
    m_upper = upper;
    update();
    if (moved)
        emit changed();
}

void TRangeSlider::setLowerValue(double value)
{
    if (!std::isfinite(value))
        return;
    const double v = std::clamp(value, m_minimum, m_maximum);
    if (v == m_lower)
        return;
    m_lower = v;
    if (m_upper < m_lower)
        m_upper = m_lower;
    update();
    emit changed();
}

void TRangeSlider::setUpperValue(double value)
{
    if (!std::isfinite(value))
        return;
    const double v = std::clamp(value, m_minimum, m_maximum);
    if (v == m_upper)
        return;
    m_upper = v;
    if (m_lower > m_upper)
        m_lower = m_upper;
    update();
    emit changed();
}

QSize TRangeSlider::sizeHint() const
{
    return m_orientation == Qt::Vertical ? QSize(ThumbBreadth + 4, 160) : QSize(160, ThumbBreadth + 4);
}

QSize TRangeSlider::minimumSizeHint() const
{
    return m_orientation == Qt::Vertical ? QSize(ThumbBreadth + 4, 60) : QSize(60, ThumbBreadth + 4);
}

int TRangeSlider::grooveLength() const
{
    const int length = m_orientation == Qt::Vertical ? height() : width();
    // At least 1, so the divisions in pixelToValue hold even in a widget narrower than both
    // margins.
    return std::max(1, length - 2 * Margin);
}

// Upright, the minimum is at the bottom.
int TRangeSlider::valueToPixel(double value) const
{
    const double span = m_maximum - m_minimum;
    // An empty range puts every value at the minimum end instead of dividing by zero. Example
    // upright, height 160, range 0 .. 100: groove 148, and value 25 gives offset 37 and pixel 6 +
    // 148 - 37 = 117.
    const double fraction = span > 0 ? (value - m_minimum) / span : 0.0;
    const int offset = int(std::lround(fraction * grooveLength()));
    return m_orientation == Qt::Vertical ? Margin + grooveLength() - offset : Margin + offset;
}

double TRangeSlider::pixelToValue(int pixel) const
{
    double fraction = double(pixel - Margin) / grooveLength();
    if (m_orientation == Qt::Vertical)
        fraction = 1.0 - fraction;
    // Clamping the fraction turns a drag past either end of the groove into the minimum or
    // maximum. Pixel 117 at height 160 gives fraction 1 - 111/148 = 0.25, so value 25.
    return m_minimum + std::clamp(fraction, 0.0, 1.0) * (m_maximum - m_minimum);
}

int TRangeSlider::along(const QPoint &point) const
{
    return m_orientation == Qt::Vertical ? point.y() : point.x();
}

QPoint TRangeSlider::thumbCentre(int thumb) const
{
    return pointOf(thumb == 0 ? m_lower : m_upper);
}

QPoint TRangeSlider::pointOf(double value) const
{
    const int p = valueToPixel(value);
    return m_orientation == Qt::Vertical ? QPoint(width() / 2, p) : QPoint(p, height() / 2);
}

void TRangeSlider::moveThumb(int thumb, double value)
{
    // Snaps to the step counted from the minimum: minimum 0, step 5 and 12.4 give 10.
    if (m_snap && m_step > 0)
        value = m_minimum + std::round((value - m_minimum) / m_step) * m_step;
    // The thumb stops at the other one, so the setters' pushing of the other thumb never happens
    // here.
    if (thumb == 0)
        setLowerValue(std::min(value, m_upper));
    else
        setUpperValue(std::max(value, m_lower));
    // Emitted even when the setter left the value as it was, for example a thumb already at the
    // end of the range.
    emit thumbMoved(thumb);
}

void TRangeSlider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QPalette &pal = palette();
    const bool vertical = m_orientation == Qt::Vertical;
    const int centre = vertical ? width() / 2 : height() / 2;
    const int a = Margin;
    const int b = Margin + grooveLength();
    const QRect groove = vertical ? QRect(centre - 2, a, 4, b - a) : QRect(a, centre - 2, b - a, 4);
    p.setPen(pal.color(QPalette::Mid));
    p.setBrush(pal.color(QPalette::Base));
    p.drawRect(groove);

    const int lo = valueToPixel(m_lower);
    const int hi = valueToPixel(m_upper);
    // Upright, the lower value has the larger y, hence the minimum and the absolute difference.
    const QRect band = vertical ? QRect(centre - 2, std::min(lo, hi), 4, std::abs(lo - hi))
                                : QRect(std::min(lo, hi), centre - 2, std::abs(lo - hi), 4);
    p.fillRect(band, isEnabled() ? pal.color(QPalette::Highlight) : pal.color(QPalette::Mid));

    for (int thumb = 0; thumb < 2; ++thumb) {
        const QPoint c = thumbCentre(thumb);
        const QRect r =
            vertical ? QRect(c.x() - ThumbBreadth / 2, c.y() - ThumbLength / 2, ThumbBreadth, ThumbLength)
                     : QRect(c.x() - ThumbLength / 2, c.y() - ThumbBreadth / 2, ThumbLength, ThumbBreadth);
        p.setPen(pal.color(QPalette::Shadow));
        p.setBrush(pal.color(QPalette::Button));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        if (hasFocus() && thumb == m_active) {
            p.setPen(QPen(pal.color(QPalette::Highlight), 1, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            p.drawRect(r.adjusted(2, 2, -3, -3));
        }
    }
}

void TRangeSlider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const int at = along(event->pos());
    const int dLower = std::abs(at - valueToPixel(m_lower));
    const int dUpper = std::abs(at - valueToPixel(m_upper));
    // On top of each other the thumb to take is the one that can move the way the press points.
    int thumb = dLower < dUpper ? 0 : 1;
    // Equal distances mostly mean overlapping thumbs. Upright, with both at pixel 80, a press at
    // 70 takes the upper thumb and a press at 90 takes the lower.
    if (dLower == dUpper) {
        const bool towardsMaximum =
            m_orientation == Qt::Vertical ? at < valueToPixel(m_upper) : at > valueToPixel(m_upper);
        thumb = towardsMaximum ? 1 : 0;
    }
    m_active = thumb;
    // The pressed thumb also becomes the one the keys move.
    m_dragging = thumb;
    moveThumb(thumb, pixelToValue(at));
}

void TRangeSlider::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging >= 0)
        moveThumb(m_dragging, pixelToValue(along(event->pos())));
}

void TRangeSlider::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_dragging >= 0 && event->button() == Qt::LeftButton)
        m_dragging = -1;
}

void TRangeSlider::keyPressEvent(QKeyEvent *event)
{
    // Up and Right always raise the value, whatever the orientation; a step past the range is
    // clamped by the setters.
    const double value = m_active == 0 ? m_lower : m_upper;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Right:
        moveThumb(m_active, value + m_step);
        break;
    case Qt::Key_Down:
    case Qt::Key_Left:
        moveThumb(m_active, value - m_step);
        break;
    case Qt::Key_Space:
        setActiveThumb(1 - m_active);
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}
