/*
 * Checks ChartSeries and ChartAxis inside a ChartView: how each series kind orders its points, how
 * arrays are taken over, automatic and fixed axis ranges, log scaling, where labels go and how
 * they are formatted, and that the curves reach the drawn picture. The fixture sets a comma as the
 * decimal separator before each test, and every expected label is written with it.
 * FormatChartNumber and FormatChartDateTime are tested directly with pattern strings. A
 * parametrised suite checks that records without a time keep their place as gaps, both when the
 * series copies the arrays and when it reads them.
 */
#include "screenshot.h"
#include "testapp.h"

#include "chartformat.h"
#include "chartview.h"
#include "xrlib_str.h"

#include <QDateTime>
#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

class ChartSeriesTest : private TTestAppInit, public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestApp();
        // Every expected label below, such as 1,50, depends on this separator.
        SetDecimalSeparator(u',');
        chart.resize(600, 400);
    }
    ChartView chart;
};

// Reads the X values back in the order the series stores them, which is the order these tests
// check; ys does the same for Y.
static QVector<double> xs(const ChartSeries *s)
{
    QVector<double> v;
    for (int i = 0; i < s->count(); ++i)
        v << s->xValue(i);
    return v;
}
static QVector<double> ys(const ChartSeries *s)
{
    QVector<double> v;
    for (int i = 0; i < s->count(); ++i)
        v << s->yValue(i);
    return v;
}

TEST_F(ChartSeriesTest, LineSeriesKeepsAscendingX)
{
    ChartSeries *s = chart.addSeries(ChartSeriesKind::Line);
    // The points are added out of order, and X = 200 comes twice, to check that the Line kind
    // sorts by X on each addXY and keeps duplicates.
    const double points[][2] = {{300, 1}, {100, 2}, {200, 3}, {50, 4}, {400, 5}, {200, 6}};
    for (const auto &p : points)
        s->addXY(p[0], p[1]);
    EXPECT_EQ(xs(s), (QVector<double>{50, 100, 200, 200, 300, 400}));
    // each Y stays with its X; of the two at 200 both are kept
    EXPECT_EQ(ys(s)[0], 4);
    EXPECT_EQ(ys(s)[1], 2);
    EXPECT_EQ(ys(s)[4], 1);
    // The order of the two points with equal X is not fixed, so either pairing of their Y values
    // passes.
    EXPECT_TRUE((ys(s)[2] == 3 && ys(s)[3] == 6) || (ys(s)[2] == 6 && ys(s)[3] == 3));
}

TEST_F(ChartSeriesTest, HorizLineSeriesKeepsAscendingYAndLeavesXUnsorted)
{
    // The HorizLine kind sorts by Y instead, and each X moves with its Y.
    ChartSeries *s = chart.addSeries(ChartSeriesKind::HorizLine);
    s->addXY(4000, 10.0);
    s->addXY(3000, 0.1);
    s->addXY(5000, 1000.0);
    s->addXY(3500, 1.0);
    EXPECT_EQ(ys(s), (QVector<double>{0.1, 1.0, 10.0, 1000.0}));
    EXPECT_EQ(xs(s), (QVector<double>{3000, 3500, 4000, 5000}));
    s->addXY(1000, 5.0); // a small X in the middle of the Y order stays where its Y puts it
    EXPECT_EQ(xs(s), (QVector<double>{3000, 3500, 1000, 4000, 5000}));
}

TEST_F(ChartSeriesTest, SetPointsOrdersLikeAddXY)
{
    ChartSeries *line = chart.addSeries(ChartSeriesKind::Line);
    ChartSeries *horiz = chart.addSeries(ChartSeriesKind::HorizLine);
    const QVector<double> x{3, 1, 2}, y{30, 20, 10};
    // setPoints sorts the same way repeated addXY calls would. The line sorts by X: (1,20),
    // (2,10), (3,30). The horizontal line sorts by Y: (2,10), (1,20), (3,30).
    line->setPoints(x, y);
    horiz->setPoints(x, y);
    EXPECT_EQ(xs(line), (QVector<double>{1, 2, 3}));
    EXPECT_EQ(ys(line), (QVector<double>{20, 10, 30}));
    EXPECT_EQ(ys(horiz), (QVector<double>{10, 20, 30}));
    EXPECT_EQ(xs(horiz), (QVector<double>{2, 1, 3}));
    line->clear();
    EXPECT_EQ(line->count(), 0);
}

