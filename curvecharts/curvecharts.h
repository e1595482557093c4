#pragma once

// The two characteristic-curve charts of an order, as both the client and the evaluation program show
// them: the temperature chart (TK_chart) with a falling and a rising curve per channel and the transfer
// chart (VK_Chart) with one curve per channel, 54 series in all.
//
// The programs create and place the two ChartView widgets; this class gives them their look, creates the
// series, loads their chart definition files ("TK_chart.tee", "VK_Chart.tee" in Configpath) and binds each
// channel to its series by the series' title, so a file whose series the chart editor has reordered still
// shows every channel in its own curves. A file that does not hold exactly the series of the chart (fewer,
// more or other titles, other kinds) is not loaded; the log says why, and the chart stays as created.
//
// Drawing takes the points of the curve store (X = B in mV, Y = A in °C or µA); the programs differ in
// which channels they draw and whether drawing shows or hides a series, so the options say that.

#include "chartview.h"
#include "orderrecords.h"

#include <QColor>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QString>

class QListWidget;
class QWidget;

#include <array>
#include <functional>

// Curve kinds of the curve store and its files.
constexpr int CurveKindFalling = 1;
constexpr int CurveKindRising = 2;
constexpr int CurveKindTransfer = 3;

using TChannelChoice = std::array<bool, ChannelCount + 1>;          // [1..18]; element 0 unused
using TChannelSeries = std::array<ChartSeries *, ChannelCount + 1>; // [1..18]; element 0 unused

// The look that differs between the programs; the defaults are the client's.
struct TCurveChartStyle
{
    QColor TempPanel = QColor(0xCC, 0xFF, 0xCC);
    bool TempGradient = true;
    QColor TransferPanel = Qt::white;
    bool TransferGradient = false;
    // The left axis, its labels and title; invalid keeps the chart layer's colour.
    QColor LeftAxisColour;
    bool HideRightAxis = false;
    // Transfer chart: left-axis labels at the values of the drawn points.
    bool TransferLabelsAtPoints = true;
    QMargins TransferMargins = QMargins(20, 30, 20, 20);
};

struct TCurveDrawOptions
{
    // Draw only the channels the current order uses (the others keep what they show).
    bool OnlyUsedChannels = true;
    // When set, a drawn series is shown or hidden by this channel choice; otherwise its visibility stays.
    const TChannelChoice *Selection = nullptr;
};

struct TCurveLoadOptions
{
    // A missing file of one temperature direction empties only that direction's series; when false, it
    // empties both directions.
    bool MissingTempFileEmptiesOwnKindOnly = true;
    TCurveDrawOptions Draw;
    // A curve file with a damaged line: when set, the points read before it are drawn and this gets a
    // message naming the file; when not set, the error (EConvertError) goes to the caller.
    std::function<void(const QString &)> BadFile;
    // Where the curve file of an order, kind and index is (empty: none). Unset: the file named by the
    // program's own rule, as LoadCurves finds it.
    std::function<QString(const QString &orderNumber, int kind, int index)> FileOf;
};

// Which curve files were found by LoadCurveFiles.
struct TCurveLoadResult
{
    bool Transfer = false;
    bool Falling = false;
    bool Rising = false;
};

class TCurveCharts : public QObject
{
    Q_OBJECT
public:
    // The charts must carry their component names ("TK_chart", "VK_Chart"): they name the chart files.
    TCurveCharts(ChartView *tempChart, ChartView *transferChart, QObject *parent = nullptr);

    ChartView *tempChart() const { return m_temp; }
    ChartView *transferChart() const { return m_transfer; }

    static QString FallingTitle(int channel);  // "TFalling_" + two digits
    static QString RisingTitle(int channel);   // "TRising_" + two digits
    static QString TransferTitle(int channel); // "Vge(th)_" + two digits
    // One colour per channel (1..18 at index 0..17), none of them a chart background of either program.
    static const std::array<QColor, ChannelCount> &ChannelColours();

    // Axes, titles, formats, zoom with Shift, panel colours.
    void applyStyle(const TCurveChartStyle &style);
    // Creates the 54 series (falling 1, rising 1, falling 2, ... on TK_chart; transfer 1..18 on VK_Chart),
    // loads the chart files of Configpath and binds the series by title.
    void setUpSeries();
    // Loads one chart's definition file when it holds exactly this chart's series; then binds again.
    ChartDefinitionResult loadChartFile(ChartView *chart);
    void bindSeries();

    // Channel 1..18; null outside, and after clear().
    ChartSeries *falling(int channel) const;
    ChartSeries *rising(int channel) const;
    ChartSeries *transfer(int channel) const;
    // The bound series into a window's own arrays of them; after every binding, since a chart file may
    // have replaced them.
    void copySeries(TChannelSeries &falling, TChannelSeries &rising, TChannelSeries &transfer) const;

    // The curve store into the series of a temperature kind (1 falling, 2 rising; other kinds: nothing).
    void drawTempSeries(int kind, const TCurveDrawOptions &options);
    void drawTransferSeries(const TCurveDrawOptions &options);
    void clearTempSeries();
    void clearTempSeries(int kind);
    void clearTransferSeries();
    // Shows the series of the chosen channels, the temperature ones only in the chosen directions.
    void applySelection(const TChannelChoice &channels, bool rising, bool falling);
    void setTransferLogarithmic(bool on);

    // Loads and draws the three curve files of an order at the two indices: transfer, falling, rising.
    TCurveLoadResult loadCurveFiles(const QString &orderNumber, int tempIndex, int transferIndex,
                                    const TCurveLoadOptions &options);

    // The chart editor on one of the two charts, then its chart file written (zoom allowed again). False
    // with the reason when the file cannot be written; the chart keeps the edited settings then.
    bool editChart(ChartView *chart, QWidget *dialogParent, QString *error = nullptr);
    bool saveChartFile(ChartView *chart, QString *error = nullptr);

    // The window closes: the series go, and nothing draws any more.
    void clear();
    bool cleared() const { return m_cleared; }

private:
    bool loadKind(const QString &orderNumber, int kind, int index, const TCurveLoadOptions &options);
    // The titles and kinds the chart file of this chart must hold, in creation order.
    QList<QPair<QString, ChartSeriesKind>> expectedSeries(const ChartView *chart) const;

    QPointer<ChartView> m_temp;
    QPointer<ChartView> m_transfer;
    std::array<ChartSeries *, ChannelCount + 1> m_falling{};
    std::array<ChartSeries *, ChannelCount + 1> m_rising{};
    std::array<ChartSeries *, ChannelCount + 1> m_transferSeries{};
    bool m_cleared = false;
};

// The channel choice beside the curve charts: 18 check boxes in two columns (1 to 9, then 10 to 18),
// all checked, named "Kanaele"; both programs show it the same way.
QListWidget *CreateChannelList(QWidget *parent, int itemWidth);
