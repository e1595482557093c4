// The chart settings and both dialogs in the evaluation window over a run recorded in a real Firebird
// file: the window reads the settings as it is made, an axis click opens the axis dialog on that axis,
// the pop-up item opens the chart settings dialog, a vertical-axis edit is saved in one write, the
// bottom axes follow the edited one, and the window may close with the chart settings dialog open.

#include "stackedcharts.h"

#include "chartcolorcombo.h"
#include "chartsettingshooks.h"
#include "dialoganswer.h"
#include "dmzarv.h"
#include "findwidget.h"
#include "fozarvauswertung.h"
#include "inicopy.h"
#include "orderrecords.h"
#include "programtestenv.h"
#include "settingswindow.h"
#include "setupax.h"
#include "setupcharts.h"
#include "widgettest.h"
#include "xrinit.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

const QString RunNumber = QStringLiteral("RUN-4711");

class EvaluationWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The evaluation program as started, with its name rule for folder and file names.
        Env.ProgramName = QStringLiteral("ZARVAusw");
        Env.DebugMode = false;
        ASSERT_TRUE(Env.start()) << Env.Error.toStdString();
        SetNameRule(TNameRule::Evaluation);
        ASSERT_NE(Env.Module, nullptr);
        recordRun();
        IniClose();

        window = MakeWindowWithDialogs(hooks, links);
        window->resize(1100, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        ASSERT_TRUE(WaitUntil([this] { return !window->FirstActivation; }, 5000));
        ASSERT_TRUE(ChooseComboItem(ui<QComboBox>("LookupAuftrag"), RunNumber));
        ASSERT_TRUE(WaitUntil([this] { return window->ValueCount == Records; }, 10000));
        // a load the choice may have queued behind the first one rescales the time axes: let it pass
        QTest::qWait(500);
        for (ChartView *c : window->StackedCharts)
            c->refresh();
    }
    void TearDown() override
    {
        delete window.data();
        Env.stop();
    }

    void recordRun()
    {
        TDMzARv *module = Env.Module.get();
        TDataset &a = module->Auftraege;
        a.insert();
        module->SetNewOrderDefaults();
        module->AuftraegeVERSUCHSNR->setValue(RunNumber);
        module->AuftraegeSTATUS->setValue(StatusNames[1]);
        module->AuftraegeBT01->setValue(QStringLiteral("IGBT-1"));
        ASSERT_TRUE(a.post()) << Env.Sink.Errors.join(u'|').toStdString();
        const qint32 key = module->AuftraegeAUFTRAGKEY->asInteger();
        const QDateTime t0(QDate(2026, 3, 1), QTime(8, 0, 0));
        for (int satz = 1; satz <= Records; ++satz) {
            TMessdaten m;
            m.AUFTRAGKEY = key;
            m.SATZNR = satz;
            m.ZEITPUNKT = t0.addSecs(satz * 300);
            m.ZEIT_STD = satz * 5.0 / 60.0;
            m.STATUS = QStringLiteral("2");
            m.EREIGNIS = QStringLiteral("Speicherzyklus");
            m.TEMP = std::min(125.0, 25.0 + satz * 1.5);
            m.U1 = 600 + 4 * std::sin(satz / 9.0);
            m.U2 = 598 + 3 * std::cos(satz / 11.0);
            for (int i = 1; i <= ChannelCount; ++i)
                m.I[i] = 2.0 + i * 0.8 + 0.3 * std::sin((satz + 7 * i) / 15.0);
            module->InsertMeasurement(m);
        }
        module->Auftraege.close();
        module->Auftraege.open();
    }

    // A click on an axis where the chart draws it: the bottom axis's line, or left of the plot area at
    // the labels of the first vertical axis.
    static void clickAxis(ChartView *chart, bool bottom, Qt::MouseButton button = Qt::LeftButton)
    {
        chart->refresh();
        const QRect plot = chart->plotRect();
        const QPoint at = bottom ? QPoint(plot.center().x(), plot.bottom() + 2)
                                 : QPoint(plot.left() - 2, plot.center().y());
        QTest::mouseClick(chart->canvas(), button, Qt::NoModifier, at);
    }
    void openChartSettings(ChartView *chart)
    {
        const QPoint at = chart->plotRect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, chart->canvas()->mapToGlobal(at));
        QApplication::sendEvent(chart->canvas(), &event);
        QMenu *menu = ui<QMenu>("PopupMenu1");
        ASSERT_TRUE(WaitUntil([menu] { return menu->isVisible(); }, 2000));
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
        ASSERT_TRUE(WaitUntil([this] { return links->SetupCharts->isVisible(); }, 2000));
    }
    // A control of the window by its name (not from inside a dialog answer: there child() checks).
    template <class T> T *ui(const char *name) const
    {
        return zarvtest::FindWidget<T>(window.data(), QString::fromLatin1(name));
    }
    template <class T> static T *child(QWidget *dialog, const char *name)
    {
        T *w = dialog->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    static void typeInto(QWidget *dialog, const char *name, const QString &text)
    {
        QWidget *w = child<QWidget>(dialog, name);
        w->setFocus();
        QLineEdit *line = qobject_cast<QLineEdit *>(w);
        if (!line)
            line = w->findChild<QLineEdit *>();
        line->selectAll();
        QTest::keyClicks(line, text);
    }
    // The program started again on the settings file as the last start left it, the run chosen again.
    void startAgain()
    {
        delete window.data();
        IniClose();
        ProgramIni.reset();
        window = MakeWindowWithDialogs(hooks, links);
        window->resize(1100, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        ASSERT_TRUE(WaitUntil([this] { return !window->FirstActivation; }, 5000));
        ASSERT_TRUE(ChooseComboItem(ui<QComboBox>("LookupAuftrag"), RunNumber));
        ASSERT_TRUE(WaitUntil([this] { return window->ValueCount == Records; }, 10000));
        QTest::qWait(200);
    }
    QString settingsValue(const char *key) const
    {
        TIniCopy copy(IniFileName);
        copy.load();
        return copy.readString(QStringLiteral("CHARTSETTINGS"), QString::fromLatin1(key),
                               QStringLiteral("<missing>"));
    }

    static constexpr int Records = 240;
    TProgramTestEnv Env;
    TEvaluationHooks hooks;
    std::shared_ptr<TChartSettingsLinks> links = std::make_shared<TChartSettingsLinks>();
    QPointer<TFOZARVAuswertung> window;
};

TEST_F(EvaluationWindow, SettingsReadAtCreationAndWrittenAtClose)
{
    // the window's creation wrote every key with its default
    EXPECT_EQ(settingsValue("axis_01title"), QStringLiteral("V"));
    EXPECT_EQ(settingsValue("Farbe_I"), QStringLiteral("clRed"));
    EXPECT_FALSE(window->SettingsAxes[1]->automatic());
    window->Settings.FarbeU = 0x008000;
    quint64 writes = TIniCopy::fileWrites();
    window->SaveChartSettings();
    EXPECT_EQ(TIniCopy::fileWrites() - writes, 1u); // all 63 keys in one write of the file
    window->Settings.FarbeU = 0x008080;
    writes = TIniCopy::fileWrites();
    window->close();
    EXPECT_LE(TIniCopy::fileWrites() - writes, 2u); // the window's bounds, then the chart settings
    EXPECT_EQ(settingsValue("Farbe_U"), QStringLiteral("clOlive"));
}

TEST_F(EvaluationWindow, VerticalAxisClickEditsThatAxisAndSavesInOneWrite)
{
    ChartAxis *u = ui<ChartView>("Chart_U")->customAxis(0);
    quint64 writes = 0;
    zarvtest::AnswerNextModal(
        [&](QWidget *modal) {
            auto *d = qobject_cast<TFoSetupAx *>(modal);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->editedAxis(), u);
            EXPECT_EQ(d->windowTitle(), QStringLiteral("[V]"));
            typeInto(d, "EdTitle", QStringLiteral("[kV]"));
            typeInto(d, "EdHigh", QStringLiteral("615"));
            writes = TIniCopy::fileWrites();
            QTest::mouseClick(child<QPushButton>(d, "BitBtn2"), Qt::LeftButton);
        },
        15000);
    clickAxis(ui<ChartView>("Chart_U"), false);
    EXPECT_EQ(u->title(), QStringLiteral("[kV]"));
    EXPECT_EQ(u->maximum(), 615.0);
    EXPECT_FALSE(u->automatic());
    EXPECT_EQ(TIniCopy::fileWrites() - writes, 1u);
    EXPECT_EQ(settingsValue("Axis_01Title"), QStringLiteral("kV"));
    EXPECT_EQ(settingsValue("Axis_01high"), QStringLiteral("615,00"));
}

