// The curve capture's own behaviour without a stand: series and chart files, the channel panel, loading
// and drawing curve files, the checks of a start and the index question.

#include "curvehost.h"

#include "chartdefinition.h"
#include "currencyedit.h"
#include "xrlib_str.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

namespace {

// Fixture for the tests without a stand. SetUp starts the test environment with its second
// argument false, where the stand tests pass true. When the start fails, it stops the test at once
// and shows the environment's error text.
class CurveCaptureTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(Env.start({}, false)) << Env.Error.toStdString(); }
    // Holds the message sinks the tests check: Env.Sink.Errors and Env.Sink.Infos.
    TProgramTestEnv Env;
};

// Builds the chart definition path from the global Configpath at each call, so changing Configpath
// changes the result. For example, "TK_chart" gives Configpath + "/TK_chart.tee".
QString chartFile(const QString &name)
{
    return Configpath + QLatin1Char('/') + name + QStringLiteral(".tee");
}

// Overwrites the file with exactly the given bytes, so an empty array leaves an empty file. The
// ASSERT only returns from this helper; the calling test goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Answers the next modal dialog that opens (bounded: gives up after five seconds).
void AnswerNextDialog(std::function<void(QMessageBox *)> answer, bool *seen)
{
    // The timer and the clock live on the heap because the click that opens a modal box blocks in
    // the box's own event loop. Only a timer armed before that click can reach the box, and the
    // lambda frees both itself.
    auto *timer = new QTimer;
    auto *clock = new QElapsedTimer;
    clock->start();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, clock, answer, seen] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box && box->isVisible()) {
            *seen = true;
            // The timer is stopped before the answer runs, so a box is answered once; the stopped
            // timer then makes the cleanup below run in the same tick.
            timer->stop();
            answer(box);
        }
        // Cleanup runs either right after an answer or after five seconds without any box. In the
        // second case seen stays false, which the tests check.
        if (!timer->isActive() || clock->elapsed() > 5000) {
            timer->stop();
            timer->deleteLater();
            delete clock;
        }
    });
    timer->start();
}

// Compares button texts with the '&' mnemonic markers removed, so "&OK" matches "OK". Gives
// nullptr when no button has that text.
QPushButton *buttonOf(QMessageBox *box, const QString &text)
{
    for (QAbstractButton *b : box->buttons())
        if (b->text().remove(QLatin1Char('&')) == text)
            return qobject_cast<QPushButton *>(b);
    return nullptr;
}

} // namespace

// TK_chart holds two series per channel: falling at position 2(i-1) and rising right after it.
// VK_Chart holds one per channel at i-1. For channel 3 that is positions 4 and 5 in TK_chart and
// position 2 in VK_Chart.
TEST_F(CurveCaptureTest, CreatesTheSeriesInChannelOrderWithMarkers)
{
    TCurveHost host;
    TCurveCapture &c = *host.Curves;
    ASSERT_EQ(host.find<ChartView>("TK_chart")->seriesCount(), 36);
    ASSERT_EQ(host.find<ChartView>("VK_Chart")->seriesCount(), 18);
    for (int i = 1; i <= 18; ++i) {
        // Two-digit channel numbers, as in the expected titles "TFalling_01" to "TFalling_18".
        const QString nn = IntToStrZero(i, 2);
        EXPECT_EQ(host.find<ChartView>("TK_chart")->series(2 * (i - 1))->title(),
                  QStringLiteral("TFalling_") + nn);
        EXPECT_EQ(host.find<ChartView>("TK_chart")->series(2 * (i - 1) + 1)->title(),
                  QStringLiteral("TRising_") + nn);
        EXPECT_EQ(host.find<ChartView>("VK_Chart")->series(i - 1)->title(), QStringLiteral("Vge(th)_") + nn);
        // The Ser_ arrays are indexed by channel from 1 to 18 and must point at the very series
        // objects the charts hold.
        EXPECT_EQ(c.Ser_TFalling[i], host.find<ChartView>("TK_chart")->series(2 * (i - 1)));
        EXPECT_EQ(c.Ser_TRising[i], host.find<ChartView>("TK_chart")->series(2 * (i - 1) + 1));
        EXPECT_EQ(c.Ser_Vge[i], host.find<ChartView>("VK_Chart")->series(i - 1));
        for (ChartSeries *s : {c.Ser_TFalling[i], c.Ser_TRising[i], c.Ser_Vge[i]}) {
            EXPECT_TRUE(s->pointerVisible());
            EXPECT_EQ(s->pointerSize(), 2);
            EXPECT_TRUE(s->isActive());
            EXPECT_FALSE(s->stairs());
        }
        EXPECT_EQ(c.Ser_TFalling[i]->kind(), ChartSeriesKind::Line);
        EXPECT_EQ(c.Ser_Vge[i]->kind(), ChartSeriesKind::HorizLine);
        EXPECT_TRUE(c.ChannelSelected[i]);
    }
    // The axis titles give the units: temperature curves take millivolts on X and degrees on Y,
    // and transfer curves take µA on Y.
    EXPECT_EQ(host.find<ChartView>("TK_chart")->bottomAxis()->title(), QStringLiteral("[mV]"));
    EXPECT_EQ(host.find<ChartView>("TK_chart")->leftAxis()->title(), QStringLiteral("[°C]"));
    EXPECT_EQ(host.find<ChartView>("VK_Chart")->leftAxis()->title(), QStringLiteral("[µA]"));
    EXPECT_TRUE(host.find<ChartView>("TK_chart")->zoomWithShift());
    // VGethKurve_log defaults to true: both switches and the logarithmic axis.
    EXPECT_TRUE(host.find<QCheckBox>("Check_VKLog_aufnahme")->isChecked());
    EXPECT_TRUE(host.find<QCheckBox>("check_VKLog_darstellung")->isChecked());
    EXPECT_TRUE(host.find<ChartView>("VK_Chart")->leftAxis()->logarithmic());
}

