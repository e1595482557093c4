// The client window's set-up: its recorder and connection, the handlers wired to its buttons and
// timers, the settings it starts from, its place on the screen, activation and the function keys.

#include "foanlagenstatus.h"

#include "currencyedit.h"
#include "curvecapture.h"
#include "databaserecorder.h"
#include "dmzarv.h"
#include "eingaben.h"
#include "errguard.h"
#include "foanlagenstatus_p.h"
#include "formevents.h"
#include "msgsink.h"
#include "outagesink.h"
#include "runrules.h"
#include "standconnection.h"
#include "xrinit.h"
#include "xrlib_ini.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>

#include <exception>

using namespace anlagenstatus;

// Construction follows a fixed order. The recorder, message sink and connection come first, then
// the widgets, then the timers and handlers, and FormCreate comes last. m_conn must exist before
// buildLayout, because buildCurveTabs hands *m_conn to the curve capture.
TFoAnlagenstatus::TFoAnlagenstatus(TMeasurementRecorder *recorder, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("FoAnlagenstatus"));
    // A null recorder means the window makes its own database recorder. m_ownRecorder keeps it
    // alive for as long as the window exists.
    if (!recorder) {
        m_ownRecorder = std::make_unique<TDatabaseRecorder>();
        recorder = m_ownRecorder.get();
    }
    // dynamic_cast gives null for any other recorder type, and then databaseRecorder() returns
    // null.
    m_dbRecorder = dynamic_cast<TDatabaseRecorder *>(recorder);
    // The outage sink is built around whichever sink is current at this point, and it then takes
    // that sink's place.
    m_outageSink = std::make_unique<TOutageSink>(MessageSink());
    SetMessageSink(m_outageSink.get());
    // m_conn is a raw pointer that the destructor deletes itself; it is not parented to the
    // window.
    m_conn = new TStandConnection(*this, *recorder);
    buildLayout();
    // The spool is checked once a second for as long as the window is open. FormClose stops the
    // check.
    m_spoolWatch.setInterval(1000);
    connect(&m_spoolWatch, &QTimer::timeout, this,
            [this] { SwallowErrors("watchSpool", [this] { watchSpool(); }); });
    m_spoolWatch.start();

    Fehlertimer.setObjectName(QStringLiteral("Fehlertimer"));
    // Fehlertimer is single-shot with 5000 ms, so each start gives one tick five seconds later.
    Fehlertimer.setSingleShot(true);
    Fehlertimer.setInterval(5000);
    closetimer.setObjectName(QStringLiteral("closetimer"));
    closetimer.setSingleShot(true);
    // closetimer is single-shot with 1000 ms. EndeBtnClick starts it, and its one tick runs
    // closetimerTimer, which closes the window.
    closetimer.setInterval(1000);
    // Timer ticks and clicks are window messages: nothing may escape into the event loop.
    connect(&Fehlertimer, &QTimer::timeout, this,
            [this] { SwallowErrors("FehlertimerTimer", [this] { FehlertimerTimer(); }); });
    connect(&closetimer, &QTimer::timeout, this,
            [this] { SwallowErrors("closetimerTimer", [this] { closetimerTimer(); }); });
    // The button wrapper differs from SwallowErrors. A std::exception reaches the operator through
    // ShowError(databaseMessage(e)). Anything else is only noted under "Schaltfläche".
    auto guarded = [this](void (TFoAnlagenstatus::*handler)()) {
        return [this, handler] {
            try {
                (this->*handler)();
            } catch (const std::exception &e) {
                ShowError(databaseMessage(e));
            } catch (...) {
                NoteSwallowedError("Schaltfläche");
            }
        };
    };
    // The button handlers are wired here, after buildLayout, because the button pointers are null
    // until it has run.
    connect(EndeBtn, &QPushButton::clicked, this, guarded(&TFoAnlagenstatus::EndeBtnClick));
    connect(Laden_Btn, &QPushButton::clicked, this, guarded(&TFoAnlagenstatus::Laden_BtnClick));
    connect(Abmelden_Btn, &QPushButton::clicked, this, guarded(&TFoAnlagenstatus::Abmelden_BtnClick));
    connect(STOP_Btn, &QPushButton::clicked, this, guarded(&TFoAnlagenstatus::STOP_BtnClick));
    connect(Starten_Btn, &QPushButton::clicked, this,
            guarded(&TFoAnlagenstatus::Starten_Fortsetzen_BtnClick));
    connect(Testmessung_Btn, &QPushButton::clicked, this, guarded(&TFoAnlagenstatus::Testmessung_BtnClick));
    // QComboBox::activated fires only on an operator's choice, not when code sets the index. A
    // refill of the list therefore does not start a selection change.
    connect(LookupAuftrag, &QComboBox::activated, this,
            guarded(&TFoAnlagenstatus::Nt_LookupAuftragSelectionChange));
    // The tab change goes straight to tabShown without any wrapper.
    connect(Tab_Control, &QTabWidget::currentChanged, this, [this](int index) { tabShown(index); });

    // The combo box and its line edit are both filtered, because a double-click may land on
    // either. eventFilter decides which of their events counts as entering the control.
    LookupAuftrag->installEventFilter(this);
    LookupAuftrag->lineEdit()->installEventFilter(this);
    // consumed starts as true, so a key whose handler throws is still taken as handled. The last
    // lambda stops the keys once m_closed is set.
    new TFormKeys(
        this, {Qt::Key_End, Qt::Key_F1, Qt::Key_F2, Qt::Key_F3, Qt::Key_F4},
        [this](int key) {
            bool consumed = true;
            SwallowErrors("FormKeyDown", [&] { consumed = FormKeyDown(key); });
            return consumed;
        },
        [this] { return !m_closed; });
    // The window's activation handler is wrapped in SwallowErrors. The FirstActivation flag is
    // passed alongside it.
    new TFormActivation(
        this, [this] { SwallowErrors("FormActivate", [this] { FormActivate(); }); },
        [this] { return FirstActivation; });

    // FormCreate needs every widget, m_conn and m_curves, so it runs after all of them exist.
    FormCreate();
}

