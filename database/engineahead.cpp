// The embedded engine's start (the engine itself, its configuration, its character sets and the ICU
// libraries it looks for) takes about as long as a program's window takes to build. A thread of its own
// starts it meanwhile, by attaching to the database file once on the client library and detaching at
// once. The program's own attachment is made afterwards on the main thread, as always, and finds the
// engine started; nothing of Qt's SQL parts is used on the thread.

#include "firebirdenv.h"

#include <QFile>

#include <ibase.h>

#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

std::mutex g_engineMutex;
std::thread g_engineStart;

} // namespace

bool StartEngineAhead(const QString &databaseName)
{
    // A server's engine runs already, and it counts every refused login.
    if (databaseName.isEmpty() || databaseName.contains(QLatin1Char(':')))
        return false;
    std::lock_guard<std::mutex> lock(g_engineMutex);
    if (g_engineStart.joinable())
        return false;
    // A start that ends before the module waited for the thread (a start that failed on the way, an
    // exit) waits for it here: a thread still running at exit would end the process.
    static const bool joinedAtExit = std::atexit(+[] { WaitForEngineAhead(); }) == 0;
    Q_UNUSED(joinedAtExit);
    g_engineStart = std::thread([file = QFile::encodeName(databaseName)] {
        // The character set the programs attach with, so the engine loads it now.
        const char dpb[] = {isc_dpb_version1, isc_dpb_lc_ctype, 7, 'W', 'I', 'N', '1', '2', '5', '2'};
        ISC_STATUS_ARRAY status;
        isc_db_handle db = 0;
        ClearErrnoForEngine();
        // A failure here is the module's to report when it attaches.
        if (isc_attach_database(status, 0, file.constData(), &db, short(sizeof dpb), dpb) == 0) {
            ClearErrnoForEngine();
            isc_detach_database(status, &db);
        }
    });
    return true;
}

void WaitForEngineAhead()
{
    std::lock_guard<std::mutex> lock(g_engineMutex);
    if (g_engineStart.joinable())
        g_engineStart.join();
}
