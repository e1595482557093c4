// The reply handling of the connection, fed as the data event feeds it: Z, markers and A/F/M, and the
// curve replies into the real curve store and curve files in a temporary data folder.

#include "connectiontest.h"
#include "curvestore.h"
#include "orderrecords.h"
#include "xrinit.h"
#include "xrlib_str.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Builds a complete 38-field status payload without the letter and "#": 16 fixed fields, the 18
// channel values i*12345 in fields 17 to 34, channels 19 and 20, the oven flag and the oven text.
// The default stamp reads as 2024-03-15 13:05:07, far enough from the test clock to make a clock
// sync due.
QString zPayload(const QString &stamp = QStringLiteral("240315130507"))
{
    QStringList f;
    f << stamp << QStringLiteral("1") << QStringLiteral("4") << QStringLiteral("17") << QStringLiteral("7200")
      << QStringLiteral("3600") << QStringLiteral("2") << QStringLiteral("205") << QStringLiteral("text")
      << QStringLiteral("12") << QStringLiteral("0") << QStringLiteral("3") << QStringLiteral("1500")
      << QStringLiteral("250") << QStringLiteral("1523") << QStringLiteral("0");
    for (int i = 1; i <= 18; ++i)
        f << QString::number(i * 12345);
    // Field 36 is "i", an inactive channel 20, which the handler passes on as the text "i".
    f << QStringLiteral("200") << QStringLiteral("i") << QStringLiteral("1") << QStringLiteral("Heizung 1");
    return f.join(QLatin1Char(','));
}

// Replaces field n counted from 1, as the fields are numbered on the wire, so replaceField(p, 4,
// "0") sets the order key.
QString replaceField(const QString &payload, int n, const QString &value)
{
    QStringList f = payload.split(QLatin1Char(','));
    f[n - 1] = value;
    return f.join(QLatin1Char(','));
}

// One curve reply of 18 raw pairs, channel i getting base+i and 10*(base+i), then the end flag as
// field 37. With base 200, channel 1 gets 201 and 2010, which the handler stores as 20.1 and
// 201.0.
QString curvePayload(int base, bool last)
{
    QStringList f;
    for (int i = 1; i <= 18; ++i)
        f << QString::number(base + i) << QString::number(10 * (base + i));
    f << (last ? QStringLiteral("1") : QStringLiteral("0"));
    return f.join(QLatin1Char(','));
}

class ReplyHandling : public TConnectionTest<>
{
protected:
    void SetUp() override
    {
        // Stops here if the base setup already failed fatally, so no order state is prepared for a
        // test that cannot run.
        TConnectionTest::SetUp();
        if (HasFatalFailure())
            return;
        // Error number 2 of the payload reads as this text. Key 17 matches field 4, so the stand's
        // order counts as registered, and 10 records against the stand's 12 leave one to fetch.
        // Status 1 lets a taken-over status 4 show.
        ErrorTexts[2] = QStringLiteral("Haube offen");
        CurrentOrder.AUFTRAGKEY = 17;
        CurrentOrder.VERSUCHSNR = QStringLiteral("V 10/01");
        CurrentOrder.ANZAHLDATENSAETZE = 10;
        CurrentOrder.Status = 1;
    }

    // The outstanding command's letter, then the received text, as the data event handles it.
    void feed(char letter, const QString &text)
    {
        // Sets the state a sent command leaves behind, so that ParseReply looks for a frame of
        // this letter.
        m_conn->ExpectedLetter = QChar(QLatin1Char(letter));
        m_conn->Busy = true;
        AppendReceived(m_conn->ReceiveBuffer, text);
        // Any exception from ParseReply is dropped, so the assertions still see the state it left.
        try {
            m_conn->ParseReply();
        } catch (...) {
        }
    }
    QString curveFile(const QString &suffix, int index) const
    {
        // For suffix "_Temp_rising" and index 4 this gives
        // Datapath/V1001/V1001_Temp_rising_004.csv, with the index padded to three digits.
        return Datapath + QStringLiteral("/V1001/V1001") + suffix +
               QStringLiteral("_%1.csv").arg(index, 3, 10, QLatin1Char('0'));
    }
};

} // namespace

