// The evaluation main window on runs that the real client core recorded from the stand simulator over
// TCP on 127.0.0.1 into a real embedded database, with the curve files it wrote: the pick list, the
// header, the stacked charts against the database's values, zoom following, the lists, the curve views,
// the keys, the refresh while the client goes on recording, and screenshots of the three tabs.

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

namespace {

const QString RunNumber = QStringLiteral("DEMO-001 A.1"); // "-", a blank and "." in one number
const QString LiveNumber = QStringLiteral("LIVE-2");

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

    bool record()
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

TRecordedWorld *World = nullptr;

class EvalWindowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        TestApp();
        World = new TRecordedWorld;
        if (!World->record())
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
        QComboBox *combo = W->LookupAuftrag;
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
        QLineEdit *edit = W->LookupAuftrag->lineEdit();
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

} // namespace

// The window's controls are its own; tests and the operators' documentation reach each by its member's
// name, which must name exactly one control of its kind.
TEST_F(EvalWindowTest, EveryControlIsFoundByItsMemberName)
{
    const std::pair<const char *, const QMetaObject *> controls[] = {
        {"PanelLinks", &QFrame::staticMetaObject},
        {"BitBtn1", &QPushButton::staticMetaObject},
        {"LookupAuftrag", &QComboBox::staticMetaObject},
        {"dxDBEdit1", &QLineEdit::staticMetaObject},
        {"anz_Bauteilart", &QLineEdit::staticMetaObject},
        {"Bediener", &QLineEdit::staticMetaObject},
        {"Datum", &QLineEdit::staticMetaObject},
        {"Rest_pos", &QLineEdit::staticMetaObject},
        {"Rest_NEG", &QLineEdit::staticMetaObject},
        {"dxDBEdit2", &QLineEdit::staticMetaObject},
        {"ED_U_SOLL", &QLineEdit::staticMetaObject},
        {"ED_T_SOLL", &QLineEdit::staticMetaObject},
        {"Ed_I_MAX_pos", &QLineEdit::staticMetaObject},
        {"ED_I_MAX_NEG", &QLineEdit::staticMetaObject},
        {"ED_T_MAX", &QLineEdit::staticMetaObject},
        {"Kommentar", &QPlainTextEdit::staticMetaObject},
        {"Panel3", &QFrame::staticMetaObject},
        {"BtnRohdaten", &QPushButton::staticMetaObject},
        {"BtnRefresh", &QPushButton::staticMetaObject},
        {"Kanaele", &QListWidget::staticMetaObject},
        {"Button4", &QPushButton::staticMetaObject},
        {"Button3", &QPushButton::staticMetaObject},
        {"togglemode", &QCheckBox::staticMetaObject},
        {"Lab_ZARVAuswahl", &QLabel::staticMetaObject},
        {"ZARV_Kurven", &QListWidget::staticMetaObject},
        {"Lab_AuswahlTempkurven", &QLabel::staticMetaObject},
        {"Check_Tempkurve", &QListWidget::staticMetaObject},
        {"Tab_Control", &QTabWidget::staticMetaObject},
        {"TAB_ZARV", &QWidget::staticMetaObject},
        {"TAB_TK", &QWidget::staticMetaObject},
        {"TAB_VK", &QWidget::staticMetaObject},
        {"Chart_U", &ChartView::staticMetaObject},
        {"Chart_T", &ChartView::staticMetaObject},
        {"chart_I", &ChartView::staticMetaObject},
        {"PopupMenu1", &QMenu::staticMetaObject},
        {"TK_chart", &ChartView::staticMetaObject},
        {"VK_Chart", &ChartView::staticMetaObject},
        {"TK_Index", &QSpinBox::staticMetaObject},
        {"VK_Index", &QSpinBox::staticMetaObject},
        {"Check_VKLog", &QCheckBox::staticMetaObject}};
    for (const auto &[name, type] : controls) {
        const QList<QObject *> found = W->findChildren<QObject *>(QString::fromLatin1(name));
        ASSERT_EQ(found.size(), 1) << name;
        EXPECT_TRUE(found.first()->metaObject()->inherits(type))
            << name << " is a " << found.first()->metaObject()->className();
    }
    EXPECT_EQ(ui<ChartView>("Chart_U"), W->StackedCharts[0]);
    EXPECT_EQ(ui<ChartView>("Chart_T"), W->StackedCharts[1]);
    EXPECT_EQ(ui<ChartView>("chart_I"), W->StackedCharts[2]);
}

