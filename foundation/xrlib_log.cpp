#include "xrlib_log.h"

#include "errguard.h"
#include "xrinit.h"
#include "xrlib_ini.h"
#include "xrlib_str.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QMutexLocker>
#include <QScopedValueRollback>
#include <QThread>
#include <QTimer>

#include <sys/file.h>

#include <array>
#include <cstdlib>
#include <memory>

TXRLogFile *LogFile = nullptr;

namespace {

TLogClock g_clock;
TLogBusyHook g_busyHook = nullptr;
QRecursiveMutex g_createLock;
thread_local bool t_creating = false;
bool g_exitHooksRegistered = false;

// The program's busy sign (the wait cursor) for as long as a flush runs, taken back however it ends.
class TBusyScope
{
public:
    explicit TBusyScope(TLogBusyHook hook) : m_hook(hook)
    {
        if (m_hook)
            m_hook(true);
    }
    ~TBusyScope()
    {
        if (m_hook)
            m_hook(false);
    }
    TBusyScope(const TBusyScope &) = delete;
    TBusyScope &operator=(const TBusyScope &) = delete;

private:
    TLogBusyHook m_hook;
};

// Longest base name that still leaves room for "_Quendrix_yymmdd.ini" within a file name of 255 bytes.
constexpr int MaxBaseNameBytes = 255 - 20;
// A flush hands control to the event loop this often, so the window stays responsive without paying
// for an event round on every line.
constexpr int EventSliceMs = 10;
constexpr int ChunkBytes = 64 * 1024;

// The local time of a log call without asking the time-zone database on every call (which costs
// microseconds here): the offset from UTC is looked up again once a second, so a change of summer
// time shows in the log within a second.
QDateTime fastLocalNow()
{
    thread_local qint64 offsetValidUntil = 0;
    thread_local int offsetSeconds = 0;
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    if (ms >= offsetValidUntil || ms < offsetValidUntil - 1000) {
        offsetSeconds = QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc();
        offsetValidUntil = ms + 1000;
    }
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, offsetSeconds);
}

// CleanText followed by the Windows-1252 conversion, in one pass straight into the batch that is written:
// the flush of a full queue must not spend its time on intermediate strings. The table holds, for the
// first 256 code points, the byte the two routines give together; it is built from those routines.
const std::array<char, 256> &cleanTable()
{
    static const std::array<char, 256> table = [] {
        std::array<char, 256> t{};
        for (int u = 0; u < 256; ++u) {
            const QString cleaned = CleanText(QString(QChar(u)));
            t[u] = ToCp1252(cleaned).at(0);
        }
        return t;
    }();
    return table;
}

void appendClean(QByteArray &out, const QString &text)
{
    const std::array<char, 256> &table = cleanTable();
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        out += u < 256 ? table[u] : ToCp1252(CleanText(QString(c))).at(0);
    }
}

// TimeToStrMs written straight as bytes: hh:nn:ss:zzz.
void appendTime(QByteArray &out, const QTime &t)
{
    char buf[12];
    const int parts[4] = {t.hour(), t.minute(), t.second(), t.msec()};
    int p = 0;
    for (int i = 0; i < 4; ++i) {
        const int v = parts[i];
        if (i == 3)
            buf[p++] = char('0' + v / 100 % 10);
        buf[p++] = char('0' + v / 10 % 10);
        buf[p++] = char('0' + v % 10);
        if (i < 3)
            buf[p++] = ':';
    }
    out.append(buf, p);
}

QString logCategory()
{
    return PadToWidth(QStringLiteral("LOG"), 10);
}

bool isFileNameChar(QChar c)
{
    if (c.unicode() < 32 || c.unicode() == 127)
        return false;
    // The separators would let the parameter name another folder; the rest cannot stand in a file name
    // on the Windows shares the data folder may live on.
    static const QString forbidden = QStringLiteral("/\\:*?\"<>|");
    return !forbidden.contains(c);
}

void registerExitHooks()
{
    if (g_exitHooksRegistered)
        return;
    g_exitHooksRegistered = true;
    // The application's end is the right moment: the settings store is released and the text helpers
    // still exist. The process exit is the fallback for a program without an application object.
    if (QCoreApplication::instance())
        qAddPostRoutine(CloseLogFile);
    std::atexit(CloseLogFile);
}

} // namespace

TXRLogFile::TXRLogFile(TLogClock clock) : m_clock(std::move(clock))
{
    init(ProgramArguments());
}

TXRLogFile::TXRLogFile(TLogClock clock, const QStringList &arguments) : m_clock(std::move(clock))
{
    init(arguments);
}

