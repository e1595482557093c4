#pragma once

// Shared by the tests of the database layer and of what records into it: a program start in a temporary
// folder, a fresh database (embedded or on the test server), the message strip recorded, and the data module
// created on it.

#include "dmzarv.h"
#include "firebirdtest.h"
#include "recordingsink.h"
#include "startupfixture.h"
#include "testapp.h"
#include "testprint.h"
#include "xrinit.h"
#include "xrlib_ini.h"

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

// The program start, the database and the module; the module connects in SetUp.
class TDbTest : public testing::TestWithParam<TDbKind>
{
protected:
    void SetUp() override
    {
        TestApp(TTestAppKind::Core);
        if (GetParam() == TDbKind::Server && TestServerAddress().isEmpty())
            GTEST_SKIP() << "ZARV_TEST_SERVER not set";
        QString error;
        ASSERT_TRUE(FirebirdTestPrepare(&error)) << error.toStdString();
        m_fixture = std::make_unique<TStartupFixture>();
        ASSERT_TRUE(m_fixture->start()) << m_fixture->Boxes.texts().join(QLatin1Char('|')).toStdString();
        m_db = GetParam() == TDbKind::Server ? CreateServerTestDatabase(QStringLiteral("dbtest"))
                                             : CreateTestDatabase(Datapath);
        ASSERT_TRUE(m_db.valid()) << m_db.Error.toStdString();
        IniWriteString(QStringLiteral("PATH"), QStringLiteral("Server name"), m_db.ConnectName);
        SetMessageSink(&Sink);
        if (connectInSetUp()) {
            Module = std::make_unique<TDMzARv>();
            ASSERT_NO_THROW(Module->DataModuleCreate());
        }
    }
    void TearDown() override
    {
        Module.reset();
        SetMessageSink(nullptr);
        m_fixture.reset();
    }
    virtual bool connectInSetUp() const { return true; }

    // A plain statement on a connection of our own (what another program would do).
    QString isql(const QString &script)
    {
        QString out;
        EXPECT_TRUE(RunIsql(m_db.ConnectName, script, &out)) << out.toStdString();
        return out;
    }
    QVariant scalar(const QString &sql, const QVariantList &params = {})
    {
        QSqlQuery q(Module->TaMessdaten.connection());
        EXPECT_TRUE(q.prepare(sql));
        for (int i = 0; i < params.size(); ++i)
            q.bindValue(i, params[i]);
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
        return q.next() ? q.value(0) : QVariant();
    }

    TStartupFixture &fixture() { return *m_fixture; }
    const TTestDatabase &db() const { return m_db; }

    TRecordingSink Sink;
    std::unique_ptr<TDMzARv> Module;

private:
    std::unique_ptr<TStartupFixture> m_fixture;
    TTestDatabase m_db;
};
