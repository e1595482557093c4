#pragma once

// One axis of a chart: the four standard axes and the custom vertical axes. The windows set ranges,
// formats, colours and positions here; the chart maps them onto the drawing.

#include <QColor>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

class QCPAxis;
class ChartView;
class ChartAxisTicker;

// Everything an axis keeps; it is what the chart definition file stores and what a zoom restores.
struct ChartAxisSettings
{
    double Minimum = 0.0;
    double Maximum = 10.0;
    bool Automatic = true;
    double Increment = 0.0; // label step; 0 lets the chart choose
    QString LabelFormat;    // number format such as "#,##0.00"; empty: shortest exact text
    QString DateTimeFormat; // used while the axis shows date-times
    bool DateTime = false;  // the values are day counts (set by the series fed with date-times)
    bool Logarithmic = false;
    QString Title;
    QColor TitleColor = Qt::black;
    QColor LabelColor = Qt::black;
    QColor LineColor = Qt::black;
    QColor GridColor = QColor(160, 160, 160);
    QColor TickColor = Qt::black;
    QColor MinorGridColor = QColor(220, 220, 220);
    double StartPosition = 0.0; // percent of the plot's height (vertical, from the top) or width
    double EndPosition = 100.0;
    bool Visible = true;
    bool LabelsVisible = true;
    bool TicksVisible = true;
    bool MinorTicksVisible = true;
    bool InnerTicksVisible = false;
    bool TitleVisible = true;
    bool GridVisible = true;
    bool GridDotted = true;
    bool MinorGridVisible = false;
    bool TickOnLabelsOnly = true;
    int LabelsAngle = 0;              // degrees, 90 turns the labels upright
    bool LabelsAtPointValues = false; // labels at the values of the points drawn on this axis

    bool operator==(const ChartAxisSettings &) const = default;
};

class ChartAxis : public QObject
{
    Q_OBJECT
public:
    enum class Kind
    {
        Left,
        Bottom,
        Right,
        Top,
        Custom
    };

    ~ChartAxis() override;

    Kind kind() const { return m_kind; }
    bool isHorizontal() const { return m_kind == Kind::Bottom || m_kind == Kind::Top; }
    // Drawn on the side opposite to its normal one (right or top; a custom axis placed on the right).
    bool isOtherSide() const;
    int customIndex() const { return m_customIndex; } // -1 for the standard axes
    ChartView *chart() const { return m_chart; }

    double minimum() const { return m_s.Minimum; }
    double maximum() const { return m_s.Maximum; }
    // Sets both ends at once; the smaller becomes the minimum. Switches automatic scaling off.
    void setMinMax(double a, double b);
    bool automatic() const { return m_s.Automatic; }
    void setAutomatic(bool on);
    // Puts a range back as it was before a zoom: only the ends and the automatic scaling change, so
    // the drawing keeps what it prepared for the rest of the axis.
    void restoreRange(double minimum, double maximum, bool automatic);
    // The range of the series drawn against this axis (false when they hold no point).
    bool calcAutoRange(double &minimum, double &maximum) const;
    // Recomputes the range from the series now when the axis is automatic.
    void adjustAutoRange();
    // The labels of the ticks as last drawn (valid after the chart was drawn).
    QStringList drawnTickLabels() const;
    double increment() const { return m_s.Increment; }
    void setIncrement(double step);
    // The label step the chart uses for the current range.
    double calcIncrement() const;

    QString labelFormat() const { return m_s.LabelFormat; }
    void setLabelFormat(const QString &format);
    QString dateTimeFormat() const { return m_s.DateTimeFormat; }
    void setDateTimeFormat(const QString &format);
    bool isDateTime() const { return m_s.DateTime; }
    void setDateTime(bool on);
    bool logarithmic() const { return m_s.Logarithmic; }
    void setLogarithmic(bool on);

    QString title() const { return m_s.Title; }
    void setTitle(const QString &title);
    QColor titleColor() const { return m_s.TitleColor; }
    void setTitleColor(const QColor &color);
    QColor labelColor() const { return m_s.LabelColor; }
    void setLabelColor(const QColor &color);
    QColor lineColor() const { return m_s.LineColor; }
    void setLineColor(const QColor &color);
    QColor gridColor() const { return m_s.GridColor; }
    void setGridColor(const QColor &color);
    QColor tickColor() const { return m_s.TickColor; }
    void setTickColor(const QColor &color);
    QColor minorGridColor() const { return m_s.MinorGridColor; }
    void setMinorGridColor(const QColor &color);

    double startPosition() const { return m_s.StartPosition; }
    double endPosition() const { return m_s.EndPosition; }
    void setStartPosition(double percent);
    void setEndPosition(double percent);

    bool isVisible() const { return m_s.Visible; }
    void setVisible(bool on);
    bool labelsVisible() const { return m_s.LabelsVisible; }
    void setLabelsVisible(bool on);
    bool ticksVisible() const { return m_s.TicksVisible; }
    void setTicksVisible(bool on);
    bool minorTicksVisible() const { return m_s.MinorTicksVisible; }
    void setMinorTicksVisible(bool on);
    bool innerTicksVisible() const { return m_s.InnerTicksVisible; }
    void setInnerTicksVisible(bool on);
    bool titleVisible() const { return m_s.TitleVisible; }
    void setTitleVisible(bool on);
    bool gridVisible() const { return m_s.GridVisible; }
    void setGridVisible(bool on);
    bool gridDotted() const { return m_s.GridDotted; }
    void setGridDotted(bool on);
    bool tickOnLabelsOnly() const { return m_s.TickOnLabelsOnly; }
    void setTickOnLabelsOnly(bool on);
    int labelsAngle() const { return m_s.LabelsAngle; }
    void setLabelsAngle(int degrees);
    bool labelsAtPointValues() const { return m_s.LabelsAtPointValues; }
    void setLabelsAtPointValues(bool on);

    const ChartAxisSettings &settings() const { return m_s; }
    void setSettings(const ChartAxisSettings &settings);

    // Pixel position (chart coordinates) of a value, and the value at a pixel.
    double valueToPixel(double value) const;
    double pixelToValue(double pixel) const;

    // The texts the axis draws for its current range, for checks and for the axis dialog.
    QStringList labelTexts() const;

private:
    friend class ChartView;
    friend class ChartSeries;
    friend class ChartAxisTicker;
    ChartAxis(ChartView *chart, QCPAxis *axis, Kind kind, int customIndex, bool otherSide);
    void apply();
    void applyRange();
    QCPAxis *qcpAxis() const { return m_axis; }

    ChartView *m_chart;
    QCPAxis *m_axis;
    Kind m_kind;
    int m_customIndex;
    bool m_otherSide;
    ChartAxisSettings m_s;
    QSharedPointer<ChartAxisTicker> m_ticker;
};
