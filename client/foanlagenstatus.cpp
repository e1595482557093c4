#include "foanlagenstatus.h"

#include "currencyedit.h"
#include "curvecapture.h"
#include "databaserecorder.h"
#include "dmzarv.h"
#include "eingaben.h"
#include "errguard.h"
#include "formevents.h"
#include "msgsink.h"
#include "runrules.h"
#include "standcommands.h"
#include "standconnection.h"
#include "xrinit.h"
#include "xrlib_ini.h"
#include "xrlib_log.h"
#include "xrlib_msg.h"
#include "xrlib_str.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>

#include <exception>

namespace {
const QString kClientSection = QStringLiteral("ZARVClient");
// The window writes its keys under this spelling; sections are matched without regard to case.
const QString kClientWriteSection = QStringLiteral("ZARVCLient");
const QString kProgrammSection = QStringLiteral("Programm");

void setLabelColour(QLabel *label, TLabelColour colour)
{
    const int code = int(colour);
    if (label->property("zarvColour").toInt() == code + 1)
        return;
    label->setProperty("zarvColour", code + 1);
    QPalette p = label->palette();
    p.setColor(QPalette::Window, ToQColor(colour));
    p.setColor(QPalette::WindowText, colour == TLabelColour::Red ? QColor(Qt::white) : QColor(Qt::black));
    label->setAutoFillBackground(true);
    label->setPalette(p);
}

void setTextIfChanged(QLineEdit *edit, const QString &text)
{
    if (edit->text() != text)
        edit->setText(text);
}

QString databaseMessage(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}
} // namespace

// Between the database layers and the strip: during an outage every record and every order update fails
// alike, and the same error again with each of them would keep the strip over the channels. The first
// one is shown; the repeats are only logged until the database takes records again.
class TOutageSink : public TMessageSink
{
public:
    explicit TOutageSink(TMessageSink *next) : m_next(next) {}
    TMessageSink *next() const { return m_next; }

    void showError(const QString &text, int positionType, bool noAutoHide) override
    {
        const bool database = text == QStringLiteral("Fehler in INSMessdaten") ||
                              text == QStringLiteral("Fehler in UPDAuftrag");
        if (database) {
            m_lastDatabaseError.start();
            if (m_outage.contains(text)) {
                WriteLog(QStringLiteral("ErrInfo"), text);
                return;
            }
            m_outage.insert(text);
        }
        if (m_next)
            m_next->showError(text, positionType, noAutoHide);
        else
            WriteLog(QStringLiteral("ErrInfo"), text);
    }
    void showInfo(const QString &text, bool stayOnTop, int positionType) override
    {
        if (m_next)
            m_next->showInfo(text, stayOnTop, positionType);
        else
            WriteLog(QStringLiteral("Info"), text);
    }
    void showSystemInfo(const QString &text) override
    {
        if (m_next)
            m_next->showSystemInfo(text);
        else
            WriteLog(QStringLiteral("SysInfo"), text);
    }
    void clearSystemInfo() override
    {
        if (m_next)
            m_next->clearSystemInfo();
    }
    // The outage is over once nothing waits and no database error came for a while.
    void endOutageIfQuiet(int quietMs)
    {
        if (!m_outage.isEmpty() &&
            (!m_lastDatabaseError.isValid() || m_lastDatabaseError.elapsed() >= quietMs))
            m_outage.clear();
    }

private:
    TMessageSink *m_next;
    QSet<QString> m_outage;
    QElapsedTimer m_lastDatabaseError;
};

QString TFoAnlagenstatus::SpoolNoticeText(int count)
{
    return QStringLiteral("Datenbank nicht erreichbar: %1 Messdatensätze warten im Zwischenspeicher")
        .arg(count);
}

void TFoAnlagenstatus::watchSpool()
{
    if (m_closed || !m_dbRecorder)
        return;
    const int count = m_dbRecorder->spooledCount();
    if (count > 0 && count != m_shownSpoolCount)
        ShowSystemInfo(SpoolNoticeText(count));
    else if (count == 0 && m_shownSpoolCount > 0)
        ClearSystemInfo();
    m_shownSpoolCount = count;
    if (count > 0)
        placeSpoolNotice();
    if (count == 0 && m_outageSink)
        m_outageSink->endOutageIfQuiet(10000);
}

