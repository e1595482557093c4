#pragma once

// Shared by the tests of the database layer and of what records into it: the program-test environment
// without widgets or stand, its database embedded or on the test server (the test's parameter), and the data
// module created on it in SetUp.

#include "programtestenv.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

enum class TDbKind
{
    Embedded,
    Server
};

inline std::string DbKindName(const testing::TestParamInfo<TDbKind> &info)
{
    return info.param == TDbKind::Embedded ? "Embedded" : "Server";
}

class TDbTest : public testing::TestWithParam<TDbKind>
{
protected:
    void SetUp() override
    {
        if (GetParam() == TDbKind::Server && TestServerAddress().isEmpty())
            GTEST_SKIP() << "ZARV_TEST_SERVER not set";
        Env.AppKind = TTestAppKind::Core;
        Env.DebugMode = false;
        Env.OnServer = GetParam() == TDbKind::Server;
        Env.CreateModule = connectInSetUp();
        ASSERT_TRUE(Env.start()) << Env.Error.toStdString();
    }
    void TearDown() override { Env.stop(); }
    // Off: the test creates the module itself (its start is what it looks at).
    virtual bool connectInSetUp() const { return true; }

    QString isql(const QString &script) { return Env.isql(script); }
    // A failing statement fails the test.
    QVariant scalar(const QString &sql, const QVariantList &params = {})
    {
        QString error;
        const QVariant v = Env.scalar(sql, params, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return v;
    }
    // The order inserted as the order editor would have stored it and loaded as the current order, as
    // "Versuch anmelden" finds it; its key, 0 when either failed.
    qint32 insertCurrentOrder(const TTestOrder &order)
    {
        const int key = Env.insertOrder(order);
        EXPECT_GT(key, 0);
        EXPECT_TRUE(key > 0 && Module->LoadOrderByNumber(order.Number, CurrentOrder));
        return key > 0 && CurrentOrder.AUFTRAGKEY == key ? key : 0;
    }
    void gfix(const QStringList &args) { ASSERT_TRUE(Env.gfix(args)) << Env.Error.toStdString(); }

    TStartupFixture &fixture() { return *Env.Fixture; }
    const TTestDatabase &db() const { return Env.Db; }

    TProgramTestEnv Env;
    TRecordingSink &Sink = Env.Sink;
    std::unique_ptr<TDMzARv> &Module = Env.Module;
};