TEST_F(EvalWindowTest, ChosenRunShowsExactlyTheDatabaseValuesAndItsCurveFiles)
{
    EXPECT_EQ(W->windowTitle(), Produkinfo);
    EXPECT_FALSE(ui<QPushButton>("BtnRefresh")->isEnabled());
    EXPECT_FALSE(W->BtnRohdaten->isEnabled());
    EXPECT_TRUE(ui<QLineEdit>("dxDBEdit1")->text().isEmpty());
    pick(RunNumber);

    EXPECT_EQ(CurrentOrder.AUFTRAGKEY, World->RunKey);
    EXPECT_TRUE(ui<QPushButton>("BtnRefresh")->isEnabled());
    EXPECT_TRUE(W->BtnRohdaten->isEnabled());
    EXPECT_EQ(ui<QLineEdit>("dxDBEdit1")->text(), QStringLiteral("T-1"));
    EXPECT_EQ(ui<QLineEdit>("anz_Bauteilart")->text(), QStringLiteral("IGBT"));
    EXPECT_EQ(ui<QLineEdit>("Bediener")->text(), QStringLiteral("P.Alpha"));
    EXPECT_EQ(ui<QLineEdit>("dxDBEdit2")->text(), QStringLiteral("Versuch beendet"));
    EXPECT_EQ(ui<QLineEdit>("ED_U_SOLL")->text(), QStringLiteral("20,0 V"));
    EXPECT_EQ(ui<QLineEdit>("Rest_pos")->text(), QStringLiteral("0,00 h"));
    EXPECT_FALSE(ui<QLineEdit>("dxDBEdit1")->isEnabled());
    const TVarObject *aktAuftrag = FindVariable(QStringLiteral("AktAuftrag"));
    ASSERT_TRUE(aktAuftrag);
    EXPECT_EQ(aktAuftrag->Value.toString(), RunNumber);

    const TDbRun db = dbRun(World->RunKey);
    ASSERT_GT(db.ZeitStd.size(), 20);
    EXPECT_EQ(W->ValueCount, db.ZeitStd.size());
    expectSeries(W->Ser_U1, db.ZeitStd, db.U1);
    expectSeries(W->Ser_U2, db.ZeitStd, db.U2);
    expectSeries(W->Ser_Temp, db.ZeitStd, db.Temp);
    for (int i = 1; i <= ChannelCount; ++i)
        expectSeries(W->SeriesI[size_t(i)], db.ZeitStd, db.I[size_t(i)]);
    // record order: the hours never go back
    for (int k = 1; k < db.ZeitStd.size(); ++k)
        EXPECT_GE(db.ZeitStd[k], db.ZeitStd[k - 1]);
    EXPECT_TRUE(W->Ser_U1->stairs());
    // channel 2 carries no device: its list item is disabled, but its series is shown
    EXPECT_FALSE(ui<QListWidget>("Kanaele")->item(1)->flags() & Qt::ItemIsEnabled);
    EXPECT_TRUE(ui<QListWidget>("Kanaele")->item(0)->flags() & Qt::ItemIsEnabled);
    EXPECT_TRUE(W->SeriesI[2]->isActive());

    // The curve files the client wrote for that number, found under the client's own safe name.
    for (int ch : {1, 3}) {
        EXPECT_GT(W->Ser_TRising[size_t(ch)]->count(), 0) << ch;
        EXPECT_EQ(W->Ser_TFalling[size_t(ch)]->count(), 0) << ch;
        EXPECT_GT(W->Ser_Vge[size_t(ch)]->count(), 0) << ch;
    }
    EXPECT_FALSE(QDir(Datapath + QLatin1Char('/') + MakeSafeNameEvaluation(RunNumber)).exists())
        << "looking for curve files made a folder";

    // The three tabs by their keys, from whatever has the focus.
    const QString folder = ScreenshotFolder();
    ui<QListWidget>("Kanaele")->setFocus();
    QTest::keyClick(ui<QListWidget>("Kanaele"), Qt::Key_F1);
    ui<ChartView>("chart_I")->refresh();
    EXPECT_TRUE(W->grab().save(folder + QStringLiteral("/evaluation_zarv.png")));
    QTest::keyClick(ui<QListWidget>("Kanaele"), Qt::Key_F2);
    EXPECT_EQ(ui<QTabWidget>("Tab_Control")->currentWidget(), ui<QWidget>("TAB_TK"));
    EXPECT_TRUE(ui<QListWidget>("Check_Tempkurve")->isVisible());
    EXPECT_FALSE(W->ZARV_Kurven->isVisible());
    EXPECT_FALSE(W->BtnRohdaten->isVisible());
    ui<ChartView>("TK_chart")->refresh();
    EXPECT_TRUE(W->grab().save(folder + QStringLiteral("/evaluation_tk.png")));
    QTest::keyClick(ui<QSpinBox>("TK_Index"), Qt::Key_F3);
    EXPECT_EQ(ui<QTabWidget>("Tab_Control")->currentWidget(), ui<QWidget>("TAB_VK"));
    EXPECT_FALSE(ui<QListWidget>("Check_Tempkurve")->isVisible());
    EXPECT_TRUE(ui<QListWidget>("Kanaele")->isVisible());
    ui<ChartView>("VK_Chart")->refresh();
    EXPECT_TRUE(W->grab().save(folder + QStringLiteral("/evaluation_vk.png")));
    QTest::keyClick(ui<QCheckBox>("Check_VKLog"), Qt::Key_F1);
    EXPECT_TRUE(W->ZARV_Kurven->isVisible());
    EXPECT_FALSE(ui<QListWidget>("Check_Tempkurve")->isVisible());
}

TEST_F(EvalWindowTest, NullValuesAreGapsAndEveryStampIsItsDayCount)
{
    pick(QStringLiteral("NULLRUN"));
    ASSERT_EQ(W->ValueCount, 4);
    EXPECT_TRUE(std::isnan(W->Ser_Temp->yValue(1)));
    EXPECT_DOUBLE_EQ(W->Ser_Temp->yValue(0), 30.5);
    EXPECT_TRUE(std::isnan(W->SeriesI[1]->yValue(2)));
    EXPECT_TRUE(std::isnan(W->SeriesI[2]->yValue(0))) << "a column never written is no point at 0";
    // 29.03.2026 02:30 lies in the hour that Central European clocks skip; every stamp is its own day count.
    const double day = QDate(1899, 12, 30).daysTo(QDate(2026, 3, 29));
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(W->ValuesZeitpunkt()[size_t(k)], day + (k + 1 + 0.5) / 24.0, 1e-9) << k;
}

