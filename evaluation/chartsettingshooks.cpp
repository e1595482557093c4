/*
 * Fills the window's hooks with lambdas that hold the shared links, so each reaches the dialogs
 * and the window as they stand when it runs, not when it was installed. While a dialog is missing,
 * its hook does nothing, or answers an empty size. EditAxis wraps the caller's callback so that
 * the window's current axis and chart are set to the edited axis before that callback runs.
 */
#include "chartsettingshooks.h"

#include "setupax.h"
#include "setupcharts.h"

void InstallChartSettingsHooks(TEvaluationHooks &hooks, const std::shared_ptr<TChartSettingsLinks> &links)
{
    hooks.EditChartSettings = [links](TFOZARVAuswertung &w) {
        if (!links->SetupCharts)
            return;
        // Guarded pointer: the dialog may report a change after the window is gone, and then the
        // change is dropped.
        QPointer<TFOZARVAuswertung> window(&w);
        links->SetupCharts->EditChartSettings(
            [window] {
                if (window)
                    window->OnChartSetupChange();
            },
            w.Settings, &w);
    };
    hooks.EditAxis = [links](const std::function<void()> &callback, ChartAxis *axis, int left, int top) {
        if (!links->SetupAx)
            return;
        TFoSetupAx::TChangeCallback change;
        if (callback)
            // the bottom axes follow the axis in the dialog, whatever the window points at by then
            change = [links, callback](ChartAxis *edited) {
                if (links->Window && edited) {
                    links->Window->CurrentAxis = edited;
                    links->Window->CurrentChart = edited->chart();
                }
                callback();
            };
        links->SetupAx->EditAxis(change, axis, left, top);
    };
    hooks.AxisDialogSize = [links] {
        if (!links->SetupAx)
            return QSize();
        links->SetupAx->adjustSize();
        return links->SetupAx->size();
    };
}
