#pragma once

// What the benchmarks share: the process's memory figures, an attachment of their own on the client
// library (the like-with-like baseline beside our database layer), medians, and a program started as a
// process until it reports its first frame (the start-up benchmarks: a program beside the three floors of
// bench_minwindow).

#include "dataset_fbcall.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <ibase.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

inline double benchMedian(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

inline qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// "<name> <number>" on a line of its own in a program's output; -1 when it is not there.
inline qint64 reportedField(const QString &text, const QString &name)
{
    const QRegularExpression re(QLatin1Char('^') + name + QStringLiteral(" (\\d+)$"),
                                QRegularExpression::MultilineOption);
    const auto m = re.match(text);
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

// One start of a program that prints "first frame <ns>" (CLOCK_MONOTONIC, ZARV_REPORT_START=1) when its
// first paint is done, the window's children included, and ends by itself (ZARV_END_AFTER_FIRST_PAINT=1),
// started offscreen in folder cwd.
struct TStartRun
{
    bool Ok = false;
    double StartMs = 0; // process start to the end of the first paint
    qint64 StartNs = 0; // when the process was started (CLOCK_MONOTONIC)
    qint64 EndedNs = 0; // when it had ended
    QString Output;     // its standard error
};

inline TStartRun runStart(const QString &exe, const QStringList &args, const QString &cwd)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ZARV_MESSAGEBOX_ANSWER"), QStringLiteral("Ignore"));
    env.insert(QStringLiteral("ZARV_REPORT_START"), QStringLiteral("1"));
    env.insert(QStringLiteral("ZARV_END_AFTER_FIRST_PAINT"), QStringLiteral("1"));
    // A desktop session has its runtime folder in memory (/run/user/<uid>), where the programs keep their
    // single-instance lock; without a session Qt falls back to a folder on disk, whose lock-file sync
    // would be timed as part of the start.
    if (env.value(QStringLiteral("XDG_RUNTIME_DIR")).isEmpty()) {
        static QTemporaryDir runtime(QStringLiteral("/dev/shm/zarv-bench-runtime-XXXXXX"));
        if (runtime.isValid())
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    }
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(cwd);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.setStandardOutputFile(QProcess::nullDevice());
    TStartRun r;
    r.StartNs = monotonicNs();
    p.start(exe, args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
        r.Output = QStringLiteral("no end within 60 s");
        return r;
    }
    r.EndedNs = monotonicNs();
    r.Output = QString::fromLocal8Bit(p.readAllStandardError());
    const qint64 paint = reportedField(r.Output, QStringLiteral("first frame"));
    if (paint < 0)
        return r;
    r.StartMs = double(paint - r.StartNs) / 1e6;
    r.Ok = p.exitStatus() == QProcess::NormalExit;
    return r;
}

// The goal of each program's start: within this many times the floor that attaches one database.
constexpr double StartGoalOverDatabaseFloor = 2.0;

// A program's starts beside the three floors of bench_minwindow, all started in turn in one folder, so the
// machine's load falls on all alike: a bare Qt window of the program's size, the same with one line of
// text, and the bare window attaching the program's database (the engine's start on both sides). Medians
// of the counted rounds.
class TStartComparison
{
public:
    TStartComparison(QString program, QString floor, QString databaseFile, QString folder, QSize size)
        : m_program(std::move(program)), m_floor(std::move(floor)), m_database(std::move(databaseFile)),
          m_folder(std::move(folder)), m_size(size)
    {
    }

    // One start of each; a round not counted is printed and dropped (the first start in a fresh folder
    // sets up the engine's root there). The program's run goes to programRun for the caller's own
    // figures. False, with every output on stderr, when a start failed.
    bool round(int number, bool counted, TStartRun *programRun = nullptr)
    {
        const QStringList size{QStringLiteral("--size"), QString::number(m_size.width()),
                               QString::number(m_size.height())};
        const TStartRun p = runStart(m_program, {}, m_folder);
        const TStartRun bare = runStart(m_floor, size, m_folder);
        const TStartRun text = runStart(m_floor, size + QStringList{QStringLiteral("--text")}, m_folder);
        const TStartRun db = runStart(m_floor, size + QStringList{QStringLiteral("--db"), m_database}, m_folder);
        if (programRun)
            *programRun = p;
        if (!p.Ok || !bare.Ok || !text.Ok || !db.Ok) {
            std::fprintf(stderr, "a start failed:\nprogram: %s\nbare window: %s\nwith text: %s\nwith database: %s\n",
                         qPrintable(p.Output), qPrintable(bare.Output), qPrintable(text.Output),
                         qPrintable(db.Output));
            return false;
        }
        std::printf("  round %d: program %.0f ms, bare window %.0f ms, with text %.0f ms, with database %.0f ms%s\n",
                    number, p.StartMs, bare.StartMs, text.StartMs, db.StartMs, counted ? "" : " (not counted)");
        std::fflush(stdout);
        if (counted) {
            m_programMs.push_back(p.StartMs);
            m_bareMs.push_back(bare.StartMs);
            m_textMs.push_back(text.StartMs);
            m_databaseMs.push_back(db.StartMs);
        }
        return true;
    }

    // The medians, the program's ratio to each floor and the verdict; true when the goal is met.
    bool report(const char *programName) const
    {
        const double p = benchMedian(m_programMs), bare = benchMedian(m_bareMs), text = benchMedian(m_textMs),
                     db = benchMedian(m_databaseMs);
        const double ratio = db > 0 ? p / db : 0;
        const bool met = p > 0 && db > 0 && ratio <= StartGoalOverDatabaseFloor;
        std::printf("%s start, process start to the first painted window, medians of %zu:\n", programName,
                    m_programMs.size());
        const auto floorLine = [&](const char *floor, double ms) {
            std::printf("  floor: %-40s %5.0f ms  (%s %.2fx of it)\n", floor, ms, programName, ms > 0 ? p / ms : 0);
        };
        floorLine("a bare Qt window", bare);
        floorLine("the same with one line of text", text);
        floorLine("a window attaching one database", db);
        std::printf("  %-47s %5.0f ms\n", programName, p);
        std::printf("%s start: %.2fx the window attaching one database, goal within %.1fx: %s\n", programName,
                    ratio, StartGoalOverDatabaseFloor, met ? "goal met" : "GOAL MISSED");
        return met;
    }

private:
    QString m_program, m_floor, m_database, m_folder;
    QSize m_size;
    std::vector<double> m_programMs, m_bareMs, m_textMs, m_databaseMs;
};

// A field of /proc/self/status in kB ("VmRSS:", "VmHWM:"); 0 when it is not there.
inline long statusKb(const char *field)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size()));
    return 0;
}

