// The right picture after every choice in the evaluation window: a zoom belongs to its run, its undo puts
// back only the time axes, the temperature-curve axis is readable at its first showing, the three stacked
// charts draw one moment at one x, and a header field shows the start of a value too long for it.

#include "evalwindowenv.h"

#include "dialoganswer.h"

#include <QCheckBox>
#include <QHelpEvent>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>
#include <QToolTip>

namespace {

class EvalWindowPictures : public EvalWindowEnvTest
{
protected:
    std::array<ChartView *, 3> stacked() const
    {
        return {widget<ChartView>("Chart_U"), widget<ChartView>("Chart_T"), widget<ChartView>("chart_I")};
    }

    // A drag with the left button across the plot area, from and to fractions of its width.
    static void drag(ChartView *chart, double from, double to)
    {
        chart->refresh();
        const QRect plot = chart->plotRect();
        const int y = plot.center().y();
        const QPoint a(plot.left() + int(plot.width() * from), y);
        const QPoint b(plot.left() + int(plot.width() * to), y);
        QWidget *canvas = chart->canvas();
        QTest::mousePress(canvas, Qt::LeftButton, {}, a);
        for (int k = 1; k <= 4; ++k)
            QTest::mouseMove(canvas, a + (b - a) * k / 4);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, b);
        QTest::qWait(20);
    }

    // The range of an axis as drawn.
    static std::pair<double, double> range(const ChartAxis *axis)
    {
        return {axis->minimum(), axis->maximum()};
    }
    static bool covers(const ChartAxis *axis, double lo, double hi)
    {
        return axis->minimum() <= lo && axis->maximum() >= hi;
    }
};

} // namespace

// A zoom is made on one run: the choice of another one shows that run whole in all three charts, with its
// value ranges; an undo-zoom afterwards has nothing to undo.
TEST_F(EvalWindowPictures, AnotherRunChosenAfterAZoomIsShownWhole)
{
    addRun(QStringLiteral("LONG-1"), 60, 100);       // 0,17 .. 10 h, U1 101 .. 160, T 101 .. 160
    addRun(QStringLiteral("SHORT-2"), 12, 500, {7}); // 0,17 .. 2 h, U1 501 .. 512, T 101 .. 112
    makeWindow();
    ASSERT_TRUE(pick(QStringLiteral("LONG-1")));
    drag(widget<ChartView>("chart_I"), 0.6, 0.9);
    for (ChartView *c : stacked())
        ASSERT_TRUE(c->isZoomed()) << c->objectName().toStdString();
    ASSERT_GT(widget<ChartView>("Chart_T")->bottomAxis()->minimum(), 5.0)
        << "the zoom lies past SHORT-2's end";

    ASSERT_TRUE(pick(QStringLiteral("SHORT-2")));
    for (ChartView *c : stacked()) {
        SCOPED_TRACE(c->objectName().toStdString());
        EXPECT_FALSE(c->isZoomed());
        EXPECT_TRUE(covers(c->bottomAxis(), 1 / 6.0, 2.0))
            << c->bottomAxis()->minimum() << " .. " << c->bottomAxis()->maximum();
        EXPECT_LT(c->bottomAxis()->maximum(), 3.0) << "SHORT-2 fills the chart";
    }
    EXPECT_TRUE(covers(widget<ChartView>("Chart_U")->customAxis(0), -512, 512));
    EXPECT_TRUE(covers(widget<ChartView>("Chart_T")->customAxis(0), 101, 112));
    EXPECT_LT(widget<ChartView>("Chart_T")->customAxis(0)->maximum(), 130.0);
    EXPECT_TRUE(SaveScreenshot(W.get(), QStringLiteral("evaluation_choice_after_zoom")));

    // the undo (a drag to the left) keeps the new run and its ranges
    const auto tempRange = range(widget<ChartView>("Chart_T")->customAxis(0));
    drag(widget<ChartView>("Chart_U"), 0.7, 0.3);
    for (ChartView *c : stacked()) {
        SCOPED_TRACE(c->objectName().toStdString());
        EXPECT_TRUE(covers(c->bottomAxis(), 1 / 6.0, 2.0));
        EXPECT_LT(c->bottomAxis()->maximum(), 3.0);
    }
    EXPECT_EQ(range(widget<ChartView>("Chart_T")->customAxis(0)), tempRange);
}

