#pragma once

// Measurement records the database refused, kept in a file until it takes them: oldest first, one line
// per record, appended and flushed at once so that they survive a crash or a restart of the client.

#include "orderrecords.h"

#include <QString>

#include <deque>

class TRecordSpool
{
public:
    explicit TRecordSpool(const QString &fileName);

    QString fileName() const { return m_fileName; }
    // Reads the file; lines that cannot be read (the last one after a crash mid-write) are skipped.
    void load();

    bool isEmpty() const { return m_records.empty(); }
    int count() const { return int(m_records.size()); }
    const TMessdaten &at(int i) const { return m_records.at(std::size_t(i)); }

    // Appends the record to the file and to the list; false when the file refuses the write (the record
    // is then kept in memory only).
    bool append(const TMessdaten &record);
    // Forgets the first n records and writes the rest back (through a temporary file; the file is
    // removed when nothing is left). False when the file cannot be written.
    bool removeFirst(int n);

    static QByteArray encode(const TMessdaten &record);
    static bool decode(const QByteArray &line, TMessdaten &record);

private:
    QString m_fileName;
    std::deque<TMessdaten> m_records;
};
