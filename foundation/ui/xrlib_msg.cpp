/*
 * Drives the message strip, a single borderless window for errors and notices. The static
 * ShowError, ShowInfo and ShowSystemInfo functions create the window on first use, place it, style
 * its header, picture and text, and show it without taking focus. Each then logs the text and
 * either starts the hide timer or leaves it off. State shared between calls lives in file-level
 * globals: the window pointer, the pending system text, the hide-timer flag and the settings. When
 * the hide timer fires, the strip hides and shows any pending system text again.
 * InstallMessageStrip must run first so settings are read and msgsink.h messages land here.
 */
#include "xrlib_msg.h"

#include "errguard.h"
#include "msgsink.h"
#include "xrinit.h"
#include "xrlib_eingabe.h"
#include "xrlib_ini.h"
#include "xrlib_log.h"
#include "xrlib_pictures.h"
#include "xrlib_str.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace {

// Fixed client size; the child areas are cut from it: header 739 by 26, picture column 106 by 145
// below it, text area 633 by 145 to its right.
constexpr int ClientWidth = 739;
constexpr int ClientHeight = 171;
// Starting position only; FormCreate moves the window by the settings or to the screen centre
// right away.
constexpr int DesignLeft = 237;
constexpr int DesignTop = 142;
constexpr int HeaderHeight = 26;
constexpr int PictureAreaWidth = 106;

// The one strip window, made by ensureForm; null before the first message and after
// DestroyMessageStrip or forgetMessageStrip.
TFoMsg *g_msgForm = nullptr;
// System text shown by ShowSystemInfo and not yet cleared; Timer1Timer shows it again once a timed
// message has hidden.
QString g_pendingSystemInfo;
// Set while Timer1 will hide the strip; ClearSystemInfo leaves the strip visible while it is set,
// so a timed message keeps its full time.
bool g_hideTimerRunning = false;
TFoMsg::TSettings g_settings;
// Keeps the quit and post-routine hooks to one pair per process, even when the window is made
// again after DestroyMessageStrip.
bool g_endHooksAdded = false;

QFont stripFont(int pixelSize, bool bold)
{
    // Arial and Arial Rounded MT Bold are not on this platform; Liberation Sans has the same metrics.
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

QString withLineBreaks(const QString &text)
{
    // Callers mark line ends with <BR>; they become CR LF here for the log, and setMessage then
    // turns CR LF into the label's newline.
    return ReplaceAllText(text, QStringLiteral("<BR>"), QStringLiteral("\r\n"));
}

void raiseInputForm()
{
    // A modal question must stay above the strip.
    if (CurrentInputForm) {
        CurrentInputForm->raise();
        CurrentInputForm->activateWindow();
    }
}

// Hands the widget-free msgsink.h calls to the static TFoMsg functions once InstallMessageStrip
// has made it the sink.
class TMessageStripSink final : public TMessageSink
{
public:
    void showError(const QString &text, int positionType, bool noAutoHide) override
    {
        TFoMsg::ShowError(text, positionType, noAutoHide);
    }
    void showInfo(const QString &text, bool stayOnTop, int positionType) override
    {
        TFoMsg::ShowInfo(text, stayOnTop, positionType);
    }
    void showSystemInfo(const QString &text) override { TFoMsg::ShowSystemInfo(text); }
    void clearSystemInfo() override { TFoMsg::ClearSystemInfo(); }
};

TMessageStripSink g_sink;

// Log busy hook. Only a QApplication has a cursor, so a core-only application skips it. Each busy
// call pushes a wait cursor and each idle call pops one, so calls must come in pairs.
void busyCursor(bool busy)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

// Post routine run as the application object goes away: it detaches the sink and the hook and
// drops the pointer without deleting the window.
void forgetMessageStrip()
{
    if (MessageSink() == &g_sink)
        SetMessageSink(nullptr);
    SetLogBusyHook(nullptr);
    g_msgForm = nullptr;
    g_hideTimerRunning = false;
}

} // namespace

TGradientPanel::TGradientPanel(QWidget *parent) : QWidget(parent)
{
    QFont font = stripFont(19, true);
    setFont(font);
}

void TGradientPanel::setGradient(const QColor &start, const QColor &end)
{
    m_start = start;
    m_end = end;
    update();
}

void TGradientPanel::setCaption(const QString &caption)
{
    m_caption = caption;
    update();
}

void TGradientPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const int h = height();
    // With height 26 and 15 steps, band i spans 26*i/15 to 26*(i+1)/15. Band 0 is row 0 and band
    // 14 rows 24 and 25. Integer bounds leave no gap between bands.
    for (int i = 0; i < Steps; ++i) {
        const int top = h * i / Steps;
        const int bottom = h * (i + 1) / Steps;
        // f runs from 0 to 1, so the first band has the start colour and the last the end colour;
        // the Steps > 1 test avoids dividing by zero.
        const double f = Steps > 1 ? double(i) / (Steps - 1) : 0.0;
        const QColor c(qRound(m_start.red() + (m_end.red() - m_start.red()) * f),
                       qRound(m_start.green() + (m_end.green() - m_start.green()) * f),
                       qRound(m_start.blue() + (m_end.blue() - m_start.blue()) * f));
        p.fillRect(0, top, width(), bottom - top, c);
    }
    // The caption itself is regular; the panel's own font is the bold one of the design.
    p.setFont(stripFont(19, false));
    p.setPen(Qt::black);
    p.drawText(rect(), Qt::AlignCenter, m_caption);
}

// A top-level frameless window with no parent, so it floats over whatever form is open.
TFoMsg::TFoMsg(QWidget *parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setWindowTitle(QStringLiteral("Meldung"));
    // The operator keeps typing where he was; the strip only informs.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setFont(stripFont(13, false));
    setFixedSize(ClientWidth, ClientHeight);
    move(DesignLeft, DesignTop);

    Cappanel = new TGradientPanel(this);
    Cappanel->setObjectName(QStringLiteral("Cappanel"));
    Cappanel->setGeometry(0, 0, ClientWidth, HeaderHeight);

    Bild = new QLabel(this);
    Bild->setObjectName(QStringLiteral("Bild"));
    Bild->setGeometry(0, HeaderHeight, PictureAreaWidth, ClientHeight - HeaderHeight);
    Bild->setAlignment(Qt::AlignCenter);

    MsgLabel = new QLabel(this);
    MsgLabel->setObjectName(QStringLiteral("MsgLabel"));
    MsgLabel->setGeometry(PictureAreaWidth, HeaderHeight, ClientWidth - PictureAreaWidth,
                          ClientHeight - HeaderHeight);
    MsgLabel->setAlignment(Qt::AlignCenter);
    MsgLabel->setWordWrap(true);
    // Texts come from outside (file names, server messages): shown as they are, never as markup.
    MsgLabel->setTextFormat(Qt::PlainText);
    // Under the Evaluation name rule the message uses a smaller regular font; otherwise 24 pixels
    // bold.
    if (NameRule() == TNameRule::Evaluation)
        MsgLabel->setFont(stripFont(21, false));
    else
        MsgLabel->setFont(stripFont(24, true));

    // A click anywhere on the strip is the strip's click.
    for (QWidget *child :
         {static_cast<QWidget *>(Cappanel), static_cast<QWidget *>(Bild), static_cast<QWidget *>(MsgLabel)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);

    // Index 0 is the error picture and index 1 the notice picture; applyStyle picks one through
    // m_picture.
    m_pictures[0] = ErrorPicture();
    m_pictures[1] = NoticePicture();

    Timer1 = new QTimer(this);
    // Repeating timer, but Timer1Timer stops it at the first timeout, so each start hides the
    // strip once.
    Timer1->setSingleShot(false);
    FormCreate();
}

void TFoMsg::FormCreate()
{
    PlaceMessageForm(0);
}

TFoMsg *TFoMsg::ensureForm()
{
    if (!g_msgForm) {
        // Settings read by InstallMessageStrip apply to the first placement, done in the
        // constructor through FormCreate.
        g_msgForm = new TFoMsg;
        if (!g_endHooksAdded) {
            g_endHooksAdded = true;
            // The strip belongs to the application and goes with it. Without a running event loop
            // there is no safe moment to free a window at the end: it is only forgotten.
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, DestroyMessageStrip);
            qAddPostRoutine(forgetMessageStrip);
        }
    }
    return g_msgForm;
}

TFoMsg *TFoMsg::MsgForm()
{
    return g_msgForm;
}

QString TFoMsg::PendingSystemInfo()
{
    return g_pendingSystemInfo;
}

bool TFoMsg::HideTimerRunning()
{
    return g_hideTimerRunning;
}

TFoMsg::TSettings &TFoMsg::Settings()
{
    return g_settings;
}