void TFoAnlagenstatus::placeSpoolNotice()
{
    // The notice stays for the whole outage, and the operator keeps watching the currents meanwhile: it
    // goes below the channel panels, at the foot of the window, instead of the middle of the screen. An
    // error shown in between moves the strip back; the next tick brings the notice down again.
    TFoMsg *strip = TFoMsg::MsgForm();
    if (!strip || !strip->isVisible() || strip->kind() != TFoMsg::TKind::System || !isVisible())
        return;
    const QWidget *lowest = ChannelEdits[ChannelCount];
    const int channelsBottom = lowest->mapToGlobal(QPoint(0, lowest->height())).y();
    const QRect window = frameGeometry();
    const QSize size = strip->frameGeometry().size();
    const QPoint place(window.left() + (window.width() - size.width()) / 2,
                       qMax(channelsBottom + 4, window.bottom() + 1 - size.height()));
    if (strip->pos() != place)
        strip->move(place);
}

TFoAnlagenstatus::TFoAnlagenstatus(TMeasurementRecorder *recorder, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("FoAnlagenstatus"));
    if (!recorder) {
        m_ownRecorder = std::make_unique<TDatabaseRecorder>();
        recorder = m_ownRecorder.get();
    }
    m_dbRecorder = dynamic_cast<TDatabaseRecorder *>(recorder);
    m_outageSink = std::make_unique<TOutageSink>(MessageSink());
    SetMessageSink(m_outageSink.get());
    m_conn = new TStandConnection(*this, *recorder);
    buildLayout();
    m_spoolWatch.setInterval(1000);
    connect(&m_spoolWatch, &QTimer::timeout, this,
            [this] { SwallowErrors("watchSpool", [this] { watchSpool(); }); });
    m_spoolWatch.start();

    Fehlertimer.setObjectName(QStringLiteral("Fehlertimer"));
    Fehlertimer.setSingleShot(true);
    Fehlertimer.setInterval(5000);
    closetimer.setObjectName(QStringLiteral("closetimer"));
    closetimer.setSingleShot(true);
    closetimer.setInterval(1000);
    // Timer ticks and clicks are window messages: nothing may escape into the event loop.
    connect(&Fehlertimer, &QTimer::timeout, this,
            [this] { SwallowErrors("FehlertimerTimer", [this] { FehlertimerTimer(); }); });
    connect(&closetimer, &QTimer::timeout, this,
            [this] { SwallowErrors("closetimerTimer", [this] { closetimerTimer(); }); });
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
    connect(EndeBtn, &QPushButton::clicked, this, guarded(&TFoAnlagenstatus::EndeBtnClick));
    connect(Laden_Btn, &QPushButton::clicked, this, guarded(&TFoAnlagenstatus::Laden_BtnClick));
    connect(Abmelden_Btn, &QPushButton::clicked, this, guarded(&TFoAnlagenstatus::Abmelden_BtnClick));
    connect(STOP_Btn, &QPushButton::clicked, this, guarded(&TFoAnlagenstatus::STOP_BtnClick));
    connect(Starten_Btn, &QPushButton::clicked, this,
            guarded(&TFoAnlagenstatus::Starten_Fortsetzen_BtnClick));
    connect(Testmessung_Btn, &QPushButton::clicked, this, guarded(&TFoAnlagenstatus::Testmessung_BtnClick));
    connect(LookupAuftrag, &QComboBox::activated, this,
            guarded(&TFoAnlagenstatus::Nt_LookupAuftragSelectionChange));
    connect(Tab_Control, &QTabWidget::currentChanged, this, [this](int index) { tabShown(index); });

    LookupAuftrag->installEventFilter(this);
    LookupAuftrag->lineEdit()->installEventFilter(this);
    new TFormKeys(
        this, {Qt::Key_End, Qt::Key_F1, Qt::Key_F2, Qt::Key_F3, Qt::Key_F4},
        [this](int key) {
            bool consumed = true;
            SwallowErrors("FormKeyDown", [&] { consumed = FormKeyDown(key); });
            return consumed;
        },
        [this] { return !m_closed; });
    new TFormActivation(
        this, [this] { SwallowErrors("FormActivate", [this] { FormActivate(); }); },
        [this] { return FirstActivation; });

    FormCreate();
}

TFoAnlagenstatus::~TFoAnlagenstatus()
{
    m_closed = true;
    if (MessageSink() == m_outageSink.get())
        SetMessageSink(m_outageSink->next());
    // The connection calls back into this window; it goes first, while every display still exists.
    delete m_conn;
    m_conn = nullptr;
}

bool TFoAnlagenstatus::displaysStopped() const
{
    return m_closed || ProgramClosing;
}

