// ZARVAdmin: the administration program. The strip comes first, then the order editor, then the data
// module, whose creation connects to the database; a failed connection is reported and the strip runs on.

#include "dmzarv.h"
#include "firebirdenv.h"
#include "fomain.h"
#include "fovorgabenmessreihe.h"
#include "messagebox.h"
#include "orderrecords.h"
#include "programstart.h"
#include "xrlib_ini.h"

#include <QApplication>
#include <QPointer>

int main(int argc, char **argv)
{
    TProgramSpec spec;
    spec.NameRule = TNameRule::Standard;
    spec.ClosingText = QStringLiteral(" ©quendrix elektronik)");
    spec.MergeUpdateOnEveryOpen = true;
    // The administration program's status texts, before any window reads them.
    UseStatusTable(TStatusTable::Admin);
    return RunZarvProgram(argc, argv, spec, [] {
        // The windows' captions are their own: with no display name of the program Qt appends nothing.
        QGuiApplication::setApplicationDisplayName(QString());
        DataModuleUnitInit();
        auto *strip = new TFoMain;
        auto *editor = new TFoVorgabenMessreihe(strip);
        strip->setOrderEditor(editor);
        QPointer<TFoMain> guard(strip);
        // The windows go before the application object, while the event loop's last events are done.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [guard] { delete guard.data(); });
        strip->show();
        QString error;
        if (!PrepareFirebirdEnvironment(QString(), &error))
            IniAfterBatch([error] { ShowMessageBox(error, TMsgIcon::Warning); });
        CreateDMZARV(qApp);
    });
}
