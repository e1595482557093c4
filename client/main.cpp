// ZARVClient: the test-stand client. The main window comes first, then the data module, whose creation
// connects to the database; a failed connection is reported and the program runs on without one.
//
// For demonstrations and reviews without a person at the screen:
//   ZARV_SCREENSHOT=<file.png>      grab the running window into that file
//   ZARV_SCREENSHOT_AFTER=<seconds> when to grab it (default 15)
//   ZARV_END_AFTER_SCREENSHOT=1     then run the normal end sequence ("Ende")
// For the start-up benchmark:
//   ZARV_REPORT_START=1             print "first paint <ns>" (CLOCK_MONOTONIC) and the settings-file writes
//                                   so far to stderr when the window's first paint begins, and
//                                   "first frame <ns>" when it is done
//   ZARV_END_AFTER_FIRST_PAINT=1    then print "ende <ns>" and run the normal end sequence

#include "dmzarv.h"
#include "foanlagenstatus.h"
#include "orderrecords.h"
#include "programstart.h"

#include <QApplication>
#include <QPointer>

int main(int argc, char **argv)
{
    TProgramSpec spec;
    spec.NameRule = TNameRule::Standard;
    spec.ClosingText = QStringLiteral(" ©quendrix elektronik)");
    spec.MergeUpdateOnEveryOpen = true;
    return RunZarvProgram(argc, argv, spec, [] {
        // The windows' captions are their own: with no display name of the program Qt appends nothing.
        QGuiApplication::setApplicationDisplayName(QString());
        // The engine starts while the window is built.
        StartDMZARVEngineAhead();
        DataModuleUnitInit();
        auto *window = new TFoAnlagenstatus;
        QPointer<TFoAnlagenstatus> guard(window);
        // The window goes before the application object, while the event loop's last events are done.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [guard] { delete guard.data(); });
        window->show();
        // Armed before the database is reached, so a message box about it is in the picture too.
        ArmScreenshot(window, 15, [guard] {
            if (guard)
                guard->EndeBtnClick();
        });
        ArmFirstPaintReport(window, [guard] {
            if (guard)
                guard->EndeBtnClick();
        });

        // A failed connection is shown; the program runs on with the module and no connection. The
        // window needs only the orders at start: the records' reads and the record road attach when first
        // used, so the start pays for one attachment and an unreachable database still shows at start.
        CreateDMZARV(qApp, [](TDMzARv &module) {
            module.TaMessdaten.setAttachOnFirstUse(true);
            module.Takolt.setAttachOnFirstUse(true);
        });
    });
}
