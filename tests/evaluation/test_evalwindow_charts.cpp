// The stacked time charts of the evaluation main window on a run that the real client core recorded from
// the stand simulator: zoom following by time, the time-axis mode through the chart settings dialog, the
// curve groups and channel lists, the vertical axes of a first start and the labels of tiny currents.

#include "evalrecordedworld.h"

TEST_F(EvalWindowTest, ZoomInOneChartGivesTheSameTimeRangeInAllThreeAndUndoRestoresThem)
{
    pick(RunNumber);
    // labels of another width on the voltage axis, as a stored axis format gives them
    ui<ChartView>("Chart_U")->customAxis(0)->setLabelFormat(QStringLiteral("#,##0.0000"));
    for (ChartView *c : W->StackedCharts)
        c->refresh();
    // the labels differ in width, the plot areas still start at one x
    EXPECT_EQ(ui<ChartView>("Chart_U")->plotRect().left(), ui<ChartView>("chart_I")->plotRect().left());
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
    EXPECT_TRUE(W->Settings.Zeitspempel);
    EXPECT_FALSE(W->Settings.ZeitspempelChanged);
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
    EXPECT_FALSE(W->Settings.Zeitspempel);
    for (ChartSeries *s : all)
        EXPECT_DOUBLE_EQ(s->xValue(0), W->ValuesZeitStd()[0]) << s->title().toStdString();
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
