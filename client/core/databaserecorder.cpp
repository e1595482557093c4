#include "databaserecorder.h"

#include "curvestore.h"
#include "dmzarv.h"
#include "msgsink.h"
#include "xrinit.h"
#include "xrlib_log.h"

#include <QFileInfo>

#include <algorithm>

QString TDatabaseRecorder::defaultSpoolFileName() { return Datapath + QStringLiteral("/Messdaten.spool"); }

QString TDatabaseRecorder::orderUpdateFileNameFor(const QString &spoolFileName)
{
    const QFileInfo spool(spoolFileName);
    return spool.path() + QLatin1Char('/') + spool.completeBaseName() + QStringLiteral(".auftrag");
}

QString TDatabaseRecorder::rejectedFileName() const
{
    const QFileInfo spool(m_spool.fileName());
    return spool.path() + QLatin1Char('/') + spool.completeBaseName() + QStringLiteral(".rejected");
}

TDatabaseRecorder::TDatabaseRecorder(const QString &spoolFileName)
    : m_spool(spoolFileName.isEmpty() ? defaultSpoolFileName() : spoolFileName),
      m_pendingUpdates(orderUpdateFileNameFor(m_spool.fileName()))
{
    m_spool.load();
    m_pendingUpdates.load();
    if (!m_pendingUpdates.isEmpty())
        WriteLog(QStringLiteral("Info"), QStringLiteral("%1 Auftragsstände warten auf das Schreiben in die Datenbank (%2)")
                                             .arg(m_pendingUpdates.orders().size())
                                             .arg(m_pendingUpdates.fileName()));
    if (!m_spool.isEmpty())
        WriteLog(QStringLiteral("Info"), QStringLiteral("%1 Datensätze warten im Zwischenspeicher %2")
                                             .arg(m_spool.count())
                                             .arg(m_spool.fileName()));
    m_sinceRetry.start();
}

bool TDatabaseRecorder::insert(const TMessdaten &r, QString &error)
{
    if (!DMZARV) {
        error = QStringLiteral("no database module");
        return false;
    }
    return DMZARV->InsertMeasurement(r, &error);
}

bool TDatabaseRecorder::alreadyStored(qint32 key, qint32 recordNumber)
{
    if (!DMZARV)
        throw EDatabaseError(QStringLiteral("no database module"));
    return DMZARV->MeasurementStored(key, recordNumber);
}

bool TDatabaseRecorder::databaseAnswers()
{
    return DMZARV && DMZARV->DatabaseAnswers();
}

bool TDatabaseRecorder::refusedForGood(const TMessdaten &record, const QString &error)
{
    // Another client holding the row gives way sooner or later: that is no refusal of the record.
    static const char *const passing[] = {"deadlock", "lock conflict", "lock time-out", "update conflict"};
    for (const char *p : passing)
        if (error.contains(QLatin1String(p), Qt::CaseInsensitive))
            return false;
    // A database that does not answer a trivial statement refuses every record alike.
    if (!databaseAnswers())
        return false;
    if (record.AUFTRAGKEY != m_refusedKey || record.SATZNR != m_refusedNumber) {
        m_refusedKey = record.AUFTRAGKEY;
        m_refusedNumber = record.SATZNR;
        m_refusals = 0;
    }
    return ++m_refusals >= RefusalsBeforePutAside;
}

bool TDatabaseRecorder::putAside(const TMessdaten &record, const QString &error)
{
    const QString file = rejectedFileName();
    if (!TRecordSpool::appendToFile(file, record)) {
        // Then it stays at the head of the spool: held up is better than lost.
        WriteLog(QStringLiteral("ErrInfo"), QStringLiteral("Datei nicht beschreibbar: ") + file);
        return false;
    }
    const QString text = QStringLiteral("Datensatz %1 von Auftrag %2 von der Datenbank abgewiesen, abgelegt in %3")
                             .arg(record.SATZNR)
                             .arg(record.AUFTRAGKEY)
                             .arg(file);
    WriteLog(QStringLiteral("ErrInfo"), text + QStringLiteral(": ") + error);
    ShowError(text);
    m_refusals = 0;
    return true;
}

void TDatabaseRecorder::spool(const TMessdaten &record)
{
    if (!m_spool.append(record))
        WriteLog(QStringLiteral("ErrInfo"), QStringLiteral("Zwischenspeicher nicht beschreibbar: ") + m_spool.fileName());
}

bool TDatabaseRecorder::mayBeStored(const TMessdaten &record, const TVersuchskopf &order) const
{
    if (record.AUFTRAGKEY != order.AUFTRAGKEY)
        return true;
    // The count the order has reached, also the one of an update that has not reached the database
    // yet (left by a client that ended before it went through, the order then read with a count behind).
    qint32 counted = order.ANZAHLDATENSAETZE;
    const auto &pending = m_pendingUpdates.orders();
    if (const auto kept = pending.find(record.AUFTRAGKEY); kept != pending.end())
        counted = std::max(counted, kept->second.ANZAHLDATENSAETZE);
    return record.SATZNR <= counted;
}

