#pragma once

// The evaluation window on a fresh program start of its own: a real embedded database with orders and
// records written the way the client writes them, curve files in the station's data folder under the
// client's safe names, and the window reached only through its widgets' object names.

#include "chartsettingshooks.h"
#include "chartview.h"
#include "comboselect.h"
#include "curvestore.h"
#include "evalwindowui.h"
#include "findwidget.h"
#include "fozarvauswertung.h"
#include "programtestenv.h"
#include "screenshot.h"
#include "setupax.h"
#include "setupcharts.h"
#include "xrlib_ini.h"
#include "xrlib_str.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

struct TCurvePoint
{
    int Channel;
    double A; // °C or µA
    double B; // mV
};

class EvalWindowEnvTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(zarvtest::StartEvaluation(Env)) << Env.Error.toStdString(); }
    void TearDown() override
    {
        W.reset();
        zarvtest::StopEvaluation(Env);
    }

    // An order with every channel but those in unused, and count records whose values tell the run
    // (U1 = base + record number).
    qint32 addRun(const QString &number, int count, double base, const std::vector<int> &unused = {},
                  int type = 2)
    {
        TTestOrder o = TTestOrder::AllChannels(number, type);
        for (int c : unused)
            o.Devices[c - 1].clear();
        const qint32 key = Env.insertOrder(o);
        EXPECT_GT(key, 0);
        for (int satz = 1; satz <= count; ++satz) {
            TMessdaten m = record(key, satz);
            m.TEMP = 100 + satz;
            m.U1 = base + satz;
            m.U2 = -base - satz;
            for (int i = 1; i <= ChannelCount; ++i)
                m.I[i] = 1.0 + i * 0.5 + satz * 0.01;
            EXPECT_TRUE(Env.Module->InsertMeasurement(m)) << satz;
        }
        Env.Module->Auftraege.close();
        Env.Module->Auftraege.open();
        return key;
    }

    // A storage record of an order as the client writes it, every ten minutes from 2 March 2026, 7:00;
    // its values are the caller's.
    static TMessdaten record(qint32 key, int satz)
    {
        TMessdaten m;
        m.AUFTRAGKEY = key;
        m.SATZNR = satz;
        m.ZEITPUNKT = QDateTime(QDate(2026, 3, 2), QTime(7, 0, 0)).addSecs(satz * 600);
        m.ZEIT_STD = satz / 6.0;
        m.STATUS = QStringLiteral("2");
        m.EREIGNIS = QStringLiteral("Speicherzyklus");
        return m;
    }

    // A curve file as the client writes it: its own safe name for folder and file, ";" and decimal comma.
    static QString writeCurve(const QString &number, int kind, int index,
                              const std::vector<TCurvePoint> &points)
    {
        SetNameRule(TNameRule::Standard);
        const QString name = CurveFileName(number, kind, index);
        SetNameRule(TNameRule::Evaluation);
        QFile f(name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
        for (const TCurvePoint &p : points)
            f.write((QString::number(p.Channel) + u';' + FloatToStrDec(p.A, 3) + u';' +
                     FloatToStrDec(p.B, 3) + QStringLiteral("\r\n"))
                        .toLatin1());
        return name;
    }

    void makeWindow(const TEvaluationHooks &hooks = {})
    {
        W = std::make_unique<TFOZARVAuswertung>(hooks);
        W->DataModuleReady();
        W->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(W.get()));
        // a first start opens maximised; the tests want a known size
        ASSERT_TRUE(WaitUntil([&] { return bool(W->windowState() & Qt::WindowMaximized); }, 5000));
        W->setWindowState(Qt::WindowNoState);
        W->resize(1280, 960);
        QTest::qWait(50);
    }

    // The window as the program block makes it: with the chart settings and the axis dialog.
    void makeWindowWithDialogs()
    {
        InstallChartSettingsHooks(Hooks, Links);
        makeWindow(Hooks);
        Links->Window = W.get();
        Links->SetupAx = new TFoSetupAx(W.get());
        Links->SetupCharts = new TFoSetupCharts(W.get());
    }

    // "Charteinstellung ändern" from the chart's pop-up menu, chosen by keys; the dialog is then open.
    void openChartSettings(ChartView *chart)
    {
        const QPoint at = chart->plotRect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, chart->canvas()->mapToGlobal(at));
        QApplication::sendEvent(chart->canvas(), &event);
        auto *menu = widget<QMenu>("PopupMenu1");
        ASSERT_TRUE(WaitUntil([menu] { return menu->isVisible(); }, 2000));
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
        ASSERT_TRUE(
            WaitUntil([this] { return Links->SetupCharts && Links->SetupCharts->isVisible(); }, 2000));
    }

    template <typename T> T *widget(const char *name) const
    {
        return zarvtest::FindWidget<T>(W.get(), QString::fromLatin1(name));
    }
    QComboBox *pickList() const { return widget<QComboBox>("LookupAuftrag"); }

    // Opens the pick list's drop-down by its arrow (the editor part takes a click as the start of typing).
    bool openPickList() { return zarvtest::OpenPickList(pickList()); }
    QPoint pickListEntry(int row) const { return zarvtest::PickListEntry(pickList(), row); }

    // Chooses the number in the pick list's drop-down, as the operator does, and waits for the load.
    bool pick(const QString &number)
    {
        return zarvtest::PickRun(W.get(), number) &&
               WaitUntil([&] { return CurrentOrderNumber == number && !W->loading(); }, 20000);
    }

    // The series of that title; a missing one ends the test with its name (the finder's way).
    static ChartSeries *seriesTitled(const ChartView *chart, const QString &title)
    {
        for (int i = 0; i < chart->seriesCount(); ++i)
            if (chart->series(i)->title() == title)
                return chart->series(i);
        throw zarvtest::TMissingWidget("no series \"" + title.toStdString() + "\" in " +
                                       chart->objectName().toStdString());
    }
    static QString nn(int channel) { return QStringLiteral("%1").arg(channel, 2, 10, QLatin1Char('0')); }
    ChartSeries *falling(int channel) const
    {
        return seriesTitled(widget<ChartView>("TK_chart"), QStringLiteral("TFalling_") + nn(channel));
    }
    ChartSeries *rising(int channel) const
    {
        return seriesTitled(widget<ChartView>("TK_chart"), QStringLiteral("TRising_") + nn(channel));
    }
    ChartSeries *transfer(int channel) const
    {
        return seriesTitled(widget<ChartView>("VK_Chart"), QStringLiteral("Vge(th)_") + nn(channel));
    }
    // The A values (the chart's Y) of a series, in point order.
    static std::vector<double> yValues(const ChartSeries *s)
    {
        std::vector<double> v;
        for (int k = 0; k < s->count(); ++k)
            v.push_back(s->yValue(k));
        return v;
    }

    TProgramTestEnv Env;
    TEvaluationHooks Hooks;
    std::shared_ptr<TChartSettingsLinks> Links = std::make_shared<TChartSettingsLinks>();
    std::unique_ptr<TFOZARVAuswertung> W;
};