// Sets the peak (VmHWM) back to the present size, so a figure's peak is its own.
inline void resetPeak()
{
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
}

// Seconds isql-fb takes for the script file on the database: the engine's own speed, the yardstick of a
// fill or a read.
inline double runIsql(const QString &connectName, const QString &scriptFile)
{
    QProcess p;
    p.setStandardOutputFile(QStringLiteral("/dev/null"));
    p.setStandardErrorFile(QStringLiteral("/dev/null"));
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"),
                                        QStringLiteral("-i"), scriptFile, connectName});
    p.waitForFinished(600000);
    return t.nsecsElapsed() / 1e9;
}

// An attachment straight on the client library, detached when it goes.
struct TFbAttachment
{
    isc_db_handle Db = 0;
    QString Error;

    TFbAttachment() = default;
    TFbAttachment(const TFbAttachment &) = delete;
    TFbAttachment &operator=(const TFbAttachment &) = delete;

    // The engine's message, decoded as the dataset layer decodes it.
    QString message(const ISC_STATUS *status) const { return TFbCall::message(status, Db); }

    // A fetched column as a number: NaN for NULL and for what is not a number, scaled decimals scaled.
    static double valueOf(const XSQLVAR &var)
    {
        if (var.sqlind && *var.sqlind < 0)
            return std::numeric_limits<double>::quiet_NaN();
        const double scale = std::pow(10.0, var.sqlscale);
        switch (var.sqltype & ~1) {
        case SQL_DOUBLE:
            return *reinterpret_cast<const double *>(var.sqldata);
        case SQL_FLOAT:
            return *reinterpret_cast<const float *>(var.sqldata);
        case SQL_SHORT:
            return *reinterpret_cast<const short *>(var.sqldata) * scale;
        case SQL_LONG:
            return *reinterpret_cast<const ISC_LONG *>(var.sqldata) * scale;
        case SQL_INT64:
            return double(*reinterpret_cast<const ISC_INT64 *>(var.sqldata)) * scale;
        default:
            return std::numeric_limits<double>::quiet_NaN();
        }
    }

    bool attach(const QString &connectName)
    {
        ISC_STATUS_ARRAY status;
        const QByteArray name = connectName.toUtf8();
        const char dpb[] = {isc_dpb_version1, isc_dpb_lc_ctype, 4, 'U', 'T', 'F', '8'};
        if (isc_attach_database(status, 0, name.constData(), &Db, short(sizeof dpb), dpb)) {
            Error = message(status);
            return false;
        }
        return true;
    }

    ~TFbAttachment()
    {
        if (Db) {
            ISC_STATUS_ARRAY status;
            isc_detach_database(status, &Db);
        }
    }
};
