// The settings update file on real files: every command applied to a settings file and the result
// compared whole, the archive with its gaps and its limit, settings folders and files that refuse to be
// written, several programs finding one update at once, and the merge at start-up and at every IniOpen.

#include "peripherytest.h"

#include "startupfixture.h"
#include "xrinit.h"
#include "xrlib_eingabe.h"
#include "xrlib_ini.h"
#include "xrlib_log.h"
#include "xrlib_update.h"

#include <QProcess>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// While it lives, no file of this process can grow past the given size: a write of the settings file
// then fails as on a full disk, for any user.
struct TFileSizeLimit
{
    explicit TFileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &Old);
        rlimit limit = Old;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &Old);
        std::signal(SIGXFSZ, SIG_DFL);
    }
    rlimit Old{};
};

const QByteArray kSettings = "[PATH]\r\nDatapath=C:/ZARV/Data\r\nExportpath=C:/ZARV/Export\r\n\r\n"
                             "[PROGRAMM]\r\nCOM_Logging=ja\r\nDebugModus=nein\r\n\r\n";

class IniUpdate : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        TestApp();
        InstallFileDialogs();
    }
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        Configpath = m_tmp.path() + QStringLiteral("/Config");
        QDir().mkpath(Configpath);
        IniFileName = Configpath + QStringLiteral("/QUENDRIX.INI");
        ProgramIni.reset();
        ResetIniUpdateNotices();
        SetMessageBoxHandler(&boxes);
        CommonAppPath = m_tmp.path() + QStringLiteral("/Log");
        QDir().mkpath(CommonAppPath);
        AppName = QStringLiteral("UPDTEST");
        COM_Logging = true;
        WriteFile(IniFileName, kSettings);
    }
    void TearDown() override
    {
        for (const QString &path : m_locked)
            ::chmod(QFile::encodeName(path).constData(), QFileInfo(path).isDir() ? 0755 : 0644);
        SetIniOpenMerge(nullptr);
        ProgramIni.reset();
        CloseLogFile();
        SetMessageBoxHandler(nullptr);
        Configpath.clear();
        IniFileName.clear();
        ResetIniUpdateNotices();
    }
    void lock(const QString &path, mode_t mode)
    {
        m_locked << path;
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
    }
    QString updateFile() const { return Configpath + QStringLiteral("/UPDATE.INI"); }
    QString archive(int n) const
    {
        return Configpath + QStringLiteral("/UPDATES/Update_") + IntToStrZero(n, 3) + QStringLiteral(".INI");
    }
    QStringList archived() const
    {
        return QDir(Configpath + QStringLiteral("/UPDATES")).entryList(QDir::Files);
    }

    TRecordingBoxes boxes;

private:
    QTemporaryDir m_tmp;
    QStringList m_locked;
};

struct TUpdateCase
{
    const char *Name;
    QByteArray Update;
    QByteArray Expected; // the whole settings file afterwards
};

const QByteArray kPath = "[PATH]\r\nDatapath=C:/ZARV/Data\r\nExportpath=C:/ZARV/Export\r\n\r\n";
const QByteArray kProgramm = "[PROGRAMM]\r\nCOM_Logging=ja\r\nDebugModus=nein\r\n\r\n";

} // namespace

