#pragma once

// The appearance of the evaluation program's three stacked time charts as the sections "Chartsettings"
// and "Kurven" of the settings file keep it, and the axis copies the window runs after loading and after
// each edit of an axis.

#include "xrlib_ini.h"

#include <QMargins>

#include <array>

class ChartAxis;
class ChartView;
class QListWidget;

// The settings fields of the evaluation window; zero, false or empty until LoadChartSettings.
struct TChartSettingsFields
{
    bool StufenAnzeige = false;
    bool StufenInvertiert = false;
    bool Zeitspempel = false;        // X axis: time stamp (true) or elapsed hours (false)
    bool ZeitspempelChanged = false; // the series still show the other X source
    TColor FarbeChart = 0;
    TColor FarbeU = 0;
    TColor FarbeT = 0;
    TColor FarbeI = 0;
    QMargins ChartMargins;
};

// What the two routines act on: the window's charts, its six custom axes and its curve-group list.
struct TChartSettingsHost
{
    std::array<ChartView *, 3> StackedCharts{}; // Chart_U, Chart_T, chart_I
    std::array<ChartAxis *, 6> SettingsAxes{};  // custom axes 0 and 1 of each chart, in that order
    QListWidget *ZARV_Kurven = nullptr;         // checkable items "U1,2", "Temp", "I1-18"
};

// Reads both sections into the fields, the chart titles, the curve-group ticks and the six axes, writes
// every missing key back with its default, and leaves the axes fixed at their ranges. A value that cannot
// be read, or lies outside what the chart or the dialog can take, gives its default.
void LoadChartSettings(TChartSettingsFields &fields, const TChartSettingsHost &host);
// Writes the curve groups, colours, margins, time-axis mode and the six axes.
void SaveChartSettings(const TChartSettingsFields &fields, const TChartSettingsHost &host);
// The ticks of "U1,2", "Temp" and "I1-18" (an item missing from the list counts as unticked).
std::array<bool, 3> ReadKurvenSelection(const QListWidget *kurven);

// The caption rule of the "Kurven" keys: "Aktiv_" and the caption without its surrounding blanks.
QString KurvenKey(const QString &caption);
