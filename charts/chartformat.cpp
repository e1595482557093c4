/*
 * Turns axis values into label text. FormatChartNumber splits the first section of a pattern into
 * a literal prefix and suffix around a run of 0, #, comma and point placeholders, rounds to the
 * largest number of decimals the run allows and pads to its smallest number of digits; a pattern
 * containing E gives scientific notation instead. Dates are day counts from 30.12.1899 with the
 * time as the fraction; DaysToDateTime and DateTimeToDays convert between them and QDateTime.
 * FormatChartDateTime walks its pattern in runs of one letter and uses German day and month names.
 */
#include "chartformat.h"

#include "xrlib_str.h"

#include <QDateTime>
#include <QLocale>

#include <cmath>

namespace {

// Day 0 of the day count. Example: 1.5 is 31.12.1899 at 12:00.
const QDate DayZero(1899, 12, 30);

// A comma counts as a placeholder so that it stays in the body and not in the prefix; only 0 and #
// are counted later, so no thousands separator is ever inserted.
bool isPlaceholder(QChar c)
{
    return c == u'0' || c == u'#' || c == u',' || c == u'.';
}

} // namespace

QString FormatChartNumber(const QString &pattern, double value)
{
    if (std::isnan(value))
        return QString();
    const QChar decimal = DecimalSeparator();
    // Only the first section is used; any further sections after ';' are ignored.
    QString section = pattern.section(u';', 0, 0);
    if (section.isEmpty()) {
        // 15 significant digits, with the program's decimal separator in place of the point.
        QString text = QString::number(value, 'g', 15);
        text.replace(u'.', decimal);
        return text;
    }
    if (section.contains(u'E', Qt::CaseInsensitive)) {
        // Decimals are the 0 and # right after the point: "0.00E+00" gives 2, so 12345 is written
        // with two decimals and an exponent of 4.
        const int point = section.indexOf(u'.');
        int decimals = 0;
        if (point >= 0)
            for (int i = point + 1; i < section.size() && (section[i] == u'0' || section[i] == u'#'); ++i)
                ++decimals;
        QString text = QString::number(value, 'E', decimals);
        text.replace(u'.', decimal);
        return text;
    }

    // Example: "0.0 kWh" gives an empty prefix, the suffix " kWh" and the body "0.0".
    int first = 0;
    while (first < section.size() && !isPlaceholder(section[first]))
        ++first;
    int last = section.size() - 1;
    while (last >= first && !isPlaceholder(section[last]))
        --last;
    const QString prefix = section.left(first);
    const QString suffix = section.mid(last + 1);
    const QString body = section.mid(first, last - first + 1);

    const int point = body.indexOf(u'.');
    const QString intPart = point >= 0 ? body.left(point) : body;
    const QString fracPart = point >= 0 ? body.mid(point + 1) : QString();
    // Example "#,##0.00": minInt 1, minFrac 2, maxFrac 2. For -1234.5 the rounding gives 1234.5,
    // digits "1234.50", whole "1234", fraction "50", and the result is -1234 followed by the
    // decimal separator and 50.
    const int minInt = int(intPart.count(u'0'));
    const int minFrac = int(fracPart.count(u'0'));
    const int maxFrac = minFrac + int(fracPart.count(u'#'));

    // exact halves go away from zero, as the format routines of the settings and files do
    double magnitude = std::fabs(value);
    const double scale = std::pow(10.0, maxFrac);
    // Above 1e15 the scaled value is left unrounded here and QString::number does the rounding.
    if (magnitude * scale < 1e15)
        magnitude = std::round(magnitude * scale) / scale;
    QString digits = QString::number(magnitude, 'f', maxFrac);
    QString whole = digits;
    QString fraction;
    const int dot = digits.indexOf(u'.');
    if (dot >= 0) {
        whole = digits.left(dot);
        fraction = digits.mid(dot + 1);
    }
    // Example "0.0#" with 2.5: digits "2.50", the trailing zero beyond minFrac 1 is dropped,
    // giving 2.5.
    while (fraction.size() > minFrac && fraction.endsWith(u'0'))
        fraction.chop(1);
    // With no 0 before the point a zero whole part vanishes: "#.00" writes 0.5 as the decimal
    // separator followed by 50.
    if (whole == QLatin1String("0") && minInt == 0)
        whole.clear();
    while (whole.size() < minInt)
        whole.prepend(u'0');

    // A negative value that rounds to all zeros gets no minus: -0.001 with "0.0" prints 0.0.
    bool allZero = true;
    for (QChar c : whole + fraction)
        allZero = allZero && c == u'0';
    QString text = whole;
    if (!fraction.isEmpty())
        text += decimal + fraction;
    if (value < 0 && !allZero)
        text.prepend(u'-');
    return prefix + text + suffix;
}

