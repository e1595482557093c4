#pragma once

// The in-memory copy of an INI file with the store's own rules: an ordered list of sections and entries
// that allows duplicate keys (the first one found wins, a write replaces the first), keeps lines without
// "=" and the letter case a name was first stored with. QSettings would reorder and merge, so it is not
// used. The file is Windows-1252 with CR LF. A flush goes through a temporary file of its own renamed over
// the old one, so a crash, a full disk or another program writing at the same moment never leaves half a
// settings file; through a symbolic link it writes the file linked to, and where the folder takes no new
// file (or the file belongs to another user who lets this one write it) it writes the same whole content
// in place, under a lock that the store's readers respect.

#include <QString>
#include <QStringList>
#include <QVector>

class TIniCopy
{
public:
    struct Entry
    {
        QString Key; // for a line without "=", the whole line
        QString Value;
        bool HasValue = true;
    };
    struct Section
    {
        QString Name;
        QVector<Entry> Entries;
    };

    explicit TIniCopy(const QString &fileName = QString());

    // Reads the whole file; a missing file gives an empty copy. False when the file exists but cannot be
    // read.
    bool load();
    void parse(const QByteArray &bytes);
    QByteArray toBytes() const;
    QString text() const; // the whole content as the file would hold it
    // Writes the whole copy to the file; false on failure (the old file then stays as it was) and when this
    // user may not write the file.
    bool flush() const;
    bool saveAs(const QString &fileName) const;

    QString fileName() const { return m_fileName; }

    // Whole-file writes this process has made through any copy; for the tests and benchmarks.
    static quint64 fileWrites();

    bool sectionExists(const QString &section) const;
    bool valueExists(const QString &section, const QString &key) const;
    QString readString(const QString &section, const QString &key, const QString &def) const;
    void writeString(const QString &section, const QString &key, const QString &value);
    void eraseSection(const QString &section);
    void deleteKey(const QString &section, const QString &key);
    QStringList sectionValues(const QString &section) const; // key=value lines
    QStringList sectionNames() const;
    const QVector<Section> &sections() const { return m_sections; }

private:
    int findSection(const QString &section) const;
    QString m_fileName;
    QVector<Section> m_sections;
};
