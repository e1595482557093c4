#pragma once

// A test in a time zone of its choosing, as the lab's PCs run with daylight saving time; the zone the test
// process had comes back when the scope ends.

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

class TLocalZone
{
public:
    explicit TLocalZone(const char *zone) : m_old(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~TLocalZone()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }
    TLocalZone(const TLocalZone &) = delete;
    TLocalZone &operator=(const TLocalZone &) = delete;

private:
    QByteArray m_old;
    bool m_had;
};
