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

QByteArray TRecordSpool::encode(const TMessdaten &r)
{
    QJsonObject o;
    o.insert(QStringLiteral("AUFTRAGKEY"), r.AUFTRAGKEY);
    o.insert(QStringLiteral("SATZNR"), r.SATZNR);
    // Date and time written apart: a stamp of the hour skipped when the clocks go forward is an invalid
    // QDateTime, whose toString() is empty, but its reading must survive.
    const QDate date = r.ZEITPUNKT.date();
    o.insert(QStringLiteral("ZEITPUNKT"),
             date.isValid() ? date.toString(Qt::ISODate) + QLatin1Char('T') +
                                  r.ZEITPUNKT.time().toString(QStringLiteral("HH:mm:ss.zzz"))
                            : QString());
    o.insert(QStringLiteral("EventNumber"), r.EventNumber);
    o.insert(QStringLiteral("EREIGNIS"), r.EREIGNIS);
    o.insert(QStringLiteral("ExtraNumber"), r.ExtraNumber);
    o.insert(QStringLiteral("ErrorNumber"), r.ErrorNumber);
    o.insert(QStringLiteral("FEHLER"), r.FEHLER);
    o.insert(QStringLiteral("ZEIT_STD"), r.ZEIT_STD);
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

bool TRecordSpool::decode(const QByteArray &line, TMessdaten &r)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    const QJsonArray currents = o.value(QStringLiteral("I")).toArray();
    if (!o.contains(QStringLiteral("AUFTRAGKEY")) || !o.contains(QStringLiteral("SATZNR")) ||
        currents.size() != ChannelCount)
        return false;
    r = TMessdaten();
    r.AUFTRAGKEY = o.value(QStringLiteral("AUFTRAGKEY")).toInt();
    r.SATZNR = o.value(QStringLiteral("SATZNR")).toInt();
    const QString time = o.value(QStringLiteral("ZEITPUNKT")).toString();
    const qsizetype t = time.indexOf(QLatin1Char('T'));
    r.ZEITPUNKT = t < 0 ? QDateTime()
                        : QDateTime(QDate::fromString(time.left(t), Qt::ISODate),
                                    QTime::fromString(time.mid(t + 1), Qt::ISODateWithMs));
    r.EventNumber = o.value(QStringLiteral("EventNumber")).toInt();
    r.EREIGNIS = o.value(QStringLiteral("EREIGNIS")).toString();
    r.ExtraNumber = o.value(QStringLiteral("ExtraNumber")).toInt();
    r.ErrorNumber = o.value(QStringLiteral("ErrorNumber")).toInt();
    r.FEHLER = o.value(QStringLiteral("FEHLER")).toString();
    r.ZEIT_STD = o.value(QStringLiteral("ZEIT_STD")).toDouble();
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
    if (!file.open(QIODevice::ReadOnly))
        return;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        TMessdaten r;
        if (!line.isEmpty() && decode(line, r))
            m_records.push_back(r);
    }
}

bool TRecordSpool::append(const TMessdaten &record)
{
    m_records.push_back(record);
    QDir().mkpath(QFileInfo(m_fileName).absolutePath());
    QFile file(m_fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    // A crash mid-write leaves a broken last line, which load() skips; start on a fresh line in any case.
    const QByteArray line = QByteArrayLiteral("\r\n") + encode(record) + QByteArrayLiteral("\r\n");
    if (file.write(line) != line.size() || !file.flush())
        return false;
    // The record exists nowhere else: it must reach the disk, not only the page cache.
    ::fsync(file.handle());
    return true;
}

bool TRecordSpool::removeFirst(int n)
{
    for (int i = 0; i < n && !m_records.empty(); ++i)
        m_records.pop_front();
    if (m_records.empty())
        return QFile::remove(m_fileName) || !QFile::exists(m_fileName);
    QSaveFile file(m_fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (const TMessdaten &r : m_records)
        file.write(encode(r) + QByteArrayLiteral("\r\n"));
    return file.commit();
}