void TXRLogFile::init(const QStringList &arguments)
{
    m_active = false;
    m_baseName = MakeBaseName(AppName, arguments);
    m_date = now().date();
    m_dateText = FormatDateText(m_date);
    m_folder = CommonAppPath;
    if (QCoreApplication *app = QCoreApplication::instance()) {
        auto *timer = new QTimer;
        timer->setInterval(FlushInterval);
        timer->setSingleShot(false);
        QObject::connect(timer, &QTimer::timeout, timer, [this] { OnFlushTimer(); });
        if (timer->thread() != app->thread())
            timer->moveToThread(app->thread());
        timer->setParent(app);
        m_timer = timer;
    }
    Open();
    if (m_active)
        enableTimer(true);
}

TXRLogFile::~TXRLogFile()
{
    m_alive.reset();
    try {
        m_active = false;
        m_finalFlush = true;
        enableTimer(false);
        FlushLog();
        closeFile(true);
    } catch (...) {
        // The program is ending; a log that cannot be finished must not stop that.
        NoteSwallowedError("Logdatei schließen", TErrTarget::StdErr);
    }
    {
        QMutexLocker lock(&m_queueLock);
        m_queue.clear();
        m_queuedChars = 0;
    }
    if (m_timer) {
        if (m_timer->thread() == QThread::currentThread())
            delete m_timer.data();
        else
            m_timer->deleteLater();
    }
}

QDateTime TXRLogFile::now() const
{
    return m_clock ? m_clock() : fastLocalNow();
}

QString TXRLogFile::MakeBaseName(const QString &appName, const QStringList &arguments)
{
    if (arguments.isEmpty())
        return appName;
    QString parameter = TrimText(arguments.first());
    for (QChar &c : parameter) {
        if (!isFileNameChar(c))
            c = QLatin1Char('_');
    }
    QString base = appName + QLatin1Char('_') + parameter;
    while (base.toUtf8().size() > MaxBaseNameBytes) {
        base.chop(1);
        if (!base.isEmpty() && base.back().isHighSurrogate())
            base.chop(1);
    }
    return base;
}

QString TXRLogFile::FormatDateText(const QDate &date)
{
    return date.toString(QStringLiteral("yyMMdd"));
}

void TXRLogFile::Open()
{
    if (ProgramClosing)
        return;
    openFile(true);
    // Even when the file did not open: entries are queued and the next flush opens it again.
    m_active = true;
}