void TFoAnlagenstatus::readSettings()
{
    m_settings.Left = IniReadInteger(kClientSection, QStringLiteral("left"), m_settings.Left);
    m_settings.Top = IniReadInteger(kClientSection, QStringLiteral("top"), m_settings.Top);
}

void TFoAnlagenstatus::FormCreate()
{
    FirstActivation = true;
    IniOpen();

    readSettings();
    setMinimumSize(1120, 768);
    setMaximumSize(3000, 2000);
    resize(1120, 768);
    move(m_settings.Left, m_settings.Top);
    placeOnScreen();

    m_conn->ReceiveBuffer.clear();
    EnableOrderFields(false);
    setLabelColour(AnlagenstatusLabel, TLabelColour::Silver);
    m_conn->LastActivityTicks = TStandConnection::Ticks();

    TConnectionSettings conn = TConnectionSettings::ReadFromIni();

    CurrentUnit = QStringLiteral("µA");
    UnitFactor = 1;
    UnitDecimals = 3;

    m_settings.FarbeAktivBackground = IniReadColor(kProgrammSection, QStringLiteral("Farbe_Aktiv_Background"),
                                                   m_settings.FarbeAktivBackground);
    m_settings.FarbeAktiv =
        IniReadColor(kProgrammSection, QStringLiteral("Farbe_Aktiv"), m_settings.FarbeAktiv);
    m_settings.FarbeFehlerBackground = IniReadColor(
        kProgrammSection, QStringLiteral("Farbe_Fehler_Background"), m_settings.FarbeFehlerBackground);
    m_settings.FarbeFehler =
        IniReadColor(kProgrammSection, QStringLiteral("Farbe_Fehler"), m_settings.FarbeFehler);
    m_activeBackground = DelphiColorToQColor(m_settings.FarbeAktivBackground);
    m_activeText = DelphiColorToQColor(m_settings.FarbeAktiv);
    for (int n = 1; n <= ChannelCount; ++n)
        setDisplayPalette(ChannelEdits[size_t(n)], m_activeBackground, m_activeText);
    setDisplayPalette(U1, m_activeBackground, m_activeText);
    setDisplayPalette(U2, m_activeBackground, m_activeText);
    setDisplayPalette(Anz_OfenStatus, m_activeBackground, m_activeText);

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

    Logging->setVisible(DebugModus);
    Check_Stop->setVisible(DebugModus);

    // Channel list and direction list all checked, series created, chart files loaded and bound; then
    // the "Eingaben" limits of the capture's editors, then their values from the settings.
    m_curves->SetupCharts();
    ApplyEingaben(this);
    m_curves->ReadSettings();
    for (TCurrencyEdit *edit : findChildren<TCurrencyEdit *>())
        connect(edit, &TCurrencyEdit::outOfRangeReverted, this, [edit](const QString &typed) {
            ShowInfo(QStringLiteral("Wert ") + typed + QStringLiteral(" außerhalb des Bereichs ") +
                         edit->rangeText() + QStringLiteral(", der vorige Wert bleibt"),
                     false, 0);
        });

    m_settings.TabBeimStart =
        IniReadString(kClientSection, QStringLiteral("Tab_beimstart"), m_settings.TabBeimStart);

    m_conn->applySettings(conn);
    AddLogLine(0, QStringLiteral("IPAdr ") + conn.IPAdresse);
    AddLogLine(0, QStringLiteral("Port  ") + conn.Port);
    setWindowTitle(Produkinfo + QStringLiteral(" IP:") + conn.IPAdresse);

    UpdateButtons();
    IniClose();
    m_conn->start(5000);
}

void TFoAnlagenstatus::placeOnScreen()
{
    QScreen *screen = QGuiApplication::screenAt(pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QPoint at = FitOntoScreen(QRect(pos(), frameSizeOrSize()), screen->availableGeometry());
    if (at != pos())
        move(at);
}

QSize TFoAnlagenstatus::frameSizeOrSize() const
{
    const QSize frame = frameGeometry().size();
    return frame.isValid() && frame.width() >= width() ? frame : size();
}

void TFoAnlagenstatus::setDisplayPalette(QLineEdit *edit, const QColor &background, const QColor &text)
{
    QPalette p = edit->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Base, background);
        p.setColor(group, QPalette::Text, text);
    }
    edit->setPalette(p);
}

// ---- activation, keys, end ----

void TFoAnlagenstatus::FormActivate()
{
    if (m_closed)
        return;
    if (FirstActivation) {
        FirstActivation = false;
        FillOrderList();
        selectStartTab();
        return;
    }
    if (m_curves->LastTabSheet)
        Tab_Control->setCurrentWidget(m_curves->LastTabSheet);
}

