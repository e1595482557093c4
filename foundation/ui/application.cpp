#include "application.h"

#include "messagebox.h"

#include <QMessageBox>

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