TEST_F(EvalWindowTest, SkippedHourStampIsReadInAZoneWithDaylightSaving)
{
    const QByteArray oldZone = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    TRunValues v;
    DMZARV->ReadRunValues(World->NullKey, v);
    if (oldZone.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldZone);
    tzset();
    ASSERT_EQ(v.Count, 4);
    EXPECT_NEAR(v.Zeitpunkt[1], QDate(1899, 12, 30).daysTo(QDate(2026, 3, 29)) + 2.5 / 24.0, 1e-9);
}

TEST_F(EvalWindowTest, ZoomInOneChartGivesTheSameTimeRangeInAllThreeAndUndoRestoresThem)
{
    pick(RunNumber);
    // labels of another width on the voltage axis, as a stored axis format gives them
    ui<ChartView>("Chart_U")->customAxis(0)->setLabelFormat(QStringLiteral("#,##0.0000"));
    for (ChartView *c : W->StackedCharts)
        c->refresh();
    // the plot areas start at different x: the labels differ in width
    EXPECT_NE(ui<ChartView>("Chart_U")->plotRect().left(), ui<ChartView>("chart_I")->plotRect().left());
    ChartAxis *bottomI = ui<ChartView>("chart_I")->bottomAxis();
    const double total = bottomI->maximum() - bottomI->minimum();
    ASSERT_GT(total, 0);
    const QRect plot = ui<ChartView>("chart_I")->plotRect();
    const int y = plot.center().y();
    drag(ui<ChartView>("chart_I"), QPoint(plot.left() + plot.width() / 4, y),
         QPoint(plot.left() + plot.width() / 2, y));
    ASSERT_TRUE(ui<ChartView>("chart_I")->isZoomed());
    const double lo = bottomI->minimum(), hi = bottomI->maximum();
    EXPECT_LT(hi - lo, total * 0.5);
    for (ChartView *c : W->StackedCharts) {
        EXPECT_TRUE(c->isZoomed()) << c->objectName().toStdString();
        EXPECT_NEAR(c->bottomAxis()->minimum(), lo, 1e-9) << c->objectName().toStdString();
        EXPECT_NEAR(c->bottomAxis()->maximum(), hi, 1e-9) << c->objectName().toStdString();
    }
    EXPECT_FALSE(W->ZoomSyncActive);

    // undo by dragging to the left in another chart
    const QRect plotU = ui<ChartView>("Chart_U")->plotRect();
    drag(ui<ChartView>("Chart_U"), QPoint(plotU.center().x() + 100, plotU.center().y()),
         QPoint(plotU.center().x() - 100, plotU.center().y()));
    for (ChartView *c : W->StackedCharts) {
        EXPECT_FALSE(c->isZoomed()) << c->objectName().toStdString();
        EXPECT_TRUE(c->bottomAxis()->automatic());
        EXPECT_NEAR(c->bottomAxis()->maximum() - c->bottomAxis()->minimum(), total, 1e-9);
    }
}

namespace {

// The window as the program block makes it: with the chart settings and the real axis dialog.
struct TWithDialogs
{
    std::shared_ptr<TChartSettingsLinks> Links = std::make_shared<TChartSettingsLinks>();
    TEvaluationHooks Hooks;
    TWithDialogs() { InstallChartSettingsHooks(Hooks, Links); }
    void attach(TFOZARVAuswertung *window)
    {
        Links->Window = window;
        Links->SetupAx = new TFoSetupAx(window);
        Links->SetupCharts = new TFoSetupCharts(window);
    }
};

} // namespace

TEST_F(EvalWindowTest, TheTimeModeReassignsAll21Series)
{
    W.reset();
    TWithDialogs dialogs;
    makeWindow(dialogs.Hooks);
    dialogs.attach(W.get());
    pick(RunNumber);
    // "Charteinstellung ändern" from a chart's pop-up menu, the time-stamp box, OK
    auto setTimeStamps = [&](bool on) {
        ChartView *chart = W->StackedCharts[2];
        const QPoint at = chart->plotRect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, chart->canvas()->mapToGlobal(at));
        QApplication::sendEvent(chart->canvas(), &event);
        QMenu *menu = ui<QMenu>("PopupMenu1");
        ASSERT_TRUE(WaitUntil([menu] { return menu->isVisible(); }, 2000));
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
        TFoSetupCharts *d = dialogs.Links->SetupCharts;
        ASSERT_TRUE(WaitUntil([d] { return d->isVisible(); }, 2000));
        auto *box = d->findChild<QCheckBox *>(QStringLiteral("EDZT"));
        ASSERT_NE(box, nullptr);
        if (box->isChecked() != on)
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("BitBtn2")), Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([d] { return !d->isVisible(); }, 2000));
    };
    setTimeStamps(true);
    EXPECT_TRUE(W->Zeitspempel);
    EXPECT_FALSE(W->ZeitspempelChanged);
    std::vector<ChartSeries *> all = {W->Ser_U1, W->Ser_U2, W->Ser_Temp};
    for (int i = 1; i <= ChannelCount; ++i)
        all.push_back(W->SeriesI[size_t(i)]);
    ASSERT_EQ(all.size(), 21u);
    for (ChartSeries *s : all) {
        ASSERT_EQ(s->count(), W->ValueCount);
        EXPECT_DOUBLE_EQ(s->xValue(0), W->ValuesZeitpunkt()[0]) << s->title().toStdString();
        EXPECT_TRUE(s->horizontalAxis()->isDateTime());
    }
    EXPECT_TRUE(ui<ChartView>("chart_I")->bottomAxis()->labelTexts().value(0).contains(u':'));
    setTimeStamps(false);
    EXPECT_FALSE(W->Zeitspempel);
    for (ChartSeries *s : all)
        EXPECT_DOUBLE_EQ(s->xValue(0), W->ValuesZeitStd()[0]) << s->title().toStdString();
}

