// The simulator in-process, spoken to over real TCP on 127.0.0.1.

#include "simclient.h"
#include "standsim.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <memory>

using namespace simtest;
using standsim::StandSimOptions;
using standsim::StandSimulator;

namespace {

const auto *const qtEnvironment = ::testing::AddGlobalTestEnvironment(new simtest::QtEnvironment);

// Order 7: 150 °C with regulation, 800 V, 1000 µA limits, records every 10 minutes, one hour per phase,
// IGBTs on channels 1-3 and 16-18.
const QByteArray RegisterOrder7 =
    "V7,0,1500,1,250,1600,8000,10000000,10000000,600,3600,3600,0,b333000000000000333;";
const QByteArray Mask7 = "333000000000000333";

bool isInteger(const QByteArray &f)
{
    return QRegularExpression(QStringLiteral("^-?[0-9]+$")).match(QString::fromLatin1(f)).hasMatch();
}

struct Record
{
    int number, status, event, error, extra;
    qint64 rest1, rest2, stamp;
    int temp;
    QList<qint64> currents;
    qint64 u1, u2;
};

Record parseD(const QByteArray &frame)
{
    const auto f = fields(frame);
    Record r{};
    r.number = f.value(1).toInt();
    r.stamp = f.value(2).toLongLong();
    r.status = f.value(3).mid(1).toInt();
    r.event = f.value(4).toInt();
    r.error = f.value(5).toInt();
    r.extra = f.value(6).toInt();
    r.rest1 = f.value(7).toLongLong();
    r.rest2 = f.value(8).toLongLong();
    r.temp = f.value(9).toInt();
    for (int i = 10; i < 28; ++i)
        r.currents << f.value(i).toLongLong();
    r.u1 = f.value(28).toLongLong();
    r.u2 = f.value(29).toLongLong();
    return r;
}

qint64 stampToSecs(qint64 stamp)
{
    qint64 ms = 0;
    standsim::StandModel::parseStamp(QByteArray::number(stamp).rightJustified(12, '0'), &ms);
    return ms / 1000;
}

class StandSimTest : public ::testing::Test
{
protected:
    void startSim(double timeScale, int tickMs = 10)
    {
        StandSimOptions options;
        options.port = 0;
        options.timeScale = timeScale;
        options.tickMs = tickMs;
        sim = std::make_unique<StandSimulator>(options);
        QString error;
        ASSERT_TRUE(sim->start(&error)) << error.toStdString();
        ASSERT_TRUE(client.connectTo(sim->port()));
    }

    // Checks the layout of a Z reply and returns its fields.
    QList<QByteArray> checkedZ(const QByteArray &frame)
    {
        EXPECT_TRUE(frame.startsWith('Z') && frame.endsWith('#')) << frame.constData();
        const auto f = fields(frame);
        EXPECT_EQ(f.size(), 38) << frame.constData();
        if (f.size() != 38)
            return f;
        EXPECT_EQ(f[0].size(), 12);
        EXPECT_TRUE(isInteger(f[0]));
        for (int i = 1; i < 16; ++i)
            if (i != 8) {
                EXPECT_TRUE(isInteger(f[i])) << "field " << i + 1 << " " << frame.constData();
            }
        EXPECT_FALSE(f[8].isEmpty());
        for (int i = 16; i < 36; ++i)
            EXPECT_TRUE(f[i] == "i" || isInteger(f[i])) << "field " << i + 1;
        EXPECT_TRUE(isInteger(f[36]));
        return f;
    }

