#include "inicopy.h"

#include "xrlib_str.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <atomic>
#include <cerrno>
#include <climits>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::atomic<quint64> g_fileWrites{0};
}

TIniCopy::TIniCopy(const QString &fileName) : m_fileName(fileName) {}

quint64 TIniCopy::fileWrites()
{
    return g_fileWrites.load();
}

bool TIniCopy::load()
{
    m_sections.clear();
    m_changes.clear();
    m_indexValid = false;
    if (m_fileName.isEmpty())
        return true;
    const int fd = ::open(QFile::encodeName(m_fileName).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT; // a missing file is an empty copy
    // A writer that has to rewrite the file in place holds it exclusively meanwhile; the shared hold
    // here keeps this read from seeing half of its content.
    while (::flock(fd, LOCK_SH) != 0 && errno == EINTR) {
    }
    QByteArray bytes;
    char buffer[65536];
    bool ok = true;
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        bytes.append(buffer, n);
    }
    ::close(fd);
    if (ok)
        parse(bytes);
    return ok;
}

void TIniCopy::parse(const QByteArray &raw)
{
    m_sections.clear();
    m_changes.clear();
    m_indexValid = false;
    // Without a byte-order mark's removal the first section would be a line before any section; the
    // file is written back in the store's own code page.
    const QByteArray bytes = storeBytes(raw);
    Section *current = nullptr;
    qsizetype start = 0;
    const qsizetype n = bytes.size();
    while (start <= n) {
        qsizetype end = start;
        while (end < n && bytes[end] != '\r' && bytes[end] != '\n')
            ++end;
        const QString line = TrimText(FromCp1252(bytes.mid(start, end - start)));
        if (end < n && bytes[end] == '\r' && end + 1 < n && bytes[end + 1] == '\n')
            ++end;
        start = end + 1;

        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            m_sections.append(Section{TrimText(line.mid(1, line.size() - 2)), {}});
            current = &m_sections.last();
            continue;
        }
        if (!current)
            continue; // lines before the first section have no home
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            current->Entries.append(Entry{line, QString(), false});
        else
            current->Entries.append(Entry{TrimText(line.left(eq)), TrimText(line.mid(eq + 1)), true});
    }
}

QByteArray TIniCopy::storeBytes(const QByteArray &raw)
{
    if (!raw.startsWith("\xEF\xBB\xBF"))
        return raw;
    const QByteArray rest = raw.mid(3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(rest);
    return utf8.hasError() ? rest : ToCp1252(text);
}

QByteArray TIniCopy::toBytes() const
{
    return ToCp1252(text());
}

QString TIniCopy::text() const
{
    QString out;
    for (const Section &s : m_sections) {
        out += QLatin1Char('[') + s.Name + QStringLiteral("]\r\n");
        for (const Entry &e : s.Entries) {
            out += e.HasValue ? e.Key + QLatin1Char('=') + e.Value : e.Key;
            out += QStringLiteral("\r\n");
        }
        out += QStringLiteral("\r\n");
    }
    return out;
}

namespace {

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// The file a write must reach: a symbolic link stands for the file it names (a station may link its
// settings to a shared file), through every level of links.
QByteArray writeTarget(const QString &fileName)
{
    QByteArray path = QFile::encodeName(fileName);
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        char link[PATH_MAX];
        const ssize_t n = ::readlink(path.constData(), link, sizeof link - 1);
        if (n <= 0)
            return path;
        QByteArray target(link, n);
        if (!target.startsWith('/')) {
            const qsizetype slash = path.lastIndexOf('/');
            target = (slash >= 0 ? path.left(slash + 1) : QByteArray()) + target;
        }
        path = target;
    }
    return path;
}

// Overwrites the file's content where it stands: for a file whose folder this user may not write. The
// exclusive hold keeps the store's own readers from seeing the file half written.
bool writeInPlace(const QByteArray &path, const QByteArray &bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    const bool ok = writeAll(fd, bytes) && ::ftruncate(fd, off_t(bytes.size())) == 0;
    if (::close(fd) != 0 || !ok)
        return false;
    ++g_fileWrites;
    return true;
}

QByteArray folderOf(const QByteArray &target)
{
    const qsizetype slash = target.lastIndexOf('/');
    return slash > 0 ? target.left(slash) : slash == 0 ? QByteArray("/") : QByteArray(".");
}

// Writes bytes as the whole new content of target.
bool writeWhole(const QByteArray &target, const QByteArray &bytes)
{
    struct stat st;
    const bool exists = ::stat(target.constData(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode))
        return false;
    // Whether this user may write the file, as the system decides it (owner, group, others, root).
    if (exists && ::access(target.constData(), W_OK) != 0)
        return false;
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray folder = folderOf(target);
    const QByteArray base = slash >= 0 ? target.mid(slash + 1) : target;

    // Written beside the file under a name of this process and this write, and renamed over it: a crash
    // or a full disk mid-write leaves the old file, and a reader sees the old file or the new one, never
    // a part. Programs that write at the same moment never share a temporary file. No sync to disk: it
    // would make a batch of settings slow and the old file survives a crash anyway.
    QByteArray temp = folder + '/' + '.' + base + ".XXXXXX";
    // A file with more names than this one keeps them all only when written in place.
    const int fd = exists && st.st_nlink > 1 ? -1 : ::mkstemp(temp.data());
    if (fd < 0) {
        // The folder takes no new file (no write right, say): the same whole content in place.
        return exists && writeInPlace(target, bytes);
    }
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    bool ok = writeAll(fd, bytes);
    if (ok) {
        // The new file keeps the old one's rights and, where this user may give it, its owner;
        // a new file gets the rights a new file gets here.
        if (exists) {
            ok = ::fchmod(fd, st.st_mode & 07777) == 0;
            if (ok && (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
                ::fchown(fd, st.st_uid, st.st_gid) != 0) {
                // A file of another user that this one may write: replacing it would make it this
                // user's; the content goes in place, and the file stays the owner's.
                ::close(fd);
                ::unlink(temp.constData());
                return writeInPlace(target, bytes);
            }
        } else {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            ok = ::fchmod(fd, 0666 & ~mask) == 0;
        }
    }
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temp.constData(), target.constData()) == 0) {
        ++g_fileWrites;
        return true;
    }
    ::unlink(temp.constData());
    return false;
}

