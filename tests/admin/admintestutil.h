#pragma once

// Shared by the administration program's window tests: a program start in a temporary folder as
// ZARVAdmin, a fresh database file with the schema, the order module on it, and small helpers that read
// the database through a connection of its own.

#include "dmzarv.h"
#include "firebirdtest.h"
#include "orderrecords.h"
#include "startupfixture.h"
#include "testprint.h"
#include "widgettest.h"
#include "xrinit.h"
#include "xrlib_ini.h"

#include <QDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

class AdminTest : public testing::Test
{
protected:
    void SetUp() override
    {
        TestApp();
        QString error;
        ASSERT_TRUE(FirebirdTestPrepare(&error)) << error.toStdString();
        UseStatusTable(TStatusTable::Admin);
        Fixture = std::make_unique<TStartupFixture>();
        Fixture->writeIni(iniContent());
        ASSERT_TRUE(Fixture->start(QStringLiteral("ZARVAdmin")));
        Db = CreateTestDatabase(Datapath);
        ASSERT_TRUE(Db.valid()) << Db.Error.toStdString();
        IniWriteString(QStringLiteral("PATH"), QStringLiteral("Server name"), Db.ConnectName);
        SetMessageSink(&Sink);
        DataModuleUnitInit();
        Module = std::make_unique<TDMzARv>();
        ASSERT_NO_THROW(Module->DataModuleCreate());
        DMZARV = Module.get();
    }
    void TearDown() override
    {
        DMZARV = nullptr;
        Module.reset();
        DataModuleUnitDone();
        SetMessageSink(nullptr);
        Fixture.reset();
        UseStatusTable(TStatusTable::Client);
    }
    // The settings file the program finds at its start.
    virtual QByteArray iniContent() const { return QByteArray(); }

    void sql(const QString &script)
    {
        QString out;
        EXPECT_TRUE(RunIsql(Db.ConnectName, script + QStringLiteral("\nCOMMIT;\n"), &out))
            << out.toStdString();
    }
    // One value as the database has it now ("<null>" for NULL, empty when there is no such row).
    QString stored(const QString &number, const QString &expression)
    {
        QString out;
        RunIsql(Db.ConnectName,
                QStringLiteral("SET HEADING OFF;\nSELECT ") + expression +
                    QStringLiteral(" FROM AUFTRAEGE WHERE VERSUCHSNR = '") + number + QStringLiteral("';\n"),
                &out);
        return out.trimmed();
    }
    QString scalar(const QString &select)
    {
        QString out;
        RunIsql(Db.ConnectName, QStringLiteral("SET HEADING OFF;\n") + select + QStringLiteral(";\n"), &out);
        return out.trimmed();
    }
    static void activate(QWidget *w)
    {
        w->show();
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    }
    static void shot(QWidget *w, const QString &name)
    {
        QDir().mkpath(QStringLiteral(ZARV_BINARY_DIR "/screenshots"));
        w->grab().save(QStringLiteral(ZARV_BINARY_DIR "/screenshots/") + name + QStringLiteral(".png"));
    }

    TRecordingSink Sink;
    std::unique_ptr<TStartupFixture> Fixture;
    std::unique_ptr<TDMzARv> Module;
    TTestDatabase Db;
};
