#pragma once

// The characteristic-curve capture of the client window: the temperature-curve and transfer-curve pages
// with their parameter editors, index spins and start buttons, the two curve charts with their 54
// series, and the channel panel that chooses which channels (and which temperature direction) are shown.
//
// The window owns one instance, puts TAB_TK and TAB_VK into its tabs and DUT_Panel beside them, and
// forwards the curve hooks of the stand dialogue here. The points themselves arrive through the reply
// handling of TStandConnection, which fills the curve store; this class draws the store and decides,
// through CurveMode, which curve the next reply belongs to.

#include "chartview.h"
#include "curvecharts.h"
#include "orderrecords.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>

class QCheckBox;
class QFrame;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class TCurrencyEdit;
class TStandConnection;

// The question asked when the chosen index already has a curve file: true = "Neuen Index erstellen"
// (OK, and also Escape or the close box), false = "Überschreiben".
bool AskCurveIndexWarning(QWidget *parent);

class TCurveCapture : public QObject
{
    Q_OBJECT
public:
    // dialogParent: the window that the index question and the chart editor are modal on.
    TCurveCapture(TStandConnection &connection, QWidget *dialogParent);
    ~TCurveCapture() override;

    // Chart set-up at window creation: series created, chart files loaded, series bound by title.
    void SetupCharts();
    // The editors take their values from section ZARVClient (after the "Eingaben" step has set their
    // limits and defaults).
    void ReadSettings();

    // Kind of curve the stand is capturing now (0 none, 1 falling, 2 rising, 3 transfer); it lives in the
    // connection because the reply handling moves it on at the end of a curve.
    int &CurveMode();

    // Drawing
    void LoadCurveFiles();
    void DrawTempSeries(int kind);
    void DrawTransferSeries();
    void ClearTempSeries();
    void ClearTransferSeries();
    void UpdateSeriesVisibility();
    void RefreshTempChart();
    void RefreshTransferChart();
    void ApplyTransferLogAxis();

    // Hooks of the reply handling
    int TempCurveIndex() const;
    int TransferCurveIndex() const;
    bool CompleteTempCurveChecks();

    // Tab show handlers; each remembers its sheet in LastTabSheet.
    void TAB_ZARVShow(QWidget *sheet);
    void TAB_TKShow();
    void TAB_VKShow();
    void Tab_LoggingShow(QWidget *sheet);

    // The window closes: reply handling can still run inside a wait further down the stack, so drawing
    // stops first, then the charts lose their series.
    void FormClose();
    bool stopped() const { return m_stopped; }

    // What the window provides: its five-second error panel (refusals of a start).
    std::function<void(const QString &)> ShowErrorPanel;
    // The index question; tests may replace it, the default is AskCurveIndexWarning.
    std::function<bool()> AskNewIndex;

    // What the window places: the two pages and the channel panel beside its tabs.
    QWidget *TAB_TK = nullptr; // page contents for the tab "Temperatur - Kennlinie (F2)"
    QWidget *TAB_VK = nullptr; // page contents for the tab "Übertragungs - Kennlinie (F3)"
    QFrame *DUT_Panel = nullptr;

    // The window's button rules: the two starts and the two index spins.
    void EnableStarts(bool startTK, bool startVK, bool tkIndex, bool vkIndex);
    // Channels the order does not use cannot be chosen in the channel panel.
    void EnableUsedChannels(const TVersuchskopf &order);

    std::array<ChartSeries *, ChannelCount + 1> Ser_TFalling{};
    std::array<ChartSeries *, ChannelCount + 1> Ser_TRising{};
    std::array<ChartSeries *, ChannelCount + 1> Ser_Vge{};
    std::array<bool, ChannelCount + 1> ChannelSelected{};
    QWidget *LastTabSheet = nullptr;
    TCurveCharts &charts() { return *m_charts; }

    // The texts shown to the operator.
    static QString IndexQuestionText();
    static QString NoFreeIndexText();
    static QString DeviceTypeRefusalText(int deviceType);

private:
    // Operator handlers
    void Start_TK_Click();
    void Start_VK_Click();
    void IndexChange();
    void Check_VKLog_Darstellungchange();
    void ChartDblClick(ChartView *chart);
    void KanaeleClickCheck();
    void Button4Click();
    void Button3Click();
    void Check_TempkurveClick();
    void VK_ChartClick() {}

    void buildTempPage();
    void buildTransferPage();
    void buildChannelPanel();
    void styleCharts();
    // The capture's arrays from the shared chart set, which binds the series by their titles.
    void bindSeries();
    TCurveDrawOptions drawOptions() const;
    // Index check of a start: false when no capture may start (no free index left, or the program ends).
    bool checkIndex(const QString &orderNumber, int kind, QSpinBox *spin);
    void setIndex(QSpinBox *spin, int value);
    // The temperature parameters, then the capture command; the page's index stays where it is until the
    // capture ends. False when the program ends meanwhile: the settings are then not written.
    bool sendCapture(const QString &command, QSpinBox *index);
    void kanaeleChanged();
    // ChannelSelected from the checks of Kanaele, then the series shown accordingly.
    void takeChannelChoice();
    void setAllChannels(bool on);
    void tempkurveChanged();
    bool tempCurveChecked(int row) const;
    bool ending() const;

    TStandConnection &m_conn;
    TCurveCharts *m_charts = nullptr; // a child of this object

    QPointer<QWidget> m_dialogParent;
    std::array<bool, 2> m_tempkurveMemo{{true, true}};
    bool m_stopped = false;
    QList<QPointer<QWidget>> m_ownedRoots;

    // The widgets, named as the operators' documentation names them; each carries its name as object name,
    // which is how the tests find them.
    ChartView *TK_chart = nullptr;
    ChartView *VK_Chart = nullptr;
    TCurrencyEdit *ED_TKStart = nullptr;
    TCurrencyEdit *ED_TKInc = nullptr;
    TCurrencyEdit *ED_TKEnde = nullptr;
    TCurrencyEdit *Ed_Tau = nullptr;
    TCurrencyEdit *ED_Messstrom = nullptr;
    TCurrencyEdit *Ed_Vgate = nullptr;
    TCurrencyEdit *ed_VgateOff = nullptr;
    TCurrencyEdit *ED_VKMin = nullptr;
    TCurrencyEdit *ED_VKMAx = nullptr;
    QSpinBox *ED_VkSchritte = nullptr;
    QCheckBox *check_TK_steigend = nullptr;
    QCheckBox *Check_TK_Abfallend = nullptr;
    QCheckBox *Check_VKLog_aufnahme = nullptr;
    QCheckBox *check_VKLog_darstellung = nullptr;
    QSpinBox *TK_Index = nullptr;
    QSpinBox *VK_Index = nullptr;
    QPushButton *Start_TK = nullptr;
    QPushButton *Start_VK = nullptr;

    QListWidget *Kanaele = nullptr;
    QPushButton *Button4 = nullptr; // "Alle &ein"
    QPushButton *Button3 = nullptr; // "Alle &aus"
    QCheckBox *togglemode = nullptr;
    QLabel *Lab_tempkurvenauswahl = nullptr;
    QListWidget *Check_Tempkurve = nullptr;
};
