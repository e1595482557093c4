#pragma once

// What the database benchmarks share: the process's memory figures and an attachment of their own on the
// client library, the like-with-like baseline beside our database layer.

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>

#include <ibase.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>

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

    static QString message(const ISC_STATUS *status)
    {
        QString text;
        char buf[512];
        const ISC_STATUS *p = status;
        while (fb_interpret(buf, sizeof buf, &p) > 0)
            text += QString::fromUtf8(buf) + QLatin1Char(' ');
        return text;
    }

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