// The window re-arranges its charts while the dialog is open (a resize), which points CurrentAxis at
// the lowest chart's bottom axis; the three time axes still follow the one in the dialog.
TEST_F(EvaluationWindow, BottomAxesFollowTheAxisInTheDialog)
{
    ChartAxis *middle = ui<ChartView>("Chart_T")->bottomAxis();
    zarvtest::AnswerNextModal(
        [&](QWidget *modal) {
            auto *d = qobject_cast<TFoSetupAx *>(modal);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->editedAxis(), middle);
            window->resize(1120, 820);
            QTest::qWait(50);
            EXPECT_EQ(window->CurrentAxis, child<ChartView>(window, "chart_I")->bottomAxis());
            typeInto(d, "EdNull", QStringLiteral("2"));
            typeInto(d, "EdHigh", QStringLiteral("12"));
            QTest::qWait(700);
            QTest::mouseClick(child<QPushButton>(d, "BitBtn2"), Qt::LeftButton);
        },
        15000);
    clickAxis(ui<ChartView>("Chart_T"), true);
    for (ChartView *c : window->StackedCharts) {
        EXPECT_EQ(c->bottomAxis()->minimum(), 2.0) << c->objectName().toStdString();
        EXPECT_EQ(c->bottomAxis()->maximum(), 12.0) << c->objectName().toStdString();
    }
}