TFoAnlagenstatus::~TFoAnlagenstatus()
{
    // m_closed is set before m_conn is deleted. Hooks that the connection calls while it is being
    // destroyed then find displaysStopped() true.
    m_closed = true;
    // The sink this window installed is undone only while it is still the current one. A sink
    // installed after it stays in place.
    if (MessageSink() == m_outageSink.get())
        SetMessageSink(m_outageSink->next());
    // The connection calls back into this window; it goes first, while every display still exists.
    delete m_conn;
    m_conn = nullptr;
}

// This is true once the window has closed or the end sequence has set ProgramClosing, whichever
// happens first.
bool TFoAnlagenstatus::displaysStopped() const
{
    return m_closed || ProgramClosing;
}

void TFoAnlagenstatus::readSettings()
{
    // The stored values act as defaults, so a missing key keeps the position from TWindowSettings.
    m_settings.Left = IniReadInteger(ClientSection, QStringLiteral("left"), m_settings.Left);
    m_settings.Top = IniReadInteger(ClientSection, QStringLiteral("top"), m_settings.Top);
}

void TFoAnlagenstatus::FormCreate()
{
    // Setting FirstActivation makes the first FormActivate fill the order list and choose the
    // start tab.
    FirstActivation = true;
    // Rows read before this window existed may be old by now; only those the start reads while the
    // window comes up are taken as they are at the first activation.
    if (DMZARV)
        DMZARV->TakeOrdersOfStart();
    // The settings stay open from here to IniClose at the end of FormCreate. Every Ini read in
    // between relies on that.
    IniOpen();

    readSettings();
    // The window size is bounded at 1120×768 to 3000×2000 and starts at the minimum.
    setMinimumSize(1120, 768);
    setMaximumSize(3000, 2000);
    resize(1120, 768);
    // At this point the frame is not yet known. placeOnScreen works from the client size here and
    // runs again on the first show.
    move(m_settings.Left, m_settings.Top);
    placeOnScreen();

    m_conn->ReceiveBuffer.clear();
    EnableOrderFields(false);
    setLabelColour(AnlagenstatusLabel, TLabelColour::Silver);
    // The activity clock is restarted, so idle time is measured from the window's creation.
    m_conn->LastActivityTicks = TStandConnection::Ticks();

    // The connection settings are read while the settings are open. They are applied later, with
    // m_conn->applySettings.
    TConnectionSettings conn = TConnectionSettings::ReadFromIni();

    CurrentUnit = QStringLiteral("µA");
    UnitFactor = 1;
    UnitDecimals = 3;

    m_settings.FarbeAktivBackground = IniReadColor(ProgrammSection, QStringLiteral("Farbe_Aktiv_Background"),
                                                   m_settings.FarbeAktivBackground);
    m_settings.FarbeAktiv =
        IniReadColor(ProgrammSection, QStringLiteral("Farbe_Aktiv"), m_settings.FarbeAktiv);
    m_settings.FarbeFehlerBackground = IniReadColor(
        ProgrammSection, QStringLiteral("Farbe_Fehler_Background"), m_settings.FarbeFehlerBackground);
    m_settings.FarbeFehler =
        IniReadColor(ProgrammSection, QStringLiteral("Farbe_Fehler"), m_settings.FarbeFehler);
    m_activeBackground = DelphiColorToQColor(m_settings.FarbeAktivBackground);
    m_activeText = DelphiColorToQColor(m_settings.FarbeAktiv);
    // Channels are numbered from 1, and index 0 of ChannelEdits is never used.
    for (int n = 1; n <= ChannelCount; ++n)
        setDisplayPalette(ChannelEdits[size_t(n)], m_activeBackground, m_activeText);
    setDisplayPalette(U1, m_activeBackground, m_activeText);
    setDisplayPalette(U2, m_activeBackground, m_activeText);
    setDisplayPalette(Anz_OfenStatus, m_activeBackground, m_activeText);

    // All stand state of the connection is reset before m_conn->start at the end.
    m_conn->Busy = false;
    m_conn->ClockSyncDue = false;
    m_conn->FetchRecord = false;
    m_conn->StandRecordCount = 0;
    CurrentOrder.AUFTRAGKEY = 0;
    CurrentOrder.VERSUCHSNR.clear();
    m_conn->StandOrderStatus = 0;
    m_conn->StandOrderKey = 0;
    ClearOrderDisplay();
    m_conn->StandState = 0;

    // The log list and its stop box are visible only in debug mode.
    Logging->setVisible(DebugModus);
    Check_Stop->setVisible(DebugModus);

    // Channel list and direction list all checked, series created, chart files loaded and bound; then
    // the "Eingaben" limits of the capture's editors, then their values from the settings.
    m_curves->SetupCharts();
    ApplyEingaben(this);
    m_curves->ReadSettings();
    // findChildren searches recursively by default, so this also reaches the curve capture's
    // editors. The connections are made after ReadSettings, so any revert raised while the stored
    // values are loaded is not reported.
    for (TCurrencyEdit *edit : findChildren<TCurrencyEdit *>())
        connect(edit, &TCurrencyEdit::outOfRangeReverted, this, [edit](const QString &typed) {
            ShowInfo(QStringLiteral("Wert ") + typed + QStringLiteral(" außerhalb des Bereichs ") +
                         edit->rangeText() + QStringLiteral(", der vorige Wert bleibt"),
                     false, 0);
        });

    m_settings.TabBeimStart =
        IniReadString(ClientSection, QStringLiteral("Tab_beimstart"), m_settings.TabBeimStart);

    m_conn->applySettings(conn);
    AddLogLine(0, QStringLiteral("IPAdr ") + conn.IPAdresse);
    AddLogLine(0, QStringLiteral("Port  ") + conn.Port);
    // The title shows the product info together with the configured IP address.
    setWindowTitle(Produkinfo + QStringLiteral(" IP:") + conn.IPAdresse);

    UpdateButtons();
    IniClose();
    // The connection starts only after the settings are closed and the buttons are updated.
    m_conn->start(5000);
}

