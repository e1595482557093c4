#pragma once

// The in-memory copy of an INI file with the store's own rules: an ordered list of sections and entries
// that allows duplicate keys (the first one found wins, a write replaces the first), keeps lines without
// "=" and the letter case a name was first stored with. QSettings would reorder and merge, so it is not
// used. The file is Windows-1252 with CR LF.
//
// Three programs share one settings file, each with its own copy. So the copy remembers what this program
// changed since it read the file (keys written, keys deleted, sections erased, in their order), and a flush
// takes the folder's lock, reads the file as it is now, applies only those changes to it and writes the
// whole result: keys another program wrote meanwhile stay, as QSettings::sync() keeps them. The copy then
// holds the file as written, the others' changes included. The write goes through a temporary file of its
// own renamed over the old one, so a crash, a full disk or another program writing at the same moment
// never leaves half a settings file; through a symbolic link it writes the file linked to, and where the
// folder takes no new file (or the file belongs to another user who lets this one write it) it writes the
// same whole content in place, under a lock that the store's readers respect.

#include <QHash>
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
    // A file's bytes in the store's code page: an editor may have saved it as UTF-8 with a byte-order
    // mark, and without the mark its first line would be lost; such a file is read as the editor wrote it
    // (when it is valid UTF-8). Used for the settings file and the update file alike.
    static QByteArray storeBytes(const QByteArray &raw);
    QByteArray toBytes() const;
    QString text() const; // the whole content as the file would hold it
    // Merges this copy's changes into the file as it is now and writes the result (see above); false on
    // failure (the old file then stays as it was, and the changes stay pending for the next flush) and when
    // this user may not write the file.
    bool flush();
    // Writes this copy as it stands to another file (a snapshot), replacing whatever that held.
    bool saveAs(const QString &fileName) const;
    // Whether the copy holds changes that no flush has written yet.
    bool hasChanges() const { return !m_changes.isEmpty(); }

    QString fileName() const { return m_fileName; }

    // Whole-file writes this process has made through any copy; for the tests and benchmarks.
    static quint64 fileWrites();

    bool sectionExists(const QString &section) const;
    bool valueExists(const QString &section, const QString &key) const;
    QString readString(const QString &section, const QString &key, const QString &def) const;
    void writeString(const QString &section, const QString &key, const QString &value);
    // A value the store writes back on its own (a default for a missing key, a repaired value): applied at
    // the flush only where the file still holds what this copy held, so it never undoes a value another
    // program chose meanwhile. Nothing is recorded when the copy holds the value already.
    void writeBack(const QString &section, const QString &key, const QString &value);
    void eraseSection(const QString &section);
    void deleteKey(const QString &section, const QString &key);
    QStringList sectionValues(const QString &section) const; // key=value lines
    QStringList sectionNames() const;
    const QVector<Section> &sections() const { return m_sections; }

private:
    struct Change
    {
        enum Kind
        {
            Write,
            WriteBack,
            DeleteKey,
            EraseSection
        };
        Kind What = Write;
        QString Section;
        QString Key;
        QString Value;
        bool HadValue = false; // for WriteBack: what the copy held before
        QString Before;
    };

    int findSection(const QString &section) const;
    int findEntry(int section, const QString &key) const;
    void buildIndex() const;
    void setValue(const QString &section, const QString &key, const QString &value);
    void removeKey(const QString &section, const QString &key);
    void removeSection(const QString &section);
    void apply(const Change &change);

    QString m_fileName;
    QVector<Section> m_sections;
    QVector<Change> m_changes;
    // Case-folded names to the first section of that name and, per section, the first entry of each key:
    // an update file of a hundred thousand keys is merged in linear time. Rebuilt after a removal.
    mutable QHash<QString, int> m_sectionIndex;
    mutable QVector<QHash<QString, int>> m_keyIndex;
    mutable bool m_indexValid = false;
};
