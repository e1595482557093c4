// "Charteinstellungen" as the operator uses it over the stacked charts: colours picked from the lists,
// margins stepped with the keys, the time-axis box clicked; the charts follow at once; OK keeps, cancel
// puts everything back and redraws; one dialog at a time; the main window may close under it.

#include "stackedcharts.h"

#include "chartcolor.h"
#include "chartcolorcombo.h"
#include "dialoganswer.h"
#include "setupcharts.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <memory>

namespace {

// What the window's preview does with the fields: colours, margins and, after a switch of the time
// axis, the series on the other X source (which clears the changed flag).
struct TPreview
{
    TStackedCharts *Form;
    int Calls = 0;
    bool ShownOnTimeStamps = false;

    void operator()()
    {
        ++Calls;
        TChartSettings &f = Form->Settings;
        if (f.ZeitspempelChanged) {
            ShownOnTimeStamps = f.Zeitspempel;
            f.ZeitspempelChanged = false;
        }
        for (ChartView *chart : Form->Charts) {
            chart->setPanelColor(ChartColorFromTColor(f.FarbeChart));
            chart->setChartMargins(f.ChartMargins);
        }
        for (int i = 0; i < Form->Charts[0]->seriesCount(); ++i)
            Form->Charts[0]->series(i)->setColor(ChartColorFromTColor(f.FarbeU));
        for (int i = 0; i < Form->Charts[2]->seriesCount(); ++i)
            Form->Charts[2]->series(i)->setColor(ChartColorFromTColor(f.FarbeI));
    }
};

class SetupChartsDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        form.fillRun();
        form.Settings.FarbeChart = 0xFFFFFF;
        form.Settings.FarbeU = 0xFF0000;
        form.Settings.FarbeI = 0x0000FF;
        form.Settings.FarbeT = 0;
        form.Settings.ChartMargins = QMargins(4, 2, 6, 1);
        preview = std::make_shared<TPreview>(TPreview{&form});
        form.Window.show();
    }
    bool open()
    {
        TChartSettings &f = form.Settings;
        auto p = preview;
        return dialog.EditChartSettings([p] { (*p)(); }, f, &form.Window);
    }
    template <class T> T *child(const char *name)
    {
        T *w = dialog.findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void settle() { QTest::qWait(30); }

    TSettingsFile ini;
    TStackedCharts form;
    std::shared_ptr<TPreview> preview;
    TFoSetupCharts dialog;
};

TEST_F(SetupChartsDialog, ChartsFollowEachChangeAndOkKeepsThem)
{
    ASSERT_TRUE(open());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Charteinstellungen"));
    EXPECT_FALSE(dialog.isModal());
    EXPECT_EQ(child<QSpinBox>("EDSLeft")->value(), 4);
    EXPECT_EQ(child<QSpinBox>("EDSBottom")->value(), 1);
    settle();
    EXPECT_EQ(preview->Calls, 0); // filling the editors changes nothing

    ASSERT_TRUE(ChooseComboItem(child<ChartColorCombo>("edCol_U"), QStringLiteral("Grün")));
    settle();
    EXPECT_EQ(form.Settings.FarbeU, 0x008000);
    EXPECT_EQ(form.Charts[0]->series(0)->color(), QColor(0, 128, 0));
    EXPECT_EQ(preview->Calls, 1);

    auto *left = child<QSpinBox>("EDSLeft");
    left->setFocus();
    QTest::keyClick(left, Qt::Key_Up);
    QTest::keyClick(left, Qt::Key_Up);
    settle();
    EXPECT_EQ(form.Settings.ChartMargins, QMargins(6, 2, 6, 1));
    EXPECT_EQ(form.Charts[1]->chartMargins().left(), 6);
    EXPECT_FALSE(form.Settings.ZeitspempelChanged); // only the box touches the time axis

    QTest::mouseClick(child<QPushButton>("BitBtn2"), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.isEditing());
    EXPECT_EQ(form.Settings.FarbeU, 0x008000);
    EXPECT_EQ(form.Settings.ChartMargins.left(), 6);
}