TEST_F(ReplyHandling, StatusReplySetsEveryField)
{
    // PollNow is set and the poll time zeroed, so the test can see a status reply clear the first
    // and stamp the second.
    m_conn->PollNow = true;
    m_conn->LastPollTicks = 0;
    feed('Z', QLatin1Char('Z') + zPayload() + QLatin1Char('#'));
    TStandConnection &c = *m_conn;
    EXPECT_FALSE(c.Busy);
    EXPECT_TRUE(c.ExpectedLetter.isNull());
    EXPECT_FALSE(c.PollNow);
    EXPECT_GT(c.LastPollTicks, 0);
    // Hour and minute of the stamp 240315130507.
    EXPECT_EQ(Hooks.Clock, QStringLiteral("13:05"));
    EXPECT_TRUE(c.ClockSyncDue); // a stand clock of 2024
    EXPECT_EQ(c.StandState, 1);
    EXPECT_EQ(c.StandOrderStatus, 4);
    EXPECT_EQ(c.StandOrderKey, 17);
    // The hook shows the order's own 10 records, not the stand's 12 from field 10.
    EXPECT_EQ(Hooks.RecordCount, 10);
    // The 7200 and 3600 seconds of fields 5 and 6 become 2.0 and 1.0 hours.
    EXPECT_DOUBLE_EQ(CurrentOrder.RESTZEIT_POS, 2.0);
    EXPECT_DOUBLE_EQ(CurrentOrder.RESTZEIT_NEG, 1.0);
    EXPECT_DOUBLE_EQ(Hooks.RestPos, 2.0);
    // Error text 2, two spaces, then 5 taken from the extra number 205.
    EXPECT_EQ(c.StatusText, QStringLiteral("Haube offen  5"));
    EXPECT_EQ(c.StandRecordCount, 12);
    // Field 11 gives 0 temperature curve points and field 12 gives 3 transfer points. A record
    // fetch is due because key 17 is registered and the stand holds 12 records against the order's
    // 10.
    EXPECT_FALSE(c.FetchTempCurve);
    EXPECT_TRUE(c.FetchTransferCurve);
    EXPECT_TRUE(c.FetchRecord);
    // Fields 13 to 15 divided by ten: 1500, 250 and 1523.
    EXPECT_EQ(Hooks.Temps, (QList<double>{150.0, 25.0, 152.3}));
    EXPECT_EQ(Hooks.Channels.value(1), QStringLiteral("12345"));
    EXPECT_EQ(Hooks.Channels.value(18), QStringLiteral("222210"));
    EXPECT_EQ(Hooks.Channels.value(19), QStringLiteral("200"));
    EXPECT_EQ(Hooks.Channels.value(20), QStringLiteral("i"));
    // Oven flag 1 gives "AUS" and the fault mark, then two spaces and the oven text.
    EXPECT_EQ(Hooks.Oven, QStringLiteral("AUS  Heizung 1"));
    EXPECT_TRUE(Hooks.OvenFault);
    // The stand's order status 4 is taken into the order and shown once; the order is not cleared.
    EXPECT_EQ(CurrentOrder.Status, 4);
    EXPECT_EQ(Hooks.OrderShows, 1);
    EXPECT_EQ(Hooks.OrderClears, 0);
    EXPECT_EQ(Hooks.StatusRefreshes, 1);
}

TEST_F(ReplyHandling, FetchRecordOnlyForARegisteredOrderWithMoreRecords)
{
    struct
    {
        const char *key;
        const char *count;
        bool fetch;
    } cases[] = {{"17", "12", true}, {"17", "10", false}, {"0", "12", false}, {"-3", "12", false}};
    for (const auto &k : cases) {
        QString p = replaceField(zPayload(), 4, QString::fromLatin1(k.key));
        p = replaceField(p, 10, QString::fromLatin1(k.count));
        feed('Z', QLatin1Char('Z') + p + QLatin1Char('#'));
        EXPECT_EQ(m_conn->FetchRecord, k.fetch) << k.key << " " << k.count;
    }
}

TEST_F(ReplyHandling, ChannelFieldThatIsNoNumberEndsTheSteps)
{
    // Field 20 is channel 4, so "x" ends the channel step after channels 1 to 3 and skips the oven
    // and order steps after it.
    feed('Z', QLatin1Char('Z') + replaceField(zPayload(), 20, QStringLiteral("x")) + QLatin1Char('#'));
    EXPECT_EQ(Hooks.Channels.size(), 3);
    EXPECT_TRUE(Hooks.Oven.isEmpty());
    EXPECT_EQ(Hooks.OrderShows, 0);
    EXPECT_EQ(CurrentOrder.Status, 1);
    EXPECT_EQ(Hooks.StatusRefreshes, 1);    // the status refresh runs in every case
    EXPECT_EQ(m_conn->StandOrderStatus, 4); // steps before the channels took effect

    // A reply that ends after field 16 stops at field 17.
    Hooks.Channels.clear();
    // section 0..15 keeps the first 16 fields, so not even channel 1 (field 17) exists.
    feed('Z', QLatin1Char('Z') + zPayload().section(QLatin1Char(','), 0, 15) + QLatin1Char('#'));
    EXPECT_TRUE(Hooks.Channels.isEmpty());
    EXPECT_EQ(Hooks.StatusRefreshes, 2);
}

