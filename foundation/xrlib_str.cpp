/*
 * Text helpers: splitting fields and comma texts into lines, tolerant integer and float parsing,
 * fixed-decimal formatting, building names, case-folded replacing, boolean words, date stamps and
 * Windows-1252 conversion. State shared across calls is set at start-up: the name rule picks the
 * Standard or Evaluation variant of MakeSafeName and SplitCommaText, ListField splits on the list
 * separator, and FloatToStrDec writes the decimal separator. Nearly every parser funnels into
 * ParseDecimalInt or TrimText, and formatting into FormatFloatDec, so a change there reaches the
 * field and stamp readers too.
 */
#include "xrlib_str.h"

#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>
#include <limits>

namespace {

// Read by MakeSafeName and SplitCommaText on each call; anything other than Evaluation selects the
// Standard variant.
TNameRule g_nameRule = TNameRule::Standard;
// Only FloatToStrDec reads it here; StrToFloatTolerant accepts both '.' and ',' whatever this
// holds.
QChar g_decimalSeparator = QLatin1Char(',');
QChar g_listSeparator = QLatin1Char(';');

// Windows-1252 codes 0x80..0x9F; the five undefined codes map to the C1 control of the same value, as
// the Windows conversion does.
const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// ASCII only, so the parsers reject the other Unicode digits that QChar::isDigit would accept.
bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Only a to z change, so umlauts and other letters stay as they are and folding never changes a
// text's length.
QChar upperAscii(QChar c)
{
    if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
        return QChar(c.unicode() - 32);
    return c;
}

QString upperAsciiText(const QString &text)
{
    QString out = text;
    for (QChar &c : out)
        c = upperAscii(c);
    return out;
}

// Position of search in text, folding only the letters a to z; -1 when absent.
int findFolded(const QString &text, const QString &search, int from = 0)
{
    // QString::indexOf finds an empty search at the start position, so without this
    // ReplaceFirstText would insert the replacement in front of the text.
    if (search.isEmpty())
        return -1;
    // Both sides are folded one character for one, so an index found here is valid in the unfolded
    // text the callers edit.
    const QString t = upperAsciiText(text);
    const QString s = upperAsciiText(search);
    return t.indexOf(s, from, Qt::CaseSensitive);
}

// Example "Prüf-Wert <mm> 2": Standard gives "PRUEFWERT2"; Evaluation keeps '-' and turns each
// blank into '_', giving "PRUEF-WERT__2"; the "<mm>" part is dropped either way.
QString makeSafeName(const QString &text, bool evaluation)
{
    QString out;
    out.reserve(text.size());
    // Set by '<' and cleared by the next '>'; a '<' that is never closed drops the rest of the
    // text.
    bool skipping = false;
    for (QChar c : text) {
        if (skipping) {
            if (c == QLatin1Char('>'))
                skipping = false;
            continue;
        }
        const ushort u = c.unicode();
        if (c == QLatin1Char('<')) {
            skipping = true;
        } else if (c == QLatin1Char('>')) {
            // a lone ">" ends nothing and is dropped like other punctuation
        } else if (isAsciiDigit(c) || (u >= 'A' && u <= 'Z') || u == '_') {
            out += c;
        } else if (u >= 'a' && u <= 'z') {
            out += upperAscii(c);
        } else if (u == '"') {
            out += QLatin1Char('_');
        } else if (u == 0xC4 || u == 0xE4) {
            out += QStringLiteral("AE");
        } else if (u == 0xD6 || u == 0xF6) {
            out += QStringLiteral("OE");
        } else if (u == 0xDC || u == 0xFC) {
            out += QStringLiteral("UE");
        } else if (u == 0xDF) {
            out += QStringLiteral("SS");
        } else if (evaluation && u == '-') {
            out += c;
        } else if (evaluation && (u == ' ' || u == '.' || u == '/' || u == '\\')) {
            out += QLatin1Char('_');
        }
    }
    return out;
}

// Turns a comma list into CRLF-separated lines: "a,b," gives "a\r\nb", and a quoted text
// "\"x,y\",z" gives "x,y\r\nz", since commas between quotes stay and the quote characters go.
QString splitCommaText(const QString &input, bool evaluation)
{
    QString text = TrimText(input);
    if (text.isEmpty())
        return QString();
    // Only the first character decides the mode; a text quoted later on is split at every comma.
    const bool quoted = text[0] == QLatin1Char('"');
    const QString quoteCommaQuote = QStringLiteral("\",\"");
    // The loop repeats until nothing changes: unquoted it collapses "," between quotes, quoted it
    // strips blanks beside each quote, so "\"a\" , \"b\"" becomes "\"a\",\"b\"" (and " a" inside
    // quotes also loses its blank).
    if (evaluation) {
        QString before;
        do {
            before = text;
            if (!quoted) {
                text.replace(quoteCommaQuote, QStringLiteral(","));
            } else {
                text.replace(QStringLiteral("\" "), QStringLiteral("\""));
                text.replace(QStringLiteral(" \""), QStringLiteral("\""));
            }
        } while (text != before);
    }
    QString out;
    out.reserve(text.size() + 16);
    if (!quoted) {
        text.replace(quoteCommaQuote, QStringLiteral(","));
        for (int i = 0; i < text.size(); ++i) {
            if (text[i] == QLatin1Char(',')) {
                // A comma in the last position ends the list without adding an empty line.
                if (i != text.size() - 1)
                    out += QStringLiteral("\r\n");
            } else {
                out += text[i];
            }
        }
        return out;
    }
    bool inside = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('"')) {
            inside = !inside;
        } else if (c == QLatin1Char(',') && !inside) {
            if (i != text.size() - 1)
                out += QStringLiteral("\r\n");
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

// A lone sign, blanks or decimal marks fail. v is checked after each digit, so it never grows past
// 2^31 + 9 and cannot overflow; the bound 2^31 lets "-2147483648" through, while "2147483648"
// fails the range test below.
bool ParseDecimalInt(QStringView text, qint64 &value)
{
    if (text.isEmpty())
        return false;
    int i = 0;
    bool negative = false;
    if (text[0] == QLatin1Char('-') || text[0] == QLatin1Char('+')) {
        negative = text[0] == QLatin1Char('-');
        i = 1;
    }
    if (i >= text.size())
        return false;
    qint64 v = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
        if (v > std::numeric_limits<qint32>::max() + qint64(1))
            return false;
    }
    v = negative ? -v : v;
    if (v > std::numeric_limits<qint32>::max() || v < std::numeric_limits<qint32>::min())
        return false;
    value = v;
    return true;
}

// Defaults until start-up replaces them; the BoolTo functions and IsTrueText read these pairs at
// each call.
TWordPair FailPassWords{QStringLiteral("fail"), QStringLiteral("pass")};
TWordPair InaktivAktivWords{QStringLiteral("inaktiv"), QStringLiteral("aktiv")};
TWordPair FalseTrueWords{QStringLiteral("false"), QStringLiteral("true")};
TWordPair NeinJaWords{QStringLiteral("nein"), QStringLiteral("ja")};
TWordPair AusEinWords{QStringLiteral("aus"), QStringLiteral("ein")};
// Chooses between BoolToJaNein (true) and BoolToTrueFalse (false) in BoolToText.
bool Localized_Boolean = false;
int Default_NKStellen = 4;
QString CsvFileExtension;
QString MyDatetimeFormat = QStringLiteral("DD.MM.YYYY hh:mm:ss");

// IsTrueText compares these case-insensitively after trimming; "-1" counts as true as well as "1".
const QStringList TrueWords = {
    QStringLiteral("yes"),  QStringLiteral("true"),   QStringLiteral("ja"),    QStringLiteral("on"),
    QStringLiteral("pass"), QStringLiteral("1"),      QStringLiteral("-1"),    QStringLiteral("ein"),
    QStringLiteral("wahr"), QStringLiteral("active"), QStringLiteral("aktiv"), QStringLiteral("IO"),
    QStringLiteral("I.O."), QStringLiteral("OK"),
};
const QStringList FalseWords = {
    QStringLiteral("no"),       QStringLiteral("false"),   QStringLiteral("nein"), QStringLiteral("off"),
    QStringLiteral("fail"),     QStringLiteral("0"),       QStringLiteral("aus"),  QStringLiteral("falsch"),
    QStringLiteral("inactive"), QStringLiteral("inaktiv"), QStringLiteral("NIO"),  QStringLiteral("N.I.O."),
    QStringLiteral("NOK"),
};

void SetNameRule(TNameRule rule) { g_nameRule = rule; }
TNameRule NameRule() { return g_nameRule; }
QChar DecimalSeparator() { return g_decimalSeparator; }
void SetDecimalSeparator(QChar c) { g_decimalSeparator = c; }
QChar ListSeparator() { return g_listSeparator; }
void SetListSeparator(QChar c) { g_listSeparator = c; }

// The end of the text acts as a last separator: "a;b;c" with n 3 gives "c", "a;;c" with n 2 gives
// an empty field, and n 4 gives a null QString.
QString CharField(QChar separator, int n, const QString &text)
{
    if (text.isEmpty() || n < 1)
        return QString();
    int field = 1;
    int start = 0;
    for (int i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == separator) {
            if (field == n)
                return text.mid(start, i - start);
            ++field;
            start = i + 1;
        }
    }
    return QString();
}

