// The embedded engine started on a thread of its own while a program builds its windows: the module's
// attachment is then the only one, made and used on the program's own thread; a server is never
// attached ahead; a program whose start ends before its module is made ends normally.
// (A database that cannot be used is reported as without the engine started ahead: test_dbfailures.)

#include "dbtestfixture.h"
#include "firebirdenv.h"

#include <QProcess>
#include <QSqlQuery>

#include <cstring>

namespace {

void attachLater(TDMzARv &module)
{
    module.TaMessdaten.setAttachOnFirstUse(true);
    module.Takolt.setAttachOnFirstUse(true);
}

// The database's user attachments as the engine sees them, asked on the module's connection.
int attachmentsSeenBy(TTransaction &t)
{
    QSqlQuery q(t.connection());
    if (q.exec(QStringLiteral("select count(*) from MON$ATTACHMENTS where MON$SYSTEM_FLAG = 0")) && q.next())
        return q.value(0).toInt();
    return -1;
}

// The child process: a program whose start ends right after it started the engine (a start that failed
// on the way); it must end normally.
int endRightAfterStartingTheEngine(const char *databaseName)
{
    TestApp(TTestAppKind::Core);
    if (!PrepareFirebirdEnvironment(QDir::tempPath() + QStringLiteral("/zarv-engineahead-root")))
        return 3;
    return StartEngineAhead(QString::fromLocal8Bit(databaseName)) ? 0 : 2;
}

} // namespace

class EngineAhead : public TDbTest
{
protected:
    bool connectInSetUp() const override { return false; }
    void TearDown() override
    {
        Module2.reset();
        WaitForEngineAhead();
        TDbTest::TearDown();
    }
    std::unique_ptr<TDMzARv> Module2;
};

INSTANTIATE_TEST_SUITE_P(Db, EngineAhead, testing::Values(TDbKind::Embedded, TDbKind::Server), DbKindName);

TEST_P(EngineAhead, TheModuleMakesTheOnlyAttachmentOnItsOwnThread)
{
    const int key = Env.insertOrder(QStringLiteral("AHEAD-1"));
    ASSERT_GT(key, 0);
    Env.dropSql(); // the attachments counted are the module's alone
    // What the program block does: the engine's start before the windows, the module after them.
    StartDMZARVEngineAhead();
    Module2.reset(CreateDMZARV(nullptr, attachLater));
    ASSERT_TRUE(Module2->ZARVDB.connected());
    EXPECT_TRUE(Env.Fixture->Boxes.Boxes.isEmpty()) << Env.Fixture->Boxes.texts().join('\n').toStdString();
    EXPECT_EQ(Module2->Auftraege.recordCount(), 1);
    EXPECT_EQ(attachmentsSeenBy(Module2->TaAuftraege), 1) << "the engine's start left no attachment behind";

    TVersuchskopf order;
    ASSERT_TRUE(Module2->LoadOrderByNumber(QStringLiteral("AHEAD-1"), order));
    order.ANZAHLDATENSAETZE = 17;
    EXPECT_TRUE(Module2->UpdateOrder(order));
    EXPECT_EQ(scalar(QStringLiteral("select ANZAHLDATENSAETZE from AUFTRAEGE where AUFTRAGKEY = ?"), {key}),
              17);
}

TEST_P(EngineAhead, AProgramThatEndsBeforeItsModuleIsMadeEndsNormally)
{
    if (GetParam() == TDbKind::Server)
        GTEST_SKIP() << "a server is never attached ahead";
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--end-right-after-starting-the-engine"), Env.Db.FileName});
    ASSERT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}

TEST(EngineAheadNames, OnlyAnEmbeddedFileIsAttachedAhead)
{
    for (const char *name : {"", "localhost:/data/ZARV812.fdb", "127.0.0.1/3051:/data/ZARV812.fdb",
                             "inet://localhost//data/ZARV812.fdb"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(StartEngineAhead(QString::fromLatin1(name)));
    }
}

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--end-right-after-starting-the-engine") == 0)
        return endRightAfterStartingTheEngine(argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
