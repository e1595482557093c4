// The schema's upgrade path on real embedded database files: a station database made by the first schema
// is brought to the current one by create_database.sh --upgrade with its orders and records kept, and the
// order update gives the same first and last measurement times as a count over every record would.

#include "firebirdtest.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString scriptPath()
{
    return QStringLiteral(ZARV_SOURCE_DIR) + QStringLiteral("/database/schema/create_database.sh");
}

// Runs create_database.sh with the arguments; the exit code, its output in *output.
int runCreateScript(const QStringList &args, QString *output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("bash"), QStringList{scriptPath()} + args);
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished(5000);
        return -1;
    }
    *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// A database made with the first schema, as the stations in the field have it.
bool createFirstSchemaDatabase(const QString &file, QString *output)
{
    QFile schema(QStringLiteral(ZARV_SOURCE_DIR) +
                 QStringLiteral("/tests/database/data/zarv_first_schema.sql"));
    if (!schema.open(QIODevice::ReadOnly)) {
        *output = QStringLiteral("first schema missing");
        return false;
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("-m")});
    if (!p.waitForStarted(10000))
        return false;
    p.write("CREATE DATABASE '" + QFile::encodeName(file) +
            "' USER 'SYSDBA' PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1252;\n");
    p.write(schema.readAll());
    p.closeWriteChannel();
    const bool done = p.waitForFinished(120000);
    *output = QString::fromLocal8Bit(p.readAll());
    return done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The single value of a one-row, one-column select ("<null>" for NULL).
QString value(const QString &db, const QString &select)
{
    QString out;
    EXPECT_TRUE(RunIsql(db, QStringLiteral("SET LIST ON;\n") + select + QStringLiteral(";\n"), &out))
        << out.toStdString();
    const QRegularExpression line(QStringLiteral("^\\S+\\s+(.*\\S)\\s*$"),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(out);
    return m.hasMatch() ? m.captured(1) : QString();
}

// The order's first and last measurement time after UPD_AUFTRAG, as "first|last".
QString timesAfterUpdate(const QString &db, int key)
{
    QString out;
    EXPECT_TRUE(RunIsql(
        db,
        QStringLiteral("UPDATE AUFTRAEGE SET ERSTE_MESSUNG = NULL, LETZTE_MESSUNG = NULL;\n"
                       "EXECUTE PROCEDURE UPD_AUFTRAG (%1, 'B', '2026-03-01', 0, 1, 2, 'Versuch läuft');\n"
                       "COMMIT;\n")
            .arg(key),
        &out))
        << out.toStdString();
    return value(db, QStringLiteral("SELECT COALESCE(CAST(ERSTE_MESSUNG AS VARCHAR(30)), '-') || '|' || "
                                    "COALESCE(CAST(LETZTE_MESSUNG AS VARCHAR(30)), '-') FROM AUFTRAEGE "
                                    "WHERE AUFTRAGKEY = %1")
                         .arg(key));
}

// The same as a count over every stored record gives.
QString timesCounted(const QString &db, int key)
{
    return value(db, QStringLiteral("SELECT COALESCE(CAST(MIN(ZEITPUNKT) AS VARCHAR(30)), '-') || '|' || "
                                    "COALESCE(CAST(MAX(ZEITPUNKT) AS VARCHAR(30)), '-') FROM MESSDATEN "
                                    "WHERE AUFTRAGKEY = %1")
                         .arg(key));
}

QString insertRecord(int key, int satz, const char *stamp)
{
    return QStringLiteral(
               "INSERT INTO MESSDATEN (AUFTRAGKEY, SATZNR, ZEITPUNKT, TEMP) VALUES (%1, %2, %3, %4);\n")
        .arg(key)
        .arg(satz)
        .arg(stamp ? QStringLiteral("'%1'").arg(QLatin1String(stamp)) : QStringLiteral("NULL"))
        .arg(satz + 0.5);
}

// Two orders (keys 1 and 2) with a few records of order 2 around those of order 1, so that a read past
// the order's own records would show.
QString twoOrders()
{
    return QStringLiteral("INSERT INTO AUFTRAEGE (VERSUCHSNR, STATUS) VALUES ('V1', 'Angelegt');\n"
                          "INSERT INTO AUFTRAEGE (VERSUCHSNR, STATUS) VALUES ('V2', 'Angelegt');\n") +
           insertRecord(2, 1, "2020-01-01 00:00:00") + insertRecord(2, 2, "2030-01-01 00:00:00");
}

struct TimesCase
{
    const char *Name;
    QString Script; // changes to the records of order 1
    const char *Expected;
};

} // namespace

