/*
 * Runs the program start-up, XRInitStartup, either directly or through TStartupFixture, and checks
 * the global state it leaves behind. That state covers the path globals, the INI defaults it
 * writes, the single-instance lock, the message boxes caught by a recording handler, and the
 * separators and boolean words it sets. Each test builds its own fixture, so one case's files and
 * globals do not reach the next. The settings are reread from disk through iniValue to see what
 * the start-up actually wrote. The last test checks DelayMs on its own, for event processing and
 * for CPU use.
 */
#include "startupfixture.h"
#include "testapp.h"
#include "xrinit.h"
#include "xrlib_ini.h"
#include "xrlib_str.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Loads a fresh TIniCopy of the file on disk, so the result shows what was written rather than
// what the program holds in memory. An absent key comes back as "<missing>", which lets the tables
// below assert that a key must not be written.
QString iniValue(const QString &file, const char *section, const char *key)
{
    TIniCopy copy(file);
    copy.load();
    return copy.readString(QString::fromLatin1(section), QString::fromLatin1(key),
                           QStringLiteral("<missing>"));
}

TEST(Startup, MissingIniAndIgnoreWritesEveryDefault)
{
    TStartupFixture fx;
    fx.Boxes.AbortIgnoreAnswer = TMsgResult::Ignore;
    // The counter is taken before start, so the difference counts only the writes the start-up
    // makes.
    const quint64 writesBefore = TIniCopy::fileWrites();
    ASSERT_TRUE(fx.start());
    // Every default of the start-up reaches the file, in one write.
    EXPECT_EQ(TIniCopy::fileWrites() - writesBefore, 1u);
    // Only the missing-file prompt may appear; the fixture answers it with Ignore, and any further
    // box would be another start-up check failing.
    ASSERT_EQ(fx.Boxes.Boxes.size(), 1);
    EXPECT_EQ(fx.Boxes.Boxes[0].Text, QStringLiteral("INI-File nicht gefunden. Programm wird beendet."));
    EXPECT_EQ(fx.Boxes.Boxes[0].Buttons, TMsgButtons::AbortIgnore);

    EXPECT_EQ(AppName, QStringLiteral("ZARVCLIENT"));
    EXPECT_EQ(AppPath, fx.appPath());
    EXPECT_EQ(XRSOFTPath, QFileInfo(fx.appPath()).absolutePath());
    EXPECT_EQ(Configpath, fx.appPath() + QStringLiteral("/Config"));
    EXPECT_EQ(CommonfilePath, XRSOFTPath + QStringLiteral("/Gemeinsame Dateien"));
    EXPECT_EQ(CommonAppPath, CommonfilePath + QStringLiteral("/ZARVCLIENT"));
    EXPECT_EQ(Datapath, AppPath + QStringLiteral("/Data"));
    // Each of these folders must exist on disk, not merely be assigned to its global.
    for (const QString &p : {Datapath, Exportpath, CommonAppPath, Temppath, Archivpath, Resourcepath})
        EXPECT_TRUE(QFileInfo(p).isDir()) << p.toStdString();
    EXPECT_TRUE(Produkinfo.startsWith(ProductName() + QStringLiteral(" (build ") + FileVersion()));
    EXPECT_TRUE(Produkinfo.endsWith(QStringLiteral(" ©quendrix elektronik)")));

    const QString ini = fx.iniPath();
    // Each row pairs a section and key with the text the start-up must leave in the file. A
    // "<missing>" row asserts a key that must not be written at all.
    struct Expect
    {
        const char *section;
        const char *key;
        const char *value;
    } expects[] = {
        {"PROGRAMM", "DebugModus", "false"},          {"PROGRAMM", "COM_Logging", "true"},
        {"PROGRAMM", "CSV_Kommazeichen_Wert", "44"},  {"PROGRAMM", "CSV_Trennzeichen_Wert", "59"},
        {"PROGRAMM", "CSV_Dateierweiterung", "csv"},  {"PROGRAMM", "Hintdauer", "5000"},
        {"PROGRAMM", "KundenProgrammHeader", "_"},    {"PROGRAMM", "Localized_Boolean", "true"},
        {"PROGRAMM", "Version", "<missing>"},         {"PROGRAMM", "OemLogo", "<missing>"},
        {"STRING_CONSTANTS", "Wahr_String", "ja"},    {"STRING_CONSTANTS", "fail_String", "fail"},
        {"EXTERNEPROGRAMME", "MS-Word", "<missing>"},
    };
    for (const Expect &e : expects)
        EXPECT_EQ(iniValue(ini, e.section, e.key), QString::fromUtf8(e.value)) << e.key;
    // The file was created from defaults, so the Datapath key holds the same text as the global.
    EXPECT_EQ(iniValue(ini, "PATH", "Datapath"), Datapath);
    EXPECT_TRUE(Localized_Boolean);
    EXPECT_EQ(BoolToText(true), QStringLiteral("ja"));
    EXPECT_EQ(ListSeparator(), QLatin1Char(';'));
    EXPECT_EQ(ProgramIni, nullptr); // closed again at the end of the start-up
    // The system folders are registered; one that the platform cannot name is an empty text.
    ASSERT_NE(FindVariable(QStringLiteral("SystemPath.ProfileFolder")), nullptr);
    EXPECT_EQ(FindVariable(QStringLiteral("SystemPath.Windows"))->Value.toString(), QString());
}

