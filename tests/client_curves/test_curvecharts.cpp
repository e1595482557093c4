// The curve chart set both programs show: series bound by title whatever order a chart file holds, chart
// files with other series refused and logged, curve colours readable on every chart background, the two
// drawing policies, and axis labels that never repeat. Real chart files in a temporary folder.

#include "curvecharts.h"
#include "curvehost.h"
#include "xrlib_log.h"
#include "xrlib_str.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// Builds the path of a saved chart definition in Configpath. The name is the chart's object name,
// so "TK_chart" gives the TK_chart.tee file that the refusal log line names.
QString chartFile(const QString &name)
{
    return Configpath + QLatin1Char('/') + name + QStringLiteral(".tee");
}

// Two named charts and the set over them, as a program's window holds them.
struct TChartPair
{
    // The object names are set before setUpSeries because the chart files are found under those
    // names, the same strings chartFile uses. A pair built after another pair saved its charts
    // therefore loads those saved files.
    TChartPair()
    {
        Temp.setObjectName(QStringLiteral("TK_chart"));
        Transfer.setObjectName(QStringLiteral("VK_Chart"));
        Temp.resize(700, 420);
        Transfer.resize(700, 420);
        Charts.applyStyle(TCurveChartStyle{});
        Charts.setUpSeries();
    }
    // Temp and Transfer are declared before Charts. They are built before Charts takes their
    // addresses and destroyed after it.
    ChartView Temp;
    ChartView Transfer;
    TCurveCharts Charts{&Temp, &Transfer};
};

QString logText()
{
    // Queued entries reach the files only after FlushLog. Without it the checks could miss the
    // newest lines.
    FlushLog();
    QString all;
    const QDir dir(CommonAppPath);
    // Every *.Log file in the folder is read and joined, so the checks do not depend on which file
    // the entry went to.
    for (const QString &name : dir.entryList({QStringLiteral("*.Log")}, QDir::Files)) {
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            all += QString::fromLatin1(f.readAll());
    }
    return all;
}

