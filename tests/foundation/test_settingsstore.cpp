/*
 * Tests the settings store, whose IniRead*, IniWrite* and batch calls work on the global copy
 * ProgramIni of the file named by IniFileName, against a file in a fresh temporary folder. Reads
 * write their default back when the key is missing or unusable. Typed reads repair bad values, and
 * the copy keeps the lines it does not understand. Failures are reported through the recording
 * message box handler. The tests also cover the variable registry behind path macros and batches
 * that merge many changes into one file write.
 */
#include "startupfixture.h"
#include "xrlib_ini.h"
#include "xrlib_str.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

#include <sys/resource.h>

namespace {

// Each test gets its own empty folder, and the store's globals are reset on both sides, so a
// ProgramIni left open by one test is never seen by the next.
class SettingsStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TStartupFixture::resetGlobals();
        SetMessageBoxHandler(&boxes);
        SettingsStoreInit();
        // The file does not exist yet, so the first read of a test creates it.
        IniFileName = dir.path() + QStringLiteral("/QUENDRIX.INI");
    }
    void TearDown() override
    {
        // The handler points at boxes, a member that dies with the fixture, so it is removed
        // before that.
        SetMessageBoxHandler(nullptr);
        TStartupFixture::resetGlobals();
    }
    void writeFile(const QByteArray &content)
    {
        QFile f(IniFileName);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(content);
    }
    QByteArray file() const
    {
        QFile f(IniFileName);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    // Reads through a separate TIniCopy loaded from disk, so the result shows the file and not
    // ProgramIni's memory. "<missing>" tells an absent key from an empty value.
    QString value(const char *section, const char *key)
    {
        TIniCopy copy(IniFileName);
        copy.load();
        return copy.readString(QString::fromLatin1(section), QString::fromLatin1(key),
                               QStringLiteral("<missing>"));
    }

    QTemporaryDir dir;
    TRecordingBoxes boxes;
};

// Section names are matched without regard to case. A new section is written in upper case, and an
// empty default is never written back.
TEST_F(SettingsStore, TextReadsWriteBackOnlyTheDefault)
{
    EXPECT_EQ(IniReadString(QStringLiteral("Programm"), QStringLiteral("Ext"), QStringLiteral("csv")),
              QStringLiteral("csv"));
    EXPECT_EQ(file(), QByteArray("[PROGRAMM]\r\nExt=csv\r\n\r\n"));
    EXPECT_EQ(IniReadString(QStringLiteral("Programm"), QStringLiteral("Leer"), QString()), QString());
    EXPECT_EQ(value("PROGRAMM", "Leer"), QStringLiteral("<missing>"));

    // Closing drops ProgramIni, so the next read loads the file that was written behind the
    // store's back.
    IniClose();
    writeFile("[Programm]\r\nExt=CSV\r\nOther=xls\r\n");
    EXPECT_EQ(IniReadString(QStringLiteral("PROGRAMM"), QStringLiteral("ext"), QStringLiteral("csv")),
              QStringLiteral("CSV"));
    // The existing section keeps its spelling, the key the case it was stored with.
    EXPECT_EQ(file(), QByteArray("[Programm]\r\nExt=CSV\r\nOther=xls\r\n\r\n"));
    // An empty stored value is the empty text, not the default.
    IniWriteString(QStringLiteral("Programm"), QStringLiteral("Empty"), QString());
    EXPECT_EQ(IniReadString(QStringLiteral("Programm"), QStringLiteral("Empty"), QStringLiteral("x")),
              QString());
}

