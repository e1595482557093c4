#include "xrlib_file.h"

#include "xrlib_ini.h"
#include "xrlib_log.h"
#include "xrlib_str.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <iterator>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TFileDialogs g_dialogs;

constexpr quint16 AttrReadOnly = 0x0001;
constexpr quint16 AttrHidden = 0x0002;
constexpr quint16 AttrSystem = 0x0004;
constexpr quint16 AttrDirectory = 0x0010;
constexpr quint16 AttrNormal = 0x0080;
constexpr quint16 AttrReparsePoint = 0x0400;
constexpr quint16 AttrInvalid = 0xFFFF;

QByteArray nativePath(const QString &path)
{
    return QFile::encodeName(path);
}

QString folderOf(const QString &path)
{
    // Not resolved: the folder that holds a symbolic link decides whether the link can go.
    return QFileInfo(path).absolutePath();
}

// One delete of the file itself. A folder is never removed here: the shell's delete would take a whole
// tree with it, which no caller of a file helper can mean.
bool deleteOnce(const QString &path)
{
    struct stat st;
    if (::lstat(nativePath(path).constData(), &st) != 0)
        return false;
    if (S_ISDIR(st.st_mode))
        return false;
    if (!FolderWritable(folderOf(path)))
        return false;
    return ::unlink(nativePath(path).constData()) == 0;
}

