#include "chartcolor.h"

#include <QGuiApplication>
#include <QPalette>

namespace {

// Delphi system colours are $FF000000 plus the Windows colour index; the palette role is the nearest.
QColor systemColor(quint32 index)
{
    const QPalette palette = QGuiApplication::palette();
    switch (index) {
    case 5: // clWindow
        return palette.color(QPalette::Base);
    case 8: // clWindowText
        return palette.color(QPalette::Text);
    case 13: // clHighlight
        return palette.color(QPalette::Highlight);
    case 14: // clHighlightText
        return palette.color(QPalette::HighlightedText);
    case 16: // clBtnShadow
        return palette.color(QPalette::Dark);
    case 17: // clGrayText
        return palette.color(QPalette::Disabled, QPalette::Text);
    case 18: // clBtnText
        return palette.color(QPalette::ButtonText);
    case 20: // clBtnHighlight
        return palette.color(QPalette::Light);
    case 23: // clInfoText
        return palette.color(QPalette::ToolTipText);
    case 24: // clInfoBk
        return palette.color(QPalette::ToolTipBase);
    default: // clBtnFace and the rest of the window furniture
        return palette.color(QPalette::Button);
    }
}

} // namespace

QColor ChartColorFromTColor(TColor color)
{
    const quint32 c = quint32(color);
    if ((c & 0xFF000000u) == 0xFF000000u)
        return systemColor(c & 0xFFu);
    if (c & 0xFF000000u) // clNone, clDefault: nothing to paint
        return QColor(Qt::transparent);
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

TColor ChartColorToTColor(const QColor &color)
{
    const QColor rgb = color.toRgb();
    return TColor(quint32(rgb.red()) | (quint32(rgb.green()) << 8) | (quint32(rgb.blue()) << 16));
}
