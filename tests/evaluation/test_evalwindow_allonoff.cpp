// "Alle ein" and "Alle aus" in the evaluation window: one click ticks or unticks all 18 channels and the
// charts take the new selection in one go. Applied channel by channel, a run of a million records would
// be scaled and drawn 18 times over for one click, the current axis jumping with every channel.

#include "evalwindowenv.h"

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>

#include <qcustomplot.h>

#include <array>
#include <map>

namespace {

// How often each chart is drawn and how often the value axes of the current chart change their range.
class TRedrawCount
{
public:
    TRedrawCount(const std::array<ChartView *, 3> &charts, ChartView *currents)
    {
        for (ChartView *c : charts) {
            auto *plot = qobject_cast<QCustomPlot *>(c->canvas());
            EXPECT_NE(plot, nullptr) << c->objectName().toStdString();
            if (!plot)
                continue;
            QObject::connect(plot, &QCustomPlot::afterReplot, &m_context, [this, c] { ++Replots[c]; });
            if (c != currents)
                continue;
            for (QCPAxis *axis : plot->axisRect()->axes(QCPAxis::atLeft))
                QObject::connect(axis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), &m_context,
                                 [this] { ++Rescales; });
        }
    }
    void reset()
    {
        Replots.clear();
        Rescales = 0;
    }

    std::map<ChartView *, int> Replots;
    int Rescales = 0;

private:
    QObject m_context;
};

class EvalWindowAllOnOff : public EvalWindowEnvTest
{
protected:
    bool allTicked(Qt::CheckState state) const
    {
        auto *list = widget<QListWidget>("Kanaele");
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->checkState() != state)
                return false;
        return list->count() == ChannelCount;
    }
};

} // namespace

TEST_F(EvalWindowAllOnOff, EachButtonDrawsEachChartOnceNotOncePerChannel)
{
    // channel 4 is not used by the run: the buttons tick and untick it all the same
    addRun(QStringLiteral("ALL-1"), 60, 10, {4});
    makeWindow();
    ASSERT_TRUE(pick(QStringLiteral("ALL-1")));
    auto *toggle = widget<QCheckBox>("togglemode");
    if (toggle->isChecked())
        QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_FALSE(toggle->isChecked());
    auto *allOn = widget<QPushButton>("Button4");
    auto *allOff = widget<QPushButton>("Button3");
    ASSERT_EQ(allOn->text(), QStringLiteral("Alle &ein"));
    ASSERT_EQ(allOff->text(), QStringLiteral("Alle &aus"));
    ChartView *currents = widget<ChartView>("chart_I");
    const std::array<ChartView *, 3> charts = {widget<ChartView>("Chart_U"), widget<ChartView>("Chart_T"),
                                               currents};
    for (ChartView *c : charts)
        ASSERT_TRUE(c->isVisible()) << c->objectName().toStdString();
    // what the choice left to draw is drawn before the count starts
    SpinEvents(300);
    TRedrawCount count(charts, currents);

    struct TCase
    {
        const char *Name;
        QPushButton *Button;
        Qt::CheckState Ticks;
        bool CurrentsShown;
    };
    const TCase cases[] = {
        {"Alle aus", allOff, Qt::Unchecked, false},
        {"Alle ein", allOn, Qt::Checked, true},
        {"Alle aus again", allOff, Qt::Unchecked, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        count.reset();
        QTest::mouseClick(c.Button, Qt::LeftButton);
        SpinEvents(300);
        EXPECT_TRUE(allTicked(c.Ticks));
        for (int i = 1; i <= ChannelCount; ++i)
            EXPECT_EQ(seriesTitled(currents, QStringLiteral("I%1").arg(i))->isActive(), c.CurrentsShown) << i;
        // the voltages and the temperature stay whatever the channels
        EXPECT_TRUE(seriesTitled(charts[0], QStringLiteral("U1"))->isActive());
        EXPECT_TRUE(seriesTitled(charts[1], QStringLiteral("Temp"))->isActive());
        for (ChartView *chart : charts)
            EXPECT_EQ(count.Replots[chart], 1) << chart->objectName().toStdString();
        EXPECT_LE(count.Rescales, 1) << "the current axis was scaled channel by channel";
    }
    EXPECT_TRUE(W->grab().save(ScreenshotFolder() + QStringLiteral("/evaluation_alle_aus.png")));
}
