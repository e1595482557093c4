#pragma once

// The whole-run read beside the window: a run of a million records takes seconds to read, and the
// evaluation window stays answering meanwhile. Each read runs on a thread of its own with an attachment
// of its own, made, used and closed on that thread (a QtSql connection belongs to the thread that made
// it). A newer read, or a cancel, abandons the one before: it stops at its next record and its result is
// never delivered.

#include "dataset.h"
#include "dmzarv.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <vector>

class QThread;

class TRunReader : public QObject
{
    Q_OBJECT
public:
    explicit TRunReader(QObject *parent = nullptr);
    // Cancels what still runs and waits for its thread.
    ~TRunReader() override;

    // Starts reading the run of that key with these connection parameters; a read still running is
    // cancelled first. finished follows on this object's thread. expected: the records the order counts
    // (the arrays are made that long at once), 0 when unknown.
    void start(const TConnectParams &params, qint32 key, int expected = 0);
    // The read in progress is abandoned: no finished for it.
    void cancel();
    bool running() const;
    // Records read so far by the read in progress.
    int rowsRead() const;

    // After finished(true): the values, taken once.
    TRunValues takeValues();
    // The statement trace of the finished read, for the module's trace on the window's thread.
    QStringList takeTrace();

    struct TJob; // one read, shared by its thread and this object

signals:
    void finished(bool ok, const QString &error);

private:
    void done(const std::shared_ptr<TJob> &job);
    void reap();

    std::shared_ptr<TJob> m_current;
    std::vector<std::pair<QThread *, std::shared_ptr<TJob>>> m_threads;
    TRunValues m_values;
    QStringList m_trace;
};