TEST_F(ChartSeriesTest, StairsFromWholeArrays)
{
    ChartSeries *s = chart.addSeries(ChartSeriesKind::FastLine);
    s->setStairs(true);
    const QVector<double> x{0.0, 0.5, 1.0, 1.5, 2.0}, y{1, 2, NAN, 4, 5};
    s->assignValues(y, x, 4, false); // n counts, the arrays may be longer
    ASSERT_EQ(s->count(), 4);
    EXPECT_EQ(xs(s), (QVector<double>{0.0, 0.5, 1.0, 1.5}));
    EXPECT_TRUE(std::isnan(s->yValue(2))); // a NULL stays a gap
    // The last argument of assignValues sets the bottom axis type; false leaves it numeric.
    EXPECT_FALSE(chart.bottomAxis()->isDateTime());

    s->assignValues(y, x, 99, true); // more than the arrays hold is cut to them
    EXPECT_EQ(s->count(), 5);
    // A call with true switches the bottom axis to date-time.
    EXPECT_TRUE(chart.bottomAxis()->isDateTime());
    // n = 0 empties the series.
    s->assignValues(y, x, 0, false);
    EXPECT_EQ(s->count(), 0);
}

TEST_F(ChartSeriesTest, SeriesDefaultsAndMarkers)
{
    ChartSeries *s = chart.addSeries(ChartSeriesKind::Line);
    s->setTitle(QStringLiteral("TFalling_01"));
    s->setPointerVisible(true);
    s->setPointerSize(2);
    s->setColor(QColor(0, 0, 255));
    EXPECT_EQ(s->title(), QStringLiteral("TFalling_01"));
    EXPECT_TRUE(s->isActive());
    EXPECT_FALSE(s->stairs());
    // A first series has index 0 and is drawn against the left and bottom axes by default.
    EXPECT_EQ(s->index(), 0);
    EXPECT_EQ(s->verticalAxis(), chart.leftAxis());
    EXPECT_EQ(s->horizontalAxis(), chart.bottomAxis());
    // A horizontal axis is refused as the vertical axis, and the call returns false. A custom axis
    // is accepted and stored in the settings under its name.
    EXPECT_FALSE(s->setVerticalAxis(chart.bottomAxis()));
    ChartAxis *custom = chart.addCustomAxis();
    EXPECT_TRUE(s->setVerticalAxis(custom));
    EXPECT_EQ(s->settings().VerticalAxis, QStringLiteral("Custom0"));
}

TEST_F(ChartSeriesTest, SetRangeSwitchesAutomaticOff)
{
    ChartAxis *left = chart.leftAxis();
    EXPECT_TRUE(left->automatic());
    left->setMinMax(50, -5); // the smaller value becomes the minimum
    // A range set by hand turns the automatic range off.
    EXPECT_FALSE(left->automatic());
    EXPECT_EQ(left->minimum(), -5);
    EXPECT_EQ(left->maximum(), 50);

    ChartSeries *s = chart.addSeries(ChartSeriesKind::Line);
    s->setPoints({1, 2, 3}, {100, 200, 300});
    chart.refresh();
    EXPECT_EQ(left->minimum(), -5); // a fixed range stays whatever the series hold
    left->setAutomatic(true);
    // Turning automatic back on recomputes the range from the series at once, with no refresh:
    // 100..300.
    EXPECT_EQ(left->minimum(), 100);
    EXPECT_EQ(left->maximum(), 300);
    s->addXY(4, 400);
    chart.refresh();
    EXPECT_EQ(left->maximum(), 400);
    // hidden series do not count for the automatic range
    s->setActive(false);
    ChartSeries *t = chart.addSeries(ChartSeriesKind::Line);
    t->setPoints({1}, {7});
    t->addXY(2, 9);
    chart.refresh();
    // Only t counts now, so its 7 and 9 give the range although s reaches 400.
    EXPECT_EQ(left->minimum(), 7);
    EXPECT_EQ(left->maximum(), 9);
}