// The writers of one settings file take turns by the lock of its folder: the lock of the file itself
// would be left behind with the old file at every rename. A folder this user cannot open has no lock;
// the write is then whole, as before.
class FolderLock
{
public:
    explicit FolderLock(const QByteArray &folder)
        : m_fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_fd >= 0)
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~FolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

private:
    int m_fd;
};

} // namespace

bool TIniCopy::saveAs(const QString &fileName) const
{
    if (fileName.isEmpty())
        return false;
    const QByteArray target = writeTarget(fileName);
    FolderLock lock(folderOf(target));
    return writeWhole(target, toBytes());
}

bool TIniCopy::flush()
{
    if (m_fileName.isEmpty())
        return false;
    const QByteArray target = writeTarget(m_fileName);
    FolderLock lock(folderOf(target));
    // The file as it is now; this program's changes go on top of it.
    TIniCopy current(QFile::decodeName(target));
    if (!current.load())
        return false;
    // Reading trims every line, so a value with blanks at its ends (a default such as "CANBus ") would
    // lose them at every write by any program; where the file still holds this copy's value, trimmed, the
    // copy's text is written as before.
    for (int s = 0; s < m_sections.size(); ++s) {
        for (const Entry &own : m_sections[s].Entries) {
            if (!own.HasValue || own.Value == TrimText(own.Value) || findEntry(s, own.Key) < 0 ||
                &m_sections[s].Entries[findEntry(s, own.Key)] != &own)
                continue;
            const int cs = current.findSection(m_sections[s].Name);
            const int ce = cs < 0 ? -1 : current.findEntry(cs, own.Key);
            if (ce >= 0 && current.m_sections[cs].Entries[ce].Value == TrimText(own.Value))
                current.m_sections[cs].Entries[ce].Value = own.Value;
        }
    }
    for (const Change &change : std::as_const(m_changes))
        current.apply(change);
    if (!writeWhole(target, current.toBytes()))
        return false;
    m_sections = std::move(current.m_sections);
    m_changes.clear();
    m_indexValid = false;
    return true;
}

void TIniCopy::apply(const Change &change)
{
    switch (change.What) {
    case Change::Write:
        setValue(change.Section, change.Key, change.Value);
        break;
    case Change::WriteBack: {
        const int s = findSection(change.Section);
        const int e = s < 0 ? -1 : findEntry(s, change.Key);
        const bool has = e >= 0;
        if (has == change.HadValue && (!has || m_sections[s].Entries[e].Value == change.Before))
            setValue(change.Section, change.Key, change.Value);
        break;
    }
    case Change::DeleteKey:
        removeKey(change.Section, change.Key);
        break;
    case Change::EraseSection:
        removeSection(change.Section);
        break;
    }
}