// Each channel is linearised, the channels are weighted 0.2126/0.7152/0.0722, and then the lighter
// luminance plus 0.05 is divided by the darker plus 0.05. Black on white gives (1 + 0.05) / (0 +
// 0.05) = 21, and equal colours give 1.
double contrast(const QColor &a, const QColor &b)
{
    auto lum = [](const QColor &c) {
        auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
    };
    const double la = lum(a), lb = lum(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

class CurveChartsTest : public testing::Test
{
protected:
    // Each test starts a fresh program environment. A failed start ends the test with the
    // environment's error text.
    void SetUp() override { ASSERT_TRUE(Env.start({}, false)) << Env.Error.toStdString(); }
    TProgramTestEnv Env;
};

} // namespace

TEST_F(CurveChartsTest, ReorderedChartFilesStillBindEveryChannelToItsOwnCurves)
{
    {
        // This pair lives in an inner scope and is destroyed after saving. The pair built below
        // must therefore get the edited order and settings from the files.
        TChartPair first;
        // What the chart editor can do: reorder series and change their settings.
        first.Temp.moveSeries(0, 35); // TFalling_01 to the end
        first.Temp.moveSeries(0, 10);
        first.Charts.falling(1)->setLineWidth(3);
        // Nine moves of the front transfer series to positions 17, 16 and so on down to 9 scramble
        // the transfer order.
        for (int k = 0; k < 9; ++k)
            first.Transfer.moveSeries(0, 17 - k);
        first.Charts.transfer(7)->setColor(QColor(0x12, 0x34, 0x56));
        // Both files are written in the edited order. The pair built next must find each series by
        // its title, not by its position.
        ASSERT_TRUE(first.Charts.saveChartFile(&first.Temp));
        ASSERT_TRUE(first.Charts.saveChartFile(&first.Transfer));
    }
    TChartPair pair;
    // The loaded order differs from the built one, which shows that the accessors below go by
    // title.
    EXPECT_NE(pair.Temp.series(0)->title(), QStringLiteral("TFalling_01")) << "the file's order is kept";
    for (int i = 1; i <= ChannelCount; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(pair.Charts.falling(i) && pair.Charts.rising(i) && pair.Charts.transfer(i));
        EXPECT_EQ(pair.Charts.falling(i)->title(), TCurveCharts::FallingTitle(i));
        EXPECT_EQ(pair.Charts.rising(i)->title(), TCurveCharts::RisingTitle(i));
        EXPECT_EQ(pair.Charts.transfer(i)->title(), TCurveCharts::TransferTitle(i));
    }
    // Settings saved with a series travel with it, so line width and colour come back on the same
    // channel after the reorder.
    EXPECT_EQ(pair.Charts.falling(1)->lineWidth(), 3);
    EXPECT_EQ(pair.Charts.transfer(7)->color(), QColor(0x12, 0x34, 0x56));

    // Drawn curves land in the channel's own series.
    MakeCurrent(FullOrder(5, QStringLiteral("R-1")));
    ClearCurves();
    // The point is stored as x/y from the last two arguments. (1, 33.0, 100.0) shows as
    // "100.000/33.000" in channel 1's series.
    AddCurvePoint(1, 33.0, 100.0);
    AddCurvePoint(7, 77.0, 700.0);
    pair.Charts.drawTempSeries(CurveKindFalling, TCurveDrawOptions{});
    pair.Charts.drawTransferSeries(TCurveDrawOptions{});
    EXPECT_EQ(SeriesPoints(pair.Charts.falling(1)), QStringList{QStringLiteral("100.000/33.000")});
    EXPECT_EQ(SeriesPoints(pair.Charts.transfer(7)), QStringList{QStringLiteral("700.000/77.000")});
    // Channel 2 had no points. A point drawn into the wrong series would show up here.
    EXPECT_EQ(pair.Charts.transfer(2)->count(), 0);
}

TEST_F(CurveChartsTest, ChartFilesWithOtherSeriesAreRefusedAndLogged)
{
    // Each case edits a correct temperature chart file before it is loaded.
    const struct
    {
        const char *name;
        // edit changes a freshly built temperature chart. why is text that the refusal's log entry
        // must contain.
        std::function<void(ChartView &)> edit;
        const char *why;
    } cases[] = {
        {"one series fewer",
         [](ChartView &c) {
             // Rebuilds the chart without RisingTitle(9), which leaves 35 series.
             c.clearChart();
             for (int i = 1; i <= ChannelCount; ++i) {
                 c.addSeries(ChartSeriesKind::Line)->setTitle(TCurveCharts::FallingTitle(i));
                 if (i != 9)
                     c.addSeries(ChartSeriesKind::Line)->setTitle(TCurveCharts::RisingTitle(i));
             }
         },
         "35 statt 36"},
        {"one series more",
         [](ChartView &c) { c.addSeries(ChartSeriesKind::Line)->setTitle(QStringLiteral("Extra")); },
         "37 statt 36"},
        {"a renamed series", [](ChartView &c) { c.series(4)->setTitle(QStringLiteral("Kanal 3")); },
         "fremde Reihe"},
        {"a title twice", [](ChartView &c) { c.series(4)->setTitle(TCurveCharts::RisingTitle(1)); },
         "doppelt"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        {
            TChartPair source;
            c.edit(source.Temp);
            // The edited chart is saved under the temperature chart's file name, so the next pair
            // tries to load it.
            ASSERT_TRUE(source.Temp.saveDefinition(chartFile(QStringLiteral("TK_chart"))));
        }
        TChartPair pair;
        // A refused file leaves the built layout of 36 series, with each channel's falling and
        // rising series side by side. Channel i sits at 2(i−1) and 2(i−1)+1; channel 3, for
        // example, is at 4 and 5.
        ASSERT_EQ(pair.Temp.seriesCount(), 36);
        for (int i = 1; i <= ChannelCount; ++i) {
            EXPECT_EQ(pair.Temp.series(2 * (i - 1))->title(), TCurveCharts::FallingTitle(i));
            EXPECT_EQ(pair.Charts.rising(i), pair.Temp.series(2 * (i - 1) + 1));
        }
        const QString log = logText();
        EXPECT_TRUE(log.contains(QStringLiteral("TK_chart.tee nicht geladen")))
            << log.right(400).toStdString();
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.why))) << log.right(400).toStdString();
    }
    // A transfer series of the wrong kind is refused as well.
    {
        TChartPair source;
        // Rebuilt with plain Line series under the correct titles, so only the series kind differs
        // from the built transfer chart.
        source.Transfer.clearChart();
        for (int i = 1; i <= ChannelCount; ++i)
            source.Transfer.addSeries(ChartSeriesKind::Line)->setTitle(TCurveCharts::TransferTitle(i));
        ASSERT_TRUE(source.Transfer.saveDefinition(chartFile(QStringLiteral("VK_Chart"))));
    }
    TChartPair pair;
    // The loaded transfer series still has the HorizLine kind, which shows that the Line file was
    // not taken.
    EXPECT_EQ(pair.Charts.transfer(1)->kind(), ChartSeriesKind::HorizLine);
}