void TFoAnlagenstatus::selectStartTab()
{
    const QString start = m_settings.TabBeimStart.left(2).toUpper();
    QWidget *page = Tab_Logging;
    if (start == QStringLiteral("ZA"))
        page = TAB_ZARV;
    else if (start == QStringLiteral("VK"))
        page = TAB_VK;
    else if (start == QStringLiteral("TK"))
        page = TAB_TK;
    Tab_Control->setCurrentWidget(page);
    tabShown(Tab_Control->currentIndex()); // the first page raises no change when it is already current
}

void TFoAnlagenstatus::tabShown(int index)
{
    QWidget *page = Tab_Control->widget(index);
    if (!page)
        return;
    if (page == TAB_ZARV)
        m_curves->TAB_ZARVShow(page);
    else if (page == TAB_TK)
        m_curves->TAB_TKShow();
    else if (page == TAB_VK)
        m_curves->TAB_VKShow();
    else
        m_curves->Tab_LoggingShow(page);
}

bool TFoAnlagenstatus::FormKeyDown(int key)
{
    switch (key) {
    case Qt::Key_End:
        EndeBtn->click();
        return true;
    case Qt::Key_F1:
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
    return false;
}

void TFoAnlagenstatus::EndeBtnClick()
{
    m_conn->AwaitRecordInFlight();
    ProgramClosing = true;
    m_conn->ConnTimer().stop();
    if (!closetimer.isActive())
        closetimer.start();
}

void TFoAnlagenstatus::closetimerTimer()
{
    ProgramClosing = true;
    m_conn->ConnTimer().stop();
    closetimer.stop();
    if (DMZARV) {
        SwallowErrors("CloseAllDatasets", [] { DMZARV->CloseAllDatasets(); });
    }
    TTcpClient &socket = m_conn->fndsocket();
    socket.terminate();
    QElapsedTimer waited;
    waited.start();
    while (!socket.terminated() && waited.elapsed() < TerminateWaitMs)
        DelayMs(10);
    close();
}

void TFoAnlagenstatus::closeEvent(QCloseEvent *event)
{
    FormClose();
    event->accept();
}

void TFoAnlagenstatus::FormClose()
{
    if (m_closed)
        return;
    // A record the stand has handed out already is stored before the window goes.
    m_conn->AwaitRecordInFlight();
    if (m_closed)
        return;
    // Replies still waited for in a send further up the stack must not reach the displays or the charts
    // once they are being torn down: the socket's events are cut off first.
    m_closed = true;
    m_conn->fndsocket().disconnect(m_conn);
    m_conn->ConnTimer().stop();
    Fehlertimer.stop();
    m_spoolWatch.stop();
    IniWriteInteger(kClientWriteSection, QStringLiteral("left"), x());
    IniWriteInteger(kClientWriteSection, QStringLiteral("top"), y());
    IniClose();
    m_curves->FormClose();
}

void TFoAnlagenstatus::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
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
    if (!Fehlerpanel || !Tab_Control)
        return;
    const QRect tabs = Tab_Control->geometry();
    Fehlerpanel->move(tabs.center().x() - Fehlerpanel->width() / 2, tabs.top() + 60);
}

// ---- displays and button rules ----

void TFoAnlagenstatus::AddLogLine(int kind, const QString &text)
{
    if (text.isEmpty())
        return;
    static const char *const categories[] = {" ", "s", "i", "o"};
    const QString category = QString::fromLatin1(kind >= 0 && kind <= 3 ? categories[kind] : " ");
    WriteLog(category, text);
    if (m_closed || Check_Stop->isChecked())
        return;
    while (Logging->count() > 40)
        delete Logging->takeItem(0);
    Logging->addItem(text);
}

TButtonInputs TFoAnlagenstatus::buttonInputs() const
{
    TButtonInputs in;
    in.Development = DevelopmentMode;
    in.Connected = m_conn->IsConnected();
    in.StandOrderKey = m_conn->StandOrderKey;
    in.StandState = m_conn->StandState;
    in.StandOrderStatus = m_conn->StandOrderStatus;
    return in;
}

bool TFoAnlagenstatus::OrderRegistered() const
{
    return ::OrderRegistered(buttonInputs());
}

