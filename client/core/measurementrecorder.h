#pragma once

// Where the reply handling puts what it records: the measurement records and the run state of the order
// (database), and the curve points (curve store and curve files). TDatabaseRecorder is the real one; the
// fuzz target runs the reply handling with one that keeps nothing.

#include <QString>

struct TMessdaten;
struct TVersuchskopf;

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
    // The run state of the order; false on failure.
    virtual bool UpdateOrder(const TVersuchskopf &order) = 0;
    // Called from every connection tick: a chance to catch up on work that failed before.
    virtual void Idle() {}

    virtual void AddCurvePoint(int channel, double a, double b) = 0;
    virtual void ClearCurves() = 0;
    // Rewrites the curve file of that order number, kind (1..3) and index from the whole store.
    virtual bool SaveCurves(const QString &orderNumber, int kind, int index) = 0;
};
