#pragma once

// The whole-run read of the evaluation program on one attachment: every record of one run straight into
// value arrays, for the module's own attachment (TDMzARv::ReadRunValues) and for the reader thread
// (runreader.h), which makes an attachment of its own.

#include "dmzarv.h"

#include <QSqlDatabase>
#include <QString>

#include <atomic>
#include <functional>

// What a read on another thread is told and tells while it runs; every part may be left empty.
struct TRunReadControl
{
    const std::atomic<bool> *Cancel = nullptr; // set: the read stops at its next record
    std::atomic<int> *Rows = nullptr;          // the records read so far
    std::function<void(const QString &)> Trace; // the statement trace's lines
    // The records the run is expected to hold (the order's own count), 0 when unknown: the arrays are
    // then made that long at once and filled in place. The read still takes what the select delivers.
    int ExpectedRows = 0;
};

enum class TRunReadResult
{
    Done,
    Failed,
    Cancelled
};

// Reads the run on the client library's attachment behind db (open, a QIBASE connection), in a
// read-only transaction of its own. The arrays are sized by what the select delivers, with no count
// beforehand. Failed: the server's message in error; values is only set on Done.
TRunReadResult ReadRunOnConnection(const QSqlDatabase &db, qint32 key, TRunValues &values, QString &error,
                                   const TRunReadControl &control = {});