TEST_F(SetupChartsDialog, CancelPutsBackAndRedrawsOnTheCallersTimeSource)
{
    ASSERT_TRUE(open());
    ASSERT_TRUE(ChooseComboItem(child<ChartColorCombo>("edCol_U"), QStringLiteral("Lila")));
    ASSERT_TRUE(ChooseComboItem(child<ChartColorCombo>("EdCol_I"), QStringLiteral("Gelb")));
    ASSERT_TRUE(ChooseComboItem(child<ChartColorCombo>("EdCol_Chart"), QStringLiteral("Silber")));
    auto *top = child<QSpinBox>("EDSTop");
    top->setFocus();
    QTest::keyClick(top, Qt::Key_Up);
    QTest::mouseClick(child<QCheckBox>("EDZT"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(form.Settings.Zeitspempel);
    EXPECT_TRUE(preview->ShownOnTimeStamps);
    EXPECT_FALSE(form.Settings.ZeitspempelChanged); // the preview took it
    EXPECT_EQ(form.Charts[2]->series(3)->color(), QColor(255, 255, 0));
    const int calls = preview->Calls;

    QTest::mouseClick(child<QPushButton>("BitBtn1"), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(form.Settings.FarbeU, 0xFF0000);
    EXPECT_EQ(form.Settings.FarbeI, 0x0000FF);
    EXPECT_EQ(form.Settings.FarbeChart, 0xFFFFFF);
    EXPECT_EQ(form.Settings.FarbeT, 0);
    EXPECT_EQ(form.Settings.ChartMargins, QMargins(4, 2, 6, 1));
    EXPECT_FALSE(form.Settings.Zeitspempel);
    // redrawn once with what the caller had: the series are back on the elapsed hours
    EXPECT_EQ(preview->Calls, calls + 1);
    EXPECT_FALSE(preview->ShownOnTimeStamps);
    EXPECT_EQ(form.Charts[0]->series(0)->color(), QColor(0, 0, 255));
    EXPECT_EQ(form.Charts[2]->series(3)->color(), QColor(255, 0, 0));
    EXPECT_EQ(form.Charts[0]->panelColor(), QColor(Qt::white));
}

TEST_F(SetupChartsDialog, KeysEscapeCancelsAndEnterKeeps)
{
    ASSERT_TRUE(open());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog) || dialog.isVisible());
    auto *bottom = child<QSpinBox>("EDSBottom");
    bottom->setFocus();
    QTest::keyClick(bottom, Qt::Key_Up);
    settle();
    EXPECT_EQ(form.Settings.ChartMargins.bottom(), 2);
    QTest::keyClick(bottom, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(form.Settings.ChartMargins.bottom(), 1);

    ASSERT_TRUE(open());
    bottom->setFocus();
    QTest::keyClick(bottom, Qt::Key_Up);
    QTest::keyClick(bottom, Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(form.Settings.ChartMargins.bottom(), 2);
}

// A number typed past an editor's maximum is taken as the maximum, and the editor shows it: no digit
// goes missing without a word (150 must not become 15), and what the box shows is what the charts get.
TEST_F(SetupChartsDialog, MarginTypedPastItsMaximumIsTakenAsTheMaximum)
{
    struct Case
    {
        const char *Editor;
        const char *Typed;
        Qt::Key Leave;
        int Shown;
    };
    const Case cases[] = {
        {"EDSLeft", "150", Qt::Key_Tab, 100},  {"EDSRight", "999999999999", Qt::Key_Return, 100},
        {"EDSTop", "25", Qt::Key_Return, 20},  {"EDSBottom", "300", Qt::Key_Return, 20},
        {"EDSLeft", "75", Qt::Key_Return, 75},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.Editor) + " " + c.Typed);
        ASSERT_TRUE(open());
        // Tab moves the focus on in the active window (the offscreen platform activates a tool window
        // only at its first showing: the other cases end with Enter, which is the OK button as well)
        if (c.Leave == Qt::Key_Tab) {
            ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        }
        auto *box = child<QSpinBox>(c.Editor);
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, QString::fromLatin1(c.Typed));
        EXPECT_EQ(box->text(), QString::fromLatin1(c.Typed)) << "every digit typed stays in the box";
        QTest::keyClick(box, c.Leave);
        settle();
        EXPECT_EQ(box->text(), QString::number(c.Shown));
        EXPECT_EQ(box->value(), c.Shown);
        const QMargins m = form.Settings.ChartMargins;
        const int taken = QByteArray(c.Editor) == "EDSLeft"    ? m.left()
                          : QByteArray(c.Editor) == "EDSRight" ? m.right()
                          : QByteArray(c.Editor) == "EDSTop"   ? m.top()
                                                               : m.bottom();
        EXPECT_EQ(taken, c.Shown);
        EXPECT_EQ(form.Charts[1]->chartMargins(), m) << "the charts show what the box shows";
        if (c.Leave == Qt::Key_Tab) {
            EXPECT_TRUE(dialog.grab().save(ScreenshotFolder() +
                                           QStringLiteral("/evaluation_chartsettings_margin_taken.png")));
        }
        if (dialog.isVisible())
            QTest::mouseClick(child<QPushButton>("BitBtn2"), Qt::LeftButton);
        EXPECT_FALSE(dialog.isVisible());
    }
    // typing that is no number in reach gives the box's value back
    ASSERT_TRUE(open());
    auto *top = child<QSpinBox>("EDSTop");
    top->setFocus();
    top->selectAll();
    const int before = top->value();
    QTest::keyClicks(top, QStringLiteral("x-"));
    QTest::keyClick(top, Qt::Key_Return);
    EXPECT_EQ(top->value(), before);
    EXPECT_EQ(form.Settings.ChartMargins.top(), before);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(SetupChartsDialog, ColourOutsideTheListFromTheColourDialog)
{
    ASSERT_TRUE(open());
    zarvtest::AnswerNextModal([](QWidget *modal) {
        auto *colours = qobject_cast<QColorDialog *>(modal);
        ASSERT_NE(colours, nullptr);
        for (QLineEdit *edit : colours->findChildren<QLineEdit *>())
            if (edit->text().startsWith(u'#')) {
                edit->selectAll();
                QTest::keyClicks(edit, QStringLiteral("#123456"));
                QTest::keyClick(edit, Qt::Key_Tab);
            }
        for (QPushButton *button : colours->findChildren<QPushButton *>())
            if (button->text().remove(u'&') == QStringLiteral("OK"))
                button->click();
    });
    ASSERT_TRUE(ChooseComboItem(child<ChartColorCombo>("EdCol_Temp"), ChartColorCombo::otherText()));
    WaitUntil([this] { return form.Settings.FarbeT == TColor(0x563412); }, 5000);
    EXPECT_EQ(form.Settings.FarbeT, TColor(0x563412));
    EXPECT_EQ(child<ChartColorCombo>("EdCol_Temp")->currentText(), QStringLiteral("#123456"));
    QTest::mouseClick(child<QPushButton>("BitBtn2"), Qt::LeftButton);
    EXPECT_EQ(form.Settings.FarbeT, TColor(0x563412));
}

TEST_F(SetupChartsDialog, SecondOpeningIsRefused)
{
    ASSERT_TRUE(open());
    ASSERT_TRUE(ChooseComboItem(child<ChartColorCombo>("edCol_U"), QStringLiteral("Grün")));
    settle();
    EXPECT_FALSE(open());
    EXPECT_TRUE(dialog.isVisible());
    // the first edit goes on with what the caller had before it began
    QTest::mouseClick(child<QPushButton>("BitBtn1"), Qt::LeftButton);
    EXPECT_EQ(form.Settings.FarbeU, 0xFF0000);
}

// The close box keeps the result of the last button press; before any press the values go back.
TEST_F(SetupChartsDialog, OtherWaysOfClosingKeepTheLastResult)
{
    ASSERT_TRUE(open());
    ASSERT_TRUE(ChooseComboItem(child<ChartColorCombo>("edCol_U"), QStringLiteral("Grün")));
    dialog.close();
    EXPECT_EQ(form.Settings.FarbeU, 0xFF0000);

    ASSERT_TRUE(open());
    QTest::mouseClick(child<QPushButton>("BitBtn2"), Qt::LeftButton);
    ASSERT_TRUE(open());
    ASSERT_TRUE(ChooseComboItem(child<ChartColorCombo>("edCol_U"), QStringLiteral("Grün")));
    dialog.close();
    EXPECT_EQ(form.Settings.FarbeU, 0x008000);
}

// The main window owns the variables: closing it with the dialog open ends the edit without a write.
TEST(SetupChartsOwner, MainWindowClosedWhileTheDialogIsOpen)
{
    TSettingsFile ini;
    auto *window = new TStackedCharts;
    window->fillRun();
    window->Window.setAttribute(Qt::WA_DeleteOnClose, false);
    auto *owner = new QWidget;
    owner->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(owner, &QObject::destroyed, [window] { delete window; });
    owner->show();
    int calls = 0;
    TFoSetupCharts dialog;
    TChartSettings &f = window->Settings;
    auto preview = [&calls, window] {
        ++calls;
        window->Charts[0]->setPanelColor(ChartColorFromTColor(window->Settings.FarbeChart));
    };
    ASSERT_TRUE(dialog.EditChartSettings(preview, f, owner));
    auto *chartColour = dialog.findChild<ChartColorCombo *>(QStringLiteral("EdCol_Chart"));
    ASSERT_TRUE(ChooseComboItem(chartColour, QStringLiteral("Gelb")));
    QTest::qWait(30);
    EXPECT_EQ(calls, 1);

    owner->close();
    EXPECT_TRUE(WaitUntil([&dialog] { return !dialog.isVisible(); }, 5000));
    EXPECT_FALSE(dialog.isEditing());
    // nothing of the gone window is touched: no preview and no restore
    dialog.close();
    QTest::qWait(30);
    EXPECT_EQ(calls, 1);
    TChartSettings fresh;
    ASSERT_TRUE(dialog.EditChartSettings(nullptr, fresh, nullptr));
    QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("BitBtn1")), Qt::LeftButton);
}

TEST_F(SetupChartsDialog, Screenshot)
{
    form.Window.resize(1000, 720);
    ASSERT_TRUE(open());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    settle();
    for (ChartView *chart : form.Charts)
        chart->refresh();
    QPixmap shot = form.Window.grab();
    {
        QPainter painter(&shot);
        const QPoint at(shot.width() / 2 - dialog.width() / 2, 120);
        painter.drawPixmap(at, dialog.grab());
    }
    ASSERT_TRUE(shot.save(ScreenshotFolder() + QStringLiteral("/evaluation_chartsettings.png")));
    ASSERT_TRUE(
        dialog.grab().save(ScreenshotFolder() + QStringLiteral("/evaluation_chartsettings_dialog.png")));
    QTest::mouseClick(child<QPushButton>("BitBtn1"), Qt::LeftButton);
}

} // namespace
