#pragma once

// The client program's main window: the stand's state and clock, the test conditions, the order strip
// with the run commands, the four tabs (run display, two curve captures, log) and the channel panel. The
// stand dialogue itself lives in TStandConnection; the window implements its hooks with its displays.

#include "buttonrules.h"
#include "orderrecords.h"
#include "standhooks.h"
#include "statusview.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <array>
#include <memory>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class TCurveCapture;
class TDatabaseRecorder;
class TOutageSink;
class TMeasurementRecorder;
class TStandConnection;

// Settings of sections ZARVClient and Programm that the window itself uses (the connection's own keys
// are read by TConnectionSettings).
struct TWindowSettings
{
    int Left = 1;
    int Top = 435;
    QString TabBeimStart = QStringLiteral("ZARV");
    qint32 FarbeAktivBackground = 8421504; // grey
    qint32 FarbeAktiv = 0;                 // black
    qint32 FarbeFehlerBackground = 255;    // red; read, shown nowhere
    qint32 FarbeFehler = 16777215;         // white; read, shown nowhere
};

class TFoAnlagenstatus : public QWidget, public TStandHooks
{
    Q_OBJECT
public:
    // recorder: where records and curve points go; null takes the database module and the curve store.
    explicit TFoAnlagenstatus(TMeasurementRecorder *recorder = nullptr, QWidget *parent = nullptr);
    // The database recorder the records go through (null when another recorder was given).
    const TDatabaseRecorder *databaseRecorder() const { return m_dbRecorder; }
    ~TFoAnlagenstatus() override;

    TStandConnection &connection() { return *m_conn; }
    // The curve pages, their charts and the channel panel (the window places them and forwards to them).
    TCurveCapture &curves() { return *m_curves; }
    const TWindowSettings &windowSettings() const { return m_settings; }

    // The end sequence of the program ("Ende", the End key): the program start's unattended runs use it too.
    void EndeBtnClick();

    // The five-second error panel over the tabs (refusals of a command) and its timer's tick.
    void ShowErrorPanel(const QString &text);
    void FehlertimerTimer();

    // TStandHooks
    void AddLogLine(int kind, const QString &text) override;
    void ShowStandStatus() override;
    void ShowOrder(bool force) override;
    void ClearOrderDisplay() override;
    void ShowStandClock(const QString &hoursMinutes) override;
    void ShowRecordCount(int count) override;
    void ShowRemainingPhases(double restPos, double restNeg) override;
    void ShowRemainingTotal(double hours) override;
    void ShowStandTemperatures(double setTemp, double idleTemp, double ovenTemp) override;
    void ShowChannelValue(int channel, const QString &fieldText) override;
    void ShowOvenStatus(const QString &text, bool fault) override;
    void DrawTempSeries(int kind) override;
    void DrawTransferSeries() override;
    void RefreshTempChart() override;
    void RefreshTransferChart() override;
    int TempCurveIndex() override;
    int TransferCurveIndex() override;
    bool CompleteTempCurveChecks() override;

    // Window state
    bool FirstActivation = true;
    QString CurrentUnit = QStringLiteral("µA");
    int UnitFactor = 1;
    int UnitDecimals = 3;

    QTimer Fehlertimer;
    QTimer closetimer;

    // The system notice while records wait for the database.
    static QString SpoolNoticeText(int count);

    // How long the end sequence waits at most for the TCP client to report its end.
    static constexpr int TerminateWaitMs = 2000;
    static constexpr int ErrorPanelWidth = 640;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Handlers of the window
    void FormActivate();
    void closetimerTimer();

    // Displays and button rules
    bool OrderRegistered() const;
    TButtonInputs buttonInputs() const;
    void UpdateButtons();
    void EnableOrderFields(bool clockEnabled);
    void UpdateChannelUnits();

    // Order selection and run commands, reached by the operator through the order strip and the buttons.
    // firstFill: the first activation, which may take the rows the start read.
    void FillOrderList(bool firstFill = false);
    void LookupAuftragClickDBCLick();
    void Nt_LookupAuftragSelectionChange();
    void Laden_BtnClick();
    void Starten_Fortsetzen_BtnClick();
    void Testmessung_BtnClick();
    void Abmelden_BtnClick();
    void STOP_BtnClick();

