#pragma once

// A record navigator: a tool bar whose buttons move through, edit, save and reload the rows of the
// dataset of its data source. Each button can be hidden and given its hint. A window adds its own rules
// through two hooks: BeforeAction runs before the navigator acts (only while it is bound to an open
// dataset) and may stop the action; AfterAction runs after it, whether or not the action ran, and also
// while unbound. nbExport and nbProgEnde have no action of their own: they exist for the hooks.

#include "dataset.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QToolBar>

#include <array>
#include <functional>

class QAction;
class QToolButton;

enum TNavigateBtn
{
    nbFirst,
    nbPriorSet,
    nbPrior,
    nbNext,
    nbNextSet,
    nbLast,
    nbInsert,
    nbCopyRecord,
    nbDelete,
    nbEdit,
    nbPost,
    nbCancel,
    nbRefresh,
    nbExport,
    nbProgEnde
};
constexpr int NavigateBtnCount = nbProgEnde + 1;

class TDBNavigator : public QToolBar
{
    Q_OBJECT
public:
    explicit TDBNavigator(QWidget *parent = nullptr);

    void setDataSource(TDataSource *source); // null unbinds
    TDataSource *dataSource() const { return m_source; }

    // Which buttons the navigator has; by default the movement, edit and refresh buttons.
    void setVisibleButtons(const QSet<TNavigateBtn> &buttons);
    // Hides or shows one of them: a hidden button leaves its room, so the others never move.
    void setButtonVisible(TNavigateBtn button, bool visible);
    bool buttonVisible(TNavigateBtn button) const;
    void setHint(TNavigateBtn button, const QString &hint);
    QString hint(TNavigateBtn button) const;
    // The rows one press of nbPriorSet / nbNextSet jumps (10 unless set).
    void setMoveByCount(int rows) { m_moveBy = rows; }
    int moveByCount() const { return m_moveBy; }
    // Fields a copy leaves empty (a key the database gives).
    void setCopySkipFields(const QStringList &fields) { m_copySkip = fields; }
    // The order the movement buttons follow, when it is not the dataset's own (a grid sorted by a
    // column): a dataset row's place in it and back, each -1 when there is none. Unset: the dataset's.
    void setRowOrder(std::function<int(int)> placeOfRow, std::function<int(int)> rowAtPlace)
    {
        m_placeOfRow = std::move(placeOfRow);
        m_rowAtPlace = std::move(rowAtPlace);
        updateButtons();
    }

    QToolButton *button(TNavigateBtn button) const;
    QAction *action(TNavigateBtn button) const { return m_actions[size_t(button)]; }

    // What a press of the button does: the hooks and the navigator's own action.
    void btnClick(TNavigateBtn button);
    // Enables the buttons by the dataset's state (called on every change of it).
    void updateButtons();

    std::function<void(TNavigateBtn, bool &carryOut)> BeforeAction;
    std::function<void(TNavigateBtn)> AfterAction;

private:
    void doAction(TNavigateBtn button);
    void copyRecord(TDataset &ds);
    bool bound() const;
    QPointer<TDataSource> m_source;
    std::array<QAction *, NavigateBtnCount> m_actions{};
    std::array<QToolButton *, NavigateBtnCount> m_buttons{};
    std::array<QAction *, NavigateBtnCount> m_slots{}; // the tool bar's actions of the buttons' slots
    std::vector<QMetaObject::Connection> m_connections;
    QStringList m_copySkip;
    std::function<int(int)> m_placeOfRow;
    std::function<int(int)> m_rowAtPlace;
    int place(const TDataset &ds) const;
    void moveToPlace(TDataset &ds, int place);
    int m_moveBy = 10;
};
