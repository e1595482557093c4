#pragma once

// Where the reply handling puts what it records: the measurement records and the run state of the order
// (database), and the curve points (curve store and curve files). TDatabaseRecorder is the real one; the
// fuzz target runs the reply handling with one that keeps nothing.

#include "orderrecords.h"

#include <QString>

// A record as the stand sent it. Its ZEIT_STD, the hours of the run elapsed at the record, is DAUER_POS
// + DAUER_NEG of its order less the remaining time of both phases that the stand sent with it; only the
// order as read from the database knows those durations, so the remaining seconds travel with the record
// until its order is known.
struct TStandRecord
{
    TMessdaten Record; // ZEIT_STD not set yet
    qint64 RestPosSeconds = 0;
    qint64 RestNegSeconds = 0;

    double elapsedHours(const TVersuchskopf &order) const
    {
        return order.DAUER_POS + order.DAUER_NEG - double(RestPosSeconds) / 3600.0 -
               double(RestNegSeconds) / 3600.0;
    }
};

// What became of a record handed to the recorder.
enum class TStoreResult
{
    Stored,        // in the database now
    AlreadyStored, // the database holds a record of that order and number already: the first one stays
    Kept,          // not in the database yet; kept to be stored later (spool)
};

class TMeasurementRecorder
{
public:
    virtual ~TMeasurementRecorder() = default;

    // One record of a D reply. A stored record is never replaced by a later one of the same order and
    // number. A failure is reported to the operator by the recorder and does not stop the caller.
    virtual TStoreResult InsertMeasurement(const TMessdaten &record, const TVersuchskopf &order) = 0;
    // One record of a D reply whose ZEIT_STD is still to be computed: from order when it is the record's
    // own, else from the record's order as the database holds it. This one computes it only from order.
    virtual TStoreResult InsertStandRecord(const TStandRecord &record, const TVersuchskopf &order)
    {
        TMessdaten m = record.Record;
        if (m.AUFTRAGKEY == order.AUFTRAGKEY)
            m.ZEIT_STD = record.elapsedHours(order);
        return InsertMeasurement(m, order);
    }
    // The run state of the order; false on failure.
    virtual bool UpdateOrder(const TVersuchskopf &order) = 0;
    // Called from every connection tick: a chance to catch up on work that failed before.
    virtual void Idle() {}

    virtual void AddCurvePoint(int channel, double a, double b) = 0;
    virtual void ClearCurves() = 0;
    // Rewrites the curve file of that order number, kind (1..3) and index from the whole store.
    virtual bool SaveCurves(const QString &orderNumber, int kind, int index) = 0;
};
