#include "databaserecorder.h"

#include "curvestore.h"
#include "dmzarv.h"
#include "msgsink.h"
#include "xrinit.h"
#include "xrlib_log.h"

#include <QFileInfo>
#include <QSqlQuery>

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

bool TDatabaseRecorder::putAside(const TSpooledRecord &spooled, const QString &error)
{
    const TMessdaten &record = spooled.Record;
    const QString file = rejectedFileName();
    if (!TRecordSpool::appendToFile(file, spooled)) {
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

void TDatabaseRecorder::spool(const TSpooledRecord &record)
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

TDatabaseRecorder::TOrderLookUp TDatabaseRecorder::lookUpOrder(qint32 key, TVersuchskopf &order)
{
    if (!DMZARV)
        return TOrderLookUp::NoAnswer;
    try {
        TVersuchskopf read;
        if (!DMZARV->LoadOrderByKey(key, read) || read.AUFTRAGKEY != key)
            return TOrderLookUp::Gone;
        order = read;
        return TOrderLookUp::Found;
    } catch (const std::exception &e) {
        WriteLog(QStringLiteral("ErrInfo"), QStringLiteral("Auftrag %1 nicht lesbar: ").arg(key) +
                                                QString::fromUtf8(e.what()));
        return TOrderLookUp::NoAnswer;
    }
}

bool TDatabaseRecorder::orderExists(qint32 key)
{
    if (!DMZARV)
        throw EDatabaseError(QStringLiteral("no database module"));
    bool found = false;
    DMZARV->TaMessdaten.run(
        QStringLiteral("SELECT COUNT(*) FROM AUFTRAEGE WHERE AUFTRAGKEY = :AUFTRAGKEY"),
        [&](QSqlQuery &q) { q.bindValue(QStringLiteral(":AUFTRAGKEY"), key); },
        [&](QSqlQuery &q) { found = q.next() && q.value(0).toInt() > 0; }, true);
    return found;
}

void TDatabaseRecorder::noteOrderGone(qint32 key)
{
    if (!m_gone.insert(key).second)
        return;
    const QString text =
        QStringLiteral("Auftrag %1 ist nicht mehr in der Datenbank: seine Datensätze werden in %2 abgelegt")
            .arg(key)
            .arg(rejectedFileName());
    WriteLog(QStringLiteral("ErrInfo"), text);
    ShowError(text);
    if (!m_pendingUpdates.remove(key))
        WriteLog(QStringLiteral("ErrInfo"),
                 QStringLiteral("Auftragsstand nicht beschreibbar: ") + m_pendingUpdates.fileName());
}

bool TDatabaseRecorder::putAsideOfGoneOrder(const TSpooledRecord &record)
{
    const QString file = rejectedFileName();
    if (TRecordSpool::appendToFile(file, record))
        return true;
    WriteLog(QStringLiteral("ErrInfo"), QStringLiteral("Datei nicht beschreibbar: ") + file);
    return false;
}

TStoreResult TDatabaseRecorder::InsertStandRecord(const TStandRecord &record, const TVersuchskopf &order)
{
    const qint32 key = record.Record.AUFTRAGKEY;
    if (!m_spool.isEmpty()) {
        // Behind the spooled ones; its time is computed when its turn comes, from the order then read.
        if (key == order.AUFTRAGKEY && !orderGone(key)) {
            TMessdaten m = record.Record;
            m.ZEIT_STD = record.elapsedHours(order);
            return InsertMeasurement(m, order);
        }
        spool(TSpooledRecord::open(record));
        if (!replaySpool())
            ShowError(QStringLiteral("Fehler in INSMessdaten"));
        return TStoreResult::Kept;
    }
    TVersuchskopf own = order;
    bool known = key == order.AUFTRAGKEY;
    if (!orderGone(key)) {
        try {
            // A PK look-up per record: an order deleted while it runs would otherwise get records that
            // no program shows, without a word.
            if (known && !orderExists(key))
                noteOrderGone(key);
        } catch (const std::exception &) {
            // The database does not answer: the insert below finds that out and spools the record.
        }
    }
    if (!known && !orderGone(key)) {
        switch (lookUpOrder(key, own)) {
        case TOrderLookUp::Found:
            known = true;
            break;
        case TOrderLookUp::Gone:
            noteOrderGone(key);
            break;
        case TOrderLookUp::NoAnswer:
            ShowError(QStringLiteral("Fehler in INSMessdaten"));
            spool(TSpooledRecord::open(record));
            m_sinceRetry.restart();
            return TStoreResult::Kept;
        }
    }
    if (orderGone(key)) {
        TSpooledRecord aside = known ? TSpooledRecord(record.Record) : TSpooledRecord::open(record);
        if (known)
            aside.Record.ZEIT_STD = record.elapsedHours(own);
        if (!putAsideOfGoneOrder(aside))
            spool(aside);
        return TStoreResult::Kept;
    }
    TMessdaten m = record.Record;
    m.ZEIT_STD = record.elapsedHours(own);
    return InsertMeasurement(m, own);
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
    // The orders of the records, each read once per replay: for the time of a record that waited with it
    // open, and to find an order that is gone.
    std::map<qint32, std::pair<TOrderLookUp, TVersuchskopf>> orders;
    while (done < m_spool.count()) {
        TSpooledRecord s = m_spool.at(done);
        const qint32 key = s.Record.AUFTRAGKEY;
        if (s.TimeOpen || !orderGone(key)) {
            auto found = orders.find(key);
            if (found == orders.end()) {
                TVersuchskopf order;
                const TOrderLookUp result = orderGone(key) ? TOrderLookUp::Gone : lookUpOrder(key, order);
                found = orders.emplace(key, std::make_pair(result, order)).first;
            }
            if (found->second.first == TOrderLookUp::NoAnswer) {
                refused = true;
                break;
            }
            if (found->second.first == TOrderLookUp::Gone)
                noteOrderGone(key);
            else if (s.TimeOpen) {
                s.Record.ZEIT_STD = TStandRecord{s.Record, s.RestPosSeconds, s.RestNegSeconds}.elapsedHours(
                    found->second.second);
                s.TimeOpen = false;
            }
        }
        if (orderGone(key)) {
            if (!putAsideOfGoneOrder(s)) {
                refused = true;
                break;
            }
            ++done;
            continue;
        }
        const TMessdaten &r = s.Record;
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
        } else if (!refusedForGood(r, error) || !putAside(s, error)) {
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
    // A gone order has no row to write to.
    if (order.AUFTRAGKEY <= 0 || orderGone(order.AUFTRAGKEY))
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
        if (orderGone(key)) {
            m_pendingUpdates.remove(key);
            continue;
        }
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
