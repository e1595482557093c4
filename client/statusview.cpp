/*
 * Turns the stand's reported values and the current order into texts, colours and numbers for the
 * client window's labels, and maps the enum and settings-file colours to QColor. Each function
 * works from its arguments and the shared name tables. ComputeChannelValue throws EChannelField
 * for a field it cannot read, so its callers must catch it.
 */
#include "statusview.h"

#include "xrlib_str.h"

#include <cmath>
#include <limits>

QColor ToQColor(TLabelColour colour)
{
    switch (colour) {
    case TLabelColour::Silver:
        return QColor(0xC0, 0xC0, 0xC0);
    case TLabelColour::Green:
        return QColor(0x00, 0x80, 0x00);
    case TLabelColour::Teal:
        return QColor(0x00, 0x80, 0x80);
    case TLabelColour::Lime:
        return QColor(0x00, 0xFF, 0x00);
    case TLabelColour::Red:
        return QColor(0xFF, 0x00, 0x00);
    }
    // Reached only for a value outside the enum; it gives the same silver as Silver.
    return QColor(0xC0, 0xC0, 0xC0);
}

QColor DelphiColorToQColor(qint32 color)
{
    if (color < 0) {
        // A system colour: the nearest the plain palette offers (window text or window background).
        const quint32 index = quint32(color) & 0xFFu;
        switch (index) {
        case 5:  // clWindow
        case 15: // clBtnFace
            return QColor(0xF0, 0xF0, 0xF0);
        case 14: // clHighlightText
            return QColor(Qt::white);
        default:
            return QColor(Qt::black);
        }
    }
    const quint32 c = quint32(color);
    // Example: 0x0000FF gives QColor(255, 0, 0), since the low byte is red.
    return QColor(int(c & 0xFFu), int((c >> 8) & 0xFFu), int((c >> 16) & 0xFFu));
}

TStatusLine ComputeStatusLine(bool connected, const QString &statusText, int standOrderStatus)
{
    TStatusLine line;
    if (!connected)
        return line;
    line.Visible = true;
    // A non-blank status text wins over the order status and arms the error timer; the text is
    // shown as given, not trimmed.
    if (!TrimText(statusText).isEmpty()) {
        line.Text = statusText;
        line.Colour = TLabelColour::Red;
        line.ArmErrorTimer = true;
        return line;
    }
    // Statuses 0 and 1, and any status past the table, leave the text empty while the line stays
    // visible.
    if (standOrderStatus > 1 && standOrderStatus < int(StatusNames.size()))
        line.Text = StatusNames[size_t(standOrderStatus)];
    switch (standOrderStatus) {
    case 2:
        line.Colour = TLabelColour::Green;
        break;
    case 3:
        line.Colour = TLabelColour::Teal;
        break;
    case 4:
    case 5:
    case 8:
    case 9:
        line.Colour = TLabelColour::Lime;
        break;
    default:
        line.Colour = TLabelColour::Silver;
        break;
    }
    return line;
}

TStandLabel ComputeStandLabel(bool connected, int standState)
{
    TStandLabel label;
    if (!connected) {
        label.Text = QStringLiteral("Offline");
        label.Colour = TLabelColour::Silver;
        return label;
    }
    switch (standState) {
    case 1:
        label.Text = QStringLiteral("AKTIV");
        label.Colour = TLabelColour::Lime;
        break;
    case 2:
        label.Change = false;
        break;
    case 3:
        label.Text = StandStateNames[3];
        label.Colour = TLabelColour::Red;
        break;
    default:
        label.Text = StandStateNames[0];
        label.Colour = TLabelColour::Silver;
        break;
    }
    return label;
}

TChannelValue ComputeChannelValue(const QString &field, int factor, int decimals, int divisor)
{
    TChannelValue v;
    if (field == QStringLiteral("i")) {
        v.Text = QStringLiteral("-,-");
        return v;
    }
    bool ok = false;
    const qlonglong raw = field.toLongLong(&ok);
    // A value outside the 32-bit range is refused the same way as a non-number.
    if (!ok || raw < std::numeric_limits<qint32>::min() || raw > std::numeric_limits<qint32>::max())
        throw EChannelField(field);
    v.Active = true;
    // A zero divisor or factor counts as 1. Example: field "12345" with divisor 10 and factor 1000
    // gives 1.2345.
    v.Value = double(raw) / double(divisor == 0 ? 1 : divisor) / double(factor == 0 ? 1 : factor);
    // A decimals value outside 1..3 shows the value with no decimals.
    const int shown = (decimals >= 1 && decimals <= 3) ? decimals : 0;
    v.Text = FormatValue(v.Value, shown);
    return v;
}

TCurrentUnit UnitForOrder(const TVersuchskopf &order)
{
    TCurrentUnit u;
    // Either limit of 1000 or more switches the unit to mA with factor 1000; the decimals are 3 in
    // both cases.
    if (order.I_MAX_POS >= 1000 || order.I_MAX_NEG >= 1000) {
        u.Unit = QStringLiteral("mA");
        u.Factor = 1000;
    }
    u.Decimals = 3;
    return u;
}

QString ChannelLabelText(int channel, const TVersuchskopf &order)
{
    const QString n = QString::number(channel);
    // A channel outside 1..ChannelCount, or one not flagged as used, gets its number alone.
    if (channel >= 1 && channel <= ChannelCount && order.ChannelUsedFlags[size_t(channel)])
        return n + QStringLiteral(" [") + TrimText(order.BT[size_t(channel)]) + QStringLiteral("]");
    return n;
}

QString OrderDateText(const QDateTime &date)
{
    if (!date.isValid())
        return QString();
    const QString day = date.date().toString(QStringLiteral("dd.MM.yyyy"));
    // Only exactly midnight drops the time, so an order at 00:00:00 shows its day alone.
    if (date.time() == QTime(0, 0))
        return day;
    return day + QLatin1Char(' ') + date.time().toString(QStringLiteral("HH:mm:ss"));
}

QString FormatValue(double value, int decimals, const QString &unit)
{
    return FloatToStrDec(value, decimals < 0 ? 0 : decimals) + unit;
}