QString ListField(const QString &text, int n) { return CharField(g_listSeparator, n, text); }
// LeadingInt reads "12 kg" as 12 but "12,5" as 0, since the whole run "12,5" is no integer.
int ListFieldInt(const QString &text, int n) { return LeadingInt(ListField(text, n)); }
// Throws EConvertError when the field holds no number.
double ListFieldFloat(const QString &text, int n) { return StrToFloatTolerant(ListField(text, n)); }
QString CommaField(const QString &text, int n) { return CharField(QLatin1Char(','), n, text); }

// Strict and untrimmed: a field " 12" or "12.0" answers 0.
int CommaFieldInt(const QString &text, int n)
{
    qint64 v = 0;
    return ParseDecimalInt(CommaField(text, n), v) ? int(v) : 0;
}

QString SplitCommaTextStandard(const QString &text) { return splitCommaText(text, false); }
QString SplitCommaTextEvaluation(const QString &text) { return splitCommaText(text, true); }
QString SplitCommaText(const QString &text)
{
    return g_nameRule == TNameRule::Evaluation ? SplitCommaTextEvaluation(text) : SplitCommaTextStandard(text);
}
QString CommaTextToLines(const QString &text) { return SplitCommaText(text); }

// A character test only, so IsNumericText("1-2,3") is true; parsing may still fail afterwards.
static bool isNumberChar(QChar c)
{
    return isAsciiDigit(c) || c == QLatin1Char('+') || c == QLatin1Char(',') || c == QLatin1Char('-') ||
           c == QLatin1Char('.');
}

