/*
 * Builds the text commands the client sends to the stand: a letter, fields separated by commas,
 * and a closing ';'. Quantities travel as scaled integers: tenths for temperatures and voltages,
 * ten-thousandths for the current limits, hundredths for the transfer curve's currents, and
 * seconds for remaining times. Every scaled value goes through RoundHalfEven. The commands that
 * carry a channel mask return nullopt unless BAUTEILTYP is 2 or 3.
 */
#include "standcommands.h"

#include "orderrecords.h"
#include "xrlib_str.h"

#include <cmath>
#include <limits>

qint64 RoundHalfEven(double value)
{
    // llrint follows the rounding mode, which is round-to-nearest-even unless someone changed it; values
    // the stand could never take (NaN, beyond 64 bits) become 0 instead of an unspecified number.
    if (!std::isfinite(value) || std::fabs(value) >= 9.2e18)
        return 0;
    // Under the default mode 2.5 gives 2 and 3.5 gives 4.
    return std::llrint(value);
}

std::optional<QString> ChannelMask(const TVersuchskopf &order)
{
    if (order.BAUTEILTYP != 2 && order.BAUTEILTYP != 3)
        return std::nullopt;
    QString mask(QLatin1Char('b'));
    mask.reserve(ChannelCount + 1);
    // BAUTEILTYP 2 marks used channels with '3' and 3 with '4'; unused channels get '0', after a
    // leading 'b'.
    const QChar used(QLatin1Char('1').unicode() + order.BAUTEILTYP);
    for (int i = 1; i <= ChannelCount; ++i)
        mask += order.ChannelUsedFlags[i] ? used : QLatin1Char('0');
    return mask;
}

qint64 RemainingSeconds(double hours)
{
    // Negative hours become 0; 1.5 hours gives 5400 seconds.
    const qint64 seconds = RoundHalfEven(hours * 3600.0);
    return seconds < 0 ? 0 : seconds;
}

QString StatusCommand() { return QStringLiteral("Z;"); }
QString RecordCommand() { return QStringLiteral("D;"); }
QString TempCurvePointsCommand() { return QStringLiteral("H;"); }
QString TransferPointsCommand() { return QStringLiteral("I;"); }
QString StartCommand() { return QStringLiteral("F;"); }
QString LogOffCommand() { return QStringLiteral("M;"); }
QString StopCommand() { return QStringLiteral("A;"); }
QString TestMeasurementCommand() { return QStringLiteral("B;"); }

QString ClockCommand(const QDateTime &localNow)
{
    return QLatin1Char('T') + DateTimeToStamp(localNow) + QLatin1Char(';');
}

namespace {

QString join(QChar letter, std::initializer_list<QString> fields)
{
    // An empty field list gives only the letter and ';'.
    QString out(letter);
    bool first = true;
    for (const QString &f : fields) {
        if (!first)
            out += QLatin1Char(',');
        out += f;
        first = false;
    }
    out += QLatin1Char(';');
    return out;
}

QString num(qint64 v) { return QString::number(v); }
QString flag(bool b) { return QString(BoolToDigit(b)); }
// Whole degrees first, then tenths: the stand takes curve temperatures in whole degrees only.
QString wholeDegrees10(double celsius) { return num(RoundHalfEven(celsius) * 10); }

} // namespace

QString TempParamsCommand(int ruhetemp, int abschalttemp, double tempBand)
{
    // Example: ruhetemp 25, abschalttemp 80 and tempBand 1.25 give "P250,800,12;", since 12.5
    // rounds to 12.
    return join(QLatin1Char('P'),
                {num(qint64(ruhetemp) * 10), num(qint64(abschalttemp) * 10), num(RoundHalfEven(tempBand * 10))});
}

std::optional<QString> RegisterCommand(const TVersuchskopf &order, int ruhetemp)
{
    const std::optional<QString> mask = ChannelMask(order);
    if (!mask)
        return std::nullopt;
    // The second field is always "0"; SPEICHERFREQ is multiplied by 60, and the remaining times
    // are sent as whole seconds.
    return join(QLatin1Char('V'), {num(order.AUFTRAGKEY), QStringLiteral("0"), num(RoundHalfEven(order.T_SOLL * 10)),
                                   flag(order.TEMPREGELUNG_AKTIV), num(qint64(ruhetemp) * 10),
                                   num(RoundHalfEven(order.T_MAX * 10)), num(RoundHalfEven(order.U_SOLL * 10)),
                                   num(RoundHalfEven(order.I_MAX_POS * 10000)),
                                   num(RoundHalfEven(order.I_MAX_NEG * 10000)), num(qint64(order.SPEICHERFREQ) * 60),
                                   num(RemainingSeconds(order.RESTZEIT_POS)), num(RemainingSeconds(order.RESTZEIT_NEG)),
                                   num(order.ANZAHLDATENSAETZE), *mask});
}

std::optional<QString> TempCurveCommand(const TVersuchskopf &order, const TTempCurveParams &p)
{
    const std::optional<QString> mask = ChannelMask(order);
    if (!mask)
        return std::nullopt;
    // A start temperature of 22.5 rounds to 22 and is sent as 220.
    return join(QLatin1Char('K'),
                {num(order.AUFTRAGKEY), wholeDegrees10(p.StartTemp), wholeDegrees10(p.StepTemp),
                 wholeDegrees10(p.EndTemp), num(RoundHalfEven(p.TauSeconds * 10)),
                 num(RoundHalfEven(p.MeasuringCurrentMa)), num(RoundHalfEven(p.GateMv)),
                 num(RoundHalfEven(p.GateOffMv)), *mask, flag(p.Rising), flag(p.Falling)});
}

std::optional<QString> TransferCurveCommand(const TVersuchskopf &order, const TTransferCurveParams &p)
{
    const std::optional<QString> mask = ChannelMask(order);
    if (!mask)
        return std::nullopt;
    // A minimum current of 1.5 is sent as 150.
    return join(QLatin1Char('L'), {num(order.AUFTRAGKEY), num(RoundHalfEven(p.MinCurrentUa * 100)),
                                   num(RoundHalfEven(p.MaxCurrentUa * 100)), num(p.Steps), flag(p.Logarithmic), *mask});
}
