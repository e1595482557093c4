/*
 * Tests TXRLogFile, the daily log file, and the global WriteLog, FlushLog and CloseLogFile calls
 * against a TLogScene. The scene supplies a settable clock (scene.now), a temporary log folder and
 * the settings file. Entries are queued by log() and written by FlushLog or the flush timer as
 * "hh:mm:ss:zzz;category padded or cut to 10;text". The log's own events use the category LOG. The
 * tests move the clock across midnight or back, block the file by removing the folder, locking it
 * or capping the file size, and then check the lines on disk and the queue counters.
 * ProgramClosing and COM_Logging are globals that change construction, flushing and the timer.
 */
#include "logtestutil.h"
#include "testapp.h"
#include "testwait.h"

#include <QCoreApplication>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

class LogFileTest : public ::testing::Test
{
protected:
    // One core application serves the whole suite; the flush timer and the early flush need its
    // event loop.
    static void SetUpTestSuite() { TestApp(TTestAppKind::Core); }
    TLogScene scene;

    std::unique_ptr<TXRLogFile> makeLog(const QStringList &arguments = {})
    {
        // Each log reads the scene's clock, so its timestamps follow scene.now as the test moves
        // it.
        return std::make_unique<TXRLogFile>(scene.clock(), arguments);
    }
    void add(TXRLogFile &log, const QString &category, const QString &text)
    {
        log.log(category, text, scene.now);
    }
};

QString own(const QString &time, const QString &what, const QString &file)
{
    // Builds the line the log writes about its own file: the time, LOG padded to 10, the event and
    // the path, closed by ';'.
    return time + QStringLiteral(";LOG       ;") + what + QLatin1Char(' ') + file + QLatin1Char(';');
}

} // namespace

TEST_F(LogFileTest, FirstStartOfTheDayCreatesFileAndSnapshotSecondOnlyOpens)
{
    const QString path = scene.logPath(QStringLiteral("240305"));
    {
        // The first start of a day writes a Create and then an Open line, and copies the settings
        // file to that day's snapshot.
        auto log = makeLog();
        EXPECT_TRUE(log->Active());
        EXPECT_EQ(log->FileName(), path);
        EXPECT_EQ(TLogScene::lines(path), QStringList({own("10:00:00:123", "Create Logfile", path),
                                                       own("10:00:00:123", "Open Logfile", path)}));
        EXPECT_EQ(TLogScene::readBytes(scene.snapshotPath("240305")), TLogScene::readBytes(IniFileName));
        EXPECT_TRUE(log->TimerActive());
        // 60000 ms: the file is flushed once a minute.
        EXPECT_EQ(log->Timer()->interval(), 60000);
    }
    // Destroying the log writes the Closed line.
    EXPECT_EQ(TLogScene::lines(path).last(), own("10:00:00:123", "Closed Logfile", path));

    // The snapshot gets other bytes, so the check below can see that the second start does not
    // copy it again.
    TLogScene::writeFile(scene.snapshotPath("240305"), "left alone");
    scene.now = scene.now.addSecs(60);
    {
        auto log = makeLog();
    }
    const QStringList lines = TLogScene::lines(path);
    // Create, Open and Closed from the first run, then Open and Closed from the second; there is
    // no second Create because the file already exists.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[3], own("10:01:00:123", "Open Logfile", path));
    EXPECT_EQ(lines[4], own("10:01:00:123", "Closed Logfile", path));
    EXPECT_EQ(TLogScene::readBytes(scene.snapshotPath("240305")), QByteArray("left alone"));
}