bool IsNumericText(const QString &text)
{
    const QString t = TrimText(text);
    if (t.isEmpty())
        return false;
    for (QChar c : t)
        if (!isNumberChar(c))
            return false;
    return true;
}

// The run of number characters must parse whole: "-5x" gives -5, "1.5" gives 0, an empty text
// gives 0.
int LeadingInt(const QString &text)
{
    const QString t = TrimText(text);
    int end = 0;
    while (end < t.size() && isNumberChar(t[end]))
        ++end;
    qint64 v = 0;
    return ParseDecimalInt(t.left(end), v) ? int(v) : 0;
}

// "Inf" and "NaN" must match exactly, with no blanks around them. All characters but digits, '-'
// and the two marks are dropped, so "12,5 mm" gives 12.5, while "1.234,5" becomes "1.234.5" and
// throws.
double StrToFloatTolerant(const QString &text)
{
    if (text.compare(QLatin1String("Inf"), Qt::CaseInsensitive) == 0)
        return std::numeric_limits<double>::infinity();
    if (text.compare(QLatin1String("NaN"), Qt::CaseInsensitive) == 0)
        return std::numeric_limits<double>::quiet_NaN();
    if (text.isEmpty())
        return 0.0;
    QString rest;
    rest.reserve(text.size());
    for (QChar c : text) {
        if (c == QLatin1Char('.') || c == QLatin1Char(','))
            rest += QLatin1Char('.');
        else if (c == QLatin1Char('-') || isAsciiDigit(c))
            rest += c;
    }
    // At most one leading minus and one decimal point; a text with no digits left fails too.
    static const QRegularExpression number(QStringLiteral("^-?(\\d+\\.?\\d*|\\.\\d+)$"));
    if (!number.match(rest).hasMatch())
        throw EConvertError(QStringLiteral("'%1' ist kein gültiger Gleitkommawert").arg(text));
    return rest.toDouble();
}

