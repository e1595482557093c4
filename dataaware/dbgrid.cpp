/*
 * A table view over a dataset that keeps the view's current row and the dataset's current record
 * in step. A TDBTableModel holds the data and a QSortFilterProxyModel in front of it sorts by raw
 * values, so row numbers are mapped between view and dataset through datasetRow and viewRow. Moves
 * in the dataset reach followDataset, which selects the matching view row under the m_following
 * flag so that currentChanged does not send the move back. Moves by the operator go the other way
 * through currentChanged, which first saves an edited row. Typed letters on a key field run an
 * incremental search whose found prefix the delegate paints in red.
 */
#include "dbgrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScopedValueRollback>
#include <QSortFilterProxyModel>
#include <QStyle>
#include <QStyledItemDelegate>

namespace {

// Draws the part of the key cell that the incremental search found in red.
class SearchDelegate final : public QStyledItemDelegate
{
public:
    explicit SearchDelegate(TDBGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Only the key cell of the current row is painted specially, and only while a search text
        // exists; every other cell is drawn the standard way.
        const QString found = m_grid->searchText();
        const int keyColumn = m_grid->dbModel()->columnOfField(m_grid->keyField());
        if (found.isEmpty() || index.column() != keyColumn || index.row() != m_grid->currentIndex().row()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString text = opt.text;
        // Background, selection and focus are drawn by the style with the text removed; the text
        // is then drawn by hand in two parts.
        opt.text.clear();
        const QWidget *widget = opt.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        const QRect r =
            style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget).adjusted(2, 0, -2, 0);
        // The search matched by prefix, so the first found.size() characters of the cell are the
        // found part; min covers cells shorter than the search text.
        const qsizetype n = std::min(found.size(), text.size());
        const QString head = text.left(n);
        const QString tail = text.mid(n);
        painter->save();
        painter->setFont(opt.font);
        const int w = opt.fontMetrics.horizontalAdvance(head);
        // Red on the selection colour is hard to read: the found part gets a light ground of its own.
        if (opt.state & QStyle::State_Selected)
            painter->fillRect(QRect(r.left() - 1, r.top() + 2, w + 2, r.height() - 4),
                              QColor(0xFF, 0xF4, 0xD0));
        painter->setPen(QColor(0xD0, 0x00, 0x00));
        painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter, head);
        painter->setPen(opt.palette.color(opt.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                             : QPalette::Text));
        // The rest starts w pixels to the right, where the found part ends, in the normal or the
        // highlighted text colour.
        painter->drawText(r.adjusted(w, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, tail);
        painter->restore();
    }

    // A text cell takes no more characters than its column holds, said in the cell's hint.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        const TField *f = m_grid->dbModel()->fieldOfColumn(index.column());
        // Only string fields with a positive size limit the editor; other editors are returned as
        // created.
        if (auto *line = qobject_cast<QLineEdit *>(editor);
            line && f && f->dataType() == TFieldType::String && f->size() > 0) {
            line->setMaxLength(f->size());
            line->setToolTip(QStringLiteral("höchstens %1 Zeichen").arg(f->size()));
        }
        return editor;
    }

private:
    TDBGrid *m_grid;
};

} // namespace

TDBGrid::TDBGrid(QWidget *parent) : QTableView(parent)
{
    m_model = new TDBTableModel(nullptr, this);
    m_proxy = new QSortFilterProxyModel(this);
    m_proxy->setSourceModel(m_model);
    // Sorting compares the raw field values, not the display texts, so numbers and dates sort by
    // value.
    m_proxy->setSortRole(TDBTableModel::RawValueRole);
    m_proxy->setSortLocaleAware(true);
    m_proxy->setSortCaseSensitivity(Qt::CaseInsensitive);
    setModel(m_proxy);
    setItemDelegate(new SearchDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    setWordWrap(false);
    // Fixed row heights: the view never measures rows, so a dataset of any size scrolls at once.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setMinimumWidth(18);
    horizontalHeader()->setHighlightSections(false);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &TDBGrid::columnClicked);
    // After a reset the view rows have new positions, so the selection is put back on the
    // dataset's current record; the layoutChanged handler below does the same after a re-sort.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        if (TDataset *ds = m_model->dataset())
            followDataset(ds->recNo());
    });
    connect(m_proxy, &QAbstractItemModel::layoutChanged, this, [this] {
        if (TDataset *ds = m_model->dataset())
            followDataset(ds->recNo());
    });
}

void TDBGrid::setDataSource(TDataSource *source)
{
    m_model->setDataSource(source);
    if (source && source->dataset())
        connect(source->dataset(), &TDataset::currentChanged, this, &TDBGrid::followDataset,
                Qt::UniqueConnection);
    // Without a dataset, -1 clears the selection.
    followDataset(source && source->dataset() ? source->dataset()->recNo() : -1);
}

void TDBGrid::setKeyField(const QString &fieldName)
{
    m_keyField = fieldName;
    clearSearch();
}

void TDBGrid::clearSearch()
{
    if (m_search.isEmpty())
        return;
    m_search.clear();
    viewport()->update();
}

