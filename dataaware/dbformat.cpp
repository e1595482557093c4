/*
 * Turns field values into display text. FormatFieldValue picks by field type: NULL becomes the
 * null text, numbers go through FormatFloat, dates and time stamps through FormatDateTimeDelphi,
 * everything else through QVariant::toString. FormatFloat splits the format into ;-separated
 * sections, decides from the positive section's decimals whether the value counts as zero or
 * negative, and lets formatSection turn one section and a non-negative value into prefix, digits
 * and suffix. The decimal mark comes from DecimalSeparator, not from the locale.
 */
#include "dbformat.h"

#include "xrlib_str.h"

#include <QStringList>

#include <cmath>

namespace {

// Splits at ";" outside quotes.
QStringList sections(const QString &format)
{
    QStringList parts;
    QString current;
    QChar quote;
    // Quote characters are kept in each part so that unquote strips them later; a ";" inside
    // quotes stays in its part, e.g. "'a;b';0" gives "'a;b'" and "0".
    for (const QChar c : format) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            current += c;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            current += c;
        } else if (c == QLatin1Char(';')) {
            parts << current;
            current.clear();
        } else {
            current += c;
        }
    }
    parts << current;
    return parts;
}

bool isPatternChar(QChar c)
{
    return c == QLatin1Char('0') || c == QLatin1Char('#') || c == QLatin1Char('.') || c == QLatin1Char(',');
}

QString unquote(const QString &text)
{
    QString out;
    QChar quote;
    // Drops the quote characters and keeps what they enclose; an unclosed quote keeps everything
    // up to the end.
    for (const QChar c : text) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                out += c;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else {
            out += c;
        }
    }
    return out;
}

// One section applied to a value that is not negative.
QString formatSection(const QString &section, double value)
{
    // The first run of pattern characters is the number; the texts around it are kept.
    const qsizetype start = IndexOutsideQuotes(section, isPatternChar);
    // A section without digits, such as a zero section "'none'", is shown as its text alone.
    if (start < 0)
        return unquote(section);
    qsizetype end = start;
    while (end < section.size() && isPatternChar(section[end]))
        ++end;
    const QString pattern = section.mid(start, end - start);
    const QString prefix = unquote(section.left(start));
    const QString suffix = unquote(section.mid(end));

    const qsizetype point = pattern.indexOf(QLatin1Char('.'));
    const QString intPart = point < 0 ? pattern : pattern.left(point);
    const QString fracPart = point < 0 ? QString() : pattern.mid(point + 1);
    // Example ",0.00 h" with 1234.5: pattern ",0.00", suffix " h", minInt 1, minFrac 2, maxFrac 2;
    // digits "1234.50" gives whole "1234" and frac "50", so the text is "1234", the decimal
    // separator, then "50 h".
    const int minInt = int(intPart.count(QLatin1Char('0')));
    const int minFrac = int(fracPart.count(QLatin1Char('0')));
    const int maxFrac = minFrac + int(fracPart.count(QLatin1Char('#')));

    QString digits = QString::number(value, 'f', maxFrac);
    QString whole = digits;
    QString frac;
    if (const qsizetype dot = digits.indexOf(QLatin1Char('.')); dot >= 0) {
        whole = digits.left(dot);
        frac = digits.mid(dot + 1);
    }
    // Optional "#" places are trimmed from the right: "0.##" rounds 2.5 to "2.50", which becomes
    // "2.5".
    while (frac.size() > minFrac && frac.endsWith(QLatin1Char('0')))
        frac.chop(1);
    // With no "0" before the point a zero whole part is dropped, so "#.00" shows 0.5 as the
    // separator and "50"; if nothing is left at all, "0" is shown.
    if (whole == QStringLiteral("0") && minInt == 0)
        whole.clear();
    while (whole.size() < minInt)
        whole.prepend(QLatin1Char('0'));
    // The programs' number format has no thousands separator: a "," of the format groups nothing, and
    // a value reads as the number editors and the other programs write it.
    QString number = whole;
    if (!frac.isEmpty())
        number += DecimalSeparator() + frac;
    if (number.isEmpty())
        number = QStringLiteral("0");
    return prefix + number + suffix;
}