TEST_F(IniUpdate, EveryCommandAndLineKindAppliedToTheSettingsFile)
{
    const TUpdateCase cases[] = {
        {"section erased, any case", "del_section Path\r\n", kProgramm},
        {"the fixed cut of 12 characters", "DEL_SECTION:PATH\r\n", kProgramm},
        {"blanks around the section name", "   DEL_SECTION    PROGRAMM   \r\n", kPath},
        {"key deleted", "DEL_KEY PATH,Datapath\r\n",
         "[PATH]\r\nExportpath=C:/ZARV/Export\r\n\r\n" + kProgramm},
        {"key deleted, command and names in any case", "dEl_kEy programm,debugmodus\r\n",
         kPath + "[PROGRAMM]\r\nCOM_Logging=ja\r\n\r\n"},
        {"no comma: nothing", "DEL_KEY PATH Datapath\r\n", kSettings},
        {"section with a trailing blank: none found", "DEL_KEY PATH ,Datapath\r\n", kSettings},
        {"comma first: nothing", "DEL_KEY ,Datapath\r\n", kSettings},
        {"key renamed whatever section came before", "[Programm]\r\nREN_KEY PATH , Datapath , Datenpfad\r\n",
         "[PATH]\r\nExportpath=C:/ZARV/Export\r\nDatenpfad=C:/ZARV/Data\r\n\r\n" + kProgramm},
        {"missing old key: the new one empty", "REN_KEY PATH,Fehlt,Neu\r\n",
         "[PATH]\r\nDatapath=C:/ZARV/Data\r\nExportpath=C:/ZARV/Export\r\nNeu=\r\n\r\n" + kProgramm},
        {"rename without its second comma: nothing", "REN_KEY PATH,Datapath\r\nREN_KEY PATH,,Neu\r\n",
         kSettings},
        {"keys before the first section ignored", "COM_Logging=nein\r\n[Programm]\r\nCOM_Logging=nein\r\n",
         kPath + "[PROGRAMM]\r\nCOM_Logging=nein\r\nDebugModus=nein\r\n\r\n"},
        {"cut at //, also inside a value", "[Programm]\r\nTestwert=12 // alter Wert\r\nUrl=http://host/x\r\n",
         kPath + "[PROGRAMM]\r\nCOM_Logging=ja\r\nDebugModus=nein\r\nTestwert=12 \r\nUrl=http:\r\n\r\n"},
        {"a key beginning with a command word is a command", "[Programm]\r\nDEL_KEYS=1\r\nREN_KEYWORD=x\r\n",
         kSettings},
        {"a line starting with = ignored", "[Programm]\r\n=5\r\n", kSettings},
        {"blanks around = stay part of key and value", "[Programm]\r\nCOM_Logging = nein\r\n",
         kPath + "[PROGRAMM]\r\nCOM_Logging=ja\r\nDebugModus=nein\r\nCOM_Logging = nein\r\n\r\n"},
        {"comments, junk, a new section in its own case, a section without ]",
         "; Kommentar\r\n// auch einer\r\nirgendwas ohne Gleichheitszeichen\r\n[Neue "
         "Sektion]\r\nSchluessel=Wert\r\n"
         "[Kaputt\r\nVerloren=1\r\n",
         kSettings + "[Neue Sektion]\r\nSchluessel=Wert\r\n\r\n"},
        {"section name as it stands up to the first ]", "[Zwei]Sektionen]\r\nA=1\r\n",
         kSettings + "[Zwei]\r\nA=1\r\n\r\n"},
        {"Windows-1252 text, lines ending in LF only",
         "[Programm]\nGer\xe4t=\xd6"
         "fen 1\n",
         kPath + "[PROGRAMM]\r\nCOM_Logging=ja\r\nDebugModus=nein\r\nGer\xe4t=\xd6"
                 "fen 1\r\n\r\n"},
    };
    for (const TUpdateCase &c : cases) {
        WriteFile(IniFileName, kSettings);
        QDir(Configpath + QStringLiteral("/UPDATES")).removeRecursively();
        WriteFile(updateFile(), c.Update);
        ApplyIniUpdate();
        EXPECT_EQ(ReadFile(IniFileName), c.Expected) << c.Name;
        EXPECT_FALSE(QFileInfo::exists(updateFile())) << c.Name;
        EXPECT_EQ(ReadFile(archive(1)), c.Update) << c.Name;
        ASSERT_TRUE(ProgramIni) << c.Name << ": the new copy is the program's";
        EXPECT_EQ(ProgramIni->toBytes(), c.Expected) << c.Name;
    }
    EXPECT_TRUE(boxes.Boxes.isEmpty());
}

// The old trimmed-key entry stays first, so it is the one found once the file is read again.
TEST_F(IniUpdate, ASecondEntryUnderABlankedKeyDoesNotWin)
{
    WriteFile(updateFile(), "[Programm]\r\nCOM_Logging = nein\r\n");
    ApplyIniUpdate();
    IniClose();
    EXPECT_EQ(IniReadString(QStringLiteral("PROGRAMM"), QStringLiteral("COM_Logging"), QString()), "ja");
}

