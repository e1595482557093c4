#pragma once

#include <QLabel>

// A caption with one subscript, such as "T<sub>soll</sub>" or "I<sub>max</sub> pos", drawn as a rich-text
// label draws it (the subscript at two thirds of the size, its baseline lowered by a sixth of its height)
// but without a text document of its own: a window with a dozen of them lays out milliseconds sooner.
// Its text is the caption without markup ("Tsoll"), so a search by text finds it.
class TSubscriptCaption : public QLabel
{
public:
    // The parts of "base<sub>sub</sub>rest"; false for any other markup.
    static bool split(const QString &markup, QString *base, QString *sub, QString *rest);

    TSubscriptCaption(const QString &base, const QString &sub, const QString &rest, QWidget *parent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct TMetrics
    {
        QFont SubFont;
        qreal Shift = 0; // how far the subscript's baseline lies below the caption's
        qreal Ascent = 0, Descent = 0;
        qreal BaseWidth = 0, SubWidth = 0, RestWidth = 0;
    };
    const TMetrics &metrics() const;

    QString m_base, m_sub, m_rest;
    mutable TMetrics m_metrics;
    mutable bool m_metricsValid = false;
};