TEST_F(LogFileTest, BaseNameFromTheFirstParameter)
{
    struct Case
    {
        QStringList arguments;
        QString base;
    };
    // The first parameter, trimmed, is appended after '_', and later parameters are ignored. '/',
    // '\\', ':', * ? " < > | and control characters become '_', while dots, spaces, '-' and
    // umlauts stay. An empty parameter still adds the '_'.
    const Case cases[] = {
        {{}, "APP"},
        {{"A1"}, "APP_A1"},
        {{"  A1  ", "second"}, "APP_A1"},
        {{"Stand 2-Prüfung.v1"}, "APP_Stand 2-Prüfung.v1"},
        {{"../../x"}, "APP_.._.._x"},
        {{"a/b"}, "APP_a_b"},
        {{"c:\\dir\\x"}, "APP_c__dir_x"},
        {{"a*b?c\"d<e>f|g"}, "APP_a_b_c_d_e_f_g"},
        {{QStringLiteral("tab\tin")}, "APP_tab_in"},
        {{".."}, "APP_.."},
        {{""}, "APP_"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TXRLogFile::MakeBaseName("APP", c.arguments), c.base)
            << c.arguments.join('|').toStdString();

    // 400 characters of two UTF-8 bytes each would give 800 bytes; the base must be cut so that,
    // with the longest suffix, the name stays within 255 bytes.
    const QString longName = TXRLogFile::MakeBaseName("APP", {QString(400, QChar(0x00FC))});
    EXPECT_LE(longName.toUtf8().size() + int(strlen("_Quendrix_240305.ini")), 255);
}

TEST_F(LogFileTest, ParameterWithFoldersStaysInCommonAppPath)
{
    {
        // "../../x" must end up inside the file name rather than act as a path.
        auto log = makeLog({"../../x"});
        add(*log, "Info", "hello");
    }
    const QString path = scene.logPath("240305", "TESTPROG_.._.._x");
    const QStringList lines = TLogScene::lines(path);
    // Create, Open, the entry and Closed.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[2], "10:00:00:123;Info      ;hello");
    EXPECT_TRUE(QFile::exists(scene.snapshotPath("240305", "TESTPROG_.._.._x")));
    // Nothing was written anywhere but the log folder.
    EXPECT_EQ(QDir(scene.tmp.path()).entryList(QDir::Files), QStringList({"QUENDRIX.INI"}));
}

TEST_F(LogFileTest, EntryLineLayout)
{
    struct Case
    {
        QString category;
        QString text;
        QString line;
    };
    // 6000 characters followed by CRLF: the line break must turn into spaces so that the entry
    // stays on one line.
    const QString longText = QString(6000, QLatin1Char('x')) + QStringLiteral("\r\nend");
    // The category is padded or cut to 10 and the text is trimmed. Tab, CR, LF and ° become
    // spaces, and so do é, ², the control character and Ω, while µ, umlauts, ß and € stay. The
    // last row's 9 spaces are the four replaced characters plus the five blanks between them.
    const Case cases[] = {
        {"ErrInfo", "Fehler in UPDAuftrag", "10:00:00:123;ErrInfo   ;Fehler in UPDAuftrag"},
        {"", "  trimmed at both ends \r\n", "10:00:00:123;          ;trimmed at both ends"},
        {"VeryLongCategory", "cut", "10:00:00:123;VeryLongCa;cut"},
        {"I", QStringLiteral("a\tb\r\nc 25°C"), "10:00:00:123;I         ;a b  c 25 C"},
        {"I", QStringLiteral("µ Ä Ö Ü ß ä ö ü é ² \u0001 \u03A9 \u20AC"),
         QStringLiteral("10:00:00:123;I         ;µ Ä Ö Ü ß ä ö ü") + QString(9, QLatin1Char(' ')) +
             u'\u20AC'},
    };
    QStringList expected;
    {
        auto log = makeLog();
        for (const Case &c : cases) {
            add(*log, c.category, c.text);
            expected << c.line;
        }
        add(*log, "I", longText);
        // Written explicitly, so the count below is Create, Open and Closed plus one line per case
        // and one for the long text.
        log->FlushLog();
        EXPECT_EQ(log->QueuedCount(), 0);
    }
    const QStringList lines = TLogScene::lines(scene.logPath("240305"));
    ASSERT_EQ(lines.size(), 4 + int(std::size(cases)));
    EXPECT_EQ(lines.mid(2, expected.size()), expected);
    EXPECT_TRUE(lines[2 + expected.size()] ==
                "10:00:00:123;I         ;" + QString(6000, QLatin1Char('x')) + "  end")
        << "a text of several kB stays one line";
}

TEST_F(LogFileTest, TextEqualToTheLastQueuedOneIsDropped)
{
    auto log = makeLog();
    // An entry is dropped when its trimmed text equals the last queued text, whatever its
    // category. Case counts, and only the most recent entry is compared: "SAME" is queued, and
    // then "same" differs from "SAME".
    add(*log, "I", "same");
    add(*log, "I", "same");
    add(*log, "X", " same ");
    EXPECT_EQ(log->QueuedCount(), 1);
    add(*log, "I", "SAME");
    EXPECT_EQ(log->QueuedCount(), 2);
    add(*log, "I", "same");
    EXPECT_EQ(log->QueuedCount(), 3) << "only the last queued text counts";
    log->FlushLog();
    // A flush also clears the text used for the comparison.
    add(*log, "I", "same");
    EXPECT_EQ(log->QueuedCount(), 1) << "after a flush the same text is queued again";
}

TEST_F(LogFileTest, EntriesGoToTheFileOfTheirOwnDateInEitherDirection)
{
    // Half a second before midnight, so the next entry falls on the following day.
    scene.now = QDateTime(QDate(2024, 3, 5), QTime(23, 59, 59, 500));
    auto log = makeLog();
    add(*log, "I", "before midnight");
    scene.now = QDateTime(QDate(2024, 3, 6), QTime(0, 0, 1, 0));
    add(*log, "I", "after midnight");
    // A single flush writes each entry to the file of its own date, switching files between them.
    log->FlushLog();
    // DateText follows the date of the last entry written.
    EXPECT_EQ(log->DateText(), "240306");

    const QString day1 = scene.logPath("240305");
    const QString day2 = scene.logPath("240306");
    QStringList lines = TLogScene::lines(day1);
    // The first day's file ends with Closed, stamped with the time of the switch.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[2], "23:59:59:500;I         ;before midnight");
    EXPECT_EQ(lines[3], own("00:00:01:000", "Closed Logfile", day1));
    lines = TLogScene::lines(day2);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], own("00:00:01:000", "Create Logfile", day2));
    EXPECT_EQ(lines[1], own("00:00:01:000", "Open Logfile", day2));
    EXPECT_EQ(lines[2], "00:00:01:000;I         ;after midnight");
    // Opening a new day's file also writes that day's snapshot.
    EXPECT_TRUE(QFile::exists(scene.snapshotPath("240306")));

    // A clock set back: the entry goes to the file of its own date, which is opened again.
    scene.now = QDateTime(QDate(2024, 3, 5), QTime(23, 0, 0, 0));
    add(*log, "I", "clock set back");
    log->FlushLog();
    EXPECT_EQ(log->DateText(), "240305");
    lines = TLogScene::lines(day1);
    // The reopened file gets an Open line but no Create, because it already exists.
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[4], own("23:00:00:000", "Open Logfile", day1));
    EXPECT_EQ(lines[5], "23:00:00:000;I         ;clock set back");
    EXPECT_EQ(TLogScene::lines(day2).last(), own("23:00:00:000", "Closed Logfile", day2));
}