QDateTime DaysToDateTime(double days)
{
    // floor keeps the fraction positive for negative values: -0.25 gives whole -1 and 0.75 of a
    // day, which is 29.12.1899 at 18:00.
    const double whole = std::floor(days);
    const qint64 ms = qint64(std::llround((days - whole) * 86400000.0));
    return QDateTime(DayZero.addDays(qint64(whole)), QTime(0, 0)).addMSecs(ms);
}

// Uses the date and the clock time as the QDateTime holds them, so the result is the inverse of
// DaysToDateTime to the millisecond.
double DateTimeToDays(const QDateTime &time)
{
    const qint64 dayCount = DayZero.daysTo(time.date());
    return double(dayCount) + double(time.time().msecsSinceStartOfDay()) / 86400000.0;
}

QString FormatChartDateTime(const QString &pattern, double dayValue)
{
    if (std::isnan(dayValue))
        return QString();
    const QDateTime dt = DaysToDateTime(dayValue);
    const QDate d = dt.date();
    const QTime t = dt.time();
    QString out;
    bool lastWasHour = false;
    // The length of the run of the same letter starting at i, upper and lower case counting alike.
    auto run = [&](int i) {
        int n = 1;
        while (i + n < pattern.size() && pattern[i + n].toLower() == pattern[i].toLower())
            ++n;
        return n;
    };
    for (int i = 0; i < pattern.size();) {
        const QChar c = pattern[i].toLower();
        // Quoted text is copied without its quotes; a quote never closed copies the rest of the
        // pattern.
        if (c == u'"' || c == u'\'') {
            const int end = pattern.indexOf(pattern[i], i + 1);
            out += pattern.mid(i + 1, end < 0 ? -1 : end - i - 1);
            i = end < 0 ? int(pattern.size()) : end + 1;
            continue;
        }
        const int n = run(i);
        if (c == u'd') {
            if (n >= 4)
                out += QLocale(QLocale::German).dayName(d.dayOfWeek());
            else if (n == 3)
                out += QLocale(QLocale::German).dayName(d.dayOfWeek(), QLocale::ShortFormat);
            else
                out += n == 2 ? QStringLiteral("%1").arg(d.day(), 2, 10, QLatin1Char('0'))
                              : QString::number(d.day());
            lastWasHour = false;
        } else if (c == u'm' && lastWasHour && n <= 2) {
            out += n == 2 ? QStringLiteral("%1").arg(t.minute(), 2, 10, QLatin1Char('0'))
                          : QString::number(t.minute());
            lastWasHour = false;
        } else if (c == u'm') {
            if (n >= 4)
                out += QLocale(QLocale::German).monthName(d.month());
            else if (n == 3)
                out += QLocale(QLocale::German).monthName(d.month(), QLocale::ShortFormat);
            else
                out += n == 2 ? QStringLiteral("%1").arg(d.month(), 2, 10, QLatin1Char('0'))
                              : QString::number(d.month());
            lastWasHour = false;
        } else if (c == u'y') {
            // One or two y give the last two digits of the year, three or more the whole year.
            out += n <= 2 ? QStringLiteral("%1").arg(d.year() % 100, 2, 10, QLatin1Char('0'))
                          : QString::number(d.year());
            lastWasHour = false;
        } else if (c == u'h') {
            out += n >= 2 ? QStringLiteral("%1").arg(t.hour(), 2, 10, QLatin1Char('0'))
                          : QString::number(t.hour());
            lastWasHour = true;
        } else if (c == u'n') {
            out += n >= 2 ? QStringLiteral("%1").arg(t.minute(), 2, 10, QLatin1Char('0'))
                          : QString::number(t.minute());
            lastWasHour = false;
        } else if (c == u's') {
            out += n >= 2 ? QStringLiteral("%1").arg(t.second(), 2, 10, QLatin1Char('0'))
                          : QString::number(t.second());
            lastWasHour = false;
        } else if (c == u'z') {
            out += n >= 3 ? QStringLiteral("%1").arg(t.msec(), 3, 10, QLatin1Char('0'))
                          : QString::number(t.msec());
            lastWasHour = false;
        } else if (c == u'/') {
            out += u'.';
            i += 1;
            continue;
        } else {
            // separators keep the hour context, so "hh:mm" reads minutes
            out += pattern.mid(i, n);
        }
        i += n;
    }
    return out;
}