// The chart file written by the first host is read when the second host is built; the inner braces
// destroy the first host before that.
TEST_F(CurveCaptureTest, ChartFileReplacesTheSeriesAndBindsThemByTitle)
{
    {
        TCurveHost first;
        // What the editor can do: reorder the series and change their settings.
        first.find<ChartView>("TK_chart")->moveSeries(0, 35);
        first.find<ChartView>("TK_chart")->series(0)->setLineWidth(3);
        ASSERT_TRUE(first.find<ChartView>("TK_chart")->saveDefinition(chartFile(QStringLiteral("TK_chart"))));
    }
    TCurveHost host;
    TCurveCapture &c = *host.Curves;
    ASSERT_EQ(host.find<ChartView>("TK_chart")->seriesCount(), 36);
    // Position 0 now holds the file's first series (the former "TRising_01"), yet every channel keeps
    // its own curves: the edited series is still channel 1's rising curve.
    EXPECT_EQ(host.find<ChartView>("TK_chart")->series(0)->title(), QStringLiteral("TRising_01"));
    EXPECT_EQ(c.Ser_TFalling[1]->title(), QStringLiteral("TFalling_01"));
    // Series are bound by title, not by position: TFalling_01 is found at the last position, where
    // the file put it.
    EXPECT_EQ(c.Ser_TFalling[1], host.find<ChartView>("TK_chart")->series(35));
    EXPECT_EQ(c.Ser_TRising[1]->lineWidth(), 3);
    EXPECT_EQ(c.Ser_TRising[18]->title(), QStringLiteral("TRising_18"));
}

