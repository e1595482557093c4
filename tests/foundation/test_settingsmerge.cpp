// One settings file, several programs: a write of the store carries only what this program changed into
// the file as it is now, so what another program wrote since this one read the file stays, and this
// program's copy sees it afterwards. The other program is a copy of its own here (in-process) and the
// settings writer program (three processes at once).
#include "inicopy.h"
#include "startupfixture.h"
#include "xrlib_ini.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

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

class SettingsMerge : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TStartupFixture::resetGlobals();
        SetMessageBoxHandler(&boxes);
        SettingsStoreInit();
        IniFileName = dir.path() + QStringLiteral("/QUENDRIX.INI");
    }
    void TearDown() override
    {
        SetMessageBoxHandler(nullptr);
        TStartupFixture::resetGlobals();
    }
    // Another program: reads the file as it is now, changes it and writes it.
    void other(const std::function<void(TIniCopy &)> &change)
    {
        TIniCopy copy(IniFileName);
        ASSERT_TRUE(copy.load());
        change(copy);
        ASSERT_TRUE(copy.flush());
    }

    QTemporaryDir dir;
    TRecordingBoxes boxes;
};

const QByteArray kStart = "[Programm]\r\nCOM_Logging=ja\r\nStation=Pr\xFC"
                          "fstand 1\r\n\r\n"
                          "[FORMS]\r\nTFoAnlagenstatus.bounds=0,0,800,600\r\n\r\n";

struct MergeCase
{
    const char *Name;
    std::function<void(TIniCopy &)> Other; // after this program read the file
    std::function<void()> Own;             // then this program, through the store
    QByteArray Expected;                   // the whole file afterwards
};

TEST_F(SettingsMerge, EachWriteKeepsWhatAnotherProgramWroteMeanwhile)
{
    const QString programm = QStringLiteral("Programm");
    const QString forms = QStringLiteral("FORMS");
    const std::vector<MergeCase> cases = {
        {"a new section of the other beside a key of this one",
         [](TIniCopy &c) {
             c.writeString(QStringLiteral("CHARTSETTINGS"), QStringLiteral("Achse1.Max"), "250");
         },
         [&] {
             IniWriteString(forms, QStringLiteral("TFoAnlagenstatus.bounds"),
                            QStringLiteral("10,20,810,620"));
         },
         "[Programm]\r\nCOM_Logging=ja\r\nStation=Pr\xFC"
         "fstand 1\r\n\r\n"
         "[FORMS]\r\nTFoAnlagenstatus.bounds=10,20,810,620\r\n\r\n"
         "[CHARTSETTINGS]\r\nAchse1.Max=250\r\n\r\n"},
        {"both change keys of one section",
         [&](TIniCopy &c) { c.writeString(forms, QStringLiteral("TFoAuswertung.bounds"), "5,5,900,700"); },
         [&] { IniWriteString(forms, QStringLiteral("TFoAnlagenstatus.bounds"), QStringLiteral("1,2,3,4")); },
         "[Programm]\r\nCOM_Logging=ja\r\nStation=Pr\xFC"
         "fstand 1\r\n\r\n"
         "[FORMS]\r\nTFoAnlagenstatus.bounds=1,2,3,4\r\nTFoAuswertung.bounds=5,5,900,700\r\n\r\n"},
        {"a key the other deleted does not come back",
         [&](TIniCopy &c) { c.deleteKey(programm, QStringLiteral("Station")); },
         [&] { IniWriteBool(programm, QStringLiteral("DebugModus"), false); },
         "[Programm]\r\nCOM_Logging=ja\r\nDebugModus=false\r\n\r\n"
         "[FORMS]\r\nTFoAnlagenstatus.bounds=0,0,800,600\r\n\r\n"},
        {"a section the other erased does not come back", [&](TIniCopy &c) { c.eraseSection(forms); },
         [&] { IniWriteString(programm, QStringLiteral("Station"), QStringLiteral("Pr\u00fcfstand 2")); },
         "[Programm]\r\nCOM_Logging=ja\r\nStation=Pr\xFC"
         "fstand 2\r\n\r\n"},
        {"this program's delete and erase win over the other's change before them",
         [&](TIniCopy &c) {
             c.writeString(forms, QStringLiteral("TFoAnlagenstatus.bounds"), "9,9,9,9");
             c.writeString(programm, QStringLiteral("Station"), "anders");
         },
         [&] {
             IniOpen();
             ProgramIni->eraseSection(forms);
             ProgramIni->deleteKey(programm, QStringLiteral("Station"));
             IniWriteString(QStringLiteral("neu"), QStringLiteral("A"), QStringLiteral("1"));
         },
         "[Programm]\r\nCOM_Logging=ja\r\n\r\n[NEU]\r\nA=1\r\n\r\n"},
        {"a default with a blank at its end keeps it through a later write",
         [&](TIniCopy &c) { c.writeString(forms, QStringLiteral("TFoAuswertung.bounds"), "5,5,900,700"); },
         [&] {
             IniReadString(QStringLiteral("TEXTE"), QStringLiteral("F03"), QStringLiteral("CANBus "));
             IniWriteString(programm, QStringLiteral("Station"), QStringLiteral("2"));
         },
         "[Programm]\r\nCOM_Logging=ja\r\nStation=2\r\n\r\n"
         "[FORMS]\r\nTFoAnlagenstatus.bounds=0,0,800,600\r\nTFoAuswertung.bounds=5,5,900,700\r\n\r\n"
         "[TEXTE]\r\nF03=CANBus \r\n\r\n"},
        {"the later write of one key wins",
         [&](TIniCopy &c) { c.writeString(programm, QStringLiteral("Station"), "vom anderen"); },
         [&] { IniWriteString(programm, QStringLiteral("Station"), QStringLiteral("von diesem")); },
         "[Programm]\r\nCOM_Logging=ja\r\nStation=von diesem\r\n\r\n"
         "[FORMS]\r\nTFoAnlagenstatus.bounds=0,0,800,600\r\n\r\n"},
        {"a default written back never replaces the other's value, and the copy sees it",
         [&](TIniCopy &c) {
             c.writeString(programm, QStringLiteral("Hintdauer"), "9000");
             c.writeString(programm, QStringLiteral("Station"), "anders");
         },
         [&] {
             // This copy has no Hintdauer yet: its default, created in the file only where the file has
             // none either.
             EXPECT_EQ(IniReadInteger(programm, QStringLiteral("Hintdauer"), 2500), 2500);
             // The write brought the copy up to date: later reads see the other program's values.
             EXPECT_EQ(IniReadInteger(programm, QStringLiteral("Hintdauer"), 2500), 9000);
             EXPECT_EQ(IniReadString(programm, QStringLiteral("Station"), QString()),
                       QStringLiteral("anders"));
         },
         "[Programm]\r\nCOM_Logging=ja\r\nStation=anders\r\nHintdauer=9000\r\n\r\n"
         "[FORMS]\r\nTFoAnlagenstatus.bounds=0,0,800,600\r\n\r\n"},
    };
    for (const MergeCase &c : cases) {
        SCOPED_TRACE(c.Name);
        ProgramIni.reset();
        writeBytes(IniFileName, kStart);
        ASSERT_TRUE(IniOpen());
        other(c.Other);
        c.Own();
        EXPECT_EQ(readBytes(IniFileName), c.Expected);
        // The program's copy is the file as written.
        ASSERT_TRUE(ProgramIni);
        EXPECT_EQ(ProgramIni->toBytes(), c.Expected);
        EXPECT_FALSE(ProgramIni->hasChanges());
    }
}