TEST_F(ReplyHandling, NoOrderAtTheStandClearsTheOrderAndOutOfRangeStatesCountAsZero)
{
    // Stand state 7 and order status 12 are out of range, key 0 means no order at the stand, and
    // the oven gets flag 0 and the text "ok".
    QString p = replaceField(zPayload(), 2, QStringLiteral("7"));
    p = replaceField(p, 3, QStringLiteral("12"));
    p = replaceField(p, 4, QStringLiteral("0"));
    p = replaceField(p, 37, QStringLiteral("0"));
    p = replaceField(p, 38, QStringLiteral("ok"));
    feed('Z', QLatin1Char('Z') + p + QLatin1Char('#'));
    EXPECT_EQ(m_conn->StandState, 0);
    EXPECT_EQ(m_conn->StandOrderStatus, 0);
    EXPECT_EQ(Hooks.OrderClears, 1);
    // Oven flag 0 gives "EIN" without the fault mark.
    EXPECT_EQ(Hooks.Oven, QStringLiteral("EIN  ok"));
    EXPECT_FALSE(Hooks.OvenFault);
    EXPECT_EQ(CurrentOrder.Status, 1); // status 0 is not taken into the order
}

TEST_F(ReplyHandling, ClockSyncAfterMoreThanTwoWholeMinutes)
{
    // 190 s apart is three whole minutes and 170 s only two. A sync is due above two whole minutes
    // in either direction, with the minutes truncated.
    const QDateTime now = QDateTime::currentDateTime();
    feed('Z', QLatin1Char('Z') + zPayload(DateTimeToStamp(now.addSecs(-190))) + QLatin1Char('#'));
    EXPECT_TRUE(m_conn->ClockSyncDue);
    feed('Z', QLatin1Char('Z') + zPayload(DateTimeToStamp(now.addSecs(-170))) + QLatin1Char('#'));
    EXPECT_FALSE(m_conn->ClockSyncDue);
    feed('Z', QLatin1Char('Z') + zPayload(DateTimeToStamp(now.addSecs(190))) + QLatin1Char('#'));
    EXPECT_TRUE(m_conn->ClockSyncDue);
}

TEST_F(ReplyHandling, DevelopmentModeKeepsTheCurrentOrderRegistered)
{
    DevelopmentMode = true;
    CurrentOrder.AUFTRAGKEY = 33;
    feed('Z', QLatin1Char('Z') + zPayload() + QLatin1Char('#'));
    // DevelopmentMode is a global, so it is reset at once and later tests run without it.
    DevelopmentMode = false;
    // With the mode set, the connection keeps the current order's key 33 instead of the reply's
    // 17.
    EXPECT_EQ(m_conn->StandOrderKey, 33);
}

TEST_F(ReplyHandling, MarkersAndImmediatePolls)
{
    // An unknown-command marker sets the status text and refreshes the status, but no field is
    // decoded, so the order key stays 0.
    feed('Z', QStringLiteral("Z?#"));
    EXPECT_EQ(m_conn->StatusText, QStringLiteral("Befehl Z unbekannt"));
    EXPECT_EQ(Hooks.StatusRefreshes, 1);
    EXPECT_EQ(m_conn->StandOrderKey, 0);

    // An error marker with number 2 shows error text 2; with no extra number nothing follows the
    // two spaces.
    feed('D', QStringLiteral("DE2#"));
    EXPECT_EQ(m_conn->StatusText, QStringLiteral("Haube offen  "));
    EXPECT_EQ(m_conn->StandOrderKey, 0);

    m_conn->StatusText.clear();
    // An empty A reply only ends the wait and asks for no poll.
    feed('A', QStringLiteral("A#"));
    EXPECT_FALSE(m_conn->PollNow);
    EXPECT_FALSE(m_conn->Busy);
    // Replies whose second character is "#" are empty ("M#x" leaves "x" behind) and ask for no
    // poll. "A0", "F1" and the F error reply "FE4" ask for an immediate poll.
    for (const char *reply : {"A0#", "F1#", "M#x", "FE4#"}) {
        m_conn->PollNow = false;
        // Clears the "x" that "M#x" leaves, so it cannot prefix the next reply.
        m_conn->ReceiveBuffer.clear();
        feed(reply[0], QString::fromLatin1(reply));
        if (QByteArray(reply).at(1) == '#')
            EXPECT_FALSE(m_conn->PollNow) << reply;
        else
            EXPECT_TRUE(m_conn->PollNow) << reply;
    }
    // Replies to T, P, V, B, K and L only end the wait.
    m_conn->PollNow = false;
    // A V reply ends the wait without asking for a poll.
    feed('V', QStringLiteral("V0#"));
    EXPECT_FALSE(m_conn->PollNow);
    EXPECT_FALSE(m_conn->Busy);
}