// Each case writes one kind of unusable content as the TK chart file and expects the 36 series
// built at construction, with their titles.
TEST_F(CurveCaptureTest, UnusableChartFilesKeepTheCreatedSeries)
{
    QByteArray valid;
    {
        TCurveHost first;
        ASSERT_TRUE(first.find<ChartView>("TK_chart")->saveDefinition(chartFile(QStringLiteral("TK_chart"))));
        QFile f(chartFile(QStringLiteral("TK_chart")));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        valid = f.readAll();
        ASSERT_TRUE(first.find<ChartView>("VK_Chart")->saveDefinition(chartFile(QStringLiteral("VK_Chart"))));
    }
    QByteArray vkFile;
    {
        QFile f(chartFile(QStringLiteral("VK_Chart")));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        vkFile = f.readAll();
    }
    QByteArray fewer;
    {
        // A chart with the same object name but only ten series titled X0 to X9 gives a
        // well-formed file that holds none of the expected titles.
        ChartView small;
        small.setObjectName(QStringLiteral("TK_chart"));
        for (int i = 0; i < 10; ++i)
            small.addSeries(ChartSeriesKind::Line)->setTitle(QStringLiteral("X%1").arg(i));
        ASSERT_TRUE(small.saveDefinition(chartFile(QStringLiteral("small"))));
        QFile f(chartFile(QStringLiteral("small")));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        fewer = f.readAll();
    }
    // In the "other chart" case, VK_Chart's own file with its 18 transfer series is written under
    // TK_chart's name.
    const std::pair<const char *, QByteArray> cases[] = {
        {"empty", QByteArray()},
        {"truncated", valid.left(valid.size() / 2)},
        {"junk", QByteArray("\x01\x02 no chart here\r\n")},
        {"other chart", vkFile},
        {"fewer series", fewer},
    };
    for (const auto &[name, content] : cases) {
        SCOPED_TRACE(name);
        // Removing the VK file means each case tests only the TK file's content.
        QFile::remove(chartFile(QStringLiteral("VK_Chart")));
        writeFile(chartFile(QStringLiteral("TK_chart")), content);
        TCurveHost host;
        ASSERT_EQ(host.find<ChartView>("TK_chart")->seriesCount(), 36);
        EXPECT_EQ(host.Curves->Ser_TFalling[1]->title(), QStringLiteral("TFalling_01"));
        EXPECT_EQ(host.Curves->Ser_TRising[18]->title(), QStringLiteral("TRising_18"));
    }
}

TEST_F(CurveCaptureTest, ChannelPanelToggleAllOnAllOff)
{
    TCurveHost host;
    TCurveCapture &c = *host.Curves;
    host.show();
    auto item = [&](int ch) { return host.find<QListWidget>("Kanaele")->item(ch - 1); };

    // A user's click is a check change that is not blocked.
    host.find<QCheckBox>("togglemode")->setChecked(true);
    host.click("Button3");
    // With togglemode on, a check change on one item gives every other channel the opposite state.
    // Checking 5 leaves only channel 5 selected; unchecking it leaves all but 5.
    item(5)->setCheckState(Qt::Checked);
    for (int i = 1; i <= 18; ++i)
        EXPECT_EQ(c.ChannelSelected[i], i == 5) << i;
    item(5)->setCheckState(Qt::Unchecked);
    for (int i = 1; i <= 18; ++i)
        EXPECT_EQ(c.ChannelSelected[i], i != 5) << i;
    // The channel choice reaches the series at once: channel 5's transfer series is hidden and
    // channel 6's is shown.
    EXPECT_FALSE(c.Ser_Vge[5]->isActive());
    EXPECT_TRUE(c.Ser_Vge[6]->isActive());

    // A click on a direction changes no channel; unchecking "steigend" hides every rising series.
    host.find<QListWidget>("Check_Tempkurve")->item(0)->setCheckState(Qt::Unchecked);
    for (int i = 1; i <= 18; ++i) {
        EXPECT_EQ(c.ChannelSelected[i], i != 5) << i;
        EXPECT_FALSE(c.Ser_TRising[i]->isActive());
        // The falling series still follow the channel choice, so only channel 5's stays hidden.
        EXPECT_EQ(c.Ser_TFalling[i]->isActive(), i != 5);
    }

    // Flags changes (a channel disabled for the order) are no click.
    host.find<QCheckBox>("togglemode")->setChecked(false);
    item(7)->setFlags(item(7)->flags() & ~Qt::ItemIsEnabled);
    EXPECT_TRUE(c.ChannelSelected[7]);

    // With togglemode off, Button3 deselects every channel and hides its transfer and falling
    // series.
    host.click("Button3");
    for (int i = 1; i <= 18; ++i) {
        EXPECT_FALSE(c.ChannelSelected[i]);
        EXPECT_FALSE(c.Ser_Vge[i]->isActive());
        EXPECT_FALSE(c.Ser_TFalling[i]->isActive());
    }
    // Button4 selects every channel again, including item 7, whose ItemIsEnabled flag was removed.
    host.click("Button4");
    for (int i = 1; i <= 18; ++i) {
        EXPECT_TRUE(c.ChannelSelected[i]);
        EXPECT_EQ(item(i)->checkState(), Qt::Checked) << "disabled items are checked too";
        EXPECT_TRUE(c.Ser_Vge[i]->isActive());
    }
}