TEST_F(LogFileTest, ProgramEndWritesEveryQueuedEntryThenTheClosingLine)
{
    scene.now = QDateTime(QDate(2024, 3, 5), QTime(23, 59, 0, 0));
    auto log = makeLog();
    add(*log, "I", "one");
    add(*log, "I", "two");
    scene.now = QDateTime(QDate(2024, 3, 6), QTime(0, 0, 30, 0));
    add(*log, "I", "after midnight at the end");
    // With ProgramClosing set, destruction must write every queued entry, each to the file of its
    // date, and then the closing lines.
    ProgramClosing = true;
    log.reset();

    QStringList lines = TLogScene::lines(scene.logPath("240305"));
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[2], "23:59:00:000;I         ;one");
    EXPECT_EQ(lines[3], "23:59:00:000;I         ;two");
    EXPECT_TRUE(lines[4].contains("Closed Logfile"));
    // The run crossed midnight while ending: the last entry still reaches the file of its date.
    lines = TLogScene::lines(scene.logPath("240306"));
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[2], "00:00:30:000;I         ;after midnight at the end");
    EXPECT_TRUE(lines[3].contains("Closed Logfile"));
    EXPECT_FALSE(QFile::exists(scene.snapshotPath("240306"))) << "the settings store is gone at the end";
}

TEST_F(LogFileTest, ConstructionWhileClosingLeavesTheLogInactive)
{
    // Set before construction: the log stays inactive, ignores entries and creates nothing in the
    // folder.
    ProgramClosing = true;
    {
        auto log = makeLog();
        EXPECT_FALSE(log->Active());
        add(*log, "I", "ignored");
        EXPECT_EQ(log->QueuedCount(), 0);
    }
    EXPECT_TRUE(QDir(scene.folder).isEmpty());
}

