#pragma once

// The evaluation program's main window: the choice of a recorded run, its header, the three stacked time
// charts of its records and the two characteristic-curve views. The dialogs of the program (axis dialog,
// chart settings dialog, raw-data view) are windows of their own; the window reaches them through the
// hooks of TEvaluationHooks, which the program block fills.

#include "chartsettings.h"
#include "chartview.h"
#include "dmzarv.h"
#include "orderrecords.h"
#include "xrlib_ini.h"

#include <QMargins>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <array>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class TRunReader;
class QPushButton;
class QSpinBox;
class QTabWidget;
class TCurveCharts;
class TFOZARVAuswertung;

// What the window asks of the other windows of the program. Every hook may be empty: the window then
// leaves that step out (a test of the window alone, or a program block that has not made the dialog).
struct TEvaluationHooks
{
    // "Charteinstellung ändern": edits the colours, margins and time-axis mode of the window's Settings;
    // calls OnChartSetupChange of the window after each change.
    std::function<void(TFOZARVAuswertung &)> EditChartSettings;
    // The axis dialog, modal, placed with its top-left corner at (left, top) on the screen; callback may
    // be empty (vertical axes). AxisDialogSize is the dialog's size for that placement.
    std::function<void(const std::function<void()> &callback, ChartAxis *axis, int left, int top)> EditAxis;
    std::function<QSize()> AxisDialogSize;
    // "Rohdaten": the raw-data view of the chosen run, modal. Its refresh calls RefreshVersuch.
    std::function<void(TFOZARVAuswertung &)> ShowRohdaten;
};

class TFOZARVAuswertung : public QWidget
{
    Q_OBJECT
public:
    explicit TFOZARVAuswertung(const TEvaluationHooks &hooks = {}, QWidget *parent = nullptr);
    ~TFOZARVAuswertung() override;

    // The program block calls this once the data module exists and has opened the orders: the pick list
    // is filled and follows the orders dataset from then on.
    void DataModuleReady();
    // The program block calls this once the window is shown and before it waits for its database: the
    // charts take their place and are drawn now, so the first paint finds them ready.
    void PrepareFirstPaint();

    // The run: chosen, (re)loaded, and the window's end. The raw-data view's refresh calls RefreshVersuch.
    void RefreshVersuch();
    void OpenVersuch();
    void LoadMessdaten();
    void CloseAuswertung();

    // Stacked time charts
    void AssignSeriesValues(ChartSeries *series, const std::vector<double> &y, const std::vector<double> &x,
                            qint32 n, bool dateTime);
    void AssignMessdatenSeries();
    void ApplyCurveSelection();
    void ReadKurvenSelection();
    void ArrangeCharts();
    void SetChartMargins(ChartView *chart, const QMargins &margins);
    static void CopyAxisSettings(ChartAxis *source, ChartAxis *target);
    void SyncBottomAxes();
    // Called by the axis dialog and the chart settings dialog after each change they make.
    void OnAxisSetupChange();
    void OnChartSetupChange();

    // Characteristic-curve views
    void LoadCurveFiles();
    void DrawTempSeries(int kind);
    void DrawTransferSeries();
    void ClearTempSeries();
    void ClearTransferSeries();

    // Chart settings
    void LoadChartSettings();
    void SaveChartSettings();

    // The stored bounds are given before the window is first shown.
    void setVisible(bool visible) override;

    const TEvaluationHooks &hooks() const { return m_hooks; }
    bool loading() const { return m_loading; }

    // Window state
    bool FirstActivation = true;
    qint32 ValueCount = 0;
    TRunValues Values; // ValuesZeitStd, ValuesZeitpunkt, ValuesTemp, ValuesU1, ValuesU2, ValuesI
    const std::vector<double> &ValuesZeitStd() const { return Values.ZeitStd; }
    const std::vector<double> &ValuesZeitpunkt() const { return Values.Zeitpunkt; }
    const std::vector<double> &ValuesTemp() const { return Values.Temp; }
    const std::vector<double> &ValuesU1() const { return Values.U1; }
    const std::vector<double> &ValuesU2() const { return Values.U2; }
    const std::vector<double> &ValuesI(int channel) const { return Values.I[size_t(channel)]; }

    // Chart_U, Chart_T, chart_I: the stacked charts, as the chart settings and the axis dialog reach them.
    std::array<ChartView *, 3> StackedCharts{};
    std::array<bool, 3> ChartVisible{{true, true, true}};
    std::array<bool, ChannelCount + 1> ChannelSelected{};
    std::array<ChartSeries *, ChannelCount + 1> SeriesI{};
    ChartSeries *Ser_U1 = nullptr;
    ChartSeries *Ser_U2 = nullptr;
    ChartSeries *Ser_Temp = nullptr;
    ChartAxis *CurrentAxis = nullptr;
    ChartView *CurrentChart = nullptr;
    bool ZoomSyncActive = false;

    // The chart settings: read as the window is made, written when it closes and after each edit of a
    // vertical axis, edited by the chart settings dialog.
    TChartSettings Settings;
    std::array<ChartAxis *, 7> SettingsAxes{}; // 1..6: custom axes 0 and 1 of Chart_U, Chart_T, chart_I
    TChartSettingsHost SettingsHost() const;

