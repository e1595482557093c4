// The stacked time charts of the evaluation window as the operator handles them: the grid of the upper
// charts, a page smaller than the window's minimum, the chart editor on a double click and its file,
// the time-axis mode through the real chart settings dialog, panning in the temperature chart, and
// the tab captions at the window's minimum width.

#include "evalwindowenv.h"

#include "dialoganswer.h"
#include "setupax.h"
#include "setupcharts.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <cmath>

namespace {

const QString RunNumber = QStringLiteral("LAYOUT-1");
constexpr int Records = 60;

class EvalWindowLayout : public EvalWindowEnvTest
{
protected:
    void SetUp() override
    {
        EvalWindowEnvTest::SetUp();
        if (HasFatalFailure())
            return;
        addRun(RunNumber, Records, 100);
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

    std::array<ChartView *, 3> stacked() const
    {
        return {widget<ChartView>("Chart_U"), widget<ChartView>("Chart_T"), widget<ChartView>("chart_I")};
    }
    std::vector<ChartSeries *> timeSeries() const
    {
        std::vector<ChartSeries *> all;
        for (ChartView *c : stacked())
            for (int i = 0; i < c->seriesCount(); ++i)
                all.push_back(c->series(i));
        return all;
    }

    // Columns of the plot area that a vertical grid line of the bottom axis crosses from top to bottom.
    static int verticalGridLines(ChartView *chart)
    {
        chart->refresh();
        const QImage image = chart->canvas()->grab().toImage();
        const QRect plot = chart->plotRect().adjusted(2, 2, -2, -2);
        const QRgb grid = chart->bottomAxis()->gridColor().rgb();
        int lines = 0;
        for (int x = plot.left(); x <= plot.right(); ++x) {
            int hits = 0;
            for (int y = plot.top(); y <= plot.bottom(); ++y)
                hits += (image.pixel(x, y) & 0xFFFFFF) == (grid & 0xFFFFFF);
            lines += hits > plot.height() / 4;
        }
        return lines;
    }

    void drag(ChartView *chart, Qt::MouseButton button, QPoint from, QPoint to)
    {
        QWidget *canvas = chart->canvas();
        QTest::mousePress(canvas, button, {}, from);
        for (int k = 1; k <= 4; ++k)
            QTest::mouseMove(canvas, from + (to - from) * k / 4);
        QTest::mouseRelease(canvas, button, {}, to);
        QTest::qWait(20);
    }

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

    TEvaluationHooks Hooks;
    std::shared_ptr<TChartSettingsLinks> Links = std::make_shared<TChartSettingsLinks>();
};

} // namespace

// The upper charts hide their time labels; their time grid stays, whatever the ticks-on-labels setting
// (a grid placed on the labels alone would vanish with the labels). The lowest chart keeps its setting.
TEST_F(EvalWindowLayout, UpperChartsKeepTheirTimeGrid)
{
    makeWindow();
    ASSERT_TRUE(pick(RunNumber));
    const auto charts = stacked();
    for (ChartView *c : charts)
        c->bottomAxis()->setTickOnLabelsOnly(true); // as a stored chart file may hold it
    W->resize(1200, 900);                           // the window stacks its charts again
    QTest::qWait(50);
    for (ChartView *c : {charts[0], charts[1]}) {
        SCOPED_TRACE(c->objectName().toStdString());
        EXPECT_FALSE(c->bottomAxis()->labelsVisible());
        EXPECT_FALSE(c->bottomAxis()->tickOnLabelsOnly());
        EXPECT_GE(verticalGridLines(c), 3);
    }
    EXPECT_TRUE(charts[2]->bottomAxis()->labelsVisible());
    EXPECT_TRUE(charts[2]->bottomAxis()->tickOnLabelsOnly()) << "the lowest chart's setting is left as it is";
    EXPECT_GE(verticalGridLines(charts[2]), 3);
    EXPECT_TRUE(W->grab().save(ScreenshotFolder() + QStringLiteral("/evaluation_upper_grid.png")));
}

// On a screen smaller than the window's minimum the page may be only a few pixels high: the three charts
// stay inside it with heights of 0 or more, and come back as before on a normal size.
TEST_F(EvalWindowLayout, ATinyPageGivesNoNegativeHeights)
{
    makeWindow();
    ASSERT_TRUE(pick(RunNumber));
    QWidget *page = widget<QWidget>("TAB_ZARV");
    W->setMinimumSize(1, 1);
    for (int height : {56, 45, 36}) {
        SCOPED_TRACE(height);
        W->resize(800, height);
        QTest::qWait(30);
        const int H = page->height();
        ASSERT_LT(H, 30) << "the page is not tiny";
        for (ChartView *c : stacked()) {
            SCOPED_TRACE(c->objectName().toStdString());
            EXPECT_TRUE(c->isVisible());
            EXPECT_GE(c->height(), 0);
            EXPECT_GE(c->y(), 0);
            EXPECT_LE(c->y() + c->height(), std::max(H, 1));
        }
        EXPECT_TRUE(W->grab().save(ScreenshotFolder() + QStringLiteral("/evaluation_tiny_page.png")));
    }
    W->setMinimumSize(800, 600);
    W->resize(1280, 960);
    QTest::qWait(30);
    const int H = page->height();
    const int h = H / 3 - 10;
    const auto charts = stacked();
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(charts[size_t(j)]->y(), 1 + j * h) << j;
        EXPECT_EQ(charts[size_t(j)]->height(), j < 2 ? h : H - 1 - 2 * h) << j;
    }
}