// Each typed read either keeps the stored text or replaces unusable text with its default, and
// value() shows which one happened.
TEST_F(SettingsStore, TypedReadsAndTheirRepairs)
{
    writeFile(
        "[A]\r\nZero=007\r\nJunk=abc\r\nEmpty=\r\nHex=$10\r\nJa=Ja\r\nBlank=\r\nF1=abc\r\nF2=\r\nC1=255\r\n"
        "C2=nonsense\r\nC3=$00FF8000\r\nR=10,20\r\n");
    // With this set, a new bool default is written as "ja", which is checked further down.
    Localized_Boolean = true;
    // For each key: the default passed, the result expected and the text in the file afterwards.
    // For example, "abc" reads as the default 3 and is replaced by "3", while "007" reads as 7 and
    // stays "007".
    struct IntCase
    {
        const char *key;
        int def;
        int result;
        const char *stored;
    } ints[] = {{"Zero", 7, 7, "007"},
                {"Junk", 3, 3, "3"},
                {"Empty", 4, 4, "4"},
                {"Hex", 0, 16, "$10"},
                {"New", 9, 9, "9"}};
    for (const IntCase &c : ints) {
        EXPECT_EQ(IniReadInteger(QStringLiteral("a"), QString::fromLatin1(c.key), c.def), c.result) << c.key;
        EXPECT_EQ(value("A", c.key), QString::fromLatin1(c.stored)) << c.key;
    }
    EXPECT_TRUE(IniReadBool(QStringLiteral("A"), QStringLiteral("Ja"), true));
    EXPECT_EQ(value("A", "Ja"), QStringLiteral("Ja"));
    EXPECT_FALSE(IniReadBool(QStringLiteral("A"), QStringLiteral("Blank"), true));
    EXPECT_EQ(value("A", "Blank"), QString());
    EXPECT_TRUE(IniReadBool(QStringLiteral("A"), QStringLiteral("NewBool"), true));
    EXPECT_EQ(value("A", "NewBool"), QStringLiteral("ja"));

    EXPECT_DOUBLE_EQ(IniReadFloat(QStringLiteral("A"), QStringLiteral("F1"), 0.5), 0.5);
    EXPECT_EQ(value("A", "F1"), QStringLiteral("abc"));
    EXPECT_DOUBLE_EQ(IniReadFloat(QStringLiteral("A"), QStringLiteral("F2"), 0.5), 0.0);
    EXPECT_EQ(value("A", "F2"), QString());
    EXPECT_DOUBLE_EQ(IniReadFloat(QStringLiteral("A"), QStringLiteral("F3"), 0.5), 0.5);
    EXPECT_EQ(value("A", "F3"), QStringLiteral("0,5"));

    EXPECT_EQ(IniReadColor(QStringLiteral("A"), QStringLiteral("C1"), 0x0000FF), 0x0000FF);
    EXPECT_EQ(value("A", "C1"), QStringLiteral("clRed"));
    EXPECT_EQ(IniReadColor(QStringLiteral("A"), QStringLiteral("C2"), 0x00FF00), 0x00FF00);
    EXPECT_EQ(value("A", "C2"), QStringLiteral("clLime"));
    EXPECT_EQ(IniReadColor(QStringLiteral("A"), QStringLiteral("C3"), 0), 0x00FF8000);
    EXPECT_EQ(value("A", "C3"), QStringLiteral("$00FF8000"));
    EXPECT_EQ(IniReadColor(QStringLiteral("A"), QStringLiteral("C4"), 0x123456), 0x123456);
    EXPECT_EQ(value("A", "C4"), QStringLiteral("$00123456"));

    EXPECT_EQ(IniReadRect(QStringLiteral("A"), QStringLiteral("R")), (TRect{10, 20, 0, 0}));
    EXPECT_EQ(IniReadRect(QStringLiteral("A"), QStringLiteral("R2")), (TRect{0, 0, 0, 0}));
    EXPECT_EQ(value("A", "R2"), QStringLiteral("0,0,0,0"));
}

// Text before the first section is dropped at the first write. Keys and values are trimmed, the
// first duplicate key wins, and lines without "=" and the broken header stay as they are. A blank
// line is put before each header, and 8-bit bytes are read as Windows-1252 and written back
// unchanged.
TEST_F(SettingsStore, FileRulesOfTheCopy)
{
    // Junk, comments, lines before the first section, a missing "]", duplicates, long lines, 8-bit text.
    QByteArray content =
        "vorher=weg\r\n; Kommentar\r\n[S1]\r\n  key = wert \r\nkey=zweiter\r\nohne Gleich\r\n"
        "[kaputt\r\n[S1]\r\nx=y\r\n[Umlaut]\r\nText=\xC4rger \x80\r\n";
    // This line ends in a bare LF, which the write turns into CR LF.
    content += "[Lang]\r\nL=" + QByteArray(8000, 'x') + "\n";
    writeFile(content);
    IniOpen();
    EXPECT_EQ(ProgramIni->readString(QStringLiteral("s1"), QStringLiteral("KEY"), QString()),
              QStringLiteral("wert"));
    EXPECT_EQ(ProgramIni->readString(QStringLiteral("UMLAUT"), QStringLiteral("text"), QString()),
              QString::fromUtf8("Ärger €"));
    EXPECT_EQ(IniReadString(QStringLiteral("Lang"), QStringLiteral("L"), QString()).size(), 8000);
    IniWriteString(QStringLiteral("s1"), QStringLiteral("Key"), QStringLiteral("neu"));
    const QByteArray expected =
        "[S1]\r\nkey=neu\r\nkey=zweiter\r\nohne Gleich\r\n[kaputt\r\n\r\n[S1]\r\nx=y\r\n\r\n"
        "[Umlaut]\r\nText=\xC4rger \x80\r\n\r\n[Lang]\r\nL=" +
        QByteArray(8000, 'x') + "\r\n\r\n";
    EXPECT_EQ(file(), expected);
}

