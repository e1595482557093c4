// What reaches the database from a stand that misbehaves: the client core talks over real TCP on
// 127.0.0.1 to a stand played by the test, written from the wire format alone (not the simulator), and
// records into a real Firebird database. After every fault the stored rows must be exactly the stand's
// true records, the order's count right, and the fetching must go on.

#include "connectiontest.h"
#include "xrlib_str.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <array>
#include <deque>
#include <functional>

namespace {

struct TTrueRecord
{
    int Number = 0;
    int Temp10 = 0; // 0.1 °C
    int U1 = 6000, U2 = 6000;
    std::array<int, 18> Currents{};
};

TTrueRecord trueRecord(int number, int temp10 = 0)
{
    TTrueRecord r;
    r.Number = number;
    r.Temp10 = temp10 ? temp10 : 1250 + number;
    r.U1 = 6000 + number;
    r.U2 = 5000 + number;
    for (int i = 0; i < 18; ++i)
        r.Currents[size_t(i)] = 10000 * (i + 1) + number;
    return r;
}

// The 30 fields of a D reply, as the stand writes them.
QStringList recordFields(int key, const TTrueRecord &r)
{
    QStringList f;
    f << QString::number(key) << QString::number(r.Number)
      << DateTimeToStamp(QDateTime(QDate(2026, 2, 1), QTime(8, 0)).addSecs(60 * r.Number))
      << QStringLiteral("S2") << QStringLiteral("0") << QStringLiteral("0") << QStringLiteral("0")
      << QStringLiteral("3600") << QStringLiteral("3600") << QString::number(r.Temp10);
    for (int c : r.Currents)
        f << QString::number(c);
    f << QString::number(r.U1) << QString::number(r.U2);
    return f;
}

QByteArray frameOf(const QStringList &fields, char letter = 'D')
{
    return letter + fields.join(QLatin1Char(',')).toLatin1() + '#';
}

// The stand: it holds records, reports them in its status reply, hands out the next one for every "D;"
// and answers the other commands with an empty frame of their letter. The test may put other replies in
// the way (Override) or give the next record replies a wrong form (FaultyRecordReplies).
class TStandPeer : public QObject
{
public:
    TStandPeer()
    {
        Server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&Server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = Server.nextPendingConnection()) {
                ++Connections;
                Socket = s;
                QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    m_pending += s->readAll();
                    qsizetype end;
                    while ((end = m_pending.indexOf(';')) >= 0) {
                        const QString command = QString::fromLatin1(m_pending.left(end + 1));
                        m_pending.remove(0, end + 1);
                        Commands << command;
                        if (s == Socket)
                            answer(command);
                    }
                });
            }
        });
    }
    quint16 port() const { return Server.serverPort(); }
    void send(const QByteArray &bytes)
    {
        if (Socket) {
            Socket->write(bytes);
            Socket->flush();
        }
    }
    // The number of records the stand holds, as its status reply reports it: the highest one.
    int standCount() const { return Records.empty() ? 0 : Records.back().Number; }
    QByteArray statusReply(int count, int oven10 = 1500) const
    {
        QStringList f;
        f << DateTimeToStamp(QDateTime::currentDateTime()) << QStringLiteral("1") << QStringLiteral("2")
          << QString::number(Key) << QStringLiteral("3600") << QStringLiteral("3600") << QStringLiteral("0")
          << QStringLiteral("0") << QStringLiteral("Lauf") << QString::number(count) << QStringLiteral("0")
          << QStringLiteral("0") << QStringLiteral("1250") << QStringLiteral("250") << QString::number(oven10)
          << QStringLiteral("0");
        for (int i = 1; i <= 18; ++i)
            f << QString::number(i * 1000);
        f << QStringLiteral("6000") << QStringLiteral("6000") << QStringLiteral("0") << QStringLiteral("ok");
        return frameOf(f, 'Z');
    }
    QByteArray recordReply(const TTrueRecord &r) const { return frameOf(recordFields(Key, r)); }
    // The reply the stand would give now, handing the record out.
    QByteArray normalReply(const QString &command)
    {
        switch (command.at(0).unicode()) {
        case 'Z':
            return statusReply(standCount());
        case 'D':
            if (m_next < Records.size())
                return recordReply(Records[m_next++]);
            return QByteArrayLiteral("DE5#");
        default:
            return command.at(0).toLatin1() + QByteArrayLiteral("#");
        }
    }
    // Hands out no record again that was handed out before (a stand that lost its pointer hands out
    // from the first on).
    void restartHandingOut() { m_next = 0; }

    std::function<bool(const QString &command)> Override; // true: it answered the command itself
    std::deque<std::function<QByteArray(const TTrueRecord &)>> FaultyRecordReplies;

    QTcpServer Server;
    QPointer<QTcpSocket> Socket;
    QStringList Commands;
    int Connections = 0;
    qint32 Key = 0;
    std::vector<TTrueRecord> Records;

