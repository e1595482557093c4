#pragma once

// What the client window's displays show, computed from the stand's last report and the current order.
// The window only copies these results into its widgets.

#include "orderrecords.h"

#include <QColor>
#include <QString>

#include <stdexcept>

enum class TLabelColour { Silver, Green, Teal, Lime, Red };
QColor ToQColor(TLabelColour colour);
// A colour of the settings file (0x00BBGGRR, 255 is red) as a Qt colour.
QColor DelphiColorToQColor(qint32 color);

struct TStatusLine
{
    bool Visible = false;
    QString Text;
    TLabelColour Colour = TLabelColour::Silver;
    bool ArmErrorTimer = false; // an error or notice is shown: the error panel's timer runs
};
TStatusLine ComputeStatusLine(bool connected, const QString &statusText, int standOrderStatus);

struct TStandLabel
{
    bool Change = true; // false: keep the last text and colour
    QString Text;
    TLabelColour Colour = TLabelColour::Silver;
};
TStandLabel ComputeStandLabel(bool connected, int standState);

// Thrown for a channel field that is neither an integer nor "i".
class EChannelField : public std::runtime_error
{
public:
    explicit EChannelField(const QString &field)
        : std::runtime_error("channel field is not a number: " + field.toStdString())
    {
    }
};

struct TChannelValue
{
    bool Active = false;
    QString Text; // "-,-" for an inactive channel
    double Value = 0;
};
TChannelValue ComputeChannelValue(const QString &field, int factor, int decimals, int divisor);

struct TCurrentUnit
{
    QString Unit = QStringLiteral("µA");
    int Factor = 1;
    int Decimals = 3;
};
TCurrentUnit UnitForOrder(const TVersuchskopf &order);

// n + " [" + device name + "]" for a used channel, else n alone.
QString ChannelLabelText(int channel, const TVersuchskopf &order);
// Date and time in the start-up formats, the time left out at midnight; empty for no date.
QString OrderDateText(const QDateTime &date);
// A value with the given decimals in the settings' decimal separator, then the unit text as given.
QString FormatValue(double value, int decimals, const QString &unit = QString());
