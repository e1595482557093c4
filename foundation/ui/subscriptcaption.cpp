/*
 * Draws a caption with two fonts and no rich-text document: plain text, one lowered subscript,
 * then plain text after it. split decides whether markup fits this shape, and metrics measures
 * both fonts once and caches the result until a font or style change. sizeHint and paintEvent both
 * read that cache.
 */
#include "subscriptcaption.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>

#include <cmath>

bool TSubscriptCaption::split(const QString &markup, QString *base, QString *sub, QString *rest)
{
    const QLatin1String open("<sub>"), close("</sub>");
    const qsizetype from = markup.indexOf(open);
    // Example: "U<sub>max</sub> (V)" splits into "U", "max" and " (V)"; the closing tag is
    // searched for only after the opening one.
    const qsizetype to = from < 0 ? -1 : markup.indexOf(close, from + open.size());
    if (from < 0 || to < 0)
        return false;
    *base = markup.left(from);
    *sub = markup.mid(from + open.size(), to - from - open.size());
    *rest = markup.mid(to + close.size());
    // Anything else a rich-text label would read as markup stays with one.
    for (const QString *part : {base, sub, rest}) {
        if (part->contains(QLatin1Char('<')) || part->contains(QLatin1Char('&')) ||
            part->contains(QLatin1Char('>')))
            return false;
    }
    // A caption with no base or an empty subscript is left to a normal label.
    return !base->isEmpty() && !sub->isEmpty();
}

TSubscriptCaption::TSubscriptCaption(const QString &base, const QString &sub, const QString &rest,
                                     QWidget *parent)
    : QLabel(parent), m_base(base), m_sub(sub), m_rest(rest)
{
    setTextFormat(Qt::PlainText);
    // The plain concatenation, so text() still gives the caption's words without tags.
    setText(base + sub + rest);
}

const TSubscriptCaption::TMetrics &TSubscriptCaption::metrics() const
{
    if (m_metricsValid)
        return m_metrics;
    const QFont baseFont = font();
    QFont subFont = baseFont;
    if (baseFont.pixelSize() > 0)
        subFont.setPixelSize(baseFont.pixelSize() * 2 / 3);
    else
        subFont.setPointSizeF(baseFont.pointSizeF() * 2 / 3);
    const QFontMetricsF base(baseFont, this), sub(subFont, this);
    TMetrics &m = m_metrics;
    m.SubFont = subFont;
    // The subscript is lowered by a sixth of its own height, and the descent grows to take it, so
    // the size hint leaves room below.
    m.Shift = (sub.ascent() + sub.descent()) / 6;
    m.Ascent = base.ascent();
    m.Descent = std::max(base.descent(), sub.descent() + m.Shift);
    m.BaseWidth = base.horizontalAdvance(m_base);
    m.SubWidth = sub.horizontalAdvance(m_sub);
    m.RestWidth = base.horizontalAdvance(m_rest);
    m_metricsValid = true;
    return m;
}

QSize TSubscriptCaption::sizeHint() const
{
    const TMetrics &m = metrics();
    const QMargins margins = contentsMargins();
    return QSize(int(std::ceil(m.BaseWidth + m.SubWidth + m.RestWidth)) + margins.left() + margins.right(),
                 int(std::ceil(m.Ascent + m.Descent)) + margins.top() + margins.bottom());
}

void TSubscriptCaption::paintEvent(QPaintEvent *)
{
    const TMetrics &m = metrics();
    QPainter p(this);
    const QRect area = contentsRect();
    // Placed as a label places its text: at the left, in the middle of its height, on whole pixels.
    const int height = int(std::ceil(m.Ascent + m.Descent));
    // Integer division keeps the centring on whole pixels.
    const qreal baseline = area.top() + (area.height() - height) / 2 + m.Ascent;
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    qreal x = area.left();
    p.setFont(font());
    p.drawText(QPointF(x, baseline), m_base);
    x += m.BaseWidth;
    p.setFont(m.SubFont);
    p.drawText(QPointF(x, baseline + m.Shift), m_sub);
    x += m.SubWidth;
    p.setFont(font());
    p.drawText(QPointF(x, baseline), m_rest);
}

void TSubscriptCaption::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // A new font makes the cached widths stale; updateGeometry has the layout ask for the new
        // size hint.
        m_metricsValid = false;
        updateGeometry();
    }
    QLabel::changeEvent(event);
}