TEST_F(CurveChartsTest, CurveColoursStayReadableOnEveryChartBackground)
{
    TCurveChartStyle evaluation;
    evaluation.TempPanel = QColor(128, 255, 128);
    evaluation.TransferPanel = QColor(255, 255, 0);
    // The backgrounds are both panel colours of the default style and both of the evaluation style
    // set above.
    const QColor backgrounds[] = {TCurveChartStyle{}.TempPanel, TCurveChartStyle{}.TransferPanel,
                                  evaluation.TempPanel, evaluation.TransferPanel};
    QSet<QRgb> seen;
    for (int i = 1; i <= ChannelCount; ++i) {
        // ChannelColours is zero-based, so channel i uses entry i−1.
        const QColor c = TCurveCharts::ChannelColours()[size_t(i - 1)];
        seen.insert(c.rgb());
        for (const QColor &bg : backgrounds) {
            EXPECT_NE(c, bg) << "channel " << i;
            // A ratio below 2.0 fails the channel on that background.
            EXPECT_GE(contrast(c, bg), 2.0) << "channel " << i << " on " << bg.name().toStdString();
        }
    }
    // A set keeps each rgb value once. Any colour used twice would make the size smaller than
    // ChannelCount.
    EXPECT_EQ(seen.size(), ChannelCount) << "every channel has a colour of its own";

    TChartPair pair;
    // Both directions of channel 5 take entry 4.
    EXPECT_EQ(pair.Charts.falling(5)->color(), TCurveCharts::ChannelColours()[4]);
    EXPECT_EQ(pair.Charts.rising(5)->color(), pair.Charts.falling(5)->color());
}

TEST_F(CurveChartsTest, DrawingPoliciesOfTheTwoPrograms)
{
    TChartPair pair;
    TVersuchskopf order = FullOrder(9, QStringLiteral("P-1"));
    // Leaves channel 3 unused in the order, as the checks on rising(3) and transfer(3) expect.
    order.ChannelUsedFlags[3] = false;
    MakeCurrent(order);
    ClearCurves();
    // Channel i gets one point at x = 100·i, y = 20 + i, so every channel has something to draw.
    for (int i = 1; i <= ChannelCount; ++i)
        AddCurvePoint(i, 20.0 + i, 100.0 * i);
    TChannelChoice choice;
    choice.fill(true);
    // Channel 2 is taken out of the choice, as the inactive rising(2) and transfer(2) below
    // expect.
    choice[2] = false;

    // Client: used channels only, drawn series shown by the channel choice.
    TCurveDrawOptions client;
    client.Selection = &choice;
    // Client drawing fills rising(1). rising(2) is drawn but hidden because it is not chosen, and
    // rising(3) is emptied because the order does not use it.
    pair.Charts.drawTempSeries(CurveKindRising, client);
    EXPECT_EQ(pair.Charts.rising(1)->count(), 1);
    EXPECT_FALSE(pair.Charts.rising(2)->isActive());
    EXPECT_EQ(pair.Charts.rising(3)->count(), 0) << "a channel the order does not use is emptied";
    EXPECT_EQ(pair.Charts.falling(1)->count(), 0) << "the other direction is untouched";

    // Evaluation: every channel, visibility left to the selection step.
    TCurveDrawOptions evaluation;
    // With OnlyUsedChannels off, unused channel 3 is drawn as well. Without a Selection, channel 2
    // stays active.
    evaluation.OnlyUsedChannels = false;
    pair.Charts.drawTempSeries(CurveKindFalling, evaluation);
    EXPECT_EQ(pair.Charts.falling(3)->count(), 1);
    EXPECT_TRUE(pair.Charts.falling(2)->isActive());

    // Transfer: an unused channel keeps what it shows.
    pair.Charts.transfer(3)->addXY(1, 2);
    pair.Charts.drawTransferSeries(client);
    EXPECT_EQ(SeriesPoints(pair.Charts.transfer(3)), QStringList{QStringLiteral("1.000/2.000")});
    EXPECT_EQ(pair.Charts.transfer(4)->count(), 1);

    // After this call falling(1) is hidden and rising(1) shown, while the channel choice still
    // hides channel 2's transfer series.
    pair.Charts.applySelection(choice, true, false);
    EXPECT_FALSE(pair.Charts.falling(1)->isActive());
    EXPECT_TRUE(pair.Charts.rising(1)->isActive());
    EXPECT_FALSE(pair.Charts.transfer(2)->isActive());
    pair.Charts.setTransferLogarithmic(true);
    EXPECT_TRUE(pair.Transfer.leftAxis()->logarithmic());

    // clear removes all series, so the accessors return nullptr. Drawing afterwards must then do
    // nothing.
    pair.Charts.clear();
    EXPECT_EQ(pair.Charts.falling(1), nullptr);
    EXPECT_EQ(pair.Temp.seriesCount(), 0);
    pair.Charts.drawTempSeries(CurveKindFalling, evaluation); // nothing left to draw into, no crash
}

