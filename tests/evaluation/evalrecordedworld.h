#pragma once

// The evaluation main window on runs that the real client core recorded from the stand simulator over
// TCP on 127.0.0.1 into a real embedded database, with the curve files it wrote. One recorded world per
// test program (recording takes the simulator a while), and the window made anew for each test, reached
// through its controls' object names.

#include "chartsettingshooks.h"
#include "chartview.h"
#include "curvestore.h"
#include "databaserecorder.h"
#include "dialoganswer.h"
#include "findwidget.h"
#include "fozarvauswertung.h"
#include "inicopy.h"
#include "programtestenv.h"
#include "recordedrun.h"
#include "recordinghooks.h"
#include "screenshot.h"
#include "setupax.h"
#include "setupcharts.h"
#include "standcommands.h"
#include "standconnection.h"
#include "standsimprocess.h"
#include "xrlib_str.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest/QTest>

#include <cmath>

inline const QString RunNumber = QStringLiteral("DEMO-001 A.1"); // "-", a blank and "." in one number
inline const QString LiveNumber = QStringLiteral("LIVE-2");

// One recorded world for the whole test program: recording a run takes the simulator a while.
struct TRecordedWorld : TRecordedRun
{
    qint32 RunKey = 0;
    qint32 LiveKey = 0;
    qint32 NullKey = 0;
    qint32 EmptyKey = 0;

    bool captureCurves()
    {
        const TVersuchskopf order = CurrentOrder;
        TTempCurveParams tk;
        tk.StartTemp = 40;
        tk.StepTemp = 10;
        tk.EndTemp = 30;
        tk.TauSeconds = 1;
        tk.Rising = true;
        tk.Falling = false;
        Hooks.Rising = true;
        Hooks.Falling = false;
        Hooks.TkIndex = 1;
        Conn->CurveMode = 2;
        Conn->SendTempParams();
        Conn->SendCommand(TempCurveCommand(order, tk).value());
        if (!WaitUntil([&] { return Conn->CurveMode == 0; }, 60000))
            return fail(QStringLiteral("temperature curve not finished"));
        TTransferCurveParams vk;
        vk.MinCurrentUa = 0.1;
        vk.MaxCurrentUa = 1000;
        vk.Steps = 4;
        vk.Logarithmic = true;
        Hooks.VkIndex = 1;
        Conn->CurveMode = 3;
        Conn->SendTempParams();
        Conn->SendCommand(TransferCurveCommand(order, vk).value());
        return WaitUntil([&] { return Conn->CurveMode == 0; }, 60000) ||
               fail(QStringLiteral("transfer curve"));
    }

    // The orders, and unless only the live client is wanted, the run recorded to its end with its curves
    // and a run with NULL values.
    bool record(bool wholeRun = true)
    {
        if (!connect())
            return false;
        TTestOrder run;
        run.Number = RunNumber;
        run.Interval = 5;
        run.Devices = {QStringLiteral("DUT-A"), QString(), QStringLiteral("DUT-C")};
        RunKey = Env.insertOrder(run);
        TTestOrder live = run;
        live.Number = LiveNumber;
        LiveKey = Env.insertOrder(live);
        TTestOrder nulls = run;
        nulls.Number = QStringLiteral("NULLRUN");
        NullKey = Env.insertOrder(nulls);
        TTestOrder empty = run;
        empty.Number = QStringLiteral("EMPTY");
        EmptyKey = Env.insertOrder(empty);
        if (!RunKey || !LiveKey || !NullKey || !EmptyKey)
            return fail(QStringLiteral("orders not inserted"));
        DMZARV->Auftraege.reReadRows();
        if (!wholeRun)
            return true;

        if (!registerOrder(RunNumber) || !captureCurves() || !runToEnd(20) || !logOff())
            return false;

        // A run with NULL values, as another writer may leave them.
        QString script;
        for (int satz = 1; satz <= 4; ++satz)
            script += QStringLiteral(
                          "INSERT INTO MESSDATEN (AUFTRAGKEY, ZEITPUNKT, SATZNR, ZEIT_STD, TEMP, U1, U2, "
                          "I01, I03) VALUES (%1, TIMESTAMP '2026-03-29 0%2:30:00', %3, %4, %5, 20, -20, "
                          "%6, 1.5);\n")
                          .arg(NullKey)
                          .arg(satz)
                          .arg(satz)
                          .arg(satz * 0.25)
                          .arg(satz == 2 ? QStringLiteral("NULL") : QStringLiteral("30.5"))
                          .arg(satz == 3 ? QStringLiteral("NULL") : QString::number(satz * 10));
        script += QStringLiteral("COMMIT;\n");
        QString out;
        if (!RunIsql(Env.Db.ConnectName, script, &out))
            return fail(out);
        return true;
    }
};

inline TRecordedWorld *World = nullptr;

class EvalWindowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { recordWorld(true); }
    static void recordWorld(bool wholeRun)
    {
        TestApp();
        World = new TRecordedWorld;
        if (!World->record(wholeRun))
            std::fprintf(stderr, "recording failed: %s\n", qPrintable(World->Error));
    }
    static void TearDownTestSuite()
    {
        delete World;
        World = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(World && World->Error.isEmpty()) << (World ? World->Error.toStdString() : "");
        // The evaluation program's own rules: its safe names, and nothing chosen yet.
        SetNameRule(TNameRule::Evaluation);
        CurrentOrder = TVersuchskopf();
        CurrentOrderNumber.clear();
        ProgramClosing = false;
        World->Env.Sink.Errors.clear();
        if (!DMZARV->ZARVDB.connected())
            DMZARV->ZARVDB.connect();
        // the program starts now: its orders are read as they are now
        DMZARV->Auftraege.close();
        DMZARV->Auftraege.open();
        makeWindow();
    }
    void TearDown() override
    {
        W.reset();
        SetNameRule(TNameRule::Standard);
        ProgramClosing = false;
        CurrentOrder = TVersuchskopf();
        CurrentOrderNumber.clear();
    }

    // A control of the window by its name, as the tests reach the window's controls.
    template <class T> T *ui(const char *name) const
    {
        return zarvtest::FindWidget<T>(W.get(), QString::fromLatin1(name));
    }

    void makeWindow(const TEvaluationHooks &hooks = {})
    {
        W = std::make_unique<TFOZARVAuswertung>(hooks);
        W->DataModuleReady();
        W->resize(1280, 960);
        W->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(W.get()));
        ASSERT_TRUE(WaitUntil([&] { return !W->FirstActivation; }, 5000));
        // a first start opens maximised; the tests want a known size
        W->setWindowState(Qt::WindowNoState);
        W->resize(1280, 960);
        QTest::qWait(50);
    }

    // Opens the pick list's drop-down and clicks the entry, as the operator does.
    void pick(const QString &number)
    {
        QComboBox *combo = ui<QComboBox>("LookupAuftrag");
        const int index = combo->findText(number);
        ASSERT_GE(index, 0) << number.toStdString();
        combo->showPopup();
        QAbstractItemView *view = combo->view();
        ASSERT_TRUE(WaitUntil([&] { return view->isVisible(); }, 3000));
        view->scrollTo(view->model()->index(index, 0));
        const QRect r = view->visualRect(view->model()->index(index, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
        ASSERT_TRUE(WaitUntil([&] { return CurrentOrderNumber == number && !W->loading(); }, 20000));
        QTest::qWait(30);
    }

    // Types into the pick list's editor and presses Enter.
    void typeNumber(const QString &text)
    {
        QLineEdit *edit = ui<QComboBox>("LookupAuftrag")->lineEdit();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        if (!text.isEmpty())
            QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        QTest::qWait(30);
    }

    void clickCheck(QListWidget *list, int row)
    {
        QListWidgetItem *item = list->item(row);
        const QRect r = list->visualItemRect(item);
        // the tick box sits at the start of the item
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 10, r.center().y()));
    }

    void drag(ChartView *chart, QPoint from, QPoint to)
    {
        QWidget *canvas = chart->canvas();
        QTest::mousePress(canvas, Qt::LeftButton, {}, from);
        QTest::mouseMove(canvas, (from + to) / 2);
        QTest::mouseMove(canvas, to);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
    }

    // The run's values as the database holds them, in record order.
    struct TDbRun
    {
        QVector<double> ZeitStd, Temp, U1, U2;
        std::array<QVector<double>, ChannelCount + 1> I;
    };
    TDbRun dbRun(qint32 key)
    {
        TDbRun r;
        QSqlDatabase db = World->Env.sql();
        db.transaction();
        QSqlQuery q(db);
        QString cols = QStringLiteral("ZEIT_STD, TEMP, U1, U2");
        for (int i = 1; i <= ChannelCount; ++i)
            cols += QStringLiteral(", I") + IntToStrZero(i, 2);
        EXPECT_TRUE(q.prepare(
            QStringLiteral("SELECT %1 FROM MESSDATEN WHERE AUFTRAGKEY = ? ORDER BY SATZNR").arg(cols)));
        q.bindValue(0, key);
        EXPECT_TRUE(q.exec());
        auto v = [&](int c) { return q.value(c).isNull() ? std::nan("") : q.value(c).toDouble(); };
        while (q.next()) {
            r.ZeitStd << v(0);
            r.Temp << v(1);
            r.U1 << v(2);
            r.U2 << v(3);
            for (int i = 1; i <= ChannelCount; ++i)
                r.I[size_t(i)] << v(3 + i);
        }
        q.finish();
        db.commit();
        return r;
    }

    static void expectSeries(const ChartSeries *s, const QVector<double> &x, const QVector<double> &y)
    {
        ASSERT_EQ(s->count(), x.size()) << s->title().toStdString();
        for (int k = 0; k < x.size(); ++k) {
            EXPECT_DOUBLE_EQ(s->xValue(k), x[k]) << s->title().toStdString() << " " << k;
            if (std::isnan(y[k]))
                EXPECT_TRUE(std::isnan(s->yValue(k))) << s->title().toStdString() << " " << k;
            else
                EXPECT_DOUBLE_EQ(s->yValue(k), y[k]) << s->title().toStdString() << " " << k;
        }
    }

    std::unique_ptr<TFOZARVAuswertung> W;
};
