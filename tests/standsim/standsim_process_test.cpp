// The `standsim` program as other tests use it: started through StandSimProcess, spoken to over TCP on
// 127.0.0.1, controlled through its standard input.

#include "simclient.h"
#include "standsimprocess.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace simtest;

namespace {

// Registering the shared environment at static initialization creates the application object
// before any test here runs; the pointer is kept only so the call happens.
const auto *const qtEnvironment = ::testing::AddGlobalTestEnvironment(new simtest::QtEnvironment);

// The registration string used by the protocol tests; the long variant below differs in the fourth
// field and in the two phase times.
const QByteArray RegisterOrder7 =
    "V7,0,1500,1,250,1600,8000,10000000,10000000,600,3600,3600,0,b333000000000000333;";
// The same order with 100 hours per phase: it cannot end while a test looks at it.
const QByteArray RegisterLongOrder7 =
    "V7,0,1500,0,250,1600,8000,10000000,10000000,600,360000,360000,0,b333000000000000333;";

class StandSimProcessTest : public ::testing::Test
{
protected:
    // An empty executable path fails every test of this fixture at once, so a missing build shows
    // up as a failure rather than as a start that waits.
    void SetUp() override
    {
        ASSERT_FALSE(StandSimProcess::executable().isEmpty()) << "standsim is not built";
    }
    // An ASSERT inside this helper ends only the helper, not the calling test, so the test carries
    // on after a failed start unless it checks again.
    void startSim(const QStringList &args)
    {
        ASSERT_TRUE(sim.start(args)) << sim.errorText().toStdString();
        ASSERT_NE(sim.port(), 0);
    }
    StandSimProcess sim;
};

TEST_F(StandSimProcessTest, ListensOnLoopbackOnlyAndLogsEveryCommand)
{
    // Time scale 0 keeps stand time frozen, so the status read below stays at what the six
    // commands left behind.
    startSim({QStringLiteral("--time-scale"), QStringLiteral("0")});
    SimClient client;
    ASSERT_TRUE(client.connectTo(sim.port()));
    const QList<QByteArray> sent{"Z;", "P250,400,20;", RegisterOrder7, "F;", "X1,2;", "D;"};
    for (const QByteArray &command : sent)
        ASSERT_FALSE(client.exchange(command).isEmpty()) << command.constData();
    QStringList expected;
    for (const QByteArray &command : sent)
        expected << QString::fromLatin1(command);
    // The log holds every command once and in send order, e.g. six exchanges give six entries, the
    // registration string included.
    EXPECT_EQ(sim.commands(), expected);

    const auto status = sim.status();
    EXPECT_EQ(status.value(QStringLiteral("key")), QStringLiteral("7"));
    EXPECT_EQ(status.value(QStringLiteral("status")), QStringLiteral("3"));
    // Key 7 comes from the registration, status 3 from the start by "F", and one connection from
    // this client.
    EXPECT_EQ(status.value(QStringLiteral("connections")), QStringLiteral("1"));

    // Emptying the log makes the next check see only the command sent after it.
    sim.clearCommands();
    ASSERT_FALSE(client.exchange("Z;").isEmpty());
    EXPECT_EQ(sim.commands(), QStringList{QStringLiteral("Z;")});

    // Another address of the loopback range reaches nothing.
    QTcpSocket other;
    other.connectToHost(QStringLiteral("127.0.0.2"), sim.port());
    EXPECT_FALSE(other.waitForConnected(1000));
}

TEST_F(StandSimProcessTest, KilledMidRunAndRestartedKeepsTheOrderAndItsRecords)
{
    // At scale 20000 the long order's 360000 s phase takes 18 s of real time, so the run cannot
    // end while this test inspects it.
    startSim({QStringLiteral("--time-scale"), QStringLiteral("20000")});
    const quint16 port = sim.port();
    {
        SimClient client;
        ASSERT_TRUE(client.connectTo(port));
        ASSERT_EQ(client.exchange(RegisterLongOrder7), QByteArray("V0#"));
        ASSERT_EQ(client.exchange("F;"), QByteArray("F0#"));
        // Field 9 of the status reply counts the records the stand holds; waiting for six leaves
        // records that have not been fetched after the three that are.
        ASSERT_TRUE(WaitUntil([&] { return fields(client.exchange("Z;")).value(9).toInt() >= 6; }, 10000));
        for (int n = 1; n <= 3; ++n)
            ASSERT_EQ(fields(client.exchange("D;")).value(1).toInt(), n);
    }
    const int recordsBefore = sim.status().value(QStringLiteral("records")).toInt();
    ASSERT_GE(recordsBefore, 6);
    // A client stays connected across the kill, as the real client would; it sees the connection end.
    SimClient survivor;
    ASSERT_TRUE(survivor.connectTo(port));
    sim.kill();
    ASSERT_FALSE(sim.isRunning());
    // The state file is already on disk when the process is killed, so restart has something to
    // load.
    ASSERT_TRUE(QFile::exists(sim.stateFilePath()));
    EXPECT_TRUE(survivor.waitForClosed(3000));

    ASSERT_TRUE(sim.restart()) << sim.errorText().toStdString();
    EXPECT_EQ(sim.port(), port);
    const auto status = sim.status();
    EXPECT_EQ(status.value(QStringLiteral("key")), QStringLiteral("7"));
    EXPECT_EQ(status.value(QStringLiteral("delivered")), QStringLiteral("3"));
    EXPECT_GE(status.value(QStringLiteral("records")).toInt(), recordsBefore);
    const int statusIndex = status.value(QStringLiteral("status")).toInt();
    // Stand time keeps running at the scale, so after the restart the stand may still be in the
    // pre-run (3) or may have moved to the next phase (4).
    EXPECT_TRUE(statusIndex == 3 || statusIndex == 4) << statusIndex;

    SimClient client;
    ASSERT_TRUE(client.connectTo(port));
    const auto z = fields(client.exchange("Z;"));
    EXPECT_EQ(z.value(3), "7");
    EXPECT_GE(z.value(9).toInt(), recordsBefore);
    // The next record is the one the client has not fetched yet.
    const auto d = fields(client.exchange("D;"));
    EXPECT_EQ(d.value(0), "7");
    // Three records were delivered before the kill, so the next one handed out is number 4.
    EXPECT_EQ(d.value(1), "4");
    // The commands of both lives are in the one log.
    const QStringList commands = sim.commands();
    ASSERT_FALSE(commands.isEmpty());
    // The first life's registration still heads the log, which shows that the restart appended to
    // it rather than starting over.
    EXPECT_EQ(commands.first(), QString::fromLatin1(RegisterLongOrder7));
    EXPECT_EQ(commands.last(), QStringLiteral("D;"));
}

TEST_F(StandSimProcessTest, ControlLinesOnStandardInputSwitchFaultsAtRunTime)
{
    startSim({QStringLiteral("--time-scale"), QStringLiteral("0")});
    SimClient client;
    ASSERT_TRUE(client.connectTo(sim.port()));
    EXPECT_EQ(sim.control(QStringLiteral("silent on")), QStringLiteral("OK silent"));
    // With silent on, the status poll gets nothing within 300 ms; turning it off brings back the
    // full 38-field reply.
    EXPECT_TRUE(client.exchange("Z;", 300).isEmpty());
    EXPECT_EQ(sim.control(QStringLiteral("silent off")), QStringLiteral("OK silent"));
    EXPECT_EQ(fields(client.exchange("Z;")).size(), 38);

    client.clear();
    // "send" writes the given bytes straight to the client, outside any command.
    EXPECT_EQ(sim.control(QStringLiteral("send Z?#")), QStringLiteral("OK send"));
    EXPECT_EQ(client.takeFrame(), QByteArray("Z?#"));

    EXPECT_TRUE(sim.control(QStringLiteral("bogus")).startsWith(QLatin1String("ERR")));
    EXPECT_EQ(sim.control(QStringLiteral("close")), QStringLiteral("OK close"));
    EXPECT_TRUE(client.waitForClosed(2000));
}

TEST_F(StandSimProcessTest, LogsTheRecordsItSendsAndHandsNoneOutWhileHung)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The record log lives in a temporary folder, so each run starts with an empty file.
    const QString recordLog = dir.filePath(QStringLiteral("records.log"));
    startSim({QStringLiteral("--time-scale"), QStringLiteral("20000"), QStringLiteral("--log-records"),
              recordLog});
    SimClient client;
    ASSERT_TRUE(client.connectTo(sim.port()));
    ASSERT_EQ(client.exchange("D;"), QByteArray("D0#")); // no order: not a record
    ASSERT_EQ(client.exchange(RegisterLongOrder7), QByteArray("V0#"));
    ASSERT_EQ(client.exchange("F;"), QByteArray("F0#"));
    ASSERT_TRUE(WaitUntil([&] { return fields(client.exchange("Z;")).value(9).toInt() >= 3; }, 10000));
    const QByteArray first = client.exchange("D;");
    ASSERT_EQ(fields(first).value(1).toInt(), 1);

