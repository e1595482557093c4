#include "application.h"

#include "errguard.h"
#include "messagebox.h"
#include "xrinit.h"

#include <QDialog>
#include <QHelpEvent>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>
#include <QToolTip>
#include <QWidget>

#include <csignal>
#include <exception>

#include <sys/socket.h>
#include <unistd.h>

TZarvApplication::TZarvApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TZarvApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowMessageBox(CurrentErrorText(), TMsgIcon::Warning);
    }
    return false;
}

namespace {

class HintDuration final : public QObject
{
public:
    int Milliseconds = 5000;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        if (widget->toolTip().isEmpty())
            return false;
        QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), widget->toolTip(), widget, QRect(),
                           Milliseconds);
        return true;
    }
};

class WidgetMessageBoxes final : public TMessageBoxHandler
{
public:
    TMsgResult show(const QString &text, TMsgIcon icon, TMsgButtons buttons) override
    {
        QMessageBox box;
        box.setText(text);
        box.setTextFormat(Qt::PlainText);
        switch (icon) {
        case TMsgIcon::None:
            box.setIcon(QMessageBox::NoIcon);
            break;
        case TMsgIcon::Question:
            box.setIcon(QMessageBox::Question);
            break;
        case TMsgIcon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case TMsgIcon::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        }
        if (buttons == TMsgButtons::AbortIgnore) {
            box.setStandardButtons(QMessageBox::Abort | QMessageBox::Ignore);
            // Enter and Escape end the program: going on is what the operator must choose on purpose.
            box.setDefaultButton(QMessageBox::Abort);
            box.setEscapeButton(QMessageBox::Abort);
            return box.exec() == QMessageBox::Ignore ? TMsgResult::Ignore : TMsgResult::Abort;
        }
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
        return TMsgResult::Ok;
    }
};

} // namespace

void InstallWidgetMessageBoxes()
{
    static WidgetMessageBoxes boxes;
    SetMessageBoxHandler(&boxes);
}

void InstallHintDuration(int milliseconds)
{
    static HintDuration filter;
    filter.Milliseconds = milliseconds;
    if (QCoreApplication *app = QCoreApplication::instance()) {
        app->removeEventFilter(&filter);
        app->installEventFilter(&filter);
    }
}

namespace {
int g_signalPipe[2] = {-1, -1};
QPointer<QWidget> g_mainWindow;
QSet<QWidget *> g_windowsBefore;

volatile sig_atomic_t g_endRequested = 0;

void onTerminationSignal(int)
{
    g_endRequested = 1;
    const char c = 1;
    // Only the write is safe in a signal handler; the event loop does the rest.
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
}
} // namespace

namespace {
void putHandlers()
{
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

bool handlersInPlace()
{
    struct sigaction current = {};
    sigaction(SIGTERM, nullptr, &current);
    return current.sa_handler == onTerminationSignal;
}
} // namespace

void InstallTerminationHandler()
{
    static QSocketNotifier *notifier = nullptr;
    if (!notifier) {
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
            return;
        notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(notifier, &QSocketNotifier::activated, [] {
            char c = 0;
            [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], &c, 1);
            if (!g_endRequested)
                return;
            g_endRequested = 0;
            // Out of the notifier first: the end sequence may open dialogs and run event loops of its own.
            QTimer::singleShot(0, qApp, [] { EndAsIfClosedByOperator(); });
        });
        // The database engine puts its handlers on these signals whenever it starts, also from a thread
        // of its own some time after a connection, and its descriptors may swallow the pipe's wake-up:
        // ours are put back and the request is looked at a few times a second.
        auto *watch = new QTimer(QCoreApplication::instance());
        QObject::connect(watch, &QTimer::timeout, [] {
            if (!handlersInPlace())
                putHandlers();
            if (g_endRequested) {
                g_endRequested = 0;
                EndAsIfClosedByOperator();
            }
        });
        watch->start(250);
    }
    putHandlers();
}

namespace {

bool isPlainWindow(const QWidget *w)
{
    const Qt::WindowType type = w->windowType();
    return type == Qt::Window && !w->inherits("TFoMsg") && w->testAttribute(Qt::WA_QuitOnClose);
}

} // namespace

void SetTerminationWindow(QWidget *window)
{
    g_mainWindow = window;
}

void NoteWindowsBeforeProgram()
{
    g_windowsBefore.clear();
    for (QWidget *w : QApplication::topLevelWidgets())
        g_windowsBefore.insert(w);
}

void NoteProgramMainWindow()
{
    if (g_mainWindow)
        return;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (!g_windowsBefore.contains(w) && w->isVisible() && isPlainWindow(w)) {
            g_mainWindow = w;
            return;
        }
}

QWidget *TerminationWindow()
{
    if (g_mainWindow)
        return g_mainWindow;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && isPlainWindow(w))
            return w;
    return nullptr;
}

void EndAsIfClosedByOperator(int attempt)
{
    // A modal dialog in front is answered first as the operator would: with its cancel (Escape); its own
    // event loop returns before the main window is closed.
    if (QWidget *modal = QApplication::activeModalWidget(); modal && attempt < 20) {
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
        QTimer::singleShot(10, qApp, [attempt] { EndAsIfClosedByOperator(attempt + 1); });
        return;
    }
    QWidget *main = TerminationWindow();
    if (!main || !main->isVisible()) {
        ProgramClosing = true;
        QCoreApplication::quit();
        return;
    }
    // The window's close handlers run as after a click on its close box. A window that refuses keeps
    // the program running, as it would for the operator.
    if (main->close()) {
        ProgramClosing = true;
        QCoreApplication::quit();
    }
}