// The zoom is horizontal: its undo puts back the time axes, and leaves the value axes as they are now,
// here after "aktualisieren" brought records of higher values to the zoomed run.
TEST_F(EvalWindowPictures, UndoZoomPutsBackOnlyTheTimeAxes)
{
    const qint32 key = addRun(QStringLiteral("GROWS-1"), 30, 100);
    makeWindow();
    ASSERT_TRUE(pick(QStringLiteral("GROWS-1")));
    std::vector<std::pair<double, double>> before;
    for (ChartView *c : stacked())
        before.push_back(range(c->bottomAxis()));
    drag(widget<ChartView>("Chart_T"), 0.2, 0.5);
    for (ChartView *c : stacked())
        ASSERT_TRUE(c->isZoomed()) << c->objectName().toStdString();

    // the client records on meanwhile: the run reaches 400 V and 200 °C
    for (int satz = 31; satz <= 33; ++satz) {
        TMessdaten m = record(key, satz);
        m.TEMP = 200;
        m.U1 = 400;
        m.U2 = -400;
        for (int i = 1; i <= ChannelCount; ++i)
            m.I[i] = 50;
        ASSERT_TRUE(Env.Module->InsertMeasurement(m));
    }
    QTest::mouseClick(widget<QPushButton>("BtnRefresh"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return W->ValueCount == 33 && !W->loading(); }, 20000));
    ChartAxis *temp = widget<ChartView>("Chart_T")->customAxis(0);
    ChartAxis *volts = widget<ChartView>("Chart_U")->customAxis(0);
    ASSERT_TRUE(covers(temp, 101, 200));
    ASSERT_TRUE(covers(volts, -400, 400));
    const auto tempRange = range(temp), voltRange = range(volts);

    drag(widget<ChartView>("chart_I"), 0.8, 0.2);
    for (size_t j = 0; j < 3; ++j) {
        ChartView *c = stacked()[j];
        SCOPED_TRACE(c->objectName().toStdString());
        EXPECT_FALSE(c->isZoomed());
        // the time axes scale to the run again, its new records included
        EXPECT_TRUE(covers(c->bottomAxis(), before[j].first, 33 / 6.0));
    }
    EXPECT_EQ(range(temp), tempRange) << "the 200 °C stay on the chart";
    EXPECT_EQ(range(volts), voltRange);
    EXPECT_TRUE(covers(widget<ChartView>("chart_I")->customAxis(0), 1.5, 50));
    EXPECT_TRUE(SaveScreenshot(W.get(), QStringLiteral("evaluation_undo_zoom_after_refresh")));
}

// The temperature-curve tab shown for the first time (F2) after a run with curves over 400 mV: the
// millivolt axis (a label step of 1 mV) and the degree axis (0,1 °C) draw as many labels as fit, not one
// per step.
TEST_F(EvalWindowPictures, TheTemperatureCurveAxesAreReadableAtTheirFirstShowing)
{
    addRun(QStringLiteral("CURVES-1"), 5, 10);
    std::vector<TCurvePoint> falling, rising;
    for (int k = 0; k <= 40; ++k)
        for (int c : {1, 2, 3}) {
            falling.push_back({c, 20.0 + k * 2.5 + c, 600.0 + k * 10});
            rising.push_back({c, 21.0 + k * 2.5 + c, 600.0 + k * 10});
        }
    writeCurve(QStringLiteral("CURVES-1"), 1, 1, falling);
    writeCurve(QStringLiteral("CURVES-1"), 2, 1, rising);
    makeWindow();
    ASSERT_TRUE(pick(QStringLiteral("CURVES-1")));
    auto *tk = widget<ChartView>("TK_chart");
    ASSERT_FALSE(tk->isVisible());
    QTest::keyClick(W.get(), Qt::Key_F2);
    ASSERT_TRUE(
        WaitUntil([tk] { return tk->isVisible() && !tk->bottomAxis()->drawnTickLabels().isEmpty(); }, 5000));
    SpinEvents(200);
    const QRect plot = tk->plotRect();
    ASSERT_GT(plot.width(), 200);
    struct TCase
    {
        const char *Title;
        ChartAxis *Axis;
        int Length;
    };
    const TCase cases[] = {{"[mV]", tk->bottomAxis(), plot.width()}, {"[°C]", tk->leftAxis(), plot.height()}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Title);
        const QStringList labels = c.Axis->drawnTickLabels();
        // a label needs a line's height (the millivolt labels stand upright)
        EXPECT_LE(labels.size(), c.Length / 22 + 2) << labels.join(u' ').toStdString();
        EXPECT_GE(labels.size(), 3) << labels.join(u' ').toStdString();
        EXPECT_EQ(QSet<QString>(labels.begin(), labels.end()).size(), labels.size()) << "no label twice";
    }
    EXPECT_TRUE(SaveScreenshot(W.get(), QStringLiteral("evaluation_temperature_curves_first_showing")));
}

