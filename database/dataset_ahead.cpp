// The first attachment of a program, opened on a thread of its own while the program builds its windows:
// the engine's start and the opening of the file take as long as the windows do, and the operator waits
// for both before the first window is painted.

#include "dataset.h"
#include "datasetdetail.h"
#include "firebirdenv.h"

#include <QCoreApplication>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

namespace {

const QString AheadConnectionName = QStringLiteral("ZARV/attachment-ahead");

struct TAhead
{
    // Never left running: std::thread would end the process there.
    ~TAhead()
    {
        if (Worker.joinable())
            Worker.join();
    }
    std::thread Worker;
    TConnectParams Params;
    bool Opened = false; // set by the worker, read after the join
};

std::mutex g_aheadMutex;
std::unique_ptr<TAhead> g_ahead;

// The worker is joined before the connection is touched on the calling thread: the driver belongs to the
// worker until the worker hands it over, at its very end.
std::unique_ptr<TAhead> joinedAhead()
{
    std::unique_ptr<TAhead> ahead;
    {
        std::lock_guard<std::mutex> lock(g_aheadMutex);
        ahead = std::move(g_ahead);
    }
    if (ahead && ahead->Worker.joinable())
        ahead->Worker.join();
    return ahead;
}

void dropAheadConnection()
{
    if (!QSqlDatabase::contains(AheadConnectionName))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(AheadConnectionName, false);
        if (db.isOpen()) {
            ClearErrnoForEngine();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(AheadConnectionName);
}

} // namespace

bool OpenAttachmentAhead(const TConnectParams &params, const QString &firstSelect)
{
    // A server counts every refused login; the attachment ahead would double them. The embedded engine's
    // start is what the operator waits for, and a file path is what names it.
    if (params.DatabaseName.isEmpty() || params.DatabaseName.contains(QLatin1Char(':')))
        return false;
    if (!QCoreApplication::instance() || !QSqlDatabase::isDriverAvailable(QStringLiteral("QIBASE")))
        return false;
    std::lock_guard<std::mutex> lock(g_aheadMutex);
    if (g_ahead || QSqlDatabase::contains(AheadConnectionName))
        return false;
    // A program whose start ends before its module took the attachment (a start that failed on the
    // way, an exit) waits for the thread and closes the attachment while Qt's SQL parts still exist:
    // registered after they were made, this runs before they go.
    static const bool discardedAtExit = std::atexit(+[] { DiscardAttachmentAhead(); }) == 0;
    Q_UNUSED(discardedAtExit);
    g_ahead = std::make_unique<TAhead>();
    g_ahead->Params = params;
    TAhead *ahead = g_ahead.get();
    QThread *home = QThread::currentThread();
    ahead->Worker = std::thread([ahead, home, firstSelect] {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), AheadConnectionName);
            db.setDatabaseName(ahead->Params.DatabaseName);
            db.setUserName(ahead->Params.UserName);
            db.setPassword(ahead->Params.Password);
            db.setConnectOptions(TTransaction::ConnectOptions);
            ClearErrnoForEngine();
            ahead->Opened = db.open();
            if (!ahead->Opened)
                db.setPassword(QString());
            // An attachment reads a table's definition and pages at its first statement on it: read
            // here, they are at hand when the program runs the same statement. Its own transaction ends
            // with the query; a failure is the program's to see.
            if (ahead->Opened && !firstSelect.isEmpty()) {
                QSqlQuery q(db);
                q.setForwardOnly(true);
                if (q.exec(firstSelect))
                    while (q.next()) {
                    }
            }
            // The connection goes to the thread that will use it; a connection is used only by the
            // thread its driver belongs to.
            if (ahead->Opened && db.driver())
                db.driver()->moveToThread(home);
        }
        // A failed one goes here, where its driver still belongs.
        if (!ahead->Opened)
            QSqlDatabase::removeDatabase(AheadConnectionName);
    });
    return true;
}

QString TakeAttachmentAhead(const TConnectParams &params)
{
    const std::unique_ptr<TAhead> ahead = joinedAhead();
    if (!ahead || !ahead->Opened)
        return QString();
    if (ahead->Params != params) {
        dropAheadConnection();
        return QString();
    }
    return AheadConnectionName;
}

void DiscardAttachmentAhead()
{
    if (joinedAhead())
        dropAheadConnection();
}
