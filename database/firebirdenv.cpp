/*
 * Prepares the process environment for the embedded Firebird engine: a shared lock folder exported
 * as FIREBIRD_LOCK, and an engine root folder holding a fixed firebird.conf and copies of the
 * character-set files, exported as FIREBIRD. PrepareFirebirdEnvironment does both once per
 * process; when FIREBIRD is already set, only the lock folder is prepared. The file also finds the
 * database user and password from the PATH settings, the ISC_USER and ISC_PASSWORD variables, or a
 * password file that only its owner may read or write.
 */
#include "firebirdenv.h"

#include "xrinit.h"
#include "xrlib_ini.h"
#include "xrlib_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>

#include <sys/stat.h>

namespace {

// The exact text firebird.conf must hold: WriteFirebirdRoot compares the file byte for byte with
// it and rewrites the file on any difference.
const char FirebirdConf[] =
    "# The engine root of the ZARV programs, kept apart from the machine's own Firebird set-up.\n"
    "# SuperClassic lets several programs open one embedded database file at the same time\n"
    "# (they share the lock folder named by FIREBIRD_LOCK); without Loopback a failed\n"
    "# embedded open is reported instead of going to a local server.\n"
    "ServerMode = SuperClassic\n"
    "Providers = Remote,Engine12\n";

QString engineIntlFolder()
{
    // Searched in this order, and the first folder holding libfbintl.so wins; when none does, the
    // empty result makes WriteFirebirdRoot fail with its message.
    const QStringList candidates = {QStringLiteral("/usr/lib/x86_64-linux-gnu/firebird/3.0/intl"),
                                    QStringLiteral("/usr/lib/aarch64-linux-gnu/firebird/3.0/intl"),
                                    QStringLiteral("/usr/lib/firebird/3.0/intl"),
                                    QStringLiteral("/opt/firebird/intl")};
    for (const QString &c : candidates)
        if (QFileInfo::exists(c + QStringLiteral("/libfbintl.so")))
            return c;
    return QString();
}

// Sets the text only when the caller passed an error pointer, and always returns false, so callers
// can return its result directly.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// A real copy: the engine loads the character-set library relative to its root and refuses a link there.
bool copyIfDifferent(const QString &from, const QString &to, QString *error)
{
    const QFileInfo src(from), dst(to);
    // A regular file of the same size counts as already copied; a symbolic link or a different
    // size is replaced.
    if (dst.exists() && !dst.isSymLink() && dst.size() == src.size())
        return true;
    // The copy goes to a .new name first, so a failed copy leaves the old target untouched.
    const QString temp = to + QStringLiteral(".new");
    QFile::remove(temp);
    if (!QFile::copy(from, temp))
        return fail(error, QStringLiteral("Kopieren fehlgeschlagen: ") + from);
    QFile::remove(to);
    if (!QFile::rename(temp, to))
        return fail(error, QStringLiteral("Umbenennen fehlgeschlagen: ") + to);
    return true;
}

} // namespace

bool WriteFirebirdRoot(const QString &folder, QString *error)
{
    if (!QDir().mkpath(folder + QStringLiteral("/intl")))
        return fail(error, QStringLiteral("Verzeichnis kann nicht erstellt werden: ") + folder);
    const QString confName = folder + QStringLiteral("/firebird.conf");
    QFile conf(confName);
    const QByteArray wanted(FirebirdConf);
    // A missing or unreadable file fails the open and is rewritten like one with different
    // content.
    if (!conf.open(QIODevice::ReadOnly) || conf.readAll() != wanted) {
        conf.close();
        // Written beside the target and renamed over it, so a failed write leaves the old file in
        // place.
        QFile out(confName + QStringLiteral(".new"));
        if (!out.open(QIODevice::WriteOnly) || out.write(wanted) != wanted.size() || !out.flush())
            return fail(error, QStringLiteral("Datei kann nicht geschrieben werden: ") + confName);
        out.close();
        QFile::remove(confName);
        if (!QFile::rename(out.fileName(), confName))
            return fail(error, QStringLiteral("Datei kann nicht geschrieben werden: ") + confName);
    }
    const QString intl = engineIntlFolder();
    if (intl.isEmpty())
        return fail(error, QStringLiteral("Firebird-Zeichensätze (libfbintl.so) nicht gefunden"));
    return copyIfDifferent(intl + QStringLiteral("/libfbintl.so"),
                           folder + QStringLiteral("/intl/libfbintl.so"), error) &&
           copyIfDifferent(intl + QStringLiteral("/fbintl.conf"),
                           folder + QStringLiteral("/intl/fbintl.conf"), error);
}

