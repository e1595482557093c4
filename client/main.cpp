// ZARVClient: the test-stand client. The main window comes first, then the data module, whose creation
// connects to the database; a failed connection is reported and the program runs on without one.
//
// For demonstrations and reviews without a person at the screen:
//   ZARV_SCREENSHOT=<file.png>      grab the running window into that file
//   ZARV_SCREENSHOT_AFTER=<seconds> when to grab it (default 15)
//   ZARV_END_AFTER_SCREENSHOT=1     then run the normal end sequence ("Ende")

#include "dmzarv.h"
#include "firebirdenv.h"
#include "foanlagenstatus.h"
#include "messagebox.h"
#include "orderrecords.h"
#include "programstart.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>


namespace {
void armScreenshot(TFoAnlagenstatus *window)
{
    const QString file = qEnvironmentVariable("ZARV_SCREENSHOT");
    if (file.isEmpty())
        return;
    bool ok = false;
    int seconds = qEnvironmentVariableIntValue("ZARV_SCREENSHOT_AFTER", &ok);
    if (!ok || seconds < 0)
        seconds = 15;
    const bool endAfter = qEnvironmentVariableIntValue("ZARV_END_AFTER_SCREENSHOT") == 1;
    QPointer<TFoAnlagenstatus> guard(window);
    QTimer::singleShot(seconds * 1000, window, [guard, file, endAfter] {
        if (!guard)
            return;
        guard->grab().save(file, "PNG");
        if (endAfter)
            guard->EndeBtnClick();
    });
}
} // namespace

int main(int argc, char **argv)
{
    TProgramSpec spec;
    spec.NameRule = TNameRule::Standard;
    spec.ClosingText = QStringLiteral(" ©quendrix elektronik)");
    spec.MergeUpdateOnEveryOpen = true;

    return RunZarvProgram(argc, argv, spec, [] {
        DataModuleUnitInit();
        auto *window = new TFoAnlagenstatus;
        QPointer<TFoAnlagenstatus> guard(window);
        // The window goes before the application object, while the event loop's last events are done.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [guard] { delete guard.data(); });
        window->show();
        // Armed before the database is reached, so a message box about it is in the picture too.
        armScreenshot(window);

        QString error;
        if (!PrepareFirebirdEnvironment(QString(), &error))
            ShowMessageBox(error, TMsgIcon::Warning);
        // A failed connection is shown; the program runs on with the module and no connection.
        CreateDMZARV(qApp);
    });
}