    // Hung: the command is read, but the stand neither answers nor moves its delivery on.
    EXPECT_EQ(sim.control(QStringLiteral("hang on")), QStringLiteral("OK hang"));
    EXPECT_TRUE(client.exchange("D;", 300).isEmpty());
    // Hanging neither answers nor counts, so delivered stays at 1.
    EXPECT_EQ(sim.status().value(QStringLiteral("delivered")), QStringLiteral("1"));
    EXPECT_EQ(sim.control(QStringLiteral("hang off")), QStringLiteral("OK hang"));
    // Silent: the stand hands the record out, but it never reaches the wire, so it is not logged.
    EXPECT_EQ(sim.control(QStringLiteral("silent on")), QStringLiteral("OK silent"));
    EXPECT_TRUE(client.exchange("D;", 300).isEmpty());
    // Silent still counts the record as handed out (delivered 2), so record 2 is lost to the
    // client and the next fetch gets 3.
    EXPECT_EQ(sim.status().value(QStringLiteral("delivered")), QStringLiteral("2"));
    EXPECT_EQ(sim.control(QStringLiteral("silent off")), QStringLiteral("OK silent"));
    const QByteArray third = client.exchange("D;");
    ASSERT_EQ(fields(third).value(1).toInt(), 3);

    QFile log(recordLog);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().split('\n');
    // Each logged record is a frame without its closing '#' plus a line end; two records split on
    // '\n' give three parts.
    ASSERT_EQ(lines.size(), 3); // two records and the empty rest after the last line end
    EXPECT_EQ(lines.at(0) + '#', first);
    EXPECT_EQ(lines.at(1) + '#', third);
    EXPECT_TRUE(lines.at(2).isEmpty());
}

TEST_F(StandSimProcessTest, FaultOptionsOnTheCommandLine)
{
    struct Case
    {
        QStringList args;
        // An empty value means no byte may arrive.
        QByteArray expected; // all bytes that arrive for one "P" command; empty: none
        int minChunks;
        bool closes;
    };
    // The command-line escape "\\x7f" must reach the wire as the single byte 0x7f in front of the
    // reply.
    const Case table[] = {
        {{QStringLiteral("--garbage"), QStringLiteral("xy\\x7f")}, "xy\x7fP0#", 1, false},
        {{QStringLiteral("--double-frames")}, "P0#P0#", 1, false},
        {{QStringLiteral("--split-frames"), QStringLiteral("1"), QStringLiteral("--split-gap"),
          QStringLiteral("100")},
         "P0#",
         2,
         false},
        {{QStringLiteral("--reply-delay"), QStringLiteral("200")}, "P0#", 1, false},
        {{QStringLiteral("--silent")}, {}, 0, false},
        {{QStringLiteral("--close-after"), QStringLiteral("1")}, {}, 0, true},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        // Each row starts the program with only that row's options.
        startSim(c.args);
        SimClient client;
        ASSERT_TRUE(client.connectTo(sim.port()));
        client.send("P250,400,20;");
        if (c.expected.isEmpty()) {
            // For rows with no expected bytes, 300 ms of event processing must bring nothing.
            SpinEvents(300);
            EXPECT_TRUE(client.received().isEmpty());
        } else {
            EXPECT_TRUE(WaitUntil([&] { return client.received().size() >= c.expected.size(); }, 3000));
            // Once enough bytes have arrived, a further 50 ms lets any extra bytes show up in the
            // equality below.
            SpinEvents(50); // nothing more may follow
            EXPECT_EQ(client.received(), c.expected);
            EXPECT_GE(client.chunks().size(), c.minChunks);
        }
        // Closing after one command drops the connection at the first "P"; every other row must
        // stay connected.
        if (c.closes)
            EXPECT_TRUE(client.waitForClosed(2000));
        else
            EXPECT_TRUE(client.isConnected());
    }
}

TEST_F(StandSimProcessTest, EndsByItselfAfterMaxSeconds)
{
    startSim({QStringLiteral("--max-seconds"), QStringLiteral("1")});
    // With a limit of one second, the process is allowed up to ten seconds to exit by itself.
    EXPECT_TRUE(sim.waitForExit(10000));
}

TEST_F(StandSimProcessTest, RefusesABrokenStateFile)
{
    startSim({});
    sim.kill();
    QFile f(sim.stateFilePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The state file is overwritten with JSON that lacks its closing brace, so the restart must
    // refuse it and name the state file in its error.
    f.write("{\"version\": 1, \"records\": [[1, 2]]");
    f.close();
    EXPECT_FALSE(sim.restart());
    EXPECT_TRUE(sim.errorText().contains(QLatin1String("state file"))) << sim.errorText().toStdString();
}

} // namespace
