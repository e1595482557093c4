#pragma once

// The client core's stand connection in a test, held as the client window holds it: the hooks, the
// recorder and the connection on them, made once the program-test environment has started (the
// recorder's spool lies in its data folder) and gone before it ends. TConnectionTest runs without a
// database, TDbConnectionTest is TDbTest with the connection. Header only: the tests that include it link
// the client core.

#include "databaserecorder.h"
#include "dbtestfixture.h"
#include "recordinghooks.h"
#include "standconnection.h"
#include "standdrive.h"

#include <gtest/gtest.h>

#include <memory>

// The three parts, shared by the fixtures of either kind.
template <class THooks> class TConnectionParts
{
public:
    // A fresh recorder (its spool "Messdaten.spool" in the data folder; records and updates left there
    // are loaded) and a connection on it; the old connection goes first. retryMs < 0 keeps the recorder's
    // own retry interval. Hooks that follow the stand (a Conn member) are given the connection.
    void makeConnection(int retryMs = -1)
    {
        m_conn.reset();
        m_recorder = std::make_unique<TDatabaseRecorder>();
        if (retryMs >= 0)
            m_recorder->setRetryInterval(retryMs);
        m_conn = std::make_unique<TStandConnection>(Hooks, *m_recorder);
        if constexpr (requires { Hooks.Conn; })
            Hooks.Conn = m_conn.get();
    }
    void dropConnection()
    {
        if constexpr (requires { Hooks.Conn; })
            Hooks.Conn = nullptr;
        m_conn.reset();
        m_recorder.reset();
    }

    THooks Hooks;
    std::unique_ptr<TDatabaseRecorder> m_recorder;
    std::unique_ptr<TStandConnection> m_conn;
};

// Without a database: a station folder as the client's start makes it, the data folder its own, no order
// current; the connection made in SetUp.
template <class THooks = TRecordingHooks>
class TConnectionTest : public testing::Test, public TConnectionParts<THooks>
{
protected:
    void SetUp() override
    {
        Env.AppKind = TTestAppKind::Core;
        Env.DebugMode = false;
        ASSERT_TRUE(Env.start({}, false)) << Env.Error.toStdString();
        ProgramClosing = false;
        DevelopmentMode = false;
        CurrentOrder = TVersuchskopf();
        this->makeConnection();
    }
    // The connection ends before the environment does (gtest runs TearDown after a failed SetUp too).
    void TearDown() override
    {
        this->dropConnection();
        Env.stop();
    }

    TProgramTestEnv Env;
};

// With the database of TDbTest and its data module; the fixture makes the connection when its order is
// in place (makeConnection).
template <class THooks = TRecordingHooks>
class TDbConnectionTest : public TDbTest, public TConnectionParts<THooks>
{
protected:
    void TearDown() override
    {
        this->dropConnection();
        TDbTest::TearDown();
    }
};