// A double click on a stacked chart opens the chart editor; afterwards the chart zooms again and its
// file is written in the configuration folder.
TEST_F(EvalWindowLayout, DoubleClickOpensTheEditorAndWritesTheChartFile)
{
    makeWindow();
    ASSERT_TRUE(pick(RunNumber));
    ChartView *chart = widget<ChartView>("Chart_U");
    const QString file = Configpath + QStringLiteral("/Chart_U.tee");
    ASSERT_EQ(chart->definitionPath(), file);
    QFile::remove(file);
    chart->setZoomAllowed(false); // as an editor may leave it
    chart->refresh();
    bool editorSeen = false;
    zarvtest::AnswerNextModal(
        [&](QWidget *modal) {
            editorSeen = modal->objectName() == QStringLiteral("ChartEditor");
            auto *title = modal->findChild<QLineEdit *>(QStringLiteral("EdChartTitle"));
            if (title) {
                title->selectAll();
                QTest::keyClicks(title, QStringLiteral("Spannungen"));
            }
            auto *box = modal->findChild<QDialogButtonBox *>();
            if (box)
                QTest::mouseClick(box->button(QDialogButtonBox::Ok), Qt::LeftButton);
        },
        10000);
    QTest::mouseDClick(chart->canvas(), Qt::LeftButton, {}, chart->plotRect().center());
    QTest::qWait(50);
    EXPECT_TRUE(editorSeen);
    EXPECT_EQ(chart->title(), QStringLiteral("Spannungen"));
    EXPECT_TRUE(chart->zoomAllowed());
    ASSERT_TRUE(QFile::exists(file));
    ChartView readBack;
    readBack.setObjectName(QStringLiteral("Chart_U"));
    for (int i = 0; i < chart->seriesCount(); ++i)
        readBack.addSeries(ChartSeriesKind::FastLine);
    EXPECT_EQ(readBack.loadDefinition(file), ChartDefinitionResult::Loaded);
    EXPECT_EQ(readBack.title(), QStringLiteral("Spannungen"));
    EXPECT_TRUE(Env.Fixture->Boxes.Boxes.isEmpty()) << Env.Fixture->Boxes.texts().join(u'|').toStdString();

    // zooming works again: a drag to the right zooms all three
    const QRect plot = chart->plotRect();
    drag(chart, Qt::LeftButton, QPoint(plot.left() + plot.width() / 4, plot.center().y()),
         QPoint(plot.left() + plot.width() / 2, plot.center().y()));
    for (ChartView *c : stacked())
        EXPECT_TRUE(c->isZoomed()) << c->objectName().toStdString();
}

// A chart file that cannot be written is said in a message; the chart keeps what the editor changed.
TEST_F(EvalWindowLayout, AChartFileThatCannotBeWrittenIsSaid)
{
    makeWindow();
    ASSERT_TRUE(pick(RunNumber));
    ChartView *chart = widget<ChartView>("chart_I");
    // a folder where the file should be: root may write anywhere, but no file can replace a folder
    const QString file = Configpath + QStringLiteral("/chart_I.tee");
    QFile::remove(file);
    ASSERT_TRUE(QDir().mkpath(file + QStringLiteral("/inhalt")));
    chart->refresh();
    zarvtest::AnswerNextModal(
        [](QWidget *modal) {
            if (auto *title = modal->findChild<QLineEdit *>(QStringLiteral("EdChartTitle"))) {
                title->selectAll();
                QTest::keyClicks(title, QStringLiteral("Stromkurven"));
            }
            if (auto *box = modal->findChild<QDialogButtonBox *>())
                QTest::mouseClick(box->button(QDialogButtonBox::Ok), Qt::LeftButton);
        },
        10000);
    QTest::mouseDClick(chart->canvas(), Qt::LeftButton, {}, chart->plotRect().center());
    QTest::qWait(50);
    const QString boxes = Env.Fixture->Boxes.texts().join(u'|');
    EXPECT_TRUE(boxes.contains(QStringLiteral("Chartdatei kann nicht geschrieben werden")) &&
                boxes.contains(QStringLiteral("chart_I.tee")))
        << boxes.toStdString();
    EXPECT_EQ(chart->title(), QStringLiteral("Stromkurven"));
    EXPECT_TRUE(chart->zoomAllowed());
    EXPECT_TRUE(QFileInfo(file).isDir()) << "the folder is left as it was";
    QDir(file).removeRecursively();
}

