// The file helpers on real files in a temporary folder: the delete steps with their notices and the
// confirmation answered by their buttons, and the copy that expands files compressed in the SZDD format
// (compressed here by the format's description, so the expansion is checked against an independent coder).

#include "peripherytest.h"

#include "xrlib_eingabe.h"
#include "xrlib_file.h"
#include "xrlib_ini.h"

#include <QRandomGenerator>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class FileHelpers : public ::testing::Test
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
        root = m_tmp.path();
    }
    void TearDown() override
    {
        // Give every folder its rights back so the temporary folder can be removed.
        for (const QString &folder : m_locked)
            ::chmod(QFile::encodeName(folder).constData(), 0755);
    }
    void lockFolder(const QString &folder)
    {
        m_locked << folder;
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    }
    static mode_t modeOf(const QString &path)
    {
        struct stat st;
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
    }

    QString root;

private:
    QTemporaryDir m_tmp;
    QStringList m_locked;
};

// What ForceDeleteFile showed: "Hinweis" notices are answered with "&Weiter", the question with choice.
struct TDeleteRun
{
    bool Result = false;
    QList<TSeenDialog> Dialogs;
};

TDeleteRun runDelete(const QString &path, const QString &confirmButton,
                     std::function<void(int)> whileOpen = {})
{
    TDialogAnswerer answerer(
        [confirmButton](const TSeenDialog &seen, int) {
            return seen.Caption == QLatin1String("Frage") ? confirmButton : QStringLiteral("OKBtn");
        },
        std::move(whileOpen));
    TDeleteRun run;
    run.Result = ForceDeleteFile(path);
    run.Dialogs = answerer.Seen;
    return run;
}

QStringList captions(const QList<TSeenDialog> &dialogs)
{
    QStringList out;
    for (const auto &d : dialogs)
        out << d.Caption;
    return out;
}

} // namespace

// The folder's write right decides: a file the owner may not write goes at once from a writable folder.
TEST_F(FileHelpers, DeletableFilesGoAtTheFirstStepWithoutANotice)
{
    struct Case
    {
        const char *Name;
        mode_t Mode;
    };
    for (const Case &c : {Case{"plain.txt", 0644}, Case{"readonly.txt", 0444}, Case{".hidden", 0600}}) {
        const QString file = root + QLatin1Char('/') + QLatin1String(c.Name);
        WriteFile(file, "x");
        ::chmod(QFile::encodeName(file).constData(), c.Mode);
        const TDeleteRun run = runDelete(file, QStringLiteral("ESCBtn"));
        EXPECT_TRUE(run.Result) << c.Name;
        EXPECT_TRUE(run.Dialogs.isEmpty()) << c.Name;
        EXPECT_FALSE(QFileInfo::exists(file)) << c.Name;
    }
}

TEST_F(FileHelpers, AttributeWordOfThisPlatform)
{
    const QString file = root + QStringLiteral("/a.txt");
    WriteFile(file, "x");
    EXPECT_EQ(WordToBitString(FileAttributes(file)), "0000000100000000"); // normal
    ::chmod(QFile::encodeName(file).constData(), 0444);
    EXPECT_EQ(WordToBitString(FileAttributes(file)), "1000000000000000"); // read-only
    WriteFile(root + QStringLiteral("/.b"), "x");
    EXPECT_EQ(FileAttributes(root + QStringLiteral("/.b")), 0x0002); // hidden
    EXPECT_EQ(FileAttributes(root), 0x0010);                         // folder
    ASSERT_EQ(::symlink("a.txt", QFile::encodeName(root + QStringLiteral("/link")).constData()), 0);
    EXPECT_EQ(FileAttributes(root + QStringLiteral("/link")), 0x0400); // link, never its target
    EXPECT_EQ(FileAttributes(root + QStringLiteral("/missing")), 0xFFFF);
}