TEST_F(ChartSeriesTest, LogarithmicLeftAxis)
{
    ChartAxis *left = chart.leftAxis();
    ChartSeries *s = chart.addSeries(ChartSeriesKind::HorizLine);
    // The zero stays a point of the series, but it has no place on a log scale.
    s->setPoints({3000, 3100, 3200, 3300}, {0, 0.1, 10, 1000});
    left->setLabelFormat(QStringLiteral("0.0"));
    left->setLogarithmic(true);
    chart.show();
    chart.refresh();
    // the zero cannot be drawn on a log scale and is left out of the automatic range
    EXPECT_DOUBLE_EQ(left->minimum(), 0.1);
    EXPECT_DOUBLE_EQ(left->maximum(), 1000);
    const QStringList labels = left->labelTexts();
    for (const QString &decade : {QStringLiteral("0,1"), QStringLiteral("1,0"), QStringLiteral("10,0"),
                                  QStringLiteral("100,0"), QStringLiteral("1000,0")})
        EXPECT_TRUE(labels.contains(decade)) << labels.join(u'|').toStdString();
    // equal ratios take equal distances
    const double d1 = left->valueToPixel(1) - left->valueToPixel(10);
    const double d2 = left->valueToPixel(100) - left->valueToPixel(1000);
    // Within half a pixel, the decade 1..10 takes as much height as 100..1000.
    EXPECT_NEAR(d1, d2, 0.5);
    left->setLogarithmic(false);
    chart.refresh();
    // Back on a linear scale, the zero returns into the range.
    EXPECT_DOUBLE_EQ(left->minimum(), 0);
}

TEST_F(ChartSeriesTest, LabelsAtThePointsValues)
{
    ChartAxis *left = chart.leftAxis();
    ChartSeries *a = chart.addSeries(ChartSeriesKind::Line);
    ChartSeries *b = chart.addSeries(ChartSeriesKind::Line);
    a->setPoints({1, 2, 3}, {1.5, 2.5, 7.25});
    // a point next to another one would only smear its label; a hidden series brings none
    b->setPoints({1, 2}, {2.52, 9.0});
    left->setLabelFormat(QStringLiteral("0.00"));
    left->setMinMax(0, 10);
    left->setLabelsAtPointValues(true);
    chart.show();
    chart.refresh();
    // b's 2,52 lies next to a's 2,50 and brings no label; its 9,00 does. The labels come in
    // ascending order.
    EXPECT_EQ(left->labelTexts(), (QStringList{QStringLiteral("1,50"), QStringLiteral("2,50"),
                                               QStringLiteral("7,25"), QStringLiteral("9,00")}));
    b->setActive(false);
    chart.refresh();
    // With b hidden, its 9,00 label goes as well.
    EXPECT_EQ(left->labelTexts(),
              (QStringList{QStringLiteral("1,50"), QStringLiteral("2,50"), QStringLiteral("7,25")}));
    // the setting goes into the chart definition file and back
    const QString file = QDir::temp().filePath(QStringLiteral("labels_at_points.tee"));
    ASSERT_TRUE(chart.saveDefinition(file));
    left->setLabelsAtPointValues(false);
    // Loading restores the flag that was switched off after saving.
    ASSERT_EQ(chart.loadDefinition(file), ChartDefinitionResult::Loaded);
    EXPECT_TRUE(chart.leftAxis()->labelsAtPointValues());
    QFile::remove(file);
}

TEST_F(ChartSeriesTest, PositionsPutTheRangeIntoABand)
{
    chart.show();
    ChartAxis *left = chart.leftAxis();
    left->setMinMax(0, 100);
    // Start and end are percentages of the plot height. With 25 and 75, a 300-pixel plot puts 100
    // at top+75 and 0 at top+225.
    left->setStartPosition(25);
    left->setEndPosition(75);
    chart.refresh();
    const QRect plot = chart.plotRect();
    EXPECT_NEAR(left->valueToPixel(100), plot.top() + plot.height() * 0.25, 1.0);
    EXPECT_NEAR(left->valueToPixel(0), plot.top() + plot.height() * 0.75, 1.0);
    EXPECT_EQ(left->minimum(), 0);
    for (const QString &label : left->labelTexts()) {
        // The labels are parsed in a way that accepts the comma, and each must lie inside 0..100.
        const double v = StrToFloatTolerant(label);
        EXPECT_TRUE(v >= 0 && v <= 100) << label.toStdString();
    }
}

