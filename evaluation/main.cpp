// ZARVAusw: the evaluation program. The main window comes first (its creation reads the chart settings),
// then the data module, whose creation connects to the database and opens the orders (the other
// transactions attach when first used), then the raw-data view (once the window has first been painted).
// The axis dialog and the chart settings dialog are made when first opened.
//
// For demonstrations and reviews without a person at the screen:
//   ZARV_SCREENSHOT=<file.png>      grab the running window into that file
//   ZARV_SCREENSHOT_AFTER=<seconds> when to grab it (default 10)
//   ZARV_END_AFTER_SCREENSHOT=1     then run the normal end ("Auswertung schließen")
// For the start-up benchmark:
//   ZARV_REPORT_START=1             print "first paint <ns>" (CLOCK_MONOTONIC) to stderr when the first paint
//                                   begins, and "first frame <ns>" when it is done
//   ZARV_END_AFTER_FIRST_PAINT=1    then run the normal end

#include "chartsettingshooks.h"
#include "dmzarv.h"
#include "forohdatenansicht.h"
#include "fozarvauswertung.h"
#include "orderrecords.h"
#include "programstart.h"
#include "setupax.h"
#include "setupcharts.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// Runs f once the window has been painted the first time, from the event loop.
class TAfterFirstPaint : public QObject
{
public:
    TAfterFirstPaint(QWidget *window, std::function<void()> f) : QObject(window), m_f(std::move(f))
    {
        window->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched == parent()) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                m_f();
                deleteLater();
            });
        }
        return false;
    }

private:
    std::function<void()> m_f;
};

void afterFirstPaint(QWidget *window, std::function<void()> f)
{
    new TAfterFirstPaint(window, std::move(f));
}

} // namespace

int main(int argc, char **argv)
{
    TProgramSpec spec;
    spec.NameRule = TNameRule::Evaluation;
    spec.ClosingText = QStringLiteral(" quendrix elektronik)");
    spec.MergeUpdateOnEveryOpen = false;
    return RunZarvProgram(argc, argv, spec, [] {
        // The engine starts while the window is built.
        StartDMZARVEngineAhead();
        DataModuleUnitInit();
        // The windows' captions are their own: with no display name of the program Qt appends nothing.
        QGuiApplication::setApplicationDisplayName(QString());

        // The hooks reach the dialogs, which are made after the window: each captures a pointer that is
        // set once its dialog exists.
        TEvaluationHooks hooks;
        auto chartLinks = std::make_shared<TChartSettingsLinks>();
        InstallChartSettingsHooks(hooks, chartLinks);
        // The two dialogs are made when first asked for (an axis click, the chart settings), as children
        // of the window: the operator never waits at start for a dialog that is hidden then.
        auto makeSetupAx = [chartLinks] {
            if (!chartLinks->SetupAx && chartLinks->Window)
                chartLinks->SetupAx = new TFoSetupAx(chartLinks->Window);
        };
        auto makeSetupCharts = [chartLinks] {
            if (!chartLinks->SetupCharts && chartLinks->Window)
                chartLinks->SetupCharts = new TFoSetupCharts(chartLinks->Window);
        };
        hooks.EditChartSettings = [makeSetupCharts, edit = hooks.EditChartSettings](TFOZARVAuswertung &w) {
            makeSetupCharts();
            edit(w);
        };
        hooks.EditAxis = [makeSetupAx, edit = hooks.EditAxis](const std::function<void()> &callback,
                                                              ChartAxis *axis, int left, int top) {
            makeSetupAx();
            edit(callback, axis, left, top);
        };
        hooks.AxisDialogSize = [makeSetupAx, size = hooks.AxisDialogSize] {
            makeSetupAx();
            return size();
        };
        auto rohdaten = std::make_shared<QPointer<TFoRohdatenansicht>>();
        auto makeRohdaten = [rohdaten](TFOZARVAuswertung *w) {
            if (!*rohdaten && w && DMZARV)
                *rohdaten = new TFoRohdatenansicht(DMZARV, w);
        };
        hooks.ShowRohdaten = [rohdaten, makeRohdaten](TFOZARVAuswertung &w) {
            makeRohdaten(&w);
            if (*rohdaten)
                ShowRohdatenansicht(w, **rohdaten);
        };
        auto *window = new TFOZARVAuswertung(hooks);
        chartLinks->Window = window;
        QPointer<TFOZARVAuswertung> guard(window);
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [guard] { delete guard.data(); });

        // Shown before the module is made, as the client does: it is painted once the event loop runs,
        // with the orders. A message box about the database then stands over the window.
        window->show();
        window->PrepareFirstPaint();
        // Armed before the database is reached: a message box about it lets the window be painted while
        // it stands. The raw-data view comes last, once the window is on the screen: nobody waits for a
        // dialog that can only be opened for a chosen run.
        afterFirstPaint(window, [guard, makeRohdaten] { makeRohdaten(guard.data()); });
        ArmScreenshot(window, 10, [guard] {
            if (guard)
                guard->CloseAuswertung();
        });
        ArmFirstPaintReport(window, [guard] {
            if (guard)
                guard->CloseAuswertung();
        });
        // The first window needs only the orders: the run's records and the client's writes attach when
        // first used, so the start pays for one attachment. An unreachable database still shows at start.
        CreateDMZARV(qApp, [](TDMzARv &module) {
            module.TaMessdaten.setAttachOnFirstUse(true);
            module.Takolt.setAttachOnFirstUse(true);
        });
        window->DataModuleReady();
    });
}