    std::unique_ptr<StandSimulator> sim;
    SimClient client;
};

TEST_F(StandSimTest, EveryReplyIsFramedWithItsLetter)
{
    startSim(0.0); // frozen: the table walks the stand through its states by hand
    struct Case
    {
        QByteArray command;
        QByteArray reply; // exact reply, or empty to check only letter and field count
        int fieldCount;
    };
    const QByteArray badMask =
        "V7,0,1500,1,250,1600,8000,10000000,10000000,600,3600,3600,0,333000000000000333;";
    const Case table[] = {
        {"D;", "D0#", 0}, // no order: key 0, no record
        {"Q;", "Q?#", 0}, // unknown letters
        {"z;", "z?#", 0},
        {"T261216120000;", "T0#", 0},
        {"T2612;", "TE4#", 0},
        {"P250,400,20;", "P0#", 0},
        {"P250;", "PE4#", 0},
        {"F;", "FE4#", 0}, // nothing registered
        {"B;", "BE4#", 0},
        {"M;", "M0#", 0},
        {"A;", "A0#", 0},
        {"V7,0,1500;", "VE4#", 0},
        {badMask, "VE4#", 0},
        {RegisterOrder7, "V0#", 0},
        {"D;", "DE5#", 0}, // registered, no record yet
        {"H;", "HE5#", 0},
        {"I;", "IE5#", 0},
        {"K7,1200,100,200,200,20,5000,5000,b333000000000000333,0,0;", "KE4#", 0}, // no direction
        {"K8,1200,100,200,200,20,5000,5000,b333000000000000333,1,0;", "KE4#", 0}, // other order
        {"B;", "B0#", 0},
        {"M;", "ME4#", 0}, // a test measurement is running
        {"A;", "A0#", 0},
        {"F;", "F0#", 0},
        {"D;", {}, 30}, // the start record
        {"V7,0,1500,1,250,1600,8000,10000000,10000000,600,3600,3600,0,b333000000000000333;", "VE4#", 0},
        {"M;", "ME4#", 0}, // running
        {"A;", "A0#", 0},
        {"D;", {}, 30}, // the stop record
        {"M;", "M0#", 0},
        {"Z;", {}, 38},
    };
    for (const Case &c : table) {
        const QByteArray reply = client.exchange(c.command);
        SCOPED_TRACE(c.command.toStdString() + " -> " + reply.toStdString());
        ASSERT_FALSE(reply.isEmpty());
        EXPECT_EQ(reply.at(0), c.command.at(0));
        EXPECT_TRUE(reply.endsWith('#'));
        EXPECT_EQ(reply.count('#'), 1);
        if (!c.reply.isEmpty())
            EXPECT_EQ(reply, c.reply);
        else
            EXPECT_EQ(fields(reply).size(), c.fieldCount);
        if (c.command == "Z;")
            checkedZ(reply);
    }
    // The controller clock follows the last "T": its stamp shows that minute (or the next).
    ASSERT_EQ(client.exchange("T261216120000;"), QByteArray("T0#"));
    const QByteArray clock = fields(client.exchange("Z;")).value(0);
    EXPECT_TRUE(clock.startsWith("2612161200") || clock.startsWith("2612161201")) << clock.constData();

    // Blanks and line ends between commands are not commands; two commands in one send get two replies.
    client.clear();
    client.send("\r\nZ; P250,400,20;");
    EXPECT_EQ(fields(client.takeFrame()).size(), 38);
    EXPECT_EQ(client.takeFrame(), QByteArray("P0#"));
}

TEST_F(StandSimTest, AcceleratedRunGoesThroughItsPhasesAndKeepsEveryRecord)
{
    startSim(20000.0);
    ASSERT_EQ(client.exchange("P250,400,20;"), QByteArray("P0#"));
    ASSERT_EQ(client.exchange(RegisterOrder7), QByteArray("V0#"));
    ASSERT_EQ(client.exchange("F;"), QByteArray("F0#"));

    // Polls like the client: one Z, and one D whenever the stand holds more records than were fetched.
    QList<Record> records;
    QSet<int> statusesSeen;
    qint64 lastRest1 = 1 << 30, lastRest2 = 1 << 30;
    bool ended = false;
    QDeadlineTimer deadline(15000);
    while (!ended && !deadline.hasExpired()) {
        const auto z = checkedZ(client.exchange("Z;"));
        ASSERT_EQ(z.size(), 38);
        EXPECT_EQ(z[3], "7");
        const int status = z[2].toInt();
        statusesSeen.insert(status);
        EXPECT_LE(z[4].toLongLong(), lastRest1);
        EXPECT_LE(z[5].toLongLong(), lastRest2);
        lastRest1 = z[4].toLongLong();
        lastRest2 = z[5].toLongLong();
        for (int ch = 0; ch < 18; ++ch)
            EXPECT_EQ(z[16 + ch] == "i", Mask7.at(ch) == '0') << "channel " << ch + 1;
        if (z[9].toInt() > records.size()) {
            const QByteArray d = client.exchange("D;");
            ASSERT_EQ(fields(d).size(), 30) << d.constData();
            EXPECT_EQ(fields(d)[0], "7");
            records << parseD(d);
        } else if (status == 7) {
            ended = true;
        }
        SpinEvents(5);
    }
    ASSERT_TRUE(ended) << "the run did not end in time";
    EXPECT_TRUE(statusesSeen.contains(7));
    EXPECT_EQ(client.exchange("D;"), QByteArray("DE5#"));

    ASSERT_GE(records.size(), 10);
    EXPECT_EQ(records.first().event, 1); // Versuchsstart
    EXPECT_EQ(records.first().status, 3);
    EXPECT_EQ(records.last().event, 8); // Versuchsende
    EXPECT_EQ(records.last().status, 7);
    int storage = 0, preRunEnds = 0;
    for (int i = 0; i < records.size(); ++i) {
        const Record &r = records[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(r.number, i + 1);
        if (i > 0) {
            EXPECT_GE(r.status, records[i - 1].status);
            EXPECT_GE(stampToSecs(r.stamp), stampToSecs(records[i - 1].stamp));
            EXPECT_LE(r.rest1, records[i - 1].rest1);
            EXPECT_LE(r.rest2, records[i - 1].rest2);
        }
        preRunEnds += r.event == 2;
        if (r.event == 7 && (r.status == 4 || r.status == 5)) {
            ++storage;
            EXPECT_NEAR(r.temp, 1500, 25); // the oven holds the set value within the band
            const int sign = r.status == 4 ? 1 : -1;
            EXPECT_EQ(r.u1, sign * 8000);
            EXPECT_EQ(r.u2, sign * 8000);
            for (int ch = 0; ch < 18; ++ch) {
                if (Mask7.at(ch) == '0')
                    EXPECT_EQ(r.currents[ch], 0);
                else
                    EXPECT_GT(sign * r.currents[ch], 0);
            }
        }
    }
    EXPECT_EQ(preRunEnds, 1);
    // Every phase left its records, however the ticks fell.
    QSet<int> recordStatuses;
    for (const Record &r : records)
        recordStatuses.insert(r.status);
    EXPECT_EQ(recordStatuses, QSet<int>({3, 4, 5, 7}));
    // Two hours of test at one record per 10 minutes.
    EXPECT_NEAR(storage, 12, 2);
    // Periodic records lie one storage interval apart in stand time.
    for (int i = 1; i < records.size(); ++i)
        if (records[i].event == 7 && records[i - 1].event == 7) {
            EXPECT_NEAR(stampToSecs(records[i].stamp) - stampToSecs(records[i - 1].stamp), 600, 20);
        }
    // The pre-run heated from the idle temperature to the set value.
    EXPECT_LT(records.first().temp, 400);
}

TEST_F(StandSimTest, RecordsContinueTheClientsCountAndAreHandedOutOnce)
{
    startSim(0.0);
    ASSERT_EQ(
        client.exchange("V9,0,1500,0,250,1600,8000,10000000,10000000,600,3600,3600,5,b000000000000000003;"),
        QByteArray("V0#"));
    EXPECT_EQ(fields(client.exchange("Z;")).value(9), "5");
    ASSERT_EQ(client.exchange("B;"), QByteArray("B0#"));
    EXPECT_EQ(fields(client.exchange("Z;")).value(2), "2"); // Test aktiv
    sim->model().advance(61.0);
    const auto z = fields(client.exchange("Z;"));
    EXPECT_EQ(z.value(2), "1");
    EXPECT_EQ(z.value(9), "6");
    const Record r = parseD(client.exchange("D;"));
    EXPECT_EQ(r.number, 6);
    EXPECT_EQ(r.event, 10); // Vormessung
    EXPECT_EQ(r.u2, 8000);  // measured under test voltage
    EXPECT_GT(r.currents[17], 0);
    EXPECT_EQ(client.exchange("D;"), QByteArray("DE5#"));

    // Registering the same order with the count the client really holds hands the missing record out again.
    ASSERT_EQ(
        client.exchange("V9,0,1500,0,250,1600,8000,10000000,10000000,600,3600,3600,5,b000000000000000003;"),
        QByteArray("V0#"));
    EXPECT_EQ(parseD(client.exchange("D;")).number, 6);
    // Another order starts a fresh store.
    ASSERT_EQ(
        client.exchange("V10,0,1500,0,250,1600,8000,10000000,10000000,600,3600,3600,0,b000000000000000003;"),
        QByteArray("V0#"));
    const auto z2 = fields(client.exchange("Z;"));
    EXPECT_EQ(z2.value(3), "10");
    EXPECT_EQ(z2.value(9), "0");
    EXPECT_EQ(client.exchange("D;"), QByteArray("DE5#"));
}

// Fetches curve points like the client: H or I whenever the status reply reports points waiting.
QList<QList<QByteArray>> fetchCurve(SimClient &client, char letter, int expected)
{
    QList<QList<QByteArray>> points;
    const int waitingField = letter == 'H' ? 10 : 11;
    QDeadlineTimer deadline(15000);
    while (points.size() < expected && !deadline.hasExpired()) {
        const auto z = fields(client.exchange("Z;"));
        if (z.value(waitingField).toInt() > 0) {
            const QByteArray reply = client.exchange(QByteArray(1, letter) + ';');
            EXPECT_EQ(reply.at(0), letter);
            EXPECT_EQ(fields(reply).size(), 37) << reply.constData();
            points << fields(reply);
        } else {
            SpinEvents(5);
        }
    }
    return points;
}

TEST_F(StandSimTest, TemperatureCurveRisesThenFallsForTheMasksChannels)
{
    startSim(0.0); // frozen until the capture is seen to run
    ASSERT_EQ(client.exchange(RegisterOrder7), QByteArray("V0#"));
    // 20 °C to 120 °C in 10 K steps, rising and falling: 11 points each.
    ASSERT_EQ(client.exchange("K7,1200,100,200,200,20,5000,5000,b300000000000000003,1,1;"),
              QByteArray("K0#"));
    const auto z = fields(client.exchange("Z;"));
    EXPECT_EQ(z.value(2), "8");
    EXPECT_EQ(z.value(1), "1");
    sim->setTimeScale(50000.0);
    const auto points = fetchCurve(client, 'H', 22);
    ASSERT_EQ(points.size(), 22);
    for (int k = 0; k < 22; ++k) {
        SCOPED_TRACE(k);
        const auto &p = points[k];
        EXPECT_EQ(p[36], (k == 10 || k == 21) ? "1" : "0");
        const int expectedTemp = k <= 10 ? 200 + 100 * k : 1200 - 100 * (k - 11);
        for (int ch = 0; ch < 18; ++ch) {
            const bool used = ch == 0 || ch == 17;
            if (!used) {
                EXPECT_EQ(p[2 * ch], "0");
                EXPECT_EQ(p[2 * ch + 1], "0");
                continue;
            }
            EXPECT_NEAR(p[2 * ch].toInt(), expectedTemp, 5);
            // The diode voltage falls as the temperature rises.
            if (k > 0 && k != 11) {
                const bool rising = k <= 10;
                const int before = points[k - 1][2 * ch + 1].toInt();
                const int now = p[2 * ch + 1].toInt();
                EXPECT_TRUE(rising ? now < before : now > before) << before << " " << now;
            }
        }
    }
    // The stand returns to what it was before the capture.
    EXPECT_TRUE(WaitUntil([&] { return sim->model().orderStatus() == 1; }, 3000));
    const auto after = fields(client.exchange("Z;"));
    EXPECT_EQ(after.value(1), "0");
    EXPECT_EQ(after.value(10), "0");
    EXPECT_EQ(client.exchange("H;"), QByteArray("HE5#"));
}

TEST_F(StandSimTest, TransferCurveSweepsTheCurrentForTheMasksChannels)
{
    startSim(0.0);
    ASSERT_EQ(client.exchange(RegisterOrder7), QByteArray("V0#"));
    // 0.1 µA to 1000 µA in 4 logarithmic steps.
    ASSERT_EQ(client.exchange("L7,10,100000,4,1,b000040000000000000;"), QByteArray("L0#"));
    EXPECT_EQ(fields(client.exchange("Z;")).value(2), "9");
    sim->setTimeScale(50000.0);
    const auto points = fetchCurve(client, 'I', 5);
    ASSERT_EQ(points.size(), 5);
    const qint64 currents[] = {10, 100, 1000, 10000, 100000};
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(points[k][36], k == 4 ? "1" : "0");
        EXPECT_EQ(points[k][2 * 4].toLongLong(), currents[k]);
        if (k > 0) {
            EXPECT_GT(points[k][2 * 4 + 1].toInt(), points[k - 1][2 * 4 + 1].toInt());
        }
        EXPECT_EQ(points[k][0], "0");
        EXPECT_EQ(points[k][1], "0");
    }
    EXPECT_TRUE(WaitUntil([&] { return sim->model().orderStatus() == 1; }, 3000));
}

TEST_F(StandSimTest, StopContinueFaultAndLogOff)
{
    startSim(0.0);
    ASSERT_EQ(client.exchange(RegisterOrder7), QByteArray("V0#"));
    ASSERT_EQ(client.exchange("F;"), QByteArray("F0#"));
    sim->model().advance(4000.0); // past the pre-run
    EXPECT_EQ(sim->model().orderStatus(), 4);
    ASSERT_EQ(client.exchange("A;"), QByteArray("A0#"));
    auto z = fields(client.exchange("Z;"));
    EXPECT_EQ(z.value(2), "6");
    EXPECT_EQ(z.value(1), "0");
    const int stopRecord = z.value(9).toInt();
    sim->model().advance(5000.0); // a stopped stand keeps its remaining time
    EXPECT_EQ(fields(client.exchange("Z;")).value(9).toInt(), stopRecord);

    ASSERT_EQ(client.exchange("F;"), QByteArray("F0#"));
    EXPECT_EQ(sim->model().orderStatus(), 3);
    EXPECT_EQ(client.exchange("M;"), QByteArray("ME4#"));

    // A stand fault interrupts the run and is reported in Z fields 2, 7 and 8.
    EXPECT_EQ(sim->control(QStringLiteral("error 2 105")), QStringLiteral("OK error"));
    z = fields(client.exchange("Z;"));
    EXPECT_EQ(z.value(1), "3");
    EXPECT_EQ(z.value(2), "6");
    EXPECT_EQ(z.value(6), "2");
    EXPECT_EQ(z.value(7), "105");
    EXPECT_EQ(z.value(37), "1000"); // a "1" in the oven text marks the fault
    // Records so far: start, storage/pre-run records, stop, continue, fault. Fetch them all.
    QList<Record> records;
    for (int i = 0; i < 50; ++i) {
        const QByteArray d = client.exchange("D;");
        if (d == "DE5#")
            break;
        records << parseD(d);
    }
    ASSERT_GE(records.size(), 4);
    EXPECT_EQ(records.last().event, 4); // Unterbrechung (Fehler)
    EXPECT_EQ(records.last().error, 2);
    EXPECT_EQ(records.last().extra, 105);
    bool sawStop = false, sawContinue = false;
    for (const Record &r : records) {
        sawStop |= r.event == 3;
        sawContinue |= r.event == 6;
    }
    EXPECT_TRUE(sawStop);
    EXPECT_TRUE(sawContinue);

    ASSERT_EQ(client.exchange("F;"), QByteArray("F0#")); // continuing clears the fault
    z = fields(client.exchange("Z;"));
    EXPECT_EQ(z.value(1), "1");
    EXPECT_EQ(z.value(6), "0");
    ASSERT_EQ(client.exchange("A;"), QByteArray("A0#"));
    ASSERT_EQ(client.exchange("M;"), QByteArray("M0#"));
    z = fields(client.exchange("Z;"));
    EXPECT_EQ(z.value(2), "0");
    EXPECT_EQ(z.value(3), "0");
    EXPECT_EQ(z.value(9), "0");
    for (int i = 16; i < 36; ++i)
        EXPECT_EQ(z.value(i), "i");
}

TEST_F(StandSimTest, OccasionalErrorsAndEventsComeFromTheirTables)
{
    startSim(0.0);
    EXPECT_EQ(sim->control(QStringLiteral("errorrate 1")), QStringLiteral("OK errorrate"));
    EXPECT_EQ(sim->control(QStringLiteral("eventrate 1")), QStringLiteral("OK eventrate"));
    ASSERT_EQ(client.exchange(RegisterOrder7), QByteArray("V0#"));
    ASSERT_EQ(client.exchange("F;"), QByteArray("F0#"));
    sim->model().advance(4000.0);
    const QSet<int> known{2, 3, 4, 11, 13, 14};
    int periodic = 0;
    for (int i = 0; i < 50; ++i) {
        const QByteArray d = client.exchange("D;");
        if (d == "DE5#")
            break;
        const Record r = parseD(d);
        EXPECT_NE(r.event, 7); // every periodic record reports the event instead
        if (r.event == 9) {    // Messstellen geändert
            ++periodic;
            EXPECT_TRUE(known.contains(r.error)) << r.error;
            EXPECT_GE(r.extra, 0);
        }
    }
    EXPECT_GT(periodic, 0);
    EXPECT_EQ(sim->model().standState(), 1); // occasional errors do not stop the run
}

TEST_F(StandSimTest, StartWithoutDevicesIsInterrupted)
{
    startSim(0.0);
    ASSERT_EQ(
        client.exchange("V3,0,1500,1,250,1600,8000,10000000,10000000,600,3600,3600,0,b000000000000000000;"),
        QByteArray("V0#"));
    ASSERT_EQ(client.exchange("F;"), QByteArray("F0#"));
    const auto z = fields(client.exchange("Z;"));
    EXPECT_EQ(z.value(2), "6");
    EXPECT_EQ(z.value(35), "i");
    const Record r = parseD(client.exchange("D;"));
    EXPECT_EQ(r.event, 5); // Unterbrechung (keine Prüflinge)
    EXPECT_EQ(r.status, 6);
}

// The model alone: what a state file carries back must give the same stand, and the record store stays
// bounded while the client fetches.
TEST(StandModelTest, StateRoundTripAndBoundedStore)
{
    standsim::StandModel model;
    ASSERT_EQ(model.handleCommand(
                  "V4,0,1500,0,250,1600,8000,10000000,10000000,1,36000,36000,0,b300000000000000000"),
              QByteArray("V0#"));
    ASSERT_EQ(model.handleCommand("F"), QByteArray("F0#"));
    model.advance(3000.0); // a record every stand second
    const int last = model.lastRecordNumber();
    ASSERT_GT(last, 2500);
    for (int n = 1; n <= 2000; ++n)
        ASSERT_EQ(fields(model.handleCommand("D")).value(1).toInt(), n);

    standsim::StandModel copy;
    ASSERT_TRUE(copy.fromJson(model.toJson()));
    EXPECT_EQ(copy.summary(), model.summary());
    EXPECT_EQ(copy.handleCommand("D"), model.handleCommand("D"));
    EXPECT_EQ(copy.handleCommand("D"), model.handleCommand("D"));

    // Fetched records are forgotten beyond the last 1000; the ones not fetched yet all stay.
    model.advance(5.0);
    EXPECT_EQ(model.heldRecords(), model.lastRecordNumber() - (2002 - 1000));
    ASSERT_EQ(model.handleCommand("A"), QByteArray("A0#"));
    ASSERT_EQ(model.handleCommand("M"), QByteArray("M0#"));
    EXPECT_EQ(model.heldRecords(), 0);

    standsim::StandModel broken;
    QJsonObject json = copy.toJson();
    json[QStringLiteral("version")] = 2;
    EXPECT_FALSE(broken.fromJson(json));
}

// Whatever a peer sends, every command gets exactly one frame of its own letter, and the stand stays sane.
TEST(StandModelTest, AnyCommandGetsOneFrameOfItsLetter)
{
    standsim::StandModel model(7);
    QRandomGenerator rng(42);
    const QByteArray letters = "ZDHITPVFMABKLQz";
    const QByteArray alphabet = "0123456789,,,,--b3";
    const QByteArray valid[] = {
        "V5,0,1500,1,250,1600,8000,10000000,10000000,600,3600,3600,0,b333000000000000333",
        "F",
        "K5,1200,100,200,200,20,5000,5000,b333000000000000333,1,1",
        "L5,10,100000,4,1,b333000000000000333",
        "B",
        "A",
        "M"};
    for (int i = 0; i < 20000; ++i) {
        QByteArray command;
        if (rng.bounded(4) == 0) {
            command = valid[rng.bounded(int(std::size(valid)))];
        } else {
            command = QByteArray(1, letters.at(rng.bounded(int(letters.size()))));
            const int length = int(rng.bounded(60));
            for (int k = 0; k < length; ++k)
                command += alphabet.at(rng.bounded(int(alphabet.size())));
        }
        const QByteArray reply = model.handleCommand(command);
        ASSERT_GE(reply.size(), 2) << command.constData();
        ASSERT_EQ(reply.at(0), command.at(0)) << command.constData();
        ASSERT_TRUE(reply.endsWith('#')) << command.constData();
        ASSERT_EQ(reply.count('#'), 1) << command.constData();
        if (rng.bounded(8) == 0)
            model.advance(double(rng.bounded(5000)));
        ASSERT_GE(model.orderStatus(), 0);
        ASSERT_LE(model.orderStatus(), 9);
        ASSERT_LE(model.tempPointsWaiting(), 800);
    }
}

TEST_F(StandSimTest, FaultOptionsMisbehaveOnTheWire)
{
    startSim(0.0);
    const auto control = [this](const char *line) {
        const QString answer = sim->control(QString::fromLatin1(line));
        EXPECT_TRUE(answer.startsWith(QLatin1String("OK"))) << line << ": " << answer.toStdString();
    };

    // Stop answering, then answer again.
    control("silent on");
    EXPECT_TRUE(client.exchange("Z;", 300).isEmpty());
    control("silent off");
    EXPECT_EQ(fields(client.exchange("Z;")).size(), 38);

    // Faults limited to some letters: the status poll goes unanswered, the rest is answered.
    control("letters Z");
    control("silent on");
    EXPECT_TRUE(client.exchange("Z;", 300).isEmpty());
    EXPECT_EQ(client.exchange("P250,400,20;"), QByteArray("P0#"));
    control("silent off");
    control("letters all");

    // Answer late: nothing in the first 150 ms, the frame later.
    control("delay 400");
    EXPECT_TRUE(client.exchange("P250,400,20;", 150).isEmpty());
    EXPECT_EQ(client.takeFrame(3000), QByteArray("P0#"));
    control("delay 0");

    // A frame split across several sends.
    control("split 16 40");
    const QByteArray split = client.exchange("Z;");
    EXPECT_EQ(fields(split).size(), 38);
    EXPECT_GE(client.chunks().size(), 2);
    control("split 0");

    // Two frames at once.
    control("double on");
    client.clear();
    client.send("P250,400,20;");
    ASSERT_TRUE(WaitUntil([&] { return client.received().count('#') == 2; }, 2000));
    EXPECT_EQ(client.received(), QByteArray("P0#P0#"));
    EXPECT_EQ(client.chunks().size(), 1);
    control("double off");

    // Garbage in front of the reply, and garbage on its own.
    control("garbage xy%\\x01");
    client.clear();
    client.send("P250,400,20;");
    ASSERT_TRUE(WaitUntil([&] { return client.received().contains('#'); }, 2000));
    EXPECT_EQ(client.received(), QByteArray("xy%\x01P0#"));
    control("garbage off");
    client.clear();
    control("send D5,1#Z\\s");
    ASSERT_TRUE(WaitUntil([&] { return client.received().size() == 7; }, 2000));
    EXPECT_EQ(client.received(), QByteArray("D5,1#Z "));

    // Replies of the test's own making, one command at a time; the stand does not see those commands.
    control("next D DE2#");
    control("next D D1,\\x23");
    EXPECT_EQ(client.exchange("D;"), QByteArray("DE2#"));
    EXPECT_EQ(client.exchange("D;"), QByteArray("D1,#"));
    EXPECT_EQ(client.exchange("D;"), QByteArray("D0#"));
    EXPECT_TRUE(sim->control(QStringLiteral("next")).startsWith(QLatin1String("ERR")));

    EXPECT_TRUE(sim->control(QStringLiteral("bogus")).startsWith(QLatin1String("ERR")));
    EXPECT_TRUE(sim->control(QStringLiteral("delay -5")).startsWith(QLatin1String("ERR")));

    // Close the connection now.
    control("close");
    EXPECT_TRUE(client.waitForClosed(2000));
}

TEST_F(StandSimTest, CloseAfterDropsTheConnectionAtItsNthCommand)
{
    startSim(0.0);
    EXPECT_EQ(sim->control(QStringLiteral("closeafter 2")), QStringLiteral("OK closeafter"));
    EXPECT_EQ(fields(client.exchange("Z;")).size(), 38);
    EXPECT_TRUE(client.exchange("Z;", 500).isEmpty());
    EXPECT_TRUE(client.waitForClosed(2000));
    // Every new connection gets the same treatment; a reconnect works.
    SimClient second;
    ASSERT_TRUE(second.connectTo(sim->port()));
    EXPECT_EQ(fields(second.exchange("Z;")).size(), 38);
}

} // namespace
