#pragma once

// The axis dialog of the stacked time charts: range or automatic scaling, label step, label format,
// title, colour and the axis's band along the chart. The chart follows the edits once the operator has
// paused for 500 ms; an edit still waiting when the dialog closes is applied as it closes. Opening and
// closing without an edit leaves the axis exactly as it was: the editors hold the axis's values
// unrounded, whatever format they show them in.

#include "chartaxis.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class ChartColorCombo;
class QCheckBox;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;
class QTimer;
class TAxisNumberEdit;
class TRangeSlider;

class TFoSetupAx : public QDialog
{
    Q_OBJECT
public:
    // Called after each application with the axis the dialog edits (the bottom axes follow it).
    using TChangeCallback = std::function<void(ChartAxis *edited)>;

    explicit TFoSetupAx(QWidget *parent = nullptr);

    // Fills the dialog from the axis, places its top-left corner at (left, top) on the screen, shows it
    // modally and returns once it is closed.
    void EditAxis(TChangeCallback callback, ChartAxis *axis, int left, int top);

    ChartAxis *editedAxis() const { return EditedAxis; }
    int applyCount() const { return m_applied; }

    void done(int result) override;

    // Where the dialog goes beside a click on an axis (screen coordinates): right of an axis on its
    // normal side, left of one on the other side, and lifted until it ends 20 pixels above the work
    // area's bottom, but never above the screen's top, where its title bar could no longer be reached.
    static QPoint placeBesideClick(bool axisOnOtherSide, QPoint clickOnScreen, QSize dialogSize,
                                   int workAreaHeight);

private:
    void EdChange();
    void EDSkalenWerteChange();
    void EdHighNullChange();
    void EDSkalenPosChange();
    void EDPosOUChange();
    void BitBtn2Click();
    void changeTimerTimer();
    void RestartChangeTimer();
    void showValueRange(double low, double high);

    QLineEdit *EdTitle;
    QLineEdit *EdForm;
    TRangeSlider *EDSkalenPos;
    TAxisNumberEdit *EDPosO;
    TAxisNumberEdit *EDPosU;
    TRangeSlider *EDSkalenwerte;
    TAxisNumberEdit *EdHigh;
    TAxisNumberEdit *EdNull;
    TAxisNumberEdit *EDInc;
    QCheckBox *Checkauto;
    ChartColorCombo *EDColor;
    QPushButton *BitBtn2;
    QTimer *changeTimer;

    bool m_filling = false; // EditAxis fills the editors: nothing of that is an edit
    bool m_edited = false;  // an edit waits for the timer
    bool PosGuard = false;
    bool ValueGuard = false;
    QPointer<ChartAxis> EditedAxis;
    TChangeCallback ChangeCallback;
    int m_applied = 0;
};