TEST_F(CurveChartsTest, MissingRisingFileEmptiesOneOrBothDirectionsAsAsked)
{
    TChartPair pair;
    MakeCurrent(FullOrder(4, QStringLiteral("M-1")));
    // Only the falling file with number 2 exists, so the rising and transfer files are missing.
    WriteCurveFile(QStringLiteral("M-1"), CurveKindFalling, 2, QByteArray("1;30,5;250\r\n"));
    const struct
    {
        bool ownKindOnly;
        int fallingPoints;
    } cases[] = {{true, 1}, {false, 0}};
    for (const auto &c : cases) {
        TCurveLoadOptions options;
        options.MissingTempFileEmptiesOwnKindOnly = c.ownKindOnly;
        options.Draw.OnlyUsedChannels = false;
        // The result flags report which files were read: falling yes, rising and transfer no.
        const TCurveLoadResult r = pair.Charts.loadCurveFiles(QStringLiteral("M-1"), 2, 1, options);
        EXPECT_TRUE(r.Falling);
        EXPECT_FALSE(r.Rising);
        EXPECT_FALSE(r.Transfer);
        EXPECT_EQ(pair.Charts.falling(1)->count(), c.fallingPoints) << c.ownKindOnly;
    }
    // A damaged file: with a handler the readable points show and the file is named; without, the
    // error reaches the caller.
    WriteCurveFile(QStringLiteral("M-1"), CurveKindTransfer, 1, QByteArray("1;5,5;300\r\n1;x;y\r\n"));
    // The second line "1;x;y" cannot be read, but the first still gives a point.
    QStringList bad;
    TCurveLoadOptions options;
    options.BadFile = [&bad](const QString &t) { bad << t; };
    // With BadFile set, the error goes to the handler once and loading continues.
    pair.Charts.loadCurveFiles(QStringLiteral("M-1"), 2, 1, options);
    ASSERT_EQ(bad.size(), 1);
    EXPECT_TRUE(bad[0].contains(QStringLiteral("Kurvendatei fehlerhaft"))) << bad[0].toStdString();
    EXPECT_EQ(pair.Charts.transfer(1)->count(), 1);
    // Without a handler, the same damaged file makes loadCurveFiles throw.
    EXPECT_ANY_THROW(pair.Charts.loadCurveFiles(QStringLiteral("M-1"), 2, 1, TCurveLoadOptions{}));
}

TEST_F(CurveChartsTest, AxisLabelsNeverRepeat)
{
    // Set before the pair is built, so the axis labels use a comma.
    SetDecimalSeparator(QLatin1Char(','));
    TChartPair pair;
    MakeCurrent(FullOrder(3, QStringLiteral("A-1")));
    ClearCurves();
    // A temperature curve that barely moves: 30,00 to 30,09 °C.
    for (int j = 0; j < 10; ++j)
        AddCurvePoint(1, 30.0 + 0.01 * j, 5000.0 + 10 * j);
    // Ten falling points from 30.00 to 30.09 over x from 5000 to 5090 give a left axis with a very
    // small span.
    pair.Charts.drawTempSeries(CurveKindFalling, TCurveDrawOptions{});
    // Transfer points closer together than the labels show.
    ClearCurves();
    for (int j = 0; j < 10; ++j)
        AddCurvePoint(2, 1.0 + 0.01 * j, 6000.0 + 10 * j);
    pair.Charts.drawTransferSeries(TCurveDrawOptions{});
    // The transfer axis is set to linear for the close values 1.00 to 1.09.
    pair.Charts.setTransferLogarithmic(false);
    pair.Temp.show();
    pair.Transfer.show();
    // The charts are shown and refreshed, and the event loop is run, so drawnTickLabels reports
    // the labels of an actual drawing.
    pair.Temp.refresh();
    pair.Transfer.refresh();
    QCoreApplication::processEvents();
    // Screenshots go under the build folder, and mkpath creates the folder when it is absent.
    const QString folder = QStringLiteral(ZARV_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(pair.Temp.saveToPng(folder + QStringLiteral("/curvecharts_flat_temperature.png")));
    EXPECT_TRUE(pair.Transfer.saveToPng(folder + QStringLiteral("/curvecharts_close_transfer.png")));
    for (ChartAxis *axis : {pair.Temp.leftAxis(), pair.Temp.bottomAxis(), pair.Transfer.leftAxis()}) {
        const QStringList labels = axis->drawnTickLabels();
        EXPECT_FALSE(labels.isEmpty());
        // Only neighbours are compared. Two equal labels in a row, such as the same rounded value
        // at two ticks finer than the shown digits, fail.
        for (int k = 1; k < labels.size(); ++k)
            EXPECT_NE(labels[k], labels[k - 1]) << labels.join(QLatin1Char(' ')).toStdString();
    }
}