void TFoAnlagenstatus::placeOnScreen()
{
    // The screen under the window's top-left corner is used, with the primary screen as the
    // fallback. With no screen at all, the window stays where it is.
    QScreen *screen = QGuiApplication::screenAt(pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // move is called only when FitOntoScreen returns a different point.
    const QPoint at = FitOntoScreen(QRect(pos(), frameSizeOrSize()), screen->availableGeometry());
    if (at != pos())
        move(at);
}

QSize TFoAnlagenstatus::frameSizeOrSize() const
{
    const QSize frame = frameGeometry().size();
    // Before the window is shown, the frame may be invalid or smaller than the client area. The
    // client size is then used. For example, a frame of 1136×807 around 1120×768 is taken as it
    // is.
    return frame.isValid() && frame.width() >= width() ? frame : size();
}

void TFoAnlagenstatus::setDisplayPalette(QLineEdit *edit, const QColor &background, const QColor &text)
{
    QPalette p = edit->palette();
    // Only the Active and Inactive groups are set; the Disabled group keeps its colours.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Base, background);
        p.setColor(group, QPalette::Text, text);
    }
    edit->setPalette(p);
}

// ---- activation, keys, placement ----

void TFoAnlagenstatus::FormActivate()
{
    // Activations that arrive after the close do nothing.
    if (m_closed)
        return;
    // The first activation fills the order list, with the rows the start read, and picks the start
    // tab. It does not restore the last tab.
    if (FirstActivation) {
        FirstActivation = false;
        FillOrderList(true);
        selectStartTab();
        return;
    }
    // Later activations return to the tab the curve capture last noted, if it noted one.
    if (m_curves->LastTabSheet)
        Tab_Control->setCurrentWidget(m_curves->LastTabSheet);
}

