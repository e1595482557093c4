/*
 * Turns received stand text into decoded replies. AppendReceived grows a capped buffer. CutFrame
 * cuts the frame for the outstanding command letter, and CutLeftOverFrame takes complete frames
 * left after it. ReadFrame splits off the letter and the marker, and the Decode functions read
 * payloads through TCommaFields into plain structs, where a missing or unreadable number reads as
 * 0. The functions keep no state: the buffer, the expected letter and the busy flag belong to the
 * caller and are changed in place.
 */
#include "standreplies.h"

#include "orderrecords.h"
#include "xrlib_str.h"

#include <limits>

void AppendReceived(QString &buffer, const QString &text)
{
    // When the cap cuts, it cuts from the front and may split a frame; the cutting functions then
    // drop that partial head as text before a letter or as a tail ending in "#".
    buffer += text;
    if (buffer.size() > MaxReceiveBuffer)
        buffer.remove(0, buffer.size() - MaxReceiveBuffer);
}

bool IsCommandLetter(QChar c)
{
    switch (c.unicode()) {
    case 'Z': case 'T': case 'D': case 'H': case 'I': case 'P': case 'V':
    case 'F': case 'M': case 'A': case 'B': case 'K': case 'L':
        return true;
    default:
        return false;
    }
}

QString CutLeftOverFrame(QString &buffer)
{
    // Each pass removes text up to and including one "#", so the loop ends once a frame is found
    // or no "#" is left.
    for (;;) {
        const qsizetype h = buffer.indexOf(QLatin1Char('#'));
        if (h < 0)
            return QString();
        qsizetype p = 0;
        // p stops at the first command letter before the "#". E.g. buffer "xyD1,2#Z" gives h = 6
        // and p = 2, so the frame is "D1,2" and the buffer is left with "Z".
        while (p < h && !IsCommandLetter(buffer.at(p)))
            ++p;
        if (p == h) {
            // A "#" with no letter before it: the tail of something that went before.
            buffer.remove(0, h + 1);
            continue;
        }
        QString frame = buffer.mid(p, h - p);
        buffer.remove(0, h + 1);
        return frame;
    }
}

QString CutFrame(QString &buffer, QChar &expectedLetter, bool &busy)
{
    // A stray "#" at the head is dropped even when no command is outstanding.
    if (buffer.startsWith(QLatin1Char('#')))
        buffer.remove(0, 1);
    // With nothing awaited, nothing is cut and the text stays in the buffer.
    if (expectedLetter.isNull())
        return QString();
    // A late reply to an earlier command stands at the head; its free text (the oven text of a Z reply,
    // say) may hold the expected letter, so it goes as a whole, and while its "#" is missing we wait.
    while (!buffer.isEmpty() && buffer.at(0) != expectedLetter && IsCommandLetter(buffer.at(0))) {
        const qsizetype end = buffer.indexOf(QLatin1Char('#'));
        if (end < 0)
            return QString();
        buffer.remove(0, end + 1);
    }
    // E.g. expecting "D" with buffer "xD5,1#": p = 1 and h = 5, so the frame is "D5,1" and the
    // buffer is emptied.
    qsizetype p = buffer.indexOf(expectedLetter);
    qsizetype h = buffer.indexOf(QLatin1Char('#'));
    if (p < 0 || h < 0)
        return QString();
    // The first "#" ends earlier text, so everything before the letter goes and the end is sought
    // again after it. E.g. "ab#D7#": p = 3 and h = 2, the buffer becomes "D7#", h = 2, and the
    // frame is "D7".
    if (h < p) {
        buffer.remove(0, p);
        p = 0;
        h = buffer.indexOf(QLatin1Char('#'), 1);
        if (h < 0)
            return QString();
    }
    QString frame = buffer.mid(p, h - p);
    buffer.remove(0, h + 1);
    // The caller's wait for this command ends only here, once a frame was actually cut.
    expectedLetter = QChar();
    busy = false;
    return frame;
}

TReplyFrame ReadFrame(const QString &frame)
{
    TReplyFrame reply;
    // An empty frame gives a null letter with Empty still true.
    if (frame.isEmpty())
        return reply;
    reply.Letter = frame.at(0);
    // A lone letter keeps Empty true and the payload empty.
    if (frame.size() == 1)
        return reply;
    reply.Empty = false;
    const QChar marker = frame.at(1);
    // "?" marks an unknown command; "E" and "F" both mark an error whose number is the first field
    // after the marker, e.g. "DE12,3" gives ErrorNumber 12 and payload "12,3".
    if (marker == QLatin1Char('?')) {
        reply.Marker = TReplyMarker::Unknown;
        reply.Payload = frame.mid(2);
    } else if (marker == QLatin1Char('E') || marker == QLatin1Char('F')) {
        reply.Marker = TReplyMarker::Error;
        reply.Payload = frame.mid(2);
        reply.ErrorNumber = int(TCommaFields(reply.Payload).intField(1));
    } else {
        // With no marker the payload starts right after the letter, so its first character is
        // data.
        reply.Payload = frame.mid(1);
    }
    return reply;
}