TStoreResult TDatabaseRecorder::InsertMeasurement(const TMessdaten &record, const TVersuchskopf &order)
{
    // Newer records wait behind the spooled ones, so the database receives them in the stand's order.
    if (!m_spool.isEmpty()) {
        spool(record);
        if (!replaySpool())
            ShowError(QStringLiteral("Fehler in INSMessdaten"));
        return TStoreResult::Kept;
    }
    QString error;
    bool inserting = false;
    try {
        // A record the database holds already was sent again by the stand (after a new registration or
        // a reset of its count, say): the first one is the true one. Only a record the order has counted
        // can be such a one; asking the database before every new record would cost a statement per
        // record. Should the count still lag behind the database (a client that ended between a record
        // and its order update), the stored record stays all the same: the insert procedure keeps it,
        // and on a database of the first schema the table's key refuses the second one, which the
        // spool's replay then finds stored.
        if (mayBeStored(record, order) && alreadyStored(record.AUFTRAGKEY, record.SATZNR))
            return TStoreResult::AlreadyStored;
        inserting = true;
        if (insert(record, error))
            return TStoreResult::Stored;
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    WriteLog(QStringLiteral("ErrInfo"), QStringLiteral("INSMessdaten: ") + error);
    ShowError(QStringLiteral("Fehler in INSMessdaten"));
    spool(record);
    // The first of its refusals; it is put aside by a later replay, never from here.
    if (inserting)
        refusedForGood(record, error);
    m_sinceRetry.restart();
    return TStoreResult::Kept;
}

bool TDatabaseRecorder::replaySpool()
{
    int done = 0; // from the head: stored, or put aside
    int stored = 0;
    bool refused = false;
    while (done < m_spool.count()) {
        const TMessdaten r = m_spool.at(done);
        try {
            if (alreadyStored(r.AUFTRAGKEY, r.SATZNR)) {
                ++stored;
                ++done;
                continue;
            }
        } catch (const std::exception &) {
            // Not even the look-up went through: nothing here speaks against the record itself.
            refused = true;
            break;
        }
        QString error;
        if (insert(r, error)) {
            ++stored;
        } else if (!refusedForGood(r, error) || !putAside(r, error)) {
            refused = true;
            break;
        }
        ++done;
    }
    if (stored > 0)
        WriteLog(QStringLiteral("Info"), QStringLiteral("%1 Datensätze aus dem Zwischenspeicher übernommen").arg(stored));
    if (done > 0 && !m_spool.removeFirst(done))
        WriteLog(QStringLiteral("ErrInfo"), QStringLiteral("Zwischenspeicher nicht beschreibbar: ") + m_spool.fileName());
    m_sinceRetry.restart();
    if (!refused)
        retryOrderUpdate();
    return m_spool.isEmpty();
}

bool TDatabaseRecorder::UpdateOrder(const TVersuchskopf &order)
{
    if (order.AUFTRAGKEY <= 0)
        return true;
    const bool ok = DMZARV ? DMZARV->UpdateOrder(order) : false;
    if (!DMZARV)
        ShowError(QStringLiteral("Fehler in UPDAuftrag"));
    // The file is only needed while the update has not reached the database: written when it failed,
    // so that a client ending now leaves it to the next one, and dropped once a later one went through.
    // A sync per record would cost more than the record's own insert.
    const bool kept = ok ? m_pendingUpdates.remove(order.AUFTRAGKEY) : m_pendingUpdates.put(order);
    if (!kept)
        WriteLog(QStringLiteral("ErrInfo"),
                 QStringLiteral("Auftragsstand nicht beschreibbar: ") + m_pendingUpdates.fileName());
    return ok;
}

void TDatabaseRecorder::retryOrderUpdate()
{
    if (m_pendingUpdates.isEmpty() || !DMZARV)
        return;
    const std::map<qint32, TVersuchskopf> pending = m_pendingUpdates.orders();
    for (const auto &[key, kept] : pending) {
        TVersuchskopf order = kept;
        if (CurrentOrder.AUFTRAGKEY == key) {
            if (CurrentOrder.ANZAHLDATENSAETZE >= kept.ANZAHLDATENSAETZE) {
                // The current order holds the newest run state.
                order = CurrentOrder;
            } else {
                // The order was read from the database before the update reached it (a new start of the
                // client): it counts the records the database holds, or the stand is asked for them
                // again every status cycle.
                CurrentOrder.ANZAHLDATENSAETZE = kept.ANZAHLDATENSAETZE;
                if (!CurrentOrder.DATUM.isValid())
                    CurrentOrder.DATUM = kept.DATUM;
            }
        }
        if (!DMZARV->UpdateOrder(order))
            return;
        if (!m_pendingUpdates.remove(key))
            WriteLog(QStringLiteral("ErrInfo"),
                     QStringLiteral("Auftragsstand nicht beschreibbar: ") + m_pendingUpdates.fileName());
    }
}

void TDatabaseRecorder::Idle()
{
    if ((m_spool.isEmpty() && m_pendingUpdates.isEmpty()) || m_sinceRetry.elapsed() < m_retryInterval)
        return;
    if (!m_spool.isEmpty()) {
        replaySpool();
        return;
    }
    m_sinceRetry.restart();
    // Only the order update is due: ask quietly whether the database answers before writing (a refused
    // update would show its message every few seconds).
    if (databaseAnswers())
        retryOrderUpdate();
}

void TDatabaseRecorder::AddCurvePoint(int channel, double a, double b) { ::AddCurvePoint(channel, a, b); }
void TDatabaseRecorder::ClearCurves() { ::ClearCurves(); }
bool TDatabaseRecorder::SaveCurves(const QString &orderNumber, int kind, int index)
{
    return ::SaveCurves(orderNumber, kind, index);
}