private:
    void answer(const QString &command)
    {
        if (Override && Override(command))
            return;
        if (command == QLatin1String("D;") && !FaultyRecordReplies.empty() && m_next < Records.size()) {
            const auto faulty = FaultyRecordReplies.front();
            FaultyRecordReplies.pop_front();
            send(faulty(Records[m_next]));
            return;
        }
        send(normalReply(command));
    }

    QByteArray m_pending;
    size_t m_next = 0;
};

class TrueRecords : public TDbConnectionTest<>
{
protected:
    void SetUp() override
    {
        TDbConnectionTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Key = insertCurrentOrder(TTestOrder::Bare(QStringLiteral("W2002"), 2, 2, 1));
        ASSERT_GT(Key, 0);
        ProgramClosing = false;
        DevelopmentMode = false;
        ASSERT_TRUE(Peer.Server.isListening());
        Peer.Key = Key;
        makeConnection();
        m_conn->applySettings(LocalStandSettings(Peer.port(), 50, 600, 100));
        // The count must never go down while the stand talks, whatever it sends.
        Hooks.OnShowStandStatus = [this] {
            if (CurrentOrder.ANZAHLDATENSAETZE < m_highestCount)
                m_countWentDown = true;
            m_highestCount = std::max(m_highestCount, CurrentOrder.ANZAHLDATENSAETZE);
        };
        m_conn->start(10);
    }
    void TearDown() override
    {
        // The connection ends as at the program's end.
        ProgramClosing = true;
        dropConnection();
        ProgramClosing = false;
        TDbConnectionTest::TearDown();
    }

    int rows()
    {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM MESSDATEN WHERE AUFTRAGKEY = ?"), {Key}).toInt();
    }

    // Lets the dialogue run until the order counts the stand's last record and the database holds the
    // given number of rows.
    void runUntilStored(int expectedRows)
    {
        const int last = Peer.standCount();
        const bool done = WaitUntil(
            [&] { return CurrentOrder.ANZAHLDATENSAETZE == last && rows() == expectedRows; }, 30000);
        ASSERT_TRUE(done)
            << "count " << CurrentOrder.ANZAHLDATENSAETZE << " of " << last << ", rows " << rows()
            << ", connections " << Peer.Connections << "\nlast commands: "
            << Peer.Commands.mid(std::max<qsizetype>(0, Peer.Commands.size() - 12)).join(' ').toStdString()
            << "\nsocket: " << Hooks.logOf(1).join(" | ").toStdString() << "\n"
            << Hooks.logOf(0).join('\n').toStdString();
    }

    // The stored rows are exactly these records, value for value.
    void expectRows(const std::vector<TTrueRecord> &records)
    {
        QSqlQuery q(Module->TaMessdaten.connection());
        ASSERT_TRUE(q.prepare(QStringLiteral("SELECT SATZNR, TEMP, U1, U2, I01, I09, I18 FROM MESSDATEN "
                                             "WHERE AUFTRAGKEY = ? ORDER BY SATZNR")));
        q.bindValue(0, Key);
        ASSERT_TRUE(q.exec());
        size_t i = 0;
        while (q.next()) {
            ASSERT_LT(i, records.size()) << "row " << q.value(0).toInt() << " is no true record";
            const TTrueRecord &r = records[i++];
            SCOPED_TRACE(r.Number);
            EXPECT_EQ(q.value(0).toInt(), r.Number);
            EXPECT_DOUBLE_EQ(q.value(1).toDouble(), r.Temp10 / 10.0);
            EXPECT_DOUBLE_EQ(q.value(2).toDouble(), r.U1 / 10.0);
            EXPECT_DOUBLE_EQ(q.value(3).toDouble(), r.U2 / 10.0);
            EXPECT_DOUBLE_EQ(q.value(4).toDouble(), r.Currents[0] / 10000.0);
            EXPECT_DOUBLE_EQ(q.value(5).toDouble(), r.Currents[8] / 10000.0);
            EXPECT_DOUBLE_EQ(q.value(6).toDouble(), r.Currents[17] / 10000.0);
        }
        EXPECT_EQ(i, records.size());
        const int last = records.empty() ? 0 : records.back().Number;
        EXPECT_EQ(CurrentOrder.ANZAHLDATENSAETZE, last);
        EXPECT_EQ(
            scalar(QStringLiteral("SELECT ANZAHLDATENSAETZE FROM AUFTRAEGE WHERE AUFTRAGKEY = ?"), {Key})
                .toInt(),
            last);
        EXPECT_FALSE(m_countWentDown);
    }

