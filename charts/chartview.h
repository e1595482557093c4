#pragma once

// The chart widget the windows use. It hides the drawing library: windows talk to series, axes, zoom and
// the chart definition file only.

#include "chartaxis.h"
#include "chartdefinition.h"
#include "chartseries.h"

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSharedPointer>
#include <QWidget>

#include <functional>

class QCustomPlot;
class QCPAxis;
class QMenu;
class QMouseEvent;
class QRubberBand;

enum class ChartDefinitionResult
{
    Loaded,       // the chart now holds the file's settings and series
    Missing,      // no file: the chart is unchanged
    Unreadable,   // empty, cut off, damaged or no chart definition: unchanged, logged
    Foreign,      // the file of another chart, or series of other kinds: unchanged, logged
    TooFewSeries, // fewer series than the chart holds: unchanged, logged
};

class ChartView : public QWidget
{
    Q_OBJECT
public:
    explicit ChartView(QWidget *parent = nullptr);
    ~ChartView() override;

    // Axes
    ChartAxis *leftAxis() const { return m_left; }
    ChartAxis *bottomAxis() const { return m_bottom; }
    ChartAxis *rightAxis() const { return m_right; }
    ChartAxis *topAxis() const { return m_top; }
    ChartAxis *addCustomAxis(bool otherSide = false);
    int customAxisCount() const { return int(m_custom.size()); }
    ChartAxis *customAxis(int i) const;
    QList<ChartAxis *> axes() const;

    // Series, in drawing order
    ChartSeries *addSeries(ChartSeriesKind kind);
    int seriesCount() const { return int(m_series.size()); }
    ChartSeries *series(int i) const;
    int seriesIndex(const ChartSeries *series) const;
    void moveSeries(int from, int to);
    // Removes every series (there are no other tools on our charts) and forgets a zoom.
    void clearChart();

    // Chart settings
    QString title() const { return m_s.Title; }
    void setTitle(const QString &title);
    bool titleVisible() const { return m_s.TitleVisible; }
    void setTitleVisible(bool on);
    bool legendVisible() const { return m_s.LegendVisible; }
    void setLegendVisible(bool on);
    QColor panelColor() const { return m_s.PanelColor; }
    void setPanelColor(const QColor &color);
    QColor plotAreaColor() const { return m_s.PlotAreaColor; }
    void setPlotAreaColor(const QColor &color);
    // The colour a text on the panel is drawn in: its own, unless it is too close to the panel's to be
    // read; then black or white, whichever stands out more.
    QColor readableOnPanel(const QColor &text) const;
    bool gradient() const { return m_s.Gradient; }
    void setGradient(bool on);
    QMargins chartMargins() const { return m_s.Margins; }
    void setChartMargins(const QMargins &margins);
    ChartSettings chartSettings() const;
    void setChartSettings(const ChartSettings &settings);

    // Zoom by dragging: to the right zooms into the dragged rectangle, to the left undoes the zoom.
    bool zoomAllowed() const { return m_s.ZoomAllowed; }
    void setZoomAllowed(bool on);
    ChartZoomDirection zoomDirection() const { return m_s.ZoomDirection; }
    void setZoomDirection(ChartZoomDirection direction);
    bool zoomWithShift() const { return m_s.ZoomWithShift; }
    void setZoomWithShift(bool on);
    // Zooms the axes of the zoom direction to a rectangle in widget pixels; raises zoomed.
    void zoomToRect(const QRect &pixels);
    // Zooms the horizontal axes to a range of bottom-axis values, with the same undo state as a dragged
    // zoom; raises zoomed. Charts stacked over each other start their plot areas at different x, so
    // they follow each other by value, never by pixel.
    void zoomToBottomRange(double minimum, double maximum);
    // Returns the axes to what they were before the first zoom; raises undoneZoom.
    void undoZoom();
    // Panning: dragging with the right mouse button moves the horizontal axes with the mouse (the span
    // stays) and raises panned at each step; the chart then counts as zoomed, so undoing the zoom brings
    // the range back. A right click without moving still opens the pop-up menu. Off unless switched on.
    bool panningAllowed() const { return m_panAllowed; }
    void setPanningAllowed(bool on) { m_panAllowed = on; }
    bool isZoomed() const { return m_zoomed; }
    QRect zoomRect() const { return m_zoomRect; }