// In a read-only folder nothing can be deleted: two notices, the confirmation, the third notice. The
// read-only bit is cleared on the way, as the attribute step does.
TEST_F(FileHelpers, ReadOnlyFileInAReadOnlyFolderRunsAllSteps)
{
    const QString folder = root + QStringLiteral("/locked");
    const QString file = folder + QStringLiteral("/data.ini");
    WriteFile(file, "keep");
    ::chmod(QFile::encodeName(file).constData(), 0444);
    lockFolder(folder);

    for (const QString &answer : {QStringLiteral("ESCBtn"), QStringLiteral("OKBtn")}) {
        ::chmod(QFile::encodeName(file).constData(), 0444);
        const TDeleteRun run = runDelete(file, answer);
        EXPECT_FALSE(run.Result);
        ASSERT_EQ(captions(run.Dialogs), QStringList({"Hinweis", "Hinweis", "Frage", "Hinweis"}))
            << answer.toStdString();
        EXPECT_EQ(run.Dialogs[0].Text,
                  file + "\nkonnte nicht gelöscht werden:(V1)\nAttributs: 1000000000000000");
        EXPECT_EQ(run.Dialogs[1].Text,
                  file + "\nkonnte nicht gelöscht werden(V2):\nAttributs: 0000000000000000");
        EXPECT_EQ(run.Dialogs[2].Text, "Soll die Datei\n" + file + "\nendgültig gelöscht werden?");
        EXPECT_EQ(run.Dialogs[3].Text, file + "\nkonnte nicht gelöscht werden(V3)");
        EXPECT_EQ(ReadFile(file), "keep");
        EXPECT_TRUE(modeOf(file) & S_IWUSR) << "the read-only bit was cleared";
    }
}

// The operator makes the folder writable while the second notice is up and confirms: the permanent
// delete of the last step removes the file.
TEST_F(FileHelpers, ConfirmedDeleteRemovesTheFileForGood)
{
    const QString folder = root + QStringLiteral("/locked");
    const QString file = folder + QStringLiteral("/data.ini");
    WriteFile(file, "x");
    lockFolder(folder);
    const TDeleteRun run = runDelete(file, QStringLiteral("OKBtn"), [&](int index) {
        if (index == 1)
            ::chmod(QFile::encodeName(folder).constData(), 0755);
    });
    EXPECT_TRUE(run.Result);
    EXPECT_EQ(captions(run.Dialogs), QStringList({"Hinweis", "Hinweis", "Frage"}));
    EXPECT_FALSE(QFileInfo::exists(file));
}

TEST_F(FileHelpers, SymbolicLinksAreRemovedThemselvesAndNeverFollowed)
{
    const QString target = root + QStringLiteral("/target.txt");
    WriteFile(target, "target");
    ::chmod(QFile::encodeName(target).constData(), 0444);

    const QString link = root + QStringLiteral("/link.txt");
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    TDeleteRun run = runDelete(link, QStringLiteral("OKBtn"));
    EXPECT_TRUE(run.Result);
    EXPECT_TRUE(run.Dialogs.isEmpty());
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadFile(target), "target");

    // A link in a read-only folder stays, and the read-only target it points at keeps its rights.
    const QString folder = root + QStringLiteral("/locked");
    QDir().mkpath(folder);
    const QString lockedLink = folder + QStringLiteral("/link.txt");
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(lockedLink).constData()), 0);
    lockFolder(folder);
    run = runDelete(lockedLink, QStringLiteral("OKBtn"));
    EXPECT_FALSE(run.Result);
    EXPECT_EQ(captions(run.Dialogs), QStringList({"Hinweis", "Hinweis", "Frage", "Hinweis"}));
    EXPECT_TRUE(QFileInfo(lockedLink).isSymLink());
    EXPECT_FALSE(modeOf(target) & S_IWUSR) << "the link's target was changed";
}

