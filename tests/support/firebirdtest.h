#pragma once

// Firebird for tests: a private engine root for the test process and fresh database files with the
// schema, embedded in a temporary folder or on the test server that CI starts (ZARV_TEST_SERVER).
//
// Typical use:
//   QTemporaryDir dir;
//   TTestDatabase db = CreateTestDatabase(dir.path());
//   ASSERT_TRUE(db.valid()) << db.Error.toStdString();
//   // settings: PATH "Server name" = db.ConnectName, then create the data module
//
// Child processes started afterwards (the programs) inherit FIREBIRD and FIREBIRD_LOCK; the lock folder is
// the programs' own shared one, so the test, its tools and the programs can open the same file at once.

#include <QString>

struct TTestDatabase
{
    QString FileName;    // the database file on this machine
    QString ConnectName; // what "Server name" holds: the file path, or host/port:path on the server
    QString Error;       // why it could not be made
    bool valid() const { return Error.isEmpty() && !ConnectName.isEmpty(); }
};

// Once per process (later calls only answer): a private Firebird root in a temporary folder of the
// process, FIREBIRD pointing at it, FIREBIRD_LOCK at the programs' shared lock folder, and ISC_USER = SYSDBA for the embedded engine
// when unset. Call before the first connection; CreateTestDatabase calls it itself.
bool FirebirdTestPrepare(QString *error = nullptr);
QString FirebirdTestRoot();

// A fresh embedded database with the schema as folder/fileName (a template created once per process
// with isql-fb is copied).
TTestDatabase CreateTestDatabase(const QString &folder,
                                 const QString &fileName = QStringLiteral("ZARV812.fdb"));

// "host/port" of the Firebird server for the tests (ZARV_TEST_SERVER), empty when none is given.
QString TestServerAddress();
// A fresh database with the schema on that server; the file lies in a folder the server's user owns.
TTestDatabase CreateServerTestDatabase(const QString &name);

// Creates a database with the schema through the installation's own script (database/schema/
// create_database.sh) at target, a file path or host/port:path; false with the script's output in *error.
bool CreateDatabaseWithScript(const QString &target, QString *error = nullptr);

// Runs isql-fb on a database (file path or host/port:path) with the script text; false on a failure,
// the output in *output.
bool RunIsql(const QString &connectName, const QString &script, QString *output = nullptr);

// The settings section that points a program at the database, for a QUENDRIX.INI written by a test:
// "[PATH]\r\nServer name=<ConnectName>\r\n" (Windows-1252, as the settings file is).
QByteArray TestDatabaseIniSection(const TTestDatabase &db);

// The DDL file of the schema in the source tree.
QString SchemaFile();