TEST_F(ChartSeriesTest, FixedIncrementAndFormat)
{
    ChartAxis *bottom = chart.bottomAxis();
    bottom->setMinMax(0, 2);
    bottom->setIncrement(0.5);
    bottom->setLabelFormat(QStringLiteral("#,##0.00"));
    // 0..2 in steps of 0.5 gives exactly five labels with two decimals each.
    EXPECT_EQ(bottom->labelTexts(),
              (QStringList{QStringLiteral("0,00"), QStringLiteral("0,50"), QStringLiteral("1,00"),
                           QStringLiteral("1,50"), QStringLiteral("2,00")}));
    EXPECT_EQ(bottom->calcIncrement(), 0.5);
    // Zero clears the fixed step, and calcIncrement then picks a positive step of its own.
    bottom->setIncrement(0);
    EXPECT_GT(bottom->calcIncrement(), 0);
}

// An operator's label step finer than the format's decimals: each tick keeps a label of its own, and a
// format whose decimals suffice stays as it is.
TEST_F(ChartSeriesTest, AFixedStepFinerThanTheFormatWidensTheLabels)
{
    // Each case gives a format, the range 0..Maximum, a fixed step and the labels expected. For
    // example, #,##0.00 with a step of 0.002 needs three decimals (0,000 to 0,010), while a step
    // of 0.25 fits in two and keeps them.
    struct
    {
        const char *Format;
        double Maximum;
        double Step;
        QStringList Labels;
    } cases[] = {
        {"#,##0.00", 0.01, 0.002, {"0,000", "0,002", "0,004", "0,006", "0,008", "0,010"}},
        {"#,##0.00", 1.0, 0.25, {"0,00", "0,25", "0,50", "0,75", "1,00"}},
        {"#,##0.0", 0.5, 0.125, {"0,000", "0,125", "0,250", "0,375", "0,500"}},
        {"0", 2.0, 0.5, {"0,0", "0,5", "1,0", "1,5", "2,0"}},
        {"#,##0", 400.0, 100.0, {"0", "100", "200", "300", "400"}},
    };
    ChartAxis *left = chart.leftAxis();
    ChartSeries *s = chart.addSeries(ChartSeriesKind::Line);
    s->setPoints({1, 2}, {0, 0.001});
    chart.show();
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Format) + " / " + std::to_string(c.Step));
        left->setLabelFormat(QString::fromLatin1(c.Format));
        left->setMinMax(0, c.Maximum);
        left->setIncrement(c.Step);
        chart.refresh();
        // Lets queued events run before the drawn labels are read.
        QCoreApplication::processEvents();
        // The labels actually drawn and the computed texts must both match the case.
        EXPECT_EQ(left->drawnTickLabels(), c.Labels) << left->drawnTickLabels().join(u' ').toStdString();
        EXPECT_EQ(left->labelTexts(), c.Labels);
    }
    // Without a step of the operator's the format's decimals come back.
    left->setLabelFormat(QStringLiteral("#,##0.00"));
    left->setMinMax(0, 2);
    left->setIncrement(0);
    chart.refresh();
    for (const QString &label : left->labelTexts())
        EXPECT_EQ(label.size() - label.indexOf(u',') - 1, 2) << label.toStdString();
}

struct NumberCase
{
    const char *pattern;
    double value;
    const char *text;
};

class ChartNumberFormat : public ::testing::TestWithParam<NumberCase>
{
};

TEST_P(ChartNumberFormat, Formats)
{
    // This suite has no SetUp, so it sets the separator itself.
    SetDecimalSeparator(u',');
    const NumberCase c = GetParam();
    EXPECT_EQ(FormatChartNumber(QString::fromUtf8(c.pattern), c.value), QString::fromUtf8(c.text));
}