// Folders are refused without a question (the shell's delete would take the whole tree); a missing
// path fails every step and shows all three notices.
TEST_F(FileHelpers, FoldersAndMissingPathsAreRefused)
{
    const QString folder = root + QStringLiteral("/folder");
    WriteFile(folder + QStringLiteral("/inside.txt"), "x");
    TDeleteRun run = runDelete(folder, QStringLiteral("OKBtn"));
    EXPECT_FALSE(run.Result);
    ASSERT_EQ(captions(run.Dialogs), QStringList({"Hinweis", "Hinweis", "Hinweis"}));
    EXPECT_TRUE(run.Dialogs[0].Text.endsWith("Attributs: 0000100000000000"));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/inside.txt")));

    run = runDelete(root + QStringLiteral("/nothing.txt"), QStringLiteral("OKBtn"));
    EXPECT_FALSE(run.Result);
    ASSERT_EQ(captions(run.Dialogs), QStringList({"Hinweis", "Hinweis", "Hinweis"}));
    EXPECT_TRUE(run.Dialogs[0].Text.endsWith("Attributs: 1111111111111111"));
    EXPECT_TRUE(run.Dialogs[1].Text.endsWith("Attributs: 0001111111111111"));
}

TEST_F(FileHelpers, PathMacrosAreExpandedFirst)
{
    SetVariable(QStringLiteral("PATH.Periphery"), root, 1, 0);
    WriteFile(root + QStringLiteral("/m.txt"), "abc");
    EXPECT_TRUE(LzCopyFile(QStringLiteral("$PERIPHERY/m.txt"), QStringLiteral("$PERIPHERY/n.txt")));
    EXPECT_EQ(ReadFile(root + QStringLiteral("/n.txt")), "abc");
    EXPECT_TRUE(runDelete(QStringLiteral("$PERIPHERY/m.txt"), QStringLiteral("OKBtn")).Result);
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/m.txt")));
    SettingsStoreDone();
}

namespace {

// An SZDD coder written from the format's description: "SZDD" 88 F0 27 33, mode 'A', the missing last
// character of the name, the expanded length (4 bytes, low first); then groups of a control byte and
// eight items, lowest bit first: 1 a literal byte, 0 a reference of two bytes (window position: the first
// byte and the high nibble of the second as bits 8-11; length: low nibble + 3). The window has 4096 bytes,
// starts filled with blanks and is written from position 4080 on.
QByteArray compressSzdd(const QByteArray &data, bool useReferences = true)
{
    QByteArray out("SZDD\x88\xF0\x27\x33", 8);
    out.append('A');
    out.append('T');
    const quint32 n = quint32(data.size());
    for (int i = 0; i < 4; ++i)
        out.append(char((n >> (8 * i)) & 0xFF));

    QByteArray window(4096, ' ');
    int pos = 4096 - 16;
    qsizetype i = 0;
    while (i < data.size()) {
        const qsizetype controlAt = out.size();
        out.append('\0');
        quint8 control = 0;
        for (int bit = 0; bit < 8 && i < data.size(); ++bit) {
            int bestLength = 0, bestFrom = 0;
            if (useReferences) {
                for (int from = 0; from < 4096; ++from) {
                    const int distance = (pos - from) & 4095;
                    if (distance == 0)
                        continue;
                    int length = 0;
                    while (length < 18 && i + length < data.size()) {
                        // Bytes from the window, or the ones this very copy has just written.
                        const char c =
                            length < distance ? window[(from + length) & 4095] : data[i + length - distance];
                        if (c != data[i + length])
                            break;
                        ++length;
                    }
                    if (length > bestLength) {
                        bestLength = length;
                        bestFrom = from;
                    }
                }
            }
            int count = 1;
            if (bestLength >= 3) {
                out.append(char(bestFrom & 0xFF));
                out.append(char(((bestFrom >> 4) & 0xF0) | (bestLength - 3)));
                count = bestLength;
            } else {
                control |= quint8(1 << bit);
                out.append(data[i]);
            }
            for (int k = 0; k < count; ++k) {
                window[pos] = data[i];
                pos = (pos + 1) & 4095;
                ++i;
            }
        }
        out[controlAt] = char(control);
    }
    return out;
}

QByteArray sampleText()
{
    QByteArray text;
    for (int i = 0; i < 120; ++i)
        text += "[PATH]\r\nDatapath=C:\\ZARV\\Data\\" + QByteArray::number(i % 7) + "\r\n";
    return text;
}

} // namespace

