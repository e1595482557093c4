/*
 * Builds a modal editor for a ChartView: the chart title and whether it shows, the left and bottom
 * axis titles, and per series its title, colour, line width, markers, stairs and whether it is
 * shown. The constructor pairs each series pointer with a copy of its settings in m_entries. The
 * editors show one entry at a time, the one m_current names, and takeEditors writes them back into
 * that copy before the selection changes, before a move, after a colour pick and on acceptance.
 * The chart itself is touched only in accept, which puts the series into the list's order and
 * applies every copied setting.
 */
#include "charteditordialog.h"

#include "chartview.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Each name is added with a swatch and carries its colour as item data, which takeEditors and
// selectColorInList read back.
const QList<QPair<QString, QColor>> NamedColors = {
    {QStringLiteral("Schwarz"), QColor(0, 0, 0)},      {QStringLiteral("Kastanienbraun"), QColor(128, 0, 0)},
    {QStringLiteral("Grün"), QColor(0, 128, 0)},       {QStringLiteral("Oliv"), QColor(128, 128, 0)},
    {QStringLiteral("Marineblau"), QColor(0, 0, 128)}, {QStringLiteral("Lila"), QColor(128, 0, 128)},
    {QStringLiteral("Petrol"), QColor(0, 128, 128)},   {QStringLiteral("Grau"), QColor(128, 128, 128)},
    {QStringLiteral("Silber"), QColor(192, 192, 192)}, {QStringLiteral("Rot"), QColor(255, 0, 0)},
    {QStringLiteral("Hellgrün"), QColor(0, 255, 0)},   {QStringLiteral("Gelb"), QColor(255, 255, 0)},
    {QStringLiteral("Blau"), QColor(0, 0, 255)},       {QStringLiteral("Fuchsie"), QColor(255, 0, 255)},
    {QStringLiteral("Aqua"), QColor(0, 255, 255)},     {QStringLiteral("Weiß"), QColor(255, 255, 255)},
};

// A style's position here is its index in the marker style box; showEntry and takeEditors map
// between index and style through this list.
const QList<QPair<QString, ChartPointerStyle>> PointerStyleNames = {
    {QStringLiteral("Rechteck"), ChartPointerStyle::Rectangle},
    {QStringLiteral("Kreis"), ChartPointerStyle::Circle},
    {QStringLiteral("Dreieck"), ChartPointerStyle::Triangle},
    {QStringLiteral("Dreieck abwärts"), ChartPointerStyle::DownTriangle},
    {QStringLiteral("Raute"), ChartPointerStyle::Diamond},
    {QStringLiteral("Kreuz"), ChartPointerStyle::Cross},
    {QStringLiteral("Diagonalkreuz"), ChartPointerStyle::DiagCross},
    {QStringLiteral("Stern"), ChartPointerStyle::Star},
};

// Always the last item of the colour box and the only one without item data; picking it opens a
// colour dialog.
const QString OtherColor = QStringLiteral("Andere...");

// A solid 16 by 12 pixel icon, used in the colour box and in front of each series in the list.
QIcon swatch(const QColor &color)
{
    QPixmap pixmap(16, 12);
    pixmap.fill(color);
    return QIcon(pixmap);
}

} // namespace