TEST_F(IniUpdate, NoUpdateFileTouchesNothing)
{
    const QDateTime before = QFileInfo(IniFileName).lastModified();
    ApplyIniUpdate();
    EXPECT_FALSE(QFileInfo::exists(Configpath + QStringLiteral("/UPDATES")));
    EXPECT_EQ(ReadFile(IniFileName), kSettings);
    EXPECT_EQ(QFileInfo(IniFileName).lastModified(), before);
    EXPECT_FALSE(ProgramIni);
}

TEST_F(IniUpdate, GapsInTheArchiveAreFilledFirst)
{
    WriteFile(archive(1), "eins");
    WriteFile(archive(3), "drei");
    WriteFile(updateFile(), "[Programm]\r\nNeu=2\r\n");
    ApplyIniUpdate();
    EXPECT_EQ(archived(), QStringList({"Update_001.INI", "Update_002.INI", "Update_003.INI"}));
    EXPECT_EQ(ReadFile(archive(2)), "[Programm]\r\nNeu=2\r\n");
    EXPECT_EQ(ReadFile(archive(3)), "drei");

    WriteFile(updateFile(), "[Programm]\r\nNeu=4\r\n");
    ApplyIniUpdate();
    EXPECT_EQ(ReadFile(archive(4)), "[Programm]\r\nNeu=4\r\n");
    EXPECT_EQ(IniReadString(QStringLiteral("PROGRAMM"), QStringLiteral("Neu"), QString()), "4");
}

// With every name taken the search ends after Update_999.INI: one notice for the run, the update stays
// in place for the operator, and no archived file is overwritten.
TEST_F(IniUpdate, AFullArchiveLeavesTheUpdateInPlaceWithOneNotice)
{
    for (int n = 1; n <= 999; ++n)
        WriteFile(archive(n), QByteArray::number(n));
    WriteFile(updateFile(), "DEL_SECTION PATH\r\n");
    TDialogAnswerer answerer([](const TSeenDialog &, int) { return QStringLiteral("OKBtn"); });
    for (int i = 0; i < 3; ++i) {
        ApplyIniUpdate();
        IniOpen();
    }
    ASSERT_EQ(answerer.Seen.size(), 1);
    EXPECT_EQ(answerer.Seen[0].Caption, "Hinweis");
    EXPECT_TRUE(answerer.Seen[0].Text.startsWith(updateFile() + "\nwird nicht übernommen"))
        << answerer.Seen[0].Text.toStdString();
    EXPECT_EQ(ReadFile(updateFile()), "DEL_SECTION PATH\r\n");
    EXPECT_EQ(ReadFile(IniFileName), kSettings);
    EXPECT_EQ(ReadFile(archive(100)), "100");
    EXPECT_EQ(archived().size(), 999);
}

// A read-only settings folder cannot take the archive: the update is applied all the same (the settings
// file written where it stands), with one notice for the run that names the reason (also while the notice
// itself writes the program's first log line, which reads the settings), and not again in this run.
TEST_F(IniUpdate, AReadOnlySettingsFolderStillGetsTheUpdate)
{
    InstallIniUpdateMerge(true);
    WriteFile(updateFile(), "[Programm]\r\nNeu=1\r\n");
    lock(Configpath, 0555);
    TDialogAnswerer answerer([](const TSeenDialog &, int) { return QStringLiteral("OKBtn"); },
                             [](int) { IniOpen(); });
    for (int i = 0; i < 3; ++i)
        IniReadString(QStringLiteral("PROGRAMM"), QStringLiteral("COM_Logging"), QString());
    ASSERT_EQ(answerer.Seen.size(), 1);
    EXPECT_TRUE(answerer.Seen[0].Text.startsWith(
        updateFile() + "\nwurde übernommen, konnte aber nicht archiviert werden: keine Schreibrechte"))
        << answerer.Seen[0].Text.toStdString();
    EXPECT_TRUE(QFileInfo::exists(updateFile()));
    EXPECT_EQ(ReadFile(IniFileName), "[PATH]\r\nDatapath=C:/ZARV/Data\r\nExportpath=C:/ZARV/Export\r\n\r\n"
                                     "[PROGRAMM]\r\nCOM_Logging=ja\r\nDebugModus=nein\r\nNeu=1\r\n\r\n");
    EXPECT_TRUE(boxes.Boxes.isEmpty());

    // Not applied a second time in the same run: a key changed since stays as it is.
    IniWriteString(QStringLiteral("PROGRAMM"), QStringLiteral("Neu"), QStringLiteral("2"));
    IniOpen();
    EXPECT_EQ(IniReadString(QStringLiteral("PROGRAMM"), QStringLiteral("Neu"), QString()), "2");
}