    // More records come after the fault, and they are fetched too.
    void expectFetchingGoesOn(std::vector<TTrueRecord> truth)
    {
        const int next = truth.back().Number + 1;
        for (int n = next; n < next + 2; ++n) {
            Peer.Records.push_back(trueRecord(n));
            truth.push_back(trueRecord(n));
        }
        runUntilStored(int(truth.size()));
        expectRows(truth);
    }

    QStringList logWith(const QString &part) const { return Hooks.logOf(0).filter(part); }

    qint32 Key = 0;
    // The peer's sockets need the application object when they are made.
    QCoreApplication *m_app = TestApp(TTestAppKind::Core);
    TStandPeer Peer;
    int m_highestCount = 0;
    bool m_countWentDown = false;
};

INSTANTIATE_TEST_SUITE_P(Db, TrueRecords, testing::Values(TDbKind::Embedded), DbKindName);

} // namespace

// The connection drops in the middle of a record reply. The first reply on the new connection must not
// complete it: its fields would be read as temperature, currents and voltages.
TEST_P(TrueRecords, ARecordReplyCutOffByALostConnectionIsNotCompletedByTheNextOne)
{
    for (int n = 1; n <= 3; ++n)
        Peer.Records.push_back(trueRecord(n));
    bool cut = false;
    Peer.Override = [&](const QString &command) {
        if (cut || command != QLatin1String("D;") || !Peer.Socket)
            return false;
        cut = true;
        // Up to the middle of the currents; the stand hands the record out again on the next request.
        const QByteArray whole = Peer.recordReply(Peer.Records[0]);
        Peer.send(whole.left(whole.indexOf(",20001")));
        Peer.Socket->disconnectFromHost();
        return true;
    };
    runUntilStored(3);
    EXPECT_TRUE(cut);
    EXPECT_GE(Peer.Connections, 2);
    expectRows({trueRecord(1), trueRecord(2), trueRecord(3)});
    expectFetchingGoesOn({trueRecord(1), trueRecord(2), trueRecord(3)});
}

// A record reply that comes after its wait timed out is stored when it is the next record of the
// registered order; stray record frames (a wrong number, another order, not the reply's layout) are
// dropped and logged, and change neither the rows nor the count.
TEST_P(TrueRecords, OnlyTheNextRecordOfTheRegisteredOrderIsTakenFromALateFrame)
{
    for (int n = 1; n <= 3; ++n)
        Peer.Records.push_back(trueRecord(n));
    const QList<QByteArray> strays = {
        frameOf(recordFields(Key, trueRecord(500))),          // the count would jump to 500
        frameOf(recordFields(Key + 7, trueRecord(2))),        // another order
        frameOf(recordFields(Key, trueRecord(3)).mid(0, 10)), // too few fields
        QByteArrayLiteral("DE3#"),
    };
    int step = 0;
    Peer.Override = [&](const QString &command) {
        if (command == QLatin1String("D;") && step == 0) {
            // The reply to the first record fetch is late: the client times out and polls.
            step = 1;
            return true;
        }
        if (command == QLatin1String("Z;") && step == 1) {
            step = 2;
            Peer.send(Peer.normalReply(QStringLiteral("D;")) + Peer.statusReply(Peer.standCount()));
            return true;
        }
        if (command == QLatin1String("Z;") && step >= 2 && step < 2 + strays.size()) {
            Peer.send(strays[step - 2] + Peer.statusReply(Peer.standCount()));
            ++step;
            return true;
        }
        return false;
    };
    runUntilStored(3);
    // The last stray is sent when its poll comes; it is read and dropped in a later round of events.
    WaitUntil(
        [&] {
            return step >= 2 + int(strays.size()) &&
                   logWith(QStringLiteral("Verspäteter Datensatz verworfen")).size() >= strays.size();
        },
        10000);
    EXPECT_EQ(logWith(QStringLiteral("Verspäteter Datensatz 1")).size(), 1)
        << Hooks.logOf(0).join('\n').toStdString();
    EXPECT_EQ(logWith(QStringLiteral("Verspäteter Datensatz verworfen")).size(), strays.size())
        << Hooks.logOf(0).join('\n').toStdString();
    expectRows({trueRecord(1), trueRecord(2), trueRecord(3)});
    expectFetchingGoesOn({trueRecord(1), trueRecord(2), trueRecord(3)});
}