ChartEditorDialog::ChartEditorDialog(ChartView *chart, QWidget *parent) : QDialog(parent), m_chart(chart)
{
    setObjectName(QStringLiteral("ChartEditor"));
    setWindowTitle(QStringLiteral("Diagramm bearbeiten"));

    auto *titles = new QGroupBox(QStringLiteral("Titel"), this);
    auto *titleForm = new QFormLayout(titles);
    m_chartTitle = new QLineEdit(chart->title(), titles);
    m_chartTitle->setObjectName(QStringLiteral("EdChartTitle"));
    m_titleVisible = new QCheckBox(QStringLiteral("Titel anzeigen"), titles);
    m_titleVisible->setObjectName(QStringLiteral("CheckTitleVisible"));
    m_titleVisible->setChecked(chart->titleVisible());
    m_leftTitle = new QLineEdit(chart->leftAxis()->title(), titles);
    m_leftTitle->setObjectName(QStringLiteral("EdLeftAxisTitle"));
    m_bottomTitle = new QLineEdit(chart->bottomAxis()->title(), titles);
    m_bottomTitle->setObjectName(QStringLiteral("EdBottomAxisTitle"));
    titleForm->addRow(QStringLiteral("Diagrammtitel"), m_chartTitle);
    titleForm->addRow(QString(), m_titleVisible);
    titleForm->addRow(QStringLiteral("Linke Achse"), m_leftTitle);
    titleForm->addRow(QStringLiteral("Untere Achse"), m_bottomTitle);

    auto *seriesBox = new QGroupBox(QStringLiteral("Reihen"), this);
    auto *seriesLayout = new QHBoxLayout(seriesBox);
    auto *listColumn = new QVBoxLayout;
    m_list = new QListWidget(seriesBox);
    m_list->setObjectName(QStringLiteral("ListSeries"));
    m_up = new QPushButton(QStringLiteral("Nach oben"), seriesBox);
    m_up->setObjectName(QStringLiteral("BtnUp"));
    m_down = new QPushButton(QStringLiteral("Nach unten"), seriesBox);
    m_down->setObjectName(QStringLiteral("BtnDown"));
    auto *moveRow = new QHBoxLayout;
    moveRow->addWidget(m_up);
    moveRow->addWidget(m_down);
    listColumn->addWidget(m_list);
    listColumn->addLayout(moveRow);

    auto *form = new QFormLayout;
    m_seriesTitle = new QLineEdit(seriesBox);
    m_seriesTitle->setObjectName(QStringLiteral("EdSeriesTitle"));
    m_color = new QComboBox(seriesBox);
    m_color->setObjectName(QStringLiteral("CbColor"));
    for (const auto &[name, color] : NamedColors)
        m_color->addItem(swatch(color), name, color);
    m_color->addItem(OtherColor);
    m_width = new QSpinBox(seriesBox);
    m_width->setObjectName(QStringLiteral("EdLineWidth"));
    m_width->setRange(1, 10);
    m_pointer = new QCheckBox(QStringLiteral("Punkte anzeigen"), seriesBox);
    m_pointer->setObjectName(QStringLiteral("CheckPointer"));
    m_pointerSize = new QSpinBox(seriesBox);
    m_pointerSize->setObjectName(QStringLiteral("EdPointerSize"));
    m_pointerSize->setRange(1, 10);
    m_pointerStyle = new QComboBox(seriesBox);
    m_pointerStyle->setObjectName(QStringLiteral("CbPointerStyle"));
    for (const auto &p : PointerStyleNames)
        m_pointerStyle->addItem(p.first);
    m_stairs = new QCheckBox(QStringLiteral("Stufen"), seriesBox);
    m_stairs->setObjectName(QStringLiteral("CheckStairs"));
    form->addRow(QStringLiteral("Titel"), m_seriesTitle);
    form->addRow(QStringLiteral("Farbe"), m_color);
    form->addRow(QStringLiteral("Linienbreite"), m_width);
    form->addRow(QString(), m_pointer);
    form->addRow(QStringLiteral("Punktgröße"), m_pointerSize);
    form->addRow(QStringLiteral("Punktform"), m_pointerStyle);
    form->addRow(QString(), m_stairs);
    seriesLayout->addLayout(listColumn, 1);
    seriesLayout->addLayout(form, 1);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    connect(buttons, &QDialogButtonBox::accepted, this, &ChartEditorDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ChartEditorDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(titles);
    layout->addWidget(seriesBox, 1);
    layout->addWidget(buttons);

    // Edits go only into these copies until accept, so Cancel leaves every series as it was.
    for (int i = 0; i < chart->seriesCount(); ++i)
        m_entries.append({chart->series(i), chart->series(i)->settings()});
    fillList();

    // takeEditors has to run first: it saves the editors into the entry m_current still names, and
    // only then does showEntry overwrite them with the new row.
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        takeEditors();
        showEntry(row);
    });
    // fillList sets check states while it builds the items, which fires itemChanged; m_filling
    // drops those, so only a click on a checkbox changes Active.
    connect(m_list, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        if (m_filling)
            return;
        const int row = m_list->row(item);
        if (row >= 0 && row < m_entries.size())
            m_entries[row].Settings.Active = item->checkState() == Qt::Checked;
    });
    connect(m_up, &QPushButton::clicked, this, [this] { moveSelected(-1); });
    connect(m_down, &QPushButton::clicked, this, [this] { moveSelected(1); });
    connect(m_color, &QComboBox::activated, this, &ChartEditorDialog::colorChosen);
    // The list text follows the title as it is typed; the entry's Title itself is set only by
    // takeEditors.
    connect(m_seriesTitle, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_current >= 0 && m_list->item(m_current))
            m_list->item(m_current)->setText(text);
    });
    // With no series setCurrentRow is not called, so showEntry(-1) is called directly to disable
    // the editors.
    if (!m_entries.isEmpty())
        m_list->setCurrentRow(0);
    else
        showEntry(-1);
}

