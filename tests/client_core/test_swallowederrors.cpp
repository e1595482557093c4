// A fault that the data event swallows by design is still found in the daily log.

#include "curvestore.h"
#include "databaserecorder.h"
#include "errguard.h"
#include "orderrecords.h"
#include "recordinghooks.h"
#include "standconnection.h"
#include "testapp.h"
#include "xrinit.h"
#include "xrlib_log.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(SwallowedErrors, ACurveFileThatCannotBeWrittenIsLoggedOnce)
{
    TestApp(TTestAppKind::Core);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Datapath = dir.filePath(QStringLiteral("Data"));
    CommonAppPath = dir.filePath(QStringLiteral("Common"));
    ASSERT_TRUE(QDir().mkpath(Datapath));
    ASSERT_TRUE(QDir().mkpath(CommonAppPath));
    AppName = QStringLiteral("ZARVClient");
    COM_Logging = true;
    ProgramClosing = false;
    ResetSwallowedErrors();
    ClearCurves();
    CurrentOrder = TVersuchskopf();
    CurrentOrder.AUFTRAGKEY = 17;
    CurrentOrder.VERSUCHSNR = QStringLiteral("V 10/01");
    // A file where the order's curve folder belongs: no curve file can be written.
    QFile blocker(Datapath + QStringLiteral("/V1001"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    TRecordingHooks hooks;
    TDatabaseRecorder recorder(dir.filePath(QStringLiteral("spool")));
    TStandConnection conn(hooks, recorder);
    conn.CurveMode = 1;
    QStringList f;
    for (int i = 1; i <= 36; ++i)
        f << QString::number(100 + i);
    f << QStringLiteral("0");
    const QString frame = QLatin1Char('H') + f.join(QLatin1Char(',')) + QLatin1Char('#');
    for (int point = 0; point < 3; ++point) {
        conn.ExpectedLetter = QLatin1Char('H');
        conn.Busy = true;
        AppendReceived(conn.ReceiveBuffer, frame);
        // As the data event does: nothing may come out of it.
        EXPECT_NO_THROW(conn.ParseReceived());
    }
    EXPECT_EQ(CurveStore[1].count, 3); // the points are kept though the file failed

    ASSERT_NE(LogFile, nullptr);
    QStringList swallowed;
    for (const TLogItem &item : LogFile->QueuedItems())
        if (item.Category.trimmed() == QStringLiteral("ErrInfo"))
            swallowed << item.Text;
    ASSERT_EQ(swallowed.size(), 1) << swallowed.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(swallowed.first().startsWith(QStringLiteral("ParseReply: ")));
    EXPECT_TRUE(swallowed.first().contains(QStringLiteral("Kurvendatei kann nicht geschrieben werden")));

    CloseLogFile();
    CurrentOrder = TVersuchskopf();
    ClearCurves();
}