bool TXRLogFile::openFile(bool withSnapshot)
{
    if (m_stream.isOpen())
        return true;
    // A line logged before the start knows CommonAppPath (the merge of a pending update) waits in the
    // queue for the folder; the log file, and the day's settings snapshot, go nowhere else.
    if (m_folder.isEmpty())
        m_folder = CommonAppPath;
    if (m_folder.isEmpty())
        return false;
    m_fileName =
        m_folder + QLatin1Char('/') + m_baseName + QLatin1Char('_') + m_dateText + QStringLiteral(".Log");
    if (!QFile::exists(m_fileName)) {
        QFile created(m_fileName);
        if (!created.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return false;
        const QByteArray line = ownLine(QStringLiteral("Create Logfile ") + m_fileName + QLatin1Char(';'));
        const bool written = created.write(line) == line.size() && created.flush();
        created.close();
        if (!written)
            return false;
    }
    if (withSnapshot) {
        const QString snapshot = m_folder + QLatin1Char('/') + m_baseName + QStringLiteral("_Quendrix_") +
                                 m_dateText + QStringLiteral(".ini");
        if (!QFile::exists(snapshot))
            writeSnapshot(snapshot);
    }
    m_stream.setFileName(m_fileName);
    if (!m_stream.open(QIODevice::ReadWrite | QIODevice::ExistingOnly | QIODevice::Unbuffered))
        return false;
    // Others may read the file while it is open, but a second writer (another instance with the same
    // base name) is kept out, as the design's share mode does.
    if (::flock(m_stream.handle(), LOCK_EX | LOCK_NB) != 0 || !m_stream.seek(m_stream.size())) {
        m_stream.close();
        return false;
    }
    if (!writeRaw(ownLine(QStringLiteral("Open Logfile ") + m_fileName + QLatin1Char(';')))) {
        m_stream.close();
        return false;
    }
    return true;
}

void TXRLogFile::writeSnapshot(const QString &fileName)
{
    // A store that a caller holds open stays open: closing it here would free it under that caller.
    const bool wasOpen = ProgramIni != nullptr;
    if (!wasOpen && !IniOpen())
        return;
    if (ProgramIni)
        ProgramIni->saveAs(fileName);
    if (!wasOpen)
        IniClose();
}

void TXRLogFile::closeFile(bool withClosingLine)
{
    if (!m_stream.isOpen())
        return;
    if (withClosingLine)
        writeRaw(ownLine(QStringLiteral("Closed Logfile ") + m_fileName + QLatin1Char(';')));
    m_stream.close();
}

bool TXRLogFile::writeRaw(const QByteArray &bytes)
{
    return m_stream.isOpen() && m_stream.write(bytes) == bytes.size();
}

QByteArray TXRLogFile::ownLine(const QString &text) const
{
    return ToCp1252(TimeToStrMs(now()) + QLatin1Char(';') + logCategory() + QLatin1Char(';') + text) +
           QByteArrayLiteral("\r\n");
}

void TXRLogFile::log(const QString &category, const QString &text, const QDateTime &time)
{
    if (!m_active)
        return;
    QString trimmed = TrimText(CutLogText(text, MaxEntryChars));
    QMutexLocker lock(&m_queueLock);
    if (!m_queue.empty() && m_queue.back().Text == trimmed)
        return;
    // A running flush reads the queue by position, so only a queue that waits is cut.
    while (!m_flushing && !m_queue.empty() &&
           (m_queue.size() >= static_cast<size_t>(m_queueLimit) ||
            m_queuedChars + trimmed.size() > QueueCharLimit)) {
        m_queuedChars -= m_queue.front().Text.size();
        m_queue.pop_front();
        ++m_dropped;
    }
    m_queuedChars += trimmed.size();
    m_queue.push_back(TLogItem{time, PadToWidth(category, 10), std::move(trimmed)});
    if (m_queuedChars > EarlyFlushChars && !m_earlyFlushPending && m_timer) {
        m_earlyFlushPending = true;
        const std::weak_ptr<int> alive = m_alive;
        QMetaObject::invokeMethod(
            m_timer.data(),
            [this, alive] {
                if (alive.expired())
                    return;
                {
                    QMutexLocker again(&m_queueLock);
                    m_earlyFlushPending = false;
                }
                OnFlushTimer();
            },
            Qt::QueuedConnection);
    }
}

qsizetype TXRLogFile::QueuedChars() const
{
    QMutexLocker lock(&m_queueLock);
    return m_queuedChars;
}

int TXRLogFile::QueuedCount() const
{
    QMutexLocker lock(&m_queueLock);
    return static_cast<int>(m_queue.size());
}

std::vector<TLogItem> TXRLogFile::QueuedItems() const
{
    QMutexLocker lock(&m_queueLock);
    return std::vector<TLogItem>(m_queue.begin(), m_queue.end());
}

qint64 TXRLogFile::DroppedCount() const
{
    QMutexLocker lock(&m_queueLock);
    return m_dropped;
}

void TXRLogFile::SetQueueLimit(int limit)
{
    QMutexLocker lock(&m_queueLock);
    m_queueLimit = qMax(1, limit);
}

QTimer *TXRLogFile::Timer() const
{
    return m_timer.data();
}

bool TXRLogFile::TimerActive() const
{
    return m_timer && m_timer->isActive();
}

void TXRLogFile::FlushLog()
{
    QMutexLocker lock(&m_queueLock);
    // A flush that processes events can meet another flush request from a handler; the running one
    // writes those entries anyway.
    if (m_flushing || m_queue.empty())
        return;
    const QScopedValueRollback flushing(m_flushing, true);
    // At program end the windows are gone: no cursor to change.
    const TBusyScope busy(m_finalFlush ? nullptr : g_busyHook);
    flushQueue();
}

void TXRLogFile::flushQueue()
{
    QByteArray chunk;
    size_t inChunk = 0;
    qint64 droppedInChunk = 0;
    const bool processEvents = !m_finalFlush && QCoreApplication::instance() &&
                               QCoreApplication::instance()->thread() == QThread::currentThread();
    QElapsedTimer slice;
    slice.start();

    // Entries leave the queue only once their bytes are in the file, so a failed write keeps them first.
    auto commit = [&]() -> bool {
        if (chunk.isEmpty())
            return true;
        const qint64 end = m_stream.pos();
        if (!writeRaw(chunk)) {
            // A half-written batch is cut off again, so its entries, still queued, are not doubled by the
            // next flush. The file is reopened by that flush; a broken file gets no closing line.
            m_stream.resize(end);
            closeFile(false);
            chunk.clear();
            inChunk = 0;
            droppedInChunk = 0;
            return false;
        }
        for (size_t i = 0; i < inChunk; ++i)
            m_queuedChars -= m_queue[i].Text.size();
        m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(inChunk));
        m_dropped -= droppedInChunk;
        chunk.clear();
        inChunk = 0;
        droppedInChunk = 0;
        return true;
    };

    while (inChunk < m_queue.size()) {
        const QDateTime time = m_queue[inChunk].Time;
        if (time.date() != m_date) {
            if (!commit())
                return;
            RollLogFile(time);
        }
        if (!m_stream.isOpen()) {
            if (!commit())
                return;
            if (m_finalFlush)
                openFile(false);
            else if (!ProgramClosing)
                openFile(true);
            if (!m_stream.isOpen())
                return;
        }
        if (m_dropped > droppedInChunk) {
            chunk += ownLine(QStringLiteral("Dropped %1 entries while the log could not be written;")
                                 .arg(m_dropped - droppedInChunk));
            droppedInChunk = m_dropped;
        }
        const TLogItem &item = m_queue[inChunk];
        appendTime(chunk, item.Time.time());
        chunk += ';';
        appendClean(chunk, PadToWidth(item.Category, 10));
        chunk += ';';
        appendClean(chunk, item.Text);
        chunk += "\r\n";
        ++inChunk;
        if (chunk.size() >= ChunkBytes || slice.elapsed() >= EventSliceMs) {
            if (!commit())
                return;
            if (processEvents) {
                QCoreApplication::processEvents();
                slice.restart();
            }
        }
    }
    commit();
}

