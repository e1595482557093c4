#include "application.h"

#include "messagebox.h"

#include <QHelpEvent>
#include <QMessageBox>
#include <QToolTip>
#include <QWidget>

#include <exception>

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
