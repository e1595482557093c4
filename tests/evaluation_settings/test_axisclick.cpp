// Axis clicks on the stacked time charts of the evaluation window, over a run in a real Firebird file:
// a left click opens the axis dialog beside the click (to the right of an axis on its normal side, to
// the left of one on the other side, moved up so that it ends 20 pixels above the bottom of the work
// area), and a right click only notes the chart and the axis.

#include "chartsettingshooks.h"
#include "chartview.h"
#include "dialoganswer.h"
#include "dmzarv.h"
#include "evalwindowui.h"
#include "findwidget.h"
#include "fozarvauswertung.h"
#include "orderrecords.h"
#include "programtestenv.h"
#include "settingswindow.h"
#include "setupax.h"
#include "setupcharts.h"
#include "widgettest.h"
#include "xrinit.h"

#include <QMenu>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString RunNumber = QStringLiteral("ACHSE-1");

class AxisClick : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Env.DebugMode = false;
        ASSERT_TRUE(zarvtest::StartEvaluation(Env)) << Env.Error.toStdString();
        ASSERT_NE(Env.Module, nullptr);
        recordRun();
        IniClose();

        window = MakeWindowWithDialogs(hooks, links);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        ASSERT_TRUE(WaitUntil([this] { return !window->FirstActivation; }, 5000));
        ASSERT_TRUE(zarvtest::PickRun(window, RunNumber));
        ASSERT_TRUE(WaitUntil([this] { return window->ValueCount == Records && !window->loading(); }, 10000));
        SpinEvents(300);
    }
    void TearDown() override
    {
        delete window.data();
        zarvtest::StopEvaluation(Env);
    }

    void recordRun()
    {
        const qint32 key = Env.insertOrder(RunNumber);
        ASSERT_GT(key, 0);
        const QDateTime t0(QDate(2026, 3, 1), QTime(8, 0, 0));
        for (int satz = 1; satz <= Records; ++satz) {
            TMessdaten m;
            m.AUFTRAGKEY = key;
            m.SATZNR = satz;
            m.ZEITPUNKT = t0.addSecs(satz * 300);
            m.ZEIT_STD = satz * 5.0 / 60.0;
            m.STATUS = QStringLiteral("2");
            m.EREIGNIS = QStringLiteral("Speicherzyklus");
            m.TEMP = 25.0 + satz * 0.5;
            m.U1 = 600 + satz % 7;
            m.U2 = 598 - satz % 5;
            for (int i = 1; i <= ChannelCount; ++i)
                m.I[i] = 2.0 + i * 0.8 + 0.01 * satz;
            ASSERT_TRUE(Env.Module->InsertMeasurement(m)) << satz;
        }
        Env.Module->Auftraege.close();
        Env.Module->Auftraege.open();
    }

    template <class T> T *ui(const char *name) const
    {
        return zarvtest::FindWidget<T>(window.data(), QString::fromLatin1(name));
    }

    static constexpr int Records = 120;
    TProgramTestEnv Env;
    TEvaluationHooks hooks;
    std::shared_ptr<TChartSettingsLinks> links = std::make_shared<TChartSettingsLinks>();
    QPointer<TFOZARVAuswertung> window;
};

// Where an axis is drawn: the bottom axis's line under the plot area, a left axis left of it, a right
// axis right of it; at the fraction along the axis.
QPoint axisPoint(ChartView *chart, ChartAxis *axis, double along)
{
    chart->refresh();
    const QRect plot = chart->plotRect();
    if (axis == chart->bottomAxis())
        return {plot.left() + int(plot.width() * along), plot.bottom() + 2};
    const int y = plot.top() + int(plot.height() * along);
    return axis->isOtherSide() ? QPoint(plot.right() + 2, y) : QPoint(plot.left() - 2, y);
}

} // namespace