// Clears the read-only bit by giving the owner the write right. Opened without following a symbolic
// link, so a link planted in place of the file cannot pass the right on to what it points at.
void clearReadOnly(const QString &path)
{
    const int fd =
        ::open(nativePath(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        (void)::fchmod(fd, (st.st_mode & 07777) | S_IWUSR);
    ::close(fd);
}

constexpr char SzddMagic[] = {'S', 'Z', 'D', 'D', char(0x88), char(0xF0), char(0x27), char(0x33)};
constexpr int SzddHeaderSize = 14;

} // namespace

void SetFileDialogs(const TFileDialogs &dialogs)
{
    g_dialogs = dialogs;
}

void FileNotice(const QString &text)
{
    if (g_dialogs.Notice)
        g_dialogs.Notice(text);
    else
        WriteLog(QStringLiteral("DLG"), QStringLiteral("Hinweis ") + text);
}

quint16 FileAttributes(const QString &path)
{
    struct stat st;
    if (path.isEmpty() || ::lstat(nativePath(path).constData(), &st) != 0)
        return AttrInvalid;
    quint16 attributes = 0;
    if (!(st.st_mode & S_IWUSR))
        attributes |= AttrReadOnly;
    if (QFileInfo(path).fileName().startsWith(QLatin1Char('.')))
        attributes |= AttrHidden;
    if (S_ISDIR(st.st_mode))
        attributes |= AttrDirectory;
    if (S_ISLNK(st.st_mode))
        attributes |= AttrReparsePoint;
    if (attributes == 0)
        attributes = AttrNormal;
    return attributes;
}

bool FolderWritable(const QString &folder)
{
    struct stat st;
    const QByteArray native = nativePath(folder.isEmpty() ? QStringLiteral(".") : folder);
    if (::stat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if (::access(native.constData(), W_OK | X_OK) != 0)
        return false;
    if (::geteuid() == 0)
        return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    return true;
}

bool ForceDeleteFile(const QString &path)
{
    const QString file = ExpandPath(path);

    if (deleteOnce(file))
        return true;

    const quint16 attributes = FileAttributes(file);
    FileNotice(file + QStringLiteral("<BR>konnte nicht gelöscht werden:(V1)<BR>Attributs: ") +
               WordToBitString(attributes));
    const quint16 cleared = attributes & quint16(~(AttrReadOnly | AttrHidden | AttrSystem));
    // Hidden is a leading dot here and system does not exist: only read-only can be cleared.
    if (attributes != AttrInvalid && (attributes & AttrReadOnly) && !(attributes & AttrReparsePoint))
        clearReadOnly(file);

    if (deleteOnce(file))
        return true;

    FileNotice(file + QStringLiteral("<BR>konnte nicht gelöscht werden(V2):<BR>Attributs: ") +
               WordToBitString(cleared));

    // In place of the shell's delete: our own confirmation, then a permanent delete. Nothing to confirm
    // for a path that is gone or a folder, which is refused.
    struct stat st;
    const bool isFile = ::lstat(nativePath(file).constData(), &st) == 0 && !S_ISDIR(st.st_mode);
    if (isFile && g_dialogs.ConfirmDelete && g_dialogs.ConfirmDelete(file) && deleteOnce(file))
        return true;

    FileNotice(file + QStringLiteral("<BR>konnte nicht gelöscht werden(V3)"));
    return false;
}

bool IsSzddData(const QByteArray &data)
{
    return data.size() >= SzddHeaderSize &&
           std::equal(std::begin(SzddMagic), std::end(SzddMagic), data.constData());
}

// The LZSS variant of the Windows "compress" tool: a 4096-byte window filled with blanks, writing from
// 4096 - 16 on; each control byte tells for the next eight items, lowest bit first, a literal byte (1)
// or a two-byte reference (0) of 12 bits window position and 4 bits length - 3.
bool ExpandSzdd(const QByteArray &data, QByteArray &expanded)
{
    expanded.clear();
    if (!IsSzddData(data) || data.at(8) != 'A')
        return false;
    const auto byteAt = [&data](qsizetype i) { return quint8(data.at(i)); };
    const quint32 length = quint32(byteAt(10)) | (quint32(byteAt(11)) << 8) | (quint32(byteAt(12)) << 16) |
                           (quint32(byteAt(13)) << 24);
    if (length > quint32(std::numeric_limits<int>::max() / 2))
        return false;
    expanded.reserve(qsizetype(length));

    quint8 window[4096];
    std::fill(std::begin(window), std::end(window), quint8(' '));
    int pos = 4096 - 16;
    qsizetype in = SzddHeaderSize;
    const qsizetype end = data.size();
    while (in < end && quint32(expanded.size()) < length) {
        const quint8 control = byteAt(in++);
        for (int bit = 0; bit < 8 && in < end && quint32(expanded.size()) < length; ++bit) {
            if (control & (1 << bit)) {
                const quint8 c = byteAt(in++);
                expanded.append(char(c));
                window[pos] = c;
                pos = (pos + 1) & 4095;
            } else {
                if (in + 1 >= end)
                    return false; // a reference cut in half
                const int lo = byteAt(in++);
                const int hi = byteAt(in++);
                int from = lo | ((hi & 0xF0) << 4);
                const int count = (hi & 0x0F) + 3;
                for (int k = 0; k < count; ++k) {
                    const quint8 c = window[from];
                    from = (from + 1) & 4095;
                    expanded.append(char(c));
                    window[pos] = c;
                    pos = (pos + 1) & 4095;
                }
            }
        }
    }
    if (quint32(expanded.size()) < length)
        return false; // the file ends before the size its header gives
    expanded.truncate(qsizetype(length));
    return true;
}

bool LzCopyFile(const QString &source, const QString &destination)
{
    const QString from = ExpandPath(source);
    const QString to = ExpandPath(destination);
    if (from.isEmpty() || to.isEmpty())
        return false;

    struct stat src;
    if (::stat(nativePath(from).constData(), &src) != 0 || !S_ISREG(src.st_mode))
        return false;
    struct stat dst;
    if (::stat(nativePath(to).constData(), &dst) == 0) {
        // A copy onto its own source would empty the file before reading it.
        if (dst.st_dev == src.st_dev && dst.st_ino == src.st_ino)
            return false;
        if (!S_ISREG(dst.st_mode) || !(dst.st_mode & S_IWUSR))
            return false; // a read-only destination cannot be opened for creation
    }
    if (!QFileInfo(folderOf(to)).isDir())
        return false;

    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QByteArray data = in.readAll();
    if (in.error() != QFileDevice::NoError)
        return false;
    in.close();
    if (IsSzddData(data)) {
        QByteArray expanded;
        if (!ExpandSzdd(data, expanded))
            return false;
        data = std::move(expanded);
    }

    // Written beside the destination and renamed over it: a failed copy leaves the old destination whole.
    QSaveFile out(to);
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    if (out.write(data) != data.size()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}
