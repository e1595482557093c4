/*
 * Runs the strip window across the top of the screen. At creation it builds a toolbar of four
 * buttons and reads the launch commands and folders from the ini file; when shown, it stretches to
 * the screen's width at the top-left corner. Two buttons start or end an external program through
 * a `TProgramLauncher`. Each running flag is set by a successful start and cleared only by that
 * launcher's `terminated` signal. The End key, the "Ende" button and the close box all lead to
 * `FormClose`, which runs once: it ends programs still running, closes the datasets and quits the
 * application.
 */
#include "fomain.h"

#include "dmzarv.h"
#include "msgsink.h"
#include "xrinit.h"
#include "xrlib_eingabe.h"
#include "xrlib_ini.h"
#include "xrlib_log.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScreen>
#include <QStyle>

namespace {
// One ini section holds every launch setting that `FormCreate` reads.
const QString kSection = QStringLiteral("Programm");
}

TFoMain::TFoMain(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("FoMain"));
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPixelSize(13);
    setFont(f);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Hautpmenu = new QToolBar(this);
    Hautpmenu->setObjectName(QStringLiteral("Hautpmenu"));
    Hautpmenu->setMovable(false);
    Hautpmenu->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    Hautpmenu->setIconSize(QSize(16, 16));
    layout->addWidget(Hautpmenu);
    layout->addStretch();
    TBVorgaben = addButton(QStringLiteral("TBVorgaben"), QStringLiteral("  Vorgaben Messreihe  "),
                           QStyle::SP_FileDialogDetailedView);
    TBClient =
        addButton(QStringLiteral("TBClient"), QStringLiteral("   ZARV Client  "), QStyle::SP_ComputerIcon);
    TBAuswertung = addButton(QStringLiteral("TBAuswertung"), QStringLiteral("   Auswertung  "),
                             QStyle::SP_FileDialogContentsView);
    ToolButton1 =
        addButton(QStringLiteral("ToolButton1"), QStringLiteral("   Ende  "), QStyle::SP_DialogCloseButton);
    connect(TBVorgaben, &QToolButton::clicked, this, &TFoMain::TBVorgabenClick);
    connect(TBClient, &QToolButton::clicked, this, &TFoMain::TBClientClick);
    connect(TBAuswertung, &QToolButton::clicked, this, &TFoMain::TBAuswertungClick);
    connect(ToolButton1, &QToolButton::clicked, this, &TFoMain::ToolButton1Click);
    connect(&Auswertung, &TProgramLauncher::terminated, this, &TFoMain::AuswertungTerminate);
    connect(&ZARVClient, &TProgramLauncher::terminated, this, &TFoMain::ZARVClientTerminate);
    // Key preview: the strip sees every key before its buttons do.
    installEventFilter(this);
    // This runs after the buttons are added, so each of them is filtered; a widget created later
    // would not be.
    for (QWidget *child : findChildren<QWidget *>())
        child->installEventFilter(this);
    FormCreate();
    // This is a provisional size from the layout; `FormShow` widens the strip to the screen on
    // each showing.
    setFixedSize(sizeHint());
}

QToolButton *TFoMain::addButton(const QString &name, const QString &caption, QStyle::StandardPixmap icon)
{
    auto *b = new QToolButton(Hautpmenu);
    b->setObjectName(name);
    b->setText(caption);
    b->setIcon(style()->standardIcon(icon));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(true);
    b->setFixedSize(176, 23);
    Hautpmenu->addWidget(b);
    return b;
}

void TFoMain::FormCreate()
{
    IniOpen();
    m_auswertungRunning = false;
    m_clientRunning = false;
    setWindowTitle(Produkinfo);
    // Built-in defaults apply when a key is absent; an empty folder makes `startOrEnd` use
    // `AppPath`.
    m_auswertungCmd = IniReadString(kSection, QStringLiteral("Auswerteprogramm"), QStringLiteral("ZARVAusw"));
    m_auswertungDir = IniReadString(kSection, QStringLiteral("AuswerteprogrammPfad"), QString());
    m_clientCmd = IniReadString(kSection, QStringLiteral("Erfassungsprogramm"), QStringLiteral("ZARVClient"));
    m_clientDir = IniReadString(kSection, QStringLiteral("ErfassungsprogrammPfad"), QString());
    AlleProcesseBeenden = IniReadBool(kSection, QStringLiteral("AlleProcesseBeenden"), true);
    IniClose();
}

