#pragma once

// Small text routines shared by all three programs. Texts are held as QString; every character code
// named here is a Windows-1252 code, which is what the files and the stand connection carry.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>

#include <stdexcept>

// Raised by StrToFloatTolerant / ListFieldFloat when the cleaned rest is no number.
class EConvertError : public std::runtime_error
{
public:
    explicit EConvertError(const QString &text) : std::runtime_error(text.toStdString()) {}
};

// Which variant of MakeSafeName / SplitCommaText the program uses; fixed once at start.
enum class TNameRule { Standard, Evaluation };
void SetNameRule(TNameRule rule);
TNameRule NameRule();

// Process-wide separators, set at start-up (from CSV_Kommazeichen_Wert / CSV_Trennzeichen_Wert).
QChar DecimalSeparator();
void SetDecimalSeparator(QChar c);
QChar ListSeparator();
void SetListSeparator(QChar c);

// The five word pairs of the settings file; start-up replaces them from section String_Constants.
struct TWordPair
{
    QString FalseWord;
    QString TrueWord;
};
extern TWordPair FailPassWords;
extern TWordPair InaktivAktivWords;
extern TWordPair FalseTrueWords;
extern TWordPair NeinJaWords;
extern TWordPair AusEinWords;
extern bool Localized_Boolean;
extern int Default_NKStellen;
extern QString CsvFileExtension; // "." + CSV_Dateierweiterung
extern QString MyDatetimeFormat;

extern const QStringList TrueWords;
extern const QStringList FalseWords;

// Lists and fields (N counts from 1)
QString ListField(const QString &text, int n);
int ListFieldInt(const QString &text, int n);
double ListFieldFloat(const QString &text, int n);
QString CharField(QChar separator, int n, const QString &text);
QString CommaField(const QString &text, int n);
int CommaFieldInt(const QString &text, int n);
QString SplitCommaText(const QString &text);
QString SplitCommaTextStandard(const QString &text);
QString SplitCommaTextEvaluation(const QString &text);
QString CommaTextToLines(const QString &text);

// Numbers and texts
bool IsNumericText(const QString &text);
// An optional sign and decimal digits within 32 bits; anything else (blanks, decimal marks) is no integer.
bool ParseDecimalInt(QStringView text, qint64 &value);
int LeadingInt(const QString &text);
double StrToFloatTolerant(const QString &text);
QString FloatToStrDec(double value, int decimals);
// The same digits without a QString, for writers of many numbers: value with the given decimals
// (0 .. FloatDecMaxDecimals), halves rounded away from zero, into out (FloatDecBufferSize chars);
// answers the length. No sign on a value that rounds to zero.
constexpr int FloatDecMaxDecimals = 40;
constexpr int FloatDecBufferSize = 360 + FloatDecMaxDecimals;
int FormatFloatDec(char *out, double value, int decimals, char decimalSeparator);
QString IntToStrZero(qint64 value, int width);
QString PadToWidth(const QString &text, int width);
QString WordToBitString(quint16 value);
bool IsBlank(const QString &text);
QString TrimText(const QString &text); // blanks and control characters (codes 0 to 32) at both ends
QString CleanText(const QString &text);
QString MakeSafeName(const QString &text);
QString MakeSafeNameStandard(const QString &text);
QString MakeSafeNameEvaluation(const QString &text);
QString ReplaceFirstText(const QString &text, const QString &search, const QString &replacement);
QString ReplaceAllText(const QString &text, const QString &search, const QString &replacement);

// Booleans
bool IsTrueText(const QString &text);
QString BoolToText(bool value);
QString BoolToTrueFalse(bool value);
QString BoolToJaNein(bool value);
QChar BoolToDigit(bool value);

// Date and time
QString TimeToStrMs(const QDateTime &time);
QString DateTimeToStamp(const QDateTime &time);
QDate StampToDate(const QString &text);
QTime StampToTime(const QString &text);

// Windows-1252 at the boundaries (files, stand connection)
QByteArray ToCp1252(const QString &text);
QString FromCp1252(const QByteArray &bytes);
int Cp1252Code(QChar c); // the Windows-1252 code of a character, -1 when it has none