QString MarkerStatusText(const TReplyFrame &reply)
{
    switch (reply.Marker) {
    case TReplyMarker::Unknown:
        return QStringLiteral("Befehl ") + reply.Letter + QStringLiteral(" unbekannt");
    case TReplyMarker::Error:
        // Passed with extra 0, so only the two blanks follow the text.
        return ErrorText(reply.ErrorNumber, 0);
    case TReplyMarker::Normal:
        break;
    }
    return QString();
}

// Values out of range fall back to 0 rather than being rejected.
quint8 ClampStandState(qint64 value) { return value >= 0 && value <= 3 ? quint8(value) : 0; }
quint8 ClampOrderStatus(qint64 value) { return value >= 0 && value <= 9 ? quint8(value) : 0; }

QString EventText(int number, int extra)
{
    // Only indices 1..30 of the table are ever read.
    if (number < 1 || number > 30)
        return QString();
    QString text = EventTexts[number];
    // Only the last two digits of extra are shown, e.g. extra 1207 gives " [7]".
    if (extra > 0)
        text += QStringLiteral(" [") + QString::number(extra % 100) + QLatin1Char(']');
    return text;
}

QString ErrorText(int number, int extra)
{
    if (number < 1 || number > 30)
        return QString();
    QString text = ErrorTexts[number] + QStringLiteral("  ");
    // E.g. extra 205 appends "5" after the two blanks, while extra 300 appends nothing.
    if (extra % 100 > 0)
        text += QString::number(extra % 100);
    return text;
}

TCommaFields::TCommaFields(QStringView payload) : m_payload(payload)
{
    // Field 1 always starts at 0, so even an empty payload has one empty field.
    m_starts[0] = 0;
    m_count = 1;
    // Each "," starts a new field, at most MaxFields of them. E.g. "a,b" gives starts 0 and 2,
    // count 2, and the sentinel 4.
    for (qsizetype i = 0; i < payload.size() && m_count < MaxFields; ++i) {
        if (payload[i] == QLatin1Char(','))
            m_starts[m_count++] = i + 1;
    }
    // One past the end of the last field, as if a "," followed it.
    m_starts[m_count] = payload.size() + 1;
}

QStringView TCommaFields::field(int n) const
{
    // A field number below 1 or above the count gives an empty view.
    if (n < 1 || n > m_count)
        return {};
    const qsizetype start = m_starts[n - 1];
    // The next start minus one is the comma that ends this field, or the payload's end for the
    // last field.
    qsizetype end = m_starts[n] - 1;
    if (n == m_count && m_count == MaxFields) {
        // Fields past the last one kept are ignored: the last ends at its own ",".
        const qsizetype comma = m_payload.indexOf(QLatin1Char(','), start);
        end = comma < 0 ? m_payload.size() : comma;
    }
    return m_payload.sliced(start, end - start);
}

qint64 TCommaFields::intField(int n) const
{
    qint64 v = 0;
    // An unparsable field reads as 0, so a 0 here cannot be told from an unreadable field.
    return ParseDecimalInt(field(n), v) ? v : 0;
}

void ReadStampParts(QStringView stamp, QDate &date, QTime &time)
{
    const qsizetype n = stamp.size();
    // A 12-character stamp splits into its first 6 and last 6 characters, a 14-character one into
    // 8 and 6. With 6 or fewer characters, all of it is read as the time and the date part is
    // empty.
    const QString datePart = n > 6 ? stamp.first(n - 6).toString() : QString();
    const QString timePart = n > 6 ? stamp.last(6).toString() : stamp.toString();
    date = StampToDate(datePart);
    time = StampToTime(timePart);
}

QDateTime ReadStamp(QStringView stamp)
{
    QDate date;
    QTime time;
    ReadStampParts(stamp, date, time);
    return QDateTime(date, time);
}

TChannelField ReadChannelField(QStringView text)
{
    TChannelField f;
    // Only the exact text "i" is inactive; it counts as valid, so the channel scan goes on past
    // it.
    if (text == QLatin1String("i")) {
        f.Valid = true;
        f.Inactive = true;
        return f;
    }
    f.Valid = ParseDecimalInt(text, f.Value);
    return f;
}