void TFoMain::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    FormShow();
}

void TFoMain::FormShow()
{
    // Falls back to the primary screen, and with no screen at all keeps the current width.
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const int width = screen ? screen->availableGeometry().width() : this->width();
    // With an available width of 1920, the strip becomes 1920 wide and as high as its buttons
    // need.
    setFixedSize(width, sizeHint().height());
    move(0, 0);
}

bool TFoMain::FormKeyDown(QKeyEvent *event)
{
    // Keys other than End return false and reach their target unchanged.
    if (event->key() != Qt::Key_End)
        return false;
    close();
    return true;
}

bool TFoMain::eventFilter(QObject *watched, QEvent *event)
{
    // Only key presses aimed at a widget of this window are previewed; a true result from
    // `FormKeyDown` swallows the key.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->window() == this)
        return FormKeyDown(static_cast<QKeyEvent *>(event));
    return QWidget::eventFilter(watched, event);
}

void TFoMain::TBVorgabenClick()
{
    // Nothing happens until the data module exists and `setOrderEditor` has supplied the editor.
    if (!DMZARV || !m_editor)
        return;
    try {
        // Closing and reopening rereads the orders, so the editor starts from the rows the
        // database holds now.
        DMZARV->Auftraege.close();
        DMZARV->Auftraege.open();
    } catch (const EDatabaseError &e) {
        // Without its orders the editor could show nothing: the reason instead.
        ShowError(e.text());
        return;
    }
    m_editor->exec();
}

void TFoMain::startOrEnd(TProgramLauncher &launcher, bool &running, const QString &command,
                         const QString &folder)
{
    // A second click on a running program asks it to end instead of starting another copy.
    if (running) {
        // Cleared by the end notification only.
        launcher.terminate();
        return;
    }
    launcher.CommandLine = command;
    launcher.CurrentDirectory = folder.isEmpty() ? AppPath : folder;
    // A program that cannot be started leaves the flag clear, so the next click tries again; the
    // operator and the log are told why.
    running = launcher.start();
    if (!running) {
        const QString text =
            command + QStringLiteral(" konnte nicht gestartet werden: ") + launcher.errorText();
        WriteLog(QStringLiteral("Programm"), text);
        ShowError(text);
    }
}

void TFoMain::TBClientClick()
{
    startOrEnd(ZARVClient, m_clientRunning, m_clientCmd, m_clientDir);
}

void TFoMain::TBAuswertungClick()
{
    startOrEnd(Auswertung, m_auswertungRunning, m_auswertungCmd, m_auswertungDir);
}

void TFoMain::ToolButton1Click()
{
    close();
}

void TFoMain::AuswertungTerminate()
{
    m_auswertungRunning = false;
}

void TFoMain::ZARVClientTerminate()
{
    m_clientRunning = false;
}

void TFoMain::closeEvent(QCloseEvent *event)
{
    FormClose();
    event->accept();
}

void TFoMain::FormClose()
{
    // Closing can arrive more than once, for example from the Ende button and then the close
    // event; the flag lets only the first call act.
    if (m_closed)
        return;
    m_closed = true;
    ProgramClosing = true;
    // The question comes only while a program runs; with `AlleProcesseBeenden` true (the default)
    // both are ended without asking.
    if ((m_auswertungRunning || m_clientRunning) &&
        (AlleProcesseBeenden || AskYesNo(QStringLiteral("Client und Auswerteprogramme beenden ?")))) {
        // Each program runs its own end sequence; the strip waits for it, so the kill after the grace time
        // still comes from here.
        Auswertung.terminate();
        // Both programs are asked to end before either is waited on, so their end sequences run
        // side by side.
        ZARVClient.terminate();
        if (m_auswertungRunning)
            Auswertung.terminateAndWait();
        if (m_clientRunning)
            ZARVClient.terminateAndWait();
    }
    if (DMZARV)
        DMZARV->CloseAllDatasets();
    TBVorgaben->setEnabled(false);
    // The application quits whatever the answer was, even if the programs were left running.
    QCoreApplication::quit();
}
