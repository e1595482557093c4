#pragma once

// What the benchmarks share: the process's memory figures, an attachment of their own on the client
// library (the like-with-like baseline beside our database layer), medians, and a program started as a
// process until it reports its first frame (the start-up benchmarks: a program beside bench_minwindow).

#include "dataset_fbcall.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <ibase.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <fstream>
#include <limits>
#include <string>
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
