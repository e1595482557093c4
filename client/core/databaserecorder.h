#pragma once

// The recorder of the client program: measurement records and the run state of the order go to the
// database module, curve points to the curve store and its files.
//
// A record the database refuses is not lost: it goes to a spool file in Datapath and is stored, in order
// and before any newer record, as soon as the database takes records again. Whether a spooled record
// reached the database after all (an insert whose answer was lost, a crash before the spool was
// rewritten) is checked before it is stored, so no record is stored twice.
//
// A record that a reachable database refuses a few times in a row (a constraint, a conversion error) is
// put aside into "Messdaten.rejected" beside the spool, in the spool's line format, and the newer records
// go on; a database that cannot be reached refuses every record alike, so then the spool only waits.
//
// An order update after a record that did not reach the database is kept the same way until it went
// through: in a file beside the spool, so that a client ending in between leaves it to the next one.
//
// A record's ZEIT_STD is computed from its own order as the database holds it. While that order cannot
// be read, the record waits in the spool with the stand's remaining seconds. An order that the database
// no longer holds (deleted in the order editor during its run) gets no more records: the operator is told
// once, in the message strip and the log, and its records are put aside beside the spool.

#include "measurementrecorder.h"
#include "recordspool.h"

#include <QElapsedTimer>
#include <QString>

#include <map>
#include <set>

class TDatabaseRecorder : public TMeasurementRecorder
{
public:
    // spoolFileName empty: Datapath + "/Messdaten.spool". Records spooled and order updates left over by
    // an earlier run are loaded.
    explicit TDatabaseRecorder(const QString &spoolFileName = QString());

    TStoreResult InsertMeasurement(const TMessdaten &record, const TVersuchskopf &order) override;
    TStoreResult InsertStandRecord(const TStandRecord &record, const TVersuchskopf &order) override;
    bool UpdateOrder(const TVersuchskopf &order) override;
    // Retries the spool (and a failed order update) at most every retryInterval ms.
    void Idle() override;

    void AddCurvePoint(int channel, double a, double b) override;
    void ClearCurves() override;
    bool SaveCurves(const QString &orderNumber, int kind, int index) override;

    int spooledCount() const { return m_spool.count(); }
    bool orderUpdatePending() const { return !m_pendingUpdates.isEmpty(); }
    QString orderUpdateFileName() const { return m_pendingUpdates.fileName(); }
    QString spoolFileName() const { return m_spool.fileName(); }
    void setRetryInterval(int ms) { m_retryInterval = ms; }
    // Stores what the spool holds, oldest first, until the database refuses one; true when it is empty.
    bool replaySpool();

    static QString defaultSpoolFileName();
    // Beside the spool, named after it: "Messdaten.auftrag" for "Messdaten.spool".
    static QString orderUpdateFileNameFor(const QString &spoolFileName);
    QString rejectedFileName() const;
    // Whether the database was found not to hold that order any more.
    bool orderGone(qint32 key) const { return m_gone.count(key) > 0; }
    // Refusals of the same record, by a database that answers otherwise, before it is put aside.
    static constexpr int RefusalsBeforePutAside = 3;

private:
    bool insert(const TMessdaten &record, QString &error); // false with the server's text on any failure
    bool alreadyStored(qint32 key, qint32 recordNumber);   // raises on any failure
    // Whether the record can be one the database holds already: not newer than the order's count.
    bool mayBeStored(const TMessdaten &record, const TVersuchskopf &order) const;
    void spool(const TSpooledRecord &record);
    enum class TOrderLookUp { Found, Gone, NoAnswer };
    // The order row of that key, read from the database; NoAnswer when the database does not answer.
    TOrderLookUp lookUpOrder(qint32 key, TVersuchskopf &order);
    // Whether the database holds the order row; raises when it does not answer.
    bool orderExists(qint32 key);
    // The order is gone from the database: said once; its pending order update is dropped.
    void noteOrderGone(qint32 key);
    // Puts a record of a gone order aside (the file beside the spool); false when the file refuses it.
    bool putAsideOfGoneOrder(const TSpooledRecord &record);
    void retryOrderUpdate();
    bool databaseAnswers();
    // Counts a refusal of the record; true when it is the last one it gets before it is put aside.
    bool refusedForGood(const TMessdaten &record, const QString &error);
    bool putAside(const TSpooledRecord &record, const QString &error);

    TRecordSpool m_spool;
    TPendingOrderUpdates m_pendingUpdates;
    qint32 m_refusedKey = 0;
    qint32 m_refusedNumber = 0;
    int m_refusals = 0;
    QElapsedTimer m_sinceRetry;
    int m_retryInterval = 5000;
    std::set<qint32> m_gone;
};