TEST_F(LogFileTest, WriteLogCreatesTheLogOnlyWhenLoggingIsOn)
{
    // With logging off, the global calls neither create LogFile nor write anything, and
    // CloseLogFile with no log is allowed.
    COM_Logging = false;
    WriteLog("Info", "nothing");
    WriteLogText("nothing either");
    FlushLog();
    EXPECT_EQ(LogFile, nullptr);
    CloseLogFile();
    EXPECT_TRUE(QDir(scene.folder).isEmpty());

    COM_Logging = true;
    // The first call with logging on creates LogFile on demand.
    WriteLog("Info", "first");
    WriteLogText("sql");
    ASSERT_NE(LogFile, nullptr);
    const std::vector<TLogItem> items = LogFile->QueuedItems();
    ASSERT_EQ(items.size(), 2u);
    // Queued items already carry the padded category; WriteLogText queues an empty category padded
    // to 10 spaces.
    EXPECT_EQ(items[0].Category, "Info      ");
    EXPECT_EQ(items[0].Time, scene.now);
    EXPECT_EQ(items[1].Category, QString(10, QLatin1Char(' ')));
    CloseLogFile();
    const QStringList lines = TLogScene::lines(scene.logPath("240305"));
    // Create, Open, the two entries and Closed, which puts "sql" on the fourth line.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[3], "10:00:00:123;          ;sql");
}

// A folder that is missing, a path that is no folder, a file another writer holds: the entries wait in the
// queue and reach the file once it can be opened; the flush timer keeps running meanwhile.
TEST_F(LogFileTest, UnopenableFileKeepsEntriesQueuedUntilItOpens)
{
    enum class Obstacle
    {
        MissingFolder,
        FileInsteadOfFolder,
        HeldByAnotherWriter
    };
    for (Obstacle obstacle :
         {Obstacle::MissingFolder, Obstacle::FileInsteadOfFolder, Obstacle::HeldByAnotherWriter}) {
        SCOPED_TRACE(int(obstacle));
        TLogScene local;
        int holder = -1;
        if (obstacle == Obstacle::MissingFolder) {
            QDir(local.folder).removeRecursively();
        } else if (obstacle == Obstacle::FileInsteadOfFolder) {
            QDir(local.folder).removeRecursively();
            TLogScene::writeFile(local.folder, "not a folder");
        } else {
            TLogScene::writeFile(local.logPath("240305"), "held\r\n");
            // An exclusive flock held on another descriptor; the test expects the log to treat the
            // file as not openable while it is held.
            holder = ::open(local.logPath("240305").toLocal8Bit().constData(), O_RDWR);
            ASSERT_GE(holder, 0);
            ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
        }
        TXRLogFile log(local.clock(), {});
        EXPECT_TRUE(log.Active());
        EXPECT_FALSE(log.IsFileOpen());
        log.log("I", "waits", local.now);
        // The timer handler is called directly; the entry stays queued and the timer keeps
        // running.
        log.OnFlushTimer();
        EXPECT_EQ(log.QueuedCount(), 1);
        EXPECT_TRUE(log.TimerActive()) << "periodic flushing goes on";

        // Clears each obstacle in turn: removes the stray file, recreates the folder, or releases
        // the lock by closing the descriptor.
        if (obstacle == Obstacle::FileInsteadOfFolder)
            QFile::remove(local.folder);
        if (obstacle != Obstacle::HeldByAnotherWriter)
            QDir().mkpath(local.folder);
        else
            ::close(holder);
        log.OnFlushTimer();
        EXPECT_EQ(log.QueuedCount(), 0);
        EXPECT_TRUE(log.IsFileOpen());
        const QStringList lines = TLogScene::lines(local.logPath("240305"));
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.last(), "10:00:00:123;I         ;waits");
        // The reopen writes an Open line just before the waiting entry.
        EXPECT_TRUE(lines[lines.size() - 2].contains("Open Logfile"));
    }
}