// The cases cover rounding (12345.678 gives 12345,68 with no grouping), a negative value that
// rounds to zero and loses its sign, optional digits that vanish (0.## of 2 gives 2), zero padding
// (000 of 7 gives 007), no leading zero (#.00 of 0.5 gives ,50), literal text after the number,
// and an empty pattern.
INSTANTIATE_TEST_SUITE_P(Patterns, ChartNumberFormat,
                         ::testing::Values(NumberCase{"#,##0.00", 12345.678, "12345,68"},
                                           NumberCase{"#,##0.0", 0.04, "0,0"},
                                           NumberCase{"0.0", -2.25, "-2,3"}, // away from zero, as printf does
                                           NumberCase{"0.0", -0.01, "0,0"}, NumberCase{"###0.00", 3, "3,00"},
                                           NumberCase{"0.##", 1.5, "1,5"}, NumberCase{"0.##", 2, "2"},
                                           NumberCase{"000", 7, "007"}, NumberCase{"#.00", 0.5, ",50"},
                                           NumberCase{"0.0 °C", 20, "20,0 °C"}, NumberCase{"", 0.1, "0,1"},
                                           NumberCase{"", 1234567.0, "1234567"}));

TEST(ChartDateFormat, DelphiPatterns)
{
    const QDateTime t(QDate(2024, 3, 7), QTime(14, 5, 9));
    const double days = DateTimeToDays(t);
    // Converting to days and back must give exactly the same time.
    EXPECT_EQ(DaysToDateTime(days), t);
    // mm after dd is the month, but mm after hh is the minutes, so 14:05; nn also stands for
    // minutes.
    EXPECT_EQ(FormatChartDateTime(QStringLiteral("dd.mm hh:mm"), days), QStringLiteral("07.03 14:05"));
    EXPECT_EQ(FormatChartDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), days),
              QStringLiteral("07.03.2024 14:05:09"));
    // Single letters drop the leading zeros, and yy keeps two digits of the year.
    EXPECT_EQ(FormatChartDateTime(QStringLiteral("d/m/yy"), days), QStringLiteral("7.3.24"));
    // Noon on the day count's first day is half a day.
    EXPECT_DOUBLE_EQ(DateTimeToDays(QDateTime(QDate(1899, 12, 30), QTime(12, 0))), 0.5);
}

// The curves really reach the picture: a VK-like chart with a log axis and markers, grabbed to PNG.
TEST_F(ChartSeriesTest, DrawnSeriesShowInThePicture)
{
    chart.setPanelColor(QColor(255, 255, 0));
    chart.setGradient(true);
    chart.setChartMargins(QMargins(20, 30, 20, 20));
    chart.leftAxis()->setTitle(QStringLiteral("[µA]"));
    chart.leftAxis()->setLogarithmic(true);
    chart.bottomAxis()->setTitle(QStringLiteral("[mV]"));
    chart.bottomAxis()->setLabelsAngle(90);
    ChartSeries *s = chart.addSeries(ChartSeriesKind::HorizLine);
    s->setColor(QColor(0, 0, 255));
    s->setPointerVisible(true);
    s->setLineWidth(2);
    // Forty points that climb one decade every ten points: from 0.1 up to about 794, over X from
    // 3000 to 4560.
    for (int i = 0; i < 40; ++i)
        s->addXY(3000 + 40 * i, std::pow(10.0, -1 + i / 10.0));
    chart.show();
    // With ZARV_CHART_PICTURES set, the picture is written there and kept; otherwise it goes to
    // the temp directory and is removed. The process id keeps parallel runs apart.
    const QString dir = qEnvironmentVariable("ZARV_CHART_PICTURES", QDir::tempPath());
    const QString png = dir + QStringLiteral("/zarv_vk_chart_%1.png").arg(QCoreApplication::applicationPid());
    ASSERT_TRUE(chart.saveToPng(png));
    const QImage image(png);
    // Counts pixels of exactly 0,0,255, the series colour; more than 200 must be found.
    int blue = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            blue += image.pixelColor(x, y) == QColor(0, 0, 255);
    EXPECT_GT(blue, 200);
    if (!qEnvironmentVariableIsSet("ZARV_CHART_PICTURES"))
        QFile::remove(png);
}