TEST_F(EvalWindowTest, RefreshShowsTheRecordsTheClientAddedAndStaysOnTheRunShown)
{
    // the client records a run, and goes on recording while the window shows it
    ASSERT_TRUE(World->registerOrder(LiveNumber)) << World->Error.toStdString();
    World->Sim.control(QStringLiteral("timescale 300"));
    World->Conn->SendTempParams();
    World->Conn->SendCommand(StartCommand());
    struct TLogOff
    {
        ~TLogOff()
        {
            World->Conn->SendCommand(QStringLiteral("A;"));
            WaitUntil([] { return World->Conn->StandOrderStatus == 6; }, 10000);
            World->Conn->SendCommand(QStringLiteral("M;"));
            WaitUntil([] { return World->Conn->StandOrderKey == 0; }, 10000);
        }
    } logOff;
    ASSERT_TRUE(WaitUntil([&] { return CurrentOrder.ANZAHLDATENSAETZE >= 2; }, 30000));
    DMZARV->Auftraege.close();
    DMZARV->Auftraege.open();
    pick(LiveNumber);
    const int before = W->ValueCount;
    ASSERT_GT(before, 0);
    // the client goes on recording into the same file meanwhile
    const QString countSql = QStringLiteral("SELECT COUNT(*) FROM MESSDATEN WHERE AUFTRAGKEY = ?");
    ASSERT_TRUE(WaitUntil([&] { return World->Env.scalar(countSql, {World->LiveKey}).toInt() >= before + 2; },
                          60000));
    TTestOrder added;
    added.Number = QStringLiteral("ADDED-9");
    ASSERT_GT(World->Env.insertOrder(added), 0);

    QTest::mouseClick(ui<QPushButton>("BtnRefresh"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !W->loading(); }, 20000));
    const int inDb = World->Env.scalar(countSql, {World->LiveKey}).toInt();
    EXPECT_GE(W->ValueCount, before + 2);
    EXPECT_LE(W->ValueCount, inDb);
    EXPECT_EQ(W->Ser_U1->count(), W->ValueCount);
    EXPECT_EQ(int(W->ValuesZeitStd().size()), W->ValueCount) << "no elements beyond the rows read";
    const TDbRun db = dbRun(World->LiveKey);
    ASSERT_GE(db.ZeitStd.size(), W->ValueCount);
    for (int k = 0; k < W->ValueCount; ++k)
        EXPECT_DOUBLE_EQ(W->ValuesZeitStd()[size_t(k)], db.ZeitStd[k]) << k;
    EXPECT_GE(W->LookupAuftrag->findText(QStringLiteral("ADDED-9")), 0);
    // the orders dataset, the header and the pick list are still on the run shown
    EXPECT_EQ(W->LookupAuftrag->currentText(), LiveNumber);
    EXPECT_EQ(DMZARV->AuftraegeVERSUCHSNR->asString(), LiveNumber);
    EXPECT_EQ(CurrentOrder.AUFTRAGKEY, World->LiveKey);
    EXPECT_EQ(ui<QLineEdit>("dxDBEdit2")->text(), DMZARV->AuftraegeSTATUS->asString());
}

TEST_F(EvalWindowTest, ANumberThatNamesNoOrderClearsTheRunAndSaysSo)
{
    pick(RunNumber);
    ASSERT_GT(W->ValueCount, 0);
    typeNumber(QStringLiteral("GONE-9"));
    ASSERT_TRUE(WaitUntil([&] { return !W->loading(); }, 10000));
    EXPECT_TRUE(World->Env.Sink.Errors.contains(QStringLiteral("Versuch GONE-9 nicht gefunden")))
        << World->Env.Sink.Errors.join('|').toStdString();
    EXPECT_EQ(CurrentOrder.AUFTRAGKEY, 0);
    EXPECT_EQ(W->ValueCount, 0);
    EXPECT_EQ(W->Ser_U1->count(), 0);
    EXPECT_EQ(W->SeriesI[1]->count(), 0);
    EXPECT_EQ(W->Ser_TRising[1]->count(), 0);
    EXPECT_TRUE(ui<QLineEdit>("dxDBEdit1")->text().isEmpty());
    EXPECT_FALSE(W->BtnRohdaten->isEnabled());

    // an empty text only disables the buttons and forgets the number
    pick(RunNumber);
    typeNumber(QString());
    EXPECT_TRUE(CurrentOrderNumber.isEmpty());
    EXPECT_FALSE(ui<QPushButton>("BtnRefresh")->isEnabled());
    EXPECT_FALSE(W->BtnRohdaten->isEnabled());
    EXPECT_GT(W->Ser_U1->count(), 0) << "the charts keep the run shown";

    // a run without records empties the time series, its curve files still load
    pick(QStringLiteral("EMPTY"));
    EXPECT_EQ(W->ValueCount, 0);
    EXPECT_EQ(W->Ser_Temp->count(), 0);
}