// The start's batch writes once at its end; what another program wrote during the start stays, and what
// waits for the write (a message box) comes after it, with the start's settings in the file.
TEST_F(SettingsMerge, ABatchMergesOnceAtItsEndAndWhatWaitsForItComesAfter)
{
    writeBytes(IniFileName, kStart);
    QByteArray seenByTheBox;
    const quint64 writes = TIniCopy::fileWrites();
    IniBeginBatch();
    IniReadInteger(QStringLiteral("PROGRAMM"), QStringLiteral("Hintdauer"), 2500);
    IniWriteString(QStringLiteral("FORMS"), QStringLiteral("TFoAnlagenstatus.bounds"),
                   QStringLiteral("1,1,2,2"));
    IniAfterBatch([&] { seenByTheBox = readBytes(IniFileName); });
    other([](TIniCopy &c) { c.writeString(QStringLiteral("ZARVAUSW"), QStringLiteral("Zeitachse"), "1"); });
    EXPECT_TRUE(seenByTheBox.isEmpty()) << "nothing waits while the batch is open";
    IniEndBatch();
    const QByteArray expected = "[Programm]\r\nCOM_Logging=ja\r\nStation=Pr\xFC"
                                "fstand 1\r\nHintdauer=2500\r\n\r\n"
                                "[FORMS]\r\nTFoAnlagenstatus.bounds=1,1,2,2\r\n\r\n"
                                "[ZARVAUSW]\r\nZeitachse=1\r\n\r\n";
    EXPECT_EQ(readBytes(IniFileName), expected);
    EXPECT_EQ(seenByTheBox, expected);
    EXPECT_EQ(TIniCopy::fileWrites() - writes, 2u) << "the other program's write and the batch's one";
}

// Every line of a settings file as the store writes it: a section, a key or the empty line after a
// section, each ended by CR LF.
bool parses(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return true;
    if (!bytes.endsWith("\r\n\r\n") || !bytes.startsWith('['))
        return false;
    QList<QByteArray> lines = bytes.split('\n');
    lines.removeLast(); // after the last line's end
    for (const QByteArray &line : lines) {
        if (!line.endsWith('\r') || line.chopped(1).contains('\r'))
            return false;
        const QByteArray text = line.chopped(1);
        if (!text.isEmpty() && !(text.startsWith('[') && text.endsWith(']')) && !text.contains('='))
            return false;
    }
    return true;
}

