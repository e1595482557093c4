#pragma once

// A slider with two thumbs over a range of real numbers: the lower thumb never passes the upper one. The
// windows use it upright, with the minimum at the bottom, beside the editors of a band's two ends. The
// values are kept exactly as they were set, so a band such as 0.25 .. 0.75 or -20000 .. -5000 keeps its
// ends until the operator drags a thumb.

#include <QWidget>

#include <algorithm>

class TRangeSlider : public QWidget
{
    Q_OBJECT
public:
    explicit TRangeSlider(Qt::Orientation orientation = Qt::Vertical, QWidget *parent = nullptr);

    Qt::Orientation orientation() const { return m_orientation; }

    double minimum() const { return m_minimum; }
    double maximum() const { return m_maximum; }
    // The thumbs are kept inside the range; a range given upside down is turned round.
    void setRange(double minimum, double maximum);
    void setMinimum(double minimum) { setRange(minimum, std::max(minimum, m_maximum)); }
    void setMaximum(double maximum) { setRange(std::min(m_minimum, maximum), maximum); }

    double lowerValue() const { return m_lower; }
    double upperValue() const { return m_upper; }
    void setLowerValue(double value);
    void setUpperValue(double value);

    // What an arrow key moves the thumb that has the focus; a drag snaps to multiples of it when snapping.
    double singleStep() const { return m_step; }
    void setSingleStep(double step) { m_step = step > 0 ? step : m_step; }
    bool snapping() const { return m_snap; }
    void setSnapping(bool on) { m_snap = on; }

    // Which thumb the keys move: 0 the lower, 1 the upper.
    int activeThumb() const { return m_active; }
    void setActiveThumb(int thumb)
    {
        m_active = thumb == 0 ? 0 : 1;
        update();
    }

    // Pixel centre of a thumb in widget coordinates (for tests that drag it as a person does).
    QPoint thumbCentre(int thumb) const;
    // Where on the groove a value lies, in widget coordinates.
    QPoint pointOf(double value) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // Any change of a thumb, by the operator or by the program.
    void changed();
    // A thumb moved by the mouse or the keys.
    void thumbMoved(int thumb);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    int grooveLength() const;
    int valueToPixel(double value) const;
    double pixelToValue(int pixel) const;
    int along(const QPoint &point) const;
    void moveThumb(int thumb, double value);

    Qt::Orientation m_orientation;
    double m_minimum = 0.0;
    double m_maximum = 100.0;
    double m_lower = 0.0;
    double m_upper = 100.0;
    double m_step = 1.0;
    bool m_snap = false;
    int m_active = 1;
    int m_dragging = -1;
};