void TFoMsg::ReadSettings()
{
    const QString section = QStringLiteral("PROGRAMM");
    // Missing keys give 2000 ms and zero positions; a zero position means "not set" to
    // PlaceMessageForm.
    g_settings.Fehlermeldezeit = IniReadInteger(section, QStringLiteral("Fehlermeldezeit"), 2000);
    g_settings.FehlerAnzeige_X = IniReadInteger(section, QStringLiteral("FehlerAnzeige_X"), 0);
    g_settings.FehlerAnzeige_Y = IniReadInteger(section, QStringLiteral("FehlerAnzeige_Y"), 0);
    g_settings.FehlerAnzeige_X1 = IniReadInteger(section, QStringLiteral("FehlerAnzeige_X1"), 0);
    g_settings.FehlerAnzeige_X2 = IniReadInteger(section, QStringLiteral("FehlerAnzeige_X2"), 0);
}

QColor TFoMsg::textColor() const
{
    return MsgLabel->palette().color(QPalette::WindowText);
}

void TFoMsg::applyStyle(TKind kind)
{
    m_kind = kind;
    switch (kind) {
    case TKind::Error:
        m_picture = 0;
        Cappanel->setGradient(QColor(255, 128, 128), QColor(255, 0, 0));
        Cappanel->setCaption(Translate(QStringLiteral(" F e h l e r ")));
        break;
    case TKind::Notice:
        m_picture = 1;
        Cappanel->setGradient(QColor(0, 255, 128), QColor(0, 255, 0));
        Cappanel->setCaption(Translate(QStringLiteral(" H i n w e i s ")));
        break;
    case TKind::System:
        m_picture = 1;
        Cappanel->setGradient(QColor(255, 255, 255), QColor(0, 255, 255));
        Cappanel->setCaption(Translate(QStringLiteral(" S Y S T E M - H i n w e i s ")));
        break;
    // None changes nothing: the header and picture keep the previous style.
    case TKind::None:
        break;
    }
    // m_picture stays -1 until a real kind is applied, so no pixmap is set before that.
    if (m_picture >= 0)
        Bild->setPixmap(m_pictures[m_picture]);
}

void TFoMsg::setMessage(const QString &replacedText, const QColor &color)
{
    QString shown = replacedText;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    MsgLabel->setText(shown);
    QPalette pal = MsgLabel->palette();
    pal.setColor(QPalette::WindowText, color);
    MsgLabel->setPalette(pal);
    // Paints at once instead of waiting for the next event round, so the text is visible even if
    // the caller blocks afterwards.
    MsgLabel->repaint();
}

void TFoMsg::showAndRaise()
{
    if (!isVisible())
        show();
    raise();
}

void TFoMsg::PlaceMessageForm(int positionType)
{
    switch (positionType) {
    case 0:
        // A non-zero X or Y replaces only that coordinate; a zero keeps the current one.
        if (g_settings.FehlerAnzeige_X != 0 || g_settings.FehlerAnzeige_Y != 0) {
            move(g_settings.FehlerAnzeige_X != 0 ? g_settings.FehlerAnzeige_X : x(),
                 g_settings.FehlerAnzeige_Y != 0 ? g_settings.FehlerAnzeige_Y : y());
        } else if (QScreen *screen = QGuiApplication::primaryScreen()) {
            const QRect s = screen->geometry();
            const QSize outer = frameGeometry().size();
            // Both zero: centre the frame on the primary screen. For example, 1920 by 1080 with a
            // 739 by 171 frame gives 960-369=591 and 540-85=455.
            move(s.width() / 2 - outer.width() / 2, s.height() / 2 - outer.height() / 2);
        }
        break;
    // Types 1 and 2 change only x; any other type leaves the position unchanged.
    case 1:
        move(g_settings.FehlerAnzeige_X1, y());
        break;
    case 2:
        move(g_settings.FehlerAnzeige_X2, y());
        break;
    default:
        break;
    }
}

void TFoMsg::StartHideTimer()
{
    Timer1->stop();
    // The old connection is dropped first so a restart never fires Timer1Timer twice; a negative
    // Fehlermeldezeit becomes 0.
    disconnect(Timer1, &QTimer::timeout, this, nullptr);
    connect(Timer1, &QTimer::timeout, this, &TFoMsg::Timer1Timer);
    Timer1->setInterval(qMax(0, g_settings.Fehlermeldezeit));
    Timer1->start();
    g_hideTimerRunning = true;
}

void TFoMsg::StopHideTimer()
{
    disconnect(Timer1, &QTimer::timeout, this, nullptr);
    Timer1->stop();
    g_hideTimerRunning = false;
}

