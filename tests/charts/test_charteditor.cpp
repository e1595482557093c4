/*
 * Drives the chart editor dialog of a ChartView through its child widgets, found by object name,
 * and checks what reaches the chart. SetUp builds a chart of three red horizontal-line series with
 * one point in the first. Each test opens a ChartEditorDialog on it, edits titles, order, colour,
 * line and markers, and then accepts or cancels. The edits show in the dialog at once but reach
 * the chart only when Ok is pressed. One test runs the modal editChart entry point and answers it
 * from a zero-delay timer inside its event loop; another opens the dialog on an empty chart.
 */
#include "testapp.h"

#include "charteditordialog.h"
#include "chartview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

class ChartEditorTest : private TTestAppInit, public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestApp();
        chart.setObjectName(QStringLiteral("VK_Chart"));
        // The titles are padded to two digits by arg(i, 2, 10, '0'), so i = 1 gives the suffix 01.
        // All three are red, so a changed colour shows only on the series that was edited.
        for (int i = 1; i <= 3; ++i) {
            ChartSeries *s = chart.addSeries(ChartSeriesKind::HorizLine);
            s->setTitle(QStringLiteral("Vge(th)_%1").arg(i, 2, 10, QLatin1Char('0')));
            s->setColor(Qt::red);
        }
        // Only the first series gets a point, so that after accepting, its count of 1 shows the
        // dialog kept the points.
        chart.series(0)->addXY(1000, 1);
    }
    // A widget that is not found is reported as a non-fatal failure that names it.
    template <class T> static T *child(QWidget *dialog, const char *name)
    {
        T *w = dialog->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Takes the first QDialogButtonBox below the dialog and returns its standard button of the
    // given kind.
    static QPushButton *dialogButton(QWidget *dialog, QDialogButtonBox::StandardButton which)
    {
        return dialog->findChild<QDialogButtonBox *>()->button(which);
    }
    ChartView chart;
};

TEST_F(ChartEditorTest, EditsTitlesOrderColourAndMarkers)
{
    // The pointers are kept before the dialog opens, so that the series' identity, not their
    // titles, proves the new order after accepting.
    ChartSeries *first = chart.series(0);
    ChartSeries *second = chart.series(1);
    ChartEditorDialog dialog(&chart);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Diagramm bearbeiten"));
    EXPECT_EQ(dialogButton(&dialog, QDialogButtonBox::Cancel)->text(), QStringLiteral("Abbrechen"));

    child<QLineEdit>(&dialog, "EdChartTitle")->setText(QStringLiteral("Übertragung"));
    child<QCheckBox>(&dialog, "CheckTitleVisible")->setChecked(true);
    child<QLineEdit>(&dialog, "EdLeftAxisTitle")->setText(QStringLiteral("[µA]"));

    auto *list = child<QListWidget>(&dialog, "ListSeries");
    ASSERT_EQ(list->count(), 3);
    list->setCurrentRow(0);
    auto *title = child<QLineEdit>(&dialog, "EdSeriesTitle");
    // Typing into the selected text replaces it, as a user would. The list item shows the new
    // title at once, which ties the title edit to the current row.
    title->selectAll();
    QTest::keyClicks(title, QStringLiteral("Kanal 1"));
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("Kanal 1"));
    auto *colors = child<QComboBox>(&dialog, "CbColor");
    // The colour is picked by its shown name. activated is emitted by hand because setCurrentIndex
    // alone does not emit it.
    const int blue = colors->findText(QStringLiteral("Blau"));
    ASSERT_GE(blue, 0);
    colors->setCurrentIndex(blue);
    emit colors->activated(blue);
    child<QSpinBox>(&dialog, "EdLineWidth")->setValue(3);
    child<QCheckBox>(&dialog, "CheckPointer")->setChecked(true);
    child<QSpinBox>(&dialog, "EdPointerSize")->setValue(4);
    child<QPushButton>(&dialog, "BtnDown")->click(); // first series moves to the second place
    // The selection moves with the series, so row 1 is current after BtnDown.
    EXPECT_EQ(list->currentRow(), 1);
    list->item(2)->setCheckState(Qt::Unchecked); // the third one is hidden

    // nothing reaches the chart before the dialog is accepted
    EXPECT_EQ(chart.series(0), first);
    EXPECT_EQ(first->color(), QColor(Qt::red));

    // Accepting writes everything at once: both titles, the swapped order (second now first),
    // colour, width, markers, and the unchecked third series as inactive.
    dialogButton(&dialog, QDialogButtonBox::Ok)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(chart.title(), QStringLiteral("Übertragung"));
    EXPECT_TRUE(chart.titleVisible());
    EXPECT_EQ(chart.leftAxis()->title(), QStringLiteral("[µA]"));
    ASSERT_EQ(chart.seriesCount(), 3);
    EXPECT_EQ(chart.series(0), second);
    EXPECT_EQ(chart.series(1), first);
    EXPECT_EQ(first->title(), QStringLiteral("Kanal 1"));
    EXPECT_EQ(first->color(), QColor(0, 0, 255));
    EXPECT_EQ(first->lineWidth(), 3);
    EXPECT_TRUE(first->pointerVisible());
    EXPECT_EQ(first->pointerSize(), 4);
    EXPECT_EQ(first->count(), 1); // points stay
    EXPECT_FALSE(chart.series(2)->isActive());
    EXPECT_TRUE(second->isActive());
}

TEST_F(ChartEditorTest, CancelLeavesTheChart)
{
    // The whole definition is compared, so an edit of any field that got through Cancel fails the
    // test.
    const ChartDefinition before = chart.definition();
    ChartEditorDialog dialog(&chart);
    dialog.show();
    child<QLineEdit>(&dialog, "EdChartTitle")->setText(QStringLiteral("anders"));
    // This colour is not in the combo list; ColourOutsideTheListAndModalRun shows that such a
    // colour still reaches the series when accepted.
    dialog.setSelectedColor(QColor(1, 2, 3));
    child<QPushButton>(&dialog, "BtnDown")->click();
    dialogButton(&dialog, QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(chart.definition() == before);
}

TEST_F(ChartEditorTest, ColourOutsideTheListAndModalRun)
{
    // a modal run as the windows use it, answered from the event loop
    QTimer::singleShot(0, [] {
        // singleShot(0) fires once the modal loop of editChart runs, so activeModalWidget is the
        // dialog at that moment.
        auto *dialog = qobject_cast<ChartEditorDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->setSelectedColor(QColor(1, 2, 3));
        dialog->accept();
    });
    // editChart returns true for an accepted dialog. Only series 0, the row current when the
    // dialog opens, takes the colour; series 1 stays red.
    EXPECT_TRUE(ChartEditorDialog::editChart(&chart));
    EXPECT_EQ(chart.series(0)->color(), QColor(1, 2, 3));
    EXPECT_EQ(chart.series(1)->color(), QColor(Qt::red));
}

TEST_F(ChartEditorTest, EmptyChartOpens)
{
    chart.clearChart();
    ChartEditorDialog dialog(&chart);
    dialog.show();
    // With no series there is nothing to move, so BtnUp is disabled, and accepting must leave the
    // chart empty.
    EXPECT_FALSE(dialog.findChild<QPushButton *>(QStringLiteral("BtnUp"))->isEnabled());
    dialog.accept();
    EXPECT_EQ(chart.seriesCount(), 0);
}