void TFoAnlagenstatus::UpdateButtons()
{
    if (ProgramClosing)
        return;
    const TButtonStates s = ComputeButtonStates(buttonInputs());
    LookupAuftrag->setEnabled(s.LookupAuftrag);
    Starten_Btn->setEnabled(s.Starten);
    Testmessung_Btn->setEnabled(s.Testmessung);
    m_curves->EnableStarts(s.StartTK, s.StartVK, s.TKIndex, s.VKIndex);
    Laden_Btn->setEnabled(s.Laden);
    Abmelden_Btn->setEnabled(s.Abmelden);
    STOP_Btn->setEnabled(s.Stop);
}

void TFoAnlagenstatus::EnableOrderFields(bool clockEnabled)
{
    UpdateButtons();
    Uhrzeit->setEnabled(clockEnabled);
    const bool on = m_conn->StandOrderKey > 0;
    m_orderFieldsEnabled = on;
    for (QLineEdit *e : {Anz_Versuchsnr, Anz_Bauteil, Anz_Bediener, Anz_Datum, Anz_Restlaufzeit, Anz_Interval,
                         Anz_RestPos, Anz_RestNeg, Anz_AnzDatensaetze, anz_Bauteilart})
        e->setEnabled(on);
}

void TFoAnlagenstatus::ShowStandStatus()
{
    if (displaysStopped())
        return;
    const bool conn = m_conn->IsConnected();
    const TStandLabel label = ComputeStandLabel(conn, m_conn->StandState);
    if (!conn) {
        AnlagenstatusLabel->setText(label.Text);
        setLabelColour(AnlagenstatusLabel, label.Colour);
        Versuchsstatus_label->setVisible(false);
        Versuchsstatus_label->clear();
        setTextIfChanged(Anz_Restlaufzeit, QString());
    } else {
        const TStatusLine line = ComputeStatusLine(conn, m_conn->StatusText, m_conn->StandOrderStatus);
        Versuchsstatus_label->setVisible(true);
        if (Versuchsstatus_label->text() != line.Text)
            Versuchsstatus_label->setText(line.Text);
        setLabelColour(Versuchsstatus_label, line.Colour);
        if (line.ArmErrorTimer && !Fehlertimer.isActive())
            Fehlertimer.start();
        if (label.Change) {
            if (AnlagenstatusLabel->text() != label.Text)
                AnlagenstatusLabel->setText(label.Text);
            setLabelColour(AnlagenstatusLabel, label.Colour);
        }
    }
    const bool shownIsStands = CurrentOrder.AUFTRAGKEY == m_conn->StandOrderKey;
    if (shownIsStands != m_orderFieldsEnabled) {
        m_orderFieldsEnabled = shownIsStands;
        for (QLineEdit *e : {Anz_Versuchsnr, Anz_Bauteil, Anz_Bediener, Anz_Datum, Anz_Restlaufzeit,
                             Anz_Interval, Anz_RestPos, Anz_RestNeg, Anz_AnzDatensaetze, anz_Bauteilart})
            e->setEnabled(shownIsStands);
    }
    UpdateButtons();
}

void TFoAnlagenstatus::ShowChannelValue(int channel, const QString &fieldText)
{
    if (displaysStopped())
        return;
    QLineEdit *edit = nullptr;
    int factor = 1, decimals = 1, divisor = 10;
    if (channel >= 1 && channel <= ChannelCount) {
        edit = ChannelEdits[size_t(channel)];
        factor = UnitFactor;
        decimals = UnitDecimals;
        divisor = 10000;
    } else if (channel == 19) {
        edit = U1;
    } else if (channel == 20) {
        edit = U2;
    } else {
        return;
    }
    const TChannelValue v = ComputeChannelValue(fieldText, factor, decimals, divisor);
    if (edit->isEnabled() != v.Active)
        edit->setEnabled(v.Active);
    setTextIfChanged(edit, v.Text);
}

void TFoAnlagenstatus::UpdateChannelUnits()
{
    m_curves->EnableUsedChannels(CurrentOrder);
    const TCurrentUnit unit = UnitForOrder(CurrentOrder);
    CurrentUnit = unit.Unit;
    UnitFactor = unit.Factor;
    UnitDecimals = unit.Decimals;
}

