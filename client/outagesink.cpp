/*
 * Passes errors and notices on to the next sink, or writes them to the log when there is none,
 * except the two database error texts. Each of those reaches the next sink only once, until
 * endOutageIfQuiet clears the remembered set.
 */
#include "outagesink.h"

#include "xrlib_log.h"

void TOutageSink::showError(const QString &text, int positionType, bool noAutoHide)
{
    // Only these two exact texts count as database errors; every other error passes straight on.
    const bool database =
        text == QStringLiteral("Fehler in INSMessdaten") || text == QStringLiteral("Fehler in UPDAuftrag");
    if (database) {
        // Every database error restarts the quiet timer, repeats included, so a steady stream of
        // repeats keeps the outage open.
        m_lastDatabaseError.start();
        if (m_outage.contains(text)) {
            WriteLog(QStringLiteral("ErrInfo"), text);
            return;
        }
        m_outage.insert(text);
    }
    if (m_next)
        m_next->showError(text, positionType, noAutoHide);
    else
        WriteLog(QStringLiteral("ErrInfo"), text);
}

void TOutageSink::showInfo(const QString &text, bool stayOnTop, int positionType)
{
    if (m_next)
        m_next->showInfo(text, stayOnTop, positionType);
    else
        WriteLog(QStringLiteral("Info"), text);
}

void TOutageSink::showSystemInfo(const QString &text)
{
    if (m_next)
        m_next->showSystemInfo(text);
    else
        WriteLog(QStringLiteral("SysInfo"), text);
}

void TOutageSink::clearSystemInfo()
{
    if (m_next)
        m_next->clearSystemInfo();
}

void TOutageSink::endOutageIfQuiet(int quietMs)
{
    // Example: with quietMs 5000 and the last database error 6 s ago, the set is cleared, so the
    // next such error is shown again.
    if (!m_outage.isEmpty() && (!m_lastDatabaseError.isValid() || m_lastDatabaseError.elapsed() >= quietMs))
        m_outage.clear();
}