    // Curve series
    std::array<ChartSeries *, ChannelCount + 1> Ser_TFalling{};
    std::array<ChartSeries *, ChannelCount + 1> Ser_TRising{};
    std::array<ChartSeries *, ChannelCount + 1> Ser_Vge{};

    // The curve-group list, read and written by the chart settings with the charts it shows.
    QListWidget *ZARV_Kurven = nullptr;

    // The run's number as the pick list shows it (the raw-data view's caption).
    QString ChosenRunText() const;

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Components, named as the operators' documentation names them; each widget's object name is its
    // member name, by which tests and the chart editor find it.
    QFrame *PanelLinks = nullptr;
    QPushButton *BitBtn1 = nullptr; // "Auswertung schließen"
    QComboBox *LookupAuftrag = nullptr;
    QLineEdit *dxDBEdit1 = nullptr; // Bauteil
    QLineEdit *anz_Bauteilart = nullptr;
    QLineEdit *Bediener = nullptr;
    QLineEdit *Datum = nullptr;
    QLineEdit *Rest_pos = nullptr;
    QLineEdit *Rest_NEG = nullptr;
    QLineEdit *dxDBEdit2 = nullptr; // Status
    QLineEdit *ED_U_SOLL = nullptr;
    QLineEdit *ED_T_SOLL = nullptr;
    QLineEdit *Ed_I_MAX_pos = nullptr;
    QLineEdit *ED_I_MAX_NEG = nullptr;
    QLineEdit *ED_T_MAX = nullptr;
    QPlainTextEdit *Kommentar = nullptr;

    QFrame *Panel3 = nullptr;
    QPushButton *BtnRohdaten = nullptr;
    QPushButton *BtnRefresh = nullptr;
    QListWidget *Kanaele = nullptr;
    QPushButton *Button4 = nullptr; // "Alle &ein"
    QPushButton *Button3 = nullptr; // "Alle &aus"
    QCheckBox *togglemode = nullptr;
    QLabel *Lab_ZARVAuswahl = nullptr;
    QLabel *Lab_AuswahlTempkurven = nullptr;
    QListWidget *Check_Tempkurve = nullptr;

    QTabWidget *Tab_Control = nullptr;
    QWidget *TAB_ZARV = nullptr;
    QWidget *TAB_TK = nullptr;
    QWidget *TAB_VK = nullptr;

    ChartView *Chart_U = nullptr;
    ChartView *Chart_T = nullptr;
    ChartView *chart_I = nullptr;
    QMenu *PopupMenu1 = nullptr;

    ChartView *TK_chart = nullptr;
    ChartView *VK_Chart = nullptr;
    QSpinBox *TK_Index = nullptr;
    QSpinBox *VK_Index = nullptr;
    QCheckBox *Check_VKLog = nullptr;

    // Handlers of the window's own controls and events
    void FormActivate();
    void FormResize();
    void LookupAuftragSelectionChange(const QString &text);
    void BtnRefreshClick();
    void BtnRohdatenClick();
    void BitBtn1Click();
    void ZARV_KurvenClickCheck();
    void KanaeleClickCheck();
    void Button4Click();
    void Button3Click();
    void charts_Zoom(ChartView *sender);
    void charts_UndoZoom(ChartView *sender);
    void ChartAxisClick(ChartView *sender, ChartAxis *axis, Qt::MouseButton button, QPoint pos);
    void chartDblClick(ChartView *sender);
    void Bearbeiten1Click();
    void Check_VKLogChange();
    void TK_IndexChange();
    void TAB_ZARVShow();
    void TAB_TKShow();
    void TAB_VKShow();

    void FormCreate();
    bool FormCloseQuery();
    void FormClose();
    bool FormKeyDown(int key);

    void buildLayout();
    void buildLeftPanel();
    void buildSelectionPanel();
    void buildStackedCharts();
    void buildCurvePages();
    void createCurveSeries();
    void bindCurveSeries();

    void applyBounds();
    void arrangeSoon();
    void fillOrderList();
    void showOrderOnList();
    void showHeader();
    void clearRun(const QString &reason);
    void setButtonsEnabled(bool on);
    void tabShown(int index);
    void choose(const QString &text);
    void pickListReturn();
    bool ending() const;
    // The run's records read beside the window (runreader.h); false when the read was abandoned for a
    // newer choice or the window's end. Raises EDatabaseError.
    bool readRunValues(TRunValues &values);
    void showLoadProgress(bool on, int rows, int expected);

    TEvaluationHooks m_hooks;
    TRunReader *m_reader = nullptr;
    QFrame *m_loadPanel = nullptr; // "Messdaten werden geladen …" and its progress bar
    QProgressBar *m_loadBar = nullptr;
    TDMzARv *m_module = nullptr;
    TCurveCharts *m_curves = nullptr;
    QPointer<QWidget> m_rememberedPage;
    bool m_loading = false;
    bool m_pickListDetached = false;
    bool m_closed = false;
    bool m_headerValid = false;
    QString m_pendingChoice;
    bool m_hasPendingChoice = false;
    bool m_assignedDateTime = false;
    qint32 m_assignedRun = 0; // the run whose values the time series hold
    bool m_boundsApplied = false;
    bool m_arrangePending = false;   // an arrangement of the charts is queued
    bool m_arrangeWhenShown = false; // asked for while the page was hidden
};