bool TFoAnlagenstatus::FormKeyDown(int key)
{
    switch (key) {
    case Qt::Key_End:
        // click() emits clicked, so the End key runs EndeBtnClick through the same guarded slot as
        // the button.
        EndeBtn->click();
        return true;
    case Qt::Key_F1:
        // F1 to F4 select the four tabs in the order they were added.
        Tab_Control->setCurrentWidget(TAB_ZARV);
        return true;
    case Qt::Key_F2:
        Tab_Control->setCurrentWidget(TAB_TK);
        return true;
    case Qt::Key_F3:
        Tab_Control->setCurrentWidget(TAB_VK);
        return true;
    case Qt::Key_F4:
        Tab_Control->setCurrentWidget(Tab_Logging);
        return true;
    default:
        return false;
    }
}

bool TFoAnlagenstatus::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == LookupAuftrag || watched == LookupAuftrag->lineEdit()) {
        if (type == QEvent::FocusIn || type == QEvent::MouseButtonDblClick) {
            if (type == QEvent::FocusIn && watched == LookupAuftrag->lineEdit())
                return false; // the combo box itself reports entering once
            // Focus coming back from the drop-down (just before it reports the chosen item) or from
            // another window is no entering of the control: refilling then would lose the choice.
            if (type == QEvent::FocusIn) {
                const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
                if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason)
                    return false;
            }
            SwallowErrors("LookupAuftragClickDBCLick", [this] { LookupAuftragClickDBCLick(); });
        }
    }
    // The filter never consumes an event; it only triggers the refill beside the normal handling.
    return false;
}

void TFoAnlagenstatus::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The frame size is known from the first show on. The placement check repeats once at that
    // point, and never again.
    if (!m_placedOnScreen) {
        // Only now the frame around the window is known.
        m_placedOnScreen = true;
        placeOnScreen();
    }
    placeErrorPanel();
}

void TFoAnlagenstatus::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeErrorPanel();
}

void TFoAnlagenstatus::placeErrorPanel()
{
    // Resize or show events can arrive before both widgets exist.
    if (!Fehlerpanel || !Tab_Control)
        return;
    const QRect tabs = Tab_Control->geometry();
    // The panel is centred over the tabs, 60 pixels below their top. For example, tabs centred at
    // x=502 and a panel 640 wide give x=182.
    Fehlerpanel->move(tabs.center().x() - Fehlerpanel->width() / 2, tabs.top() + 60);
}