// "X-Achse absolutes Datum" in the chart settings dialog puts all 21 time series on the time stamps at
// once, and unticking it puts them back on the elapsed hours.
TEST_F(EvalWindowLayout, TheTimeModeOfTheSettingsDialogReassignsAll21Series)
{
    makeWindowWithDialogs();
    ASSERT_TRUE(pick(RunNumber));
    const std::vector<ChartSeries *> all = timeSeries();
    ASSERT_EQ(all.size(), 21u);
    struct TCase
    {
        bool Stamps;
    };
    for (const TCase c : {TCase{true}, TCase{false}, TCase{true}}) {
        SCOPED_TRACE(c.Stamps);
        openChartSettings(widget<ChartView>("Chart_T"));
        TFoSetupCharts *d = Links->SetupCharts;
        auto *edzt = d->findChild<QCheckBox *>(QStringLiteral("EDZT"));
        ASSERT_NE(edzt, nullptr);
        ASSERT_NE(edzt->isChecked(), c.Stamps);
        QTest::mouseClick(edzt, Qt::LeftButton, {}, QPoint(8, edzt->height() / 2));
        QTest::qWait(30);
        QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("BitBtn2")), Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([d] { return !d->isVisible(); }, 3000));
        for (ChartSeries *s : all) {
            SCOPED_TRACE(s->title().toStdString());
            ASSERT_EQ(s->count(), Records);
            EXPECT_EQ(s->horizontalAxis()->isDateTime(), c.Stamps);
            const double day = QDate(1899, 12, 30).daysTo(QDate(2026, 3, 2));
            for (int k : {0, Records - 1}) {
                const double expected = c.Stamps ? day + (7 * 60 + (k + 1) * 10) / 1440.0 : (k + 1) / 6.0;
                EXPECT_NEAR(s->xValue(k), expected, 1e-7) << k;
            }
        }
    }
    widget<ChartView>("chart_I")->refresh();
    EXPECT_TRUE(widget<ChartView>("chart_I")->bottomAxis()->drawnTickLabels().value(0).contains(u':'));
    EXPECT_TRUE(W->grab().save(ScreenshotFolder() + QStringLiteral("/evaluation_time_stamps.png")));
}

// The temperature chart pans with the right mouse button; the voltage and current charts follow it by
// time, and undoing the zoom brings all three back. The two others do not pan themselves.
TEST_F(EvalWindowLayout, TheTemperatureChartPansAndTheOthersFollow)
{
    makeWindow();
    ASSERT_TRUE(pick(RunNumber));
    const auto charts = stacked();
    for (ChartView *c : charts)
        c->refresh();
    ChartView *temp = charts[1];
    ChartAxis *bottom = temp->bottomAxis();
    const double lo = bottom->minimum(), hi = bottom->maximum();
    const QRect plot = temp->plotRect();
    const double perPixel = (hi - lo) / plot.width();
    const int y = plot.center().y();

    // the right button in the voltage chart: no panning there
    drag(charts[0], Qt::RightButton,
         QPoint(charts[0]->plotRect().center().x(), charts[0]->plotRect().center().y()),
         QPoint(charts[0]->plotRect().center().x() - 120, charts[0]->plotRect().center().y()));
    EXPECT_FALSE(charts[0]->isZoomed());
    EXPECT_DOUBLE_EQ(charts[0]->bottomAxis()->minimum(), lo);

    // dragged to the left: the later hours come into view, the span stays
    drag(temp, Qt::RightButton, QPoint(plot.center().x() + 60, y), QPoint(plot.center().x() - 60, y));
    EXPECT_TRUE(temp->isZoomed());
    EXPECT_NEAR(bottom->minimum(), lo + 120 * perPixel, 2 * perPixel);
    EXPECT_NEAR(bottom->maximum() - bottom->minimum(), hi - lo, 1e-9);
    for (ChartView *c : charts) {
        SCOPED_TRACE(c->objectName().toStdString());
        EXPECT_TRUE(c->isZoomed());
        EXPECT_NEAR(c->bottomAxis()->minimum(), bottom->minimum(), 1e-9);
        EXPECT_NEAR(c->bottomAxis()->maximum(), bottom->maximum(), 1e-9);
    }
    EXPECT_FALSE(widget<QMenu>("PopupMenu1")->isVisible()) << "a drag opens no menu";
    // and back to the right, past the start
    drag(temp, Qt::RightButton, QPoint(plot.center().x() - 80, y), QPoint(plot.center().x() + 80, y));
    EXPECT_NEAR(bottom->minimum(), lo - 40 * perPixel, 2 * perPixel);
    EXPECT_NEAR(charts[2]->bottomAxis()->minimum(), bottom->minimum(), 1e-9);

    // a left drag to the left undoes it in all three
    drag(charts[2], Qt::LeftButton, QPoint(plot.center().x() + 100, y), QPoint(plot.center().x() - 100, y));
    for (ChartView *c : charts) {
        SCOPED_TRACE(c->objectName().toStdString());
        EXPECT_FALSE(c->isZoomed());
        EXPECT_NEAR(c->bottomAxis()->minimum(), lo, 1e-9);
        EXPECT_NEAR(c->bottomAxis()->maximum(), hi, 1e-9);
    }
}