// The awaited record reply in a wrong form: nothing of it is stored, it is logged as faulty, and the next
// status cycle fetches the record again.
TEST_P(TrueRecords, AFaultyRecordReplyIsNotStoredAndTheRecordIsFetchedAgain)
{
    using TFaulty = std::function<QByteArray(const TTrueRecord &)>;
    const auto withField = [this](int n, const QString &value) -> TFaulty {
        return [this, n, value](const TTrueRecord &r) {
            QStringList f = recordFields(Key, r);
            f[n - 1] = value;
            return frameOf(f);
        };
    };
    const auto cutTo = [this](int count) -> TFaulty {
        return [this, count](const TTrueRecord &r) {
            QStringList f = recordFields(Key, r);
            while (f.size() < count)
                f << QStringLiteral("7");
            return frameOf(f.mid(0, count));
        };
    };
    const struct
    {
        const char *name;
        TFaulty reply;
    } cases[] = {
        {"10 fields", cutTo(10)},
        {"29 fields", cutTo(29)},
        {"31 fields", cutTo(31)},
        {"temperature 12.5", withField(10, QStringLiteral("12.5"))},
        {"empty current", withField(15, QString())},
        {"record number x", withField(2, QStringLiteral("x"))},
        {"record number 0", withField(2, QStringLiteral("0"))},
        {"record number -3", withField(2, QStringLiteral("-3"))},
        {"voltage 6e3", withField(30, QStringLiteral("6e3"))},
    };
    std::vector<TTrueRecord> truth;
    for (const auto &c : cases) {
        Peer.FaultyRecordReplies.push_back(c.reply);
        truth.push_back(trueRecord(int(truth.size()) + 1));
    }
    Peer.Records = truth;
    runUntilStored(int(truth.size()));
    EXPECT_TRUE(Peer.FaultyRecordReplies.empty());
    EXPECT_EQ(logWith(QStringLiteral("Fehlerhafter Datensatz verworfen")).size(), int(std::size(cases)))
        << Hooks.logOf(0).join('\n').toStdString();
    for (const char *expected :
         {"10 Felder statt 30", "29 Felder statt 30", "31 Felder statt 30",
          "Feld 10 ist keine Zahl: \"12.5\"", "Feld 2 ist keine Zahl: \"x\"", "Satznummer -3"})
        EXPECT_EQ(logWith(QString::fromUtf8(expected)).size(), 1) << expected;
    expectRows(truth);
    expectFetchingGoesOn(truth);
}

// The stand skips record numbers: what it sends is stored, the missing numbers are logged, nothing is
// made up for them.
TEST_P(TrueRecords, AGapInTheRecordNumbersIsLoggedWithTheMissingNumbers)
{
    const std::vector<TTrueRecord> truth = {trueRecord(1), trueRecord(2), trueRecord(5), trueRecord(7)};
    Peer.Records = truth;
    runUntilStored(4);
    EXPECT_EQ(logWith(QStringLiteral("Datensätze 3 bis 4 von Auftrag %1 fehlen").arg(Key)).size(), 1)
        << Hooks.logOf(0).join('\n').toStdString();
    EXPECT_EQ(logWith(QStringLiteral("Datensatz 6 von Auftrag %1 fehlt").arg(Key)).size(), 1);
    EXPECT_EQ(logWith(QStringLiteral("fehl")).size(), 2);
    expectRows(truth);
    expectFetchingGoesOn(truth);
}

// The stand loses its count and hands its records out from the first on again, with other values. The
// rows stored first stay, the ones sent again are dropped and logged with their values, and the order's
// count does not go back.
TEST_P(TrueRecords, ARecordSentAgainAfterACountResetKeepsTheStoredOne)
{
    std::vector<TTrueRecord> truth = {trueRecord(1, 1251), trueRecord(2, 1252), trueRecord(3, 1253)};
    Peer.Records = truth;
    runUntilStored(3);
    Peer.Records = {trueRecord(1, 9999), trueRecord(2, 9998), trueRecord(3, 9997), trueRecord(4)};
    Peer.restartHandingOut();
    truth.push_back(trueRecord(4));
    runUntilStored(4);
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(logWith(QStringLiteral("Datensatz verworfen (Satznummer %1, gespeichert bis 3)").arg(n)).size(),
                  1)
            << Hooks.logOf(0).join('\n').toStdString();
    EXPECT_EQ(logWith(QStringLiteral(",9999,")).size(), 1);
    expectRows(truth);
    expectFetchingGoesOn(truth);
}

