/*
 * Builds a tool bar with one button per TNavigateBtn value and uses it to drive the dataset of a
 * data source. Each button is a QToolButton bound to a QAction with a drawn icon, and sits inside
 * a fixed-size slot widget, so hiding the button leaves its room. setDataSource ties the dataset's
 * and the source's change signals to updateButtons, which enables each action by the current
 * place, the row count and the edit state. A press goes through btnClick: BeforeAction first, then
 * doAction under a wait cursor with database errors shown, then AfterAction and updateButtons.
 * Moves go through place and moveToPlace, which use the optional row-order functions when they are
 * set.
 */
#include "dbnavigator.h"

#include "msgsink.h"
#include "waitcursor.h"

#include <QAction>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include <algorithm>

namespace {

// Small drawn pictures: no image files travel with the programs.
QIcon glyph(TNavigateBtn b)
{
    // The 18 by 18 pixmap matches the icon size the constructor gives the tool bar.
    QPixmap pm(18, 18);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0x20, 0x40, 0x80);
    p.setPen(QPen(ink, 1.6));
    p.setBrush(ink);
    // Draws a filled triangle 6 pixels wide, from y 4 to y 14, with its flat side at x; right
    // makes it point right. Example: triangle(6, true) spans x 6 to 12, with its tip at (12, 9).
    auto triangle = [&p](double x, bool right) {
        QPainterPath path;
        if (right) {
            path.moveTo(x, 4);
            path.lineTo(x + 6, 9);
            path.lineTo(x, 14);
        } else {
            path.moveTo(x + 6, 4);
            path.lineTo(x, 9);
            path.lineTo(x + 6, 14);
        }
        path.closeSubpath();
        p.drawPath(path);
    };
    switch (b) {
    case nbFirst:
        p.drawLine(QPointF(4, 4), QPointF(4, 14));
        triangle(6, false);
        break;
    case nbPriorSet:
        // Two triangles 7 pixels apart mark a jump by a set of rows; nbNextSet draws the mirror
        // image.
        triangle(2, false);
        triangle(9, false);
        break;
    case nbPrior:
        triangle(6, false);
        break;
    case nbNext:
        triangle(6, true);
        break;
    case nbNextSet:
        triangle(3, true);
        triangle(10, true);
        break;
    case nbLast:
        triangle(6, true);
        p.drawLine(QPointF(14, 4), QPointF(14, 14));
        break;
    case nbInsert:
        p.setPen(QPen(ink, 2.4));
        p.drawLine(QPointF(9, 3), QPointF(9, 15));
        p.drawLine(QPointF(3, 9), QPointF(15, 9));
        break;
    case nbCopyRecord:
        p.setBrush(Qt::white);
        p.drawRect(QRectF(3, 3, 8, 9));
        p.drawRect(QRectF(7, 6, 8, 9));
        break;
    case nbDelete:
        p.setPen(QPen(QColor(0xB0, 0x10, 0x10), 2.4));
        p.drawLine(QPointF(3, 9), QPointF(15, 9));
        break;
    case nbEdit:
        p.setPen(QPen(ink, 2.0));
        p.drawLine(QPointF(4, 14), QPointF(14, 4));
        p.drawLine(QPointF(3, 15), QPointF(6, 15));
        break;
    case nbPost:
        p.setPen(QPen(QColor(0x10, 0x80, 0x10), 2.4));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(3, 9), QPointF(7, 13), QPointF(15, 4)}));
        break;
    case nbCancel:
        p.setPen(QPen(QColor(0xB0, 0x10, 0x10), 2.4));
        p.drawLine(QPointF(4, 4), QPointF(14, 14));
        p.drawLine(QPointF(14, 4), QPointF(4, 14));
        break;
    case nbRefresh: {
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(3, 3, 12, 12), 30 * 16, 300 * 16);
        p.setBrush(ink);
        QPainterPath head;
        head.moveTo(13, 1);
        head.lineTo(16, 6);
        head.lineTo(10, 6);
        head.closeSubpath();
        p.drawPath(head);
        break;
    }
    case nbExport:
        p.setBrush(QColor(0x10, 0x80, 0x10));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(3, 3, 12, 12));
        p.setPen(QPen(Qt::white, 2.0));
        p.drawPolyline(QPolygonF({QPointF(6, 9), QPointF(8.5, 11.5), QPointF(12.5, 6)}));
        break;
    case nbProgEnde:
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(3, 2, 9, 14));
        p.drawLine(QPointF(8, 9), QPointF(16, 9));
        break;
    }
    return QIcon(pm);
}