TEST(SchemaUpgrade, AFirstSchemaDatabaseIsUpgradedWithItsRecordsKeptAndMayBeUpgradedAgain)
{
    ASSERT_TRUE(FirebirdTestPrepare());
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ZARV812.fdb"));
    QString out;
    ASSERT_TRUE(createFirstSchemaDatabase(file, &out)) << out.toStdString();
    ASSERT_TRUE(RunIsql(file,
                        twoOrders() + insertRecord(1, 2, "2026-03-01 10:00:00") +
                            insertRecord(1, 1, "2026-03-01 08:00:00") +
                            insertRecord(1, 3, "2026-03-01 09:00:00") + QStringLiteral("COMMIT;\n"),
                        &out))
        << out.toStdString();
    const QString before = timesAfterUpdate(file, 1);
    ASSERT_EQ(before, QStringLiteral("2026-03-01 08:00:00.0000|2026-03-01 10:00:00.0000"));
    ASSERT_EQ(
        value(file,
              QStringLiteral(
                  "SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME STARTING 'IX_MESSDATEN_ZEIT'")),
        QStringLiteral("0"));

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_EQ(runCreateScript({QStringLiteral("--upgrade"), file}, &out), 0) << out.toStdString();
        EXPECT_EQ(
            value(file,
                  QStringLiteral(
                      "SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME STARTING 'IX_MESSDATEN_ZEIT'")),
            QStringLiteral("2"));
        EXPECT_EQ(value(file, QStringLiteral("SELECT COUNT(*) FROM MESSDATEN")), QStringLiteral("5"));
        EXPECT_EQ(value(file, QStringLiteral("SELECT CAST(LIST(VERSUCHSNR) AS VARCHAR(100)) FROM (SELECT "
                                             "VERSUCHSNR FROM AUFTRAEGE ORDER BY 1)")),
                  QStringLiteral("V1,V2"));
        EXPECT_EQ(
            value(file, QStringLiteral("SELECT POSITION('MIN(' IN RDB$PROCEDURE_SOURCE) FROM RDB$PROCEDURES "
                                       "WHERE RDB$PROCEDURE_NAME = 'UPD_AUFTRAG'")),
            QStringLiteral("0"));
        EXPECT_EQ(timesAfterUpdate(file, 1), before);
    }
    // The record road runs on the upgraded file as on a new one.
    ASSERT_TRUE(
        RunIsql(file,
                QStringLiteral("EXECUTE PROCEDURE INS_MESSDATENSATZ (1, 4, '2026-03-01 07:00:00', 0.5, '2', "
                               "'E', NULL, 25, 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18, 600, -15);\n"
                               "COMMIT;\n"),
                &out))
        << out.toStdString();
    EXPECT_EQ(timesAfterUpdate(file, 1), QStringLiteral("2026-03-01 07:00:00.0000|2026-03-01 10:00:00.0000"));
}

TEST(SchemaUpgrade, RefusesWhatItCannotUpgrade)
{
    ASSERT_TRUE(FirebirdTestPrepare());
    QTemporaryDir dir;
    QString out;
    EXPECT_EQ(
        runCreateScript({QStringLiteral("--upgrade"), dir.filePath(QStringLiteral("missing.fdb"))}, &out), 1);
    EXPECT_TRUE(out.contains(QLatin1String("does not exist"))) << out.toStdString();
    // A file that is no database: isql's own message comes through.
    const QString junk = dir.filePath(QStringLiteral("junk.fdb"));
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(16384, 'x'));
    f.close();
    EXPECT_EQ(runCreateScript({QStringLiteral("--upgrade"), junk}, &out), 1);
    EXPECT_TRUE(out.contains(QLatin1String("upgrading"))) << out.toStdString();
    EXPECT_EQ(QFileInfo(junk).size(), 16384);
}

// The order update reads the first and last time stamp from the ends of the indexes: whatever way the
// records came, the times are those a count over every record gives.
TEST(SchemaUpgrade, TheOrderTimesEqualACountOverTheRecordsHoweverTheyCame)
{
    ASSERT_TRUE(FirebirdTestPrepare());
    const TimesCase cases[] = {
        {"no records", QString(), "-|-"},
        {"in order",
         insertRecord(1, 1, "2026-03-01 08:00:00") + insertRecord(1, 2, "2026-03-01 08:05:00") +
             insertRecord(1, 3, "2026-03-01 08:10:00"),
         "2026-03-01 08:00:00.0000|2026-03-01 08:10:00.0000"},
        {"out of order",
         insertRecord(1, 3, "2026-03-01 08:10:00") + insertRecord(1, 1, "2026-03-01 08:00:00") +
             insertRecord(1, 2, "2026-03-01 08:20:00"),
         "2026-03-01 08:00:00.0000|2026-03-01 08:20:00.0000"},
        {"time stamps missing",
         insertRecord(1, 1, nullptr) + insertRecord(1, 2, "2026-03-01 08:05:00") +
             insertRecord(1, 3, nullptr),
         "2026-03-01 08:05:00.0000|2026-03-01 08:05:00.0000"},
        {"only missing time stamps", insertRecord(1, 1, nullptr), "-|-"},
        {"the latest deleted and stored again earlier",
         insertRecord(1, 1, "2026-03-01 08:00:00") + insertRecord(1, 2, "2026-03-01 09:00:00") +
             QStringLiteral("DELETE FROM MESSDATEN WHERE AUFTRAGKEY = 1 AND SATZNR = 2;\n") +
             insertRecord(1, 2, "2026-03-01 08:30:00"),
         "2026-03-01 08:00:00.0000|2026-03-01 08:30:00.0000"},
        {"the same stamp twice",
         insertRecord(1, 1, "2026-03-01 08:00:00") + insertRecord(1, 2, "2026-03-01 08:00:00"),
         "2026-03-01 08:00:00.0000|2026-03-01 08:00:00.0000"},
    };
    for (const TimesCase &c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        const TTestDatabase db = CreateTestDatabase(dir.path());
        ASSERT_TRUE(db.valid()) << db.Error.toStdString();
        QString out;
        ASSERT_TRUE(RunIsql(db.ConnectName, twoOrders() + c.Script + QStringLiteral("COMMIT;\n"), &out))
            << out.toStdString();
        const QString times = timesAfterUpdate(db.ConnectName, 1);
        EXPECT_EQ(times, QLatin1String(c.Expected));
        EXPECT_EQ(times, timesCounted(db.ConnectName, 1));
    }
}
