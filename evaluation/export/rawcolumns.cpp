/*
 * Builds the column table once and turns field values into Windows-1252 display bytes.
 * PutRawDisplayText writes a number or time stamp straight into a buffer of RawCellRoom bytes.
 * AppendRawDisplayText grows a byte array by that room, writes, then cuts it to the written
 * length. Text columns are instead appended whole. RawDisplayText turns those bytes back into a
 * QString for the grid.
 */
#include "rawcolumns.h"

#include "xrlib_str.h"

#include <QDateTime>

#include <charconv>
#include <cstring>

namespace {

// Plain columns keep their field name as caption and the general number form (Decimals -1). Number
// columns get fixed decimals and the workbook format "0.0" for one decimal, "0.000" otherwise. A
// suffix is added to that format in quotes, so Excel shows it after the number.
QVector<TRawColumn> makeColumns()
{
    QVector<TRawColumn> c;
    auto plain = [&](const char *name, TRawKind kind) {
        TRawColumn col;
        col.FieldName = QString::fromLatin1(name);
        col.Caption = col.FieldName;
        col.Kind = kind;
        if (kind == TRawKind::DateTime)
            col.ExcelFormat = "dd.mm.yyyy hh:mm:ss";
        c << col;
    };
    auto number = [&](const QString &name, const QString &caption, int decimals, const QString &suffix) {
        TRawColumn col;
        col.FieldName = name;
        col.Caption = caption;
        col.Kind = TRawKind::Float;
        col.Decimals = decimals;
        col.Suffix = suffix;
        col.SuffixBytes = ToCp1252(suffix);
        col.ExcelFormat = decimals == 1 ? QByteArray("0.0") : QByteArray("0.000");
        if (!suffix.isEmpty())
            col.ExcelFormat += "\"" + suffix.toUtf8() + "\"";
        c << col;
    };
    // Channel 7 gives the field "I07", the caption "I07 [µA]" and three decimals.
    auto current = [&](int channel) {
        const QString name = QStringLiteral("I") + IntToStrZero(channel, 2);
        number(name, name + QStringLiteral(" [µA]"), 3, QString());
    };
    plain("AUFTRAGKEY", TRawKind::Integer);
    plain("ZEITPUNKT", TRawKind::DateTime);
    plain("SATZNR", TRawKind::Integer);
    plain("ZEIT_STD", TRawKind::Float);
    plain("EREIGNIS", TRawKind::Text);
    plain("FEHLER", TRawKind::Text);
    plain("STATUS", TRawKind::Text);
    number(QStringLiteral("TEMP"), QStringLiteral("Temp [°C]"), 1, QString());
    number(QStringLiteral("U1"), QStringLiteral("U1 [V]"), 1, QString());
    for (int i = 1; i <= 9; ++i)
        current(i);
    number(QStringLiteral("U2"), QStringLiteral("U2 [V]"), 1, QStringLiteral(" V"));
    for (int i = 10; i <= 18; ++i)
        current(i);
    return c;
}

// The separator as one Windows-1252 byte; '?' where it has no code there.
char decimalChar()
{
    const QChar c = DecimalSeparator();
    const int code = Cp1252Code(c);
    return code < 0 ? '?' : char(code);
}

} // namespace

const QVector<TRawColumn> &RohdatenColumns()
{
    // Built on the first call only; later calls share the same table.
    static const QVector<TRawColumn> columns = makeColumns();
    return columns;
}

namespace {

// The value as the type it is held in, without a converted copy where it is held in that type already.
qint64 integerOf(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
        return *static_cast<const int *>(value.constData());
    case QMetaType::LongLong:
        return *static_cast<const qlonglong *>(value.constData());
    default:
        return value.toLongLong();
    }
}

double floatOf(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::Double)
        return *static_cast<const double *>(value.constData());
    return value.toDouble();
}

// Two digits of v at p.
void putTwo(char *p, int v)
{
    // Only the last two digits of v are kept: 123 gives "23". putStamp writes the year as its two
    // halves, y / 100 and y % 100.
    p[0] = char('0' + v / 10 % 10);
    p[1] = char('0' + v % 10);
}

