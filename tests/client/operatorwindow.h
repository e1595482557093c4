#pragma once

// The client window as an operator meets it: a real stand simulator on 127.0.0.1, a real database with
// released orders, and the window driven only by key and mouse events. Shared by the window tests that
// run offscreen and the one that runs under a real X server.

#include "clientwidgets.h"
#include "foanlagenstatus.h"
#include "programtestenv.h"
#include "screenshot.h"
#include "standconnection.h"
#include "standsimprocess.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

class OperatorWindowTest : public testing::Test, protected TClientWidgets
{
protected:
    const QWidget *clientWindow() const override { return W.get(); }
    // Extra settings of section ZARVClient; the stand's address and port are always set.
    virtual QByteArray extraSettings() const { return "Tab_beimstart=ZARV\r\n"; }
    // Options of the stand simulator, e.g. its time scale.
    virtual QStringList simulatorArgs() const { return {}; }
    // Runs after the program start and the database, before the window exists.
    virtual void beforeWindow() {}

    void startWindow()
    {
        TestApp();
        ASSERT_FALSE(StandSimProcess::executable().isEmpty()) << "no stand simulator in this build";
        ASSERT_TRUE(Sim.start(simulatorArgs())) << Sim.errorText().toStdString();
        const QByteArray ini =
            QByteArray("[ZARVClient]\r\nStatusFrequenz=100\r\nTimeout=2000\r\n") + extraSettings();
        ASSERT_TRUE(Env.start(ini)) << Env.Error.toStdString();
        for (const char *number : {"DEMO-001", "DEMO-002", "ABCDEFGHIJ0123456789"}) {
            TTestOrder o;
            o.Number = QString::fromLatin1(number);
            Keys << Env.insertOrder(o);
        }
        beforeWindow();
        W = std::make_unique<TFoAnlagenstatus>();
        W->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(W.get()));
        W->activateWindow();
        W->connection().ConnTimer().stop();
        W->connection().start(10);
        ASSERT_TRUE(WaitUntil(
            [&] { return W->connection().IsConnected() && find<QLabel>("Uhrzeit")->isEnabled(); }, 10000));
    }
    void TearDown() override
    {
        W.reset();
        Sim.kill();
    }

    QString shot(const QString &name)
    {
        const QString file = ScreenshotFile(name);
        QCoreApplication::processEvents();
        EXPECT_TRUE(W->grab().save(file)) << file.toStdString();
        return file;
    }

    QAbstractItemView *popup() { return orderBox()->view(); }
    bool popupShown() { return popup()->isVisible(); }

    // The operator opens the list with Alt+Down and walks to the order with the arrow keys.
    void pickByKey(const QString &number)
    {
        QComboBox *box = find<QComboBox>("LookupAuftrag");
        QTest::keyClick(box->lineEdit(), Qt::Key_Down, Qt::AltModifier);
        ASSERT_TRUE(WaitUntil([&] { return popupShown(); }, 3000)) << "the drop-down did not open";
        const int row = box->findText(number);
        ASSERT_GE(row, 0);
        QAbstractItemView *view = popup();
        for (int guard = 0; view->currentIndex().row() != row && guard < 20; ++guard)
            QTest::keyClick(view, view->currentIndex().row() < row ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_EQ(view->currentIndex().row(), row);
        QTest::keyClick(view, Qt::Key_Return);
        ASSERT_TRUE(WaitUntil([&] { return !popupShown(); }, 3000));
    }

    void expectShown(const QString &number)
    {
        // The chosen entry reaches the window through the event queue; a loaded machine may take a while.
        WaitUntil([&] { return find<QLineEdit>("Anz_Versuchsnr")->text() == number; }, 5000);
        EXPECT_EQ(find<QComboBox>("LookupAuftrag")->currentText(), number);
        EXPECT_EQ(find<QLineEdit>("Anz_Versuchsnr")->text(), number);
        EXPECT_EQ(CurrentOrder.VERSUCHSNR, number);
    }

    bool waitStand(int key, int status = -1, int timeoutMs = 10000)
    {
        return WaitUntil(
            [&] {
                return W->connection().StandOrderKey == key &&
                       (status < 0 || W->connection().StandOrderStatus == status);
            },
            timeoutMs);
    }

    // Picks twice (mouse, then keys, then the mouse again), registers, starts and ends with the End key.
    void operatorRun(const QString &prefix)
    {
        // Entering the control fills the list.
        QTest::mouseClick(find<QComboBox>("LookupAuftrag")->lineEdit(), Qt::LeftButton);
        pickByMouse(QStringLiteral("DEMO-001"));
        expectShown(QStringLiteral("DEMO-001"));
        shot(prefix + QStringLiteral("_picked_first"));
        pickByKey(QStringLiteral("DEMO-002"));
        expectShown(QStringLiteral("DEMO-002"));
        shot(prefix + QStringLiteral("_picked_second"));
        pickByMouse(QStringLiteral("DEMO-001"));
        expectShown(QStringLiteral("DEMO-001"));

        ASSERT_TRUE(WaitUntil([&] { return find<QPushButton>("Laden_Btn")->isEnabled(); }, 3000));
        QTest::mouseClick(find<QPushButton>("Laden_Btn"), Qt::LeftButton);
        ASSERT_TRUE(waitStand(Keys[0])) << "the stand did not take the order";
        shot(prefix + QStringLiteral("_registered"));
        ASSERT_TRUE(WaitUntil([&] { return find<QPushButton>("Starten_Btn")->isEnabled(); }, 5000));
        QTest::mouseClick(find<QPushButton>("Starten_Btn"), Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([&] { return W->connection().StandOrderStatus >= 2; }, 10000))
            << "status " << W->connection().StandOrderStatus;
        shot(prefix + QStringLiteral("_running"));

        QTest::keyClick(W.get(), Qt::Key_End);
        EXPECT_TRUE(ProgramClosing);
        ASSERT_TRUE(WaitUntil([&] { return !W->isVisible(); }, 5000)) << "the window did not close";
        EXPECT_TRUE(W->connection().fndsocket().terminated());
    }

    TProgramTestEnv Env;
    StandSimProcess &Sim = Env.Sim;
    QList<int> Keys;
    std::unique_ptr<TFoAnlagenstatus> W;
};