// The constructor indexes this by enum value, so the order must follow TNavigateBtn. Each name
// becomes the object name of the action and the button, and the action's first text.
constexpr std::array<const char *, NavigateBtnCount> kNames = {
    "nbFirst",  "nbPriorSet", "nbPrior", "nbNext",   "nbNextSet", "nbLast",   "nbInsert",  "nbCopyRecord",
    "nbDelete", "nbEdit",     "nbPost",  "nbCancel", "nbRefresh", "nbExport", "nbProgEnde"};

// btnClick calls doAction only for buttons this returns true for; the other two act only through
// the hooks.
bool ownAction(TNavigateBtn b)
{
    return b != nbExport && b != nbProgEnde;
}

} // namespace

TDBNavigator::TDBNavigator(QWidget *parent) : QToolBar(parent)
{
    setObjectName(QStringLiteral("DBNavigator"));
    setMovable(false);
    setFloatable(false);
    setIconSize(QSize(18, 18));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    for (int i = 0; i < NavigateBtnCount; ++i) {
        const auto b = TNavigateBtn(i);
        const QString name = QString::fromLatin1(kNames[size_t(i)]);
        // The action is parented to the navigator. The button shows and triggers it through
        // setDefaultAction.
        auto *a = new QAction(glyph(b), name, this);
        a->setObjectName(name);
        m_actions[size_t(i)] = a;
        // Each button sits in a slot of its own size, which stays when the button is hidden: the buttons
        // after it never move under the operator's mouse.
        auto *slot = new QWidget(this);
        slot->setObjectName(name + QStringLiteral("Slot"));
        auto *tb = new QToolButton(slot);
        tb->setObjectName(name);
        tb->setAutoRaise(true);
        tb->setIconSize(iconSize());
        tb->setToolButtonStyle(Qt::ToolButtonIconOnly);
        tb->setFocusPolicy(Qt::NoFocus);
        tb->setDefaultAction(a);
        // The slot takes the button's size hint once, so its size stays fixed whatever the button
        // shows later.
        const QSize size = tb->sizeHint();
        tb->setGeometry(QRect(QPoint(0, 0), size));
        slot->setFixedSize(size);
        m_buttons[size_t(i)] = tb;
        // addWidget returns the tool bar's action for the slot; hiding that action is what takes
        // away the slot's room.
        m_slots[size_t(i)] = addWidget(slot);
        // b is captured by value, so each action reports its own button.
        connect(a, &QAction::triggered, this, [this, b] { btnClick(b); });
    }
    // nbCopyRecord, nbExport and nbProgEnde start out of the bar.
    setVisibleButtons({nbFirst, nbPriorSet, nbPrior, nbNext, nbNextSet, nbLast, nbInsert, nbDelete, nbEdit,
                       nbPost, nbCancel, nbRefresh});
    // With no source bound yet, only nbExport and nbProgEnde come out enabled.
    updateButtons();
}

void TDBNavigator::setDataSource(TDataSource *source)
{
    // The old connections are dropped first, so a dataset bound earlier no longer drives the
    // buttons. A source without a dataset is kept but left unconnected, and bound() stays false
    // for it.
    for (const auto &c : m_connections)
        disconnect(c);
    m_connections.clear();
    m_source = source;
    if (source && source->dataset()) {
        TDataset *ds = source->dataset();
        auto update = [this] { updateButtons(); };
        m_connections.push_back(connect(ds, &TDataset::stateChanged, this, update));
        m_connections.push_back(connect(ds, &TDataset::currentChanged, this, update));
        m_connections.push_back(connect(ds, &TDataset::rowsReset, this, update));
        m_connections.push_back(connect(source, &TDataSource::enabledChanged, this, update));
        // When the source is destroyed the navigator unbinds itself, which also drops these
        // connections.
        m_connections.push_back(
            connect(source, &QObject::destroyed, this, [this] { setDataSource(nullptr); }));
    }
    updateButtons();
}