namespace {

// True when value lies exactly halfway between two neighbours of the given decimals: written as an odd
// integer times a power of two, that power is 2^-(decimals + 1). Only then does a correctly rounded
// conversion (ties to even) differ from rounding halves away from zero.
bool isExactHalf(double magnitude, int decimals)
{
    // Below 2^-1074 no double has a set bit, so beyond 1073 decimals no value can be an exact
    // half.
    if (magnitude == 0.0 || decimals > 1074)
        return false;
    int exponent = 0;
    const double fraction = std::frexp(magnitude, &exponent);
    // The 53-bit integer mantissa times 2^(exponent - 53) equals magnitude; stripping its trailing
    // zero bits finds the lowest set bit. Example: 2.5 = 5 * 2^-1 is a half for 0 decimals, and
    // 0.125 = 1 * 2^-3 is one for 2.
    auto mantissa = quint64(std::ldexp(fraction, 53));
    int lowest = exponent - 53;
    while ((mantissa & 1u) == 0) {
        mantissa >>= 1;
        ++lowest;
    }
    return lowest == -(decimals + 1);
}

} // namespace

// out[0] is held for the sign and the digits start at out[1]; at the end either the sign goes
// there or the digits move down one place.
int FormatFloatDec(char *out, double value, int decimals, char decimalSeparator)
{
    if (decimals < 0)
        decimals = 0;
    if (decimals > FloatDecMaxDecimals)
        decimals = FloatDecMaxDecimals;
    if (std::isnan(value)) {
        std::memcpy(out, "NAN", 3);
        return 3;
    }
    if (std::isinf(value)) {
        std::memcpy(out, value > 0 ? "INF" : "-INF", value > 0 ? 3 : 4);
        return value > 0 ? 3 : 4;
    }
    const bool negative = std::signbit(value);
    const double magnitude = std::fabs(value);
    // Keeping out[0] free lets a '-' be put in front without moving the digits.
    char *digits = out + 1; // room for the sign
    char *end = digits;
    char *const limit = out + FloatDecBufferSize;
    if (isExactHalf(magnitude, decimals)) {
        // The exact digits end in the 5 one place further; drop it and carry upwards ourselves.
        end = std::to_chars(digits, limit, magnitude, std::chars_format::fixed, decimals + 1).ptr - 1;
        char *p = end - 1;
        // Carries from the right past the '.'; when every digit was 9 the digits move up and a '1'
        // leads: 99.5 with 0 decimals gives "99." then "100." then "100".
        for (;; --p) {
            if (p < digits) {
                std::memmove(digits + 1, digits, std::size_t(end - digits));
                *digits = '1';
                ++end;
                break;
            }
            if (*p == '.')
                continue;
            if (*p == '9') {
                *p = '0';
                continue;
            }
            ++*p;
            break;
        }
        if (decimals == 0 && end[-1] == '.')
            --end;
    } else {
        end = std::to_chars(digits, limit, magnitude, std::chars_format::fixed, decimals).ptr;
    }
    // A negative value that rounds to zero, or -0.0, is written without a sign: -0.004 with 2
    // decimals gives "0,00".
    bool allZero = true;
    for (char *p = digits; p < end; ++p) {
        if (*p == '.')
            *p = decimalSeparator;
        else if (*p != '0')
            allZero = false;
    }
    if (negative && !allZero) {
        *out = '-';
        return int(end - out);
    }
    // No sign, so the digits move down to start at out[0].
    std::memmove(out, digits, std::size_t(end - digits));
    return int(end - digits);
}