TEST_F(FileHelpers, CompressedFilesAreExpandedOtherFilesCopiedUnchanged)
{
    QByteArray binary;
    for (int i = 0; i < 3000; ++i)
        binary.append(char(QRandomGenerator::global()->bounded(256)));
    struct Case
    {
        const char *Name;
        QByteArray Data;
    };
    const Case cases[] = {
        {"text with repeats", sampleText()},
        {"leading blanks (the window's start)", QByteArray(40, ' ') + "Ende"},
        {"one long run (a reference into itself)", QByteArray(500, 'a')},
        {"every byte value",
         [] {
             QByteArray b;
             for (int i = 0; i < 256; ++i)
                 b.append(char(i));
             return b + b;
         }()},
        {"random bytes", binary},
        {"empty", QByteArray()},
    };
    const QString source = root + QStringLiteral("/SOURCE.IN_");
    const QString plain = root + QStringLiteral("/plain.bin");
    const QString destination = root + QStringLiteral("/out.ini");
    for (const Case &c : cases) {
        for (bool references : {true, false}) {
            const QByteArray packed = compressSzdd(c.Data, references);
            if (references && c.Data.size() > 100 && c.Name != std::string("random bytes")) {
                ASSERT_LT(packed.size(), c.Data.size()) << c.Name << ": the coder made no references";
            }
            WriteFile(source, packed);
            WriteFile(destination, "old content that is longer than some of the cases");
            EXPECT_TRUE(LzCopyFile(source, destination)) << c.Name;
            EXPECT_EQ(ReadFile(destination), c.Data) << c.Name << (references ? "" : " (literals only)");
        }
        WriteFile(plain, c.Data);
        EXPECT_TRUE(LzCopyFile(plain, destination)) << c.Name;
        EXPECT_EQ(ReadFile(destination), c.Data) << c.Name << " copied plain";
    }
}

TEST_F(FileHelpers, FailedCopiesLeaveEveryFileAsItWas)
{
    const QString source = root + QStringLiteral("/UPDATE.INI");
    WriteFile(source, sampleText());
    const QString destination = root + QStringLiteral("/dest.ini");

    // No destination folder: false, and the source can be deleted right afterwards.
    EXPECT_FALSE(LzCopyFile(source, root + QStringLiteral("/no/such/folder/x.ini")));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/no")));

    // Onto itself, also through a link: refused instead of emptying the file.
    EXPECT_FALSE(LzCopyFile(source, source));
    const QString link = root + QStringLiteral("/same.ini");
    ASSERT_EQ(::symlink(QFile::encodeName(source).constData(), QFile::encodeName(link).constData()), 0);
    EXPECT_FALSE(LzCopyFile(source, link));
    EXPECT_EQ(ReadFile(source), sampleText());

    // A compressed file cut short, a missing source, a read-only destination: the destination keeps
    // its content and no temporary file is left behind.
    WriteFile(destination, "before");
    const QByteArray packed = compressSzdd(sampleText());
    WriteFile(root + QStringLiteral("/cut.in_"), packed.left(packed.size() / 2));
    EXPECT_FALSE(LzCopyFile(root + QStringLiteral("/cut.in_"), destination));
    EXPECT_FALSE(LzCopyFile(root + QStringLiteral("/missing.ini"), destination));
    ::chmod(QFile::encodeName(destination).constData(), 0444);
    EXPECT_FALSE(LzCopyFile(source, destination));
    EXPECT_EQ(ReadFile(destination), "before");
    ::chmod(QFile::encodeName(destination).constData(), 0644);
    EXPECT_EQ(QDir(root).entryList(QDir::Files | QDir::Hidden).size(), 4)
        << QDir(root).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();

    EXPECT_TRUE(QFile::remove(source));
}