void TFoMsg::Timer1Timer()
{
    try {
        Timer1->stop();
        g_hideTimerRunning = false;
        // While the program ends, the strip is closed rather than hidden; closeEvent then stops
        // the timer through FormClose.
        if (ProgramClosing) {
            close();
            return;
        }
        if (isVisible())
            hide();
        // A system notice that is still pending comes back after the timed message.
        if (!g_pendingSystemInfo.isEmpty())
            ShowSystemInfo(g_pendingSystemInfo);
    } catch (...) {
        // A timer handler never lets an exception into the event loop.
        NoteSwallowedError("Timer1Timer");
    }
}

void TFoMsg::FormClick()
{
    hide();
    // Clears the flag so a later ClearSystemInfo may act on the strip.
    g_hideTimerRunning = false;
}

void TFoMsg::FormClose()
{
    StopHideTimer();
}

void TFoMsg::closeEvent(QCloseEvent *event)
{
    FormClose();
    event->accept();
}

void TFoMsg::mousePressEvent(QMouseEvent *)
{
    FormClick();
}

void TFoMsg::ShowError(const QString &text, int positionType, bool noAutoHide)
{
    // Nothing is shown or logged once the program is closing.
    if (ProgramClosing)
        return;
    TFoMsg *form = ensureForm();
    form->PlaceMessageForm(positionType);
    // Stops the previous message's timer so its timeout cannot hide this new message early.
    form->StopHideTimer();
    form->applyStyle(TKind::Error);
    const QString replaced = withLineBreaks(text);
    form->setMessage(replaced, QColor(255, 0, 0));
    form->showAndRaise();
    // Lets the strip draw before the log write; the log's busy hook may change the cursor
    // meanwhile.
    QCoreApplication::processEvents();
    raiseInputForm();
    WriteLog(QStringLiteral("ErrInfo"), replaced);
    QCoreApplication::processEvents();
    // The processed events may have ended the program or destroyed the strip meanwhile.
    if (!noAutoHide && g_msgForm == form && !ProgramClosing)
        form->StartHideTimer();
}

void TFoMsg::ShowInfo(const QString &text, bool stayOnTop, int positionType)
{
    if (ProgramClosing)
        return;
    TFoMsg *form = ensureForm();
    form->PlaceMessageForm(positionType);
    form->StopHideTimer();
    form->applyStyle(TKind::Notice);
    const QString replaced = withLineBreaks(text);
    form->setMessage(replaced, Qt::black);
    form->showAndRaise();
    raiseInputForm();
    WriteLog(QStringLiteral("Info"), replaced);
    QCoreApplication::processEvents();
    if (g_msgForm != form || ProgramClosing)
        return;
    // Nothing here clears the stay-on-top flag again, so later messages keep it. A stay-on-top
    // notice gets no hide timer and stays until clicked or replaced.
    if (stayOnTop) {
        if (!(form->windowFlags() & Qt::WindowStaysOnTopHint)) {
            // Changing the flags hides the window; it is shown again at once.
            const bool visible = form->isVisible();
            form->setWindowFlag(Qt::WindowStaysOnTopHint, true);
            if (visible)
                form->showAndRaise();
        }
    } else {
        form->StartHideTimer();
    }
}

// Ignores placement and never starts the hide timer; the text stays until ClearSystemInfo or a
// click.
void TFoMsg::ShowSystemInfo(const QString &text)
{
    if (ProgramClosing)
        return;
    g_pendingSystemInfo = text;
    TFoMsg *form = ensureForm();
    form->StopHideTimer();
    form->applyStyle(TKind::System);
    const QString replaced = withLineBreaks(text);
    form->setMessage(replaced, Qt::black);
    form->showAndRaise();
    raiseInputForm();
    WriteLog(QStringLiteral("SysInfo"), replaced);
    QCoreApplication::processEvents();
}

void TFoMsg::ClearSystemInfo()
{
    if (ProgramClosing)
        return;
    g_pendingSystemInfo.clear();
    // While a timed message runs, the strip is left alone; its timeout hides it and then finds no
    // pending text.
    if (!g_msgForm || g_hideTimerRunning)
        return;
    if (g_msgForm->isVisible())
        g_msgForm->hide();
    g_hideTimerRunning = false;
}

void InstallMessageStrip()
{
    // Settings are read before the sink is set, so the first routed message already uses them.
    TFoMsg::ReadSettings();
    SetMessageSink(&g_sink);
    SetLogBusyHook(busyCursor);
}

void DestroyMessageStrip()
{
    // Detaches only its own sink, so a sink installed elsewhere meanwhile is kept.
    if (MessageSink() == &g_sink)
        SetMessageSink(nullptr);
    SetLogBusyHook(nullptr);
    delete g_msgForm;
    g_msgForm = nullptr;
    g_hideTimerRunning = false;
}
