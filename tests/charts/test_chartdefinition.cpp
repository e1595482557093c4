/*
 * Checks that a chart's definition file holds the settings of the chart, its axes, custom axes and
 * series but none of their points, and that loading it onto a chart built in code applies exactly
 * what was saved. Each test builds charts with buildCurveChart, writes one with saveDefinition and
 * reads it into another with loadDefinition, then compares their definition() snapshots part by
 * part. Damaged, foreign or too small files must return their own result and leave the target
 * chart, its series objects and their points as they were. Every test uses the one file
 * TK_chart.tee in a fresh temporary folder.
 */
#include "testapp.h"

#include "chartview.h"
#include "xrinit.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Sets up a chart the way the curve windows do: named, with its series created in a fixed order.
static void buildCurveChart(ChartView &chart, int channels)
{
    // The name is written into the file as Name=TK_chart; the foreign_name case swaps it so the
    // file belongs to another chart.
    chart.setObjectName(QStringLiteral("TK_chart"));
    // Two series per channel, falling before rising, so 18 channels give 36 series titled
    // TFalling_01, TRising_01, TFalling_02 and so on; the number is padded to two digits, so 1
    // becomes "01".
    for (int i = 1; i <= channels; ++i)
        for (const char *name : {"TFalling_", "TRising_"}) {
            ChartSeries *s = chart.addSeries(ChartSeriesKind::Line);
            s->setTitle(QString::fromLatin1(name) + QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')));
            s->setPointerVisible(true);
            s->setPointerSize(2);
        }
}

class ChartDefinitionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The application has to exist before any ChartView is made in a test.
        TestApp();
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("TK_chart.tee"));
    }
    // Replaces the file with the given bytes, which is how the damaged files are put in place.
    void writeBytes(const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions that
    // return void.
    QByteArray savedBytes(int channels)
    {
        ChartView source;
        buildCurveChart(source, channels);
        EXPECT_TRUE(source.saveDefinition(path));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
    QTemporaryDir dir;
    QString path;
};

TEST_F(ChartDefinitionTest, RoundTripReplacesSeriesWithoutData)
{
    ChartView edited;
    buildCurveChart(edited, 18);
    edited.setTitle(QStringLiteral("Temperatur"));
    edited.setTitleVisible(true);
    edited.setPanelColor(QColor(128, 255, 128));
    edited.setGradient(true);
    edited.setChartMargins(QMargins(20, 30, 20, 20));
    edited.setZoomWithShift(true);
    edited.bottomAxis()->setTitle(QStringLiteral("[mV]"));
    edited.bottomAxis()->setLabelFormat(QStringLiteral("#,##0.0"));
    edited.bottomAxis()->setLabelsAngle(90);
    edited.leftAxis()->setTitle(QStringLiteral("[°C]"));
    edited.leftAxis()->setTitleColor(Qt::blue);
    edited.leftAxis()->setMinMax(10, 200);
    edited.leftAxis()->setStartPosition(2);
    edited.leftAxis()->setEndPosition(98);
    edited.leftAxis()->setLogarithmic(true);
    ChartAxis *custom = edited.addCustomAxis(true);
    custom->setTitle(QStringLiteral("[V]"));
    edited.series(3)->setColor(QColor(10, 20, 30));
    edited.series(3)->setLineWidth(3);
    edited.series(3)->setActive(false);
    edited.series(3)->setStairs(true);
    edited.series(3)->setVerticalAxis(custom);
    // Swapping the first two series shows that the order comes from the file: series 0 of the
    // loaded chart must then be TRising_01 and not TFalling_01.
    edited.moveSeries(0, 1);
    edited.series(5)->addXY(1, 2); // points are not part of the file
    ASSERT_TRUE(edited.saveDefinition(path));

    ChartView loaded;
    buildCurveChart(loaded, 18);
    // The point on the loaded chart's series must be gone after the load, because the file's
    // series replace the ones that were created.
    loaded.series(0)->addXY(5, 5);
    ASSERT_EQ(loaded.loadDefinition(path), ChartDefinitionResult::Loaded);
    ChartDefinition expected = edited.definition();
    ChartDefinition got = loaded.definition();
    // Compared part by part so that a failure names the part that differs.
    EXPECT_TRUE(got.Chart == expected.Chart);
    EXPECT_TRUE(got.LeftAxis == expected.LeftAxis);
    EXPECT_TRUE(got.BottomAxis == expected.BottomAxis);
    EXPECT_TRUE(got.CustomAxes == expected.CustomAxes);
    ASSERT_EQ(got.Series.size(), 36);
    EXPECT_TRUE(got.Series == expected.Series);
    EXPECT_EQ(loaded.series(0)->title(), QStringLiteral("TRising_01"));
    // The stored link to the custom axis must end up on the loaded chart's own custom axis.
    EXPECT_EQ(loaded.series(3)->verticalAxis(), loaded.customAxis(0));
    for (int i = 0; i < loaded.seriesCount(); ++i)
        EXPECT_EQ(loaded.series(i)->count(), 0);
}

TEST_F(ChartDefinitionTest, FileIsWindows1252WithCrLf)
{
    ChartView chart;
    buildCurveChart(chart, 1);
    chart.leftAxis()->setTitle(QStringLiteral("[°C]"));
    chart.series(0)->setTitle(QStringLiteral("Reihe\r\nzwei Zeilen"));
    ASSERT_TRUE(chart.saveDefinition(path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The degree sign must be written as its single Windows-1252 byte, followed by CRLF.
    EXPECT_TRUE(bytes.contains("Title=[\xB0"
                               "C]\r\n"));
    // Equal counts mean every line feed is part of a CRLF, with no bare LF anywhere.
    EXPECT_EQ(bytes.count("\r\n"), bytes.count("\n"));
    // One channel gives two series, so the file ends with Series=2 after the End section.
    EXPECT_TRUE(bytes.endsWith("[End]\r\nCustomAxes=0\r\nSeries=2\r\n"));
    // a title can never break a line of the file
    ChartView back;
    buildCurveChart(back, 1);
    ASSERT_EQ(back.loadDefinition(path), ChartDefinitionResult::Loaded);
    // The CR and the LF inside the title each become a space, which gives the two spaces.
    EXPECT_EQ(back.series(0)->title(), QStringLiteral("Reihe  zwei Zeilen"));
}

struct BadFileCase
{
    const char *name;
    ChartDefinitionResult result;
};

class ChartDefinitionBadFiles : public ChartDefinitionTest, public ::testing::WithParamInterface<BadFileCase>
{
};

// Each damaged or unsuitable file leaves the created chart exactly as it was.
TEST_P(ChartDefinitionBadFiles, KeepTheCreatedChart)
{
    const QString which = QString::fromLatin1(GetParam().name);
    // An 18-channel file that the altered cases start from.
    const QByteArray good = savedBytes(18);
    QByteArray bytes;
    if (which == u"missing") {
        QFile::remove(path);
    } else if (which == u"empty") {
        bytes = "";
    } else if (which == u"truncated") {
        bytes = good.left(good.size() / 2);
    } else if (which == u"truncated_in_end") {
        // Cuts the file just before its last Series= line.
        bytes = good.left(good.lastIndexOf("Series="));
    } else if (which == u"other_format") {
        bytes = "object TK_chart: TChart\r\n  Legend.Visible = False\r\nend\r\n";
    } else if (which == u"binary") {
        bytes = QByteArray(300, '\0') + QByteArray("\xff\xfe\x01", 3);
    } else if (which == u"bad_value") {
        bytes = good;
        bytes.replace("LineWidth=1", "LineWidth=breit");
    } else if (which == u"foreign_name") {
        bytes = good;
        bytes.replace("Name=TK_chart", "Name=VK_Chart");
    } else if (which == u"few_series") {
        // Nine channels give 18 series, fewer than the 36 of the chart that loads them.
        bytes = savedBytes(9);
    } else if (which == u"other_kinds") {
        bytes = good;
        bytes.replace("Kind=Line", "Kind=HorizLine");
    } else if (which == u"series_gap") {
        bytes = good;
        // The section numbering then has a gap.
        bytes.replace("[Series 7]", "[Series 8]");
    }
    // For missing, the file written by savedBytes has already been removed, so nothing is written.
    if (which != u"missing")
        writeBytes(bytes);

    ChartView chart;
    buildCurveChart(chart, 18);
    chart.leftAxis()->setTitle(QStringLiteral("[°C]"));
    // The definition, the series pointers and this point are recorded so the test can show that a
    // refused load changed and replaced nothing.
    chart.series(2)->addXY(1, 1);
    const ChartDefinition before = chart.definition();
    QList<ChartSeries *> seriesBefore;
    for (int i = 0; i < chart.seriesCount(); ++i)
        seriesBefore << chart.series(i);

    EXPECT_EQ(chart.loadDefinition(path), GetParam().result);
    EXPECT_TRUE(chart.definition() == before);
    for (int i = 0; i < chart.seriesCount(); ++i)
        EXPECT_EQ(chart.series(i), seriesBefore[i]);
    EXPECT_EQ(chart.series(2)->count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Files, ChartDefinitionBadFiles,
                         ::testing::Values(BadFileCase{"missing", ChartDefinitionResult::Missing},
                                           BadFileCase{"empty", ChartDefinitionResult::Unreadable},
                                           BadFileCase{"truncated", ChartDefinitionResult::Unreadable},
                                           BadFileCase{"truncated_in_end", ChartDefinitionResult::Unreadable},
                                           BadFileCase{"other_format", ChartDefinitionResult::Unreadable},
                                           BadFileCase{"binary", ChartDefinitionResult::Unreadable},
                                           BadFileCase{"bad_value", ChartDefinitionResult::Unreadable},
                                           BadFileCase{"series_gap", ChartDefinitionResult::Unreadable},
                                           BadFileCase{"foreign_name", ChartDefinitionResult::Foreign},
                                           BadFileCase{"other_kinds", ChartDefinitionResult::Foreign},
                                           BadFileCase{"few_series", ChartDefinitionResult::TooFewSeries}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ChartDefinitionTest, MoreSeriesThanCreatedAreTaken)
{
    // The file holds 36 series; the chart, built with only four, takes all of them and creates the
    // rest.
    savedBytes(18);
    ChartView chart;
    buildCurveChart(chart, 2);
    EXPECT_EQ(chart.loadDefinition(path), ChartDefinitionResult::Loaded);
    EXPECT_EQ(chart.seriesCount(), 36);
}

TEST_F(ChartDefinitionTest, FailedWriteKeepsTheOldFile)
{
    const QByteArray old = savedBytes(1);
    ChartView chart;
    buildCurveChart(chart, 2);
    QString error;
    // A folder that does not exist makes the save fail and fill in the error text; the file saved
    // earlier at path must stay byte for byte.
    EXPECT_FALSE(chart.saveDefinition(dir.filePath(QStringLiteral("no/such/folder/TK_chart.tee")), &error));
    EXPECT_FALSE(error.isEmpty());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), old);
}

TEST_F(ChartDefinitionTest, CustomAxesKeptWhereTheSideMatches)
{
    ChartView source;
    source.setObjectName(QStringLiteral("Chart_U"));
    source.addCustomAxis()->setTitle(QStringLiteral("[V]"));
    source.addCustomAxis()->setTitle(QStringLiteral("[x]"));
    ASSERT_TRUE(source.saveDefinition(path));

    ChartView chart;
    chart.setObjectName(QStringLiteral("Chart_U"));
    // The existing custom axis is reused for the file's first axis and the second is added, so
    // pointers held to the first stay valid.
    ChartAxis *first = chart.addCustomAxis();
    ASSERT_EQ(chart.loadDefinition(path), ChartDefinitionResult::Loaded);
    EXPECT_EQ(chart.customAxis(0), first); // references a window holds stay valid
    EXPECT_EQ(first->title(), QStringLiteral("[V]"));
    ASSERT_EQ(chart.customAxisCount(), 2);
    EXPECT_EQ(chart.customAxis(1)->title(), QStringLiteral("[x]"));
}

TEST_F(ChartDefinitionTest, DefinitionPathIsConfigpathAndComponentName)
{
    // definitionPath is built from Configpath, the chart's object name and ".tee".
    Configpath = dir.path();
    ChartView chart;
    chart.setObjectName(QStringLiteral("VK_Chart"));
    EXPECT_EQ(chart.definitionPath(), dir.path() + QStringLiteral("/VK_Chart.tee"));
}