// The update stays in a read-only folder and is applied again at every start: what its first application
// left stays, a rename included.
TEST_F(IniUpdate, AnUpdateLeftInPlaceKeepsWhatItsFirstStartMade)
{
    WriteFile(updateFile(), "REN_KEY PATH,Datapath,Datenpfad\r\nDEL_KEY PROGRAMM,DebugModus\r\n"
                            "[Programm]\r\nNeu=1\r\n");
    lock(Configpath, 0555);
    const QByteArray applied = "[PATH]\r\nExportpath=C:/ZARV/Export\r\nDatenpfad=C:/ZARV/Data\r\n\r\n"
                               "[PROGRAMM]\r\nCOM_Logging=ja\r\nNeu=1\r\n\r\n";
    TDialogAnswerer answerer([](const TSeenDialog &, int) { return QStringLiteral("OKBtn"); });
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        ProgramIni.reset();
        ResetIniUpdateNotices();
        InstallIniUpdateMerge(true);
        IniOpen();
        EXPECT_TRUE(QFileInfo::exists(updateFile()));
        EXPECT_EQ(ReadFile(IniFileName), applied);
        EXPECT_EQ(IniReadString(QStringLiteral("PATH"), QStringLiteral("Datenpfad"), QString()),
                  "C:/ZARV/Data");
    }
    EXPECT_TRUE(boxes.Boxes.isEmpty());
}

// Only a file is applied. A symbolic link or a folder in its place waits, and the notice says what it is
// instead of blaming the rights.
TEST_F(IniUpdate, ALinkOrAFolderInPlaceOfTheUpdateIsNamedAsWhatItIs)
{
    struct Case
    {
        const char *Name;
        const char *Reason;
    };
    for (const Case &c : {Case{"link", "ist eine symbolische Verknüpfung, keine Datei"},
                          Case{"folder", "ist ein Verzeichnis, keine Datei"}}) {
        SCOPED_TRACE(c.Name);
        ProgramIni.reset();
        ResetIniUpdateNotices();
        WriteFile(IniFileName, kSettings);
        const QString real = Configpath + QStringLiteral("/../elsewhere.ini");
        WriteFile(real, "[Programm]\r\nNeu=1\r\n");
        if (QByteArray(c.Name) == "link")
            ASSERT_TRUE(QFile::link(real, updateFile()));
        else
            ASSERT_TRUE(QDir().mkpath(updateFile()));
        InstallIniUpdateMerge(true);
        TDialogAnswerer answerer([](const TSeenDialog &, int) { return QStringLiteral("OKBtn"); });
        IniOpen();
        IniOpen();
        ASSERT_EQ(answerer.Seen.size(), 1);
        EXPECT_EQ(answerer.Seen[0].Text,
                  updateFile() + QStringLiteral("\nwird nicht übernommen: ") + QString::fromUtf8(c.Reason));
        EXPECT_EQ(ReadFile(IniFileName), kSettings);
        EXPECT_TRUE(archived().isEmpty());
        QFile::remove(updateFile());
        QDir().rmdir(updateFile());
    }
}

// An editor that saves the update as UTF-8 with a byte-order mark: the first line, a section header, and
// every key under it count, and the umlaut arrives in the settings file's own code page.
TEST_F(IniUpdate, AByteOrderMarkCostsNoLine)
{
    InstallIniUpdateMerge(true);
    WriteFile(updateFile(), "\xEF\xBB\xBF[Programm]\r\nStation=Prüfstand 2\r\n");
    IniOpen();
    EXPECT_EQ(ReadFile(IniFileName), "[PATH]\r\nDatapath=C:/ZARV/Data\r\nExportpath=C:/ZARV/Export\r\n\r\n"
                                     "[PROGRAMM]\r\nCOM_Logging=ja\r\nDebugModus=nein\r\n"
                                     "Station=Pr\xFC"
                                     "fstand 2\r\n\r\n");
    EXPECT_EQ(archived(), QStringList({"Update_001.INI"}));
}