// Many frames in one read: the client works them all off in the same data event, each by its letter,
// and so shows the stand's newest state and fetches at once, not one frame per later reply.
TEST_P(TrueRecords, ABurstOfFramesIsWorkedOffInOneDataEvent)
{
    int burstAt = -1;
    Peer.Override = [&](const QString &command) {
        if (command != QLatin1String("Z;") || burstAt >= 0 || Peer.Commands.count(QStringLiteral("Z;")) < 3)
            return false;
        // 200 status replies that report no record, then the stand's newest state with two records.
        QByteArray burst;
        for (int i = 0; i < 200; ++i)
            burst += Peer.statusReply(0, 1000 + i);
        Peer.Records = {trueRecord(1), trueRecord(2)};
        burst += Peer.statusReply(Peer.standCount(), 1777);
        burstAt = int(Peer.Commands.size()) - 1;
        Peer.send(burst);
        return true;
    };
    ASSERT_TRUE(WaitUntil([&] { return burstAt >= 0; }, 20000));
    runUntilStored(2);
    ASSERT_GE(burstAt, 0);
    const QStringList after = Peer.Commands.mid(burstAt + 1);
    const qsizetype firstFetch = after.indexOf(QStringLiteral("D;"));
    ASSERT_GE(firstFetch, 0);
    // The tick after the burst polls once and then fetches: no poll per frame of the burst.
    EXPECT_LE(firstFetch, 2) << after.mid(0, 10).join(' ').toStdString();
    expectRows({trueRecord(1), trueRecord(2)});
    expectFetchingGoesOn({trueRecord(1), trueRecord(2)});
    EXPECT_TRUE(m_conn->ReceiveBuffer.isEmpty()) << m_conn->ReceiveBuffer.left(80).toStdString();
}

// Ten megabytes of line noise before a status reply: the client keeps going, and what it logs of the
// received text is cut to a readable length with the full length noted.
TEST_P(TrueRecords, AFloodIsSurvivedAndLoggedInShortLines)
{
    for (int n = 1; n <= 2; ++n)
        Peer.Records.push_back(trueRecord(n));
    bool flooded = false;
    Peer.Override = [&](const QString &command) {
        if (flooded || command != QLatin1String("Z;"))
            return false;
        flooded = true;
        Peer.send(QByteArray(10 * 1024 * 1024, 'x') + Peer.statusReply(Peer.standCount()));
        return true;
    };
    runUntilStored(2);
    EXPECT_TRUE(flooded);
    const QStringList received = Hooks.logOf(2);
    ASSERT_FALSE(received.isEmpty());
    qsizetype longest = 0;
    for (const QString &line : received)
        longest = std::max(longest, line.size());
    EXPECT_LE(longest, TStandConnection::LoggedTextChars + 40);
    EXPECT_FALSE(received.filter(QStringLiteral(" Zeichen)")).isEmpty());
    EXPECT_LE(m_conn->ReceiveBuffer.size(), MaxReceiveBuffer);
    expectRows({trueRecord(1), trueRecord(2)});
    expectFetchingGoesOn({trueRecord(1), trueRecord(2)});
}