// Where the platform asks for the pop-up menu at the right press, the temperature chart still opens it
// on a right click, and a right drag pans without it.
TEST_F(EvalWindowLayout, ARightClickInThePanningChartStillOpensTheMenu)
{
    makeWindow();
    ASSERT_TRUE(pick(RunNumber));
    ChartView *temp = widget<ChartView>("Chart_T");
    auto *menu = widget<QMenu>("PopupMenu1");
    temp->refresh();
    const QPoint at = temp->plotRect().center();
    QWidget *canvas = temp->canvas();
    auto pressAsked = [&](QPoint release) {
        QTest::mousePress(canvas, Qt::RightButton, {}, at);
        QContextMenuEvent ask(QContextMenuEvent::Mouse, at, canvas->mapToGlobal(at));
        QApplication::sendEvent(canvas, &ask);
        if (release != at)
            QTest::mouseMove(canvas, release);
        QTest::mouseRelease(canvas, Qt::RightButton, {}, release);
        QTest::qWait(30);
    };
    const double lo = temp->bottomAxis()->minimum();
    pressAsked(at + QPoint(-80, 0));
    EXPECT_FALSE(menu->isVisible());
    EXPECT_GT(temp->bottomAxis()->minimum(), lo);

    pressAsked(at);
    ASSERT_TRUE(WaitUntil([menu] { return menu->isVisible(); }, 2000));
    QTest::keyClick(menu, Qt::Key_Escape);
    ASSERT_TRUE(WaitUntil([menu] { return !menu->isVisible(); }, 2000));

    // where the platform asks after the release: a drag opens no menu either
    QTest::mousePress(canvas, Qt::RightButton, {}, at);
    QTest::mouseMove(canvas, at + QPoint(50, 0));
    QTest::mouseRelease(canvas, Qt::RightButton, {}, at + QPoint(50, 0));
    QContextMenuEvent late(QContextMenuEvent::Mouse, at, canvas->mapToGlobal(at));
    QApplication::sendEvent(canvas, &late);
    QTest::qWait(30);
    EXPECT_FALSE(menu->isVisible());
}

// At the window's smallest width the three tab captions are shown whole, without scroll arrows.
TEST_F(EvalWindowLayout, TheTabCaptionsFitAtTheSmallestWidth)
{
    makeWindow();
    ASSERT_TRUE(pick(RunNumber));
    W->resize(800, 600);
    QTest::qWait(50);
    ASSERT_EQ(W->width(), 800);
    auto *tabs = widget<QTabWidget>("Tab_Control");
    QTabBar *bar = tabs->tabBar();
    const QStringList captions = {QStringLiteral("ZARV (F1)"), QStringLiteral("Temperatur - Kennlinie (F2)"),
                                  QStringLiteral("Übertragungs - Kennlinie (F3)")};
    ASSERT_EQ(bar->count(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bar->tabText(i), captions[i]);
        const QRect r = bar->tabRect(i);
        EXPECT_TRUE(bar->rect().contains(r)) << r.left() << ".." << r.right() << " of " << bar->width();
        EXPECT_GE(r.width(), bar->fontMetrics().horizontalAdvance(captions[i]));
    }
    for (QToolButton *arrow : bar->findChildren<QToolButton *>())
        EXPECT_FALSE(arrow->isVisible()) << "scroll arrows";
    // the panels beside the tabs keep their widths
    EXPECT_EQ(widget<QWidget>("PanelLinks")->width(), 190);
    EXPECT_EQ(widget<QWidget>("Panel3")->width(), 130);
    EXPECT_TRUE(W->grab().save(ScreenshotFolder() + QStringLiteral("/evaluation_min_width.png")));
}
