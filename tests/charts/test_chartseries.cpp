#include "testapp.h"

#include "chartformat.h"
#include "chartview.h"
#include "xrlib_str.h"

#include <QDateTime>
#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

#include <cmath>

class ChartSeriesTest : private TTestAppInit, public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestApp();
        SetDecimalSeparator(u',');
        chart.resize(600, 400);
    }
    ChartView chart;
};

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
    const double points[][2] = {{300, 1}, {100, 2}, {200, 3}, {50, 4}, {400, 5}, {200, 6}};
    for (const auto &p : points)
        s->addXY(p[0], p[1]);
    EXPECT_EQ(xs(s), (QVector<double>{50, 100, 200, 200, 300, 400}));
    // each Y stays with its X; of the two at 200 both are kept
    EXPECT_EQ(ys(s)[0], 4);
    EXPECT_EQ(ys(s)[1], 2);
    EXPECT_EQ(ys(s)[4], 1);
    EXPECT_TRUE((ys(s)[2] == 3 && ys(s)[3] == 6) || (ys(s)[2] == 6 && ys(s)[3] == 3));
}

TEST_F(ChartSeriesTest, HorizLineSeriesKeepsAscendingYAndLeavesXUnsorted)
{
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
    EXPECT_FALSE(chart.bottomAxis()->isDateTime());

    s->assignValues(y, x, 99, true); // more than the arrays hold is cut to them
    EXPECT_EQ(s->count(), 5);
    EXPECT_TRUE(chart.bottomAxis()->isDateTime());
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
    EXPECT_EQ(s->index(), 0);
    EXPECT_EQ(s->verticalAxis(), chart.leftAxis());
    EXPECT_EQ(s->horizontalAxis(), chart.bottomAxis());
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
    EXPECT_FALSE(left->automatic());
    EXPECT_EQ(left->minimum(), -5);
    EXPECT_EQ(left->maximum(), 50);

    ChartSeries *s = chart.addSeries(ChartSeriesKind::Line);
    s->setPoints({1, 2, 3}, {100, 200, 300});
    chart.refresh();
    EXPECT_EQ(left->minimum(), -5); // a fixed range stays whatever the series hold
    left->setAutomatic(true);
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
    EXPECT_EQ(left->minimum(), 7);
    EXPECT_EQ(left->maximum(), 9);
}

TEST_F(ChartSeriesTest, LogarithmicLeftAxis)
{
    ChartAxis *left = chart.leftAxis();
    ChartSeries *s = chart.addSeries(ChartSeriesKind::HorizLine);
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
    EXPECT_NEAR(d1, d2, 0.5);
    left->setLogarithmic(false);
    chart.refresh();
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
    EXPECT_EQ(left->labelTexts(), (QStringList{QStringLiteral("1,50"), QStringLiteral("2,50"),
                                              QStringLiteral("7,25"), QStringLiteral("9,00")}));
    b->setActive(false);
    chart.refresh();
    EXPECT_EQ(left->labelTexts(),
              (QStringList{QStringLiteral("1,50"), QStringLiteral("2,50"), QStringLiteral("7,25")}));
    // the setting goes into the chart definition file and back
    const QString file = QDir::temp().filePath(QStringLiteral("labels_at_points.tee"));
    ASSERT_TRUE(chart.saveDefinition(file));
    left->setLabelsAtPointValues(false);
    ASSERT_EQ(chart.loadDefinition(file), ChartDefinitionResult::Loaded);
    EXPECT_TRUE(chart.leftAxis()->labelsAtPointValues());
    QFile::remove(file);
}

TEST_F(ChartSeriesTest, PositionsPutTheRangeIntoABand)
{
    chart.show();
    ChartAxis *left = chart.leftAxis();
    left->setMinMax(0, 100);
    left->setStartPosition(25);
    left->setEndPosition(75);
    chart.refresh();
    const QRect plot = chart.plotRect();
    EXPECT_NEAR(left->valueToPixel(100), plot.top() + plot.height() * 0.25, 1.0);
    EXPECT_NEAR(left->valueToPixel(0), plot.top() + plot.height() * 0.75, 1.0);
    EXPECT_EQ(left->minimum(), 0);
    for (const QString &label : left->labelTexts()) {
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
    EXPECT_EQ(bottom->labelTexts(),
              (QStringList{QStringLiteral("0,00"), QStringLiteral("0,50"), QStringLiteral("1,00"),
                           QStringLiteral("1,50"), QStringLiteral("2,00")}));
    EXPECT_EQ(bottom->calcIncrement(), 0.5);
    bottom->setIncrement(0);
    EXPECT_GT(bottom->calcIncrement(), 0);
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
    SetDecimalSeparator(u',');
    const NumberCase c = GetParam();
    EXPECT_EQ(FormatChartNumber(QString::fromUtf8(c.pattern), c.value), QString::fromUtf8(c.text));
}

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
    EXPECT_EQ(DaysToDateTime(days), t);
    EXPECT_EQ(FormatChartDateTime(QStringLiteral("dd.mm hh:mm"), days), QStringLiteral("07.03 14:05"));
    EXPECT_EQ(FormatChartDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), days),
              QStringLiteral("07.03.2024 14:05:09"));
    EXPECT_EQ(FormatChartDateTime(QStringLiteral("d/m/yy"), days), QStringLiteral("7.3.24"));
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
    for (int i = 0; i < 40; ++i)
        s->addXY(3000 + 40 * i, std::pow(10.0, -1 + i / 10.0));
    chart.show();
    const QString dir = qEnvironmentVariable("ZARV_CHART_PICTURES", QDir::tempPath());
    const QString png = dir + QStringLiteral("/zarv_vk_chart_%1.png").arg(QCoreApplication::applicationPid());
    ASSERT_TRUE(chart.saveToPng(png));
    const QImage image(png);
    int blue = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            blue += image.pixelColor(x, y) == QColor(0, 0, 255);
    EXPECT_GT(blue, 200);
    if (!qEnvironmentVariableIsSet("ZARV_CHART_PICTURES"))
        QFile::remove(png);
}