// A settings file that cannot be written (the disk is full): the client and the administration program
// report it as a failed open; the update goes back to UPDATE.INI, is not tried again in this run, and the
// next start applies it exactly once (a second rename would empty the key).
TEST_F(IniUpdate, AFailedWriteLeavesTheUpdateForTheNextStart)
{
    const QByteArray update = "REN_KEY PATH,Datapath,Datenpfad\r\n";
    for (bool client : {true, false}) {
        SCOPED_TRACE(client ? "client" : "evaluation");
        boxes.Boxes.clear();
        ProgramIni.reset();
        ResetIniUpdateNotices();
        WriteFile(IniFileName, kSettings);
        QDir(Configpath + QStringLiteral("/UPDATES")).removeRecursively();
        WriteFile(updateFile(), update);
        InstallIniUpdateMerge(client);
        {
            TFileSizeLimit full(32);
            IniOpen();
            IniOpen();
        }
        if (client) {
            ASSERT_EQ(boxes.Boxes.size(), 1);
            EXPECT_EQ(boxes.Boxes[0].Text, "Fehler beim Öffnen von " + IniFileName);
            EXPECT_EQ(boxes.Boxes[0].Icon, TMsgIcon::Information);
        } else {
            EXPECT_TRUE(boxes.Boxes.isEmpty());
        }
        EXPECT_EQ(ReadFile(updateFile()), update);
        EXPECT_TRUE(archived().isEmpty());
        EXPECT_EQ(ReadFile(IniFileName), kSettings);
        // Nothing of the update is left in the program's copy for a later write to carry out.
        if (ProgramIni) {
            EXPECT_EQ(ProgramIni->toBytes(), kSettings);
        }

        ProgramIni.reset();
        ResetIniUpdateNotices();
        InstallIniUpdateMerge(client);
        IniOpen();
        IniOpen();
        EXPECT_EQ(IniReadString(QStringLiteral("PATH"), QStringLiteral("Datenpfad"), QString()),
                  "C:/ZARV/Data");
        EXPECT_EQ(archived(), QStringList({"Update_001.INI"}));
        EXPECT_FALSE(QFileInfo::exists(updateFile()));
    }
}

// Several programs start at the same moment and find one update: exactly one applies it.
TEST_F(IniUpdate, ProgramsStartingAtOnceApplyTheUpdateExactlyOnce)
{
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        WriteFile(IniFileName, kSettings);
        QDir(Configpath + QStringLiteral("/UPDATES")).removeRecursively();
        WriteFile(archive(1), "schon da");
        WriteFile(updateFile(), "REN_KEY PATH,Datapath,Datenpfad\r\n");
        const QString go = Configpath + QStringLiteral("/../go") + QString::number(round);
        std::vector<std::unique_ptr<QProcess>> programs;
        for (int i = 0; i < 6; ++i) {
            auto p = std::make_unique<QProcess>();
            p->start(QStringLiteral(ZARV_UPDATE_CLAIMER), {Configpath, go});
            ASSERT_TRUE(p->waitForStarted(5000));
            programs.push_back(std::move(p));
        }
        WriteFile(go, "");
        int applied = 0;
        for (auto &p : programs) {
            ASSERT_TRUE(p->waitForFinished(20000));
            const QByteArray out = p->readAllStandardOutput().trimmed();
            EXPECT_TRUE(out == "applied" || out == "none") << out.constData();
            applied += out == "applied";
        }
        EXPECT_EQ(applied, 1);
        EXPECT_EQ(archived(), QStringList({"Update_001.INI", "Update_002.INI"}));
        EXPECT_FALSE(QFileInfo::exists(updateFile()));
        EXPECT_EQ(ReadFile(IniFileName),
                  "[PATH]\r\nExportpath=C:/ZARV/Export\r\nDatenpfad=C:/ZARV/Data\r\n\r\n" + kProgramm);
    }
}