// Switching tabs must run the tab handlers. The channel panel shows on both curve tabs, while the
// direction list and its label show only on the TK tab. LastTabSheet records every tab, curve tab
// or not.
TEST_F(CurveCaptureTest, TabHandlersShowThePanelAndRememberTheSheet)
{
    TCurveHost host;
    host.show();
    TCurveCapture &c = *host.Curves;
    host.Tabs->setCurrentWidget(c.TAB_TK);
    EXPECT_TRUE(c.DUT_Panel->isVisible());
    EXPECT_TRUE(host.find<QListWidget>("Check_Tempkurve")->isVisible());
    EXPECT_EQ(c.LastTabSheet, c.TAB_TK);
    host.Tabs->setCurrentWidget(c.TAB_VK);
    EXPECT_TRUE(c.DUT_Panel->isVisible());
    EXPECT_FALSE(host.find<QListWidget>("Check_Tempkurve")->isVisible());
    EXPECT_FALSE(host.find<QLabel>("Lab_tempkurvenauswahl")->isVisible());
    EXPECT_EQ(c.LastTabSheet, c.TAB_VK);
    host.Tabs->setCurrentWidget(host.LogSheet);
    EXPECT_FALSE(c.DUT_Panel->isVisible());
    EXPECT_EQ(c.LastTabSheet, host.LogSheet);
    host.Tabs->setCurrentWidget(host.RunSheet);
    EXPECT_FALSE(c.DUT_Panel->isVisible());
    EXPECT_EQ(c.LastTabSheet, host.RunSheet);
}

TEST_F(CurveCaptureTest, DrawingAppliesTheChannelChoiceToUsedChannelsOnly)
{
    TCurveHost host;
    TCurveCapture &c = *host.Curves;
    TVersuchskopf order = FullOrder(7, QStringLiteral("A 1"));
    // Channel 3 is marked unused by the order. Below, channel 4 is deselected, rising series 2 and
    // 3 are hidden by hand, and transfer series 3 gets a point before drawing.
    order.ChannelUsedFlags[3] = false;
    MakeCurrent(order);
    c.Ser_TRising[2]->setActive(false);
    c.Ser_TRising[3]->setActive(false);
    c.Ser_Vge[3]->addXY(1, 2);
    c.ChannelSelected[4] = false;
    for (int ch = 1; ch <= 4; ++ch)
        AddCurvePoint(ch, 20.0 + ch, 600.0);
    // This point is added after the 600 point, yet it is drawn first, because the series keeps
    // ascending X.
    AddCurvePoint(1, 30.0, 580.0);
    c.DrawTempSeries(2);
    c.DrawTransferSeries();
    EXPECT_EQ(SeriesPoints(c.Ser_TRising[1]),
              QStringList({QStringLiteral("580.000/30.000"), QStringLiteral("600.000/21.000")}))
        << "kept in ascending X";
    EXPECT_TRUE(c.Ser_TRising[2]->isActive()) << "drawing applies the channel choice";
    EXPECT_FALSE(c.Ser_TRising[3]->isActive()) << "unused channel keeps its visibility";
    EXPECT_EQ(c.Ser_TRising[3]->count(), 0);
    EXPECT_FALSE(c.Ser_TRising[4]->isActive());
    EXPECT_EQ(c.Ser_TFalling[1]->count(), 0) << "kind 2 draws the rising series only";
    EXPECT_EQ(c.Ser_Vge[3]->count(), 1) << "transfer series of an unused channel is left untouched";
    // Channel 5 has no stored points, so its transfer series stays empty.
    EXPECT_EQ(c.Ser_Vge[5]->count(), 0);
    // Kind 0 (no capture running) and other kinds draw nothing.
    c.DrawTempSeries(0);
    c.DrawTempSeries(3);
    // These are still the two points of the kind 2 draw.
    EXPECT_EQ(c.Ser_TRising[1]->count(), 2);
}