QString FloatToStrDec(double value, int decimals)
{
    char buf[FloatDecBufferSize];
    const QChar separator = g_decimalSeparator;
    // For any other separator the digits are written with '.' and the dot is replaced in the
    // QString.
    const bool latin = separator.unicode() < 0x80;
    const int n = FormatFloatDec(buf, value, decimals, latin ? char(separator.unicode()) : '.');
    QString out = QString::fromLatin1(buf, n);
    if (!latin)
        out.replace(QLatin1Char('.'), separator);
    return out;
}

// Pads with leading zeros and also cuts to width: 7 with width 3 gives "007", 123 with width 2
// gives "12".
QString IntToStrZero(qint64 value, int width)
{
    if (width <= 0)
        return QString();
    QString s = QString::number(value);
    while (s.size() < width)
        s.prepend(QLatin1Char('0'));
    return s.left(width);
}

QString PadToWidth(const QString &text, int width)
{
    // Width is held to 0..255; the text is padded with blanks or cut: ("abc", 2) gives "ab".
    width = qBound(0, width, 255);
    return text.leftJustified(width, QLatin1Char(' '), true);
}

// Bit 0 comes first, on the left: 5 gives "1010000000000000".
QString WordToBitString(quint16 value)
{
    QString s(16, QLatin1Char('0'));
    for (int bit = 0; bit < 16; ++bit)
        if (value & (1u << bit))
            s[bit] = QLatin1Char('1');
    return s;
}

// Tabs, line breaks and NUL are trimmed; the non-breaking space (160) and other characters above
// 32 stay.
QString TrimText(const QString &text)
{
    int begin = 0;
    int end = text.size();
    while (begin < end && text[begin].unicode() <= 32)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

bool IsBlank(const QString &text) { return TrimText(text).isEmpty(); }

// Keeps codes 32..128 (128 is the euro sign), µ, the German umlauts and ß; every other character,
// including those with no Windows-1252 code, becomes a blank, so the length stays the same.
QString CleanText(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        const int code = Cp1252Code(c);
        const bool kept = (code >= 32 && code <= 128) || code == 181 || code == 196 || code == 214 ||
                          code == 220 || code == 223 || code == 228 || code == 246 || code == 252;
        if (!kept)
            c = QLatin1Char(' ');
    }
    return out;
}

QString MakeSafeNameStandard(const QString &text) { return makeSafeName(text, false); }
QString MakeSafeNameEvaluation(const QString &text) { return makeSafeName(text, true); }
QString MakeSafeName(const QString &text)
{
    return g_nameRule == TNameRule::Evaluation ? MakeSafeNameEvaluation(text) : MakeSafeNameStandard(text);
}

QString ReplaceFirstText(const QString &text, const QString &search, const QString &replacement)
{
    // Folding keeps lengths, so search.size() is the length of the match in the original text.
    const int at = findFolded(text, search);
    if (at < 0)
        return text;
    QString out = text;
    out.replace(at, search.size(), replacement);
    return out;
}

QString ReplaceAllText(const QString &text, const QString &search, const QString &replacement)
{
    if (search.isEmpty())
        return text;
    QString out = text;
    if (findFolded(replacement, search) >= 0) {
        // A replacement holding its own search text would never end with the restart from the
        // beginning: replace in one pass from left to right instead.
        int at = findFolded(out, search);
        while (at >= 0) {
            out.replace(at, search.size(), replacement);
            // Searching goes on behind the inserted text, so "xa" with "a" replaced by "aa" ends
            // as "xaa".
            at = findFolded(out, search, at + replacement.size());
        }
        return out;
    }
    int at = findFolded(out, search);
    while (at >= 0) {
        out.replace(at, search.size(), replacement);
        // Restarting from the start catches matches the replacement creates: ("aab", "ab", "b")
        // gives "ab" and then "b".
        at = findFolded(out, search);
    }
    return out;
}

