#include "rawcolumns.h"

#include "xrlib_str.h"

#include <QDateTime>

#include <charconv>

namespace {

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

char decimalChar()
{
    const QChar c = DecimalSeparator();
    const int code = Cp1252Code(c);
    return code < 0 ? '?' : char(code);
}

void appendTwo(QByteArray &out, int v)
{
    out.append(char('0' + v / 10 % 10));
    out.append(char('0' + v % 10));
}

// The general form of a float: 15 significant digits, no trailing zeros, the program's separator.
void appendGeneral(QByteArray &out, double value, char separator)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    for (char *p = buf; p < r.ptr; ++p)
        out.append(*p == '.' ? separator : (*p == 'e' ? 'E' : *p));
}

} // namespace

const QVector<TRawColumn> &RohdatenColumns()
{
    static const QVector<TRawColumn> columns = makeColumns();
    return columns;
}

void AppendRawDisplayText(QByteArray &out, const TRawColumn &column, const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return;
    switch (column.Kind) {
    case TRawKind::Integer: {
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, value.toLongLong());
        out.append(buf, int(r.ptr - buf));
        return;
    }
    case TRawKind::Float: {
        const char separator = decimalChar();
        if (column.Decimals < 0) {
            appendGeneral(out, value.toDouble(), separator);
        } else {
            char buf[FloatDecBufferSize];
            out.append(buf, FormatFloatDec(buf, value.toDouble(), column.Decimals, separator));
        }
        out.append(column.SuffixBytes);
        return;
    }
    case TRawKind::DateTime: {
        const QDateTime t = value.toDateTime();
        if (!t.isValid())
            return;
        const QDate d = t.date();
        const QTime tm = t.time();
        appendTwo(out, d.day());
        out.append('.');
        appendTwo(out, d.month());
        out.append('.');
        const int y = d.year();
        appendTwo(out, y / 100);
        appendTwo(out, y % 100);
        out.append(' ');
        appendTwo(out, tm.hour());
        out.append(':');
        appendTwo(out, tm.minute());
        out.append(':');
        appendTwo(out, tm.second());
        return;
    }
    case TRawKind::Text: {
        // most texts of a run are plain ASCII: those are written as they are, without a conversion
        const QString text = value.toString();
        const char16_t *u = reinterpret_cast<const char16_t *>(text.utf16());
        const qsizetype n = text.size();
        qsizetype i = 0;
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
        return;
    }
    }
}

QString RawDisplayText(const TRawColumn &column, const QVariant &value)
{
    if (column.Kind == TRawKind::Text)
        return value.isNull() ? QString() : value.toString();
    QByteArray bytes;
    AppendRawDisplayText(bytes, column, value);
    return FromCp1252(bytes);
}
