#include "application.h"

#include "messagebox.h"
#include "xrinit.h"

#include <QHelpEvent>
#include <QMessageBox>
#include <QToolTip>
#include <QSocketNotifier>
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
    } catch (const std::exception &e) {
        ShowMessageBox(QString::fromLocal8Bit(e.what()), TMsgIcon::Warning);
    } catch (...) {
        ShowMessageBox(QStringLiteral("Unbekannter Fehler"), TMsgIcon::Warning);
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
        case TMsgIcon::None: box.setIcon(QMessageBox::NoIcon); break;
        case TMsgIcon::Question: box.setIcon(QMessageBox::Question); break;
        case TMsgIcon::Information: box.setIcon(QMessageBox::Information); break;
        case TMsgIcon::Warning: box.setIcon(QMessageBox::Warning); break;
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

void onTerminationSignal(int)
{
    const char c = 1;
    // Only the write is safe in a signal handler; the event loop does the rest.
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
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
            ProgramClosing = true;
            QCoreApplication::quit();
        });
    }
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}