// Three programs write their own keys through the store at once, hundreds of times each: every program's
// last value of every key it wrote is in the file at the end, and the file parses at every moment.
TEST_F(SettingsMerge, ThreeProgramsWritingAtOnceLoseNothing)
{
    writeBytes(IniFileName, kStart);
    const int rounds = 300;
    const QString go = dir.path() + QStringLiteral("/go");
    const QStringList tags = {QStringLiteral("Client"), QStringLiteral("Ausw"), QStringLiteral("Admin")};
    std::vector<std::unique_ptr<QProcess>> programs;
    for (const QString &tag : tags) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QStringLiteral(ZARV_SETTINGS_WRITER), {IniFileName, tag, QString::number(rounds), go});
        ASSERT_TRUE(p->waitForStarted(5000));
        programs.push_back(std::move(p));
    }
    writeBytes(go, QByteArray());
    int reads = 0, broken = 0;
    QByteArray firstBroken;
    auto running = [&] {
        for (auto &p : programs)
            if (p->state() != QProcess::NotRunning)
                return true;
        return false;
    };
    while (running()) {
        const QByteArray now = readBytes(IniFileName);
        if (!parses(now) && broken++ == 0)
            firstBroken = now;
        ++reads;
        for (auto &p : programs)
            p->waitForFinished(0);
    }
    for (auto &p : programs) {
        ASSERT_TRUE(p->state() == QProcess::NotRunning || p->waitForFinished(120000));
        EXPECT_EQ(p->exitCode(), 0);
        EXPECT_EQ(p->readAllStandardOutput().trimmed(), "done");
    }
    EXPECT_GT(reads, 0);
    EXPECT_EQ(broken, 0) << firstBroken.toStdString();
    const QByteArray last = readBytes(IniFileName);
    EXPECT_TRUE(parses(last));
    TIniCopy copy(IniFileName);
    ASSERT_TRUE(copy.load());
    for (const QString &tag : tags) {
        SCOPED_TRACE(tag.toStdString());
        for (int k = 0; k < 7; ++k) {
            const int lastRound = (rounds - 1) - ((rounds - 1 - k) % 7);
            EXPECT_EQ(
                copy.readString(QStringLiteral("WRITER_") + tag, QStringLiteral("Key%1").arg(k), QString()),
                tag + QLatin1Char('-') + QString::number(lastRound));
        }
        EXPECT_EQ(copy.readString(QStringLiteral("GEMEINSAM"), tag + QStringLiteral(".Runde"), QString()),
                  QString::number(rounds - 1));
    }
    // What was there before stays, in its place and spelling.
    EXPECT_TRUE(last.startsWith(kStart.left(kStart.indexOf("[FORMS]"))));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              QStringList({QStringLiteral("QUENDRIX.INI"), QStringLiteral("go")}));
}

// Two programs start together and find one update: one applies it, and it is in the file after both
// starts, whatever the other one's start wrote (its copy was read before the update was applied).
TEST_F(SettingsMerge, AnUpdateFoundByTwoStartingProgramsIsAppliedOnceAndStays)
{
    const QString config = dir.path();
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        writeBytes(IniFileName, kStart);
        QDir(config + QStringLiteral("/UPDATES")).removeRecursively();
        writeBytes(config + QStringLiteral("/UPDATE.INI"), "[Programm]\r\nHintdauer=1234\r\n");
        const QString go = config + QStringLiteral("/go%1").arg(round);
        std::vector<std::unique_ptr<QProcess>> programs;
        for (int i = 0; i < 2; ++i) {
            auto p = std::make_unique<QProcess>();
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p->start(QStringLiteral(ZARV_SETTINGS_WRITER),
                     {IniFileName, QStringLiteral("P%1").arg(i), QStringLiteral("0"), go,
                      QStringLiteral("start")});
            ASSERT_TRUE(p->waitForStarted(5000));
            programs.push_back(std::move(p));
        }
        writeBytes(go, QByteArray());
        for (auto &p : programs) {
            ASSERT_TRUE(p->waitForFinished(30000));
            EXPECT_EQ(p->readAllStandardOutput().trimmed(), "done");
        }
        QFile::remove(go);
        EXPECT_EQ(QDir(config + QStringLiteral("/UPDATES")).entryList(QDir::Files),
                  QStringList({QStringLiteral("Update_001.INI")}));
        EXPECT_FALSE(QFile::exists(config + QStringLiteral("/UPDATE.INI")));
        TIniCopy copy(IniFileName);
        ASSERT_TRUE(copy.load());
        EXPECT_EQ(copy.readString(QStringLiteral("PROGRAMM"), QStringLiteral("Hintdauer"), QString()),
                  QStringLiteral("1234"));
        EXPECT_EQ(copy.readString(QStringLiteral("PROGRAMM"), QStringLiteral("Start39"), QString()),
                  QStringLiteral("39"));
        if (HasFailure())
            break;
    }
}

} // namespace