// The merge logs before the start knows the log folder: its line waits in the queue and goes, with the
// rest of the run's log and the day's settings snapshot, into CommonAppPath, never into "/".
TEST_F(IniUpdate, APendingUpdateAtStartLogsIntoTheLogFolder)
{
    CloseLogFile();
    CommonAppPath.clear();
    TStartupFixture fixture;
    fixture.writeIni(
        "[PATH]\r\nDatapath=" + fixture.appPath().toUtf8() +
        "/Daten\r\n\r\n[PROGRAMM]\r\nCOM_Logging=ja\r\n\r\n[ZARVClient]\r\nIPAdresse=127.0.0.1\r\n");
    WriteFile(fixture.configPath() + QStringLiteral("/UPDATE.INI"), "[Programm]\r\nHintdauer=1234\r\n");
    InstallIniUpdateMerge(true);
    ASSERT_TRUE(fixture.start(QStringLiteral("ZARVClient")));
    ASSERT_FALSE(CommonAppPath.isEmpty());
    WriteLog(QStringLiteral("TEST"), QStringLiteral("nach dem Start"));
    ASSERT_TRUE(LogFile);
    FlushLog();
    const QString log = LogFile->FileName();
    EXPECT_EQ(QFileInfo(log).absolutePath(), QFileInfo(CommonAppPath).absoluteFilePath());
    const QByteArray text = ReadFile(log);
    EXPECT_TRUE(text.contains("Update \xFC"
                              "bernommen"))
        << text.constData();
    EXPECT_TRUE(text.contains("nach dem Start"));
    const QStringList snapshots =
        QDir(CommonAppPath).entryList({QStringLiteral("*_Quendrix_*.ini")}, QDir::Files);
    ASSERT_EQ(snapshots.size(), 1);
    EXPECT_TRUE(ReadFile(CommonAppPath + QLatin1Char('/') + snapshots[0]).contains("Hintdauer=1234"));
    SetIniOpenMerge(nullptr);
    CloseLogFile();
}

// The merge in the start-up: the client and the administration program merge again at every IniOpen,
// the evaluation program only once, while it starts.
TEST_F(IniUpdate, MergedAtStartAndAtEveryOpenWhereTheProgramWantsIt)
{
    for (bool everyOpen : {true, false}) {
        SCOPED_TRACE(everyOpen ? "client" : "evaluation");
        TStartupFixture fixture;
        fixture.writeIni("[PATH]\r\nDatapath=" + fixture.appPath().toUtf8() +
                         "/Daten\r\n\r\n[ZARVClient]\r\nIPAdresse=127.0.0.1\r\n");
        WriteFile(fixture.configPath() + QStringLiteral("/UPDATE.INI"), "[Programm]\r\nHintdauer=1234\r\n");
        InstallIniUpdateMerge(everyOpen);
        ASSERT_TRUE(fixture.start(everyOpen ? QStringLiteral("ZARVClient") : QStringLiteral("ZARVAusw")));
        EXPECT_EQ(Hintdauer, 1234) << "applied before the settings were read";
        EXPECT_FALSE(QFileInfo::exists(fixture.configPath() + QStringLiteral("/UPDATE.INI")));

        WriteFile(fixture.configPath() + QStringLiteral("/UPDATE.INI"), "[Programm]\r\nSpaeter=ja\r\n");
        const QString later =
            IniReadString(QStringLiteral("PROGRAMM"), QStringLiteral("Spaeter"), QStringLiteral("-"));
        EXPECT_EQ(later, everyOpen ? "ja" : "-");
        EXPECT_EQ(QFileInfo::exists(fixture.configPath() + QStringLiteral("/UPDATE.INI")), !everyOpen);
        SetIniOpenMerge(nullptr);
        ResetIniUpdateNotices();
    }
}

// Settings written inside a batch have not reached the file yet when an update is merged: they are kept,
// and the update applies on top of them.
TEST_F(IniUpdate, SettingsOfAnOpenBatchSurviveTheMerge)
{
    InstallIniUpdateMerge(true);
    {
        TIniBatch batch;
        IniWriteString(QStringLiteral("PROGRAMM"), QStringLiteral("Fenster"), QStringLiteral("offen"));
        WriteFile(updateFile(), "[Programm]\r\nNeu=1\r\n");
        EXPECT_EQ(IniReadString(QStringLiteral("PROGRAMM"), QStringLiteral("Neu"), QString()), "1");
        IniWriteString(QStringLiteral("PROGRAMM"), QStringLiteral("Danach"), QStringLiteral("ja"));
    }
    EXPECT_EQ(
        ReadFile(IniFileName),
        kPath +
            "[PROGRAMM]\r\nCOM_Logging=ja\r\nDebugModus=nein\r\nFenster=offen\r\nNeu=1\r\nDanach=ja\r\n\r\n");
}
