// The stacked time charts of the evaluation window as the operator handles them: the grid of the upper
// charts, a page smaller than the window's minimum, the chart editor on a double click and its file,
// the time-axis mode through the real chart settings dialog, panning in the temperature chart, every
// caption and text whole at the window's minimum width, and the chart texts readable on the panel.

#include "evalwindowenv.h"

#include "dialoganswer.h"
#include "inicopy.h"
#include "setupax.h"
#include "setupcharts.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <cmath>

namespace {

const QString RunNumber = QStringLiteral("LAYOUT-1");
constexpr int Records = 60;

// Whether the text of a visible label, button or check box is drawn whole: on one line, inside the room
// the control gives its text, and the control inside its parent. Empty when it is; else what is cut.
QString cutText(QWidget *w)
{
    QString text;
    QRect room;
    if (auto *label = qobject_cast<QLabel *>(w)) {
        text = label->text();
        room = label->contentsRect();
    } else if (auto *button = qobject_cast<QPushButton *>(w)) {
        text = button->text().remove(u'&');
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    } else if (auto *box = qobject_cast<QCheckBox *>(w)) {
        text = box->text().remove(u'&');
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        room = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
    }
    if (text.isEmpty())
        return {};
    const QFontMetrics fm(w->font());
    const QString where = w->objectName() + QStringLiteral(" \"") + text + QStringLiteral("\": ");
    if (fm.horizontalAdvance(text) > room.width())
        return where +
               QStringLiteral("%1 px text in %2 px").arg(fm.horizontalAdvance(text)).arg(room.width());
    if (fm.height() > room.height())
        return where + QStringLiteral("%1 px high in %2 px").arg(fm.height()).arg(room.height());
    if (w->parentWidget() && !w->parentWidget()->rect().contains(w->geometry()))
        return where + QStringLiteral("reaches past its panel");
    return {};
}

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

    void checkTextsAtSmallestWidth(const QString &suffix)
    {
        makeWindow();
        ASSERT_TRUE(pick(RunNumber));
        W->resize(800, 600);
        QTest::qWait(50);
        ASSERT_EQ(W->width(), 800);
        auto *tabs = widget<QTabWidget>("Tab_Control");
        QTabBar *bar = tabs->tabBar();
        const QStringList captions = {QStringLiteral("ZARV (F1)"),
                                      QStringLiteral("Temperatur - Kennlinie (F2)"),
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
        // the panels beside the tabs keep their widths, the selection panel widened where its font needs it
        EXPECT_EQ(widget<QWidget>("PanelLinks")->width(), 190);
        auto *panel = widget<QWidget>("Panel3");
        EXPECT_GE(panel->width(), 130);
        EXPECT_LE(panel->width(), 150);
        EXPECT_TRUE(W->grab().save(ScreenshotFile(QStringLiteral("evaluation_min_width") + suffix)));

        // the headings of the selection panel, on the tab that shows each of them
        struct TCase
        {
            Qt::Key Key;
            const char *Label;
            const char *Text;
        };
        const TCase cases[] = {{Qt::Key_F1, "Lab_AuswahlPruefling", "Auswahl Prüfling"},
                               {Qt::Key_F1, "Lab_ZARVAuswahl", "Auswahl ZARV Kurve"},
                               {Qt::Key_F2, "Lab_AuswahlTempkurven", "Auswahl Temp.Kurve"}};
        for (const TCase &c : cases) {
            SCOPED_TRACE(c.Label);
            QTest::keyClick(widget<QListWidget>("Kanaele"), c.Key);
            QTest::qWait(20);
            auto *label = widget<QLabel>(c.Label);
            ASSERT_TRUE(label->isVisible());
            EXPECT_EQ(label->text(), QString::fromUtf8(c.Text));
            EXPECT_FALSE(label->wordWrap());
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width());
            EXPECT_TRUE(cutText(label).isEmpty()) << cutText(label).toStdString();
        }
        // and every other text, on each of the three tabs
        for (Qt::Key key : {Qt::Key_F1, Qt::Key_F2, Qt::Key_F3}) {
            QTest::keyClick(widget<QListWidget>("Kanaele"), key);
            QTest::qWait(20);
            int looked = 0;
            for (QWidget *w : W->findChildren<QWidget *>()) {
                if (!w->isVisible() || !(qobject_cast<QLabel *>(w) || qobject_cast<QAbstractButton *>(w)))
                    continue;
                ++looked;
                EXPECT_TRUE(cutText(w).isEmpty())
                    << "F" << key - Qt::Key_F1 + 1 << ": " << cutText(w).toStdString();
            }
            EXPECT_GT(looked, 15) << "texts looked at";
        }
        QTest::keyClick(widget<QListWidget>("Kanaele"), Qt::Key_F2);
        QTest::qWait(20);
        EXPECT_TRUE(W->grab().save(ScreenshotFile(QStringLiteral("evaluation_min_width_tk") + suffix)));
    }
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

// At the window's smallest width the three tab captions are shown whole, without scroll arrows, and so is
// every text of the two panels beside them and of each tab page, each on one line.
TEST_F(EvalWindowLayout, EveryCaptionAndTextFitsAtTheSmallestWidth)
{
    struct TCase
    {
        const char *Name;
        QFont Font;
        const char *Suffix;
    };
    // The tests' own default font, and the one the program sets at its start (programstart).
    QFont program(QStringLiteral("Liberation Sans"));
    program.setPixelSize(13);
    const QFont before = QApplication::font();
    const TCase fonts[] = {{"default font", before, ""}, {"program font", program, "_program_font"}};
    for (const TCase &f : fonts) {
        SCOPED_TRACE(f.Name);
        W.reset();
        QApplication::setFont(f.Font);
        const QString suffix = QString::fromLatin1(f.Suffix);
        checkTextsAtSmallestWidth(suffix);
        QApplication::setFont(before);
        if (HasFatalFailure())
            return;
    }
}

namespace {

// Pixels of the image inside the rectangle whose colour lies within a distance of the colour.
int pixelsNear(const QImage &image, const QRect &rect, const QColor &colour, int distance = 60)
{
    int n = 0;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                     std::abs(c.blue() - colour.blue()) <=
                 distance;
        }
    return n;
}

} // namespace