TStatusReply DecodeStatusReply(QStringView payload)
{
    const TCommaFields f(payload);
    TStatusReply z;
    const QStringView stamp = f.field(1);
    z.Stamp = stamp.toString();
    ReadStampParts(stamp, z.StandDate, z.StandTime);
    z.StandState = f.intField(2);
    z.OrderStatus = f.intField(3);
    z.OrderKey = f.intField(4);
    z.RestPosSeconds = f.intField(5);
    z.RestNegSeconds = f.intField(6);
    z.ErrorNumber = f.intField(7);
    z.ExtraNumber = f.intField(8);
    z.RecordCount = f.intField(10);
    z.TempCurvePoints = f.intField(11);
    z.TransferPoints = f.intField(12);
    z.SetTemp10 = f.intField(13);
    z.IdleTemp10 = f.intField(14);
    z.OvenTemp10 = f.intField(15);
    z.ValidChannels = 0;
    // The first missing or invalid channel field stops the scan. E.g. if field 20 is "x",
    // ValidChannels is 3 and Channels[3..19] keep their defaults.
    for (int i = 0; i < 20; ++i) {
        // A field that is not there at all is as bad as a field that is no number.
        if (17 + i > f.count())
            break;
        z.Channels[i] = ReadChannelField(f.field(17 + i));
        if (!z.Channels[i].Valid)
            break;
        ++z.ValidChannels;
    }
    z.OvenHeating = f.intField(37);
    z.OvenText = f.field(38).toString();
    return z;
}

qint64 WholeMinutesBetween(const QDateTime &a, const QDateTime &b)
{
    // The absolute difference is truncated, so 119 seconds either way gives 1 minute.
    const qint64 ms = a.msecsTo(b);
    return (ms < 0 ? -ms : ms) / 60000;
}

qint64 WholeMinutesBetween(const QDate &dateA, const QTime &timeA, const QDate &dateB, const QTime &timeB)
{
    // Compares day numbers and times of day with no zone or daylight shift, e.g. 23:59 and 00:01
    // of the next day are 2 minutes apart.
    const qint64 ms = (dateB.toJulianDay() - dateA.toJulianDay()) * 86400000 +
                      (timeB.msecsSinceStartOfDay() - timeA.msecsSinceStartOfDay());
    return (ms < 0 ? -ms : ms) / 60000;
}

TRecordReply DecodeRecordReply(QStringView payload)
{
    const TCommaFields f(payload);
    TRecordReply d;
    d.FieldCount = f.count();
    qint64 key = 0;
    d.KeyReadable = ParseDecimalInt(f.field(1), key);
    // The count is reported as "64 und mehr" at 64 because TCommaFields stops counting fields
    // there.
    if (d.FieldCount != RecordReplyFields) {
        d.Fault = QStringLiteral("%1 Felder statt %2")
                      .arg(d.FieldCount < 64 ? QString::number(d.FieldCount) : QStringLiteral("64 und mehr"))
                      .arg(RecordReplyFields);
    } else {
        // Fields 3 (stamp) and 4 (status text) are not numbers and are skipped. The first
        // non-integer ends the check and is quoted, cut to 20 characters.
        for (int n = 1; n <= RecordReplyFields; ++n) {
            if (n == 3 || n == 4)
                continue;
            qint64 v = 0;
            if (!ParseDecimalInt(f.field(n), v)) {
                d.Fault = QStringLiteral("Feld %1 ist keine Zahl: \"%2\"").arg(n).arg(f.field(n).left(20));
                break;
            }
        }
    }
    // Values are decoded even when Fault is set, so they can still be logged.
    d.OrderKey = f.intField(1);
    d.RecordNumber = f.intField(2);
    d.Time = ReadStamp(f.field(3));
    const QStringView status = f.field(4);
    d.Status = status.toString();
    // E.g. status "S3" gives StatusDigit 3; without a digit in that position it stays -1.
    if (status.size() >= 2 && status[1] >= QLatin1Char('0') && status[1] <= QLatin1Char('9'))
        d.StatusDigit = status[1].unicode() - '0';
    d.EventNumber = f.intField(5);
    d.ErrorNumber = f.intField(6);
    d.ExtraNumber = f.intField(7);
    d.RestPosSeconds = f.intField(8);
    d.RestNegSeconds = f.intField(9);
    // The temperature comes in 0.1 °C, the currents in 0.0001 µA and the voltages in 0.1 V; e.g. a
    // current field of 12345 becomes 1.2345.
    d.Temp = double(f.intField(10)) / 10.0;
    for (int i = 0; i < 18; ++i)
        d.Currents[i] = double(f.intField(11 + i)) / 10000.0;
    d.U1 = double(f.intField(29)) / 10.0;
    d.U2 = double(f.intField(30)) / 10.0;
    return d;
}

TCurveReply DecodeCurveReply(QStringView payload, double divisorA)
{
    const TCommaFields f(payload);
    TCurveReply c;
    // Channel i takes fields 2i-1 (A, divided by divisorA) and 2i (B, divided by 10), so channel
    // 18 uses fields 35 and 36.
    for (int i = 1; i <= 18; ++i) {
        c.A[i - 1] = double(f.intField(2 * i - 1)) / divisorA;
        c.B[i - 1] = double(f.intField(2 * i)) / 10.0;
    }
    // Only a field 37 of exactly 1 ends the curve; a missing one reads as 0.
    c.EndOfCurve = f.intField(37) == 1;
    return c;
}