bool IsTrueText(const QString &text)
{
    const QString t = TrimText(text);
    if (t.isEmpty())
        return false;
    for (const QString &word : TrueWords)
        if (t.compare(word, Qt::CaseInsensitive) == 0)
            return true;
    // The true words the settings file gave the pairs: a boolean written with them reads back true.
    for (const TWordPair *pair : {&FailPassWords, &InaktivAktivWords, &FalseTrueWords, &NeinJaWords, &AusEinWords})
        if (!TrimText(pair->TrueWord).isEmpty() && t.compare(TrimText(pair->TrueWord), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// These answer the current pair words, which start-up may have replaced.
QString BoolToTrueFalse(bool value) { return value ? FalseTrueWords.TrueWord : FalseTrueWords.FalseWord; }
QString BoolToJaNein(bool value) { return value ? NeinJaWords.TrueWord : NeinJaWords.FalseWord; }
QString BoolToText(bool value) { return Localized_Boolean ? BoolToJaNein(value) : BoolToTrueFalse(value); }
QChar BoolToDigit(bool value) { return value ? QLatin1Char('1') : QLatin1Char('0'); }

// A colon also precedes the milliseconds: 9:05:03.007 gives "09:05:03:007".
QString TimeToStrMs(const QDateTime &time)
{
    const QTime t = time.time();
    return IntToStrZero(t.hour(), 2) + QLatin1Char(':') + IntToStrZero(t.minute(), 2) + QLatin1Char(':') +
           IntToStrZero(t.second(), 2) + QLatin1Char(':') + IntToStrZero(t.msec(), 3);
}

QString DateTimeToStamp(const QDateTime &time) { return time.toString(QStringLiteral("yyMMddhhmmss")); }

static bool digitsAt(const QString &text, int pos, int count, int &value)
{
    if (pos + count > text.size())
        return false;
    qint64 v = 0;
    if (!ParseDecimalInt(text.mid(pos, count), v))
        return false;
    value = int(v);
    return true;
}

// Blank, all-zero, too short, non-digit or impossible stamps give 2099-12-31; six digits get "20"
// prepended, so "240229" gives 2024-02-29 while "230229" gives the default. Characters after the
// eighth are ignored.
QDate StampToDate(const QString &text)
{
    const QDate def(2099, 12, 31);
    if (TrimText(text).isEmpty() || text == QLatin1String("000000") || text == QLatin1String("00000000") ||
        text == QLatin1String("0"))
        return def;
    QString t = text;
    if (t.size() == 6)
        t.prepend(QStringLiteral("20"));
    int y = 0, m = 0, d = 0;
    if (!digitsAt(t, 0, 4, y) || !digitsAt(t, 4, 2, m) || !digitsAt(t, 6, 2, d))
        return def;
    const QDate date(y, m, d);
    return date.isValid() ? date : def;
}

// Needs at least six digits: "2359" or "2460" give 00:00, and characters after the sixth are
// ignored.
QTime StampToTime(const QString &text)
{
    const QTime def(0, 0);
    if (TrimText(text).isEmpty() || text == QLatin1String("000000") || text == QLatin1String("0"))
        return def;
    int h = 0, m = 0, s = 0;
    if (!digitsAt(text, 0, 2, h) || !digitsAt(text, 2, 2, m) || !digitsAt(text, 4, 2, s))
        return def;
    const QTime time(h, m, s);
    return time.isValid() ? time : def;
}

// Codes 0x80..0x9F are found only through the table; a character in that range that is not in the
// table answers -1.
int Cp1252Code(QChar c)
{
    const ushort u = c.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return u;
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] == u)
            return 0x80 + i;
    return -1;
}

// One byte per UTF-16 unit; a character with no code becomes '?', and a surrogate pair becomes
// two.
QByteArray ToCp1252(const QString &text)
{
    QByteArray out;
    out.resize(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const int code = Cp1252Code(text[i]);
        out[i] = code < 0 ? '?' : char(code);
    }
    return out;
}

QString FromCp1252(const QByteArray &bytes)
{
    QString out;
    out.resize(bytes.size());
    for (int i = 0; i < bytes.size(); ++i) {
        const uchar b = uchar(bytes[i]);
        // Every byte has a character: 0x80..0x9F go through the table, the others keep their value
        // as Latin-1.
        out[i] = (b >= 0x80 && b < 0xA0) ? QChar(kCp1252High[b - 0x80]) : QChar(b);
    }
    return out;
}