TEST_F(CurveCaptureTest, LoadsCurveFilesOfTheCurrentIndices)
{
    const QString number = QStringLiteral("K-77");
    // The curve files are found through the current order's number.
    MakeCurrent(FullOrder(9, number));
    // Junk, channels 0 and 19, an empty last line, "." and "," as decimal marks, scattered channel lines.
    WriteCurveFile(
        number, 2, 1,
        "1;25,000;700,000\r\n0;1;1\r\nhello\r\n19;5;5\r\n2;26.5;690.25\r\n1;35,000;680,000\r\n\r\n");
    // Kind 3 is the transfer file; its two channel 1 lines fill Ser_Vge[1].
    WriteCurveFile(number, 3, 1, "1;0,100;4500,000\r\n1;10,000;4800,000\r\n");
    QByteArray many;
    // Writes 450 lines for channel 4, with X falling from 1000 to 551. That is more than the 400
    // points a series is given.
    for (int j = 0; j < 450; ++j)
        many += "4;" + QByteArray::number(j) + ",000;" + QByteArray::number(1000 - j) + ",000\r\n";
    // Kind 1 at index 2 is a falling file with no rising file beside it.
    WriteCurveFile(number, 1, 2, many);

    TCurveHost host;
    TCurveCapture &c = *host.Curves;
    // Loading uses the indices shown in TK_Index and VK_Index, both 1 here.
    c.LoadCurveFiles();
    // The fields are channel;Y;X, so "1;25,000;700,000" gives "700.000/25.000". The lines for
    // channels 0 and 19, the junk line and the empty line add no points.
    EXPECT_EQ(SeriesPoints(c.Ser_TRising[1]),
              QStringList({QStringLiteral("680.000/35.000"), QStringLiteral("700.000/25.000")}));
    // A dot as decimal mark is read too: "26.5;690.25" gives "690.250/26.500".
    EXPECT_EQ(SeriesPoints(c.Ser_TRising[2]), QStringList({QStringLiteral("690.250/26.500")}));
    EXPECT_EQ(c.Ser_TFalling[1]->count(), 0);
    EXPECT_EQ(c.Ser_Vge[1]->count(), 2);
    // None of the skipped lines counts as an error.
    EXPECT_TRUE(Env.Sink.Errors.isEmpty()) << Env.Sink.Errors.join(QLatin1Char('|')).toStdString();

    // Index 2 has only a falling file (a capture of the falling curve alone): it shows; at most 400 points.
    host.find<QSpinBox>("TK_Index")->setValue(2);
    EXPECT_EQ(c.Ser_TFalling[4]->count(), 400);
    EXPECT_EQ(c.Ser_TRising[1]->count(), 0);
    EXPECT_EQ(c.Ser_Vge[1]->count(), 2) << "the transfer index did not change";
    host.find<QSpinBox>("VK_Index")->setValue(2);
    EXPECT_EQ(c.Ser_Vge[1]->count(), 0) << "missing transfer file";
}

TEST_F(CurveCaptureTest, BrokenCurveFileIsReportedAndTheOtherFilesStillLoad)
{
    const QString number = QStringLiteral("K-78");
    MakeCurrent(FullOrder(9, number));
    // The bad second line ends the reading of this file: the first point is kept, and the third
    // line is not read.
    WriteCurveFile(number, 2, 1, "1;25,000;700,000\r\n1;abc;1\r\n1;30,000;650,000\r\n");
    WriteCurveFile(number, 1, 1, "2;80,000;500,000\r\n");
    TCurveHost host;
    TCurveCapture &c = *host.Curves;
    c.LoadCurveFiles();
    // Exactly one error is expected, naming the rising file of index 1 with its three-digit index.
    ASSERT_EQ(Env.Sink.Errors.size(), 1);
    EXPECT_TRUE(Env.Sink.Errors[0].contains(QStringLiteral("_Temp_rising_001.csv")));
    EXPECT_EQ(c.Ser_TRising[1]->count(), 1) << "the points before the bad line";
    // The falling file still loads after the broken one.
    EXPECT_EQ(c.Ser_TFalling[2]->count(), 1);
}