// Value labels of different widths (-1 100 V, 160 °C, 2 µA) still give the three stacked charts one left
// edge of their plot areas, with two charts shown and with three.
TEST_F(EvalWindowPictures, TheStackedChartsShareOneLeftEdge)
{
    addRun(QStringLiteral("WIDE-1"), 60, 1000);
    makeWindow();
    ASSERT_TRUE(pick(QStringLiteral("WIDE-1")));
    auto edges = [&] {
        SpinEvents(100);
        std::vector<int> lefts;
        for (ChartView *c : stacked())
            if (c->isVisible())
                lefts.push_back(c->mapTo(W.get(), c->plotRect().topLeft()).x());
        return lefts;
    };
    std::vector<int> lefts = edges();
    ASSERT_EQ(lefts.size(), 3u);
    EXPECT_EQ(lefts[0], lefts[1]);
    EXPECT_EQ(lefts[1], lefts[2]);
    EXPECT_TRUE(SaveScreenshot(W.get(), QStringLiteral("evaluation_stacked_left_edge")));

    // the widest labels (the voltages) go: the other two move left together
    auto *groups = widget<QListWidget>("ZARV_Kurven");
    const QRect row = groups->visualItemRect(groups->item(0));
    QTest::mouseClick(groups->viewport(), Qt::LeftButton, {}, QPoint(row.left() + 10, row.center().y()));
    ASSERT_FALSE(widget<ChartView>("Chart_U")->isVisible());
    const std::vector<int> without = edges();
    ASSERT_EQ(without.size(), 2u);
    EXPECT_EQ(without[0], without[1]);
    EXPECT_LT(without[0], lefts[0]) << "the hidden chart's labels do not widen the others";
}

// A header field too narrow for its value shows the value's start ("150000,000 µA", not
// "0000,000 µA") and the whole value as its hint; a value that fits has no hint.
TEST_F(EvalWindowPictures, HeaderFieldsShowTheStartOfAValueAndTheWholeOneAsAHint)
{
    const qint32 key = addRun(QStringLiteral("LIMITS-1"), 2, 10);
    // the operator's name as long as the column takes
    Env.scalar(QStringLiteral("UPDATE AUFTRAEGE SET I_MAX_POS = 150000, I_MAX_NEG = 1.5, "
                              "BEDIENER = 'Maximiliane Mustermann-Schulze (Spät)' "
                              "WHERE AUFTRAGKEY = ?"),
               {key});
    Env.Module->Auftraege.close();
    Env.Module->Auftraege.open();
    makeWindow();
    ASSERT_TRUE(pick(QStringLiteral("LIMITS-1")));
    struct TCase
    {
        const char *Editor;
        QString Text;
        bool Cut;
    };
    const TCase cases[] = {
        {"Ed_I_MAX_pos", QStringLiteral("150000,000 µA"), true},
        {"Bediener", QStringLiteral("Maximiliane Mustermann-Schulze (Spät)"), true},
        {"ED_I_MAX_NEG", QStringLiteral("1,500 µA"), false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Editor);
        auto *edit = widget<QLineEdit>(c.Editor);
        ASSERT_EQ(edit->text(), c.Text);
        EXPECT_EQ(edit->cursorPosition(), 0) << "the editor shows the start of the value";
        // hovering the field: the hint the window shows
        const QPoint at = edit->rect().center();
        QHelpEvent hover(QEvent::ToolTip, at, edit->mapToGlobal(at));
        QApplication::sendEvent(edit, &hover);
        if (c.Cut) {
            ASSERT_TRUE(WaitUntil([] { return QToolTip::isVisible(); }, 2000));
            EXPECT_EQ(QToolTip::text(), c.Text);
        } else {
            EXPECT_TRUE(edit->toolTip().isEmpty());
        }
        QToolTip::hideText();
    }
    // the start shows on screen: the field's picture begins with the first digit, "1"
    EXPECT_TRUE(
        SaveScreenshot(widget<QWidget>("PanelLinks"), QStringLiteral("evaluation_header_cut_values")));
}

