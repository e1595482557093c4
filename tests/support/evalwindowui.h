#pragma once

// The evaluation program as its window tests start it and the operator chooses a run in it: the program
// started in the program-test environment with the evaluation program's own safe names, and the main
// window's pick list opened by its arrow and an entry clicked. Header only; the tests that include it
// link the evaluation program's library, Qt Widgets and Qt Test.

#include "programtestenv.h"
#include "testwait.h"
#include "xrlib_str.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QByteArray>
#include <QComboBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace zarvtest {

// Starts the evaluation program in env with these settings lines (DebugMode and the rest as the test set
// them); false with the reason in env.Error. Folder and file names then follow the evaluation program's
// rule; the client's names are looked up first, as the program does.
inline bool StartEvaluation(TProgramTestEnv &env, const QByteArray &settings = {})
{
    env.ProgramName = QStringLiteral("ZARVAusw");
    if (!env.start(settings))
        return false;
    SetNameRule(TNameRule::Evaluation);
    return true;
}

// Ends the program start and puts the standard name rule back for the next test.
inline void StopEvaluation(TProgramTestEnv &env)
{
    SetNameRule(TNameRule::Standard);
    env.stop();
}

// The main window's pick list of runs; a missing one fails the test.
inline QComboBox *PickList(const QWidget *window)
{
    auto *combo = window ? window->findChild<QComboBox *>(QStringLiteral("LookupAuftrag")) : nullptr;
    if (!combo)
        ADD_FAILURE() << "no pick list \"LookupAuftrag\"";
    return combo;
}

// Opens the pick list's drop-down with a click on its arrow: a click on the editor part of the editable
// list is the start of typing. True once the drop-down shows and takes a click.
inline bool OpenPickList(QComboBox *combo)
{
    if (!combo)
        return false;
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    const QRect arrow =
        combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, combo);
    QTest::mouseClick(combo, Qt::LeftButton, {}, arrow.center());
    QAbstractItemView *list = combo->view();
    if (!WaitUntil([list] { return list->isVisible(); }, 3000)) {
        ADD_FAILURE() << "the pick list's drop-down did not open";
        return false;
    }
    // The popup ignores a release that follows its opening too closely (it takes it for the opening click).
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    return true;
}

// The place of that row in the open drop-down, scrolled into view, with the mouse on it.
inline QPoint PickListEntry(QComboBox *combo, int row)
{
    QAbstractItemView *list = combo->view();
    const QModelIndex item = list->model()->index(row, 0);
    list->scrollTo(item);
    const QPoint at = list->visualRect(item).center();
    QTest::mouseMove(list->viewport(), at);
    return at;
}

// Chooses the run in the window's pick list as the operator does: the drop-down opened by its arrow, the
// run's entry clicked. The load the choice starts is the caller's to wait for.
inline bool PickRun(const QWidget *window, const QString &number)
{
    QComboBox *combo = PickList(window);
    if (!combo)
        return false;
    const int row = combo->findText(number);
    if (row < 0) {
        ADD_FAILURE() << number.toStdString() << " not in the pick list";
        return false;
    }
    if (!OpenPickList(combo))
        return false;
    const QPoint at = PickListEntry(combo, row);
    QTest::mouseClick(combo->view()->viewport(), Qt::LeftButton, {}, at);
    return true;
}

} // namespace zarvtest