// A first start that does not end normally (killed, a power cut) leaves in the file what the window's
// creation wrote: every axis key with its default. The first start here is the program itself, killed. The
// next start still lets each value axis follow the run: 600 V, 125 °C and the currents are on the charts, not
// off a 0 .. 10 axis.
TEST_F(EvaluationWindow, AfterAKilledFirstStartTheAxesStillFollowTheValues)
{
    delete window.data();
    IniOpen();
    ProgramIni->eraseSection(QStringLiteral("CHARTSETTINGS"));
    ProgramIni->flush();
    IniClose();

    // the first start: the program itself, killed once its window has read the chart settings
    const QString ini = IniFileName;
    auto readIni = [&ini] {
        QFile file(ini);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QTemporaryDir runtime;
    QProcess first;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("ZARV_MESSAGEBOX_ANSWER"), QStringLiteral("Ignore"));
    first.setProcessEnvironment(env);
    first.setWorkingDirectory(Env.Fixture->appPath());
    first.start(QStringLiteral(ZARV_AUSW_EXE), {});
    ASSERT_TRUE(first.waitForStarted(10000));
    const bool written = WaitUntil(
        [&] { return readIni().contains("Axis_06IEnde=") || first.state() != QProcess::Running; }, 60000);
    const bool running = first.state() == QProcess::Running;
    first.kill();
    first.waitForFinished(10000);
    ASSERT_TRUE(running) << "the first start ended by itself: " << first.readAllStandardError().toStdString();
    ASSERT_TRUE(written && readIni().contains("Axis_06IEnde="))
        << "the first start wrote no chart settings: " << first.readAllStandardError().toStdString();

    // the second start, a run chosen by the operator
    startAgain();
    struct Shown
    {
        const char *Chart;
        const std::vector<double> &Values;
    };
    const Shown shown[] = {{"Chart_U", window->ValuesU1()},
                           {"Chart_T", window->ValuesTemp()},
                           {"chart_I", window->ValuesI(ChannelCount)}};
    for (const Shown &c : shown) {
        SCOPED_TRACE(c.Chart);
        ChartAxis *axis = ui<ChartView>(c.Chart)->customAxis(0);
        const auto [lo, hi] = std::minmax_element(c.Values.begin(), c.Values.end());
        ASSERT_GT(*hi, 10.0) << "the run lies outside the design range";
        EXPECT_LE(axis->minimum(), *lo);
        EXPECT_GE(axis->maximum(), *hi);
        EXPECT_LT(axis->maximum(), *hi * 1.5) << "the values fill the chart";
    }
    for (ChartView *c : window->StackedCharts)
        c->refresh();
    EXPECT_TRUE(
        window->grab().save(ScreenshotFolder() + QStringLiteral("/evaluation_after_killed_start.png")));

    // the normal end of this start keeps them following
    window->close();
    EXPECT_TRUE(IsTrueText(settingsValue("Axis_01auto")));
    EXPECT_TRUE(IsTrueText(settingsValue("Axis_05auto")));
}