TEST_F(ReplyHandling, FramesBehindTheAwaitedOneAreHandledInTheSameDataEvent)
{
    const QString z = QLatin1Char('Z') + zPayload() + QLatin1Char('#');
    // Differs only in field 15, oven temperature 1611, so handling it shows as 161.1.
    const QString newer =
        QLatin1Char('Z') + replaceField(zPayload(), 15, QStringLiteral("1611")) + QLatin1Char('#');
    // The reply routine itself takes the awaited frame only.
    feed('Z', z + newer);
    // One status refresh, with the newer frame left in the buffer untouched.
    EXPECT_EQ(Hooks.StatusRefreshes, 1);
    EXPECT_EQ(m_conn->ReceiveBuffer, newer);

    // The data event goes on with what is left, the newest last; an unfinished frame waits.
    m_conn->ReceiveBuffer.clear();
    Hooks.StatusRefreshes = 0;
    // Set by hand because feed would already call ParseReply.
    m_conn->ExpectedLetter = QLatin1Char('Z');
    m_conn->Busy = true;
    // The awaited z comes first, then "A0#", newer and the unfinished "xyZab".
    AppendReceived(m_conn->ReceiveBuffer, z + QStringLiteral("A0#") + newer + QStringLiteral("xyZab"));
    m_conn->PollNow = false;
    m_conn->ParseReceived();
    // Both status frames are handled, newer last, so its 161.1 stands.
    EXPECT_EQ(Hooks.StatusRefreshes, 2);
    EXPECT_EQ(Hooks.Temps.value(2), 161.1);
    EXPECT_FALSE(m_conn->PollNow); // the A reply asked for a poll, the newer status reply answered it
    EXPECT_EQ(m_conn->ReceiveBuffer, QStringLiteral("xyZab"));
    EXPECT_FALSE(m_conn->Busy);

    // With no command outstanding and no frame cut, received text stays where it is.
    m_conn->ReceiveBuffer = z;
    // ExpectedLetter is null after the last frame, so nothing is cut and z stays.
    m_conn->ParseReceived();
    EXPECT_EQ(Hooks.StatusRefreshes, 2);
    EXPECT_EQ(m_conn->ReceiveBuffer, z);
}

TEST_F(ReplyHandling, LateStatusFrameIsNotTakenAsCurvePoints)
{
    // The Z reply of a timed-out poll arrives while "H;" is outstanding; its oven text holds an "H".
    feed('H',
         QLatin1Char('Z') + zPayload() + QStringLiteral("#H") + curvePayload(100, false) + QLatin1Char('#'));
    // Only the H frame counts: channel 1 holds one point, 101/10 = 10.1. The "H" in the Z frame's
    // "Heizung 1" is not taken as the start of a curve frame.
    EXPECT_EQ(CurveStore[1].count, 1);
    EXPECT_DOUBLE_EQ(CurveStore[1].A[1], 10.1);
}

