#pragma once

// Shared by the client window tests: the widget application, a program start in a temporary folder with
// a fresh embedded database and the data module on it, orders written straight into the database, and
// bounded waits that keep the event loop running.

#include "dmzarv.h"
#include "firebirdtest.h"
#include "msgsink.h"
#include "orderrecords.h"
#include "startupfixture.h"
#include "widgettest.h"
#include "xrinit.h"
#include "xrlib_ini.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

inline QApplication *ClientTestApp() { return WidgetTestApp(); }
inline bool WaitFor(const std::function<bool()> &condition, int timeoutMs) { return WaitUntil(condition, timeoutMs); }
using TClientSink = TRecordingSink;

struct TTestOrder
{
    QString Number = QStringLiteral("V-100");
    QString Status = QStringLiteral("Freigegeben");
    int Type = 2;
    double TSoll = 150;
    double TMax = 160;
    double USoll = 20;
    double IMaxPos = 100;
    double IMaxNeg = 100;
    int Interval = 1;   // minutes
    int DauerPos = 1;   // hours
    int DauerNeg = 1;
    bool Regulation = false;
    QStringList Devices = {QStringLiteral("DUT-A"), QString(), QStringLiteral("DUT-C")}; // BT01 ...
};

// A program start of ZARVClient in a temporary folder with its settings, a fresh database and the module.
class TClientEnv
{
public:
    // iniExtra is appended to the settings file before the start-up reads it.
    bool start(const QByteArray &iniExtra, bool withDatabase = true)
    {
        ClientTestApp();
        QString error;
        if (!FirebirdTestPrepare(&error)) {
            Error = error;
            return false;
        }
        Fixture = std::make_unique<TStartupFixture>();
        Fixture->writeIni(QByteArray("[PROGRAMM]\r\nDebugModus=ja\r\n") + iniExtra);
        if (!Fixture->start()) {
            Error = QStringLiteral("start-up ended the program");
            return false;
        }
        DataModuleUnitInit();
        SetMessageSink(&Sink);
        if (!withDatabase)
            return true;
        Db = CreateTestDatabase(Datapath);
        if (!Db.valid()) {
            Error = Db.Error;
            return false;
        }
        IniWriteString(QStringLiteral("PATH"), QStringLiteral("Server name"), Db.ConnectName);
        IniClose();
        Module = std::make_unique<TDMzARv>();
        try {
            Module->DataModuleCreate();
        } catch (const std::exception &e) {
            Error = QString::fromUtf8(e.what());
            return false;
        }
        return true;
    }

    ~TClientEnv()
    {
        Module.reset();
        if (QSqlDatabase::contains(QStringLiteral("clienttest")))
            QSqlDatabase::removeDatabase(QStringLiteral("clienttest"));
        SetMessageSink(nullptr);
        DataModuleUnitDone();
        CurrentOrder = TVersuchskopf();
        CurrentOrderNumber.clear();
        ProgramClosing = false;
        DevelopmentMode = false;
        Fixture.reset();
    }

    QSqlDatabase sql()
    {
        if (!QSqlDatabase::contains(QStringLiteral("clienttest"))) {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("clienttest"));
            db.setDatabaseName(Db.ConnectName);
            db.setUserName(QStringLiteral("SYSDBA"));
            db.open();
        }
        return QSqlDatabase::database(QStringLiteral("clienttest"));
    }

    // Inserts the order and answers its key (0 on failure).
    int insertOrder(const TTestOrder &o)
    {
        sql().transaction();
        QSqlQuery q(sql());
        QString cols = QStringLiteral("VERSUCHSNR, TEILENR, BAUTEILTYP, STATUS, BEDIENER, SPEICHERFREQ, DAUER_POS, "
                                      "DAUER_NEG, ANZAHLDATENSAETZE, TEMPREGELUNG_AKTIV, T_SOLL, T_MAX, U_SOLL, "
                                      "I_MAX_POS, I_MAX_NEG");
        QString vals = QStringLiteral("?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?");
        for (int i = 0; i < o.Devices.size(); ++i) {
            cols += QStringLiteral(", BT%1").arg(i + 1, 2, 10, QLatin1Char('0'));
            vals += QStringLiteral(", ?");
        }
        EXPECT_TRUE(q.prepare(QStringLiteral("INSERT INTO AUFTRAEGE (%1) VALUES (%2) RETURNING AUFTRAGKEY").arg(cols, vals)))
            << q.lastError().text().toStdString();
        const QVariantList values = {o.Number, QStringLiteral("T-1"), o.Type, o.Status, QStringLiteral("P.Alpha"),
                                     o.Interval, o.DauerPos, o.DauerNeg, o.Regulation ? 1 : 0, o.TSoll, o.TMax,
                                     o.USoll, o.IMaxPos, o.IMaxNeg};
        int i = 0;
        for (const QVariant &v : values)
            q.bindValue(i++, v);
        for (const QString &d : o.Devices)
            q.bindValue(i++, d.isEmpty() ? QVariant() : QVariant(d));
        if (!q.exec()) {
            ADD_FAILURE() << q.lastError().text().toStdString();
            return 0;
        }
        const int key = q.next() ? q.value(0).toInt() : 0;
        // The row must be committed now: the client updates it, and an open transaction would make that
        // update wait for this one.
        q.finish();
        sql().commit();
        return key;
    }

    QVariant scalar(const QString &text, const QVariantList &params = {})
    {
        sql().transaction();
        QSqlQuery q(sql());
        q.prepare(text);
        for (int i = 0; i < params.size(); ++i)
            q.bindValue(i, params[i]);
        QVariant v;
        if (q.exec() && q.next())
            v = q.value(0);
        q.finish();
        sql().commit();
        return v;
    }

    std::unique_ptr<TStartupFixture> Fixture;
    TTestDatabase Db;
    std::unique_ptr<TDMzARv> Module;
    TClientSink Sink;
    QString Error;
};
