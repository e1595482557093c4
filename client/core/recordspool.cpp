/*
 * Stores measurement records and order run states as one compact JSON object per CRLF-ended line,
 * with timestamps written as date and time text. TRecordSpool mirrors its file in a deque: append
 * adds one synced line, and removeFirst drops the oldest records and rewrites the rest through
 * QSaveFile, or removes the file once nothing is left. TPendingOrderUpdates keeps one state per
 * order key in a map and rewrites the whole file from that map on every put and on every remove
 * that changes it. Both rewrite only what memory holds, so load() has to run before the first
 * change, or the lines already on disk are lost.
 */
#include "recordspool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <unistd.h>

TRecordSpool::TRecordSpool(const QString &fileName) : m_fileName(fileName) {}

namespace {

// Date and time written apart: a stamp of the hour skipped when the clocks go forward is an invalid
// QDateTime, whose toString() is empty, but its reading must survive.
QString stampText(const QDateTime &stamp)
{
    // An invalid date gives an empty string, which stampFromText reads back as an invalid
    // QDateTime because it finds no 'T'.
    const QDate date = stamp.date();
    return date.isValid() ? date.toString(Qt::ISODate) + QLatin1Char('T') +
                                stamp.time().toString(QStringLiteral("HH:mm:ss.zzz"))
                          : QString();
}

QDateTime stampFromText(const QString &text)
{
    const qsizetype t = text.indexOf(QLatin1Char('T'));
    // Text without a 'T', the empty string for example, gives a default QDateTime.
    return t < 0 ? QDateTime()
                 : QDateTime(QDate::fromString(text.left(t), Qt::ISODate),
                             QTime::fromString(text.mid(t + 1), Qt::ISODateWithMs));
}

} // namespace

QByteArray TRecordSpool::encode(const TSpooledRecord &s)
{
    const TMessdaten &r = s.Record;
    QJsonObject o;
    o.insert(QStringLiteral("AUFTRAGKEY"), r.AUFTRAGKEY);
    o.insert(QStringLiteral("SATZNR"), r.SATZNR);
    o.insert(QStringLiteral("ZEITPUNKT"), stampText(r.ZEITPUNKT));
    o.insert(QStringLiteral("EventNumber"), r.EventNumber);
    o.insert(QStringLiteral("EREIGNIS"), r.EREIGNIS);
    o.insert(QStringLiteral("ExtraNumber"), r.ExtraNumber);
    o.insert(QStringLiteral("ErrorNumber"), r.ErrorNumber);
    o.insert(QStringLiteral("FEHLER"), r.FEHLER);
    // A line holds either ZEIT_STD or both remaining-second fields, never both; decode tells an
    // open record by the missing ZEIT_STD.
    if (s.TimeOpen) {
        o.insert(QStringLiteral("RESTPOS_S"), s.RestPosSeconds);
        o.insert(QStringLiteral("RESTNEG_S"), s.RestNegSeconds);
    } else {
        o.insert(QStringLiteral("ZEIT_STD"), r.ZEIT_STD);
    }
    o.insert(QStringLiteral("STATUS"), r.STATUS);
    o.insert(QStringLiteral("TEMP"), r.TEMP);
    o.insert(QStringLiteral("U1"), r.U1);
    o.insert(QStringLiteral("U2"), r.U2);
    QJsonArray currents;
    for (int i = 1; i <= ChannelCount; ++i)
        currents.append(r.I[i]);
    o.insert(QStringLiteral("I"), currents);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Keeps only the record; the remaining seconds of an open line are dropped, and its ZEIT_STD stays
// at its default.
bool TRecordSpool::decode(const QByteArray &line, TMessdaten &record)
{
    TSpooledRecord s;
    if (!decode(line, s))
        return false;
    record = s.Record;
    return true;
}

bool TRecordSpool::decode(const QByteArray &line, TSpooledRecord &s)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    const QJsonArray currents = o.value(QStringLiteral("I")).toArray();
    // Only the key, the number and exactly ChannelCount currents are required; other missing
    // fields read as 0 or as an empty string.
    if (!o.contains(QStringLiteral("AUFTRAGKEY")) || !o.contains(QStringLiteral("SATZNR")) ||
        currents.size() != ChannelCount)
        return false;
    s = TSpooledRecord();
    TMessdaten &r = s.Record;
    r.AUFTRAGKEY = o.value(QStringLiteral("AUFTRAGKEY")).toInt();
    r.SATZNR = o.value(QStringLiteral("SATZNR")).toInt();
    r.ZEITPUNKT = stampFromText(o.value(QStringLiteral("ZEITPUNKT")).toString());
    r.EventNumber = o.value(QStringLiteral("EventNumber")).toInt();
    r.EREIGNIS = o.value(QStringLiteral("EREIGNIS")).toString();
    r.ExtraNumber = o.value(QStringLiteral("ExtraNumber")).toInt();
    r.ErrorNumber = o.value(QStringLiteral("ErrorNumber")).toInt();
    r.FEHLER = o.value(QStringLiteral("FEHLER")).toString();
    // A line that has ZEIT_STD is closed even when it also has the remaining seconds; a line with
    // neither reads ZEIT_STD as 0.
    s.TimeOpen = !o.contains(QStringLiteral("ZEIT_STD")) && o.contains(QStringLiteral("RESTPOS_S")) &&
                 o.contains(QStringLiteral("RESTNEG_S"));
    if (s.TimeOpen) {
        // JSON numbers are doubles, so second counts up to 2^53 come back exactly before the
        // truncation to qint64.
        s.RestPosSeconds = qint64(o.value(QStringLiteral("RESTPOS_S")).toDouble());
        s.RestNegSeconds = qint64(o.value(QStringLiteral("RESTNEG_S")).toDouble());
    } else {
        r.ZEIT_STD = o.value(QStringLiteral("ZEIT_STD")).toDouble();
    }
    r.STATUS = o.value(QStringLiteral("STATUS")).toString();
    r.TEMP = o.value(QStringLiteral("TEMP")).toDouble();
    r.U1 = o.value(QStringLiteral("U1")).toDouble();
    r.U2 = o.value(QStringLiteral("U2")).toDouble();
    for (int i = 1; i <= ChannelCount; ++i)
        r.I[i] = currents.at(i - 1).toDouble();
    return true;
}