// A range of a few nA typed into the axis dialog is the range the next start shows, digit for digit;
// a range that two decimals hold is stored as before.
TEST_F(EvaluationWindow, RangeTypedInTheAxisDialogSurvivesARestart)
{
    struct Case
    {
        const char *Chart;
        int Axis; // 01 .. 06
        const char *Low, *High, *Ticks;
        double LowValue, HighValue;
        const char *LowStored, *HighStored;
    };
    const Case cases[] = {
        {"chart_I", 5, "0,001", "0,009", "0,002", 0.001, 0.009, "0,001", "0,009"},
        {"Chart_T", 3, "20", "130,5", "", 20, 130.5, "20,00", "130,50"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Chart);
        zarvtest::AnswerNextModal(
            [&](QWidget *modal) {
                auto *d = qobject_cast<TFoSetupAx *>(modal);
                ASSERT_NE(d, nullptr);
                typeInto(d, "EdNull", QString::fromUtf8(c.Low));
                typeInto(d, "EdHigh", QString::fromUtf8(c.High));
                if (*c.Ticks) {
                    typeInto(d, "EDInc", QString::fromUtf8(c.Ticks));
                    typeInto(d, "EdForm", QStringLiteral("0.000"));
                }
                QTest::mouseClick(child<QPushButton>(d, "BitBtn2"), Qt::LeftButton);
            },
            15000);
        clickAxis(ui<ChartView>(c.Chart), false);
        const QByteArray nn = QByteArray::number(c.Axis).rightJustified(2, '0');
        EXPECT_EQ(settingsValue("Axis_" + nn + "low"), QString::fromUtf8(c.LowStored));
        EXPECT_EQ(settingsValue("Axis_" + nn + "high"), QString::fromUtf8(c.HighStored));
        EXPECT_FALSE(IsTrueText(settingsValue("Axis_" + nn + "auto"))) << "the operator gave it a range";
    }

    startAgain();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Chart);
        const ChartAxis *axis = ui<ChartView>(c.Chart)->customAxis(0);
        EXPECT_EQ(axis->minimum(), c.LowValue);
        EXPECT_EQ(axis->maximum(), c.HighValue);
    }
    // the axis nobody gave a range still follows the run
    const ChartAxis *u = ui<ChartView>("Chart_U")->customAxis(0);
    EXPECT_GT(u->maximum(), 600.0);
    ui<ChartView>("chart_I")->refresh();
    const QStringList labels = ui<ChartView>("chart_I")->customAxis(0)->drawnTickLabels();
    EXPECT_EQ(labels, (QStringList{QStringLiteral("0,002"), QStringLiteral("0,004"), QStringLiteral("0,006"),
                                   QStringLiteral("0,008")}));
    EXPECT_TRUE(
        window->grab().save(ScreenshotFolder() + QStringLiteral("/evaluation_restart_small_range.png")));
}

