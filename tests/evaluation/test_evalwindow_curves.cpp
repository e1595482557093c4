// The curve views of the evaluation window with curve files the client wrote: a missing file of one
// direction, the logarithmic switch, the file indices and the curves of channels a run does not use.

#include "evalwindowenv.h"

#include <QCheckBox>
#include <QSpinBox>
#include <QTabWidget>

namespace {

class EvalWindowCurves : public EvalWindowEnvTest
{
protected:
    // Types text into a "Datei-Index" editor and presses Enter, as the operator does.
    void typeIndex(QSpinBox *spin, const QString &text)
    {
        QLineEdit *edit = spin->findChild<QLineEdit *>();
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        QTest::qWait(20);
    }
    void showTab(const char *page)
    {
        auto *tabs = widget<QTabWidget>("Tab_Control");
        QWidget *p = widget<QWidget>(page);
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {},
                          tabs->tabBar()->tabRect(tabs->indexOf(p)).center());
        ASSERT_EQ(tabs->currentWidget(), p);
    }
};

} // namespace

// A capture of one direction writes one file: whichever direction is missing, the other one shows.
TEST_F(EvalWindowCurves, AMissingFileOfOneDirectionLeavesTheOtherDirectionDrawn)
{
    addRun(QStringLiteral("FALLONLY"), 3, 10);
    addRun(QStringLiteral("RISEONLY"), 3, 20);
    writeCurve(QStringLiteral("FALLONLY"), 1, 1, {{1, 90, 610}, {1, 80, 620}, {3, 70, 630}});
    writeCurve(QStringLiteral("RISEONLY"), 2, 1, {{1, 40, 510}, {3, 50, 520}, {3, 60, 530}});
    makeWindow();

    ASSERT_TRUE(pick(QStringLiteral("FALLONLY")));
    EXPECT_EQ(yValues(falling(1)), (std::vector<double>{90, 80}));
    EXPECT_EQ(yValues(falling(3)), (std::vector<double>{70}));
    EXPECT_EQ(rising(1)->count(), 0);
    EXPECT_EQ(rising(3)->count(), 0);

    ASSERT_TRUE(pick(QStringLiteral("RISEONLY")));
    EXPECT_EQ(falling(1)->count(), 0) << "the other run's falling curve is gone";
    EXPECT_EQ(falling(3)->count(), 0);
    EXPECT_EQ(yValues(rising(1)), (std::vector<double>{40}));
    EXPECT_EQ(yValues(rising(3)), (std::vector<double>{50, 60}));
    EXPECT_TRUE(Env.Sink.Errors.isEmpty())
        << "a missing file is no fault: " << Env.Sink.Errors.join(u'|').toStdString();
}

// The switch changes the transfer chart's vertical division only: the curves are not read again.
TEST_F(EvalWindowCurves, TheLogarithmicSwitchChangesOnlyTheAxis)
{
    addRun(QStringLiteral("LOG-1"), 3, 10);
    const QString vk =
        writeCurve(QStringLiteral("LOG-1"), 3, 1, {{1, 0.1, 4000}, {1, 10, 4500}, {1, 1000, 5000}});
    makeWindow();
    ASSERT_TRUE(pick(QStringLiteral("LOG-1")));
    showTab("TAB_VK");
    auto *check = widget<QCheckBox>("Check_VKLog");
    ChartView *chart = widget<ChartView>("VK_Chart");
    EXPECT_FALSE(check->isChecked());
    EXPECT_FALSE(chart->leftAxis()->logarithmic());
    ASSERT_EQ(transfer(1)->count(), 3);
    ASSERT_TRUE(QFile::remove(vk));

    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(8, check->height() / 2));
    EXPECT_TRUE(check->isChecked());
    EXPECT_TRUE(chart->leftAxis()->logarithmic());
    EXPECT_EQ(transfer(1)->count(), 3) << "the file was read again";
    chart->refresh();
    EXPECT_TRUE(chart->saveToPng(ScreenshotFolder() + QStringLiteral("/evaluation_vk_log.png")));

    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(8, check->height() / 2));
    EXPECT_FALSE(check->isChecked());
    EXPECT_FALSE(chart->leftAxis()->logarithmic());
    EXPECT_EQ(transfer(1)->count(), 3);
}

// A new index of either editor reads all three files again: the transfer file of its index and both
// temperature files of the temperature index.
TEST_F(EvalWindowCurves, EitherIndexReadsAllThreeFilesAgain)
{
    const QString run = QStringLiteral("IDX-7");
    addRun(run, 3, 10);
    for (int index : {1, 2, 999}) {
        writeCurve(run, 1, index, {{2, 100.0 + index, 600}});
        writeCurve(run, 2, index, {{2, 200.0 + index, 600}});
        writeCurve(run, 3, index, {{2, 300.0 + index, 600}});
    }
    makeWindow();
    ASSERT_TRUE(pick(run));
    auto *tk = widget<QSpinBox>("TK_Index");
    auto *vk = widget<QSpinBox>("VK_Index");
    EXPECT_EQ(tk->value(), 1);
    EXPECT_EQ(vk->value(), 1);
    EXPECT_EQ(yValues(falling(2)), (std::vector<double>{101}));
    EXPECT_EQ(yValues(rising(2)), (std::vector<double>{201}));
    EXPECT_EQ(yValues(transfer(2)), (std::vector<double>{301}));

    // the client captured the temperature curve again meanwhile under index 1
    writeCurve(run, 1, 1, {{2, 150, 600}});
    writeCurve(run, 2, 1, {{2, 250, 600}});
    showTab("TAB_VK");
    typeIndex(vk, QStringLiteral("2"));
    EXPECT_EQ(vk->value(), 2);
    EXPECT_EQ(yValues(transfer(2)), (std::vector<double>{302}));
    EXPECT_EQ(yValues(falling(2)), (std::vector<double>{150})) << "the temperature files were not read again";
    EXPECT_EQ(yValues(rising(2)), (std::vector<double>{250}));

    showTab("TAB_TK");
    typeIndex(tk, QStringLiteral("999"));
    EXPECT_EQ(tk->value(), 999);
    EXPECT_EQ(yValues(falling(2)), (std::vector<double>{1099}));
    EXPECT_EQ(yValues(rising(2)), (std::vector<double>{1199}));
    EXPECT_EQ(yValues(transfer(2)), (std::vector<double>{302}));

    // The editors' limits: what the operator types or steps outside 1 .. 999 does not become an index.
    struct TCase
    {
        const char *Typed;
        int Key; // pressed after typing; 0: none
        int Expected;
    };
    const TCase cases[] = {
        {"999", Qt::Key_Up, 999}, // stepping past the largest index stays there
        {"1000", 0, 100},         // the fourth digit is refused
        {"1", Qt::Key_Down, 1},   // stepping below the smallest index stays there
        {"0", 0, 1},              // no index 0: the editor keeps the index it had
        {"-5", 0, 5},             // the sign is refused
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Typed);
        typeIndex(tk, QString::fromLatin1(c.Typed));
        if (c.Key) {
            QTest::keyClick(tk->findChild<QLineEdit *>(), Qt::Key(c.Key));
            QTest::keyClick(tk->findChild<QLineEdit *>(), Qt::Key_Return);
        }
        EXPECT_EQ(tk->value(), c.Expected);
        EXPECT_EQ(tk->text(), QString::number(c.Expected));
    }
    // index 100 has no files: the temperature curves are emptied, the transfer curve of index 2 stays
    typeIndex(tk, QStringLiteral("100"));
    EXPECT_EQ(falling(2)->count(), 0);
    EXPECT_EQ(rising(2)->count(), 0);
    EXPECT_EQ(yValues(transfer(2)), (std::vector<double>{302}));
}

// A run chosen after another: the curves of the channels the new run does not use are emptied, not left
// with the other run's curves, the transfer curves too, so the transfer chart's scale is the new run's.
TEST_F(EvalWindowCurves, ChannelsTheNextRunDoesNotUseLoseTheirCurves)
{
    addRun(QStringLiteral("ALL-18"), 3, 10);
    addRun(QStringLiteral("WITHOUT-2"), 3, 20, {2, 5});
    const std::vector<TCurvePoint> first = {{1, 11, 600}, {2, 12, 600}, {5, 15, 600}};
    writeCurve(QStringLiteral("ALL-18"), 1, 1, first);
    writeCurve(QStringLiteral("ALL-18"), 2, 1, first);
    writeCurve(QStringLiteral("ALL-18"), 3, 1, first);
    // the second run's files hold curves of channel 1 only, and a stray point of the unused channel 5
    const std::vector<TCurvePoint> second = {{1, 21, 600}, {5, 25, 600}};
    writeCurve(QStringLiteral("WITHOUT-2"), 1, 1, second);
    writeCurve(QStringLiteral("WITHOUT-2"), 2, 1, second);
    writeCurve(QStringLiteral("WITHOUT-2"), 3, 1, second);
    makeWindow();

    ASSERT_TRUE(pick(QStringLiteral("ALL-18")));
    ASSERT_EQ(yValues(falling(2)), (std::vector<double>{12}));
    ASSERT_EQ(yValues(transfer(5)), (std::vector<double>{15}));
    ASSERT_TRUE(pick(QStringLiteral("WITHOUT-2")));
    for (int c : {2, 5}) {
        SCOPED_TRACE(c);
        EXPECT_EQ(falling(c)->count(), 0);
        EXPECT_EQ(rising(c)->count(), 0);
        EXPECT_EQ(transfer(c)->count(), 0) << "the previous run's transfer curve would pass for this run's";
    }
    EXPECT_EQ(yValues(falling(1)), (std::vector<double>{21}));
    EXPECT_EQ(yValues(rising(1)), (std::vector<double>{21}));
    EXPECT_EQ(yValues(transfer(1)), (std::vector<double>{21}));
    double lo = 0, hi = 0;
    ASSERT_TRUE(widget<ChartView>("VK_Chart")->leftAxis()->calcAutoRange(lo, hi));
    EXPECT_EQ(lo, 21.0) << "the transfer chart's scale is set by this run's curves alone";
    EXPECT_EQ(hi, 21.0);

    // back to the run that uses every channel: its curves come back
    ASSERT_TRUE(pick(QStringLiteral("ALL-18")));
    EXPECT_EQ(yValues(transfer(2)), (std::vector<double>{12}));
    EXPECT_EQ(yValues(transfer(5)), (std::vector<double>{15}));
}