TEST_F(CurveCaptureTest, NoFileIsLoadedWhileACaptureRuns)
{
    const QString number = QStringLiteral("K-79");
    MakeCurrent(FullOrder(9, number));
    WriteCurveFile(number, 2, 1, "1;25,000;700,000\r\n");
    TCurveHost host;
    TCurveCapture &c = *host.Curves;
    AddCurvePoint(3, 50, 600);
    // CurveMode() returns a reference, so the test can force mode 2, the mode a rising capture
    // has.
    c.CurveMode() = 2;
    c.LoadCurveFiles();
    EXPECT_EQ(CurveStore[3].count, 1) << "the running capture's points stay";
    // The file's channel 1 point reaches neither the store nor the series.
    EXPECT_EQ(CurveStore[1].count, 0);
    EXPECT_EQ(c.Ser_TRising[1]->count(), 0);
}

TEST_F(CurveCaptureTest, StartChecksWithoutAStand)
{
    TCurveHost host;
    TCurveCapture &c = *host.Curves;
    // No current order: nothing at all.
    host.find<QCheckBox>("check_TK_steigend")->setChecked(true);
    host.click("Start_TK");
    host.click("Start_VK");
    // With no current order, both buttons return before changing the mode or the index spin box.
    EXPECT_EQ(c.CurveMode(), 0);
    EXPECT_TRUE(host.find<QSpinBox>("TK_Index")->isEnabled());

    MakeCurrent(FullOrder(11, QStringLiteral("S-1")));
    // With both directions unchecked, the start is refused with an info message and the mode stays
    // 0.
    host.find<QCheckBox>("check_TK_steigend")->setChecked(false);
    host.find<QCheckBox>("Check_TK_Abfallend")->setChecked(false);
    host.click("Start_TK");
    EXPECT_EQ(Env.Sink.Infos,
              QStringList({QStringLiteral("wengistens 1 Methode (steigend/abfallend) muss gewählt sein")}));
    EXPECT_EQ(c.CurveMode(), 0);

    // A device type without a channel mask character is refused before anything changes.
    MakeCurrent(FullOrder(11, QStringLiteral("S-1"), 5));
    host.find<QCheckBox>("Check_TK_Abfallend")->setChecked(true);
    // This point must survive the refused start, which shows that nothing was cleared.
    c.Ser_TFalling[1]->addXY(1, 1);
    host.click("Start_TK");
    host.click("Start_VK");
    // Each of the two buttons adds one refusal to the error panel.
    EXPECT_EQ(host.ErrorPanel, QStringList({TCurveCapture::DeviceTypeRefusalText(5),
                                            TCurveCapture::DeviceTypeRefusalText(5)}));
    EXPECT_EQ(c.CurveMode(), 0);
    EXPECT_EQ(c.Ser_TFalling[1]->count(), 1);

    // Not connected: series emptied, store cleared, spin disabled, settings written; nothing sent.
    MakeCurrent(FullOrder(11, QStringLiteral("S-1")));
    // A stored point that the start must clear.
    AddCurvePoint(1, 5, 5);
    // The value typed here must reach the settings under ZARVClient/Eichkurve_Start.
    host.find<TCurrencyEdit>("ED_TKStart")->setValue(130);
    host.click("Start_TK");
    EXPECT_EQ(c.CurveMode(), 1) << "only the falling curve was chosen";
    EXPECT_EQ(c.Ser_TFalling[1]->count(), 0);
    EXPECT_EQ(CurveStore[1].count, 0);
    EXPECT_FALSE(host.find<QSpinBox>("TK_Index")->isEnabled());
    EXPECT_EQ(IniReadFloat(QStringLiteral("ZARVClient"), QStringLiteral("Eichkurve_Start"), 0), 130.0);

    // Without a stand nothing ends the capture, so the mode is reset by hand before the transfer
    // start.
    c.CurveMode() = 0;
    host.find<QCheckBox>("Check_VKLog_aufnahme")->setChecked(false);
    host.find<QSpinBox>("ED_VkSchritte")->setValue(12);
    host.click("Start_VK");
    // Mode 3 is the transfer capture. Its start writes the step count and the logarithmic switch
    // to the settings.
    EXPECT_EQ(c.CurveMode(), 3);
    EXPECT_FALSE(host.find<QSpinBox>("VK_Index")->isEnabled());
    EXPECT_EQ(IniReadInteger(QStringLiteral("ZARVClient"), QStringLiteral("VGethkurve_Schritte"), 0), 12);
    EXPECT_FALSE(IniReadBool(QStringLiteral("ZARVClient"), QStringLiteral("VGethKurve_log"), true));
}

