/*
 * Tests the chart view's zooming and mouse handling. Zooms happen by a pixel rectangle or by a
 * left-button drag, are undone, and are gated by Shift and zoomAllowed; the tests also cover axis
 * clicks, double clicks, PNG export and clearing. Each test gets a fresh 800x500 chart shown on
 * screen with one fast-line series of 101 points: x runs 0 to 100 and y is x mod 7, so y only
 * takes values 0 to 6. Every pixel position is derived from plotRect or valueToPixel, so the
 * layout must be final before a test computes coordinates. Signal spies count the zoomed,
 * undoneZoom, axisClicked and doubleClicked emissions.
 */
#include "testapp.h"

#include "chartview.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

class ChartZoomTest : private TTestAppInit, public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestApp();
        // A fixed size keeps the pixel offsets used by the tests, such as plot.left() + 300,
        // inside the plot.
        chart.resize(800, 500);
        // Horizontal is the starting direction; tests that need another direction set their own.
        chart.setZoomDirection(ChartZoomDirection::Horizontal);
        ChartSeries *s = chart.addSeries(ChartSeriesKind::FastLine);
        QVector<double> x, y;
        for (int i = 0; i <= 100; ++i) {
            x << i;
            y << i % 7;
        }
        s->assignValues(y, x, int(x.size()), false);
        chart.show();
        // Waiting for exposure before refresh lets plotRect and valueToPixel reflect the real
        // on-screen layout.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
        chart.refresh();
    }

    // a drag with the left button on the drawing surface
    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *canvas = chart.canvas();
        QTest::mousePress(canvas, Qt::LeftButton, modifiers, from);
        // The move to the midpoint gives the canvas a move event between press and release, as a
        // real drag would.
        QTest::mouseMove(canvas, (from + to) / 2);
        QTest::mouseMove(canvas, to);
        QTest::mouseRelease(canvas, Qt::LeftButton, modifiers, to);
    }

    ChartView chart;
};

TEST_F(ChartZoomTest, ZoomToRectAndUndoRestoreAutomaticScaling)
{
    QSignalSpy zoomed(&chart, &ChartView::zoomed);
    QSignalSpy undone(&chart, &ChartView::undoneZoom);
    ChartAxis *bottom = chart.bottomAxis();
    ChartAxis *left = chart.leftAxis();
    ASSERT_TRUE(bottom->automatic());
    const double leftMin = left->minimum(), leftMax = left->maximum();

    const QRect plot = chart.plotRect();
    // Truncating to whole pixels shifts the value by at most about a pixel's worth of axis units,
    // hence the 0.2 tolerance below.
    const int x0 = int(bottom->valueToPixel(20)), x1 = int(bottom->valueToPixel(60));
    chart.zoomToRect(QRect(QPoint(x0, plot.top() + 10), QPoint(x1, plot.bottom() - 10)));
    EXPECT_EQ(zoomed.count(), 1);
    EXPECT_TRUE(chart.isZoomed());
    EXPECT_NEAR(bottom->minimum(), 20, 0.2);
    EXPECT_NEAR(bottom->maximum(), 60, 0.2);
    EXPECT_FALSE(bottom->automatic());
    // a horizontal zoom leaves the vertical axes alone
    EXPECT_EQ(left->minimum(), leftMin);
    EXPECT_EQ(left->maximum(), leftMax);
    EXPECT_EQ(chart.zoomRect().left(), x0);
    EXPECT_EQ(chart.zoomRect().right(), x1);

    // A second, nested zoom; its y range lies partly outside the plot, which a horizontal zoom
    // ignores.
    chart.zoomToRect(
        QRect(QPoint(int(bottom->valueToPixel(30)), 0), QPoint(int(bottom->valueToPixel(40)), 5)));
    chart.undoZoom(); // back to before the first zoom, not one step
    EXPECT_EQ(undone.count(), 1);
    EXPECT_FALSE(chart.isZoomed());
    EXPECT_TRUE(bottom->automatic());
    EXPECT_EQ(bottom->minimum(), 0);
    EXPECT_EQ(bottom->maximum(), 100);
}

TEST_F(ChartZoomTest, BothDirectionsZoomTheVerticalAxesToo)
{
    chart.setZoomDirection(ChartZoomDirection::Both);
    ChartAxis *left = chart.leftAxis();
    // Pixel y grows downward, so value 5 gives the smaller y, and the rectangle runs top-left to
    // bottom-right.
    const int y0 = int(left->valueToPixel(5)), y1 = int(left->valueToPixel(1));
    chart.zoomToRect(QRect(QPoint(100, y0), QPoint(300, y1)));
    EXPECT_NEAR(left->minimum(), 1, 0.1);
    EXPECT_NEAR(left->maximum(), 5, 0.1);
}