TEST_F(EvalWindowTest, CurveGroupsStackTheChartsEdgeToEdge)
{
    pick(RunNumber);
    struct TCase
    {
        std::array<bool, 3> Groups;
    };
    const TCase cases[] = {{{true, true, true}},
                           {{true, false, true}},
                           {{false, true, false}},
                           {{false, false, false}},
                           {{true, true, true}}};
    for (const TCase &c : cases) {
        for (int j = 0; j < 3; ++j)
            if ((W->ZARV_Kurven->item(j)->checkState() == Qt::Checked) != c.Groups[size_t(j)])
                clickCheck(W->ZARV_Kurven, j);
        QTest::qWait(20);
        const int H = ui<QWidget>("TAB_ZARV")->height();
        int n = 0;
        for (bool g : c.Groups)
            n += g;
        int top = 1;
        int seen = 0;
        for (int j = 0; j < 3; ++j) {
            ChartView *chart = W->StackedCharts[size_t(j)];
            EXPECT_EQ(chart->isVisible(), c.Groups[size_t(j)]) << j;
            EXPECT_EQ(W->ChartVisible[size_t(j)], c.Groups[size_t(j)]);
            if (!c.Groups[size_t(j)])
                continue;
            ++seen;
            const int h = H / n - 10;
            EXPECT_EQ(chart->y(), top) << j;
            EXPECT_EQ(chart->width(), ui<QWidget>("TAB_ZARV")->width());
            const bool lowest = seen == n;
            EXPECT_EQ(chart->height(), lowest ? H - top : h) << j;
            EXPECT_EQ(chart->bottomAxis()->labelsVisible(), lowest) << j;
            EXPECT_EQ(chart->bottomAxis()->titleVisible(), lowest) << j;
            if (lowest) {
                EXPECT_EQ(W->CurrentAxis, chart->bottomAxis());
            }
            top += h;
        }
    }
    EXPECT_TRUE(W->Ser_U1->isActive());
    EXPECT_TRUE(W->Ser_Temp->isActive());
}