void TDBNavigator::setVisibleButtons(const QSet<TNavigateBtn> &buttons)
{
    // The set decides which buttons the navigator has at all; a button hidden later keeps its room.
    for (int i = 0; i < NavigateBtnCount; ++i) {
        const bool on = buttons.contains(TNavigateBtn(i));
        m_slots[size_t(i)]->setVisible(on);
        m_buttons[size_t(i)]->setVisible(on);
        m_actions[size_t(i)]->setVisible(on);
    }
}

void TDBNavigator::setButtonVisible(TNavigateBtn button, bool visible)
{
    // Only the button goes; its slot keeps its place in the bar.
    if (!m_slots[size_t(button)]->isVisible() && visible)
        m_slots[size_t(button)]->setVisible(true);
    m_buttons[size_t(button)]->setVisible(visible);
    m_actions[size_t(button)]->setVisible(visible);
}

bool TDBNavigator::buttonVisible(TNavigateBtn button) const
{
    // Reads the action, which both setters keep in step with the button.
    return m_actions[size_t(button)]->isVisible();
}

void TDBNavigator::setHint(TNavigateBtn button, const QString &hint)
{
    m_actions[size_t(button)]->setToolTip(hint);
    // The hint serves as both tooltip and text; hint() reads the tooltip back.
    m_actions[size_t(button)]->setText(hint);
}

QString TDBNavigator::hint(TNavigateBtn button) const
{
    return m_actions[size_t(button)]->toolTip();
}

QToolButton *TDBNavigator::button(TNavigateBtn button) const
{
    return m_buttons[size_t(button)];
}

bool TDBNavigator::bound() const
{
    // An inactive dataset, or a source that the QPointer has cleared, counts as unbound.
    return m_source && m_source->dataset() && m_source->dataset()->active();
}

void TDBNavigator::updateButtons()
{
    // A disabled source switches off every button except nbExport and nbProgEnde, as an unbound
    // navigator does. Example: with 5 rows at place 4, canBack is true and canForward is false (4
    // < 4 fails), so only the backward moves stay enabled. place follows the shown order, so the
    // last row of a sorted grid disables the forward moves.
    const bool on = bound() && m_source->enabled();
    const TDataset *ds = on ? m_source->dataset() : nullptr;
    const bool rows = ds && !ds->isEmpty();
    const bool editing = ds && ds->editing();
    const int row = ds ? place(*ds) : -1;
    const bool canBack = rows && row > 0;
    const bool canForward = rows && row < ds->recordCount() - 1;
    auto set = [this](TNavigateBtn b, bool enabled) { m_actions[size_t(b)]->setEnabled(enabled); };
    set(nbFirst, canBack);
    set(nbPriorSet, canBack);
    set(nbPrior, canBack);
    set(nbNext, canForward);
    set(nbNextSet, canForward);
    set(nbLast, canForward);
    set(nbInsert, on);
    set(nbCopyRecord, rows);
    set(nbDelete, rows);
    set(nbEdit, rows && !editing);
    set(nbPost, editing);
    set(nbCancel, editing);
    set(nbRefresh, on);
    set(nbExport, true);
    set(nbProgEnde, true);
}

int TDBNavigator::place(const TDataset &ds) const
{
    // With no order functions, or no current row, the place is the dataset row itself; otherwise
    // placeOfRow maps it and may return -1.
    if (!m_placeOfRow || ds.recNo() < 0)
        return ds.recNo();
    return m_placeOfRow(ds.recNo());
}