void TFoAnlagenstatus::ShowOrder(bool force)
{
    if (m_closed)
        return;
    const bool fill = force || CurrentOrder.AUFTRAGKEY != m_conn->StandOrderKey;
    if (fill) {
        if (!force && DMZARV) {
            TVersuchskopf loaded = CurrentOrder;
            if (DMZARV->LoadOrderByKey(m_conn->StandOrderKey, loaded))
                CurrentOrder = loaded;
        }
        const TVersuchskopf &o = CurrentOrder;
        UpdateChannelUnits();
        Label6->setText(QStringLiteral("Einzelströme [") + CurrentUnit + QStringLiteral("]"));
        LookupAuftrag->setEditText(o.VERSUCHSNR);
        Anz_Versuchsnr->setText(o.VERSUCHSNR);
        CurrentOrderNumber = TrimText(o.VERSUCHSNR);
        Anz_Bauteil->setText(o.TEILENR);
        Anz_Bediener->setText(o.BEDIENER);
        Anz_Datum->setText(OrderDateText(o.DATUM));
        Anz_Restlaufzeit->setText(FormatValue(o.RESTZEIT_POS + o.RESTZEIT_NEG, 2, QStringLiteral(" h")));
        Anz_Interval->setText(FormatValue(o.SPEICHERFREQ, 0, QStringLiteral(" min")));
        Anz_RestPos->setText(FormatValue(o.RESTZEIT_POS, 1, QStringLiteral(" h")));
        Anz_RestNeg->setText(FormatValue(o.RESTZEIT_NEG, 1, QStringLiteral(" h")));
        Anz_AnzDatensaetze->setText(QString::number(o.ANZAHLDATENSAETZE));
        anz_Bauteilart->setProperty("value", QString::number(o.BAUTEILTYP));
        anz_Bauteilart->setText(o.BAUTEILTYP == 2   ? QStringLiteral("IGBT")
                                : o.BAUTEILTYP == 3 ? QStringLiteral("Mosfet")
                                                    : QString::number(o.BAUTEILTYP));
        for (int n = 1; n <= ChannelCount; ++n) {
            ChannelLabels[size_t(n)]->setText(ChannelLabelText(n, o));
            ChannelLabels[size_t(n)]->update();
        }
        Lab_tempregelung->setText(o.TEMPREGELUNG_AKTIV ? QStringLiteral("Regelung aktiv")
                                                       : QStringLiteral("Regelung inaktiv"));
        ANz_T_Soll->setText(FormatValue(o.T_SOLL, 1, QStringLiteral(" °C")));
        Anz_T_max->setText(FormatValue(o.T_MAX, 1, QStringLiteral(" °C")));
        U_SOLL->setText(FormatValue(o.U_SOLL, 1, QStringLiteral(" V")));
        const int dec = UnitDecimals == 3 ? 3 : 0;
        const QString unit = QStringLiteral(" ") + CurrentUnit;
        I_MAX_pos->setText(FormatValue(o.I_MAX_POS / UnitFactor, dec, unit));
        I_MAx_Neg->setText(FormatValue(o.I_MAX_NEG / UnitFactor, dec, unit));
    } else if (m_conn->StandOrderKey <= 0) {
        ClearOrderDisplay();
    }
    UpdateButtons();
}

void TFoAnlagenstatus::ClearOrderDisplay()
{
    CurrentOrder.AUFTRAGKEY = 0;
    CurrentOrder.VERSUCHSNR.clear();
    m_conn->StandOrderKey = 0;
    if (m_closed)
        return;
    for (QLineEdit *e : {Anz_Versuchsnr, Anz_Bauteil, Anz_Bediener, Anz_Datum, Anz_RestPos, Anz_RestNeg,
                         Anz_Interval, Anz_Restlaufzeit, Anz_AnzDatensaetze})
        setTextIfChanged(e, QString());
}

void TFoAnlagenstatus::ShowStandClock(const QString &hoursMinutes)
{
    if (displaysStopped())
        return;
    if (Uhrzeit->text() != hoursMinutes)
        Uhrzeit->setText(hoursMinutes);
    Uhrzeit->setEnabled(true);
}

void TFoAnlagenstatus::ShowRecordCount(int count)
{
    if (displaysStopped())
        return;
    setTextIfChanged(Anz_AnzDatensaetze, QString::number(count));
}

void TFoAnlagenstatus::ShowRemainingPhases(double restPos, double restNeg)
{
    if (displaysStopped())
        return;
    setTextIfChanged(Anz_RestPos, FormatValue(restPos, 1, QStringLiteral(" h")));
    setTextIfChanged(Anz_RestNeg, FormatValue(restNeg, 1, QStringLiteral(" h")));
}

void TFoAnlagenstatus::ShowRemainingTotal(double hours)
{
    if (displaysStopped())
        return;
    setTextIfChanged(Anz_Restlaufzeit, FormatValue(hours, 2, QStringLiteral(" h")));
}