TEST_F(CurveCaptureTest, IndexQuestionAnsweredByButtonEscapeOrCloseBox)
{
    const QString number = QStringLiteral("Q-5");
    struct Case
    {
        const char *name;
        std::function<void(QMessageBox *)> answer;
        int expectedIndex;
    };
    // Indices 5 and 6 are taken. OK moves on to the next free index, 7; "Überschreiben" keeps 5;
    // Escape and the close box count as OK.
    const Case cases[] = {
        {"OK", [](QMessageBox *b) { buttonOf(b, QStringLiteral("OK"))->click(); }, 7},
        {"Überschreiben", [](QMessageBox *b) { buttonOf(b, QStringLiteral("Überschreiben"))->click(); }, 5},
        {"Escape", [](QMessageBox *b) { QTest::keyClick(b, Qt::Key_Escape); }, 7},
        {"close box", [](QMessageBox *b) { b->close(); }, 7},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // The order is made current before the host is built, and each case gets a fresh host.
        MakeCurrent(FullOrder(12, number));
        TCurveHost host;
        TCurveCapture &c = *host.Curves;
        // Transfer (kind 3) files exist at indices 5 and 6.
        for (int index : {5, 6})
            WriteCurveFile(number, 3, index, "1;1,000;1,000\r\n");
        host.find<QSpinBox>("VK_Index")->setValue(5);
        bool seen = false;
        QString text, caption;
        // The answer is armed before the click, because Start_VK blocks in the question's event
        // loop until the question is answered.
        AnswerNextDialog(
            [&](QMessageBox *b) {
                text = b->text();
                caption = b->windowTitle();
                k.answer(b);
            },
            &seen);
        host.click("Start_VK");
        EXPECT_TRUE(seen);
        EXPECT_EQ(text, TCurveCapture::IndexQuestionText());
        EXPECT_EQ(caption, QStringLiteral("Achtung"));
        EXPECT_EQ(host.find<QSpinBox>("VK_Index")->value(), k.expectedIndex);
        // The capture starts whatever the answer; the mode is reset by hand because no stand ends
        // it.
        EXPECT_EQ(c.CurveMode(), 3);
        c.CurveMode() = 0;
    }
}

TEST_F(CurveCaptureTest, IndexSearchWrapsAndRefusesWhenEveryIndexIsTaken)
{
    const QString number = QStringLiteral("Q-9");
    MakeCurrent(FullOrder(13, number));
    TCurveHost host;
    TCurveCapture &c = *host.Curves;
    // Replacing AskNewIndex with a function that always answers yes skips the dialog and takes the
    // next free index.
    c.AskNewIndex = [] { return true; };
    host.find<QCheckBox>("check_TK_steigend")->setChecked(true);
    host.find<QCheckBox>("Check_TK_Abfallend")->setChecked(true);
    // Both directions: only the rising file counts.
    WriteCurveFile(number, 1, 1, "1;1;1\r\n");
    host.click("Start_TK");
    EXPECT_EQ(host.find<QSpinBox>("TK_Index")->value(), 1);
    // Mode 2: the rising curve goes first when both directions are chosen.
    EXPECT_EQ(c.CurveMode(), 2);
    c.CurveMode() = 0;

    // Rising files now take indices 2 to 999, leaving only 1 free.
    for (int index = 2; index <= 999; ++index)
        WriteCurveFile(number, 2, index, "1;1;1\r\n");
    // The start disabled the spin box; enabling it lets the next start change it.
    host.find<QSpinBox>("TK_Index")->setEnabled(true);
    {
        // The blocker keeps valueChanged from reloading files when the index is set to 998.
        const QSignalBlocker b(host.find<QSpinBox>("TK_Index"));
        host.find<QSpinBox>("TK_Index")->setValue(998);
    }
    // From 998 the search tries 998 and 999, both taken, then wraps around to 1.
    host.click("Start_TK");
    EXPECT_EQ(host.find<QSpinBox>("TK_Index")->value(), 1) << "after 999 the search goes on at 1";

    // Now every index from 1 to 999 has a rising file.
    WriteCurveFile(number, 2, 1, "1;1;1\r\n");
    c.CurveMode() = 0;
    host.find<QSpinBox>("TK_Index")->setEnabled(true);
    // A point that must survive the refused start.
    c.Ser_TRising[1]->addXY(1, 1);
    host.click("Start_TK");
    EXPECT_EQ(c.CurveMode(), 0) << "no capture starts";
    EXPECT_TRUE(host.find<QSpinBox>("TK_Index")->isEnabled());
    EXPECT_EQ(c.Ser_TRising[1]->count(), 1);
    EXPECT_TRUE(Env.Sink.Errors.contains(TCurveCapture::NoFreeIndexText()));
}