void TDBNavigator::moveToPlace(TDataset &ds, int target)
{
    // An empty dataset has nothing to move to. The target is clamped, so a jump past either end
    // stops on the first or the last place: with 5 rows, place 3 plus 10 gives 4. A place that
    // rowAtPlace maps to -1 leaves the current row unchanged.
    const int last = ds.recordCount() - 1;
    if (last < 0)
        return;
    target = std::clamp(target, 0, last);
    if (!m_rowAtPlace) {
        ds.setRecNo(target);
        return;
    }
    const int row = m_rowAtPlace(target);
    if (row >= 0)
        ds.setRecNo(row);
}

void TDBNavigator::btnClick(TNavigateBtn button)
{
    // carryOut starts true, so the action runs when there is no hook or the hook leaves it alone.
    // The hook is asked only while the navigator is bound.
    bool carryOut = true;
    if (bound() && BeforeAction)
        BeforeAction(button, carryOut);
    // The hook may have unbound the navigator (a window that closes itself).
    if (carryOut && ownAction(button) && bound()) {
        try {
            // A move, save or reload may wait for a row another program holds.
            TWaitCursor wait;
            doAction(button);
        } catch (const EDatabaseError &e) {
            ShowError(e.text());
        }
    }
    // Runs even when the hook stopped the action or the navigator is unbound.
    if (AfterAction)
        AfterAction(button);
    // Refreshes the buttons even when nothing ran or the action emitted no dataset signal.
    updateButtons();
}

void TDBNavigator::copyRecord(TDataset &ds)
{
    // With no current row nothing is copied. The values are read before insert, which moves the
    // dataset to a new row.
    if (ds.recNo() < 0)
        return;
    QVector<QVariant> values;
    for (int i = 0; i < ds.fieldCount(); ++i)
        values << ds.currentValue(i);
    ds.insert();
    // The insert was refused, so there is no new row to fill.
    if (!ds.editing())
        return;
    for (int i = 0; i < ds.fieldCount(); ++i) {
        const TField &f = *ds.fields()[size_t(i)];
        if (f.calculated() || m_copySkip.contains(f.fieldName(), Qt::CaseInsensitive))
            continue;
        // Only fields the new row left empty are filled, so values that insert itself set are
        // kept. Calculated fields and names on the skip list (letter case ignored) stay as insert
        // left them.
        if (ds.currentValue(i).isNull() || !ds.currentValue(i).isValid())
            ds.setCurrentValue(i, values[i]);
    }
}

void TDBNavigator::doAction(TNavigateBtn button)
{
    // btnClick calls this only while bound, so the source and its dataset exist here.
    TDataset &ds = *m_source->dataset();
    // A move away from an edited row saves it first; a refused save keeps the row.
    auto leave = [&ds] { return !ds.editing() || ds.post(); };
    // Moves go by the order the rows are shown in.
    auto moveBy = [&](int distance) {
        if (leave())
            moveToPlace(ds, std::max(0, place(ds)) + distance);
    };
    switch (button) {
    case nbFirst:
        if (leave())
            moveToPlace(ds, 0);
        break;
    case nbPriorSet:
        moveBy(-m_moveBy);
        break;
    case nbPrior:
        moveBy(-1);
        break;
    case nbNext:
        moveBy(1);
        break;
    case nbNextSet:
        moveBy(m_moveBy);
        break;
    case nbLast:
        if (leave())
            moveToPlace(ds, ds.recordCount() - 1);
        break;
    case nbInsert:
        // This case and the four below go straight to the dataset without first saving an edited
        // row, unlike the moves and nbRefresh.
        ds.insert();
        break;
    case nbCopyRecord:
        copyRecord(ds);
        break;
    case nbDelete:
        ds.deleteRecord();
        break;
    case nbEdit:
        ds.edit();
        break;
    case nbPost:
        ds.post();
        break;
    case nbCancel:
        ds.cancel();
        break;
    case nbRefresh:
        // What was typed is saved first; a refused save keeps the row and its changes.
        if (leave())
            ds.reReadRows();
        break;
    // btnClick never passes these two buttons here.
    case nbExport:
    case nbProgEnde:
        break;
    }
}
