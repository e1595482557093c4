#include "xrlib_update.h"

#include "inicopy.h"
#include "messagebox.h"
#include "xrinit.h"
#include "xrlib_file.h"
#include "xrlib_ini.h"
#include "xrlib_log.h"
#include "xrlib_str.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool g_reportFailures = false;
bool g_merging = false;
QSet<QString> g_noticesShown;

// The update file this run gave up on (it waits for the next start); the same file is not tried again at
// every settings access, a new one dropped in its place is.
struct TFileSignature
{
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = -1;
    qint64 Modified = 0;
    bool operator==(const TFileSignature &) const = default;
};
TFileSignature g_waiting;

TFileSignature signatureOf(const struct stat &st)
{
    return TFileSignature{st.st_dev, st.st_ino, st.st_size,
                          qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

void waitForNextStart(const QString &updateFile)
{
    struct stat st;
    if (::lstat(QFile::encodeName(updateFile).constData(), &st) == 0)
        g_waiting = signatureOf(st);
}

constexpr int ArchiveSize = 999;

QByteArray nativePath(const QString &path)
{
    return QFile::encodeName(path);
}

bool pathExists(const QString &path)
{
    struct stat st;
    return ::lstat(nativePath(path).constData(), &st) == 0;
}

// Each notice once per program run: the client asks for its settings many times a second, and an update
// that cannot be archived would otherwise stop it with the same dialog at every settings access.
void noticeOnce(const QString &key, const QString &text)
{
    if (g_noticesShown.contains(key))
        return;
    g_noticesShown.insert(key);
    FileNotice(text);
}

enum class TClaim
{
    Claimed, // this program holds the update under its archive name
    Gone,    // another program took it first
    Full,    // all archive names are taken
    Failed,  // it cannot be moved; it stays where it is
};

// Moves the update to a free archive name without ever replacing a file: of several programs that try at
// once only one can succeed, and two that picked the same number cannot overwrite each other's archive.
int renameNoReplace(const QString &from, const QString &to)
{
    if (::renameat2(AT_FDCWD, nativePath(from).constData(), AT_FDCWD, nativePath(to).constData(),
                    RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without that rename: a hard link fails on an existing name as well, and of two
    // programs that linked the update to two names only the first removes the original.
    if (::link(nativePath(from).constData(), nativePath(to).constData()) != 0)
        return errno;
    if (::unlink(nativePath(from).constData()) != 0) {
        const int error = errno;
        ::unlink(nativePath(to).constData());
        return error;
    }
    return 0;
}

TClaim claimUpdate(const QString &updateFile, const QString &archiveFolder, QString &archived, int &error)
{
    error = 0;
    struct stat st;
    if (::lstat(nativePath(updateFile).constData(), &st) != 0)
        return TClaim::Gone;
    if (!FolderWritable(Configpath) || !FolderWritable(archiveFolder)) {
        error = EACCES;
        return TClaim::Failed;
    }
    for (int number = 1; number <= ArchiveSize; ++number) {
        const QString name =
            archiveFolder + QStringLiteral("/Update_") + IntToStrZero(number, 3) + QStringLiteral(".INI");
        if (pathExists(name))
            continue;
        error = renameNoReplace(updateFile, name);
        if (error == 0) {
            archived = name;
            return TClaim::Claimed;
        }
        if (error == EEXIST)
            continue; // another program took this number a moment ago
        if (error == ENOENT && !pathExists(updateFile))
            return TClaim::Gone;
        return TClaim::Failed;
    }
    return TClaim::Full;
}

// The update could not be applied: it goes back where the next start looks for it. A newer update
// dropped in the meantime is never replaced; the older one then stays in the archive and is reported.
void giveBack(const QString &archived, const QString &updateFile)
{
    if (renameNoReplace(archived, updateFile) != 0) {
        WriteLog(QStringLiteral("INI"), QStringLiteral("Update nicht übernommen, liegt in ") + archived);
        return;
    }
    waitForNextStart(updateFile);
}

QStringList readLines(const QString &fileName, bool &ok)
{
    QFile file(fileName);
    ok = file.open(QIODevice::ReadOnly);
    if (!ok)
        return {};
    // The same text rules as the settings file: an editor's byte-order mark must not cost the first line.
    const QByteArray bytes = TIniCopy::storeBytes(file.readAll());
    ok = file.error() == QFileDevice::NoError;
    // Lines end in CR LF, CR or LF, as the text lists of the design read them.
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = bytes.size();
    while (start < n) {
        qsizetype end = start;
        while (end < n && bytes[end] != '\r' && bytes[end] != '\n')
            ++end;
        lines << FromCp1252(bytes.mid(start, end - start));
        if (end < n && bytes[end] == '\r' && end + 1 < n && bytes[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    return lines;
}

QString reasonText(int error)
{
    if (error == EACCES || error == EPERM || error == EROFS)
        return QStringLiteral("keine Schreibrechte");
    return QString::fromLocal8Bit(std::strerror(error));
}

void reportFailure()
{
    if (g_reportFailures)
        ShowMessageBox(QStringLiteral("Fehler beim Öffnen von ") + IniFileName, TMsgIcon::Information);
}

// The evaluation program merges once, at the first IniOpen of its start-up.
void mergeOnceAtStart()
{
    if (Configpath.isEmpty())
        return; // an IniOpen before the start-up knows its folders (the log's first line)
    SetIniOpenMerge(nullptr);
    ApplyIniUpdate();
}

struct MergeGuard
{
    MergeGuard() { g_merging = true; }
    ~MergeGuard() { g_merging = false; }
};

bool startsWithWord(const QString &line, QLatin1String word)
{
    return line.startsWith(word, Qt::CaseInsensitive);
}

} // namespace

void ApplyIniUpdateLines(TIniCopy &ini, const QStringList &lines)
{
    QString section;
    for (const QString &raw : lines) {
        QString line = TrimText(raw);
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1String("//")))
            continue;
        const int comment = line.indexOf(QLatin1String("//"));
        if (comment >= 0)
            line.truncate(comment);

        if (startsWithWord(line, QLatin1String("DEL_SECTION"))) {
            ini.eraseSection(TrimText(line.mid(12)));
            continue;
        }
        if (startsWithWord(line, QLatin1String("DEL_KEY"))) {
            const QString rest = TrimText(line.mid(8));
            const int comma = rest.indexOf(QLatin1Char(','));
            if (comma >= 1)
                ini.deleteKey(rest.left(comma), TrimText(rest.mid(comma + 1)));
            continue;
        }
        if (startsWithWord(line, QLatin1String("REN_KEY"))) {
            const QString rest = TrimText(line.mid(8));
            const int first = rest.indexOf(QLatin1Char(','));
            if (first < 1)
                continue;
            const QString tail = rest.mid(first + 1);
            const int second = tail.indexOf(QLatin1Char(','));
            if (second < 1)
                continue;
            const QString sec = TrimText(rest.left(first));
            const QString oldKey = TrimText(tail.left(second));
            const QString newKey = TrimText(tail.mid(second + 1));
            // An update file that could not be archived stays and is applied again at the next start:
            // the rename it made then has nothing left to move, and the value it moved stays.
            if (!ini.valueExists(sec, oldKey) && ini.valueExists(sec, newKey))
                continue;
            const QString value = ini.readString(sec, oldKey, QString());
            ini.deleteKey(sec, oldKey);
            ini.writeString(sec, newKey, value);
            continue;
        }
        if (line.startsWith(QLatin1Char('['))) {
            const int close = line.indexOf(QLatin1Char(']'));
            section = close < 0 ? QString() : line.mid(1, close - 1);
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq >= 1 && !section.isEmpty())
            ini.writeString(section, line.left(eq), line.mid(eq + 1));
    }
}

void ApplyIniUpdate()
{
    // A notice or a message box writes to the log, and the log may read the settings: that must not
    // start a second merge of the same file.
    if (g_merging || Configpath.isEmpty())
        return;
    const QString updateFile = Configpath + QStringLiteral("/UPDATE.INI");
    struct stat st;
    if (::lstat(nativePath(updateFile).constData(), &st) != 0 || signatureOf(st) == g_waiting)
        return;
    MergeGuard guard;

    // Only a file can be applied; a link or a folder of that name is named as what it is.
    const char *notAFile = S_ISLNK(st.st_mode)    ? "ist eine symbolische Verknüpfung, keine Datei"
                           : S_ISDIR(st.st_mode)  ? "ist ein Verzeichnis, keine Datei"
                           : !S_ISREG(st.st_mode) ? "ist keine gewöhnliche Datei"
                                                  : nullptr;
    if (notAFile) {
        waitForNextStart(updateFile);
        noticeOnce(QStringLiteral("kind"),
                   updateFile + QStringLiteral("<BR>wird nicht übernommen: ") + QString::fromUtf8(notAFile));
        return;
    }

    const QString archiveFolder = Configpath + QStringLiteral("/UPDATES");
    QDir().mkpath(archiveFolder);

    QString archived;
    int error = 0;
    // Where the update cannot be archived (a folder without write rights), it is applied from where it
    // lies, and it stays there: the notice says so.
    bool unarchived = false;
    switch (claimUpdate(updateFile, archiveFolder, archived, error)) {
    case TClaim::Claimed:
        break;
    case TClaim::Gone:
        return;
    case TClaim::Full:
        waitForNextStart(updateFile);
        noticeOnce(QStringLiteral("full"), updateFile +
                                               QStringLiteral("<BR>wird nicht übernommen: das Archiv ") +
                                               archiveFolder + QStringLiteral(" ist voll (Update_999.INI)"));
        return;
    case TClaim::Failed:
        unarchived = true;
        archived = updateFile;
        break;
    }
    const auto giveUp = [&] {
        if (unarchived)
            waitForNextStart(updateFile);
        else
            giveBack(archived, updateFile);
        reportFailure();
    };

    bool ok = false;
    const QStringList lines = readLines(archived, ok);
    if (!ok) {
        giveUp();
        return;
    }

    // Inside a batch the copy holds settings the file has not seen yet; they reach the file before it is
    // read anew, or the merge would throw them away.
    if (ProgramIni && IniBatchActive() && !ProgramIni->flush()) {
        giveUp();
        return;
    }
    ProgramIni.reset();
    auto copy = std::make_unique<TIniCopy>(IniFileName);
    if (IniFileName.isEmpty() || !copy->load()) {
        giveUp();
        return;
    }
    ApplyIniUpdateLines(*copy, lines);
    // Written once, with every command applied; a failed write leaves no copy behind that a later write
    // could flush with half an update in it.
    if (!copy->flush()) {
        giveUp();
        return;
    }
    ProgramIni = std::move(copy);
    WriteLog(QStringLiteral("INI"), QStringLiteral("Update übernommen: ") + archived);
    if (unarchived) {
        // Not again in this run; the next start finds it again, until someone removes it.
        waitForNextStart(updateFile);
        WriteLog(QStringLiteral("INI"), QStringLiteral("Update nicht archiviert: ") + reasonText(error));
        noticeOnce(QStringLiteral("claim"),
                   updateFile +
                       QStringLiteral("<BR>wurde übernommen, konnte aber nicht archiviert werden: ") +
                       reasonText(error) +
                       QStringLiteral("<BR>Bitte die Datei entfernen, sonst wird sie bei jedem Start erneut "
                                      "übernommen."));
    }
}

void InstallIniUpdateMerge(bool onEveryOpen)
{
    g_reportFailures = onEveryOpen;
    SetIniOpenMerge(onEveryOpen ? &ApplyIniUpdate : &mergeOnceAtStart);
}

void ResetIniUpdateNotices()
{
    g_noticesShown.clear();
    g_waiting = TFileSignature();
}
