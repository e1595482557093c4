#pragma once

// "Charteinstellungen": the four colours, the margins and the time-axis mode of the stacked charts, with a
// live preview. The dialog is not modal: EditChartSettings shows it on the caller's chart settings and
// returns at once; each change is written into them and the callback repaints the charts. OK keeps the
// values, cancel puts back those from before and repaints once more. The settings belong to the owner
// given with them: when it goes, the dialog closes and touches nothing.

#include "chartsettings.h"

#include <QDialog>
#include <QMargins>
#include <QPointer>

#include <functional>

class ChartColorCombo;
class QCheckBox;
class QPushButton;
class QSpinBox;
class TMarginEdit;
class QTimer;

class TFoSetupCharts : public QDialog
{
    Q_OBJECT
public:
    using TCallback = std::function<void()>;

    explicit TFoSetupCharts(QWidget *parent = nullptr);

    // False when the dialog is open already (it is brought to the front instead).
    // Edits the colours, the margins and the time-axis mode of settings; a change of the time-axis mode
    // also sets its ZeitspempelChanged.
    bool EditChartSettings(TCallback callback, TChartSettings &settings, QObject *owner);
    bool isEditing() const { return m_editing; }
    // Ends an open edit as the window's close box does (the owner calls it before it saves its settings).
    void EndEdit();

    void reject() override;

signals:
    // The edit has ended; accepted is the result the values were kept or restored by.
    void editFinished(bool accepted);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void EdChange();
    void EDZTChange();
    void BitBtn1Click();
    void BitBtn2Click();
    void takeValues();
    void finishEdit();
    void ownerGone();

    ChartColorCombo *EdCol_I;
    ChartColorCombo *edCol_U;
    ChartColorCombo *EdCol_Temp;
    ChartColorCombo *EdCol_Chart;
    TMarginEdit *EDSTop;
    TMarginEdit *EDSLeft;
    TMarginEdit *EDSRight;
    TMarginEdit *EDSBottom;
    QCheckBox *EDZT;
    QPushButton *BitBtn1;
    QPushButton *BitBtn2;
    QTimer *m_take; // collects the changes of one burst of events into one preview

    bool ValuesChanged = false;
    bool ZTChanged = false;
    bool m_filling = false;
    bool m_editing = false;
    bool m_previewed = false;
    bool m_resultOk = false; // set only by the two buttons, kept from one opening to the next

    TCallback m_callback;
    QPointer<QObject> m_owner;
    QMetaObject::Connection m_ownerConnection;
    TChartSettings *m_settings = nullptr;

    struct Remembered
    {
        TColor FarbeChart = 0, FarbeT = 0, FarbeI = 0, FarbeU = 0;
        QMargins Margins;
        bool Zeitspempel = false;
    } m_before;
};