TEST_F(LogFileTest, QueueIsBoundedWhileTheFileCannotBeWritten)
{
    QDir(scene.folder).removeRecursively();
    auto log = makeLog();
    // With a limit of 5 and the folder gone, queuing 8 entries drops the 3 oldest, leaving entries
    // 4 to 8.
    log->SetQueueLimit(5);
    for (int i = 1; i <= 8; ++i)
        add(*log, "I", QStringLiteral("entry %1").arg(i));
    log->FlushLog();
    EXPECT_EQ(log->QueuedCount(), 5);
    EXPECT_EQ(log->DroppedCount(), 3);
    EXPECT_EQ(log->QueuedItems().front().Text, "entry 4") << "the oldest go first";

    QDir().mkpath(scene.folder);
    log->FlushLog();
    EXPECT_EQ(log->DroppedCount(), 0);
    const QStringList lines = TLogScene::lines(scene.logPath("240305"));
    // Create, Open, the notice about dropped entries and entries 4 to 8. There is no Closed line
    // because the log is still alive.
    ASSERT_EQ(lines.size(), 8);
    // The drop count is written once as a LOG line ahead of the kept entries and then reset to 0.
    EXPECT_EQ(lines[2], "10:00:00:123;LOG       ;Dropped 3 entries while the log could not be written;");
    EXPECT_EQ(lines[3], "10:00:00:123;I         ;entry 4");
    EXPECT_EQ(lines[7], "10:00:00:123;I         ;entry 8");
}

// A write that fails in the middle of a flush (here the file-size limit of the process) keeps the entry
// that failed first in the queue, never writes to the closed file, and the next flush reopens it.
TEST_F(LogFileTest, WriteErrorKeepsEntriesAndTheNextFlushResumes)
{
    auto log = makeLog();
    const QString path = scene.logPath("240305");
    const qint64 sizeAfterOpen = QFileInfo(path).size();

    // Ignoring SIGXFSZ makes a write beyond the size limit fail instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit tight = old;
    // The limit is 10 bytes above the current size, which is shorter than either entry line, so
    // the first write already fails.
    tight.rlim_cur = rlim_t(sizeAfterOpen + 10);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    add(*log, "I", "this line does not fit");
    add(*log, "I", "nor this one");
    log->OnFlushTimer();
    // The old limit is restored before any expectation, so a failing check cannot leave later
    // tests unable to write.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);

    EXPECT_EQ(log->QueuedCount(), 2);
    EXPECT_FALSE(log->IsFileOpen());
    EXPECT_TRUE(log->TimerActive());
    EXPECT_EQ(QFileInfo(path).size(), sizeAfterOpen) << "nothing of the failed lines reached the file";

    log->OnFlushTimer();
    EXPECT_EQ(log->QueuedCount(), 0);
    const QStringList lines = TLogScene::lines(path);
    // The next tick reopens the file, writing an Open line, and then both kept entries.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines[2].contains("Open Logfile"));
    EXPECT_EQ(lines[3], "10:00:00:123;I         ;this line does not fit");
    EXPECT_EQ(lines[4], "10:00:00:123;I         ;nor this one");
}

TEST_F(LogFileTest, FlushTimerRestartsAfterEachFlushUntilTheProgramCloses)
{
    auto log = makeLog();
    ASSERT_TRUE(log->TimerActive());
    // A short interval stands in for the minute; the tick itself comes from the event loop.
    log->Timer()->setInterval(20);
    // start() on a running QTimer restarts it, so the shorter interval takes effect now.
    log->Timer()->start();
    add(*log, "I", "flushed by the timer");
    // Events are run for up to 5000 ms until a timer tick has emptied the queue.
    EXPECT_TRUE(WaitUntil([&] { return log->QueuedCount() == 0; }, 5000));
    EXPECT_TRUE(log->TimerActive());
    EXPECT_EQ(TLogScene::lines(scene.logPath("240305")).last(),
              "10:00:00:123;I         ;flushed by the timer");

    ProgramClosing = true;
    // Once ProgramClosing is set, a tick no longer restarts the timer.
    log->OnFlushTimer();
    EXPECT_FALSE(log->TimerActive());
}

TEST_F(LogFileTest, OpenFileCanBeReadByOthers)
{
    auto log = makeLog();
    add(*log, "I", "visible");
    log->FlushLog();
    QFile reader(scene.logPath("240305"));
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    // Another reader can open the file while the log holds it; entries end with CRLF.
    EXPECT_TRUE(reader.readAll().contains("visible\r\n"));
}

TEST_F(LogFileTest, SettingsStoreHeldOpenByACallerStaysOpen)
{
    // With ProgramIni opened by the caller, the log must use the store without closing it and
    // still write the day's snapshot.
    ASSERT_TRUE(IniOpen());
    TIniCopy *held = ProgramIni.get();
    {
        auto log = makeLog();
    }
    EXPECT_EQ(ProgramIni.get(), held);
    EXPECT_TRUE(QFile::exists(scene.snapshotPath("240305")));
}

