#pragma once

// The colour choice of the chart dialogs: the sixteen standard colours by their German names, a colour
// outside the list as an entry of its own, and "Andere..." for the colour dialog.

#include <QColor>
#include <QComboBox>
#include <QList>
#include <QPair>

class ChartColorCombo : public QComboBox
{
    Q_OBJECT
public:
    explicit ChartColorCombo(QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    // Shows the colour; a colour outside the list gets its own entry. Raises no colorChosen.
    void setColor(const QColor &color);

    static const QList<QPair<QString, QColor>> &namedColors();
    static QString otherText();

signals:
    // The operator chose a colour from the list or in the colour dialog.
    void colorChosen(const QColor &color);

private:
    void onActivated(int index);
    QColor m_color = Qt::black;
};