// An undo puts back the axes the zoom moved and no others: what changed on the others meanwhile (a value
// axis that took the range of another run) stays.
TEST_F(ChartZoomTest, UndoPutsBackOnlyTheAxesTheZoomMoved)
{
    struct TCase
    {
        const char *Name;
        ChartZoomDirection Direction;
        bool VerticalBack;
        bool HorizontalBack;
    };
    // Each case lists which axes the undo must restore: the bottom axis for horizontal, the left
    // axis for vertical, both for both.
    const TCase cases[] = {{"horizontal", ChartZoomDirection::Horizontal, false, true},
                           {"vertical", ChartZoomDirection::Vertical, true, false},
                           {"both", ChartZoomDirection::Both, true, true}};
    ChartAxis *bottom = chart.bottomAxis();
    ChartAxis *left = chart.leftAxis();
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // The previous case left the axes at 10..90 and -50..50, so each case starts again from
        // known ranges.
        bottom->setMinMax(0, 100);
        left->setMinMax(0, 7);
        chart.setZoomDirection(c.Direction);
        // Refreshing applies the new ranges before plotRect is read.
        chart.refresh();
        const QRect plot = chart.plotRect();
        chart.zoomToRect(
            QRect(QPoint(plot.left() + 100, plot.top() + 50), QPoint(plot.left() + 300, plot.top() + 200)));
        ASSERT_TRUE(chart.isZoomed());
        // meanwhile both axes are given ranges of their own
        bottom->setMinMax(10, 90);
        left->setMinMax(-50, 50);
        chart.undoZoom();
        EXPECT_FALSE(chart.isZoomed());
        EXPECT_EQ(std::make_pair(bottom->minimum(), bottom->maximum()),
                  c.HorizontalBack ? std::make_pair(0.0, 100.0) : std::make_pair(10.0, 90.0));
        EXPECT_EQ(std::make_pair(left->minimum(), left->maximum()),
                  c.VerticalBack ? std::make_pair(0.0, 7.0) : std::make_pair(-50.0, 50.0));
    }
}

TEST_F(ChartZoomTest, MouseDragRightZoomsLeftUndoes)
{
    QSignalSpy zoomed(&chart, &ChartView::zoomed);
    QSignalSpy undone(&chart, &ChartView::undoneZoom);
    const QRect plot = chart.plotRect();
    // Point b lies to the right of a, so the drag zooms; the drag back from b to a goes leftward
    // and undoes.
    const QPoint a(plot.left() + 100, plot.top() + 50), b(plot.left() + 300, plot.top() + 60);
    drag(a, b);
    ASSERT_EQ(zoomed.count(), 1);
    EXPECT_EQ(chart.zoomRect().left(), a.x());
    EXPECT_EQ(chart.zoomRect().right(), b.x());
    drag(b, a);
    EXPECT_EQ(undone.count(), 1);
    EXPECT_FALSE(chart.isZoomed());
    // a drag shorter than the minimum distance is a click
    drag(a, a + QPoint(5, 0));
    EXPECT_EQ(zoomed.count(), 1);
}

TEST_F(ChartZoomTest, ShiftAndZoomAllowedGateTheDrag)
{
    QSignalSpy zoomed(&chart, &ChartView::zoomed);
    const QRect plot = chart.plotRect();
    const QPoint a(plot.left() + 50, plot.top() + 50), b(plot.left() + 250, plot.top() + 80);
    // With zoom-with-Shift on, a plain drag must not zoom.
    chart.setZoomWithShift(true);
    drag(a, b);
    EXPECT_EQ(zoomed.count(), 0);
    drag(a, b, Qt::ShiftModifier);
    EXPECT_EQ(zoomed.count(), 1);
    // Undoing first means a zoom would be possible again, so a count still at 1 shows that
    // setZoomAllowed(false) blocks the Shift drag.
    chart.undoZoom();
    chart.setZoomAllowed(false);
    drag(a, b, Qt::ShiftModifier);
    EXPECT_EQ(zoomed.count(), 1);
}

TEST_F(ChartZoomTest, AxisClicksNameTheAxisAndButton)
{
    ChartAxis *custom = chart.addCustomAxis();
    custom->setTitle(QStringLiteral("[µA]"));
    chart.refresh();
    QSignalSpy clicks(&chart, &ChartView::axisClicked);
    const QRect plot = chart.plotRect();
    // just below the bottom axis line, on its labels
    const QPoint onBottom(plot.center().x(), plot.bottom() + 8);
    QTest::mouseClick(chart.canvas(), Qt::LeftButton, Qt::NoModifier, onBottom);
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks[0][0].value<ChartAxis *>(), chart.bottomAxis());
    EXPECT_EQ(clicks[0][1].value<Qt::MouseButton>(), Qt::LeftButton);
    // Argument 3 of the signal is the click position in canvas coordinates.
    EXPECT_EQ(clicks[0][3].toPoint(), onBottom);

    QTest::mouseClick(chart.canvas(), Qt::RightButton, Qt::NoModifier,
                      QPoint(plot.left() - 8, plot.center().y()));
    ASSERT_EQ(clicks.count(), 2);
    EXPECT_EQ(clicks[1][1].value<Qt::MouseButton>(), Qt::RightButton);
    ChartAxis *clicked = clicks[1][0].value<ChartAxis *>();
    EXPECT_TRUE(clicked == chart.leftAxis() || clicked == custom);

    // a click inside the plot is no axis click
    QTest::mouseClick(chart.canvas(), Qt::LeftButton, Qt::NoModifier, plot.center());
    EXPECT_EQ(clicks.count(), 2);
}

TEST_F(ChartZoomTest, DoubleClickAndClearAndPicture)
{
    QSignalSpy dbl(&chart, &ChartView::doubleClicked);
    QTest::mouseDClick(chart.canvas(), Qt::LeftButton, Qt::NoModifier, chart.plotRect().center());
    EXPECT_EQ(dbl.count(), 1);

    const QString png =
        QDir::temp().filePath(QStringLiteral("zarv_chart_%1.png").arg(QCoreApplication::applicationPid()));
    ASSERT_TRUE(chart.saveToPng(png));
    QImage image(png);
    EXPECT_EQ(image.size(), chart.size());
    QFile::remove(png);

    // Zooming first shows that clearChart also drops the zoom state.
    chart.zoomToRect(QRect(100, 10, 200, 10));
    chart.clearChart();
    EXPECT_EQ(chart.seriesCount(), 0);
    EXPECT_FALSE(chart.isZoomed());
    chart.refresh(); // drawing an empty chart is fine
}
