// The settings file on disk as several programs and users meet it: writers in several processes at once,
// a folder or a file this user may not write, a link to a shared file, an editor's byte-order mark.
#include "inicopy.h"
#include "startupfixture.h"
#include "testapp.h"
#include "xrlib_ini.h"
#include "xrlib_str.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray readBytes(const QString &file)
{
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void writeBytes(const QString &file, const QByteArray &content)
{
    QFile f(file);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(content);
}

// A settings file as a station has it: the client's section and a few hundred other keys, so that a
// write takes long enough for another process to come in between.
QByteArray stationFile()
{
    QByteArray b = "[ZARVCLIENT]\r\nIPAdresse=127.0.0.1\r\nPort=29170\r\n\r\n[PROGRAMM]\r\n";
    for (int i = 0; i < 400; ++i)
        b += "Key" + QByteArray::number(i) + "=Wert mit etwas Text " + QByteArray::number(i * 7) + "\r\n";
    b += "\r\n[ENDE]\r\nZuletzt=ja\r\n\r\n";
    return b;
}

// A whole station file: the client's address, every one of the padding keys and the last section.
bool wholeStationCopy(const TIniCopy &copy)
{
    return copy.readString(QStringLiteral("ZARVCLIENT"), QStringLiteral("IPAdresse"), QString()) ==
               QLatin1String("127.0.0.1") &&
           copy.sectionValues(QStringLiteral("PROGRAMM")).size() >= 400 &&
           copy.readString(QStringLiteral("ENDE"), QStringLiteral("Zuletzt"), QString()) ==
               QLatin1String("ja");
}

// The child process: loads, checks, writes its own key and flushes, count times. Exit code 0 when every
// read was whole and every write succeeded; the failures go to stderr.
int runWriter(const QString &file, const QString &name, int count)
{
    int torn = 0, failed = 0;
    for (int i = 0; i < count; ++i) {
        TIniCopy copy(file);
        if (!copy.load() || !wholeStationCopy(copy)) {
            ++torn;
            continue;
        }
        copy.writeString(QStringLiteral("WRITERS"), name, QString::number(i));
        if (!copy.flush())
            ++failed;
    }
    if (torn || failed)
        std::fprintf(stderr, "%s: %d torn reads, %d failed writes\n", qPrintable(name), torn, failed);
    return torn || failed ? 1 : 0;
}

TEST(SettingsFile, WritersInSeveralProcessesNeverTearTheFile)
{
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/QUENDRIX.INI");
    writeBytes(file, stationFile());
    const int writers = 4;
    const int writes = 300;
    std::vector<std::unique_ptr<QProcess>> children;
    for (int i = 0; i < writers; ++i) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--writer"), file, QStringLiteral("W%1").arg(i), QString::number(writes)});
        ASSERT_TRUE(p->waitForStarted());
        children.push_back(std::move(p));
    }
    // This process reads meanwhile, as a program starting up would.
    int reads = 0, torn = 0;
    auto running = [&] {
        return std::any_of(children.begin(), children.end(),
                           [](const auto &p) { return p->state() != QProcess::NotRunning; });
    };
    while (running()) {
        TIniCopy copy(file);
        if (!copy.load() || !wholeStationCopy(copy))
            ++torn;
        ++reads;
        for (auto &p : children)
            p->waitForFinished(0);
    }
    for (auto &p : children) {
        if (p->state() != QProcess::NotRunning) {
            ASSERT_TRUE(p->waitForFinished(120000));
        }
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0) << "a writer read a torn file or failed to write";
    }
    EXPECT_GT(reads, 0);
    EXPECT_EQ(torn, 0);
    TIniCopy last(file);
    ASSERT_TRUE(last.load());
    EXPECT_TRUE(wholeStationCopy(last));
    // Each write carries its own key into the file as it is then: every writer's last value is in it.
    for (int i = 0; i < writers; ++i)
        EXPECT_EQ(last.readString(QStringLiteral("WRITERS"), QStringLiteral("W%1").arg(i), QString()),
                  QString::number(writes - 1))
            << i;
    // No temporary file is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("QUENDRIX.INI")});
}

class AsUser : public ::testing::Test
{
protected:
    // The unprivileged account the tests act as where root would write anything.
    static bool switchable() { return geteuid() == 0; }
};