TEST_F(ChartSeriesTest, TheAutomaticRangeFollowsEveryChangeOfThePoints)
{
    ChartAxis *left = chart.leftAxis();
    ChartAxis *bottom = chart.bottomAxis();
    ChartSeries *s = chart.addSeries(ChartSeriesKind::FastLine);
    s->setStairs(true);
    const QVector<double> x{0, 1, 2, 3};
    // The NaN is a gap and does not enter the range, which is therefore 5..8.
    s->assignValues(QVector<double>{5, 6, std::nan(""), 8}, x, 4, false);
    chart.refresh();
    EXPECT_EQ(left->minimum(), 5);
    EXPECT_EQ(left->maximum(), 8);
    chart.refresh(); // nothing changed: the same range
    EXPECT_EQ(left->maximum(), 8);

    // new arrays of the same length, other values
    s->assignValues(QVector<double>{-2, 6, 7, 40}, QVector<double>{10, 11, 12, 13}, 4, false);
    chart.refresh();
    EXPECT_EQ(left->minimum(), -2);
    EXPECT_EQ(left->maximum(), 40);
    // The bottom axis follows the new keys as well.
    EXPECT_EQ(bottom->minimum(), 10);
    EXPECT_EQ(bottom->maximum(), 13);
    left->setLogarithmic(true); // only the positive values count now
    chart.refresh();
    // On the log scale -2 drops out, leaving 6 as the smallest positive value.
    EXPECT_EQ(left->minimum(), 6);
    left->setLogarithmic(false);

    // a horizontal-line series keys its points on the vertical axis
    ChartSeries *h = chart.addSeries(ChartSeriesKind::HorizLine);
    h->setPoints({100, 200}, {1, 2});
    chart.refresh();
    // h's X values reach the bottom axis, beyond s's keys 10..13.
    EXPECT_EQ(bottom->maximum(), 200);
    h->addXY(300, 50);
    chart.refresh();
    EXPECT_EQ(bottom->maximum(), 300);
    EXPECT_EQ(left->maximum(), 50);
    h->clear();
    // After both are cleared, only the two new points of s count; no old value may hold the range.
    s->clear();
    s->addXY(1, 3);
    s->addXY(2, 4);
    chart.refresh();
    EXPECT_EQ(left->minimum(), 3);
    EXPECT_EQ(left->maximum(), 4);
    EXPECT_EQ(bottom->maximum(), 2);
}

// A record without a time keeps its place in a time series: it is counted, stands where the record
// before it stands, and is a gap there, whether the series copies the arrays or draws from them; keys
// that go back (a clock set back) are put in order with their values.
struct MissingKeyCase
{
    const char *Name;
    std::vector<double> X, Y;
    std::vector<double> WantX, WantY; // in drawing order; NaN: a gap
};

class ChartSeriesMissingKeys : private TTestAppInit, public ::testing::TestWithParam<MissingKeyCase>
{
};

TEST_P(ChartSeriesMissingKeys, EveryRecordStaysAtItsPlace)
{
    TestApp();
    const MissingKeyCase &c = GetParam();
    // The two forms of assignValues, QVector copies and raw pointers, must give the same points.
    for (const bool fromArrays : {false, true}) {
        SCOPED_TRACE(fromArrays ? "drawn from the arrays" : "copied");
        ChartView chart;
        ChartSeries *s = chart.addSeries(ChartSeriesKind::FastLine);
        const int n = int(c.X.size());
        if (fromArrays)
            s->assignValues(c.Y.data(), c.X.data(), n, false);
        else
            s->assignValues(QVector<double>(c.Y.begin(), c.Y.end()), QVector<double>(c.X.begin(), c.X.end()), n,
                            false);
        ASSERT_EQ(s->count(), n) << "a record was dropped";
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(s->xValue(i), c.WantX[size_t(i)]) << i;
            if (std::isnan(c.WantY[size_t(i)]))
                EXPECT_TRUE(std::isnan(s->yValue(i))) << i << " is no gap";
            else
                EXPECT_EQ(s->yValue(i), c.WantY[size_t(i)]) << i;
        }
        // the value of a record without a time is nowhere drawn, so it does not scale the axis either
        double lo = 0, hi = 0;
        const bool any = std::any_of(c.WantY.begin(), c.WantY.end(), [](double v) { return !std::isnan(v); });
        // yRange returns false when no value is drawn, as in all_missing.
        ASSERT_EQ(s->yRange(lo, hi, false), any);
        if (any) {
            // The start values lie beyond every test value, so the first real value replaces both.
            double wantLo = 1e300, wantHi = -1e300;
            for (double v : c.WantY)
                if (!std::isnan(v)) {
                    wantLo = std::min(wantLo, v);
                    wantHi = std::max(wantHi, v);
                }
            EXPECT_EQ(lo, wantLo);
            EXPECT_EQ(hi, wantHi);
        }
    }
}