int maxDecimals(const QString &section)
{
    // Counts the "0" and "#" right after the first ".", stopping at the first non-pattern
    // character: "0.00 h" gives 2.
    const qsizetype point = section.indexOf(QLatin1Char('.'));
    if (point < 0)
        return 0;
    int n = 0;
    for (qsizetype i = point + 1; i < section.size() && isPatternChar(section[i]); ++i)
        if (section[i] == QLatin1Char('0') || section[i] == QLatin1Char('#'))
            ++n;
    return n;
}

} // namespace

QString FormatFloat(const QString &format, double value)
{
    if (format.isEmpty()) {
        // Without a format up to 15 significant digits are shown, with the program's decimal
        // separator.
        QString text = QString::number(value, 'g', 15);
        text.replace(QLatin1Char('.'), DecimalSeparator());
        return text;
    }
    if (!std::isfinite(value))
        return QString::number(value);
    const QStringList parts = sections(format);
    // A value that rounds to zero in the positive section counts as zero.
    const double scale = std::pow(10.0, maxDecimals(parts[0]));
    // Zero is judged at the positive section's precision: with "0.00" the value -0.001 rounds to
    // 0, gets no minus sign, and is shown by the zero section if there is one, else as a positive
    // 0 with two decimals.
    const bool zero = std::round(std::fabs(value) * scale) == 0;
    if (zero && parts.size() >= 3 && !parts[2].isEmpty())
        return formatSection(parts[2], 0);
    if (value < 0 && !zero) {
        // The negative section gets the absolute value and carries its own sign: ",0 h;-,0 h"
        // shows -5 as "-5 h". Without one, a minus sign is put in front of the positive section.
        if (parts.size() >= 2 && !parts[1].isEmpty())
            return formatSection(parts[1], -value);
        return QLatin1Char('-') + formatSection(parts[0], -value);
    }
    return formatSection(parts[0], std::fabs(value));
}

QString FormatDateTimeDelphi(const QString &format, const QDateTime &value)
{
    if (!value.isValid())
        return QString();
    QString qt = format;
    // "hh:mm" minutes are moved to "nn" first so the month step cannot take them; "dd.mm.yyyy
    // hh:nn:ss" ends as "dd.MM.yyyy hh:mm:ss" in Qt's letters.
    qt.replace(QStringLiteral("hh:mm"), QStringLiteral("hh:nn"));
    qt.replace(QStringLiteral("mm"), QStringLiteral("MM"));
    qt.replace(QStringLiteral("nn"), QStringLiteral("mm"));
    return value.toString(qt);
}

QString FormatFieldValue(const QVariant &value, TFieldType type, const QString &format,
                         const QString &nullText)
{
    if (!value.isValid() || value.isNull())
        return nullText;
    switch (type) {
    case TFieldType::SmallInt:
    case TFieldType::Integer:
        // Integers without a format show all their digits through toLongLong; with one they are
        // formatted as floats.
        return format.isEmpty() ? QString::number(value.toLongLong()) : FormatFloat(format, value.toDouble());
    case TFieldType::Float:
        return FormatFloat(format, value.toDouble());
    case TFieldType::Date:
    case TFieldType::Timestamp: {
        QString f = format;
        if (f.isEmpty())
            f = type == TFieldType::Date ? QStringLiteral("dd.mm.yyyy")
                                         : QStringLiteral("dd.mm.yyyy hh:nn:ss");
        // A date value is taken as midnight of that day.
        const QDateTime dt = value.metaType().id() == QMetaType::QDate
                                 ? QDateTime(value.toDate(), QTime(0, 0))
                                 : value.toDateTime();
        return FormatDateTimeDelphi(f, dt);
    }
    case TFieldType::String:
        break;
    }
    // Strings, and any type not listed in the switch, show the value's plain text.
    return value.toString();
}
