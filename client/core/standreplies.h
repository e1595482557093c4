#pragma once

// The reading side of the stand dialogue: cutting one reply frame out of the received text and decoding
// the payloads of the Z, D, H and I replies. No window, no socket, no database: the steps that act on a
// decoded reply are in TStandConnection.

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <array>

// The received text is capped so that a faulty peer cannot exhaust memory; the newest text is kept.
inline constexpr qsizetype MaxReceiveBuffer = 1024 * 1024;

// Appends received text to the buffer and applies the cap.
void AppendReceived(QString &buffer, const QString &text);

// Cuts at most one frame for the outstanding command. expectedLetter is QChar() when none is outstanding.
// When a frame is cut it is returned without its "#" (letter first), expectedLetter is reset and busy is
// cleared; otherwise the result is empty and the buffer holds what must wait for more text.
// Text before the frame is dropped with it; so is a whole frame of another command letter at the head of
// the buffer (the late reply to an earlier command, whose free text could hold the expected letter).
QString CutFrame(QString &buffer, QChar &expectedLetter, bool &busy);

// Cuts the next complete frame out of text that no command awaits (what is left in the buffer after the
// awaited reply: late replies, a burst): from the first command letter up to the next "#", text before it
// dropped with it. Empty when no complete frame is left; an incomplete one stays in the buffer.
QString CutLeftOverFrame(QString &buffer);

// The letters of the commands the client sends (and so of the replies it can receive).
bool IsCommandLetter(QChar c);

enum class TReplyMarker { Normal, Unknown, Error };

// A cut frame taken apart: its letter, the marker in the first payload character and the remaining text.
struct TReplyFrame
{
    QChar Letter;
    TReplyMarker Marker = TReplyMarker::Normal;
    QString Payload;      // without the letter and without the marker
    bool Empty = true;    // nothing followed the letter: the reply only ended the wait
    int ErrorNumber = 0;  // field 1 after an "E"/"F" marker, 0 when empty or no number
};
TReplyFrame ReadFrame(const QString &frame);

// The operator's text for a marker: "Befehl " + letter + " unbekannt", or the error text of the number.
QString MarkerStatusText(const TReplyFrame &reply);

quint8 ClampStandState(qint64 value);  // 0..3, else 0
quint8 ClampOrderStatus(qint64 value); // 0..9, else 0

// Event and error texts of the text tables: empty unless the number is 1..30; the event text gets
// " [" + extra mod 100 + "]" when extra > 0; the error text always gets two blanks and then extra mod 100
// when that is above 0.
QString EventText(int number, int extra);
QString ErrorText(int number, int extra);

// Splits a payload at every ","; field n counts from 1, a field beyond the last "," is empty.
class TCommaFields
{
public:
    explicit TCommaFields(QStringView payload);
    int count() const { return m_count; }
    QStringView field(int n) const;
    qint64 intField(int n) const; // CommaFieldInt rule: missing or unreadable counts as 0

private:
    static constexpr int MaxFields = 64;
    QStringView m_payload;
    std::array<qsizetype, MaxFields + 1> m_starts{};
    int m_count = 0;
};

// A stand time stamp: the last six characters are hhnnss, everything before them yymmdd or yyyymmdd; an
// unreadable date gives 31.12.2099, an unreadable time 0:00:00.
QDateTime ReadStamp(QStringView stamp);

// A channel field of the Z reply: an integer, or "i" for an inactive channel; anything else is invalid.
struct TChannelField
{
    bool Valid = false;
    bool Inactive = false;
    qint64 Value = 0;
    QString Text; // the field as received
};
TChannelField ReadChannelField(QStringView text);

// The 38 fields of a Z reply, decoded. Channels after the first invalid one are not decoded
// (ValidChannels counts the good ones among fields 17..36 in order; 20 when all are good).
struct TStatusReply
{
    QString Stamp;          // field 1
    QDate StandDate;        // the stamp read as the stand's local date and time (no time zone applied yet)
    QTime StandTime;
    QDateTime standClock() const { return QDateTime(StandDate, StandTime); }
    qint64 StandState = 0;  // field 2, unclamped
    qint64 OrderStatus = 0; // field 3, unclamped
    qint64 OrderKey = 0;    // field 4
    qint64 RestPosSeconds = 0, RestNegSeconds = 0; // fields 5, 6
    qint64 ErrorNumber = 0, ExtraNumber = 0;       // fields 7, 8
    qint64 RecordCount = 0;                        // field 10
    qint64 TempCurvePoints = 0, TransferPoints = 0; // fields 11, 12
    qint64 SetTemp10 = 0, IdleTemp10 = 0, OvenTemp10 = 0; // fields 13..15, 0.1 °C
    std::array<TChannelField, 20> Channels; // fields 17..34 currents, 35 U1, 36 U2
    int ValidChannels = 0;
    qint64 OvenHeating = 0; // field 37: 1 = off
    QString OvenText;       // field 38
};
TStatusReply DecodeStatusReply(QStringView payload);

// Whole minutes between two clocks (absolute, truncated).
qint64 WholeMinutesBetween(const QDateTime &a, const QDateTime &b);
// The same for two local wall-clock readings, as the stand and the PC show them.
qint64 WholeMinutesBetween(const QDate &dateA, const QTime &timeA, const QDate &dateB, const QTime &timeB);
// A stamp split into its date and time parts (the rules of ReadStamp).
void ReadStampParts(QStringView stamp, QDate &date, QTime &time);

// The fields of a D reply. StatusDigit is -1 when field 4 has no digit as its second character: such a
// record is not stored.
inline constexpr int RecordReplyFields = 30;
struct TRecordReply
{
    int FieldCount = 0;
    // Why the reply cannot be a true record: not exactly 30 fields, or a numeric field (1, 2, 5..30) that
    // is no integer. Empty when the layout is right; key and record number are judged by the caller.
    QString Fault;
    bool KeyReadable = false; // field 1 is an integer (a key of 0 or less answers "no record")
    qint64 OrderKey = 0; // field 1
    qint64 RecordNumber = 0;
    QDateTime Time;
    QString Status;
    int StatusDigit = -1;
    qint64 EventNumber = 0, ErrorNumber = 0, ExtraNumber = 0;
    qint64 RestPosSeconds = 0, RestNegSeconds = 0;
    double Temp = 0;
    std::array<double, 18> Currents{};
    double U1 = 0, U2 = 0;
};
TRecordReply DecodeRecordReply(QStringView payload);

// An H or I reply: one point per channel and the end flag. A is the Y value, B the X value (mV).
struct TCurveReply
{
    std::array<double, 18> A{};
    std::array<double, 18> B{};
    bool EndOfCurve = false;
};
// divisorA is 10 for temperature curves (0.1 °C) and 100 for transfer curves (0.01 µA).
TCurveReply DecodeCurveReply(QStringView payload, double divisorA);
