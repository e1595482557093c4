/*
 * Checks the reply functions the connection relies on: cutting frames out of the receive buffer,
 * reading reply markers and texts, splitting comma fields, and decoding status, record and curve
 * replies. CutFrame takes the awaited frame and clears the expected letter and the busy flag only
 * when it finds one. CutLeftOverFrame then hands out what is left, one frame at a time. The
 * decoders number fields from 1, read unreadable numbers as 0 and report record layout faults as
 * text.
 */
#include "orderrecords.h"
#include "standreplies.h"

#include <gtest/gtest.h>

namespace {

// A complete Z payload (without letter and "#"); fields are 1-based as on the wire.
QStringList zFields()
{
    QStringList f;
    f << QStringLiteral("240315130507") << QStringLiteral("1") << QStringLiteral("4") << QStringLiteral("17")
      << QStringLiteral("7200") << QStringLiteral("3600") << QStringLiteral("2") << QStringLiteral("205")
      << QStringLiteral("text") << QStringLiteral("12") << QStringLiteral("0") << QStringLiteral("3")
      << QStringLiteral("1500") << QStringLiteral("250") << QStringLiteral("1523") << QStringLiteral("0");
    for (int i = 1; i <= 18; ++i)
        f << QString::number(i * 12345);
    // Field 36, channel 20, holds "-199", so a negative channel value is checked.
    f << QStringLiteral("200") << QStringLiteral("-199") << QStringLiteral("1") << QStringLiteral("Heizung 1");
    return f;
}

// One CutFrame case: the buffer, the awaited letter, the frame expected back, the text expected to
// remain and the busy flag afterwards.
struct CutCase
{
    const char *buffer;
    char expected; // 0 = none outstanding
    const char *frame;
    const char *rest;
    bool busyAfter;
};

} // namespace

TEST(CutFrame, Cases)
{
    // Text before the awaited frame is thrown away, other frames and noise included, while text
    // after it stays. With no awaited letter nothing is cut and busy stays set.
    const CutCase cases[] = {
        {"#Z1,2#", 'Z', "Z1,2", "", false},
        {"D5,..#Z1,2#", 'Z', "Z1,2", "", false},
        {"xyZ1,2#Zab", 'Z', "Z1,2", "Zab", false},
        {"D1#Z12", 'Z', "", "Z12", true},
        {"Z1#Z2#", 'Z', "Z1", "Z2#", false},
        {"Z1#", 0, "", "Z1#", true},
        {"ab#Z1", 'Z', "", "Z1", true},
        {"ab#Z1#", 'Z', "Z1", "", false},
        {"", 'Z', "", "", true},
        {"Z1,2,3", 'Z', "", "Z1,2,3", true},
        {"A#", 'A', "A", "", false},
        // A late Z frame whose oven text holds the expected letter is dropped as a whole.
        {"Z240315130507,0,Heizung 1#H1,2#", 'H', "H1,2", "", false},
        {"Z240315130507,0,Heizung 1", 'H', "", "Z240315130507,0,Heizung 1", true},
        {"T#D0#Z5#", 'Z', "Z5", "", false},
    };
    for (const CutCase &c : cases) {
        QString buffer = QString::fromLatin1(c.buffer);
        // 0 in the table means no command is outstanding, given as a null QChar.
        QChar expected = c.expected ? QChar(QLatin1Char(c.expected)) : QChar();
        // Busy starts set, as a send leaves it, and is cleared only when the frame is found.
        bool busy = true;
        const QString frame = CutFrame(buffer, expected, busy);
        EXPECT_EQ(frame, QString::fromLatin1(c.frame)) << c.buffer;
        EXPECT_EQ(buffer, QString::fromLatin1(c.rest)) << c.buffer;
        EXPECT_EQ(busy, c.busyAfter) << c.buffer;
        // The expected letter is cleared exactly when a frame was taken.
        EXPECT_EQ(expected.isNull(), !c.busyAfter || !c.expected) << c.buffer;
    }
}

