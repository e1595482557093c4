#pragma once

// Measurement records the database refused, kept in a file until it takes them: oldest first, one line
// per record, appended and flushed at once so that they survive a crash or a restart of the client.

#include "measurementrecorder.h"
#include "orderrecords.h"

#include <QString>

#include <deque>
#include <map>

// One record of the spool. A record that came while its order could not be read (a start during an
// outage, say) keeps the stand's remaining seconds instead of its elapsed hours (TimeOpen): ZEIT_STD is
// computed once its order is read, never from an order that is not loaded.
struct TSpooledRecord
{
    TMessdaten Record;
    bool TimeOpen = false;
    qint64 RestPosSeconds = 0;
    qint64 RestNegSeconds = 0;

    TSpooledRecord() = default;
    TSpooledRecord(const TMessdaten &record) : Record(record) {}
    static TSpooledRecord open(const TStandRecord &record)
    {
        TSpooledRecord s(record.Record);
        s.TimeOpen = true;
        s.RestPosSeconds = record.RestPosSeconds;
        s.RestNegSeconds = record.RestNegSeconds;
        return s;
    }
};

class TRecordSpool
{
public:
    explicit TRecordSpool(const QString &fileName);

    QString fileName() const { return m_fileName; }
    // Reads the file; lines that cannot be read (the last one after a crash mid-write) are skipped.
    void load();

    bool isEmpty() const { return m_records.empty(); }
    int count() const { return int(m_records.size()); }
    const TSpooledRecord &at(int i) const { return m_records.at(std::size_t(i)); }

    // Appends the record to the file and to the list; false when the file refuses the write (the record
    // is then kept in memory only).
    bool append(const TSpooledRecord &record);
    // Forgets the first n records and writes the rest back (through a temporary file; the file is
    // removed when nothing is left). False when the file cannot be written.
    bool removeFirst(int n);

    // A record with its time open is written with the remaining seconds in place of ZEIT_STD; a line
    // without them (so every line of earlier versions) holds ZEIT_STD.
    static QByteArray encode(const TSpooledRecord &record);
    static bool decode(const QByteArray &line, TSpooledRecord &record);
    static bool decode(const QByteArray &line, TMessdaten &record);
    // Appends one record to a file in the spool's line format and syncs it to the disk; a record whose
    // line the file holds already is not written again. False when the file refuses the write.
    static bool appendToFile(const QString &fileName, const TSpooledRecord &record);

private:
    QString m_fileName;
    std::deque<TSpooledRecord> m_records;
};

// Order updates that have not reached the database yet: the run state an order had after its latest
// stored record, one line per order. The file lies beside the spool so that a client that ends before
// the update went through leaves it to the next one; without it the order would count one record less
// than it holds for good. Every change rewrites the file through a temporary file renamed over the old
// one, so a crash leaves either the old or the new content.
class TPendingOrderUpdates
{
public:
    explicit TPendingOrderUpdates(const QString &fileName);

    QString fileName() const { return m_fileName; }
    // Reads the file; lines that cannot be read are skipped.
    void load();

    bool isEmpty() const { return m_orders.empty(); }
    const std::map<qint32, TVersuchskopf> &orders() const { return m_orders; }

    // Keeps the order's run state (replacing an older one of the same order); false when the file
    // refuses the write (it is then kept in memory only).
    bool put(const TVersuchskopf &order);
    bool remove(qint32 key);

    // Only what the order update writes: key, order number, operator, date, status, record count and
    // the remaining hours.
    static QByteArray encode(const TVersuchskopf &order);
    static bool decode(const QByteArray &line, TVersuchskopf &order);

private:
    bool save();

    QString m_fileName;
    std::map<qint32, TVersuchskopf> m_orders;
};
