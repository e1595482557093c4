/*
 * Prepares a private Firebird root once per process and makes fresh databases from the schema,
 * either by copying a template built once with the installation's script or by running that script
 * against the test server. FirebirdTestPrepare fills g_root and is the gate the other functions
 * pass first. CreateTestDatabase fills g_template on its first success, so later databases in the
 * process are file copies. The tools run as child processes (bash, isql-fb) with the FIREBIRD
 * variable in force, and failures come back as text in TTestDatabase::Error or *error.
 */
#include "firebirdtest.h"

#include "firebirdenv.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Empty until FirebirdTestPrepare succeeds; once set, later calls to it return true at once.
QString g_root;
// Empty until the first template has been built, so a failed build is tried again on the next
// call.
QString g_template;
// Numbers the server databases of this process; together with the process id it keeps two names
// from meeting.
QAtomicInt g_serverCounter;

// A function-local static, made on first use and, as QTemporaryDir does by default, removed with
// its contents at process exit; it holds the engine root and the template.
QTemporaryDir &processDir()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/zarv-fbtest-XXXXXX"));
    return dir;
}

} // namespace

bool CreateDatabaseWithScript(const QString &target, QString *error)
{
    QProcess p;
    // The script lies beside the schema file: section(..., 0, -2) drops the last path part, so
    // ".../database/schema/zarv.sql" gives ".../database/schema".
    p.start(QStringLiteral("bash"),
            {SchemaFile().section(QLatin1Char('/'), 0, -2) + QStringLiteral("/create_database.sh"), target});
    // A run that takes longer than two minutes, crashes or exits non-zero fails; a script still
    // running is killed and given five seconds before its output is read.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(5000);
        }
        if (error)
            *error = QStringLiteral("create_database.sh ") + target + QStringLiteral(": ") +
                     QString::fromLocal8Bit(p.readAllStandardError() + p.readAllStandardOutput());
        return false;
    }
    return true;
}

QString SchemaFile()
{
    return QStringLiteral(ZARV_SOURCE_DIR) + QStringLiteral("/database/schema/zarv.sql");
}

bool FirebirdTestPrepare(QString *error)
{
    if (!g_root.isEmpty())
        return true;
    // The lock folder is the programs' own: the test, its isql-fb runs and the programs it starts must
    // share it, or two engines write one file side by side.
    if (!PrepareFirebirdLockFolder(error))
        return false;
    // A root the environment already names is used as it stands and nothing is written into it;
    // the lock folder has still been prepared above.
    if (!qEnvironmentVariableIsEmpty("FIREBIRD")) {
        g_root = qEnvironmentVariable("FIREBIRD");
        return true;
    }
    QTemporaryDir &dir = processDir();
    if (!dir.isValid()) {
        if (error)
            *error = QStringLiteral("no temporary folder");
        return false;
    }
    // The same private root the programs make for themselves.
    const QString root = dir.path() + QStringLiteral("/firebird");
    if (!WriteFirebirdRoot(root, error))
        return false;
    // Set in the process environment, so the engine in this process and every child started later
    // see the same root.
    qputenv("FIREBIRD", QFile::encodeName(root));
    g_root = root;
    return true;
}

QString FirebirdTestRoot()
{
    return g_root;
}

TTestDatabase CreateTestDatabase(const QString &folder, const QString &fileName)
{
    TTestDatabase db;
    if (!FirebirdTestPrepare(&db.Error))
        return db;
    // The script runs once per process; each later database is a copy of its result.
    if (g_template.isEmpty()) {
        const QString t = processDir().path() + QStringLiteral("/template.fdb");
        if (!CreateDatabaseWithScript(t, &db.Error))
            return db;
        g_template = t;
    }
    QDir().mkpath(folder);
    db.FileName = QDir(folder).absoluteFilePath(fileName);
    // QFile::copy does not overwrite an existing file, so a leftover from an earlier run is
    // removed first.
    QFile::remove(db.FileName);
    if (!QFile::copy(g_template, db.FileName)) {
        db.Error = QStringLiteral("cannot copy the database to ") + db.FileName;
        return db;
    }
    QFile::setPermissions(db.FileName, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ReadGroup | QFileDevice::WriteGroup);
    db.ConnectName = db.FileName;
    return db;
}

QString TestServerAddress()
{
    return qEnvironmentVariable("ZARV_TEST_SERVER");
}

TTestDatabase CreateServerTestDatabase(const QString &name)
{
    TTestDatabase db;
    const QString server = TestServerAddress();
    if (server.isEmpty()) {
        db.Error = QStringLiteral("ZARV_TEST_SERVER is not set");
        return db;
    }
    if (!FirebirdTestPrepare(&db.Error))
        return db;
    // The server runs as its own user; the start script gives it a folder of its own for the files.
    QString dir = qEnvironmentVariable("ZARV_TEST_SERVER_DIR");
    if (dir.isEmpty())
        dir = QStringLiteral("/tmp");
    // Example: no ZARV_TEST_SERVER_DIR, name "dbtest", pid 4242 and counter 0 give
    // "/tmp/dbtest-4242-0.fdb", and ConnectName "host/port:/tmp/dbtest-4242-0.fdb".
    db.FileName = dir + QLatin1Char('/') + name + QLatin1Char('-') +
                  QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-') +
                  QString::number(g_serverCounter.fetchAndAddRelaxed(1)) + QStringLiteral(".fdb");
    db.ConnectName = server + QLatin1Char(':') + db.FileName;
    // Clearing the name makes valid() false whatever else the struct holds.
    if (!CreateDatabaseWithScript(db.ConnectName, &db.Error))
        db.ConnectName.clear();
    return db;
}

bool RunIsql(const QString &connectName, const QString &script, QString *output)
{
    // Only makes sure the root is set before isql-fb starts; the reason for a failure is dropped.
    if (!FirebirdTestPrepare())
        return false;
    QProcess p;
    // Error and normal output land in *output in the order the tool wrote them.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("-m"),
                                        QStringLiteral("-ch"), QStringLiteral("UTF8"), connectName});
    if (!p.waitForStarted(10000))
        return false;
    p.write(script.toUtf8());
    p.closeWriteChannel();
    // A fill of a million records takes two minutes on a busy machine; the test's own time-out bounds the wait.
    const bool finished = p.waitForFinished(600000);
    if (!finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    if (output)
        *output = QString::fromUtf8(p.readAll());
    // The output is read even after a time-out; only a finished run with a normal exit and code 0
    // counts.
    return finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QByteArray TestDatabaseIniSection(const TTestDatabase &db)
{
    return QByteArray("[PATH]\r\nServer name=") + db.ConnectName.toLocal8Bit() + QByteArray("\r\n");
}
