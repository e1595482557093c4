#pragma once

// The chart settings dialog and the axis dialog joined to the evaluation window through its hooks. The
// program block makes the two dialogs after the window; the hooks reach the dialogs and the window
// through the shared links.

#include "fozarvauswertung.h"

#include <QPointer>

#include <memory>

class TFoSetupAx;
class TFoSetupCharts;

struct TChartSettingsLinks
{
    QPointer<TFOZARVAuswertung> Window;
    QPointer<TFoSetupAx> SetupAx;
    QPointer<TFoSetupCharts> SetupCharts;
};

// Fills the hooks EditChartSettings, EditAxis and AxisDialogSize.
void InstallChartSettingsHooks(TEvaluationHooks &hooks, const std::shared_ptr<TChartSettingsLinks> &links);