TEST(CutFrame, BufferIsCappedKeepingTheNewestText)
{
    QString buffer;
    // Forty chunks of 64 Ki characters, then a frame. The cap keeps the newest text, so the final
    // "Z1#" is still whole.
    const QString chunk(64 * 1024, QLatin1Char('x'));
    for (int i = 0; i < 40; ++i)
        AppendReceived(buffer, chunk);
    AppendReceived(buffer, QStringLiteral("Z1#"));
    EXPECT_EQ(buffer.size(), MaxReceiveBuffer);
    QChar expected(QLatin1Char('Z'));
    bool busy = true;
    EXPECT_EQ(CutFrame(buffer, expected, busy), QStringLiteral("Z1"));
}

TEST(ReadFrame, Markers)
{
    ErrorTexts[2] = QStringLiteral("Haube offen");
    // "DF2,7" reads as an error just like "DE2". An error number that cannot be read ("DE,2") or
    // has no text (31) gives an empty status text.
    struct
    {
        const char *frame;
        TReplyMarker marker;
        bool empty;
        const char *status;
    } cases[] = {
        {"Z?", TReplyMarker::Unknown, false, "Befehl Z unbekannt"},
        {"DE2", TReplyMarker::Error, false, "Haube offen  "},
        {"DF2,7", TReplyMarker::Error, false, "Haube offen  "},
        {"DE,2", TReplyMarker::Error, false, ""},
        {"DE31", TReplyMarker::Error, false, ""},
        {"A", TReplyMarker::Normal, true, ""},
        {"A0", TReplyMarker::Normal, false, ""},
    };
    for (const auto &c : cases) {
        const TReplyFrame r = ReadFrame(QString::fromLatin1(c.frame));
        EXPECT_EQ(r.Marker, c.marker) << c.frame;
        EXPECT_EQ(r.Empty, c.empty) << c.frame;
        EXPECT_EQ(MarkerStatusText(r), QString::fromLatin1(c.status)) << c.frame;
    }
}

TEST(Texts, EventAndErrorTexts)
{
    EventTexts[1] = QStringLiteral("Versuchsstart");
    ErrorTexts[3] = QStringLiteral("CANBus ");
    EXPECT_EQ(EventText(1, 0), QStringLiteral("Versuchsstart"));
    // An extra number of 123 adds its last two digits, 23, in brackets. Event numbers 0 and 31
    // give no text.
    EXPECT_EQ(EventText(1, 123), QStringLiteral("Versuchsstart [23]"));
    EXPECT_EQ(EventText(0, 5), QString());
    EXPECT_EQ(EventText(31, 5), QString());
    // Error text, two spaces, then 5 for 205; 100 and -4 add nothing.
    EXPECT_EQ(ErrorText(3, 205), QStringLiteral("CANBus   5"));
    EXPECT_EQ(ErrorText(3, 100), QStringLiteral("CANBus   "));
    EXPECT_EQ(ErrorText(3, -4), QStringLiteral("CANBus   "));
    EXPECT_EQ(ErrorText(0, 5), QString());
}

TEST(Clamp, OutOfRangeCountsAsZero)
{
    EXPECT_EQ(ClampStandState(3), 3);
    EXPECT_EQ(ClampStandState(7), 0);
    EXPECT_EQ(ClampStandState(-1), 0);
    EXPECT_EQ(ClampOrderStatus(9), 9);
    EXPECT_EQ(ClampOrderStatus(12), 0);
}