TEST(Startup, MissingIniAndAbortEnds)
{
    TStartupFixture fx;
    fx.Boxes.AbortIgnoreAnswer = TMsgResult::Abort;
    EXPECT_FALSE(fx.start());
    EXPECT_FALSE(QFile::exists(fx.iniPath()));
}

TEST(Startup, SecondInstanceIsRefusedUnlessStartedWithParameters)
{
    TStartupFixture first;
    // A file holding only an empty PROGRAMM section avoids the missing-file box, so the first
    // start succeeds silently.
    first.writeIni("[PROGRAMM]\r\n");
    ASSERT_TRUE(first.start());
    // The lock is per program name and folder; a second program in the same lock folder must be refused.
    TStartupSpec spec;
    // The path is built so that it names the same lock folder as the first start; the refusal
    // below depends on that.
    spec.ExecutablePath = first.appPath() + QStringLiteral("/ZARVClient");
    spec.CurrentFolder = first.appPath();
    spec.LockFolder = QFileInfo(first.appPath()).absolutePath() + QStringLiteral("/../lock");
    spec.LockFolder = QDir::cleanPath(spec.LockFolder);
    TRecordingBoxes second;
    // A fresh recorder means only the second start's boxes are counted.
    SetMessageBoxHandler(&second);
    EXPECT_FALSE(XRInitStartup(spec));
    ASSERT_EQ(second.Boxes.size(), 1);
    EXPECT_EQ(second.Boxes[0].Text, QStringLiteral("ZARVCLIENT läuft bereits auf diesem Rechner"));
    // With a start parameter the same program may run again, as the success on the next line
    // shows.
    spec.Arguments = {QStringLiteral("Station2")};
    EXPECT_TRUE(XRInitStartup(spec));
    // The first fixture's recorder is handed back as the handler before that fixture is destroyed.
    SetMessageBoxHandler(&first.Boxes);
}

TEST(Startup, PathRulesAndMacros)
{
    TStartupFixture fx;
    // $APPPATH and $DATAPATH must expand; setting both separator codes to 46 makes them collide;
    // COM_Logging=nein must read as false. The section is spelled "Programm" to show that section
    // names match without regard to case.
    fx.writeIni(
        "[Path]\r\nDatapath=$APPPATH/Daten\r\nCommonAppPath=$DATAPATH/Log\r\nExportpath=$WINDOWSTEMP/x\r\n"
        "[Programm]\r\nCSV_Kommazeichen_Wert=46\r\nCSV_Trennzeichen_Wert=46\r\nCOM_Logging=nein\r\n");
    // ZARVAusw under the evaluation name rule: AppName comes out upper-cased and Produkinfo ends
    // without the © sign.
    ASSERT_TRUE(fx.start(QStringLiteral("ZARVAusw"), {}, TNameRule::Evaluation));
    EXPECT_EQ(Datapath, AppPath + QStringLiteral("/Daten"));
    // $DATAPATH expands to the already expanded Datapath, so PATH keys are resolved in file order.
    EXPECT_EQ(CommonAppPath, AppPath + QStringLiteral("/Daten/Log"));
    // The system folders are registered after the PATH keys, so their macros stay unexpanded there.
    EXPECT_EQ(Exportpath, QStringLiteral("$WINDOWSTEMP/x"));
    // The file keeps the macro text; only the global carries the expansion.
    EXPECT_EQ(iniValue(fx.iniPath(), "Path", "Datapath"), QStringLiteral("$APPPATH/Daten"));
    EXPECT_EQ(DecimalSeparator(), QLatin1Char('.'));
    EXPECT_NE(ListSeparator(), DecimalSeparator());
    EXPECT_FALSE(COM_Logging);
    EXPECT_EQ(FloatToStrDec(1.5, 1), QStringLiteral("1.5"));
    EXPECT_TRUE(Produkinfo.endsWith(QStringLiteral(" quendrix elektronik)")));
    EXPECT_FALSE(Produkinfo.endsWith(QStringLiteral("©quendrix elektronik)")));
    EXPECT_EQ(AppName, QStringLiteral("ZARVAUSW"));
}