// "dd.mm.yyyy hh:nn:ss" of t into out (19 chars).
void putStamp(char *out, const QDateTime &t)
{
    // Fixed positions 0 to 18 with no terminating zero, which is why the caller answers 19.
    int y = 0, m = 0, d = 0;
    t.date().getDate(&y, &m, &d);
    const QTime tm = t.time();
    putTwo(out, d);
    out[2] = '.';
    putTwo(out + 3, m);
    out[5] = '.';
    putTwo(out + 6, y / 100);
    putTwo(out + 8, y % 100);
    out[10] = ' ';
    putTwo(out + 11, tm.hour());
    out[13] = ':';
    putTwo(out + 14, tm.minute());
    out[16] = ':';
    putTwo(out + 17, tm.second());
}

// The text appended as Windows-1252: most texts of a run are plain ASCII, written as they are without a
// conversion.
void appendText(QByteArray &out, const QString &text)
{
    const char16_t *u = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype n = text.size();
    qsizetype i = 0;
    // Scans to the first non-ASCII unit. An all-ASCII text is copied one byte per unit, since
    // those codes are the same in Windows-1252; any other text is converted whole.
    while (i < n && u[i] < 0x80)
        ++i;
    if (i == n) {
        const qsizetype at = out.size();
        out.resize(at + n);
        char *p = out.data() + at;
        for (qsizetype k = 0; k < n; ++k)
            p[k] = char(u[k]);
    } else {
        out.append(ToCp1252(text));
    }
}

} // namespace

int RawCellRoom(const TRawColumn &column)
{
    return FloatDecBufferSize + int(column.SuffixBytes.size());
}

int PutRawDisplayText(char *out, const TRawColumn &column, const QVariant &value)
{
    // A null or invalid value writes nothing and answers length 0.
    if (value.isNull() || !value.isValid())
        return 0;
    switch (column.Kind) {
    case TRawKind::Integer:
        return int(std::to_chars(out, out + 24, integerOf(value)).ptr - out);
    case TRawKind::Float: {
        const char separator = decimalChar();
        int n = 0;
        // General form, up to 15 significant digits, with '.' swapped for the separator and 'e'
        // for 'E': 1e-05 becomes "1E-05".
        if (column.Decimals < 0) {
            const auto r = std::to_chars(out, out + FloatDecBufferSize, floatOf(value), std::chars_format::general, 15);
            n = int(r.ptr - out);
            for (int i = 0; i < n; ++i)
                out[i] = out[i] == '.' ? separator : (out[i] == 'e' ? 'E' : out[i]);
        } else {
            n = FormatFloatDec(out, floatOf(value), column.Decimals, separator);
        }
        const qsizetype suffix = column.SuffixBytes.size();
        // U2 at 230 with one decimal and ',' as separator gives "230,0 V".
        if (suffix) {
            std::memcpy(out + n, column.SuffixBytes.constData(), std::size_t(suffix));
            n += int(suffix);
        }
        return n;
    }
    case TRawKind::DateTime:
        // A QDateTime held as such is read in place; any other value is converted first. Either
        // way, an invalid time gives no text.
        if (value.metaType().id() == QMetaType::QDateTime) {
            const QDateTime &t = *static_cast<const QDateTime *>(value.constData());
            if (!t.isValid())
                return 0;
            putStamp(out, t);
        } else {
            const QDateTime t = value.toDateTime();
            if (!t.isValid())
                return 0;
            putStamp(out, t);
        }
        return 19;
    // Text is not written through this routine; AppendRawDisplayText appends it itself.
    case TRawKind::Text:
        break;
    }
    return 0;
}

void AppendRawDisplayText(QByteArray &out, const TRawColumn &column, const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return;
    if (column.Kind == TRawKind::Text) {
        if (value.metaType().id() == QMetaType::QString)
            appendText(out, *static_cast<const QString *>(value.constData()));
        else
            appendText(out, value.toString());
        return;
    }
    // Grows by the most the text can take, then cuts back to the count written, so no unwritten
    // bytes stay in out.
    const qsizetype at = out.size();
    out.resize(at + RawCellRoom(column));
    out.resize(at + PutRawDisplayText(out.data() + at, column, value));
}

QString RawDisplayText(const TRawColumn &column, const QVariant &value)
{
    // The grid gets text values directly, without the round trip through Windows-1252 that numbers
    // take.
    if (column.Kind == TRawKind::Text)
        return value.isNull() ? QString() : value.toString();
    QByteArray bytes;
    AppendRawDisplayText(bytes, column, value);
    return FromCp1252(bytes);
}