TEST(CommaFields, FieldsAndNumbers)
{
    // Seven fields, the trailing comma making an empty seventh. Empty, non-numeric and over-32-bit
    // fields read as 0 and "+7" as 7; a field past the end is empty.
    const TCommaFields f(u"1,-2,,x,+7,99999999999,");
    EXPECT_EQ(f.count(), 7);
    EXPECT_EQ(f.intField(1), 1);
    EXPECT_EQ(f.intField(2), -2);
    EXPECT_EQ(f.intField(3), 0);
    EXPECT_EQ(f.intField(4), 0);
    EXPECT_EQ(f.intField(5), 7);
    EXPECT_EQ(f.intField(6), 0); // beyond 32 bits
    EXPECT_TRUE(f.field(7).isEmpty());
    EXPECT_TRUE(f.field(8).isEmpty());
    // More fields than anyone reads: the extra ones are ignored, the kept ones stay exact.
    QString many;
    // With 100 fields, reading stays exact at least up to field 64.
    for (int i = 1; i <= 100; ++i)
        many += QString::number(i) + QLatin1Char(',');
    const TCommaFields g(many);
    EXPECT_EQ(g.intField(38), 38);
    EXPECT_EQ(g.intField(64), 64);
}

TEST(Stamps, TwelveAndFourteenDigits)
{
    const QDateTime expected(QDate(2024, 3, 15), QTime(13, 5, 7));
    // 12- and 14-digit stamps give the same time. An unreadable date falls back to 2099-12-31, and
    // an unreadable time to midnight.
    EXPECT_EQ(ReadStamp(u"240315130507"), expected);
    EXPECT_EQ(ReadStamp(u"20240315130507"), expected);
    EXPECT_EQ(ReadStamp(u"xx0315130507").date(), QDate(2099, 12, 31));
    EXPECT_EQ(ReadStamp(u"2403151305zz").time(), QTime(0, 0));
    EXPECT_EQ(ReadStamp(u"").date(), QDate(2099, 12, 31));
}

TEST(Stamps, WholeMinutesTruncate)
{
    const QDateTime stand(QDate(2024, 3, 15), QTime(13, 5, 7));
    // 3:01 apart counts as 3 and 2:59 as 2, whichever time comes first.
    EXPECT_EQ(WholeMinutesBetween(QDateTime(QDate(2024, 3, 15), QTime(13, 8, 8)), stand), 3);
    EXPECT_EQ(WholeMinutesBetween(QDateTime(QDate(2024, 3, 15), QTime(13, 8, 6)), stand), 2);
    EXPECT_EQ(WholeMinutesBetween(stand, QDateTime(QDate(2024, 3, 15), QTime(13, 2, 6))), 3);
}

TEST(StatusReply, AllFields)
{
    // The decoded channels start at 0: field 17 is Channels[0].
    const TStatusReply z = DecodeStatusReply(zFields().join(QLatin1Char(',')));
    EXPECT_EQ(z.Stamp, QStringLiteral("240315130507"));
    EXPECT_EQ(z.standClock(), QDateTime(QDate(2024, 3, 15), QTime(13, 5, 7)));
    EXPECT_EQ(z.StandState, 1);
    EXPECT_EQ(z.OrderStatus, 4);
    EXPECT_EQ(z.OrderKey, 17);
    EXPECT_EQ(z.RestPosSeconds, 7200);
    EXPECT_EQ(z.RestNegSeconds, 3600);
    EXPECT_EQ(z.ErrorNumber, 2);
    EXPECT_EQ(z.ExtraNumber, 205);
    EXPECT_EQ(z.RecordCount, 12);
    EXPECT_EQ(z.TempCurvePoints, 0);
    EXPECT_EQ(z.TransferPoints, 3);
    EXPECT_EQ(z.SetTemp10, 1500);
    EXPECT_EQ(z.IdleTemp10, 250);
    EXPECT_EQ(z.OvenTemp10, 1523);
    EXPECT_EQ(z.ValidChannels, 20);
    EXPECT_EQ(z.Channels[0].Value, 12345);
    EXPECT_EQ(z.Channels[17].Value, 18 * 12345);
    EXPECT_EQ(z.Channels[18].Value, 200);
    EXPECT_EQ(z.Channels[19].Value, -199);
    EXPECT_EQ(z.OvenHeating, 1);
    EXPECT_EQ(z.OvenText, QStringLiteral("Heizung 1"));
}