void TRecordSpool::load()
{
    m_records.clear();
    QFile file(m_fileName);
    // A missing or unreadable file leaves the spool empty.
    if (!file.open(QIODevice::ReadOnly))
        return;
    while (!file.atEnd()) {
        // trimmed() strips the CRLF, so the blank line that appendLine's leading CRLF leaves reads
        // as empty and is skipped.
        const QByteArray line = file.readLine().trimmed();
        TSpooledRecord r;
        if (!line.isEmpty() && decode(line, r))
            m_records.push_back(r);
    }
}

namespace {

bool appendLine(const QString &fileName, const QByteArray &encoded)
{
    // Creates the folder the file lies in; if that fails, the open below fails and false is
    // returned.
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    // A crash mid-write leaves a broken last line, which load() skips; start on a fresh line in any case.
    const QByteArray line = QByteArrayLiteral("\r\n") + encoded + QByteArrayLiteral("\r\n");
    if (file.write(line) != line.size() || !file.flush())
        return false;
    // The record exists nowhere else: it must reach the disk, not only the page cache.
    ::fsync(file.handle());
    return true;
}

} // namespace

bool TRecordSpool::append(const TSpooledRecord &record)
{
    // The record goes into the list before the write, so on false it is still held in memory and
    // written by the next rewrite in removeFirst.
    m_records.push_back(record);
    return appendLine(m_fileName, encode(record));
}

bool TRecordSpool::appendToFile(const QString &fileName, const TSpooledRecord &record)
{
    const QByteArray encoded = encode(record);
    QFile existing(fileName);
    // A file that cannot be opened is treated as holding nothing; the appendLine below then
    // reports whether writing works.
    if (existing.open(QIODevice::ReadOnly)) {
        // Written already by a client that ended before it could take the record out of the spool.
        while (!existing.atEnd())
            if (existing.readLine().trimmed() == encoded)
                return true;
    }
    return appendLine(fileName, encoded);
}

