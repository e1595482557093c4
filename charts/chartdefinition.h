#pragma once

// The chart definition file ("<component name>.tee" in Configpath): a chart's settings, its axes and its
// series without their points, as text of our own (Windows-1252, CR LF). A file always ends with an
// "[End]" section that repeats the counts, so a cut-off file is recognised as such.

#include "chartaxis.h"
#include "chartseries.h"

#include <QByteArray>
#include <QList>
#include <QMargins>
#include <QString>

enum class ChartZoomDirection
{
    Horizontal,
    Vertical,
    Both
};

struct ChartSettings
{
    QString Name; // the chart's component name; a file of another chart is refused
    QString Title;
    bool TitleVisible = false;
    bool LegendVisible = false;
    QColor PanelColor = Qt::white;
    // The area inside the axes has a colour of its own, so a dark panel never makes the curves and the
    // grid unreadable.
    QColor PlotAreaColor = Qt::white;
    bool Gradient = false;
    QMargins Margins;
    bool ZoomAllowed = true;
    ChartZoomDirection ZoomDirection = ChartZoomDirection::Both;
    bool ZoomWithShift = false; // dragging zooms only while Shift is held

    bool operator==(const ChartSettings &) const = default;
};

struct ChartCustomAxisDefinition
{
    bool OtherSide = false;
    ChartAxisSettings Settings;
    bool operator==(const ChartCustomAxisDefinition &) const = default;
};

struct ChartDefinition
{
    ChartSettings Chart;
    ChartAxisSettings LeftAxis;
    ChartAxisSettings BottomAxis;
    ChartAxisSettings RightAxis;
    ChartAxisSettings TopAxis;
    QList<ChartCustomAxisDefinition> CustomAxes;
    QList<ChartSeriesSettings> Series;
    bool operator==(const ChartDefinition &) const = default;
};

// The file's text, already in Windows-1252 with CR LF line ends.
QByteArray WriteChartDefinition(const ChartDefinition &definition);
// False (with the reason) for a text that is empty, not a chart definition, cut off or damaged.
bool ReadChartDefinition(const QByteArray &text, ChartDefinition &definition, QString *error = nullptr);

QString ChartSeriesKindName(ChartSeriesKind kind);