// Runs the given lines of a settings write as an unprivileged user (nobody) in a child process:
// "--store FILE" sets a key through the store and closes it; the exit code tells how IniClose went.
int runStoreAs(uid_t uid, gid_t gid, const QString &file)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral("setpriv"),
            {QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(gid),
             QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath(),
             QStringLiteral("--store"), file});
    if (!p.waitForFinished(30000))
        return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Answers every box with OK and counts them: a closing box means the write failed.
int runStore(const QString &file)
{
    TRecordingBoxes boxes;
    SetMessageBoxHandler(&boxes);
    SettingsStoreInit();
    IniFileName = file;
    IniWriteString(QStringLiteral("ZARVClient"), QStringLiteral("Port"), QStringLiteral("29999"));
    const bool closed = IniClose();
    SetMessageBoxHandler(nullptr);
    for (const QString &t : boxes.texts())
        std::fprintf(stderr, "box: %s\n", qPrintable(t));
    return closed && boxes.Boxes.isEmpty() ? 0 : 3;
}

struct RightsCase
{
    const char *name;
    mode_t folderMode;
    mode_t fileMode;
    bool fileOwnedByUser;
    bool saved; // the write reaches the file
};

TEST_F(AsUser, RightsOfThisUserDecideAndTheFileKeepsItsOwner)
{
    if (!switchable())
        GTEST_SKIP() << "needs root to act as another user";
    const uid_t user = 65534; // nobody
    const gid_t group = 65534;
    const RightsCase setups[] = {
        // A writable file in a folder the user may not write: written in place.
        {"folder read-only, file writable", 0755, 0666, false, true},
        {"folder read-only, own file", 0755, 0644, true, true},
        // A file the user may not write in a folder they may: left alone, and the close says so.
        {"folder writable, file read-only for the user", 0777, 0644, false, false},
        {"folder writable, file writable", 0777, 0666, false, true},
    };
    for (const RightsCase &s : setups) {
        SCOPED_TRACE(s.name);
        QTemporaryDir base;
        chmod(QFile::encodeName(base.path()).constData(), 0755);
        const QString folder = base.path() + QStringLiteral("/Config");
        QDir().mkpath(folder);
        const QString file = folder + QStringLiteral("/QUENDRIX.INI");
        writeBytes(file, "[ZARVCLIENT]\r\nIPAdresse=127.0.0.1\r\nPort=29170\r\n\r\n");
        ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), s.folderMode), 0);
        ASSERT_EQ(chmod(QFile::encodeName(file).constData(), s.fileMode), 0);
        if (s.fileOwnedByUser) {
            ASSERT_EQ(chown(QFile::encodeName(file).constData(), user, group), 0);
        }
        struct stat before;
        stat(QFile::encodeName(file).constData(), &before);

        const int rc = runStoreAs(user, group, file);
        EXPECT_EQ(rc == 0, s.saved) << "exit code " << rc;
        TIniCopy copy(file);
        ASSERT_TRUE(copy.load());
        EXPECT_EQ(copy.readString(QStringLiteral("ZARVCLIENT"), QStringLiteral("Port"), QString()),
                  s.saved ? QStringLiteral("29999") : QStringLiteral("29170"));
        EXPECT_EQ(copy.readString(QStringLiteral("ZARVCLIENT"), QStringLiteral("IPAdresse"), QString()),
                  QStringLiteral("127.0.0.1"));
        struct stat after;
        stat(QFile::encodeName(file).constData(), &after);
        EXPECT_EQ(after.st_uid, before.st_uid) << "the file changed its owner";
        EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("QUENDRIX.INI")});
        chmod(QFile::encodeName(folder).constData(), 0755);
    }
}