TEST_F(CurveCaptureTest, ClosingStopsDrawingBeforeTheChartsAreCleared)
{
    MakeCurrent(FullOrder(14, QStringLiteral("C-1")));
    TCurveHost host;
    TCurveCapture &c = *host.Curves;
    AddCurvePoint(1, 1, 1);
    // FormClose removes every series from both charts.
    c.FormClose();
    EXPECT_EQ(host.find<ChartView>("TK_chart")->seriesCount(), 0);
    EXPECT_EQ(host.find<ChartView>("VK_Chart")->seriesCount(), 0);
    // A reply handled in a wait further down the stack still calls the hooks.
    c.DrawTempSeries(2);
    c.DrawTransferSeries();
    c.RefreshTempChart();
    c.RefreshTransferChart();
    c.UpdateSeriesVisibility();
    c.LoadCurveFiles();
    // Each hook and the start button are called after the close; the test expects no error and no
    // capture to start.
    host.click("Start_TK");
    EXPECT_EQ(c.CurveMode(), 0);
}

TEST_F(CurveCaptureTest, DoubleClickOpensTheEditorAndWritesTheChartFile)
{
    TCurveHost host;
    host.show();
    TCurveCapture &c = *host.Curves;
    host.Tabs->setCurrentWidget(c.TAB_TK);
    // The double click must hit a canvas that is on screen, so the test waits until the chart is
    // visible.
    ASSERT_TRUE(WaitUntil([&] { return host.find<ChartView>("TK_chart")->isVisible(); }, 2000));
    // Unlike AnswerNextDialog, this accepts any modal QDialog and stops as soon as one was seen,
    // or after five seconds.
    auto acceptEditor = [](bool *seen) {
        auto *timer = new QTimer;
        timer->setInterval(10);
        auto *clock = new QElapsedTimer;
        clock->start();
        QObject::connect(timer, &QTimer::timeout, [timer, clock, seen] {
            if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                *seen = true;
                d->accept();
            }
            if (*seen || clock->elapsed() > 5000) {
                timer->stop();
                timer->deleteLater();
                delete clock;
            }
        });
        timer->start();
    };
    bool seen = false;
    acceptEditor(&seen);
    // The editor opens inside the double click's handler, so the timer above is armed first.
    // Accepting the editor writes TK_chart.tee under Configpath.
    QTest::mouseDClick(host.find<ChartView>("TK_chart")->canvas(), Qt::LeftButton, {},
                       host.find<ChartView>("TK_chart")->canvas()->rect().center());
    EXPECT_TRUE(seen);
    EXPECT_TRUE(QFile::exists(chartFile(QStringLiteral("TK_chart"))));
    EXPECT_TRUE(Env.Sink.Errors.isEmpty());

    // A file that cannot be written is reported; the chart keeps its settings.
    const QString saved = Configpath;
    // A folder that does not exist makes the write fail. The editor is accepted inside the double
    // click, so Configpath is restored right after the click.
    Configpath = Configpath + QStringLiteral("/missing/folder");
    seen = false;
    acceptEditor(&seen);
    host.Tabs->setCurrentWidget(c.TAB_VK);
    ChartView *vk = host.find<ChartView>("VK_Chart");
    ASSERT_TRUE(WaitUntil([&] { return vk->isVisible(); }, 2000));
    QTest::mouseDClick(vk->canvas(), Qt::LeftButton, {}, vk->canvas()->rect().center());
    Configpath = saved;
    EXPECT_TRUE(seen);
    ASSERT_EQ(Env.Sink.Errors.size(), 1);
    EXPECT_TRUE(Env.Sink.Errors[0].startsWith(QStringLiteral("Chartdatei kann nicht geschrieben werden")));
    // The failed write leaves VK_Chart with its 18 series.
    EXPECT_EQ(host.find<ChartView>("VK_Chart")->seriesCount(), 18);
}