void TFoAnlagenstatus::ShowStandTemperatures(double setTemp, double idleTemp, double ovenTemp)
{
    if (displaysStopped())
        return;
    setTextIfChanged(Anz_TSoll, FormatValue(setTemp, 1, QStringLiteral(" °C")));
    setTextIfChanged(Anz_TIdle, FormatValue(idleTemp, 1, QStringLiteral(" °C")));
    setTextIfChanged(Anz_tofen, FormatValue(ovenTemp, 1, QStringLiteral(" °C")));
}

void TFoAnlagenstatus::ShowOvenStatus(const QString &text, bool fault)
{
    if (displaysStopped())
        return;
    Anz_OfenStatus->setEnabled(true);
    const int state = fault ? 2 : 1;
    if (Anz_OfenStatus->property("zarvFault").toInt() != state) {
        Anz_OfenStatus->setProperty("zarvFault", state);
        setDisplayPalette(Anz_OfenStatus, fault ? QColor(0xFF, 0x00, 0x00) : m_activeBackground,
                          m_activeText);
    }
    setTextIfChanged(Anz_OfenStatus, text);
}

void TFoAnlagenstatus::ShowErrorPanel(const QString &text)
{
    // Order numbers and stand texts come from outside: shown as text, never as mark-up.
    FehlerpanelText->setText(QStringLiteral("<P align=\"center\">") + text.toHtmlEscaped() +
                             QStringLiteral("</P>"));
    FehlerpanelText->setProperty("plainText", text);
    // The panel grows with the text, so no line and no descender is cut.
    const int textHeight = FehlerpanelText->heightForWidth(ErrorPanelWidth - 2 * Fehlerpanel->frameWidth());
    Fehlerpanel->setFixedHeight(std::max(141, 32 + textHeight + 2 * Fehlerpanel->frameWidth() + 4));
    placeErrorPanel();
    Fehlerpanel->show();
    Fehlerpanel->raise();
    QCoreApplication::processEvents();
    // A running timer is not restarted: the panel goes five seconds after the first message.
    if (!Fehlertimer.isActive())
        Fehlertimer.start();
}

void TFoAnlagenstatus::FehlertimerTimer()
{
    Fehlertimer.stop();
    Fehlerpanel->hide();
}

// ---- curve hooks: the capture draws and knows its indices ----

void TFoAnlagenstatus::DrawTempSeries(int kind)
{
    m_curves->DrawTempSeries(kind);
}

void TFoAnlagenstatus::DrawTransferSeries()
{
    m_curves->DrawTransferSeries();
}

void TFoAnlagenstatus::RefreshTempChart()
{
    m_curves->RefreshTempChart();
}

void TFoAnlagenstatus::RefreshTransferChart()
{
    m_curves->RefreshTransferChart();
}

int TFoAnlagenstatus::TempCurveIndex()
{
    return m_curves->TempCurveIndex();
}

int TFoAnlagenstatus::TransferCurveIndex()
{
    return m_curves->TransferCurveIndex();
}

bool TFoAnlagenstatus::CompleteTempCurveChecks()
{
    return m_curves->CompleteTempCurveChecks();
}

// ---- order selection and run commands ----

void TFoAnlagenstatus::FillOrderList()
{
    QStringList numbers;
    if (DMZARV) {
        try {
            TDataset &orders = DMZARV->Auftraege;
            if (orders.active())
                orders.close();
            orders.open();
            for (orders.first(); !orders.eof(); orders.next()) {
                if (DMZARV->AuftraegeSTATUS->asString() == StatusNames[1])
                    numbers << DMZARV->AuftraegeVERSUCHSNR->asString();
            }
        } catch (const std::exception &e) {
            ShowError(QStringLiteral("Versuchsliste kann nicht gelesen werden: ") + databaseMessage(e));
        }
    }
    // Refilling must keep what the operator typed and must not count as a choice.
    const QSignalBlocker blocker(LookupAuftrag);
    const QString typed = LookupAuftrag->currentText();
    LookupAuftrag->clear();
    LookupAuftrag->addItems(numbers);
    LookupAuftrag->setCurrentIndex(-1);
    LookupAuftrag->setEditText(typed);
}

void TFoAnlagenstatus::LookupAuftragClickDBCLick()
{
    FillOrderList();
}

