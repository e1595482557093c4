#pragma once

// The chart settings, the chart settings dialog and the axis dialog joined to the evaluation window
// through its hooks. The program block makes the two dialogs after the window, as the window's creation
// already reads the chart settings; the hooks reach the dialogs and the window through the shared links.

#include "chartsettings.h"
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

// Fills the hooks LoadChartSettings, SaveChartSettings, EditChartSettings, EditAxis and AxisDialogSize.
void InstallChartSettingsHooks(TEvaluationHooks &hooks, const std::shared_ptr<TChartSettingsLinks> &links);

// The window's view of the chart settings: its charts, six axes and curve-group list, and its fields.
TChartSettingsHost ChartSettingsHostOf(const TFOZARVAuswertung &window);