namespace {
std::vector<bool> g_busyCalls;
// Records every call of the busy hook in the order it arrives.
void recordBusy(bool busy)
{
    g_busyCalls.push_back(busy);
}
} // namespace

TEST_F(LogFileTest, FlushShowsTheBusyCursorAndRestoresIt)
{
    auto log = makeLog();
    SetLogBusyHook(recordBusy);
    g_busyCalls.clear();
    add(*log, "I", "one");
    log->FlushLog();
    log->FlushLog(); // nothing queued: no cursor change
    // Removing the folder and rolling to the next day ensures the next flush cannot open a file.
    QDir(scene.folder).removeRecursively();
    log->RollLogFile(scene.now.addDays(1));
    add(*log, "I", "cannot be written");
    log->FlushLog();
    SetLogBusyHook(nullptr);
    // One true/false pair for each flush that had entries, including the failed one.
    EXPECT_EQ(g_busyCalls, std::vector<bool>({true, false, true, false}))
        << "restored after a failed flush too";
}

// A flood of long texts between two flushes: every entry is cut to a bounded length with its full length
// noted, the queue's memory stays bounded, and an early flush writes it without waiting for the minute.
TEST_F(LogFileTest, LongTextsAreCutAndTheQueueStaysBounded)
{
    EXPECT_EQ(CutLogText(QStringLiteral("kurz"), 10), QStringLiteral("kurz"));
    // The first n characters are kept, followed by the full length; "abcdefghijkl" has 12.
    EXPECT_EQ(CutLogText(QStringLiteral("abcdefghijkl"), 5), QStringLiteral("abcde ... (12 Zeichen)"));
    // A character outside the basic plane is not split in half.
    const QString wide = QStringLiteral("ab") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("cd");
    // The emoji takes two UTF-16 units, so a cut at 3 would split it; the cut falls back to 2, and
    // the full length 6 counts units.
    EXPECT_EQ(CutLogText(wide, 3), QStringLiteral("ab ... (6 Zeichen)"));

    auto log = makeLog();
    // 40 texts of 3 MiB each with a one- or two-digit prefix, hence the two possible lengths in
    // the check below.
    const QString flood(3 * 1024 * 1024, QLatin1Char('x'));
    for (int i = 0; i < 40; ++i)
        add(*log, QStringLiteral("i"), QString::number(i) + flood);
    const std::vector<TLogItem> items = log->QueuedItems();
    ASSERT_FALSE(items.empty());
    for (const TLogItem &item : items) {
        // The 40 extra characters leave room for the " ... (N Zeichen)" note.
        EXPECT_LE(item.Text.size(), TXRLogFile::MaxEntryChars + 40);
        EXPECT_TRUE(item.Text.endsWith(QStringLiteral(" ... (%1 Zeichen)").arg(flood.size() + 1)) ||
                    item.Text.endsWith(QStringLiteral(" ... (%1 Zeichen)").arg(flood.size() + 2)));
    }
    // 40 texts of 3 MiB far exceed QueueCharLimit, yet the queued characters must stay within it.
    EXPECT_LE(log->QueuedChars(), TXRLogFile::QueueCharLimit);

    // Enough short entries to pass the early-flush mark: they reach the file at the next event round.
    const QString line(1000, QLatin1Char('y'));
    // Adds entries of about 1000 characters until EarlyFlushChars is passed by at least 1000.
    for (int i = 0; i * 1000 < TXRLogFile::EarlyFlushChars + 1000; ++i)
        add(*log, QStringLiteral("i"), QString::number(i) + line);
    EXPECT_LE(log->QueuedChars(), TXRLogFile::QueueCharLimit);
    // The early flush runs through the event loop, so one processEvents round must write the whole
    // queue.
    QCoreApplication::processEvents();
    EXPECT_EQ(log->QueuedCount(), 0);
    EXPECT_EQ(log->QueuedChars(), 0);
    // Any drop count was written out with that flush and reset.
    EXPECT_EQ(log->DroppedCount(), 0);
    const QStringList lines = TLogScene::lines(log->FileName());
    EXPECT_GT(lines.size(), 40);
}
