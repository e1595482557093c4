// The evaluation window with the chart settings hooks installed and both dialogs beside it, the data
// module handed over: what the tests of axis clicks and chart settings start from.

#pragma once

#include "chartsettingshooks.h"
#include "fozarvauswertung.h"
#include "setupax.h"
#include "setupcharts.h"

#include <memory>

inline TFOZARVAuswertung *MakeWindowWithDialogs(TEvaluationHooks &hooks,
                                                const std::shared_ptr<TChartSettingsLinks> &links)
{
    InstallChartSettingsHooks(hooks, links);
    auto *window = new TFOZARVAuswertung(hooks);
    links->Window = window;
    links->SetupAx = new TFoSetupAx(window);
    links->SetupCharts = new TFoSetupCharts(window);
    window->DataModuleReady();
    return window;
}