// NaN marks both a missing time in X and an expected gap in WantY.
const double Gap = std::nan("");

// In set_back_and_missing the keys 0,2,NaN,1,3 become 0,1,2,2,3: key 1 moves with its value 4
// before key 2, and the record without a time stands at key 2, after the record it followed, as a
// gap. A missing first key takes the next key, and all_missing puts both records at 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChartSeriesMissingKeys,
    ::testing::Values(
        MissingKeyCase{"middle", {0, 1, Gap, 3, 4}, {1, 2, 30, 4, 5}, {0, 1, 1, 3, 4}, {1, 2, Gap, 4, 5}},
        MissingKeyCase{"first", {Gap, 1, 2}, {30, 2, 3}, {1, 1, 2}, {Gap, 2, 3}},
        MissingKeyCase{"last", {0, 1, Gap}, {1, 2, 30}, {0, 1, 1}, {1, 2, Gap}},
        MissingKeyCase{"clock_set_back", {0, 2, 1, 3}, {1, 2, 3, 4}, {0, 1, 2, 3}, {1, 3, 2, 4}},
        MissingKeyCase{"set_back_and_missing", {0, 2, Gap, 1, 3}, {1, 2, 30, 4, 5}, {0, 1, 2, 2, 3},
                       {1, 4, 2, Gap, 5}},
        MissingKeyCase{"all_missing", {Gap, Gap}, {1, 2}, {0, 0}, {Gap, Gap}}),
    [](const ::testing::TestParamInfo<MissingKeyCase> &info) { return std::string(info.param.Name); });

// The line of a record without a time is broken at its place: no line from the record before it to the
// one after it, where a dropped record would join them.
TEST_F(ChartSeriesTest, ARecordWithoutATimeBreaksTheLineAtItsPlace)
{
    chart.setPlotAreaColor(Qt::white);
    chart.show();
    // The third record has no time; its value 9 would show as a peak if it were drawn.
    const std::vector<double> x{0, 1, std::nan(""), 3, 4};
    const std::vector<double> y{5, 5, 9, 5, 5};
    ChartSeries *s = chart.addSeries(ChartSeriesKind::FastLine);
    s->setColor(Qt::black);
    s->assignValues(y.data(), x.data(), 5, false);
    // With these fixed ranges, key k falls at k/4 of the plot width and value 5 at half its
    // height.
    chart.leftAxis()->setMinMax(0, 10);
    chart.bottomAxis()->setMinMax(0, 4);
    chart.refresh();
    const QImage picture = chart.canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    picture.save(ScreenshotFile(QStringLiteral("chart_missing_time")));
    const QRect plot = chart.plotRect();
    auto darkAt = [&](double key) {
        // the line at value 5, searched a few pixels up and down
        const int px = plot.left() + int(std::lround(key / 4.0 * (plot.width() - 1)));
        const int py = plot.top() + int(std::lround(0.5 * (plot.height() - 1)));
        // Searching 3 pixels up and down absorbs rounding of the line's position. A gray value
        // below 100 counts as the black line on the white plot.
        for (int dy = -3; dy <= 3; ++dy)
            if (qGray(picture.pixel(px, py + dy)) < 100)
                return true;
        return false;
    };
    EXPECT_TRUE(darkAt(0.5)) << "the line before the record is missing";
    EXPECT_TRUE(darkAt(3.5)) << "the line after the record is missing";
    // At key 2 no line may be found, because the gap splits the line between keys 1 and 3.
    EXPECT_FALSE(darkAt(2.0)) << "the records before and after are joined over the missing time";
}