TEST_F(AxisClick, LeftClickOpensTheAxisDialogBesideTheClickWithinTheWorkArea)
{
    // The window's own axes lie left and below the plot areas; an axis on the right side is what a chart
    // whose right axis is shown has.
    ChartView *temp = ui<ChartView>("Chart_T");
    temp->rightAxis()->setVisible(true);
    temp->rightAxis()->setTitle(QStringLiteral("rechts"));
    struct TCase
    {
        const char *Chart;
        ChartAxis *Axis;
        double Along;
        bool OtherSide; // the dialog opens to the left of the click
        bool MovedUp;   // the click is so low that the dialog would reach into the last 20 pixels
    };
    ChartView *u = ui<ChartView>("Chart_U");
    ChartView *currents = ui<ChartView>("chart_I");
    const TCase cases[] = {
        {"Chart_U", u->customAxis(0), 0.05, false, false},
        {"Chart_T", temp->rightAxis(), 0.5, true, false},
        {"chart_I", currents->bottomAxis(), 0.5, false, true},
    };
    const int workHeight = window->screen()->availableGeometry().height();
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Chart);
        ChartView *chart = ui<ChartView>(c.Chart);
        const QPoint at = axisPoint(chart, c.Axis, c.Along);
        const QPoint click = chart->canvas()->mapToGlobal(at);
        bool answered = false;
        ChartAxis *edited = nullptr;
        QPoint placed;
        QSize size;
        zarvtest::AnswerNextModal(
            [&](QWidget *modal) {
                auto *d = qobject_cast<TFoSetupAx *>(modal);
                if (!d)
                    return;
                answered = true;
                edited = d->editedAxis();
                placed = d->pos();
                size = d->size();
                d->grab().save(
                    ScreenshotFolder() +
                    QStringLiteral("/evaluation_axisdialog_%1.png").arg(QString::fromLatin1(c.Chart)));
                if (auto *back = d->findChild<QPushButton *>(QStringLiteral("BitBtn2")))
                    QTest::mouseClick(back, Qt::LeftButton);
            },
            15000);
        QTest::mouseClick(chart->canvas(), Qt::LeftButton, Qt::NoModifier, at);
        ASSERT_TRUE(answered) << "no axis dialog";
        EXPECT_FALSE(links->SetupAx->isVisible());
        EXPECT_EQ(edited, c.Axis);
        EXPECT_EQ(window->CurrentChart, chart);
        ASSERT_GT(size.height(), 0);
        EXPECT_EQ(placed.x(), c.OtherSide ? click.x() - size.width() - 10 : click.x() + 20)
            << "click at x " << click.x() << ", dialog " << size.width() << " wide";
        if (c.MovedUp) {
            ASSERT_GT(click.y() + size.height(), workHeight - 20) << "the click is not low enough";
            EXPECT_EQ(placed.y() + size.height(), workHeight - 20)
                << "click at y " << click.y() << ", dialog " << size.height() << " high, work area "
                << workHeight;
        } else {
            ASSERT_LE(click.y() + size.height(), workHeight - 20) << "the click is too low";
            EXPECT_EQ(placed.y(), click.y());
        }
    }
}

TEST_F(AxisClick, RightClickOnlyNotesTheChartAndTheAxis)
{
    ChartView *currents = ui<ChartView>("chart_I");
    ChartView *temp = ui<ChartView>("Chart_T");
    // first a left click elsewhere, so that the right click has something to change
    zarvtest::AnswerModalOf<TFoSetupAx>(
        [](TFoSetupAx *d) {
            if (auto *back = d->findChild<QPushButton *>(QStringLiteral("BitBtn2")))
                QTest::mouseClick(back, Qt::LeftButton);
        },
        15000);
    QTest::mouseClick(currents->canvas(), Qt::LeftButton, Qt::NoModifier,
                      axisPoint(currents, currents->bottomAxis(), 0.5));
    ASSERT_EQ(window->CurrentChart, currents);
    ASSERT_EQ(window->CurrentAxis, currents->bottomAxis());

    struct TCase
    {
        const char *Name;
        ChartAxis *Axis;
    };
    const TCase cases[] = {
        {"vertical axis", temp->customAxis(0)},
        {"bottom axis", temp->bottomAxis()},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        bool opened = false;
        const std::shared_ptr<bool> withdraw = zarvtest::AnswerModalOf<QWidget>(
            [&](QWidget *modal) {
                opened = true;
                modal->close();
            },
            3000);
        QTest::mouseClick(temp->canvas(), Qt::RightButton, Qt::NoModifier, axisPoint(temp, c.Axis, 0.5));
        SpinEvents(700);
        *withdraw = true;
        EXPECT_FALSE(opened) << "a dialog opened";
        EXPECT_FALSE(links->SetupAx->isVisible());
        EXPECT_FALSE(links->SetupCharts->isVisible());
        EXPECT_EQ(window->CurrentChart, temp);
        EXPECT_EQ(window->CurrentAxis, c.Axis);
        // the right button also brings the charts' pop-up menu; the operator leaves it with Escape
        if (auto *menu = window->findChild<QMenu *>(QStringLiteral("PopupMenu1"));
            menu && menu->isVisible()) {
            QTest::keyClick(menu, Qt::Key_Escape);
            EXPECT_TRUE(WaitUntil([menu] { return !menu->isVisible(); }, 2000));
        }
    }
}
