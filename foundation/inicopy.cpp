#include "inicopy.h"

#include "xrlib_str.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cstdio>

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
    if (m_fileName.isEmpty() || !QFileInfo::exists(m_fileName))
        return true;
    QFile file(m_fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    parse(file.readAll());
    return true;
}

void TIniCopy::parse(const QByteArray &bytes)
{
    m_sections.clear();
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

bool TIniCopy::flush() const
{
    return saveAs(m_fileName);
}

bool TIniCopy::saveAs(const QString &fileName) const
{
    if (fileName.isEmpty())
        return false;
    const QFileInfo info(fileName);
    // Read-only here is the missing write permission; root would write anyway, so look at the bits.
    if (info.exists() && !(QFile::permissions(fileName) & QFileDevice::WriteOwner))
        return false;
    // Written beside the file and renamed over it: a crash or a full disk mid-write leaves the old file.
    // No QSaveFile: its sync to disk on every commit would make the ~forty rewrites of a start-up slow.
    const QString temp = fileName + QStringLiteral(".tmp~");
    QFile out(temp);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = toBytes();
    if (out.write(bytes) != bytes.size() || !out.flush()) {
        out.close();
        QFile::remove(temp);
        return false;
    }
    if (info.exists())
        out.setPermissions(QFile::permissions(fileName));
    out.close();
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(fileName).constData()) != 0) {
        QFile::remove(temp);
        return false;
    }
    ++g_fileWrites;
    return true;
}

int TIniCopy::findSection(const QString &section) const
{
    for (int i = 0; i < m_sections.size(); ++i)
        if (m_sections[i].Name.compare(section, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool TIniCopy::sectionExists(const QString &section) const
{
    return findSection(section) >= 0;
}

bool TIniCopy::valueExists(const QString &section, const QString &key) const
{
    const int s = findSection(section);
    if (s < 0)
        return false;
    for (const Entry &e : m_sections[s].Entries)
        if (e.HasValue && e.Key.compare(key, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString TIniCopy::readString(const QString &section, const QString &key, const QString &def) const
{
    const int s = findSection(section);
    if (s < 0)
        return def;
    for (const Entry &e : m_sections[s].Entries)
        if (e.HasValue && e.Key.compare(key, Qt::CaseInsensitive) == 0)
            return e.Value;
    return def;
}

void TIniCopy::writeString(const QString &section, const QString &key, const QString &value)
{
    int s = findSection(section);
    if (s < 0) {
        m_sections.append(Section{section, {}});
        s = int(m_sections.size()) - 1;
    }
    for (Entry &e : m_sections[s].Entries) {
        if (e.HasValue && e.Key.compare(key, Qt::CaseInsensitive) == 0) {
            e.Value = value;
            return;
        }
    }
    m_sections[s].Entries.append(Entry{key, value, true});
}

void TIniCopy::eraseSection(const QString &section)
{
    const int s = findSection(section);
    if (s >= 0)
        m_sections.removeAt(s);
}

void TIniCopy::deleteKey(const QString &section, const QString &key)
{
    const int s = findSection(section);
    if (s < 0)
        return;
    auto &entries = m_sections[s].Entries;
    for (int i = 0; i < entries.size(); ++i) {
        if (entries[i].HasValue && entries[i].Key.compare(key, Qt::CaseInsensitive) == 0) {
            entries.removeAt(i);
            return;
        }
    }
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
