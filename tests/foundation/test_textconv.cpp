/*
 * Tests the text helpers: list fields, leading integers, tolerant float reading, fixed-decimal
 * formatting, padding, comma-text splitting, safe names under both rules, case-blind replacing,
 * boolean words, text cleaning, stand stamps and Windows-1252. Several helpers read global
 * settings such as the decimal separator, Localized_Boolean and the name rule. The fixture
 * therefore resets all globals around each test, so defaults apply unless a test sets them itself.
 * FormatFloatDec is held against ExactHalfAwayReference, an independent exact rounding, on fixed
 * edge cases and on 20000 seeded random values.
 */
#include "startupfixture.h"
#include "xrlib_str.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

class TextConv : public ::testing::Test
{
protected:
    // Resetting on both sides keeps a setting a test changes, such as the decimal separator, from
    // leaking into later tests, and undoes anything left by earlier suites.
    void SetUp() override { TStartupFixture::resetGlobals(); }
    void TearDown() override { TStartupFixture::resetGlobals(); }
};

// Short helper so that the expectations can be written as UTF-8 literals containing umlauts.
QString s(const char *text) { return QString::fromUtf8(text); }

TEST_F(TextConv, FieldsOfSeparatedLists)
{
    // Fields are numbered from 1. Position 0, a position past the end, an empty field and an empty
    // text all give "", and spaces around a field are kept.
    struct Case
    {
        const char *text;
        int n;
        const char *field;
    } cases[] = {
        {"a;b;c", 1, "a"}, {"a;b;c", 2, "b"}, {"a;b;c", 3, "c"}, {"a;b;c", 0, ""}, {"a;b;c", 4, ""},
        {"a;;c", 2, ""},   {"a;b;", 3, ""},   {"", 1, ""},       {" a ;b", 1, " a "},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ListField(s(c.text), c.n), s(c.field)) << c.text << " N=" << c.n;
        // The same table is run through CharField with commas in place of semicolons, so both
        // helpers are held to one rule.
        QString comma = s(c.text).replace(QLatin1Char(';'), QLatin1Char(','));
        EXPECT_EQ(CharField(QLatin1Char(','), c.n, comma), s(c.field)) << comma.toStdString();
    }
    // An empty field, a non-number and a value too large for an int (99999999999) all give 0; a
    // negative field parses.
    EXPECT_EQ(CommaFieldInt(s("12,,7"), 2), 0);
    EXPECT_EQ(CommaFieldInt(s("12,x,7"), 2), 0);
    EXPECT_EQ(CommaFieldInt(s("12,-40,7"), 2), -40);
    EXPECT_EQ(CommaFieldInt(s("12,99999999999,7"), 2), 0);
}

TEST_F(TextConv, LeadingIntAndNumericText)
{
    struct Case
    {
        const char *text;
        int value;
    } cases[] = {{"12abc", 12}, {"-7 mA", -7}, {"12.5", 0}, {"", 0}, {"  42", 42}, {"+5", 5}, {"5-", 0}, {"x1", 0}};
    for (const Case &c : cases)
        EXPECT_EQ(LeadingInt(s(c.text)), c.value) << c.text;
    // Surrounding spaces and a comma as decimal point count as numeric; a $-prefixed hex text does
    // not.
    EXPECT_TRUE(IsNumericText(s(" -1,5 ")));
    EXPECT_FALSE(IsNumericText(s("")));
    EXPECT_FALSE(IsNumericText(s("$FF")));
}

TEST_F(TextConv, TolerantFloatReading)
{
    // Every expectation must hold under both separators, so both ',' and '.' are accepted as the
    // decimal point on input.
    for (QChar sep : {QLatin1Char(','), QLatin1Char('.')}) {
        SetDecimalSeparator(sep);
        EXPECT_DOUBLE_EQ(StrToFloatTolerant(s("12.5 mV")), 12.5);
        EXPECT_DOUBLE_EQ(StrToFloatTolerant(s("12,5 mV")), 12.5);
        EXPECT_DOUBLE_EQ(StrToFloatTolerant(s("1e5")), 15.0);
        EXPECT_DOUBLE_EQ(StrToFloatTolerant(s("-0,25")), -0.25);
        EXPECT_DOUBLE_EQ(StrToFloatTolerant(s("")), 0.0);
        EXPECT_TRUE(std::isinf(StrToFloatTolerant(s("inf"))));
        EXPECT_TRUE(std::isnan(StrToFloatTolerant(s("NaN"))));
        EXPECT_THROW(StrToFloatTolerant(s("abc")), EConvertError);
        // A text using both separators, as in thousands grouping, raises EConvertError rather than
        // being guessed.
        EXPECT_THROW(StrToFloatTolerant(s("1.234,5")), EConvertError);
        EXPECT_THROW(StrToFloatTolerant(s("5-")), EConvertError);
    }
}