bool TRecordSpool::removeFirst(int n)
{
    // An n larger than the count simply empties the list; an n of 0 or less removes nothing but
    // still rewrites the file.
    for (int i = 0; i < n && !m_records.empty(); ++i)
        m_records.pop_front();
    // True when the file is removed or was not there in the first place.
    if (m_records.empty())
        return QFile::remove(m_fileName) || !QFile::exists(m_fileName);
    // Until commit() the old file stays as it was, so a failed rewrite leaves the previous content
    // on disk.
    QSaveFile file(m_fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (const TSpooledRecord &r : m_records)
        file.write(encode(r) + QByteArrayLiteral("\r\n"));
    return file.commit();
}

TPendingOrderUpdates::TPendingOrderUpdates(const QString &fileName) : m_fileName(fileName) {}

QByteArray TPendingOrderUpdates::encode(const TVersuchskopf &order)
{
    QJsonObject o;
    o.insert(QStringLiteral("AUFTRAGKEY"), order.AUFTRAGKEY);
    o.insert(QStringLiteral("VERSUCHSNR"), order.VERSUCHSNR);
    o.insert(QStringLiteral("BEDIENER"), order.BEDIENER);
    o.insert(QStringLiteral("DATUM"), stampText(order.DATUM));
    o.insert(QStringLiteral("STATUS"), int(order.Status));
    o.insert(QStringLiteral("ANZAHLDATENSAETZE"), order.ANZAHLDATENSAETZE);
    o.insert(QStringLiteral("RESTZEIT_POS"), order.RESTZEIT_POS);
    o.insert(QStringLiteral("RESTZEIT_NEG"), order.RESTZEIT_NEG);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

bool TPendingOrderUpdates::decode(const QByteArray &line, TVersuchskopf &order)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    const int key = o.value(QStringLiteral("AUFTRAGKEY")).toInt();
    // The default of -1 makes a missing STATUS fail the range check; the key must be positive and
    // the status 0 to 9.
    const int status = o.value(QStringLiteral("STATUS")).toInt(-1);
    if (key <= 0 || status < 0 || status > 9 || !o.contains(QStringLiteral("ANZAHLDATENSAETZE")))
        return false;
    order = TVersuchskopf();
    order.AUFTRAGKEY = key;
    order.VERSUCHSNR = o.value(QStringLiteral("VERSUCHSNR")).toString();
    order.BEDIENER = o.value(QStringLiteral("BEDIENER")).toString();
    order.DATUM = stampFromText(o.value(QStringLiteral("DATUM")).toString());
    order.Status = quint8(status);
    order.ANZAHLDATENSAETZE = o.value(QStringLiteral("ANZAHLDATENSAETZE")).toInt();
    order.RESTZEIT_POS = o.value(QStringLiteral("RESTZEIT_POS")).toDouble();
    order.RESTZEIT_NEG = o.value(QStringLiteral("RESTZEIT_NEG")).toDouble();
    return true;
}

void TPendingOrderUpdates::load()
{
    m_orders.clear();
    QFile file(m_fileName);
    if (!file.open(QIODevice::ReadOnly))
        return;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        TVersuchskopf order;
        if (!line.isEmpty() && decode(line, order))
            m_orders[order.AUFTRAGKEY] = order;
    }
}

bool TPendingOrderUpdates::put(const TVersuchskopf &order)
{
    // The map changes even when save() fails, so the new state is still kept in memory.
    m_orders[order.AUFTRAGKEY] = order;
    return save();
}

bool TPendingOrderUpdates::remove(qint32 key)
{
    // A key that is not held changes nothing and counts as success without touching the file.
    if (m_orders.erase(key) == 0)
        return true;
    return save();
}

bool TPendingOrderUpdates::save()
{
    if (m_orders.empty())
        return QFile::remove(m_fileName) || !QFile::exists(m_fileName);
    QDir().mkpath(QFileInfo(m_fileName).absolutePath());
    // QSaveFile writes a temporary file beside the old one, syncs it and renames it over the old one.
    QSaveFile file(m_fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The map is keyed by order key, so lines are written in ascending key order.
    for (const auto &entry : m_orders)
        file.write(encode(entry.second) + QByteArrayLiteral("\r\n"));
    return file.commit();
}