TEST_F(EvaluationWindow, ChartSettingsFromThePopUpPreviewAndCancel)
{
    openChartSettings(ui<ChartView>("chart_I"));
    TFoSetupCharts *d = links->SetupCharts;
    const double firstHour = window->Ser_U1->xValue(0);
    ASSERT_TRUE(ChooseComboItem(child<ChartColorCombo>(d, "edCol_U"), QStringLiteral("Grün")));
    QTest::mouseClick(child<QCheckBox>(d, "EDZT"), Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_EQ(window->Ser_U1->color(), QColor(0, 128, 0));
    EXPECT_EQ(window->Ser_U1->xValue(0), window->ValuesZeitpunkt()[0]); // time stamps at once
    EXPECT_FALSE(window->Settings.ZeitspempelChanged);

    // a second request while it is open is refused
    openChartSettings(ui<ChartView>("Chart_U"));
    EXPECT_TRUE(d->isEditing());

    QTest::mouseClick(child<QPushButton>(d, "BitBtn1"), Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_FALSE(window->Settings.Zeitspempel);
    EXPECT_EQ(window->Settings.FarbeU, 0xFF0000);
    EXPECT_EQ(window->Ser_U1->color(), QColor(0, 0, 255));
    EXPECT_EQ(window->Ser_U1->xValue(0), firstHour); // back on the elapsed hours
}

TEST_F(EvaluationWindow, WindowClosedWithTheChartSettingsDialogOpen)
{
    openChartSettings(ui<ChartView>("Chart_T"));
    QPointer<TFoSetupCharts> d = links->SetupCharts.data();
    ASSERT_TRUE(ChooseComboItem(child<ChartColorCombo>(d, "EdCol_I"), QStringLiteral("Lila")));
    window->close();
    delete window.data();
    QTest::qWait(50);
    EXPECT_TRUE(!d || !d->isVisible());
}

TEST_F(EvaluationWindow, ScreenshotsOverTheRun)
{
    const QString folder = ScreenshotFolder();
    openChartSettings(ui<ChartView>("Chart_U"));
    TFoSetupCharts *settings = links->SetupCharts;
    QTest::qWait(50);
    QPixmap shot = window->grab();
    {
        QPainter p(&shot);
        p.drawPixmap(window->mapFromGlobal(settings->pos()), settings->grab());
    }
    EXPECT_TRUE(shot.save(folder + QStringLiteral("/evaluation_run_chartsettings.png")));
    QTest::mouseClick(child<QPushButton>(settings, "BitBtn1"), Qt::LeftButton);

    zarvtest::AnswerNextModal(
        [&](QWidget *modal) {
            QTest::qWait(50);
            QPixmap over = window->grab();
            {
                QPainter p(&over);
                p.drawPixmap(window->mapFromGlobal(modal->pos()), modal->grab());
            }
            EXPECT_TRUE(over.save(folder + QStringLiteral("/evaluation_run_axisdialog.png")));
            // beside the click it may reach past a small window: the dialog alone as well
            EXPECT_TRUE(modal->grab().save(folder + QStringLiteral("/evaluation_run_axisdialog_dialog.png")));
            QTest::mouseClick(child<QPushButton>(modal, "BitBtn2"), Qt::LeftButton);
        },
        15000);
    clickAxis(ui<ChartView>("chart_I"), false);
}

} // namespace