TEST_F(EvalWindowTest, ChannelListsWithToggleModeAndAllOnOff)
{
    pick(RunNumber);
    auto ticks = [&] {
        QString t;
        for (int i = 0; i < ChannelCount; ++i)
            t += ui<QListWidget>("Kanaele")->item(i)->checkState() == Qt::Checked ? u'x' : u'.';
        return t;
    };
    QTest::mouseClick(ui<QCheckBox>("togglemode"), Qt::LeftButton, {},
                      QPoint(8, ui<QCheckBox>("togglemode")->height() / 2));
    ASSERT_TRUE(ui<QCheckBox>("togglemode")->isChecked());
    clickCheck(ui<QListWidget>("Kanaele"), 0); // channel 1 unticked: all others stay ticked
    EXPECT_EQ(ticks(), QStringLiteral(".xxxxxxxxxxxxxxxxx"));
    EXPECT_FALSE(W->SeriesI[1]->isActive());
    EXPECT_TRUE(W->SeriesI[3]->isActive());
    clickCheck(ui<QListWidget>("Kanaele"), 0); // channel 1 ticked: it alone stays ticked
    EXPECT_EQ(ticks(), QStringLiteral("x................."));
    EXPECT_TRUE(W->SeriesI[1]->isActive());
    EXPECT_FALSE(W->SeriesI[3]->isActive());
    EXPECT_TRUE(W->Ser_U1->isActive()) << "the channel choice never hides the voltages";
    EXPECT_FALSE(W->Ser_TRising[3]->isActive());

    QTest::mouseClick(ui<QPushButton>("Button4"), Qt::LeftButton);
    EXPECT_EQ(ticks(), QStringLiteral("xxxxxxxxxxxxxxxxxx"));
    EXPECT_TRUE(W->SeriesI[2]->isActive()) << "a channel the run does not use is shown when ticked";
    QTest::mouseClick(ui<QPushButton>("Button3"), Qt::LeftButton);
    EXPECT_EQ(ticks(), QStringLiteral(".................."));
    for (int i = 1; i <= ChannelCount; ++i)
        EXPECT_FALSE(W->SeriesI[size_t(i)]->isActive()) << i;
    QTest::mouseClick(ui<QPushButton>("Button4"), Qt::LeftButton);

    // the direction list on the temperature tab: no channel changes, the falling curves go
    QTest::keyClick(ui<QListWidget>("Kanaele"), Qt::Key_F2);
    clickCheck(ui<QListWidget>("Check_Tempkurve"), 1);
    EXPECT_EQ(ui<QListWidget>("Check_Tempkurve")->item(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(ticks(), QStringLiteral("xxxxxxxxxxxxxxxxxx"));
    EXPECT_FALSE(W->Ser_TFalling[1]->isActive());
    EXPECT_TRUE(W->Ser_TRising[1]->isActive());
    EXPECT_EQ(ui<QTabWidget>("Tab_Control")->currentWidget(), ui<QWidget>("TAB_TK"));
}

TEST_F(EvalWindowTest, ADamagedCurveFileFailsAlone)
{
    const QString safe = MakeSafeNameStandard(RunNumber);
    const QString falling = Datapath + u'/' + safe + u'/' + safe + QStringLiteral("_Temp_falling_001.csv");
    {
        QFile f(falling);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("1;35,0;600,0\r\n2;kaputt;x\r\n");
    }
    pick(RunNumber);
    QFile::remove(falling);
    EXPECT_TRUE(World->Env.Sink.Errors.join('|').contains(QStringLiteral("Kurvendatei fehlerhaft")))
        << World->Env.Sink.Errors.join('|').toStdString();
    EXPECT_GT(W->ValueCount, 20) << "the records still load";
    EXPECT_GT(W->Ser_TRising[1]->count(), 0) << "the rising file still shows";
    EXPECT_GT(W->Ser_Vge[1]->count(), 0);
}

TEST_F(EvalWindowTest, ChartFilesOfOtherSeriesAreRefusedAndReorderedOnesBindByTitle)
{
    // a reordered temperature chart file, as the chart editor writes it
    ui<ChartView>("TK_chart")->moveSeries(0, 5);
    ASSERT_TRUE(ui<ChartView>("TK_chart")->saveDefinition(ui<ChartView>("TK_chart")->definitionPath()));
    // a transfer chart file with fewer series
    {
        ChartView other;
        other.setObjectName(QStringLiteral("VK_Chart"));
        for (int i = 0; i < 5; ++i)
            other.addSeries(ChartSeriesKind::HorizLine)
                ->setTitle(QStringLiteral("Vge(th)_%1").arg(i + 1, 2, 10, QLatin1Char('0')));
        ASSERT_TRUE(other.saveDefinition(ui<ChartView>("VK_Chart")->definitionPath()));
    }
    W.reset();
    makeWindow();
    const QString tk = ui<ChartView>("TK_chart")->definitionPath(),
                  vk = ui<ChartView>("VK_Chart")->definitionPath();
    EXPECT_EQ(ui<ChartView>("VK_Chart")->seriesCount(), ChannelCount);
    EXPECT_EQ(ui<ChartView>("TK_chart")->seriesCount(), 2 * ChannelCount);
    EXPECT_EQ(ui<ChartView>("TK_chart")->series(5)->title(), QStringLiteral("TFalling_01"))
        << "the file was loaded";
    for (int ch = 1; ch <= ChannelCount; ++ch) {
        EXPECT_EQ(W->Ser_TFalling[size_t(ch)]->title(),
                  QStringLiteral("TFalling_%1").arg(ch, 2, 10, QLatin1Char('0')));
        EXPECT_EQ(W->Ser_TRising[size_t(ch)]->title(),
                  QStringLiteral("TRising_%1").arg(ch, 2, 10, QLatin1Char('0')));
        EXPECT_EQ(W->Ser_Vge[size_t(ch)]->title(),
                  QStringLiteral("Vge(th)_%1").arg(ch, 2, 10, QLatin1Char('0')));
    }
    pick(RunNumber);
    EXPECT_GT(W->Ser_TRising[1]->count(), 0);
    QFile::remove(tk);
    QFile::remove(vk);
}

TEST_F(EvalWindowTest, BoundsAreRestoredAndTopZeroOpensMaximised)
{
    W.reset();
    IniWriteString(QStringLiteral("Forms"), QStringLiteral("ZARVAUSWERTUNG.bounds"),
                   QStringLiteral("40,50,1040,850"));
    W = std::make_unique<TFOZARVAuswertung>();
    W->DataModuleReady();
    W->show();
    ASSERT_TRUE(WaitUntil([&] { return !W->FirstActivation; }, 5000));
    EXPECT_FALSE(W->isMaximized());
    EXPECT_EQ(W->geometry(), QRect(40, 50, 1000, 800));
    W.reset();
    IniWriteString(QStringLiteral("Forms"), QStringLiteral("ZARVAUSWERTUNG.bounds"),
                   QStringLiteral("40,0,1040,850"));
    W = std::make_unique<TFOZARVAuswertung>();
    W->show();
    ASSERT_TRUE(WaitUntil([&] { return !W->FirstActivation; }, 5000));
    EXPECT_TRUE(W->windowState() & Qt::WindowMaximized);
}

TEST_F(EvalWindowTest, TheCloseBoxSavesTheBoundsAndKeepsTheConnection)
{
    pick(RunNumber);
    W->setGeometry(30, 40, 1100, 820);
    QTest::qWait(20);
    const QRect g = W->geometry();
    // typing into the comment changes nothing in the orders table
    QTest::keyClicks(ui<QPlainTextEdit>("Kommentar"), QStringLiteral("neu"));
    EXPECT_FALSE(DMZARV->Auftraege.editing());
    W->close();
    EXPECT_FALSE(ProgramClosing);
    EXPECT_TRUE(DMZARV->ZARVDB.connected());
    EXPECT_EQ(ui<ChartView>("TK_chart")->seriesCount(), 0);
    EXPECT_EQ(ui<ChartView>("VK_Chart")->seriesCount(), 0);
    const QString bounds = IniReadString(QStringLiteral("Forms"), QStringLiteral("ZARVAUSWERTUNG.bounds"),
                                         QStringLiteral("0,0,0,0"));
    EXPECT_EQ(
        bounds,
        QStringLiteral("%1,%2,%3,%4").arg(g.left()).arg(g.top()).arg(g.right() + 1).arg(g.bottom() + 1));
}

TEST_F(EvalWindowTest, TheEndKeyEndsTheProgramFromAnyControl)
{
    pick(RunNumber);
    ui<QPlainTextEdit>("Kommentar")->setFocus();
    QTest::keyClick(ui<QPlainTextEdit>("Kommentar"), Qt::Key_End);
    EXPECT_TRUE(ProgramClosing);
    EXPECT_FALSE(W->isVisible());
    EXPECT_FALSE(DMZARV->ZARVDB.connected());
    EXPECT_FALSE(DMZARV->Auftraege.active());
}

namespace {

// Every value of the active series drawn against the axis lies inside its range.
void expectAxisHoldsItsValues(const ChartView *chart, const ChartAxis *axis)
{
    int values = 0;
    for (int i = 0; i < chart->seriesCount(); ++i) {
        const ChartSeries *s = chart->series(i);
        if (!s->isActive() || s->verticalAxis() != axis)
            continue;
        for (int k = 0; k < s->count(); ++k) {
            const double y = s->yValue(k);
            if (std::isnan(y))
                continue;
            ++values;
            EXPECT_GE(y, axis->minimum()) << s->title().toStdString() << " " << k;
            EXPECT_LE(y, axis->maximum()) << s->title().toStdString() << " " << k;
        }
    }
    EXPECT_GT(values, 0) << chart->objectName().toStdString();
}

void clickVerticalAxis(ChartView *chart)
{
    chart->refresh();
    const QRect plot = chart->plotRect();
    QTest::mouseClick(chart->canvas(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(plot.left() - 2, plot.center().y()));
}

} // namespace

// The design ranges of the vertical axes know nothing of the run: at a first start (no chart settings)
// each axis shows all values of each run, until the operator gives it a range in the axis dialog.
TEST_F(EvalWindowTest, WithoutStoredRangesTheAxesShowEveryValueUntilTheOperatorSetsOne)
{
    IniOpen();
    ProgramIni->eraseSection(QStringLiteral("CHARTSETTINGS"));
    ProgramIni->flush();
    W.reset();
    {
        TWithDialogs dialogs;
        makeWindow(dialogs.Hooks);
        dialogs.attach(W.get());
        pick(RunNumber);
        // the run lies outside the design ranges: 20 V and more on a 0 .. 10 axis
        double highest = 0;
        for (int k = 0; k < W->ValueCount; ++k)
            highest = std::max(highest, W->ValuesU1()[size_t(k)]);
        ASSERT_GT(highest, 10.0);
        for (ChartView *c : W->StackedCharts) {
            SCOPED_TRACE(c->objectName().toStdString());
            EXPECT_FALSE(c->customAxis(0)->automatic()) << "a zoom must not scan the values again";
            expectAxisHoldsItsValues(c, c->customAxis(0));
        }
        for (ChartView *c : W->StackedCharts)
            c->refresh();
        EXPECT_TRUE(W->grab().save(ScreenshotFolder() + QStringLiteral("/evaluation_first_start.png")));
        W->close(); // the settings are written: the axes that follow the values as automatic
    }
    EXPECT_TRUE(
        IsTrueText(IniReadString(QStringLiteral("Chartsettings"), QStringLiteral("Axis_01auto"), QString())));

    // the next start, another run: the axes follow it too
    W.reset();
    TWithDialogs dialogs;
    makeWindow(dialogs.Hooks);
    dialogs.attach(W.get());
    pick(QStringLiteral("NULLRUN"));
    ChartAxis *u = ui<ChartView>("Chart_U")->customAxis(0);
    // U1 and U2 of that run: 20 and -20 V, with a little room to the frame
    EXPECT_NEAR(u->minimum(), -21.6, 0.01);
    EXPECT_NEAR(u->maximum(), 21.6, 0.01);
    for (ChartView *c : W->StackedCharts)
        expectAxisHoldsItsValues(c, c->customAxis(0));

    // the operator's range stays, whatever the run
    zarvtest::AnswerNextModal(
        [](QWidget *modal) {
            auto *d = qobject_cast<TFoSetupAx *>(modal);
            ASSERT_NE(d, nullptr);
            EXPECT_TRUE(d->findChild<QCheckBox *>(QStringLiteral("Checkauto"))->isChecked());
            for (const char *name : {"EdNull", "EdHigh"}) {
                QWidget *w = d->findChild<QWidget *>(QString::fromLatin1(name));
                QLineEdit *line =
                    qobject_cast<QLineEdit *>(w) ? qobject_cast<QLineEdit *>(w) : w->findChild<QLineEdit *>();
                line->setFocus();
                line->selectAll();
                QTest::keyClicks(line, QString::fromLatin1(name) == QLatin1String("EdNull")
                                           ? QStringLiteral("-50")
                                           : QStringLiteral("50"));
            }
            QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("BitBtn2")), Qt::LeftButton);
        },
        15000);
    clickVerticalAxis(ui<ChartView>("Chart_U"));
    EXPECT_DOUBLE_EQ(u->minimum(), -50.0);
    EXPECT_DOUBLE_EQ(u->maximum(), 50.0);
    pick(RunNumber);
    EXPECT_DOUBLE_EQ(u->minimum(), -50.0);
    EXPECT_DOUBLE_EQ(u->maximum(), 50.0);
    // the other axes still follow
    expectAxisHoldsItsValues(ui<ChartView>("chart_I"), ui<ChartView>("chart_I")->customAxis(0));
    const QString stored =
        IniReadString(QStringLiteral("Chartsettings"), QStringLiteral("Axis_01auto"), QString());
    EXPECT_FALSE(stored.isEmpty() || IsTrueText(stored)) << stored.toStdString();
    W.reset();
    IniOpen();
    ProgramIni->eraseSection(QStringLiteral("CHARTSETTINGS"));
    ProgramIni->eraseSection(QStringLiteral("KURVEN"));
    ProgramIni->flush();
}

// Leakage currents of a few nA on the µA axis with its format "#,##0.00": the labels take the decimals
// the range needs, each one its own, as the chart draws them.
TEST_F(EvalWindowTest, TinyCurrentsGetDistinctLabels)
{
    pick(RunNumber);
    ChartAxis *axis = ui<ChartView>("chart_I")->customAxis(0);
    ASSERT_LT(axis->maximum() - axis->minimum(), 0.2) << "the simulator's currents are a few nA";
    ui<ChartView>("chart_I")->refresh();
    const QStringList labels = axis->drawnTickLabels();
    ASSERT_GE(labels.size(), 3) << labels.join(u' ').toStdString();
    for (int k = 1; k < labels.size(); ++k)
        EXPECT_NE(labels[k], labels[k - 1]) << labels.join(u' ').toStdString();
    for (const QString &label : labels) {
        const double v = StrToFloatTolerant(label);
        EXPECT_GE(v, axis->minimum() - 1e-9) << label.toStdString();
        EXPECT_LE(v, axis->maximum() + 1e-9) << label.toStdString();
    }
    EXPECT_TRUE(W->grab().save(ScreenshotFolder() + QStringLiteral("/evaluation_tiny_currents.png")));
    // a range the format tells apart keeps the format's own decimals
    axis->setMinMax(0, 2);
    ui<ChartView>("chart_I")->refresh();
    for (const QString &label : axis->drawnTickLabels())
        EXPECT_EQ(label.section(DecimalSeparator(), 1).size(), 2) << label.toStdString();
}

namespace {

// The window's attachments: every connection of the window's data module but the client's record path.
QStringList windowAttachments()
{
    QStringList ids;
    for (TTransaction *t : {&DMZARV->TaAuftraege, &DMZARV->TaMessdaten})
        t->run(
            QStringLiteral("select CURRENT_CONNECTION from RDB$DATABASE"), {},
            [&](QSqlQuery &q) {
                if (q.next())
                    ids << q.value(0).toString();
            },
            true);
    return ids;
}

TMessdaten parallelRecord(qint32 key, qint32 satz)
{
    TMessdaten m;
    m.AUFTRAGKEY = key;
    m.SATZNR = satz;
    m.ZEITPUNKT = QDateTime(QDate(2026, 2, 1), QTime(6, 0)).addSecs(satz * 300);
    m.ZEIT_STD = satz * 5.0 / 60.0;
    m.STATUS = QStringLiteral("2");
    m.EREIGNIS = QStringLiteral("Speicherzyklus");
    m.TEMP = 140 + satz * 0.1;
    m.U1 = 600;
    m.U2 = -600;
    for (int i = 1; i <= ChannelCount; ++i)
        m.I[i] = 0.004 + i * 0.0007 + satz * 1e-5;
    return m;
}

} // namespace

// The client stores its records and the order's progress on its own attachment to the same file while
// the window shows the run: none of it waits for the window (a lock time-out of one second would fail
// the call), the window holds no transaction once a run is shown, and "aktualisieren" shows the records.
TEST_F(EvalWindowTest, TheWindowNeverMakesTheClientsRecordPathWait)
{
    TTestOrder order;
    order.Number = QStringLiteral("PARALLEL-3");
    const qint32 key = World->Env.insertOrder(order);
    ASSERT_GT(key, 0);
    TDMzARv client; // the client program's data module: its own attachments
    ASSERT_NO_THROW(client.DataModuleCreate());
    client.Takolt.setLockTimeout(1);
    TVersuchskopf head;
    ASSERT_TRUE(client.LoadOrderByKey(key, head));
    int stored = 0;
    auto record = [&](int count) {
        for (int k = 0; k < count; ++k) {
            ++stored;
            ASSERT_TRUE(client.InsertMeasurement(parallelRecord(key, stored))) << stored;
            head.ANZAHLDATENSAETZE = stored;
            head.Status = 2;
            ASSERT_TRUE(client.UpdateOrder(head)) << stored;
        }
    };
    record(10);
    DMZARV->Auftraege.close();
    DMZARV->Auftraege.open();
    pick(order.Number);
    ASSERT_EQ(W->ValueCount, 10);

    const QString ids = windowAttachments().join(u',');
    const QString open =
        QStringLiteral("select count(*) from MON$TRANSACTIONS where MON$ATTACHMENT_ID in (%1)").arg(ids);
    EXPECT_EQ(World->Env.scalar(open).toInt(), 0) << "the window holds a transaction with a run shown";
    record(40);
    QTest::mouseClick(ui<QPushButton>("BtnRefresh"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !W->loading(); }, 20000));
    EXPECT_EQ(W->ValueCount, 50);
    EXPECT_EQ(ui<QLineEdit>("dxDBEdit2")->text(), StatusNames[2]);
    EXPECT_EQ(World->Env.scalar(open).toInt(), 0) << "the window holds a transaction after a refresh";
    record(25);
    QTest::mouseClick(ui<QPushButton>("BtnRefresh"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !W->loading(); }, 20000));
    ASSERT_EQ(W->ValueCount, 75);
    const TDbRun db = dbRun(key);
    expectSeries(W->SeriesI[5], db.ZeitStd, db.I[5]);
    EXPECT_EQ(
        World->Env
            .scalar(QStringLiteral("select ANZAHLDATENSAETZE from AUFTRAEGE where AUFTRAGKEY = ?"), {key})
            .toInt(),
        75);
}