TEST(Startup, DesktopFolderIsRefusedButOnlyInThatSpelling)
{
    // Only the exact spelling "Desktop" is refused, and "desktop" starts normally; the loop checks
    // both and expects the box only for the first.
    for (const char *folder : {"Desktop", "desktop"}) {
        TStartupFixture fx;
        TStartupSpec spec;
        const QString app =
            fx.appPath() + QLatin1Char('/') + QString::fromLatin1(folder) + QStringLiteral("/ZARV");
        QDir().mkpath(app + QStringLiteral("/Config"));
        // An existing but empty INI file rules out the missing-file box, so the only possible box
        // is the Desktop refusal.
        QFile(app + QStringLiteral("/Config/QUENDRIX.INI")).open(QIODevice::WriteOnly);
        spec.ExecutablePath = app + QStringLiteral("/ZARVClient");
        spec.CurrentFolder = app;
        spec.LockFolder = fx.appPath() + QStringLiteral("/lock");
        const bool upper = QByteArray(folder) == "Desktop";
        EXPECT_EQ(XRInitStartup(spec), !upper) << folder;
        if (upper) {
            EXPECT_EQ(fx.Boxes.texts(), QStringList{QStringLiteral("Startpfad (Desktop) nicht erlaubt")});
        }
    }
}

TEST(Startup, ShortCurrentFolderUsesTheExecutablesFolder)
{
    TStartupFixture fx;
    TStartupSpec spec;
    spec.ExecutablePath = fx.appPath() + QStringLiteral("/ZARVAdmin");
    // A current folder of "/" is not taken as the program folder; AppPath falls back to the
    // executable's folder.
    spec.CurrentFolder = QStringLiteral("/");
    spec.LockFolder = fx.appPath() + QStringLiteral("/lock");
    fx.writeIni("[PROGRAMM]\r\n");
    ASSERT_TRUE(XRInitStartup(spec));
    EXPECT_EQ(AppPath, fx.appPath());
}

TEST(Startup, JunkSettingsStillStart)
{
    TStartupFixture fx;
    // An unclosed section header, a non-numeric Hintdauer, a negative comma code and 5000 stray
    // high bytes must not stop the start-up.
    fx.writeIni(
        QByteArray("\xFF\xFE junk\r\n[PATH\r\n[PROGRAMM]\r\nHintdauer=viel\r\nCSV_Kommazeichen_Wert=-3\r\n") +
        QByteArray(5000, '\x9F') + "\r\n");
    ASSERT_TRUE(fx.start());
    // "viel" is not a number, so the default 5000 is used and written back to the file, as checked
    // below.
    EXPECT_EQ(Hintdauer, 5000);
    // The code -3 is rejected, which leaves the default decimal separator ','.
    EXPECT_EQ(DecimalSeparator(), QLatin1Char(','));
    EXPECT_EQ(iniValue(fx.iniPath(), "PROGRAMM", "Hintdauer"), QStringLiteral("5000"));
}

TEST(Startup, DelayProcessesEventsWithoutSpinning)
{
    // The timer below needs a running core application so that DelayMs has an event loop to serve.
    TestApp(TTestAppKind::Core);
    bool fired = false;
    // This 10 ms timer can only fire if DelayMs processes events during its 60 ms wait.
    QTimer::singleShot(10, [&] { fired = true; });
    QElapsedTimer wall;
    wall.start();
    const clock_t cpuStart = clock();
    DelayMs(60);
    // clock() counts CPU time; dividing by CLOCKS_PER_SEC and scaling by 1000 gives ms. For
    // example, 20000 ticks at 1000000 per second is 20 ms.
    const double cpuMs = double(clock() - cpuStart) * 1000.0 / CLOCKS_PER_SEC;
    EXPECT_TRUE(fired);
    EXPECT_GE(wall.elapsed(), 59);
    EXPECT_LT(cpuMs, 40.0); // a busy loop would burn the whole wait
    wall.restart();
    DelayMs(0);
    // No wait at all; the bound only leaves room for the scheduler of a busy machine.
    EXPECT_LT(wall.elapsed(), 25);
}

} // namespace