    void FormCreate();
    void FormClose();
    bool FormKeyDown(int key);
    void buildLayout();
    void buildStatusStrip();
    void buildConditions();
    void buildOrderStrip();
    void buildRunTab();
    void buildCurveTabs();
    void buildLogTab();
    void buildErrorPanel();
    void readSettings();
    // A stored position that puts part of the window off its screen is moved onto that screen.
    void placeOnScreen();
    QSize frameSizeOrSize() const;
    void selectStartTab();
    void tabShown(int index);
    void setDisplayPalette(QLineEdit *edit, const QColor &background, const QColor &text);
    void placeErrorPanel();
    // The hooks stop doing anything once the window is closing, so that a reply handled in a wait
    // still on the stack cannot draw into what the close handler has torn down.
    bool displaysStopped() const;

    // A database outage: its error shown once, and while records wait in the spool a system notice says
    // how many.
    void watchSpool();
    void placeSpoolNotice();

    std::unique_ptr<TMeasurementRecorder> m_ownRecorder;
    TDatabaseRecorder *m_dbRecorder = nullptr;
    std::unique_ptr<TOutageSink> m_outageSink;
    QTimer m_spoolWatch;
    int m_shownSpoolCount = 0;
    TStandConnection *m_conn = nullptr;
    TCurveCapture *m_curves = nullptr; // a child of the window
    TWindowSettings m_settings;
    QColor m_activeBackground;
    QColor m_activeText;
    bool m_closed = false;
    bool m_orderFieldsEnabled = false;
    bool m_placedOnScreen = false;

    // Components, named as the operators' documentation names them; each carries its name as object name,
    // which is how the tests find them.
    QFrame *Panel1 = nullptr;
    QLabel *Uhrzeit = nullptr;
    QLabel *AnlagenstatusLabel = nullptr;
    QLabel *Versuchsstatus_label = nullptr;
    QPushButton *EndeBtn = nullptr;

    QFrame *Panel3 = nullptr;
    QLineEdit *Anz_TSoll = nullptr;
    QLineEdit *Anz_TIdle = nullptr;
    QLineEdit *Anz_tofen = nullptr;
    QLineEdit *Anz_OfenStatus = nullptr;
    QLineEdit *ANz_T_Soll = nullptr;
    QLineEdit *Anz_T_max = nullptr;
    QLabel *Lab_tempregelung = nullptr;

    QFrame *Panel4 = nullptr;
    QComboBox *LookupAuftrag = nullptr;
    QPushButton *Laden_Btn = nullptr;
    QPushButton *Abmelden_Btn = nullptr;
    QPushButton *STOP_Btn = nullptr;

    QTabWidget *Tab_Control = nullptr;
    QWidget *TAB_ZARV = nullptr;
    QWidget *TAB_TK = nullptr; // the curve capture's pages
    QWidget *TAB_VK = nullptr;
    QWidget *Tab_Logging = nullptr;

    QLineEdit *Anz_Versuchsnr = nullptr;
    QLineEdit *Anz_Bauteil = nullptr;
    QLineEdit *Anz_Bediener = nullptr;
    QLineEdit *Anz_Datum = nullptr;
    QLineEdit *Anz_RestPos = nullptr;
    QLineEdit *Anz_RestNeg = nullptr;
    QLineEdit *Anz_Restlaufzeit = nullptr;
    QLineEdit *Anz_Interval = nullptr;
    QLineEdit *Anz_AnzDatensaetze = nullptr;
    QLineEdit *anz_Bauteilart = nullptr;
    QLineEdit *U_SOLL = nullptr;
    QLineEdit *I_MAX_pos = nullptr;
    QLineEdit *I_MAx_Neg = nullptr;
    QLabel *Label6 = nullptr;
    std::array<QLabel *, ChannelCount + 1> ChannelLabels{};   // lab01 .. lab18
    std::array<QLineEdit *, ChannelCount + 1> ChannelEdits{}; // i1 .. i18
    QLineEdit *U1 = nullptr;
    QLineEdit *U2 = nullptr;
    QPushButton *Starten_Btn = nullptr;
    QPushButton *Testmessung_Btn = nullptr;

    QListWidget *Logging = nullptr;
    QCheckBox *Check_Stop = nullptr;

    QFrame *Fehlerpanel = nullptr;
    QLabel *FehlerpanelText = nullptr;
};
