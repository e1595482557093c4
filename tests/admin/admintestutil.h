#pragma once

// Shared by the administration program's window tests: the program-test environment started as
// ZARVAdmin (a fresh database file with the schema, the order module on it), and small helpers that read
// the database through isql-fb.

#include "findwidget.h"
#include "orderrecords.h"
#include "programtestenv.h"
#include "screenshot.h"
#include "widgettest.h"

#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

// A window's widget by its object name (the name of the window's member) and type. A missing or doubled
// name ends the test with a message instead of a null pointer.
template <typename T> T *AdminWidget(const QObject *root, const QString &name)
{
    return zarvtest::FindWidget<T>(root, name);
}

class AdminTest : public testing::Test
{
protected:
    void SetUp() override
    {
        UseStatusTable(TStatusTable::Admin);
        Env.ProgramName = QStringLiteral("ZARVAdmin");
        Env.DebugMode = false;
        ASSERT_TRUE(Env.start(iniContent())) << Env.Error.toStdString();
    }
    void TearDown() override
    {
        Env.stop();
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
    static void shot(QWidget *w, const QString &name) { SaveScreenshot(w, name); }

    TProgramTestEnv Env;
    TRecordingSink &Sink = Env.Sink;
    std::unique_ptr<TStartupFixture> &Fixture = Env.Fixture;
    std::unique_ptr<TDMzARv> &Module = Env.Module;
    TTestDatabase &Db = Env.Db;
};
