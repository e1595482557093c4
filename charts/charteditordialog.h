#pragma once

// Our chart editor: titles, the order of the series and their visible settings (colour, width,
// markers, stairs, shown). Series cannot be added, deleted or edited point by point, because the windows
// bind their series by position. Changes reach the chart when the dialog is accepted.

#include "chartseries.h"

#include <QDialog>
#include <QList>

class ChartView;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

class ChartEditorDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ChartEditorDialog(ChartView *chart, QWidget *parent = nullptr);

    // Shows the editor modally on the chart; true when it was accepted.
    static bool editChart(ChartView *chart, QWidget *parent = nullptr);

    void accept() override;

    // Chooses a colour of the colour list for the selected series (what picking it in the list does).
    void setSelectedColor(const QColor &color);

private:
    struct Entry
    {
        ChartSeries *Series;
        ChartSeriesSettings Settings;
    };

    void fillList();
    void showEntry(int row);
    void takeEditors();
    void moveSelected(int delta);
    void colorChosen(int index);
    void selectColorInList(const QColor &color);

    ChartView *m_chart;
    QList<Entry> m_entries;
    int m_current = -1;
    bool m_filling = false;

    QLineEdit *m_chartTitle;
    QCheckBox *m_titleVisible;
    QLineEdit *m_leftTitle;
    QLineEdit *m_bottomTitle;
    QListWidget *m_list;
    QPushButton *m_up;
    QPushButton *m_down;
    QLineEdit *m_seriesTitle;
    QComboBox *m_color;
    QSpinBox *m_width;
    QCheckBox *m_pointer;
    QSpinBox *m_pointerSize;
    QComboBox *m_pointerStyle;
    QCheckBox *m_stairs;
};
