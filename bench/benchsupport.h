#pragma once

// What the database benchmarks share: the process's memory figures and an attachment of their own on the
// client library, the like-with-like baseline beside our database layer.

#include <QByteArray>
#include <QString>

#include <ibase.h>

#include <fstream>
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