void TFoAnlagenstatus::Nt_LookupAuftragSelectionChange()
{
    if (m_conn->StandOrderKey != 0) {
        UpdateButtons();
        return;
    }
    const QString text = LookupAuftrag->currentText();
    TVersuchskopf picked;
    bool found = false;
    try {
        found = DMZARV && DMZARV->LoadOrderByNumber(text, picked);
    } catch (const std::exception &e) {
        ShowError(databaseMessage(e));
        return;
    }
    const TPickResult result = DecidePick(m_conn->StandOrderKey, found, picked.Status);
    switch (result) {
    case TPickResult::StandHasOrder:
    case TPickResult::NotFound:
        UpdateButtons();
        return;
    case TPickResult::NotReleased:
    case TPickResult::Ended:
        ShowErrorPanel(PickRefusalText(result));
        LookupAuftrag->setEditText(QString());
        CurrentOrderNumber.clear();
        ShowOrder(false);
        return;
    case TPickResult::Accepted:
        CurrentOrderNumber = TrimText(text);
        CurrentOrder = picked;
        ShowOrder(true);
        m_curves->LoadCurveFiles();
        UpdateButtons();
        return;
    }
}

void TFoAnlagenstatus::Laden_BtnClick()
{
    if (ProgramClosing || !m_conn->IsConnected())
        return;
    if (RegistrationBlocked(m_conn->StandOrderStatus)) {
        ShowErrorPanel(QStringLiteral("Auftrag ") + CurrentOrder.VERSUCHSNR +
                       QStringLiteral(" noch in Bearbeitung"));
        return;
    }
    TVersuchskopf loaded = CurrentOrder;
    bool found = false;
    try {
        found = DMZARV && DMZARV->LoadOrderByNumber(LookupAuftrag->currentText(), loaded);
    } catch (const std::exception &e) {
        // Nothing has been sent yet; the operator learns why nothing happens.
        ShowError(databaseMessage(e));
        return;
    }
    if (!found) {
        ShowErrorPanel(QStringLiteral("Auftrag nicht gefunden"));
        return;
    }
    // The channel mask carries "1" + device type; any type but IGBT or MOSFET would put a character the
    // stand cannot read into V.
    if (!DeviceTypeRegistrable(loaded.BAUTEILTYP)) {
        ShowErrorPanel(QStringLiteral("Auftrag ") + loaded.VERSUCHSNR + QStringLiteral(": Bauteiltyp ") +
                       QString::number(loaded.BAUTEILTYP) +
                       QStringLiteral(" unbekannt, Anmeldung nicht möglich"));
        return;
    }
    CurrentOrder = loaded;
    CurrentOrderNumber = TrimText(CurrentOrder.VERSUCHSNR);
    // The P command's wait lets replies run; a status reply reporting no order would empty CurrentOrder.
    // V is built from this copy before that wait.
    const TVersuchskopf order = CurrentOrder;
    const std::optional<QString> registration = RegisterCommand(order, m_conn->settings().Ruhetemp);
    if (!registration)
        return;
    m_conn->SendTempParams();
    if (ProgramClosing)
        return;
    UpdateChannelUnits();
    m_conn->SendCommand(*registration);
    if (ProgramClosing)
        return;
    ShowOrder(true);
    if (DevelopmentMode)
        m_conn->StandOrderKey = order.AUFTRAGKEY;
}

void TFoAnlagenstatus::Starten_Fortsetzen_BtnClick()
{
    if (ProgramClosing || !m_conn->IsConnected())
        return;
    if (!StartAllowed(m_conn->StandOrderKey, m_conn->StandOrderStatus)) {
        ShowErrorPanel(QStringLiteral("Auftrag ") + CurrentOrder.VERSUCHSNR +
                       QStringLiteral(" kann nicht gestartet werden "));
        return;
    }
    m_conn->SendTempParams();
    if (ProgramClosing)
        return;
    m_conn->SendCommand(StartCommand());
}

void TFoAnlagenstatus::Testmessung_BtnClick()
{
    if (ProgramClosing || !m_conn->IsConnected())
        return;
    if (!TestMeasurementAllowed(m_conn->StandOrderKey, m_conn->StandOrderStatus)) {
        ShowErrorPanel(QStringLiteral("Versuch ") + CurrentOrder.VERSUCHSNR +
                       QStringLiteral(" kann nicht gestartet werden "));
        return;
    }
    m_conn->SendCommand(TestMeasurementCommand());
}

void TFoAnlagenstatus::Abmelden_BtnClick()
{
    if (ProgramClosing || !m_conn->IsConnected())
        return;
    m_conn->SendCommand(LogOffCommand());
}

void TFoAnlagenstatus::STOP_BtnClick()
{
    if (ProgramClosing || !m_conn->IsConnected())
        return;
    m_conn->SendCommand(StopCommand());
    if (ProgramClosing)
        return;
    m_conn->SendTempParams();
}