// Frames that are no reply to the command awaited: a stray record frame in front of the stand's reply
// (another order's key, a number far ahead), one right behind a true record with the next number, and
// garbage holding a "D" but no "#" behind a status reply. None of them is stored or swallows the stand's
// true reply; each is logged once with its reason.
TEST_P(TrueRecords, FramesThatAnswerNoCommandAreNeverTakenAsItsReply)
{
    const struct
    {
        const char *name;
        char letter;   // the command whose reply the fault goes with
        bool before;   // in front of the reply (else behind it), in the same packet
        std::function<QByteArray(const TTrueRecord &next)> fault;
        const char *logged;
    } cases[] = {
        {"another order's record", 'D', true,
         [this](const TTrueRecord &next) { return frameOf(recordFields(Key + 7, next)); },
         "Datensatz verworfen (Auftrag %1, angemeldet %2)"},
        {"a record 200 ahead", 'D', true,
         [this](const TTrueRecord &next) { return frameOf(recordFields(Key, trueRecord(next.Number + 200, 999))); },
         "Datensatz verworfen (Satznummer %3, der Stand meldet %4)"},
        {"the next number behind a true record", 'D', false,
         [this](const TTrueRecord &next) { return frameOf(recordFields(Key, trueRecord(next.Number + 1, 999))); },
         "Datensatz ohne Anfrage verworfen"},
        {"garbage with a D before any #", 'Z', false,
         [](const TTrueRecord &) { return QByteArrayLiteral("~~D,7,x"); },
         "Ohne ausstehenden Befehl empfangen, verworfen: ~~D,7,x"},
    };
    std::vector<TTrueRecord> truth;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TTrueRecord next = trueRecord(int(truth.size()) + 1);
        truth.push_back(next);
        Peer.Records.push_back(next);
        const int standCount = Peer.standCount();
        bool done = false;
        Peer.Override = [&](const QString &command) {
            // The fault goes with the reply that comes just before the record's own fetch, or with it.
            if (done || command.at(0).toLatin1() != c.letter || Peer.standCount() != standCount)
                return false;
            done = true;
            const QByteArray fault = c.fault(next);
            const QByteArray reply = Peer.normalReply(command);
            Peer.send(c.before ? fault + reply : reply + fault);
            return true;
        };
        runUntilStored(int(truth.size()));
        if (HasFatalFailure())
            return;
        EXPECT_TRUE(done);
        const QString logged = QString::fromUtf8(c.logged)
                                   .replace(QStringLiteral("%1"), QString::number(Key + 7))
                                   .replace(QStringLiteral("%2"), QString::number(Key))
                                   .replace(QStringLiteral("%3"), QString::number(next.Number + 200))
                                   .replace(QStringLiteral("%4"), QString::number(next.Number));
        // The fault after the last record is read with the next poll.
        EXPECT_TRUE(WaitUntil([&] { return logWith(logged).size() == 1; }, 5000))
            << logged.toStdString() << "\n" << Hooks.logOf(0).join('\n').toStdString();
        Peer.Override = nullptr;
    }
    expectRows(truth);
    expectFetchingGoesOn(truth);
}

// A record lost on its way (the reply never came, or the connection went while "D;" was outstanding) is
// not handed out again by the stand: the next record, also when its reply comes late, is stored and the
// log names the hole.
TEST_P(TrueRecords, ARecordLostOnTheWireLeavesAHoleNamedInTheLogAndTheNextOneIsStored)
{
    for (int n = 1; n <= 6; ++n)
        Peer.Records.push_back(trueRecord(n));
    int fetches = 0;
    bool lateReplyDue = false;
    QByteArray lateReply;
    Peer.Override = [&](const QString &command) {
        if (command == QLatin1String("D;")) {
            ++fetches;
            if (fetches == 2) {
                // Record 2 is handed out and lost on the wire.
                Peer.normalReply(command);
                return true;
            }
            if (fetches == 3) {
                // Record 3's reply comes late: after the client's wait, in front of the next status reply.
                lateReply = Peer.normalReply(command);
                lateReplyDue = true;
                return true;
            }
            if (fetches == 5 && Peer.Socket) {
                // Record 5 is handed out as the connection goes.
                Peer.normalReply(command);
                Peer.Socket->abort();
                return true;
            }
        }
        if (command == QLatin1String("Z;") && lateReplyDue) {
            lateReplyDue = false;
            Peer.send(lateReply + Peer.normalReply(command));
            return true;
        }
        return false;
    };
    const std::vector<TTrueRecord> truth = {trueRecord(1), trueRecord(3), trueRecord(4), trueRecord(6)};
    runUntilStored(int(truth.size()));
    EXPECT_EQ(logWith(QStringLiteral("Verspäteter Datensatz 3")).size(), 1)
        << Hooks.logOf(0).join('\n').toStdString();
    for (int hole : {2, 5})
        EXPECT_EQ(logWith(QStringLiteral("Datensatz %1 von Auftrag %2 fehlt").arg(hole).arg(Key)).size(), 1)
            << hole << "\n" << Hooks.logOf(0).join('\n').toStdString();
    EXPECT_EQ(logWith(QStringLiteral("Verbindung verloren, während \"D;\" ausstand: der nächste Datensatz von "
                                     "Auftrag %1 nach 4 kann verloren sein")
                          .arg(Key))
                  .size(),
              1)
        << Hooks.logOf(0).join('\n').toStdString();
    expectRows(truth);
    expectFetchingGoesOn(truth);
}
