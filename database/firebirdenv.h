#pragma once

// What every program needs before its first connection: a private Firebird root (its own firebird.conf
// with ServerMode SuperClassic, so the three programs can have the embedded file open at once, and no
// Loopback provider, so a failed embedded open never goes silently to a local server), the lock folder
// that every engine on this machine shares, and the database credentials of the installation.

#include <QString>

// The engine keeps the locks of a database file in files named after the file's identity (device and
// inode) inside its lock folder; two engines with different lock folders write one file side by side and
// corrupt it. So every engine of ours, whichever program, station folder or tool (tools/firebird/
// zarv-isql.sh) opens a file and however its path is spelled, uses this one folder. One folder for all
// files rather than one per file: the engine reads the folder once per process, and a process may open
// more than one file.
QString FirebirdLockFolder();
// Creates the lock folder (open to every user, sticky as /tmp) and points FIREBIRD_LOCK at it, replacing
// any folder the environment named. False when it cannot be made.
bool PrepareFirebirdLockFolder(QString *error = nullptr);

// Sets FIREBIRD for this process unless it is set already (an installation or a test may name its own
// root) and FIREBIRD_LOCK always (PrepareFirebirdLockFolder). The root is created on first use under
// rootFolder (empty: Datapath + "/firebird"): firebird.conf, intl/ with a real copy of the engine's
// character-set library. Must run before the first connection of the process; later calls change
// nothing. False when the root cannot be made (the error text in *error).
bool PrepareFirebirdEnvironment(const QString &rootFolder = QString(), QString *error = nullptr);
// Writes a private root into folder (firebird.conf, intl/); used by PrepareFirebirdEnvironment and by the
// scripts' tests. False on failure.
bool WriteFirebirdRoot(const QString &folder, QString *error = nullptr);

// The embedded engine of this installation (3.0.11) opens its shared files (lock table, monitoring, trace)
// in a loop that repeats fstat() for as long as errno reads EINTR, and a successful fstat() leaves errno
// as it was. A signal that interrupted any earlier call of the same thread (the event loop's poll on
// SIGTERM or SIGCHLD) leaves EINTR behind, and the next attach or detach then spins for ever: the program
// never ends and keeps its database file and its single-instance lock. Called right before every attach
// and detach, so the engine starts with a clean errno.
void ClearErrnoForEngine();

// Starts the embedded engine on a thread of its own while the program builds its window: the thread
// attaches to the file once and detaches. The environment (PrepareFirebirdEnvironment) must be set
// first. Nothing for a server name (host/port:path) or while a start is under way; false then. Nothing
// is reported: the program's own attachment reports what fails.
bool StartEngineAhead(const QString &databaseName);
// Waits for that start, when there is one.
void WaitForEngineAhead();

struct TDatabaseCredentials
{
    QString UserName;
    QString Password;
};

// The user name is the setting "Database User" of section PATH (empty: ISC_USER, else the engine's own
// default). The password never comes from the settings file: ISC_PASSWORD, else the file named by the
// setting "Password File", which is used only when nobody but its owner can read it.
TDatabaseCredentials ReadDatabaseCredentials();
// The password in a file: its first line, when the file is readable only by its owner; else empty (and
// *refused set when the file exists but its permissions are too open).
QString ReadPasswordFile(const QString &fileName, bool *refused = nullptr);