void TXRLogFile::RollLogFile(const QDateTime &time)
{
    const QString date = FormatDateText(time.date());
    if (date == m_dateText)
        return;
    closeFile(true);
    m_date = time.date();
    m_dateText = date;
    // At program end the closing flag keeps Open idle; the last entries of a run that crossed midnight
    // still belong into the file of their date. The settings store is released by then: no snapshot.
    if (m_finalFlush)
        openFile(false);
    else
        Open();
}

void TXRLogFile::OnFlushTimer()
{
    enableTimer(false);
    try {
        FlushLog();
    } catch (...) {
        // A timer handler never lets an exception into the event loop. The entries stay queued.
        NoteSwallowedError("Logdatei schreiben", TErrTarget::StdErr);
    }
    if (!ProgramClosing)
        enableTimer(true);
}

void TXRLogFile::enableTimer(bool on)
{
    QTimer *timer = m_timer;
    if (!timer)
        return;
    auto apply = [timer, on] {
        if (!on)
            timer->stop();
        else if (!timer->isActive())
            timer->start();
    };
    if (timer->thread() == QThread::currentThread())
        apply();
    else
        QMetaObject::invokeMethod(timer, apply, Qt::QueuedConnection);
}

void WriteLog(const QString &category, const QString &text)
{
    if (!COM_Logging)
        return;
    try {
        TXRLogFile *file = LogFile;
        if (!file) {
            QMutexLocker lock(&g_createLock);
            // The start of the log may reach the settings store, whose messages log again: those are
            // dropped rather than starting a second log.
            if (t_creating)
                return;
            if (!LogFile) {
                const QScopedValueRollback creating(t_creating, true);
                LogFile = new TXRLogFile(g_clock);
                registerExitHooks();
            }
            file = LogFile;
        }
        file->log(category, text, file->now());
    } catch (...) {
        // Logging never takes its caller down.
        NoteSwallowedError("WriteLog", TErrTarget::StdErr);
    }
}

QString CutLogText(const QString &text, qsizetype maxChars)
{
    if (text.size() <= maxChars)
        return text;
    qsizetype keep = qMax<qsizetype>(0, maxChars);
    // A surrogate pair is kept whole or not at all.
    if (keep > 0 && text.at(keep - 1).isHighSurrogate())
        --keep;
    return text.left(keep) + QStringLiteral(" ... (%1 Zeichen)").arg(text.size());
}

void WriteLogText(const QString &text)
{
    WriteLog(QString(), text);
}

void FlushLog()
{
    try {
        if (LogFile)
            LogFile->FlushLog();
    } catch (...) {
        NoteSwallowedError("FlushLog", TErrTarget::StdErr);
    }
}

void SetLogClock(TLogClock clock)
{
    g_clock = std::move(clock);
}

void CloseLogFile()
{
    QMutexLocker lock(&g_createLock);
    // Deleted before the pointer is cleared: a handler that logs during the final flush finds the
    // closing object, which drops the entry, instead of starting a new log.
    delete LogFile;
    LogFile = nullptr;
}

void SetLogBusyHook(TLogBusyHook hook)
{
    g_busyHook = hook;
}