// A first start gives the stacked charts the black panel of the design and a light plot area of their
// own; the axis titles, the tick labels and the chart titles on the panel stand out from it, also where
// the settings store an axis colour of black (the default written back, or an older file). A light
// panel keeps black texts, and a colour that stands out from the panel is drawn as it is.
TEST_F(EvalWindowLayout, TheChartTextsStandOutFromThePanelAtAFirstStartAndAfter)
{
    struct TCase
    {
        const char *Name;
        const char *Panel;     // stored Farbe_Chart; null: a first start
        const char *AxisColor; // stored Axis_01Color; null: not stored
        QColor PanelDrawn;
        QColor TextDrawn; // the colour of the voltage axis's labels on the panel
    };
    const TCase cases[] = {
        {"first start", nullptr, nullptr, Qt::black, Qt::white},
        {"older file, black on black", "clBlack", "clBlack", Qt::black, Qt::white},
        {"light panel", "clWhite", "clBlack", Qt::white, Qt::black},
        {"red stands out", "clBlack", "clRed", Qt::black, Qt::red},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        W.reset();
        IniOpen();
        ProgramIni->eraseSection(QStringLiteral("CHARTSETTINGS"));
        ProgramIni->flush();
        if (c.Panel)
            IniWriteString(QStringLiteral("Chartsettings"), QStringLiteral("Farbe_Chart"),
                           QString::fromLatin1(c.Panel));
        if (c.AxisColor)
            IniWriteString(QStringLiteral("Chartsettings"), QStringLiteral("Axis_01Color"),
                           QString::fromLatin1(c.AxisColor));
        Links = std::make_shared<TChartSettingsLinks>();
        Hooks = {};
        makeWindowWithDialogs();
        ASSERT_TRUE(pick(RunNumber));
        if (!c.Panel) {
            EXPECT_EQ(W->Settings.FarbeChart, TColor(0));
            EXPECT_EQ(
                IniReadString(QStringLiteral("Chartsettings"), QStringLiteral("Farbe_Chart"), QString()),
                QStringLiteral("clBlack"))
                << "the default is written back as the design has it";
        }
        // the texts whose stored colour is black
        const QColor contrasting = c.PanelDrawn == QColor(Qt::black) ? QColor(Qt::white) : QColor(Qt::black);
        for (ChartView *chart : stacked()) {
            SCOPED_TRACE(chart->objectName().toStdString());
            EXPECT_EQ(chart->panelColor(), c.PanelDrawn);
            EXPECT_GT(chart->plotAreaColor().lightness(), 200) << "the plot area keeps its light colour";
            chart->refresh();
            const QImage image = chart->canvas()->grab().toImage();
            const QRect plot = chart->plotRect();
            EXPECT_GT(pixelsNear(image, plot.adjusted(2, 2, -2, -2), chart->plotAreaColor()),
                      plot.width() * plot.height() / 2);
            // the vertical axis's labels and title, left of the plot area
            const QRect left(0, plot.top(), plot.left() - 1, plot.height());
            const QColor text = chart == stacked()[0] ? c.TextDrawn : contrasting;
            EXPECT_GT(pixelsNear(image, left, text), 40) << "labels in " << text.name().toStdString();
            // the chart's title, above the plot area
            const QRect above(0, 0, image.width(), plot.top() - 1);
            EXPECT_GT(pixelsNear(image, above, contrasting), 10);
        }
        // the time axis of the lowest chart, below its plot area
        ChartView *lowest = stacked()[2];
        const QImage image = lowest->canvas()->grab().toImage();
        const QRect below(0, lowest->plotRect().bottom() + 2, image.width(),
                          image.height() - lowest->plotRect().bottom() - 2);
        EXPECT_GT(pixelsNear(image, below, contrasting), 40);
        EXPECT_TRUE(W->grab().save(ScreenshotFolder() + QStringLiteral("/evaluation_colours_") +
                                   QString::fromLatin1(c.Name).replace(u' ', u'_').remove(u',') +
                                   QStringLiteral(".png")));
    }
}
