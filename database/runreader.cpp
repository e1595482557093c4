/*
 * Runs each whole-run read on a thread of its own and hands the result back on the owner's thread.
 * start creates a TJob that is shared by the thread's lambda and by m_threads, and marks it as
 * m_current. The thread runs runJob, sets Finished and queues done. done joins the finished
 * threads and delivers a result only while its job is still m_current, so a cancel or a newer
 * start silently drops an older result.
 */
#include "runreader.h"

#include "firebirdenv.h"
#include "runvalues.h"

#include <QSqlError>
#include <QThread>

#include <atomic>

// Params, Key and Expected are set before the thread starts. Cancel and Rows cross threads while
// the read runs, so they are atomics.
struct TRunReader::TJob
{
    TConnectParams Params;
    qint32 Key = 0;
    int Expected = 0;
    std::atomic<bool> Cancel{false};
    std::atomic<int> Rows{0};
    std::atomic<bool> Finished{false};
    // written by the thread before Finished, read by the window's thread after it
    TRunReadResult Result = TRunReadResult::Failed;
    TRunValues Values;
    QString Error;
    QStringList Trace;
};

namespace {

// QtSql connection names are process-wide. The counter gives each thread its own name, so that
// overlapping reads never share one.
std::atomic<int> g_serial{0};

void runJob(TRunReader::TJob &job);

} // namespace

TRunReader::TRunReader(QObject *parent) : QObject(parent) {}

TRunReader::~TRunReader()
{
    // The list also holds abandoned reads that are still running. Setting Cancel makes each one
    // stop at its next record, so that wait returns.
    for (auto &[thread, job] : m_threads) {
        job->Cancel = true;
        thread->wait();
        delete thread;
    }
}

void TRunReader::start(const TConnectParams &params, qint32 key, int expected)
{
    // The old job must no longer be m_current before the new one replaces it, otherwise its done
    // could deliver a stale result.
    cancel();
    auto job = std::make_shared<TJob>();
    job->Params = params;
    job->Key = key;
    job->Expected = expected;
    m_current = job;
    // The lambda holds the job by shared_ptr, so the job outlives cancel and reap for as long as
    // the thread runs.
    QThread *thread = QThread::create([this, job] {
        runJob(*job);
        job->Finished = true;
        // queued to the window's thread; dropped with this object if it is gone by then (its
        // destructor waits for this thread first)
        QMetaObject::invokeMethod(this, [this, job] { done(job); }, Qt::QueuedConnection);
    });
    thread->setObjectName(QStringLiteral("ZARVRunRead"));
    m_threads.emplace_back(thread, job);
    thread->start();
}

void TRunReader::cancel()
{
    // This only raises the flag. The thread runs until its next record and is joined later by reap
    // or the destructor.
    if (m_current)
        m_current->Cancel = true;
    m_current.reset();
}

bool TRunReader::running() const
{
    return m_current != nullptr;
}

int TRunReader::rowsRead() const
{
    // A relaxed load is enough because the count is only a progress figure.
    return m_current ? m_current->Rows.load(std::memory_order_relaxed) : 0;
}

TRunValues TRunReader::takeValues()
{
    TRunValues v = std::move(m_values);
    // Reassigning the moved-from member makes a second call return empty arrays.
    m_values = TRunValues();
    return v;
}

QStringList TRunReader::takeTrace()
{
    QStringList t;
    t.swap(m_trace);
    return t;
}

void TRunReader::done(const std::shared_ptr<TJob> &job)
{
    // The job that queued this call has already set Finished, so its thread is joined here along
    // with any other finished threads.
    reap();
    if (job != m_current)
        return; // abandoned: its result is never shown
    m_current.reset();
    // The trace is handed over on failure as well as on success.
    m_trace = std::move(job->Trace);
    if (job->Result == TRunReadResult::Done) {
        m_values = std::move(job->Values);
        emit finished(true, QString());
    } else {
        emit finished(false, job->Error);
    }
}

// Threads whose read has ended are joined and freed.
void TRunReader::reap()
{
    for (auto it = m_threads.begin(); it != m_threads.end();) {
        if (it->second->Finished) {
            // Finished is set just before the final queued call, so this wait is short.
            it->first->wait();
            delete it->first;
            it = m_threads.erase(it);
        } else {
            ++it;
        }
    }
}

namespace {

QString connectError(const QSqlError &e)
{
    // The server's own text is preferred. When both texts are blank, a fixed message is used
    // instead.
    const QString text = e.databaseText().isEmpty() ? e.text() : e.databaseText();
    return text.trimmed().isEmpty() ? QStringLiteral("Keine Verbindung zur Datenbank") : text.trimmed();
}

void runJob(TRunReader::TJob &job)
{
    const QString name = QStringLiteral("ZARVRunRead%1").arg(++g_serial);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name);
        db.setDatabaseName(job.Params.DatabaseName);
        db.setUserName(job.Params.UserName);
        db.setPassword(job.Params.Password);
        db.setConnectOptions(TTransaction::ConnectOptions);
        ClearErrnoForEngine();
        if (!db.open()) {
            job.Error = connectError(db.lastError());
            job.Result = TRunReadResult::Failed;
        } else if (!job.Cancel) {
            TRunReadControl control;
            control.Cancel = &job.Cancel;
            control.Rows = &job.Rows;
            control.ExpectedRows = job.Expected;
            // Lines are appended on the reader's thread. The window reads them only after Finished
            // is set, through done.
            control.Trace = [&job](const QString &text) { job.Trace << text; };
            job.Result = ReadRunOnConnection(db, job.Key, job.Values, job.Error, control);
        } else {
            job.Result = TRunReadResult::Cancelled;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace
