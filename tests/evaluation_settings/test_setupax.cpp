// The axis dialog on the stacked charts as the operator uses it: typing into the editors, dragging the
// thumbs of the two sliders, ticking "automatisch", picking a colour; the chart follows once the typing
// pauses for half a second, and an edit of the last moment before closing is not lost. Opening and
// closing without an edit leaves the axis exactly as it was, on axes that the editors' formats, ranges
// and the sliders' steps would otherwise cut.

#include "stackedcharts.h"

#include "chartcolorcombo.h"
#include "dialoganswer.h"
#include "rangeslider.h"
#include "setupax.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Each test gets a form filled with a run and shown, plus one TFoSetupAx that every edit of the
// test reuses. Members are built in declaration order (ini, form, dialog) and destroyed in
// reverse, so the dialog goes before the form whose axes it edits.
class AxisDialog : public ::testing::Test
{
protected:
    // Every chart is refreshed only after the window is exposed, so the tests read axes of charts
    // drawn at their shown size.
    void SetUp() override
    {
        form.fillRun();
        form.Window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form.Window));
        for (ChartView *chart : form.Charts)
            chart->refresh();
    }

    // Opens the dialog on the axis; the operator's part runs while it is open, then "zurück" closes it
    // unless the part closed it itself.
    void edit(ChartAxis *axis, const std::function<void(TFoSetupAx &)> &operatorPart,
              TFoSetupAx::TChangeCallback callback = nullptr)
    {
        // Stays false if the answer never received the dialog, which the check after EditAxis then
        // reports.
        bool ran = false;
        // The answer is queued before EditAxis, which runs the dialog modally and returns only
        // after it closes. The operator's part therefore runs inside this lambda while the dialog
        // is open.
        zarvtest::AnswerNextModal(
            [&](QWidget *modal) {
                auto *dialog = qobject_cast<TFoSetupAx *>(modal);
                // An ASSERT here only leaves the lambda; ran is still false then, so the check
                // after EditAxis fails as well.
                ASSERT_NE(dialog, nullptr);
                ran = true;
                operatorPart(*dialog);
                // Skips the "zurück" click when the operator's part already closed the dialog, as
                // the closing test does with the button, Escape and the close box.
                if (dialog->isVisible())
                    QTest::mouseClick(child<QPushButton>(*dialog, "BitBtn2"), Qt::LeftButton);
            },
            20000);
        // The callback is moved into the dialog. 100, 80 is the position that EditorsShowTheAxis
        // expects from d.pos() and where Screenshot draws the dialog.
        dialog.EditAxis(std::move(callback), axis, 100, 80);
        EXPECT_TRUE(ran);
        // The same dialog object serves the next loop case, so each edit must leave it closed.
        EXPECT_FALSE(dialog.isVisible());
    }

    // Uses EXPECT, not ASSERT, so it can sit inside expressions; a missing control is reported and
    // null is returned.
    template <class T> static T *child(QWidget &dialog, const char *name)
    {
        T *w = dialog.findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Spin boxes are not QLineEdit, so their inner editor is looked up. Selecting all first makes
    // the typed text replace the old contents, e.g. "750,5" replaces "20,0" instead of being
    // appended to it.
    static void typeInto(QWidget &dialog, const char *name, const QString &text)
    {
        QWidget *w = child<QWidget>(dialog, name);
        w->setFocus();
        QLineEdit *line = qobject_cast<QLineEdit *>(w);
        if (!line)
            line = w->findChild<QLineEdit *>();
        line->selectAll();
        QTest::keyClicks(line, text);
    }
    // Press at the thumb's centre, move through the midpoint to the target, then release. The
    // slider thus gets move events between press and release, as a real drag gives it.
    static void drag(TRangeSlider *slider, int thumb, QPoint to)
    {
        const QPoint from = slider->thumbCentre(thumb);
        QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(slider, (from + to) / 2);
        QTest::mouseMove(slider, to);
        QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, to);
    }
    // 700 ms is longer than the 500 ms interval of changeTimer checked in EachEditRestartsTheWait,
    // so any pending apply has fired by the end of the wait.
    static void pastTheTimer() { QTest::qWait(700); }

    // Declared first, so it is constructed before form and dialog and destroyed after them.
    TSettingsFile ini;
    TStackedCharts form;
    TFoSetupAx dialog;
};

// Prepare sets up one axis of the form and returns the axis the dialog is to open on.
struct AxisCase
{
    const char *Name;
    std::function<ChartAxis *(TStackedCharts &)> Prepare;
};

// Each case gives an axis that the editors would change if their shown values were written back:
// decimals cut by the format, a band the position editors limit, a value range larger than usual,
// date-time values, a step of 0, and an automatic range.
TEST_F(AxisDialog, OpenedAndClosedWithoutAnEditTheAxisStaysAsItWas)
{
    const AxisCase cases[] = {
        {"fractional range shown without decimals",
         [](TStackedCharts &f) {
             // Format "0" shows 0.25 and 0.75 without decimals, so applying the editors' text
             // would move both ends.
             ChartAxis *a = f.Host.SettingsAxes[2];
             a->setMinMax(0.25, 0.75);
             a->setLabelFormat(QStringLiteral("0"));
             a->setIncrement(0.05);
             return a;
         }},
        {"band from half way down",
         [](TStackedCharts &f) {
             ChartAxis *a = f.Host.SettingsAxes[0];
             a->setMinMax(590, 610);
             // A start of 50 lies beyond the first tenth, where a typed start stops, as the edit
             // cases show.
             a->setStartPosition(50);
             a->setEndPosition(97.5);
             return a;
         }},
        {"currents from -20000 to 500000",
         [](TStackedCharts &f) {
             ChartAxis *a = f.Host.SettingsAxes[4];
             a->setMinMax(-20000, 500000);
             a->setIncrement(25000);
             return a;
         }},
        {"time stamps after 2036 with an hour's step",
         [](TStackedCharts &f) {
             ChartAxis *a = f.Charts[1]->bottomAxis();
             a->setDateTime(true);
             // Fractional values on a date-time axis with a step of 1/24, which the step editor
             // could round.
             a->setMinMax(50500.125, 50502.875);
             a->setIncrement(1.0 / 24.0);
             return a;
         }},
        {"step left to the chart",
         [](TStackedCharts &f) {
             ChartAxis *a = f.Host.SettingsAxes[0];
             a->setMinMax(595.5, 604.25);
             // A step of 0 leaves the step to the chart; EditorsShowTheAxis shows the dialog then
             // displays calcIncrement() instead.
             a->setIncrement(0);
             return a;
         }},
        {"automatic bottom axis",
         [](TStackedCharts &f) {
             ChartAxis *a = f.Charts[2]->bottomAxis();
             // The computed range of an automatic axis must not come back as a fixed range.
             a->setAutomatic(true);
             return a;
         }},
    };
    for (const AxisCase &c : cases) {
        SCOPED_TRACE(c.Name);
        ChartAxis *axis = c.Prepare(form);
        // A copy taken before opening. operator== covers all settings; the single checks below
        // name which value moved when it fails.
        const ChartAxisSettings before = axis->settings();
        int calls = 0;
        edit(
            axis, [](TFoSetupAx &) { pastTheTimer(); }, [&calls](ChartAxis *) { ++calls; });
        EXPECT_TRUE(axis->settings() == before);
        EXPECT_EQ(axis->minimum(), before.Minimum);
        EXPECT_EQ(axis->maximum(), before.Maximum);
        EXPECT_EQ(axis->increment(), before.Increment);
        EXPECT_EQ(axis->startPosition(), before.StartPosition);
        EXPECT_EQ(calls, 0);
        EXPECT_EQ(dialog.applyCount(), 0);
    }
}

// The axis values are chosen so that each editor shows a derived form of them, not a plain copy.
TEST_F(AxisDialog, EditorsShowTheAxis)
{
    ChartAxis *axis = form.Host.SettingsAxes[4];
    axis->setMinMax(-20000, 500000);
    axis->setLabelFormat(QStringLiteral("#,##0.00"));
    axis->setIncrement(0);
    axis->setStartPosition(5);
    axis->setEndPosition(92);
    axis->setTitleColor(QColor(0, 128, 0));
    edit(axis, [&](TFoSetupAx &d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("[µA]"));
        EXPECT_EQ(d.pos(), QPoint(100, 80));
        EXPECT_EQ(child<QLineEdit>(d, "EdTitle")->text(), QStringLiteral("[µA]"));
        EXPECT_EQ(child<QLineEdit>(d, "EdForm")->text(), QStringLiteral("#,##0.00"));
        // The spin boxes show a decimal comma and no thousands separator, although the axis format
        // has a group mark.
        EXPECT_EQ(child<QDoubleSpinBox>(d, "EdNull")->text(), QStringLiteral("-20000,00"));
        EXPECT_EQ(child<QDoubleSpinBox>(d, "EdHigh")->text(), QStringLiteral("500000,00"));
        // With a step of 0 the editor shows the step the axis computes, which is greater than 0.
        EXPECT_EQ(child<QDoubleSpinBox>(d, "EDInc")->value(), axis->calcIncrement());
        EXPECT_GT(child<QDoubleSpinBox>(d, "EDInc")->value(), 0.0);
        EXPECT_EQ(child<QDoubleSpinBox>(d, "EDPosO")->text(), QStringLiteral("5"));
        EXPECT_EQ(child<QDoubleSpinBox>(d, "EDPosU")->text(), QStringLiteral("92"));
        auto *positions = child<TRangeSlider>(d, "EDSkalenPos");
        // The position slider runs opposite to the positions: lower = 100 − end (100 − 92 = 8),
        // upper = 100 − start (100 − 5 = 95).
        EXPECT_EQ(positions->lowerValue(), 8.0);
        EXPECT_EQ(positions->upperValue(), 95.0);
        auto *values = child<TRangeSlider>(d, "EDSkalenwerte");
        // The value slider's bounds are twice the axis ends: 2 × 500000 and 2 × −20000.
        EXPECT_EQ(values->maximum(), 1000000.0);
        EXPECT_EQ(values->minimum(), -40000.0);
        EXPECT_EQ(values->lowerValue(), -20000.0);
        EXPECT_EQ(child<ChartColorCombo>(d, "EDColor")->currentText(), QStringLiteral("Grün"));
        EXPECT_FALSE(child<QCheckBox>(d, "Checkauto")->isChecked());
        EXPECT_EQ(child<QPushButton>(d, "BitBtn2")->text(), QStringLiteral("   zurück"));
    });
}

// Edit does the operator's step in the open dialog; Check reads the axis and the dialog after the
// pause.
struct EditCase
{
    const char *Name;
    std::function<void(TFoSetupAx &)> Edit;
    std::function<void(const ChartAxis *, TFoSetupAx &)> Check;
};

// Each case starts from the same axis: 0.25 .. 20, format "0.0", step 5, positions 0 .. 100. It
// makes one edit, waits past the timer, expects at least one callback call, then checks.
TEST_F(AxisDialog, EachEditReachesTheAxisAfterThePause)
{
    const EditCase cases[] = {
        {"title", [](TFoSetupAx &d) { typeInto(d, "EdTitle", QStringLiteral("[mA]")); },
         [](const ChartAxis *a, TFoSetupAx &) { EXPECT_EQ(a->title(), QStringLiteral("[mA]")); }},
        {"format", [](TFoSetupAx &d) { typeInto(d, "EdForm", QStringLiteral("0.000")); },
         [](const ChartAxis *a, TFoSetupAx &d) {
             EXPECT_EQ(a->labelFormat(), QStringLiteral("0.000"));
             // The format also sets the editors' decimals: 20 is shown as "20,000".
             EXPECT_EQ(child<QDoubleSpinBox>(d, "EdHigh")->text(), QStringLiteral("20,000"));
         }},
        {"maximum", [](TFoSetupAx &d) { typeInto(d, "EdHigh", QStringLiteral("750,5")); },
         [](const ChartAxis *a, TFoSetupAx &) {
             EXPECT_EQ(a->maximum(), 750.5);
             EXPECT_EQ(a->minimum(), 0.25); // untouched end keeps its value
         }},
        {"minimum below the slider widens it",
         [](TFoSetupAx &d) { typeInto(d, "EdNull", QStringLiteral("-100")); },
         [](const ChartAxis *a, TFoSetupAx &d) {
             EXPECT_EQ(a->minimum(), -100.0);
             // −100 lies below the slider's lower bound, so the bound moves down to −100.
             EXPECT_EQ(child<TRangeSlider>(d, "EDSkalenwerte")->minimum(), -100.0);
         }},
        {"minimum above the maximum", [](TFoSetupAx &d) { typeInto(d, "EdNull", QStringLiteral("30")); },
         [](const ChartAxis *a, TFoSetupAx &) {
             // A minimum of 30 typed above the maximum of 20 swaps the ends: 20 .. 30.
             EXPECT_EQ(a->minimum(), 20.0);
             EXPECT_EQ(a->maximum(), 30.0);
         }},
        {"step", [](TFoSetupAx &d) { typeInto(d, "EDInc", QStringLiteral("2.5")); },
         [](const ChartAxis *a, TFoSetupAx &) { EXPECT_EQ(a->increment(), 2.5); }},
        {"colour",
         [](TFoSetupAx &d) {
             ASSERT_TRUE(ChooseComboItem(child<ChartColorCombo>(d, "EDColor"), QStringLiteral("Grün")));
         },
         [](const ChartAxis *a, TFoSetupAx &) {
             // One picked colour goes to all six colours of the axis.
             for (const QColor &c : {a->titleColor(), a->labelColor(), a->lineColor(), a->gridColor(),
                                     a->tickColor(), a->minorGridColor()})
                 EXPECT_EQ(c, QColor(0, 128, 0));
         }},
        {"top position", [](TFoSetupAx &d) { typeInto(d, "EDPosO", QStringLiteral("5")); },
         [](const ChartAxis *a, TFoSetupAx &d) {
             EXPECT_EQ(a->startPosition(), 5.0);
             // Start 5 puts the upper thumb at 100 − 5 = 95.
             EXPECT_EQ(child<TRangeSlider>(d, "EDSkalenPos")->upperValue(), 95.0);
         }},
        {"position slider's lower thumb to 8",
         [](TFoSetupAx &d) {
             auto *s = child<TRangeSlider>(d, "EDSkalenPos");
             // The lower thumb at 8 gives an end of 100 − 8 = 92; the start stays 0.
             drag(s, 0, s->pointOf(8));
         },
         [](const ChartAxis *a, TFoSetupAx &d) {
             EXPECT_EQ(child<QDoubleSpinBox>(d, "EDPosU")->value(), 92.0);
             EXPECT_EQ(a->endPosition(), 92.0);
             EXPECT_EQ(a->startPosition(), 0.0);
         }},
        {"value slider's upper thumb",
         [](TFoSetupAx &d) {
             auto *s = child<TRangeSlider>(d, "EDSkalenwerte");
             // Three quarters of the slider's maximum; the test expects about 30, three quarters
             // of 40.
             drag(s, 1, s->pointOf(s->maximum() * 0.75));
         },
         [](const ChartAxis *a, TFoSetupAx &d) {
             auto *s = child<TRangeSlider>(d, "EDSkalenwerte");
             // The axis takes the thumb's value rounded, within a tenth of the slider's step, as
             // ValueSliderWritesRoundedNumbers details.
             EXPECT_NEAR(a->maximum(), s->upperValue(), s->singleStep() / 10);
             EXPECT_NEAR(a->maximum(), 30.0, 1.0);
             EXPECT_EQ(a->minimum(), 0.25); // the other end survives the slider
             EXPECT_FALSE(child<QCheckBox>(d, "Checkauto")->isChecked());
         }},
        {"start typed past the first tenth",
         [](TFoSetupAx &d) {
             typeInto(d, "EDPosO", QStringLiteral("50"));
             // Tab moves the focus out of the editor, ending the typing there.
             QTest::keyClick(child<QWidget>(d, "EDPosO"), Qt::Key_Tab);
         },
         [](const ChartAxis *a, TFoSetupAx &d) {
             // 50 stops at 10; the upper thumb follows at 100 − 10 = 90.
             EXPECT_EQ(child<QDoubleSpinBox>(d, "EDPosO")->text(), QStringLiteral("10"));
             EXPECT_EQ(a->startPosition(), 10.0);
             EXPECT_EQ(child<TRangeSlider>(d, "EDSkalenPos")->upperValue(), 90.0);
         }},
        {"end typed before the last tenth",
         [](TFoSetupAx &d) {
             typeInto(d, "EDPosU", QStringLiteral("40"));
             QTest::keyClick(child<QWidget>(d, "EDPosU"), Qt::Key_Tab);
         },
         [](const ChartAxis *a, TFoSetupAx &d) {
             // 40 stops at 90; the lower thumb follows at 100 − 90 = 10.
             EXPECT_EQ(child<QDoubleSpinBox>(d, "EDPosU")->text(), QStringLiteral("90"));
             EXPECT_EQ(a->endPosition(), 90.0);
             EXPECT_EQ(child<TRangeSlider>(d, "EDSkalenPos")->lowerValue(), 10.0);
         }},
        {"position slider's upper thumb dragged to the middle",
         [](TFoSetupAx &d) {
             auto *s = child<TRangeSlider>(d, "EDSkalenPos");
             // Dragging stops at the same limit as typing: start 10, upper thumb 90.
             drag(s, 1, s->pointOf(50));
         },
         [](const ChartAxis *a, TFoSetupAx &d) {
             EXPECT_EQ(child<QDoubleSpinBox>(d, "EDPosO")->value(), 10.0);
             EXPECT_EQ(child<TRangeSlider>(d, "EDSkalenPos")->upperValue(), 90.0);
             EXPECT_EQ(a->startPosition(), 10.0);
             EXPECT_LT(a->startPosition(), a->endPosition());
         }},
        {"automatic",
         [](TFoSetupAx &d) { QTest::mouseClick(child<QCheckBox>(d, "Checkauto"), Qt::LeftButton); },
         [](const ChartAxis *a, TFoSetupAx &d) {
             // The ticked box gives the range from calcAutoRange, and both editors show that
             // range.
             EXPECT_TRUE(a->automatic());
             double lo = 0, hi = 0;
             ASSERT_TRUE(a->calcAutoRange(lo, hi));
             EXPECT_EQ(a->minimum(), lo);
             EXPECT_EQ(child<QDoubleSpinBox>(d, "EdNull")->value(), lo);
             EXPECT_EQ(child<QDoubleSpinBox>(d, "EdHigh")->value(), hi);
             // showing the chosen range is no edit: the box stays ticked and nothing more is applied
             EXPECT_TRUE(child<QCheckBox>(d, "Checkauto")->isChecked());
             // The count is read before the wait, so only an apply caused by showing the range
             // would raise it.
             const int applied = d.applyCount();
             pastTheTimer();
             EXPECT_EQ(d.applyCount(), applied);
             EXPECT_TRUE(a->automatic());
         }},
    };
    for (const EditCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // The axis is reset for each case, so no case depends on the one before.
        ChartAxis *axis = form.Host.SettingsAxes[2];
        axis->setMinMax(0.25, 20);
        axis->setLabelFormat(QStringLiteral("0.0"));
        axis->setTitle(QStringLiteral("[°C]"));
        axis->setTitleColor(Qt::black);
        axis->setIncrement(5);
        axis->setStartPosition(0);
        axis->setEndPosition(100);
        int calls = 0;
        edit(
            axis,
            [&](TFoSetupAx &d) {
                c.Edit(d);
                pastTheTimer();
                // Every edit reaches the callback once the timer has fired.
                EXPECT_GE(calls, 1);
                c.Check(axis, d);
            },
            [&calls](ChartAxis *) { ++calls; });
    }
}

// changeTimer is idle before any edit and starts at 500 ms on typing. A second edit 250 ms later
// starts it again; both edits then reach the axis together, and the timer stops.
TEST_F(AxisDialog, EachEditRestartsTheWait)
{
    ChartAxis *axis = form.Host.SettingsAxes[0];
    axis->setMinMax(590, 610);
    edit(axis, [&](TFoSetupAx &d) {
        auto *timer = d.findChild<QTimer *>(QStringLiteral("changeTimer"));
        ASSERT_NE(timer, nullptr);
        EXPECT_FALSE(timer->isActive());
        typeInto(d, "EdTitle", QStringLiteral("[kV]"));
        EXPECT_TRUE(timer->isActive());
        EXPECT_EQ(timer->interval(), 500);
        QTest::qWait(250);
        typeInto(d, "EdForm", QStringLiteral("0.0"));
        // If the timer had kept running, only about 250 ms would be left.
        EXPECT_GT(timer->remainingTime(), 400); // started anew
        EXPECT_TRUE(WaitUntil([&d] { return d.applyCount() > 0; }, 3000));
        EXPECT_EQ(axis->title(), QStringLiteral("[kV]"));
        EXPECT_EQ(axis->labelFormat(), QStringLiteral("0.0"));
        EXPECT_FALSE(timer->isActive());
    });
}

// An edit typed just before each of three ways of closing, with no pause, must still reach the
// axis, and the callback must run exactly once.
TEST_F(AxisDialog, AnEditJustBeforeClosingIsApplied)
{
    struct Close
    {
        const char *Name;
        std::function<void(TFoSetupAx &)> Do;
    };
    const Close ways[] = {
        {"zurück",
         [](TFoSetupAx &d) { QTest::mouseClick(child<QPushButton>(d, "BitBtn2"), Qt::LeftButton); }},
        {"Escape", [](TFoSetupAx &d) { zarvtest::PressKey(&d, Qt::Key_Escape); }},
        {"close box", [](TFoSetupAx &d) { zarvtest::CloseBox(&d); }},
    };
    int n = 0;
    for (const Close &way : ways) {
        SCOPED_TRACE(way.Name);
        ChartAxis *axis = form.Host.SettingsAxes[4];
        // A different title per way ([nA1], [nA2], [nA3]), so a title left by the previous case
        // cannot pass the check.
        const QString title = QStringLiteral("[nA%1]").arg(++n);
        int calls = 0;
        edit(
            axis,
            [&](TFoSetupAx &d) {
                typeInto(d, "EdTitle", title);
                typeInto(d, "EdHigh", QStringLiteral("42"));
                way.Do(d);
            },
            [&calls](ChartAxis *) { ++calls; });
        EXPECT_EQ(axis->title(), title);
        EXPECT_EQ(axis->maximum(), 42.0);
        // One call for the two edits made before the close.
        EXPECT_EQ(calls, 1);
    }
}

// Negative fractional ends appear on the slider unchanged. A drag of the lower thumb moves only
// the minimum, near −30000 within 300; the maximum keeps −5000.25 exactly.
TEST_F(AxisDialog, NegativeAndFractionalEndsSurviveTheSlider)
{
    ChartAxis *axis = form.Host.SettingsAxes[4];
    axis->setMinMax(-20000.5, -5000.25);
    edit(axis, [&](TFoSetupAx &d) {
        auto *s = child<TRangeSlider>(d, "EDSkalenwerte");
        EXPECT_EQ(s->lowerValue(), -20000.5);
        EXPECT_EQ(s->upperValue(), -5000.25);
        drag(s, 0, s->pointOf(-30000));
        pastTheTimer();
        EXPECT_NEAR(axis->minimum(), -30000, 300);
        EXPECT_EQ(axis->maximum(), -5000.25);
    });
}

// The slider's thumb stands for a pixel's share of the range: the editor gets a number it shows whole,
// with a tenth of the slider's step as its last digit, and the axis gets that number.
TEST_F(AxisDialog, ValueSliderWritesRoundedNumbers)
{
    struct Case
    {
        const char *Name;
        double Low, High, DragTo;
        double Unit; // a tenth of the slider's step, to a power of ten
    };
    // Steps of three sizes: volts with Unit 0.1, tiny currents with 0.00001, and a range of 520000
    // with Unit 1000.
    const Case cases[] = {
        {"volts", 0, 112.376, 0.75, 0.1},
        {"nA on the µA axis", 0, 0.0123, 0.6, 0.00001},
        {"large currents", -20000, 500000, 0.3, 1000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        ChartAxis *axis = form.Host.SettingsAxes[4];
        axis->setLabelFormat(QString()); // the general format shows every digit the value has
        axis->setMinMax(c.Low, c.High);
        edit(axis, [&](TFoSetupAx &d) {
            auto *s = child<TRangeSlider>(d, "EDSkalenwerte");
            // The target lies at the fraction DragTo of the slider's span, counted from its
            // minimum.
            drag(s, 1, s->pointOf(s->minimum() + (s->maximum() - s->minimum()) * c.DragTo));
            pastTheTimer();
            auto *high = child<QDoubleSpinBox>(d, "EdHigh");
            const double v = high->value();
            // The value is a whole multiple of Unit; for volts it has at most one decimal.
            EXPECT_NEAR(v / c.Unit, std::round(v / c.Unit), 1e-6) << high->text().toStdString();
            EXPECT_NEAR(v, s->upperValue(), c.Unit);
            // At most 9 characters appear in the editor, so no long binary fraction is shown.
            EXPECT_LE(high->text().size(), 9) << high->text().toStdString();
            EXPECT_EQ(axis->maximum(), v);
            EXPECT_EQ(axis->minimum(), c.Low) << "the other thumb did not move";
        });
    }
}

// With false the dialog goes 20 px right of the click (300 → 320). With true it ends 10 px left of
// it (900 − 250 − 10 = 640). From y 800 a 400 px dialog would pass 1000, so it is raised to 1000 −
// 400 − 20 = 580.
TEST_F(AxisDialog, PlacedBesideTheClick)
{
    EXPECT_EQ(TFoSetupAx::placeBesideClick(false, QPoint(300, 100), QSize(250, 400), 1000), QPoint(320, 100));
    EXPECT_EQ(TFoSetupAx::placeBesideClick(true, QPoint(900, 100), QSize(250, 400), 1000), QPoint(640, 100));
    EXPECT_EQ(TFoSetupAx::placeBesideClick(false, QPoint(300, 800), QSize(250, 400), 1000), QPoint(320, 580));
}

// The dialog's grab is drawn onto the window's grab at 100, 80, where edit opens it; the dialog
// alone is saved as well.
TEST_F(AxisDialog, Screenshot)
{
    ChartAxis *axis = form.Host.SettingsAxes[4];
    axis->setMinMax(0, 17.5);
    axis->setLabelFormat(QStringLiteral("#,##0.00"));
    axis->setIncrement(2.5);
    axis->setStartPosition(5);
    axis->setEndPosition(95);
    axis->setTitleColor(QColor(128, 0, 0));
    // Redraws the chart so the axis values set above appear in the grab.
    form.Charts[2]->refresh();
    edit(axis, [&](TFoSetupAx &d) {
        QTest::qWait(50);
        QPixmap shot = form.Window.grab();
        {
            QPainter painter(&shot);
            painter.drawPixmap(QPoint(100, 80), d.grab());
        }
        EXPECT_TRUE(shot.save(ScreenshotFolder() + QStringLiteral("/evaluation_axisdialog.png")));
        EXPECT_TRUE(d.grab().save(ScreenshotFolder() + QStringLiteral("/evaluation_axisdialog_dialog.png")));
    });
}

} // namespace
