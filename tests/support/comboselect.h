#pragma once

// Chooses an entry of a combo box as the operator does: a click opens the popup, a click on the entry
// chooses it. Needs Qt Widgets and Qt Test in the test that includes it (header only).

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QtTest/QTest>

#include "testwait.h"

namespace zarvtest {

// True when the popup opened, the entry was clicked and the popup closed again.
inline bool ChooseComboItem(QComboBox *combo, int row, int timeoutMs = 3000)
{
    QTest::mouseClick(combo, Qt::LeftButton);
    QAbstractItemView *list = combo->view();
    if (!WaitUntil([list] { return list->isVisible(); }, timeoutMs))
        return false;
    // The popup ignores a release that follows its opening too closely (it takes it for the opening click).
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    const QModelIndex item = list->model()->index(row, combo->modelColumn(), combo->rootModelIndex());
    list->scrollTo(item);
    const QPoint at = list->visualRect(item).center();
    QTest::mouseMove(list->viewport(), at);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    return WaitUntil([list] { return !list->isVisible(); }, timeoutMs);
}

} // namespace zarvtest
