// When a chart draws itself: when it is shown, at the size it has then; never while it is not on the
// screen (a page not chosen yet) nor at the size the plot has before any layout; once after any number of
// changes; and not again for a change that a drawing since has already shown.

#include "testapp.h"

#include "chartaxis.h"
#include "chartview.h"

#include <qcustomplot.h>

#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// The sizes at which a chart drew itself.
struct TDrawings
{
    explicit TDrawings(ChartView *chart)
    {
        auto *plot = qobject_cast<QCustomPlot *>(chart->canvas());
        QObject::connect(plot, &QCustomPlot::beforeReplot, plot,
                         [this, plot] { Sizes << plot->size(); });
    }
    QList<QSize> Sizes;
};

void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

class ChartDrawing : private TTestAppInit, public ::testing::Test
{
};

TEST_F(ChartDrawing, AChartOnAPageNotShownDrawsWhenThePageIsChosenAtItsSize)
{
    QTabWidget tabs;
    tabs.resize(640, 480);
    auto *first = new QWidget;
    auto *second = new QWidget;
    tabs.addTab(first, QStringLiteral("ZARV (F1)"));
    tabs.addTab(second, QStringLiteral("Temperatur - Kennlinie (F2)"));
    auto *shown = new ChartView(first);
    auto *hidden = new ChartView(second);
    (new QVBoxLayout(first))->addWidget(shown);
    (new QVBoxLayout(second))->addWidget(hidden);
    TDrawings onShown(shown), onHidden(hidden);
    // Set up as a window does before it is shown: each change asks for a drawing.
    for (ChartView *c : {shown, hidden}) {
        c->bottomAxis()->setMinMax(0, 10);
        c->leftAxis()->setMinMax(-5, 5);
        c->addSeries(ChartSeriesKind::Line)->addXY(1, 1);
    }
    tabs.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));
    settle();
    EXPECT_TRUE(onHidden.Sizes.isEmpty()) << "a page not chosen draws nothing";
    ASSERT_FALSE(onShown.Sizes.isEmpty());
    EXPECT_EQ(onShown.Sizes.back(), shown->canvas()->size());
    // Never at the size the plot has before it is first laid out (the changes of the set-up each asked
    // for a drawing, and the plot itself asks for one as it is made).
    EXPECT_FALSE(onShown.Sizes.contains(QSize(100, 30)));
    EXPECT_LE(onShown.Sizes.size(), 2) << "one drawing as the layout places it, one for the changes";

    // The operator chooses the second page.
    QTabBar *bar = tabs.tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
    settle();
    ASSERT_EQ(onHidden.Sizes.size(), 1);
    EXPECT_EQ(onHidden.Sizes.front(), hidden->canvas()->size());
    EXPECT_GT(onHidden.Sizes.front().height(), 100);
}

TEST_F(ChartDrawing, ManyChangesDrawOnceAndADrawingSinceLeavesNothingDue)
{
    ChartView chart;
    chart.resize(600, 400);
    chart.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    settle();
    TDrawings drawings(&chart);
    ChartSeries *s = chart.addSeries(ChartSeriesKind::Line);
    for (int i = 0; i < 50; ++i)
        s->addXY(i, i % 7);
    chart.leftAxis()->setMinMax(0, 8);
    chart.bottomAxis()->setMinMax(0, 50);
    settle();
    EXPECT_EQ(drawings.Sizes.size(), 1);

    // A change, then a drawing that shows it (a resize draws at once): the change asks for no other.
    chart.leftAxis()->setMinMax(0, 9);
    chart.resize(500, 300);
    settle();
    EXPECT_EQ(drawings.Sizes.size(), 2);
    EXPECT_EQ(drawings.Sizes.back(), chart.canvas()->size());
}