void TIniCopy::buildIndex() const
{
    m_sectionIndex.clear();
    m_keyIndex.clear();
    m_keyIndex.resize(m_sections.size());
    for (int s = 0; s < m_sections.size(); ++s) {
        const auto &entries = m_sections[s].Entries;
        QHash<QString, int> &keys = m_keyIndex[s];
        keys.reserve(entries.size());
        for (int e = int(entries.size()) - 1; e >= 0; --e)
            if (entries[e].HasValue)
                keys.insert(entries[e].Key.toCaseFolded(), e);
    }
    // The first section of a name is the one found.
    for (int s = int(m_sections.size()) - 1; s >= 0; --s)
        m_sectionIndex.insert(m_sections[s].Name.toCaseFolded(), s);
    m_indexValid = true;
}

int TIniCopy::findSection(const QString &section) const
{
    if (!m_indexValid)
        buildIndex();
    return m_sectionIndex.value(section.toCaseFolded(), -1);
}

int TIniCopy::findEntry(int section, const QString &key) const
{
    if (!m_indexValid)
        buildIndex();
    return m_keyIndex[section].value(key.toCaseFolded(), -1);
}

bool TIniCopy::sectionExists(const QString &section) const
{
    return findSection(section) >= 0;
}

bool TIniCopy::valueExists(const QString &section, const QString &key) const
{
    const int s = findSection(section);
    return s >= 0 && findEntry(s, key) >= 0;
}

QString TIniCopy::readString(const QString &section, const QString &key, const QString &def) const
{
    const int s = findSection(section);
    const int e = s < 0 ? -1 : findEntry(s, key);
    return e < 0 ? def : m_sections[s].Entries[e].Value;
}

void TIniCopy::writeString(const QString &section, const QString &key, const QString &value)
{
    setValue(section, key, value);
    m_changes.append(Change{Change::Write, section, key, value, false, QString()});
}

void TIniCopy::writeBack(const QString &section, const QString &key, const QString &value)
{
    const int s = findSection(section);
    const int e = s < 0 ? -1 : findEntry(s, key);
    const QString before = e < 0 ? QString() : m_sections[s].Entries[e].Value;
    if (e >= 0 && before == value)
        return;
    setValue(section, key, value);
    m_changes.append(Change{Change::WriteBack, section, key, value, e >= 0, before});
}

void TIniCopy::eraseSection(const QString &section)
{
    removeSection(section);
    m_changes.append(Change{Change::EraseSection, section, QString(), QString(), false, QString()});
}

void TIniCopy::deleteKey(const QString &section, const QString &key)
{
    removeKey(section, key);
    m_changes.append(Change{Change::DeleteKey, section, key, QString(), false, QString()});
}

void TIniCopy::setValue(const QString &section, const QString &key, const QString &value)
{
    int s = findSection(section);
    if (s < 0) {
        m_sections.append(Section{section, {}});
        s = int(m_sections.size()) - 1;
        m_sectionIndex.insert(section.toCaseFolded(), s);
        m_keyIndex.append(QHash<QString, int>());
    }
    const int e = findEntry(s, key);
    if (e >= 0) {
        m_sections[s].Entries[e].Value = value;
        return;
    }
    m_sections[s].Entries.append(Entry{key, value, true});
    m_keyIndex[s].insert(key.toCaseFolded(), int(m_sections[s].Entries.size()) - 1);
}

void TIniCopy::removeSection(const QString &section)
{
    const int s = findSection(section);
    if (s < 0)
        return;
    m_sections.removeAt(s);
    m_indexValid = false;
}

void TIniCopy::removeKey(const QString &section, const QString &key)
{
    const int s = findSection(section);
    const int e = s < 0 ? -1 : findEntry(s, key);
    if (e < 0)
        return;
    m_sections[s].Entries.removeAt(e);
    m_indexValid = false;
}

QStringList TIniCopy::sectionValues(const QString &section) const
{
    QStringList out;
    const int s = findSection(section);
    if (s < 0)
        return out;
    for (const Entry &e : m_sections[s].Entries)
        out << (e.HasValue ? e.Key + QLatin1Char('=') + e.Value : e.Key);
    return out;
}

QStringList TIniCopy::sectionNames() const
{
    QStringList out;
    for (const Section &s : m_sections)
        out << s.Name;
    return out;
}