// A write that cannot end: the file's size limit of the process stands for a full disk, which holds for
// root as for anyone (root may write a file without write bits).
struct FullDisk
{
    // Lowers the process's file size limit to 12 bytes, so any write past that fails. SIGXFSZ is
    // ignored so that such a write returns an error instead of killing the test.
    FullDisk()
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = 12;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FullDisk()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, SIG_DFL);
    }
    rlimit saved{};
};

// A failed write leaves the old file whole and no temporary file behind. The change stays in
// ProgramIni until a later close can write it.
TEST_F(SettingsStore, FailuresAreReportedAndNothingIsTruncated)
{
    writeFile("[A]\r\nk=1\r\n");
    // A unique_ptr lets the limit be lifted partway through the test with reset(), and also on an
    // early return.
    auto full = std::make_unique<FullDisk>();
    EXPECT_EQ(IniReadInteger(QStringLiteral("A"), QStringLiteral("neu"), 5), 5); // write-back fails quietly
    EXPECT_TRUE(boxes.Boxes.isEmpty());
    // Only the close reports a failure: one box with a question icon, while the quiet write-back
    // before it raised none.
    EXPECT_FALSE(IniClose());
    ASSERT_EQ(boxes.Boxes.size(), 1);
    EXPECT_EQ(boxes.Boxes[0].Text, QStringLiteral("Fehler beim Schliessen von ") + IniFileName);
    EXPECT_EQ(boxes.Boxes[0].Icon, TMsgIcon::Question);
    EXPECT_TRUE(ProgramIni != nullptr); // the copy stays open
    EXPECT_EQ(file(), QByteArray("[A]\r\nk=1\r\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("QUENDRIX.INI")});
    full.reset();
    EXPECT_TRUE(IniClose());
    EXPECT_EQ(file(), QByteArray("[A]\r\nk=1\r\nneu=5\r\n\r\n"));

    // A folder that does not exist: nothing can be written, defaults still come back.
    IniFileName = dir.path() + QStringLiteral("/fehlt/QUENDRIX.INI");
    // The store now points at a path in a folder that does not exist, and reads still return their
    // defaults.
    EXPECT_EQ(IniReadString(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("d")),
              QStringLiteral("d"));
    EXPECT_FALSE(IniClose());
    EXPECT_FALSE(QFile::exists(IniFileName));
    EXPECT_FALSE(QFile::exists(IniFileName + QStringLiteral(".tmp~")));
}

// A folder at the file's path cannot be read. The store then stays closed, shows an information
// box and still returns the default.
TEST_F(SettingsStore, UnreadableFileLeavesTheStoreClosed)
{
    QDir().mkpath(IniFileName); // a folder where the file should be
    EXPECT_EQ(IniReadInteger(QStringLiteral("A"), QStringLiteral("k"), 3), 3);
    EXPECT_EQ(ProgramIni, nullptr);
    ASSERT_FALSE(boxes.Boxes.isEmpty());
    EXPECT_EQ(boxes.Boxes[0].Text, QStringLiteral("Fehler beim Öffnen von ") + IniFileName);
    EXPECT_EQ(boxes.Boxes[0].Icon, TMsgIcon::Information);
}

TEST_F(SettingsStore, RegistryAndPathMacros)
{
    // Names are matched without regard to case, so the second call updates the same entry. Its
    // FromIni of 0 leaves the 1 in place, while Tag takes 3.
    SetVariable(QStringLiteral("PATH.AppPath"), QStringLiteral("/opt/Zarv/Bin"), 1, 0);
    SetVariable(QStringLiteral("path.apppath"), QStringLiteral("/opt/Zarv/Bin"), 0, 3);
    EXPECT_EQ(FindVariable(QStringLiteral("PATH.APPPATH"))->FromIni, 1);
    EXPECT_EQ(FindVariable(QStringLiteral("PATH.APPPATH"))->Tag, 3);
    SetVariable(QStringLiteral("SystemPath.Windows"), QStringLiteral("/win"), 1, 0);

    // "$" followed by the part of a name after its dot is replaced by that variable's value,
    // matched without regard to case. Text without a "$" is left alone and the call returns false.
    QString t = QStringLiteral("$apppath/Daten");
    EXPECT_TRUE(ExpandPathMacros(t));
    EXPECT_EQ(t, QStringLiteral("/opt/Zarv/Bin/Daten"));
    QString plain = QStringLiteral("APPPATH/x");
    EXPECT_FALSE(ExpandPathMacros(plain));
    EXPECT_EQ(plain, QStringLiteral("APPPATH/x"));
    // The token only has to match the start of the word, so "$WINDOWSSYSTEM" becomes "/win" plus
    // "SYSTEM".
    QString shorter = QStringLiteral("$WINDOWSSYSTEM");
    ExpandPathMacros(shorter);
    EXPECT_EQ(shorter, QStringLiteral("/winSYSTEM"));

    // A value that holds its own token ends after one pass.
    RegisterIniValue(QStringLiteral("PATH"), QStringLiteral("Datapath"), QStringLiteral("$DATAPATH/x"), 0);
    // Expanding once keeps a value that holds its own token from repeating without end.
    QString self = QStringLiteral("$DATAPATH/y");
    EXPECT_TRUE(ExpandPathMacros(self));
    EXPECT_EQ(self, QStringLiteral("$DATAPATH/x/y"));

    // Every typed read registers SECTION.Key.
    IniReadInteger(QStringLiteral("Programm"), QStringLiteral("Wert"), 12);
    // The name is the upper-case section, a dot and the key as given.
    ASSERT_NE(FindVariable(QStringLiteral("PROGRAMM.Wert")), nullptr);
    EXPECT_EQ(FindVariable(QStringLiteral("programm.wert"))->Value.toInt(), 12);
    EXPECT_EQ(FindVariable(QStringLiteral("USER.Profil"))->Value.toString(), QStringLiteral("STANDARD"));
}

// The From variants work on the object passed in: null gives the default, and a value is trimmed.
// A junk value is replaced and written to the file, while the store itself stays closed.
TEST_F(SettingsStore, ReadsFromACallersObject)
{
    writeFile("[PORT]\r\nName= COM1 \r\nBaud=x\r\n");
    TIniCopy ini(IniFileName);
    ini.load();
    EXPECT_EQ(IniReadStringFrom(nullptr, QStringLiteral("Port"), QStringLiteral("Name"), QStringLiteral("d")),
              QStringLiteral("d"));
    EXPECT_EQ(IniReadStringFrom(&ini, QStringLiteral("Port"), QStringLiteral("Name"), QStringLiteral("com1")),
              QStringLiteral("COM1"));
    EXPECT_EQ(IniReadIntegerFrom(&ini, QStringLiteral("Port"), QStringLiteral("Baud"), 9600), 9600);
    EXPECT_EQ(value("PORT", "Baud"), QStringLiteral("9600"));
    EXPECT_EQ(ProgramIni, nullptr);
}

// A group of reads with defaults and writes, as a window's settings or a start-up make them.
void groupOfSettings()
{
    IniReadString(QStringLiteral("Programm"), QStringLiteral("Ext"), QStringLiteral("csv"));
    IniReadInteger(QStringLiteral("Programm"), QStringLiteral("Hintdauer"), 5000);
    IniReadBool(QStringLiteral("Neu"), QStringLiteral("Flag"), true);
    IniReadColor(QStringLiteral("Neu"), QStringLiteral("Farbe"), 255);
    IniWriteString(QStringLiteral("Programm"), QStringLiteral("Ext"), QStringLiteral("txt"));
    IniWriteFloat(QStringLiteral("Chart"), QStringLiteral("Max"), 2, 1.5);
    IniWriteRect(QStringLiteral("Chart"), QStringLiteral("Rect"), TRect{1, 2, 3, 4});
    // The object here is the store's own copy, which the reads above have opened by this point.
    IniReadIntegerFrom(ProgramIni.get(), QStringLiteral("Port"), QStringLiteral("Baud"), 9600);
}

// The same group runs once without a batch and once inside nested batches. It must produce the
// same bytes, written once instead of more than five times.
TEST_F(SettingsStore, ABatchWritesTheSameFileOnce)
{
    const QByteArray start = "; kept until the first write\r\n[Programm]\r\nExt=CSV\r\nHintdauer=junk\r\n";
    writeFile(start);
    quint64 before = TIniCopy::fileWrites();
    groupOfSettings();
    const QByteArray single = file();
    EXPECT_GT(TIniCopy::fileWrites() - before, 5u);
    IniClose();

    writeFile(start);
    before = TIniCopy::fileWrites();
    {
        TIniBatch outer;
        {
            TIniBatch inner; // nested: only the outermost end writes
            groupOfSettings();
        }
        // The inner batch's end leaves the outer one open, so the batch is still active here.
        EXPECT_TRUE(IniBatchActive());
        EXPECT_EQ(file(), start) << "nothing is written while the batch is open";
        EXPECT_EQ(TIniCopy::fileWrites(), before);
    }
    EXPECT_FALSE(IniBatchActive());
    EXPECT_EQ(TIniCopy::fileWrites() - before, 1u);
    EXPECT_EQ(file(), single);

    // A batch without a change writes nothing; closes inside a batch write once, at its end, and the
    // store reads the file anew after it.
    before = TIniCopy::fileWrites();
    {
        // A batch that only reads values already in the file changes nothing, so its end does not
        // write.
        TIniBatch batch;
        IniReadString(QStringLiteral("Programm"), QStringLiteral("Ext"), QStringLiteral("csv"));
    }
    EXPECT_EQ(TIniCopy::fileWrites(), before);
    {
        TIniBatch batch;
        IniWriteString(QStringLiteral("Programm"), QStringLiteral("Ext"), QStringLiteral("dat"));
        // A close inside a batch returns true at once and waits for the batch's end, where the
        // changes before and after it go out in one write.
        EXPECT_TRUE(IniClose());
        IniWriteString(QStringLiteral("Programm"), QStringLiteral("Ext2"), QStringLiteral("x"));
        EXPECT_TRUE(IniClose());
        EXPECT_EQ(TIniCopy::fileWrites(), before);
    }
    EXPECT_EQ(TIniCopy::fileWrites() - before, 1u);
    EXPECT_EQ(value("PROGRAMM", "Ext"), QStringLiteral("dat"));
    EXPECT_EQ(value("PROGRAMM", "Ext2"), QStringLiteral("x"));
    EXPECT_EQ(ProgramIni, nullptr) << "the close took place at the batch's end";
}

// The failure shows in the batch's end, which returns false, and no file is created.
TEST_F(SettingsStore, ABatchWhoseWriteFailsSaysSo)
{
    // A folder that does not exist takes no file, whoever runs the test.
    IniFileName = dir.path() + QStringLiteral("/weg/QUENDRIX.INI");
    IniBeginBatch();
    IniWriteString(QStringLiteral("A"), QStringLiteral("X"), QStringLiteral("2"));
    EXPECT_FALSE(IniEndBatch());
    EXPECT_FALSE(QFile::exists(IniFileName));
}

TEST_F(SettingsStore, FormBoundsUseTheEvaluationRule)
{
    // The bounds go under FORMS, keyed by the form name in upper case plus ".bounds", and read
    // back the same way.
    WriteFormBounds(QStringLiteral("ZARVAuswertung"), TRect{1, 2, 3, 4});
    EXPECT_EQ(value("FORMS", "ZARVAUSWERTUNG.bounds"), QStringLiteral("1,2,3,4"));
    EXPECT_EQ(ReadFormBounds(QStringLiteral("ZARVAuswertung")), (TRect{1, 2, 3, 4}));
}

} // namespace