TEST_F(ReplyHandling, TemperatureCurveRisingThenFalling)
{
    // Rising and falling are both asked for, with capture index 4 and CurveMode 2; FetchTempCurve
    // is set so the test can see the H reply clear it.
    Hooks.Rising = Hooks.Falling = true;
    Hooks.TkIndex = 4;
    m_conn->CurveMode = 2;
    m_conn->FetchTempCurve = true;
    feed('H', QLatin1Char('H') + curvePayload(200, false) + QLatin1Char('#'));
    EXPECT_FALSE(m_conn->FetchTempCurve);
    // CurveStore is indexed by channel and A and B by point, starting at 1. Channel 1's first pair
    // 201 and 2010 gives 20.1 and 201.0.
    EXPECT_EQ(CurveStore[1].count, 1);
    EXPECT_DOUBLE_EQ(CurveStore[1].A[1], 20.1);  // 0.1 °C
    EXPECT_DOUBLE_EQ(CurveStore[1].B[1], 201.0); // 0.1 mV
    EXPECT_TRUE(QFile::exists(curveFile(QStringLiteral("_Temp_rising"), 4)));
    EXPECT_EQ(Hooks.Draws.last(), QStringLiteral("T2"));

    // The end flag writes the rising file, empties the store and moves on to the falling part:
    // CurveMode 1, Rising cleared.
    feed('H', QLatin1Char('H') + curvePayload(300, true) + QLatin1Char('#'));
    EXPECT_EQ(CurveStore[1].count, 0);
    EXPECT_EQ(m_conn->CurveMode, 1);
    EXPECT_FALSE(Hooks.Rising);
    EXPECT_TRUE(Hooks.Falling);
    QFile file(curveFile(QStringLiteral("_Temp_rising"), 4));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Each point writes one line per channel, ended by CRLF.
    EXPECT_EQ(file.readAll().count("\r\n"), 36); // two points of 18 channels

    // The second end flag writes the falling file and ends the capture.
    feed('H', QLatin1Char('H') + curvePayload(400, true) + QLatin1Char('#'));
    EXPECT_TRUE(QFile::exists(curveFile(QStringLiteral("_Temp_falling"), 4)));
    EXPECT_EQ(m_conn->CurveMode, 0);
    EXPECT_FALSE(Hooks.Falling);
}

TEST_F(ReplyHandling, TemperaturePointsWithoutACaptureWriteNoFileAndEndTheCurve)
{
    m_conn->CurveMode = 0;
    // With CurveMode 0 no capture runs, yet the points are stored: channel 5 gets 205 and 2050
    // from this reply.
    feed('H', QLatin1Char('H') + curvePayload(200, false) + QLatin1Char('#'));
    EXPECT_EQ(CurveStore[5].count, 1);
    feed('H', QLatin1Char('H') + curvePayload(210, true) + QLatin1Char('#'));
    EXPECT_EQ(CurveStore[5].count, 0); // the end marker is handled
    // No capture folder is created under Datapath.
    EXPECT_TRUE(QDir(Datapath).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(ReplyHandling, TransferCurve)
{
    // CurveMode 3 with capture index 12 for the transfer curve.
    m_conn->CurveMode = 3;
    Hooks.VkIndex = 12;
    m_conn->FetchTransferCurve = true;
    feed('I', QLatin1Char('I') + curvePayload(1000, false) + QLatin1Char('#'));
    EXPECT_FALSE(m_conn->FetchTransferCurve);
    // Channel 2's first value 1002, divided by 100 for the 0.01 µA unit.
    EXPECT_DOUBLE_EQ(CurveStore[2].A[1], 10.02); // 0.01 µA
    EXPECT_TRUE(QFile::exists(curveFile(QStringLiteral("_Transfer"), 12)));
    feed('I', QLatin1Char('I') + curvePayload(1100, true) + QLatin1Char('#'));
    EXPECT_EQ(m_conn->CurveMode, 0);
    EXPECT_EQ(CurveStore[2].count, 0);
}

TEST_F(ReplyHandling, NeverMoreThan400PointsPerChannel)
{
    m_conn->CurveMode = 0;
    // 405 points for channel 1 without an end flag; the store stops at MaxCurvePoints.
    for (int i = 0; i < 405; ++i)
        feed('H', QLatin1Char('H') + curvePayload(i, false) + QLatin1Char('#'));
    EXPECT_EQ(CurveStore[1].count, MaxCurvePoints);
}

TEST_F(ReplyHandling, ClosingStopsTheSendRoutines)
{
    // ProgramClosing is a global and is reset right after the two calls, so later tests send
    // normally.
    ProgramClosing = true;
    // SendRaw refuses while closing. SendCommand reports true, but nothing goes out: no status
    // text, not busy, nothing in log 3.
    EXPECT_FALSE(m_conn->SendRaw(QStringLiteral("Z;")));
    EXPECT_TRUE(m_conn->SendCommand(QStringLiteral("Z;")));
    ProgramClosing = false;
    EXPECT_TRUE(m_conn->StatusText.isEmpty());
    EXPECT_FALSE(m_conn->Busy);
    EXPECT_TRUE(Hooks.logOf(3).isEmpty());
}