int TDBGrid::datasetRow(int row) const
{
    return m_proxy->mapToSource(m_proxy->index(row, 0)).row();
}

int TDBGrid::viewRow(int row) const
{
    // Rows outside the model give -1, which followDataset treats as no row.
    if (row < 0 || row >= m_model->rowCount())
        return -1;
    return m_proxy->mapFromSource(m_model->index(row, 0)).row();
}

void TDBGrid::goToLastRow()
{
    const int n = m_proxy->rowCount();
    if (n > 0)
        setCurrentIndex(m_proxy->index(n - 1, std::max(0, currentIndex().column())));
}

void TDBGrid::fitColumnsToSample(int sampleRows, bool growOnly)
{
    const int rows = m_model->rowCount();
    const int columns = m_model->columnCount();
    std::vector<int> sample;
    if (rows > 0 && sampleRows > 0) {
        // At least two rows are sampled so the first and last are both measured, and the rest
        // spread evenly: 1000 rows and sampleRows 5 give rows 0, 249, 499, 749 and 999; a single
        // row gives row 0.
        const int n = std::min(rows, std::max(sampleRows, 2));
        for (int i = 0; i < n; ++i)
            sample.push_back(n == 1 ? 0 : int((qint64(rows - 1) * i) / (n - 1)));
    }
    const QFontMetrics cells(font());
    const QFontMetrics captions(horizontalHeader()->font());
    // Room the style leaves around a cell's text (its margins and the grid line).
    const int cellMargin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 8;
    for (int c = 0; c < columns; ++c) {
        // A column is at least as wide as its caption plus 16 pixels; with growOnly a column is
        // never narrowed.
        int width = captions.horizontalAdvance(m_model->headerData(c, Qt::Horizontal).toString()) + 16;
        for (int r : sample)
            width = std::max(width, cells.horizontalAdvance(m_model->cellText(r, c)) + cellMargin);
        if (!growOnly || width > columnWidth(c))
            setColumnWidth(c, width);
    }
}

void TDBGrid::followDataset(int row)
{
    const int v = viewRow(row);
    {
        // m_following stays true while the selection moves, so currentChanged ignores the moves
        // made here; it is reset before changeNode is emitted.
        const QScopedValueRollback following(m_following, true);
        if (v < 0) {
            selectionModel()->clear();
        } else {
            const int column = std::max(0, currentIndex().column());
            const QModelIndex target = m_proxy->index(v, column);
            // If the current index already is the target but its row lost the selection, only the
            // selection is restored.
            if (currentIndex() != target)
                selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect |
                                                              QItemSelectionModel::Rows);
            else if (!selectionModel()->isRowSelected(v, QModelIndex()))
                selectionModel()->select(target,
                                         QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            scrollTo(target);
        }
    }
    // Emitted on every call with the dataset row, -1 included.
    emit changeNode(row);
}

void TDBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    // Ignores moves made by followDataset and moves within one row, such as between columns.
    if (m_following || !current.isValid() || current.row() == previous.row())
        return;
    TDataset *ds = m_model->dataset();
    if (!ds || !ds->active())
        return;
    const int row = datasetRow(current.row());
    if (row == ds->recNo())
        return;
    // Leaving an edited row saves it; a refused save keeps the operator on it.
    if (ds->editing() && !ds->post()) {
        // A refused post puts the view back on the record the dataset is still on.
        followDataset(ds->recNo());
        return;
    }
    ds->setRecNo(datasetRow(current.row()));
}

bool TDBGrid::search(const QString &text)
{
    // Without a column for the key field the search finds nothing and m_search keeps its text.
    const int column = m_model->columnOfField(m_keyField);
    if (column < 0)
        return false;
    const int n = m_proxy->rowCount();
    // Rows are tried in view order, so the first match in the list as shown wins; the text is
    // compared case-insensitively with the start of the cell text.
    for (int r = 0; r < n; ++r) {
        const int row = datasetRow(r);
        if (m_model->cellText(row, column).startsWith(text, Qt::CaseInsensitive)) {
            m_search = text;
            setCurrentIndex(m_proxy->index(r, column));
            viewport()->update();
            return true;
        }
    }
    return false;
}

void TDBGrid::keyPressEvent(QKeyEvent *event)
{
    const QString typed = event->text();
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (!m_keyField.isEmpty() && state() != EditingState && plain) {
        // A space starts no search, so it keeps its usual role while no search runs; within a
        // search it becomes part of the text.
        if (!typed.isEmpty() && typed[0].isPrint() && !(typed == QStringLiteral(" ") && m_search.isEmpty())) {
            search(m_search + typed); // a letter that finds nothing is dropped
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_Backspace && !m_search.isEmpty()) {
            // Backspace shortens the search by one character and searches again; removing the last
            // character ends the search.
            const QString shorter = m_search.left(m_search.size() - 1);
            if (shorter.isEmpty())
                clearSearch();
            else
                search(shorter);
            event->accept();
            return;
        }
    }
    // Any other key, or any key while a cell editor is open or with Ctrl or Alt held, ends the
    // search and goes to the table view.
    clearSearch();
    QTableView::keyPressEvent(event);
}
