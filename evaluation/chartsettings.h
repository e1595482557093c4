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

// The chart settings of the evaluation window: one instance, owned by the window, read and written by
// LoadChartSettings and SaveChartSettings, edited by the chart settings dialog. Zero, false or empty until
// LoadChartSettings.
struct TChartSettings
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
    // Axes 01 to 06 at 0 to 5: the axis takes the range of the values of each run shown until the
    // operator gives it one in the axis dialog. The design ranges know nothing of the runs (600 V lie far
    // above a 0 .. 10 axis), so an axis follows the values where the file holds no range for it or holds
    // it as automatic; a following axis is stored as automatic.
    std::array<bool, 6> AxisFollowsValues{};
};

// What the two routines act on: the window's charts, its six custom axes and its curve-group list.
struct TChartSettingsHost
{
    std::array<ChartView *, 3> StackedCharts{}; // Chart_U, Chart_T, chart_I
    std::array<ChartAxis *, 6> SettingsAxes{};  // custom axes 0 and 1 of each chart, in that order
    QListWidget *ZARV_Kurven = nullptr;         // checkable items "U1,2", "Temp", "I1-18"
};

// Reads both sections into the settings, the chart titles, the curve-group ticks and the six axes, writes
// every missing key back with its default, and leaves the axes fixed at their ranges. A value that cannot
// be read, or lies outside what the chart or the dialog can take, gives its default. A key whose default
// is "the current value" takes the settings' or the axis's value from before the call.
void LoadChartSettings(TChartSettings &settings, const TChartSettingsHost &host);
// Writes the curve groups, colours, margins, time-axis mode and the six axes. A number is written with
// two decimals where two hold it, and with as many as it needs otherwise.
void SaveChartSettings(const TChartSettings &settings, const TChartSettingsHost &host);
// The ticks of "U1,2", "Temp" and "I1-18" (an item missing from the list counts as unticked).
std::array<bool, 3> ReadKurvenSelection(const QListWidget *kurven);

// The text a number of the section is written as: two decimals where they hold the value, more where it
// needs them (an axis of 0,001 .. 0,009 µA), to the 15 significant digits a setting keeps.
QString ChartSettingsNumberText(double value);

// The caption rule of the "Kurven" keys: "Aktiv_" and the caption without its surrounding blanks.
QString KurvenKey(const QString &caption);