    // The plot area in widget pixels (valid after the chart was drawn).
    QRect plotRect() const;
    // Draws now (changes otherwise draw once the event loop runs).
    void refresh();
    // Long time series (fast-line series without markers) are drawn from the points that change their
    // picture, which gives the same pixels as all points (on by default). Off draws every point: the
    // reference the reduced drawing is compared with, slow with a million points per series.
    bool pointReduction() const { return m_pointReduction; }
    void setPointReduction(bool on);
    // Picture of the chart as it is on screen.
    bool saveToPng(const QString &fileName);

    // Definition file
    ChartDefinition definition() const;
    // Replaces settings, axes and series by those of the definition (series come without points).
    void applyDefinition(const ChartDefinition &definition);
    // Configpath + "/" + component name + ".tee"
    QString definitionPath() const;
    // Written through a temporary file, so a failed write leaves the old file as it was.
    bool saveDefinition(const QString &fileName, QString *error = nullptr) const;
    // Whether the series of a definition fit this chart: Loaded when they do, else the result and why.
    using SeriesCheck =
        std::function<ChartDefinitionResult(const QList<ChartSeriesSettings> &series, QString &why)>;
    // Loads the file when it is this chart's and its series fit: by the check given, or else at least the
    // chart's series, each of the same kind at its place. What is refused is logged; the chart stays.
    ChartDefinitionResult loadDefinition(const QString &fileName, const SeriesCheck &check = {});

    // The menu a right click on the chart opens (null: none). The chart does not own it.
    void setPopupMenu(QMenu *menu);
    QMenu *popupMenu() const;

    // The drawing surface, for tests that drive the mouse.
    QWidget *canvas() const;

    // Charts drawn one above the other share the left edge of their plot areas: each takes the widest left
    // margin that the labels of the shown ones need, so one moment lies at the same x in all of them. A
    // hidden chart's labels do not count.
    static void shareLeftEdge(const QList<ChartView *> &charts);

    // Used by axes and series.
    void scheduleReplot();
    bool seriesRange(const ChartAxis *axis, double &lo, double &hi) const;
    // The values of every point that an active series draws along the axis.
    QVector<double> pointValues(const ChartAxis *axis) const;

signals:
    void zoomed();
    void undoneZoom();
    void panned();
    void axisClicked(ChartAxis *axis, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    void clicked(QPoint pos);
    void doubleClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void applyChartSettings();
    void onMousePress(QMouseEvent *event);
    void onMouseMove(QMouseEvent *event);
    void onMouseRelease(QMouseEvent *event);
    void onAxisClick(QCPAxis *axis, QMouseEvent *event);
    void saveUnzoomed(bool horizontal, bool vertical);
    void beforeReplot();
    void afterReplot();
    void replotIfDue();
    void joinLeftEdge(bool on);
    ChartAxis *axisByName(const QString &name) const;
    void removeCustomAxes(int keep);
    ChartDefinitionResult seriesFit(const QList<ChartSeriesSettings> &series, QString &why) const;

    QCustomPlot *m_plot;
    ChartAxis *m_left;
    ChartAxis *m_bottom;
    ChartAxis *m_right;
    ChartAxis *m_top;
    QList<ChartAxis *> m_custom;
    QList<ChartSeries *> m_series;
    ChartSettings m_s;
    QObject *m_titleElement = nullptr;
    QPointer<QMenu> m_popup;

    bool m_zoomed = false;
    QRect m_zoomRect;
    QList<QPair<ChartAxis *, ChartAxisSettings>> m_unzoomed;
    QRubberBand *m_band = nullptr;
    QPoint m_dragStart;
    bool m_dragging = false;
    bool m_ownDrag = false; // a zoom or pan under way, which the library does not see
    bool m_inReplot = false;
    bool m_replotDue = false; // asked for, not drawn since
    bool m_panAllowed = false;
    bool m_panning = false;
    bool m_panMoved = false;
    QPoint m_panLast;
    // Where the platform asks for the pop-up menu at the right press, the menu waits for the release:
    // a drag pans and opens no menu.
    bool m_menuDeferred = false;
    bool m_menuSuppressed = false;
    QPoint m_menuPos;
    bool m_pointReduction = true;
    struct LeftEdge;
    QSharedPointer<LeftEdge> m_leftEdge;
};