QString FirebirdLockFolder()
{
    return QStringLiteral("/tmp/zarv-firebird-lock");
}

bool PrepareFirebirdLockFolder(QString *error)
{
    const QString lock = FirebirdLockFolder();
    const QByteArray path = QFile::encodeName(lock);
    if (::mkdir(path.constData(), 01777) == 0)
        ::chmod(path.constData(), 01777); // every operator's engine shares it, whatever its umask
    else if (errno != EEXIST)
        return fail(error, QStringLiteral("Verzeichnis kann nicht erstellt werden: ") + lock);
    // Reached both after a fresh mkdir and when the folder existed (EEXIST); a plain file of that
    // name fails here.
    struct stat st;
    if (::stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return fail(error, QStringLiteral("Verzeichnis kann nicht erstellt werden: ") + lock);
    qputenv("FIREBIRD_LOCK", path);
    return true;
}

bool PrepareFirebirdEnvironment(const QString &rootFolder, QString *error)
{
    // Set only after success, so a failed preparation is tried again on the next call, while later
    // calls after a success return at once.
    static bool prepared = false;
    if (prepared)
        return true;
    // The lock folder is never the caller's: an engine that opened the file with a folder of its own
    // would write beside the others without either noticing.
    if (!PrepareFirebirdLockFolder(error))
        return false;
    if (!qEnvironmentVariableIsEmpty("FIREBIRD")) {
        // An installation or a test chose the root.
        prepared = true;
        return true;
    }
    QString root = rootFolder;
    // An explicit folder wins; else Datapath/firebird, or zarv-firebird in the temporary folder
    // when Datapath is empty.
    if (root.isEmpty())
        root = Datapath.isEmpty() ? QDir::tempPath() + QStringLiteral("/zarv-firebird")
                                  : Datapath + QStringLiteral("/firebird");
    root = QDir::cleanPath(QDir(root).absolutePath());
    if (!WriteFirebirdRoot(root, error))
        return false;
    // The engine finds its character sets only under the root's real path: a Data folder that is a
    // symbolic link (a station's data on another disk) is resolved, as the lock folder is.
    const QString real = QFileInfo(root).canonicalFilePath();
    // canonicalFilePath is empty when the path cannot be resolved; the cleaned absolute path is
    // then kept.
    if (!real.isEmpty())
        root = real;
    qputenv("FIREBIRD", QFile::encodeName(root));
    prepared = true;
    return true;
}

void ClearErrnoForEngine()
{
    // StartEngineAhead calls this right before each engine call on its thread.
    errno = 0;
}

QString ReadPasswordFile(const QString &fileName, bool *refused)
{
    if (refused)
        *refused = false;
    if (fileName.isEmpty())
        return QString();
    QFile file(fileName);
    if (!file.exists())
        return QString();
    // Any read or write right for group or others refuses the file: nothing is read, and refused
    // lets the caller log why.
    const QFileDevice::Permissions p = file.permissions();
    if (p & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
             QFileDevice::WriteOther)) {
        if (refused)
            *refused = true;
        return QString();
    }
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Only the first line, up to 4096 bytes, is the password; trailing CR and LF characters are
    // removed, so both line endings work.
    QByteArray line = file.readLine(4096);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

TDatabaseCredentials ReadDatabaseCredentials()
{
    const auto read = [](const QString &key) {
        // An empty default writes nothing back, so a settings file never gains a user name it did not have.
        return IniReadString(QStringLiteral("PATH"), key, QString());
    };
    TDatabaseCredentials c;
    // The user from the settings wins over ISC_USER, while for the password ISC_PASSWORD wins over
    // the file.
    c.UserName = read(QStringLiteral("Database User"));
    if (c.UserName.isEmpty())
        c.UserName = qEnvironmentVariable("ISC_USER");
    c.Password = qEnvironmentVariable("ISC_PASSWORD");
    if (c.Password.isEmpty()) {
        const QString file = read(QStringLiteral("Password File"));
        bool refused = false;
        c.Password = ReadPasswordFile(file, &refused);
        if (refused)
            WriteLog(QStringLiteral("DB"),
                     QStringLiteral("Passwortdatei nicht verwendet (für andere lesbar): ") + file);
    }
    return c;
}