TEST(StatusReply, ChannelFields)
{
    QStringList f = zFields();
    // "i" marks channel 4 inactive, yet it still counts. A "1.5" or an empty field stops counting
    // at 3 channels.
    f[19] = QStringLiteral("i"); // field 20 = channel 4
    TStatusReply z = DecodeStatusReply(f.join(QLatin1Char(',')));
    EXPECT_EQ(z.ValidChannels, 20);
    EXPECT_TRUE(z.Channels[3].Inactive);

    f[19] = QStringLiteral("1.5");
    z = DecodeStatusReply(f.join(QLatin1Char(',')));
    EXPECT_EQ(z.ValidChannels, 3);

    f[19] = QString();
    EXPECT_EQ(DecodeStatusReply(f.join(QLatin1Char(','))).ValidChannels, 3);

    // Ends after field 16: no channel is readable.
    EXPECT_EQ(DecodeStatusReply(zFields().mid(0, 16).join(QLatin1Char(','))).ValidChannels, 0);
}

TEST(RecordReply, Fields)
{
    QStringList f;
    // Key, record number, stamp and status text come first. Then the event number in field 5, the
    // extra number in 7, the rest times in 8 and 9, and the temperature ×10 in 10. Then 18
    // currents ×10000 and two voltages ×10 make 30 fields.
    f << QStringLiteral("17") << QStringLiteral("1") << QStringLiteral("240315130507") << QStringLiteral("S5")
      << QStringLiteral("1") << QStringLiteral("0") << QStringLiteral("123") << QStringLiteral("7200")
      << QStringLiteral("1800") << QStringLiteral("1523");
    for (int i = 1; i <= 18; ++i)
        f << QString::number(i * 10000);
    f << QStringLiteral("201") << QStringLiteral("-202");
    const TRecordReply d = DecodeRecordReply(f.join(QLatin1Char(',')));
    EXPECT_EQ(d.OrderKey, 17);
    EXPECT_EQ(d.RecordNumber, 1);
    EXPECT_EQ(d.Time, QDateTime(QDate(2024, 3, 15), QTime(13, 5, 7)));
    EXPECT_EQ(d.Status, QStringLiteral("S5"));
    EXPECT_EQ(d.StatusDigit, 5);
    EXPECT_EQ(d.EventNumber, 1);
    EXPECT_EQ(d.ExtraNumber, 123);
    EXPECT_EQ(d.RestPosSeconds, 7200);
    EXPECT_EQ(d.RestNegSeconds, 1800);
    EXPECT_DOUBLE_EQ(d.Temp, 152.3);
    EXPECT_DOUBLE_EQ(d.Currents[0], 1.0);
    EXPECT_DOUBLE_EQ(d.Currents[17], 18.0);
    EXPECT_DOUBLE_EQ(d.U1, 20.1);
    EXPECT_DOUBLE_EQ(d.U2, -20.2);

    // The status digit needs "S" followed by a digit; otherwise it is -1.
    f[3] = QStringLiteral("5");
    EXPECT_EQ(DecodeRecordReply(f.join(QLatin1Char(','))).StatusDigit, -1);
    f[3] = QStringLiteral("Sx");
    EXPECT_EQ(DecodeRecordReply(f.join(QLatin1Char(','))).StatusDigit, -1);
}