// The label step of the time axis typed in hours mode (half an hour) means half a day on a date axis: the
// switch to time stamps gives the three time axes the chart's own step again, so a run of ten hours gets
// several labels and one grid in all three charts.
TEST_F(EvalWindowPictures, ATimeModeChangeResetsTheTimeAxisStep)
{
    addRun(QStringLiteral("STEP-1"), 60, 100);
    makeWindowWithDialogs();
    ASSERT_TRUE(pick(QStringLiteral("STEP-1")));
    auto *currents = widget<ChartView>("chart_I");

    // a click on the time axis of chart_I: the step typed in the axis dialog
    zarvtest::AnswerNextModal(
        [](QWidget *modal) {
            auto *d = qobject_cast<TFoSetupAx *>(modal);
            ASSERT_NE(d, nullptr);
            auto *step = d->findChild<QWidget *>(QStringLiteral("EDInc"));
            ASSERT_NE(step, nullptr);
            QLineEdit *line = step->findChild<QLineEdit *>();
            ASSERT_NE(line, nullptr);
            line->setFocus();
            line->selectAll();
            QTest::keyClicks(line, QStringLiteral("0,5"));
            QTest::qWait(700);
            QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("BitBtn2")), Qt::LeftButton);
        },
        15000);
    currents->refresh();
    const QRect plot = currents->plotRect();
    QTest::mouseClick(currents->canvas(), Qt::LeftButton, {}, QPoint(plot.center().x(), plot.bottom() + 2));
    ASSERT_EQ(currents->bottomAxis()->increment(), 0.5);
    currents->refresh();
    ASSERT_EQ(currents->bottomAxis()->drawnTickLabels().size(), 20);

    // "Charteinstellung ändern" from the pop-up menu, time stamps ticked, "zurück"
    openChartSettings(currents);
    ASSERT_FALSE(HasFatalFailure());
    TFoSetupCharts *d = Links->SetupCharts;
    auto *stamps = d->findChild<QCheckBox *>(QStringLiteral("EDZT"));
    ASSERT_NE(stamps, nullptr);
    QTest::mouseClick(stamps, Qt::LeftButton, {}, QPoint(8, stamps->height() / 2));
    QTest::qWait(30);
    QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("BitBtn2")), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([d] { return !d->isVisible(); }, 3000));
    ASSERT_TRUE(W->Settings.Zeitspempel);

    for (ChartView *c : stacked()) {
        SCOPED_TRACE(c->objectName().toStdString());
        EXPECT_TRUE(c->bottomAxis()->isDateTime());
        EXPECT_EQ(c->bottomAxis()->increment(), 0.0) << "the chart chooses the step";
        EXPECT_EQ(c->bottomAxis()->calcIncrement(), currents->bottomAxis()->calcIncrement());
    }
    currents->refresh();
    const QStringList labels = currents->bottomAxis()->drawnTickLabels();
    EXPECT_GE(labels.size(), 4) << labels.join(u' ').toStdString();
    EXPECT_TRUE(SaveScreenshot(W.get(), QStringLiteral("evaluation_time_stamps_after_step")));
}
