#include "chartsettingshooks.h"

#include "chartsettings.h"
#include "setupax.h"
#include "setupcharts.h"

namespace {

TChartSettingsFields fieldsOf(const TFOZARVAuswertung &w)
{
    TChartSettingsFields f;
    f.StufenAnzeige = w.StufenAnzeige;
    f.StufenInvertiert = w.StufenInvertiert;
    f.Zeitspempel = w.Zeitspempel;
    f.ZeitspempelChanged = w.ZeitspempelChanged;
    f.FarbeChart = w.FarbeChart;
    f.FarbeU = w.FarbeU;
    f.FarbeT = w.FarbeT;
    f.FarbeI = w.FarbeI;
    f.ChartMargins = w.ChartMargins;
    return f;
}

void takeFields(TFOZARVAuswertung &w, const TChartSettingsFields &f)
{
    w.StufenAnzeige = f.StufenAnzeige;
    w.StufenInvertiert = f.StufenInvertiert;
    w.Zeitspempel = f.Zeitspempel;
    w.ZeitspempelChanged = f.ZeitspempelChanged;
    w.FarbeChart = f.FarbeChart;
    w.FarbeU = f.FarbeU;
    w.FarbeT = f.FarbeT;
    w.FarbeI = f.FarbeI;
    w.ChartMargins = f.ChartMargins;
}

} // namespace

TChartSettingsHost ChartSettingsHostOf(const TFOZARVAuswertung &w)
{
    TChartSettingsHost host;
    host.StackedCharts = w.StackedCharts;
    for (int i = 0; i < 6; ++i)
        host.SettingsAxes[size_t(i)] = w.SettingsAxes[size_t(i + 1)];
    host.ZARV_Kurven = w.ZARV_Kurven;
    return host;
}

void InstallChartSettingsHooks(TEvaluationHooks &hooks, const std::shared_ptr<TChartSettingsLinks> &links)
{
    hooks.LoadChartSettings = [](TFOZARVAuswertung &w) {
        TChartSettingsFields f = fieldsOf(w);
        LoadChartSettings(f, ChartSettingsHostOf(w));
        takeFields(w, f);
    };
    hooks.SaveChartSettings = [](TFOZARVAuswertung &w) {
        SaveChartSettings(fieldsOf(w), ChartSettingsHostOf(w));
    };
    hooks.EditChartSettings = [links](TFOZARVAuswertung &w) {
        if (!links->SetupCharts)
            return;
        QPointer<TFOZARVAuswertung> window(&w);
        links->SetupCharts->EditChartSettings(
            [window] {
                if (window)
                    window->OnChartSetupChange();
            },
            w.FarbeChart, w.FarbeT, w.FarbeI, w.FarbeU, w.ChartMargins, w.Zeitspempel, w.ZeitspempelChanged,
            &w);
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
