// The first attachment opened ahead, on a thread of its own, while a program builds its windows: the module
// takes it and makes no second one, it is used on the program's own thread afterwards (statements, a
// reconnect), an attachment opened with other parameters is never taken, and one nobody takes is closed.
// (A database that cannot be used is reported as without the look ahead: test_dbfailures.)

#include "dbtestfixture.h"

#include <QProcess>
#include <QSqlQuery>

#include <cstring>

namespace {

const QString AheadName = QStringLiteral("ZARV/attachment-ahead");

void attachLater(TDMzARv &module)
{
    module.TaMessdaten.setAttachOnFirstUse(true);
    module.Takolt.setAttachOnFirstUse(true);
}

// The database's user attachments and the user of the module's own, as the engine sees them, asked on the
// module's connection.
struct TSeen
{
    int Attachments = -1;
    QString User;
};

TSeen seenBy(TTransaction &t)
{
    TSeen seen;
    QSqlQuery q(t.connection());
    if (q.exec(QStringLiteral("select count(*), (select current_user from rdb$database) "
                              "from MON$ATTACHMENTS where MON$SYSTEM_FLAG = 0")) &&
        q.next()) {
        seen.Attachments = q.value(0).toInt();
        seen.User = q.value(1).toString().trimmed();
    }
    return seen;
}

// The child process: a program whose start ends right after it opened the attachment ahead (a start that
// failed on the way); it must end normally.
int endRightAfterOpeningAhead(const char *databaseName)
{
    TestApp(TTestAppKind::Core);
    if (!OpenAttachmentAhead({QString::fromLocal8Bit(databaseName), QString(), QString()}))
        return 2;
    return 0;
}

} // namespace

class AttachmentAhead : public TDbTest
{
protected:
    bool connectInSetUp() const override { return false; }
    void TearDown() override
    {
        Taken.reset();
        DiscardAttachmentAhead();
        TDbTest::TearDown();
    }
    // What the program block does: the look ahead before the windows, the module after them.
    void startAsTheProgramsDo()
    {
        OpenDMZARVAhead();
        Taken.reset(CreateDMZARV(nullptr, attachLater));
    }
    std::unique_ptr<TDMzARv> Taken;
};

INSTANTIATE_TEST_SUITE_P(Db, AttachmentAhead, testing::Values(TDbKind::Embedded, TDbKind::Server),
                         DbKindName);

TEST_P(AttachmentAhead, TheModuleTakesItAndUsesItOnItsOwnThread)
{
    const int key = Env.insertOrder(QStringLiteral("AHEAD-1"));
    ASSERT_GT(key, 0);
    Env.dropSql(); // the attachments counted are the module's alone
    startAsTheProgramsDo();
    ASSERT_TRUE(Taken->ZARVDB.connected());
    EXPECT_TRUE(Taken->Auftraege.active());
    EXPECT_EQ(Taken->Auftraege.recordCount(), 1);
    EXPECT_TRUE(Env.Fixture->Boxes.Boxes.isEmpty()) << Env.Fixture->Boxes.texts().join('\n').toStdString();
    // A server counts refused logins: nothing is opened ahead there.
    const bool embedded = GetParam() == TDbKind::Embedded;
    EXPECT_EQ(Taken->TaAuftraege.connectionName() == AheadName, embedded);
    EXPECT_EQ(Taken->TaAuftraege.generation(), 1u);
    const TSeen start = seenBy(Taken->TaAuftraege);
    EXPECT_EQ(start.Attachments, 1);

    // Statements, a transaction and a commit on the program's thread.
    TVersuchskopf order;
    ASSERT_TRUE(Taken->LoadOrderByNumber(QStringLiteral("AHEAD-1"), order));
    EXPECT_EQ(order.AUFTRAGKEY, key);
    order.ANZAHLDATENSAETZE = 17;
    EXPECT_TRUE(Taken->UpdateOrder(order));
    EXPECT_EQ(scalar(QStringLiteral("select ANZAHLDATENSAETZE from AUFTRAEGE where AUFTRAGKEY = ?"), {key}),
              17);
    Env.dropSql();

    // The connection after a disconnect is an ordinary one: connected again under the same name.
    Taken->CloseAllDatasets();
    Taken->ZARVDB.disconnect();
    ASSERT_NO_THROW(Taken->ZARVDB.connect());
    ASSERT_NO_THROW(Taken->Auftraege.open());
    EXPECT_EQ(Taken->Auftraege.recordCount(), 1);
    EXPECT_EQ(Taken->TaAuftraege.generation(), 2u);
    EXPECT_EQ(seenBy(Taken->TaAuftraege).Attachments, 1);

    Taken.reset();
    EXPECT_FALSE(QSqlDatabase::contains(AheadName)) << "the module took it and let it go";
}

TEST_P(AttachmentAhead, OneOpenedWithOtherParametersIsNeverTakenAndNoneIsLeftOpen)
{
    if (GetParam() == TDbKind::Server)
        GTEST_SKIP() << "nothing is opened ahead on a server";
    // The embedded engine takes any user name: an attachment of another user opens fine.
    TConnectParams other{Env.Db.FileName, QStringLiteral("ANDERER"), QString()};
    ASSERT_TRUE(OpenAttachmentAhead(other));
    EXPECT_FALSE(OpenAttachmentAhead(other)) << "one at a time";
    Taken.reset(CreateDMZARV(nullptr, attachLater));
    ASSERT_TRUE(Taken->ZARVDB.connected());
    EXPECT_NE(Taken->TaAuftraege.connectionName(), AheadName);
    const TSeen seen = seenBy(Taken->TaAuftraege);
    EXPECT_EQ(seen.Attachments, 1) << "the other one is closed";
    EXPECT_NE(seen.User, QStringLiteral("ANDERER"));
    EXPECT_FALSE(QSqlDatabase::contains(AheadName));

    // One that nobody takes goes when it is discarded.
    ASSERT_TRUE(OpenAttachmentAhead(other));
    DiscardAttachmentAhead();
    EXPECT_FALSE(QSqlDatabase::contains(AheadName));
    EXPECT_EQ(seenBy(Taken->TaAuftraege).Attachments, 1);
}

TEST_P(AttachmentAhead, AProgramThatEndsBeforeItsModuleTookItEndsNormally)
{
    if (GetParam() == TDbKind::Server)
        GTEST_SKIP() << "nothing is opened ahead on a server";
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--end-right-after-opening-ahead"), Env.Db.FileName});
    ASSERT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}

TEST(AttachmentAheadNames, OnlyAnEmbeddedFileIsOpenedAhead)
{
    for (const char *name : {"", "localhost:/data/ZARV812.fdb", "127.0.0.1/3051:/data/ZARV812.fdb",
                             "inet://localhost//data/ZARV812.fdb"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(OpenAttachmentAhead({QString::fromLatin1(name), QString(), QString()}));
    }
}

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--end-right-after-opening-ahead") == 0)
        return endRightAfterOpeningAhead(argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