// The dialog lives on the stack and exec blocks until it is closed; accept has then already
// applied the changes.
bool ChartEditorDialog::editChart(ChartView *chart, QWidget *parent)
{
    ChartEditorDialog dialog(chart, parent);
    return dialog.exec() == QDialog::Accepted;
}

// Rebuilds the list from m_entries in their current order, each item with its swatch, title and a
// checkbox for Active.
void ChartEditorDialog::fillList()
{
    m_filling = true;
    m_list->clear();
    for (const Entry &e : std::as_const(m_entries)) {
        auto *item = new QListWidgetItem(swatch(e.Settings.Color), e.Settings.Title, m_list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(e.Settings.Active ? Qt::Checked : Qt::Unchecked);
    }
    m_filling = false;
}

void ChartEditorDialog::showEntry(int row)
{
    // A row outside the entries, such as -1, leaves no entry selected and disables the editors
    // together with the move buttons.
    m_current = row >= 0 && row < m_entries.size() ? row : -1;
    const bool have = m_current >= 0;
    for (QWidget *w : std::initializer_list<QWidget *>{m_seriesTitle, m_color, m_width, m_pointer,
                                                       m_pointerSize, m_pointerStyle, m_stairs, m_up, m_down})
        w->setEnabled(have);
    if (!have)
        return;
    const ChartSeriesSettings &s = m_entries[m_current].Settings;
    m_seriesTitle->setText(s.Title);
    selectColorInList(s.Color);
    m_width->setValue(s.LineWidth);
    m_pointer->setChecked(s.PointerVisible);
    m_pointerSize->setValue(s.PointerSize);
    // A style not found in PointerStyleNames leaves the box at whatever index it had before.
    for (int i = 0; i < PointerStyleNames.size(); ++i)
        if (PointerStyleNames[i].second == s.PointerStyle)
            m_pointerStyle->setCurrentIndex(i);
    m_stairs->setChecked(s.Stairs);
}

// Does nothing while no entry is selected, so a selection change with nothing shown writes
// nothing.
void ChartEditorDialog::takeEditors()
{
    if (m_current < 0 || m_current >= m_entries.size())
        return;
    ChartSeriesSettings &s = m_entries[m_current].Settings;
    s.Title = m_seriesTitle->text();
    // The "Andere..." item has no data, so while it is current the entry keeps its colour.
    const QVariant color = m_color->currentData();
    if (color.canConvert<QColor>() && color.value<QColor>().isValid())
        s.Color = color.value<QColor>();
    s.LineWidth = m_width->value();
    s.PointerVisible = m_pointer->isChecked();
    s.PointerSize = m_pointerSize->value();
    // An index outside the list makes value() return a default-constructed pair instead of reading
    // out of range.
    s.PointerStyle = PointerStyleNames.value(m_pointerStyle->currentIndex()).second;
    s.Stairs = m_stairs->isChecked();
}

void ChartEditorDialog::selectColorInList(const QColor &color)
{
    // The last match wins. The "Andere..." item is skipped because its empty data gives an invalid
    // colour, which an invalid colour passed in would match.
    int found = -1;
    for (int i = 0; i < m_color->count(); ++i)
        if (m_color->itemData(i).value<QColor>() == color && m_color->itemText(i) != OtherColor)
            found = i;
    if (found < 0) {
        // a colour outside the list gets an entry of its own in front of "Andere..."
        found = m_color->count() - 1;
        m_color->insertItem(found, swatch(color), color.name(), color);
    }
    m_color->setCurrentIndex(found);
}

// Connected to activated, which fires only on a pick by the user, so the index changes
// selectColorInList makes do not call back into here.
void ChartEditorDialog::colorChosen(int index)
{
    if (m_color->itemText(index) == OtherColor) {
        // With no entry selected the dialog starts from black; when it is cancelled it returns an
        // invalid colour, and the current colour is put back into the box.
        const QColor current = m_current >= 0 ? m_entries[m_current].Settings.Color : QColor(Qt::black);
        const QColor chosen = QColorDialog::getColor(current, this, QStringLiteral("Farbe wählen"));
        selectColorInList(chosen.isValid() ? chosen : current);
    }
    // Stores the colour now current in the box into the entry, then refreshes the list item's
    // swatch to match.
    takeEditors();
    if (m_current >= 0 && m_list->item(m_current))
        m_list->item(m_current)->setIcon(swatch(m_entries[m_current].Settings.Color));
}

// Takes the same path as a pick in the list, so a colour not yet in the list is added first.
void ChartEditorDialog::setSelectedColor(const QColor &color)
{
    selectColorInList(color);
    colorChosen(m_color->currentIndex());
}

// The buttons pass -1 (up) or +1 (down); nothing moves without a selection or past either end.
void ChartEditorDialog::moveSelected(int delta)
{
    // Saved before the move, so the pending edits travel with the entry.
    takeEditors();
    const int from = m_current;
    const int to = from + delta;
    if (from < 0 || to < 0 || to >= m_entries.size())
        return;
    m_entries.move(from, to);
    fillList();
    // With m_current cleared, the takeEditors that setCurrentRow triggers does nothing, so the
    // editors, which still show the moved entry, are not written into the entry now at the old
    // position.
    m_current = -1; // the editors were taken already
    m_list->setCurrentRow(to);
}

void ChartEditorDialog::accept()
{
    takeEditors();
    m_chart->setTitle(m_chartTitle->text());
    m_chart->setTitleVisible(m_titleVisible->isChecked());
    m_chart->leftAxis()->setTitle(m_leftTitle->text());
    m_chart->bottomAxis()->setTitle(m_bottomTitle->text());
    // Series are looked up by pointer, not by position, so each moveSeries puts entry i at
    // position i while positions before i are already final. Example: entries B, A over chart
    // series A, B: at i = 0, B is found at 1 and moved to 0; at i = 1, A is already at 1. A series
    // the chart no longer holds is skipped.
    for (int i = 0; i < m_entries.size(); ++i) {
        const Entry &e = m_entries[i];
        const int at = m_chart->seriesIndex(e.Series);
        if (at < 0)
            continue;
        m_chart->moveSeries(at, i);
        ChartSeries *s = e.Series;
        s->setTitle(e.Settings.Title);
        s->setColor(e.Settings.Color);
        s->setLineWidth(e.Settings.LineWidth);
        s->setPointerVisible(e.Settings.PointerVisible);
        s->setPointerSize(e.Settings.PointerSize);
        s->setPointerStyle(e.Settings.PointerStyle);
        s->setStairs(e.Settings.Stairs);
        s->setActive(e.Settings.Active);
    }
    // Closes the dialog with Accepted, which editChart returns as true.
    QDialog::accept();
}
