/*
 * Fills a combo box with the named colours, each carrying its QColor as item data and a small
 * swatch icon, then appends the "Andere..." entry, which carries no colour data. setColor selects
 * the matching entry, or else keeps at most one extra entry for an unlisted colour just before
 * "Andere...". onActivated turns the chosen entry into a colour, opening the colour dialog for
 * "Andere...". It emits colorChosen only when the colour differs from the one shown before, so
 * setColor itself never causes the signal.
 */
#include "chartcolorcombo.h"

#include <QColorDialog>
#include <QIcon>
#include <QPixmap>

namespace {

QIcon swatch(const QColor &color)
{
    QPixmap pixmap(16, 12);
    pixmap.fill(color);
    return QIcon(pixmap);
}

} // namespace

const QList<QPair<QString, QColor>> &ChartColorCombo::namedColors()
{
    static const QList<QPair<QString, QColor>> colors = {
        {QStringLiteral("Schwarz"), QColor(0, 0, 0)},
        {QStringLiteral("Kastanienbraun"), QColor(128, 0, 0)},
        {QStringLiteral("Grün"), QColor(0, 128, 0)},
        {QStringLiteral("Oliv"), QColor(128, 128, 0)},
        {QStringLiteral("Marineblau"), QColor(0, 0, 128)},
        {QStringLiteral("Lila"), QColor(128, 0, 128)},
        {QStringLiteral("Petrol"), QColor(0, 128, 128)},
        {QStringLiteral("Grau"), QColor(128, 128, 128)},
        {QStringLiteral("Silber"), QColor(192, 192, 192)},
        {QStringLiteral("Rot"), QColor(255, 0, 0)},
        {QStringLiteral("Hellgrün"), QColor(0, 255, 0)},
        {QStringLiteral("Gelb"), QColor(255, 255, 0)},
        {QStringLiteral("Blau"), QColor(0, 0, 255)},
        {QStringLiteral("Fuchsie"), QColor(255, 0, 255)},
        {QStringLiteral("Aqua"), QColor(0, 255, 255)},
        {QStringLiteral("Weiß"), QColor(255, 255, 255)},
    };
    return colors;
}

QString ChartColorCombo::otherText()
{
    return QStringLiteral("Andere...");
}

ChartColorCombo::ChartColorCombo(QWidget *parent) : QComboBox(parent)
{
    for (const auto &[name, color] : namedColors())
        addItem(swatch(color), name, color);
    addItem(otherText());
    // At this point there are 17 entries; one more row is left so that an extra entry for an
    // unlisted colour still fits without scrolling.
    setMaxVisibleItems(count() + 1);
    // m_color starts as black, so a new combo shows "Schwarz".
    setColor(m_color);
    connect(this, &QComboBox::activated, this, &ChartColorCombo::onActivated);
}

void ChartColorCombo::setColor(const QColor &color)
{
    // Alpha is forced to 255 because the listed colours are opaque; without it, a translucent
    // colour would never match its list entry.
    m_color = color.isValid() ? color.toRgb() : QColor(Qt::black);
    m_color.setAlpha(255);
    int found = -1;
    for (int i = 0; i < count(); ++i)
        if (itemText(i) != otherText() && itemData(i).value<QColor>() == m_color)
            found = i;
    // Example: 16 named entries plus "Andere..." make 17, so other=16 and previous=15, and nothing
    // is removed. The new entry goes to 16. With the next unlisted colour, count is 18,
    // previous=16 is the earlier extra entry, and it is replaced.
    if (found < 0) {
        // one entry for a colour outside the list, in front of "Andere..."
        const int other = count() - 1;
        const int previous = other - 1;
        if (previous >= namedColors().size())
            removeItem(previous);
        found = count() - 1;
        insertItem(found, swatch(m_color), m_color.name(), m_color);
    }
    setCurrentIndex(found);
}

void ChartColorCombo::onActivated(int index)
{
    // For "Andere..." this holds no colour until the dialog result replaces it.
    QColor chosen = itemData(index).value<QColor>();
    if (itemText(index) == otherText()) {
        const QColor picked = QColorDialog::getColor(m_color, this, QStringLiteral("Farbe wählen"));
        if (!picked.isValid()) {
            setColor(m_color); // the dialog was cancelled: the entry shows the colour as before
            return;
        }
        chosen = picked;
    }
    // Compared before setColor, because setColor overwrites m_color.
    const bool changed = chosen != m_color;
    setColor(chosen);
    if (changed)
        emit colorChosen(m_color);
}
