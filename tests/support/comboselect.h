#pragma once

// Chooses an entry of a combo box as the operator does: a click opens the popup, a click on the entry
// chooses it. Needs Qt Widgets and Qt Test in the test that includes it (header only).

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QtTest/QTest>

namespace zarvtest {

// True when the popup opened, the entry was clicked and the popup closed again.
inline bool ChooseComboItem(QComboBox *combo, int row, int timeoutMs = 3000)
{
    auto waitFor = [timeoutMs](const std::function<bool()> &condition) {
        QElapsedTimer clock;
        clock.start();
        while (!condition()) {
            if (clock.elapsed() > timeoutMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    };
    QTest::mouseClick(combo, Qt::LeftButton);
    QAbstractItemView *list = combo->view();
    if (!waitFor([list] { return list->isVisible(); }))
        return false;
    // The popup ignores a release that follows its opening too closely (it takes it for the opening click).
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    const QModelIndex item = list->model()->index(row, combo->modelColumn(), combo->rootModelIndex());
    list->scrollTo(item);
    const QPoint at = list->visualRect(item).center();
    QTest::mouseMove(list->viewport(), at);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    return waitFor([list] { return !list->isVisible(); });
}

} // namespace zarvtest