// Only a reply with exactly the 30 fields and a number in every numeric field can be a record; the
// stamp (3) and the status text (4) are free.
TEST(RecordReply, LayoutFaults)
{
    QStringList good;
    good << QStringLiteral("17") << QStringLiteral("1") << QStringLiteral("240315130507")
         << QStringLiteral("S5");
    // Numeric fields 5 to 30 hold i*3, which gives a well-formed record.
    for (int i = 5; i <= 30; ++i)
        good << QString::number(i * 3);
    ASSERT_TRUE(DecodeRecordReply(good.join(QLatin1Char(','))).Fault.isEmpty());
    const auto with = [&](int n, const QString &value) {
        QStringList f = good;
        f[n - 1] = value;
        return f.join(QLatin1Char(','));
    };
    // Beyond 63 fields the count is only given as 64 and more. A number past 32 bits is a fault
    // here, while intField reads it as 0.
    const struct
    {
        QString payload;
        const char *fault; // empty: well-formed
    } cases[] = {
        {good.mid(0, 10).join(QLatin1Char(',')), "10 Felder statt 30"},
        {good.mid(0, 29).join(QLatin1Char(',')), "29 Felder statt 30"},
        {good.join(QLatin1Char(',')) + QStringLiteral(",7"), "31 Felder statt 30"},
        {good.join(QLatin1Char(',')) + QString(80, QLatin1Char(',')), "64 und mehr Felder statt 30"},
        {with(10, QStringLiteral("12.5")), "Feld 10 ist keine Zahl: \"12.5\""},
        {with(2, QStringLiteral("x")), "Feld 2 ist keine Zahl: \"x\""},
        {with(30, QString()), "Feld 30 ist keine Zahl: \"\""},
        {with(11, QStringLiteral("99999999999")), "Feld 11 ist keine Zahl: \"99999999999\""},
        {with(3, QStringLiteral("kein Datum")), ""},
        {with(4, QStringLiteral("5")), ""},
        {with(2, QStringLiteral("-3")), ""}, // a number; the caller refuses it as a record number
    };
    for (const auto &c : cases)
        EXPECT_EQ(DecodeRecordReply(c.payload).Fault, QString::fromUtf8(c.fault)) << c.payload.toStdString();
    // A key of 0 answers "no record" in any layout.
    const TRecordReply none = DecodeRecordReply(QStringLiteral("0"));
    EXPECT_TRUE(none.KeyReadable);
    EXPECT_EQ(none.OrderKey, 0);
    EXPECT_FALSE(DecodeRecordReply(QStringLiteral("x,1")).KeyReadable);
}

TEST(CutLeftOverFrame, FramesOneByOne)
{
    // The leading "#", the "xy" ahead of D and the "noise" piece give no frame; the unfinished
    // "Zab" stays.
    QString buffer = QStringLiteral("#Z1#xyD2,3#A#noise#Zab");
    QStringList frames;
    for (QString f = CutLeftOverFrame(buffer); !f.isEmpty(); f = CutLeftOverFrame(buffer))
        frames << f;
    EXPECT_EQ(frames, (QStringList{QStringLiteral("Z1"), QStringLiteral("D2,3"), QStringLiteral("A")}));
    // Text with no letter before its "#" goes; an unfinished frame stays.
    EXPECT_EQ(buffer, QStringLiteral("Zab"));
}

TEST(CurveReply, ScalingAndEndFlag)
{
    // 36 values, A and B alternating per channel, then the end flag as field 37. A is divided by
    // the given scale: 1001/10 = 100.1 and 1018/100 = 10.18. B is 50001/10 = 5000.1 with scale 10.
    QStringList f;
    for (int i = 1; i <= 18; ++i)
        f << QString::number(1000 + i) << QString::number(50000 + i);
    f << QStringLiteral("1");
    TCurveReply h = DecodeCurveReply(f.join(QLatin1Char(',')), 10.0);
    EXPECT_DOUBLE_EQ(h.A[0], 100.1);
    EXPECT_DOUBLE_EQ(h.B[0], 5000.1);
    EXPECT_TRUE(h.EndOfCurve);
    TCurveReply i = DecodeCurveReply(f.join(QLatin1Char(',')), 100.0);
    EXPECT_DOUBLE_EQ(i.A[17], 10.18);
    // f[36] is field 37, the end flag.
    f[36] = QStringLiteral("0");
    EXPECT_FALSE(DecodeCurveReply(f.join(QLatin1Char(',')), 10.0).EndOfCurve);
}