TEST(SettingsFile, AWriteThroughALinkReachesTheSharedFile)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + QStringLiteral("/shared"));
    QDir().mkpath(dir.path() + QStringLiteral("/station/Config"));
    const QString shared = dir.path() + QStringLiteral("/shared/QUENDRIX.INI");
    writeBytes(shared, "[ZARVCLIENT]\r\nIPAdresse=127.0.0.1\r\n");
    chmod(QFile::encodeName(shared).constData(), 0640);
    const QString link = dir.path() + QStringLiteral("/station/Config/QUENDRIX.INI");
    // Relative, as a station folder moved with its link would have it.
    ASSERT_EQ(symlink("../../shared/QUENDRIX.INI", QFile::encodeName(link).constData()), 0);

    TIniCopy copy(link);
    ASSERT_TRUE(copy.load());
    copy.writeString(QStringLiteral("ZARVCLIENT"), QStringLiteral("Port"), QStringLiteral("29171"));
    ASSERT_TRUE(copy.flush());
    EXPECT_TRUE(QFileInfo(link).isSymLink()) << "the link was replaced by a copy";
    EXPECT_EQ(readBytes(shared), QByteArray("[ZARVCLIENT]\r\nIPAdresse=127.0.0.1\r\nPort=29171\r\n\r\n"));
    struct stat st;
    stat(QFile::encodeName(shared).constData(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(QDir(dir.path() + QStringLiteral("/shared")).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(SettingsFile, AByteOrderMarkKeepsTheFirstSection)
{
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/QUENDRIX.INI");
    struct Case
    {
        const char *name;
        QByteArray content;
        QString port;
        QString operatorName;
    } cases[] = {
        {"UTF-8 with mark", "\xEF\xBB\xBF[ZARVCLIENT]\r\nPort=29172\r\nBediener=M\xC3\xBCller\r\n",
         QStringLiteral("29172"), QStringLiteral("Müller")},
        {"mark, then Windows-1252", "\xEF\xBB\xBF[ZARVCLIENT]\r\nPort=29173\r\nBediener=M\xFCller\r\n",
         QStringLiteral("29173"), QStringLiteral("Müller")},
        {"no mark", "[ZARVCLIENT]\r\nPort=29174\r\nBediener=M\xFCller\r\n", QStringLiteral("29174"),
         QStringLiteral("Müller")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(file, c.content);
        TIniCopy copy(file);
        ASSERT_TRUE(copy.load());
        EXPECT_EQ(copy.sectionNames(), QStringList{QStringLiteral("ZARVCLIENT")});
        EXPECT_EQ(copy.readString(QStringLiteral("ZARVCLIENT"), QStringLiteral("Port"), QString()), c.port);
        EXPECT_EQ(copy.readString(QStringLiteral("ZARVCLIENT"), QStringLiteral("Bediener"), QString()),
                  c.operatorName);
        // Written back in the file's own code page, without the mark.
        ASSERT_TRUE(copy.flush());
        EXPECT_EQ(readBytes(file),
                  "[ZARVCLIENT]\r\nPort=" + c.port.toLatin1() + "\r\nBediener=M\xFCller\r\n\r\n");
    }
}

TEST(SettingsFile, BooleansWrittenWithTheStationsWordsReadBackTrue)
{
    TStartupFixture fx;
    fx.writeIni("[String_Constants]\r\nWahr_String=J\r\nFalsch_String=N\r\nTrue_String=wahr\r\n"
                "False_String=unwahr\r\nein_String=an\r\n\r\n[PROGRAMM]\r\nLocalized_Boolean=J\r\n");
    ASSERT_TRUE(fx.start());
    EXPECT_TRUE(Localized_Boolean);
    EXPECT_EQ(BoolToText(true), QStringLiteral("J"));
    IniWriteBool(QStringLiteral("Test"), QStringLiteral("An"), true);
    IniWriteBool(QStringLiteral("Test"), QStringLiteral("Aus"), false);
    IniClose();
    EXPECT_TRUE(IniReadBool(QStringLiteral("Test"), QStringLiteral("An"), false));
    EXPECT_FALSE(IniReadBool(QStringLiteral("Test"), QStringLiteral("Aus"), true));
    struct Case
    {
        const char *text;
        bool value;
    } cases[] = {{"J", true},  {"j", true},       {" an ", true}, {"ja", true},   {"true", true},
                 {"N", false}, {"unwahr", false}, {"", false},    {"nein", false}};
    for (const Case &c : cases)
        EXPECT_EQ(IsTrueText(QString::fromLatin1(c.text)), c.value) << c.text;
}

} // namespace

int main(int argc, char **argv)
{
    TestApp(TTestAppKind::Core);
    // The child modes take their arguments from the command line: the shared application object is made
    // without them.
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (args.size() == 5 && args[1] == QLatin1String("--writer"))
        return runWriter(args[2], args[3], args[4].toInt());
    if (args.size() == 3 && args[1] == QLatin1String("--store"))
        return runStore(args[2]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
