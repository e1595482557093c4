#pragma once

// The daily log file. WriteLog only queues; the queue is written once a minute and at program end into
// CommonAppPath/<BaseName>_<yymmdd>.Log, and the first open of a day leaves a copy of the settings beside it.
//
// Logging must never take a caller down: WriteLog and WriteLogText never raise. When the file cannot be
// created or written, the entries stay queued (bounded, the oldest dropped first) and the next flush
// tries again.

#include <QDateTime>
#include <QFile>
#include <QPointer>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QTimer;

void WriteLog(const QString &category, const QString &text);
void WriteLogText(const QString &text);
void FlushLog();

// A text for one log line: unchanged when it has at most maxChars characters, else its first maxChars
// followed by " ... (" + its full length + " Zeichen)".
QString CutLogText(const QString &text, qsizetype maxChars);

// One queued entry.
struct TLogItem
{
    QDateTime Time;
    QString Category; // exactly 10 characters
    QString Text;     // trimmed
};

// Source of "now" for the entries and the log's own lines; a test sets its own to roll the day.
using TLogClock = std::function<QDateTime()>;

class TXRLogFile
{
public:
    static constexpr int FlushInterval = 60000;
    // While the file cannot be written the queue would grow without end; past this many entries the
    // oldest go, and one line says how many once the file takes lines again.
    static constexpr int DefaultQueueLimit = 200000;
    // One entry holds at most this many characters (longer texts are cut, their length noted), and the
    // queue as a whole at most QueueCharLimit: a flood of long entries between two flushes must not eat
    // the memory. Past EarlyFlushChars the queue is written without waiting for the minute.
    static constexpr qsizetype MaxEntryChars = 16384;
    static constexpr qsizetype EarlyFlushChars = 4 * 1024 * 1024;
    static constexpr qsizetype QueueCharLimit = 16 * 1024 * 1024;

    // BaseName from AppName and the program's first command-line parameter.
    explicit TXRLogFile(TLogClock clock = {});
    // The same with the parameters given instead of the program's own.
    TXRLogFile(TLogClock clock, const QStringList &arguments);
    ~TXRLogFile();
    TXRLogFile(const TXRLogFile &) = delete;
    TXRLogFile &operator=(const TXRLogFile &) = delete;

    void Open();
    void log(const QString &category, const QString &text, const QDateTime &time);
    void FlushLog();
    void RollLogFile(const QDateTime &time);
    void OnFlushTimer();

    QDateTime now() const;
    bool Active() const { return m_active; }
    bool IsFileOpen() const { return m_stream.isOpen(); }
    QString FileName() const { return m_fileName; }
    QString BaseName() const { return m_baseName; }
    QString DateText() const { return m_dateText; }
    int QueuedCount() const;
    std::vector<TLogItem> QueuedItems() const;
    qint64 DroppedCount() const;
    qsizetype QueuedChars() const;
    void SetQueueLimit(int limit);
    bool TimerActive() const;
    QTimer *Timer() const;

    // AppName, or AppName + "_" + the first parameter made fit for a file name: it can name no other
    // folder and holds no character a file name cannot hold; an ordinary parameter stays as it is.
    static QString MakeBaseName(const QString &appName, const QStringList &arguments);
    static QString FormatDateText(const QDate &date);

private:
    void init(const QStringList &arguments);
    bool openFile(bool withSnapshot);
    void writeSnapshot(const QString &fileName);
    void closeFile(bool withClosingLine);
    bool writeRaw(const QByteArray &bytes);
    QByteArray ownLine(const QString &text) const;
    void flushQueue();
    void enableTimer(bool on);

    TLogClock m_clock;
    bool m_active = false;
    QString m_folder;
    QString m_fileName;
    QFile m_stream;
    QString m_baseName;
    QString m_dateText;
    QDate m_date; // the date of m_dateText, compared per entry
    std::deque<TLogItem> m_queue;
    mutable QRecursiveMutex m_queueLock;
    QPointer<QTimer> m_timer;
    int m_queueLimit = DefaultQueueLimit;
    qsizetype m_queuedChars = 0;
    bool m_earlyFlushPending = false;
    // Expires with the object: an early flush queued on the timer's thread does nothing after that.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    qint64 m_dropped = 0;
    bool m_flushing = false;
    bool m_finalFlush = false;
};

// The program's log; null until the first log call that finds COM_Logging set.
extern TXRLogFile *LogFile;

// The clock a LogFile created by WriteLog uses; empty: the system clock.
void SetLogClock(TLogClock clock);
// Final flush, closing line and release of LogFile; also run at process exit when nobody called it.
void CloseLogFile();
// Called with true before and false after each flush; the widget library shows the busy cursor.
using TLogBusyHook = void (*)(bool busy);
void SetLogBusyHook(TLogBusyHook hook);