// After the reset the decimal separator is ','. The expected text for 9.995 is "9,99" because the
// double nearest 9.995 lies just below it, so rounding follows the binary value. -0.0001 rounds to
// zero and prints without a minus.
TEST_F(TextConv, FixedDecimalsRoundHalvesAwayFromZero)
{
    struct Case
    {
        double value;
        int decimals;
        const char *text;
    } cases[] = {
        {3.14159, 2, "3,14"}, {3.14159, 0, "3"},   {0.125, 2, "0,13"},  {-0.125, 2, "-0,13"},
        {2.5, 0, "3"},        {-2.5, 0, "-3"},     {9.995, 2, "9,99"},  {99.5, 0, "100"},
        {0.0, 3, "0,000"},    {-0.0001, 2, "0,00"}, {1e10, 1, "10000000000,0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FloatToStrDec(c.value, c.decimals), s(c.text)) << c.value << " D=" << c.decimals;
    SetDecimalSeparator(QLatin1Char('.'));
    EXPECT_EQ(FloatToStrDec(3.14159, 2), s("3.14"));
}

// The exact decimal digits of the binary value, rounded on the first dropped digit: slow, but plainly right.
std::string ExactHalfAwayReference(double value, int decimals)
{
    // Printing with decimals + 1100 fractional digits covers every digit of a finite double's
    // fraction (at most 1074), so the digits are exact. The extra room holds the integer part, up
    // to 309 digits.
    std::vector<char> buf(std::size_t(decimals + 1500));
    // The magnitude is printed, and the sign is added at the end only if a nonzero digit survives
    // the rounding.
    std::snprintf(buf.data(), buf.size(), "%.*f", decimals + 1100, std::fabs(value));
    std::string all(buf.data());
    const std::size_t point = all.find('.');
    // Holds the integer part plus the kept decimals with the point removed. For 2.675 with 2
    // decimals this is "267", and the next digit is '4' because the binary value is 2.67499…, so
    // there is no round-up.
    std::string digits = all.substr(0, point) + all.substr(point + 1, std::size_t(decimals));
    // Only the first dropped digit decides: '5' or more rounds the magnitude up, which means away
    // from zero for both signs.
    if (all[point + 1 + std::size_t(decimals)] >= '5') {
        int i = int(digits.size()) - 1;
        // The carry turns trailing nines into zeros, and if every digit was a nine a leading '1'
        // is added. For 999.95 with 1 decimal, "9999" with next digit '5' becomes "10000" and then
        // "1000,0".
        for (; i >= 0 && digits[std::size_t(i)] == '9'; --i)
            digits[std::size_t(i)] = '0';
        if (i < 0)
            digits.insert(digits.begin(), '1');
        else
            ++digits[std::size_t(i)];
    }
    // The decimals are split off from the right, so a carry that lengthened the digits lengthens
    // only the integer part.
    std::string out = digits.substr(0, digits.size() - std::size_t(decimals));
    if (decimals > 0)
        out += "," + digits.substr(digits.size() - std::size_t(decimals));
    // Results that round to all zeros get no minus sign, as for -1e-320 → "0".
    if (std::signbit(value) && digits.find_first_not_of('0') != std::string::npos)
        out.insert(out.begin(), '-');
    return out;
}

TEST_F(TextConv, FastFixedFormatterMatchesExactDigits)
{
    // Exact halves at several places, carries through nines, tiny and huge magnitudes.
    struct Case
    {
        double value;
        int decimals;
        const char *text;
    } cases[] = {
        {0.5, 0, "1"},
        {-0.5, 0, "-1"},
        {1.5, 0, "2"},
        {0.0625, 3, "0,063"},
        {-0.0625, 3, "-0,063"},
        {0.25, 1, "0,3"},
        {999.95, 1, "1000,0"},
        {9.5, 0, "10"},
        {0.049999, 1, "0,0"},
        {1e-320, 2, "0,00"},
        {-1e-320, 0, "0"},
        {2.675, 2, "2,67"},
        {1e22, 0, "10000000000000000000000"},
        {123456.7890625, 6, "123456,789063"},
    };
    // The test builds each string from buf and the count FormatFloatDec returns.
    char buf[FloatDecBufferSize];
    for (const Case &c : cases) {
        const int n = FormatFloatDec(buf, c.value, c.decimals, ',');
        EXPECT_EQ(std::string(buf, std::size_t(n)), c.text) << c.value << " D=" << c.decimals;
        EXPECT_EQ(FloatToStrDec(c.value, c.decimals), s(c.text));
    }
    // Values as the stand delivers them and dyadic values that sit on halves, against the exact digits.
    std::mt19937_64 random(4711);
    std::uniform_real_distribution<double> wide(-20000.0, 20000.0);
    // Integers divided by 16 lie on sixteenths, so with up to four decimals many of them sit
    // exactly on a half, as 0.0625 does at three decimals.
    std::uniform_int_distribution<int> halves(-400000, 400000);
    for (int i = 0; i < 20000; ++i) {
        // Decimals cycle from 0 to 4, and odd indices draw wide arbitrary values while even ones
        // draw the sixteenths.
        const int decimals = i % 5;
        const double value = i % 2 ? wide(random) : halves(random) / 16.0;
        const int n = FormatFloatDec(buf, value, decimals, ',');
        ASSERT_EQ(std::string(buf, std::size_t(n)), ExactHalfAwayReference(value, decimals))
            << value << " D=" << decimals;
    }
}

TEST_F(TextConv, PaddingAndBits)
{
    // IntToStrZero pads with zeros up to the width but also cuts to it, keeping the leading digits
    // (12345 at 3 gives "123"). PadToWidth likewise pads or cuts to exactly the width.
    EXPECT_EQ(IntToStrZero(7, 2), s("07"));
    EXPECT_EQ(IntToStrZero(0, 3), s("000"));
    EXPECT_EQ(IntToStrZero(12345, 3), s("123"));
    EXPECT_EQ(IntToStrZero(5, 0), s(""));
    EXPECT_EQ(PadToWidth(s("ErrInfo"), 10), s("ErrInfo   "));
    EXPECT_EQ(PadToWidth(s(""), 10), s("          "));
    EXPECT_EQ(PadToWidth(s("123456789012"), 10), s("1234567890"));
    // 33 sets bits 0 and 5; the text lists the lowest bit first across 16 places.
    EXPECT_EQ(WordToBitString(33), s("1000010000000000"));
}

TEST_F(TextConv, SplitCommaTextBothRules)
{
    // Items are joined with CRLF, a trailing empty item is dropped, and quotes that guard commas
    // are removed. The standard rule keeps a space after a comma, while the evaluation rule drops
    // it. A blank input gives "".
    EXPECT_EQ(SplitCommaTextStandard(s("a,b,")), s("a\r\nb"));
    EXPECT_EQ(SplitCommaTextStandard(s("\"a,1\",\"b,2\"")), s("a,1\r\nb,2"));
    EXPECT_EQ(SplitCommaTextStandard(s("\"a\", \"b\"")), s("a\r\n b"));
    EXPECT_EQ(SplitCommaTextEvaluation(s("\"a\", \"b\"")), s("a\r\nb"));
    EXPECT_EQ(SplitCommaTextStandard(s("x\",\"y")), s("x\r\ny"));
    EXPECT_EQ(SplitCommaTextStandard(s("   ")), s(""));
}

TEST_F(TextConv, SafeNamesOfBothRules)
{
    // The standard rule keeps letters and digits upper-cased, spells out umlauts and ß, drops text
    // in <…> and a stray '>', and turns a quote into '_'. The evaluation rule also keeps '-' and
    // turns dots, spaces and '/' into '_'.
    struct Case
    {
        const char *text;
        const char *standard;
        const char *evaluation;
    } cases[] = {
        {"Prüf-Nr. 12/3 <alt>", "PRUEFNR123", "PRUEF-NR__12_3_"},
        {"12-A", "12A", "12-A"},
        {"a\"b", "A_B", "A_B"},
        {"<alles weg>", "", ""},
        {"Ößen<x>y>z", "OESSENYZ", "OESSENYZ"},
        {"...", "", "___"},
        {"ZARVClient", "ZARVCLIENT", "ZARVCLIENT"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MakeSafeNameStandard(s(c.text)), s(c.standard)) << c.text;
        EXPECT_EQ(MakeSafeNameEvaluation(s(c.text)), s(c.evaluation)) << c.text;
    }
    // MakeSafeName follows whichever rule SetNameRule set globally.
    SetNameRule(TNameRule::Evaluation);
    EXPECT_EQ(MakeSafeName(s("12-A")), s("12-A"));
}

TEST_F(TextConv, ReplaceIgnoringCase)
{
    // A removal can expose a new match that is removed too ("aabb" gives ""), and an empty search
    // text changes nothing.
    EXPECT_EQ(ReplaceAllText(s("aabb"), s("ab"), s("")), s(""));
    EXPECT_EQ(ReplaceAllText(s("abc"), s(""), s("x")), s("abc"));
    // ReplaceFirstText stops after one match, and matching ignores ASCII case.
    EXPECT_EQ(ReplaceFirstText(s("a<br>b<BR>c"), s("<BR>"), s("\r\n")), s("a\r\nb<BR>c"));
    EXPECT_EQ(ReplaceAllText(s("a<br>b<Br>c"), s("<BR>"), s("\n")), s("a\nb\nc"));
    // A replacement holding its search text must still end.
    EXPECT_EQ(ReplaceAllText(s("x$A"), s("$a"), s("[$A]")), s("x[$A]"));
    // Only a to z are folded.
    EXPECT_EQ(ReplaceAllText(s("Ä"), s("ä"), s("x")), s("Ä"));
}

TEST_F(TextConv, BooleanWords)
{
    // Spaces and case are ignored; "-1" counts as true, "2" does not.
    EXPECT_TRUE(IsTrueText(s("  Ja ")));
    EXPECT_TRUE(IsTrueText(s("i.o.")));
    EXPECT_TRUE(IsTrueText(s("-1")));
    EXPECT_FALSE(IsTrueText(s("nein")));
    EXPECT_FALSE(IsTrueText(s("2")));
    EXPECT_FALSE(IsTrueText(s("")));
    // Without Localized_Boolean the words are English; setting it switches them to German.
    EXPECT_EQ(BoolToText(true), s("true"));
    Localized_Boolean = true;
    EXPECT_EQ(BoolToText(true), s("ja"));
    EXPECT_EQ(BoolToText(false), s("nein"));
    EXPECT_EQ(BoolToDigit(true), QLatin1Char('1'));
}

TEST_F(TextConv, CleanTextKeepsTheGermanLetters)
{
    // Tab, CR, LF, ° and é each become one space while µ, umlauts, ß and € stay, so the length
    // does not change.
    const QString in = s("a\tb\r\nc°C µÄÖÜßäöü é€");
    const QString out = CleanText(in);
    EXPECT_EQ(out.size(), in.size());
    EXPECT_EQ(out, s("a b  c C µÄÖÜßäöü  €"));
}

TEST_F(TextConv, StampsOfTheStand)
{
    // Six-digit and eight-digit date stamps are read the same way; zero, short, badly padded or
    // impossible stamps give the fixed fallback date. Bad times give midnight.
    EXPECT_EQ(StampToDate(s("240315")), QDate(2024, 3, 15));
    EXPECT_EQ(StampToDate(s("20240315")), QDate(2024, 3, 15));
    for (const char *bad : {"000000", "0", "", "241315", "2403", " 40315", "00000000"})
        EXPECT_EQ(StampToDate(s(bad)), QDate(2099, 12, 31)) << bad;
    EXPECT_EQ(StampToTime(s("130507")), QTime(13, 5, 7));
    for (const char *bad : {"250000", "000000", "0", "", "12ab00"})
        EXPECT_EQ(StampToTime(s(bad)), QTime(0, 0)) << bad;
    const QDateTime t(QDate(2024, 3, 15), QTime(13, 5, 7, 42));
    // The stamp is year, month, day, hour, minute and second at two digits each; TimeToStrMs adds
    // milliseconds at three digits.
    EXPECT_EQ(DateTimeToStamp(t), s("240315130507"));
    EXPECT_EQ(TimeToStrMs(t), s("13:05:07:042"));
}

TEST_F(TextConv, Windows1252RoundTrip)
{
    // All 256 byte values must survive decoding and encoding; byte 0x80 decodes to U+20AC, and a
    // character outside the code page encodes as '?'.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    EXPECT_EQ(ToCp1252(FromCp1252(all)), all);
    EXPECT_EQ(FromCp1252(QByteArray("\x80", 1)), QString(QChar(0x20AC)));
    EXPECT_EQ(ToCp1252(QString(QChar(0x4E2D))), QByteArray("?"));
}

} // namespace
