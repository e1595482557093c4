#pragma once

// What the raw-data view tests do as the operator: the run picked in the main window's drop-down, the view
// opened with "Rohdaten", the save dialog answered with typed names and its buttons, the message strip
// watched, Qt's own texts in German. The view's and the window's widgets are found by their object names.

#include "dialoganswer.h"
#include "recordingsink.h"
#include "testwait.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTranslator>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace rohdatenui {

// The widget of that object name under root; a missing one fails the test.
template <typename T> T *Part(const QObject *root, const char *name)
{
    T *w = root ? root->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    if (!w)
        ADD_FAILURE() << "no widget named " << name;
    return w;
}

// The message strip and the dialog answers are the shared ones of all window tests.
using zarvtest::AnswerModalOf;

// Qt's own dialogs in German, as the programs show them to the operator: the screenshots of the save
// dialog show what the operator sees. The programs load the same translation at their start.
inline bool LoadQtGerman()
{
    static QTranslator german;
    static const bool loaded =
        german.load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"), QStringLiteral("_"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(&german);
    return loaded;
}

// The name field offers completions in a pop-up while one types, as it does for the operator; it is
// closed before the dialog's buttons are clicked.
inline void CloseCompleter()
{
    QTest::qWait(50);
    if (QWidget *popup = QApplication::activePopupWidget())
        QTest::keyClick(popup, Qt::Key_Escape);
}

// Opens the pick list's drop-down with a click on its arrow and clicks the entry of that run.
inline bool PickRun(QWidget *window, const QString &number)
{
    auto *combo = Part<QComboBox>(window, "LookupAuftrag");
    if (!combo)
        return false;
    const int row = combo->findText(number);
    if (row < 0) {
        ADD_FAILURE() << "no run " << number.toStdString() << " to pick";
        return false;
    }
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    const QRect arrow =
        combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, combo);
    QTest::mouseClick(combo, Qt::LeftButton, {}, arrow.center());
    QAbstractItemView *list = combo->view();
    if (!WaitUntil([list] { return list->isVisible(); }, 3000))
        return false;
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    list->scrollTo(list->model()->index(row, 0));
    const QRect item = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
    return true;
}

// What the operator saw in the save dialog and in its question.
struct TSaveAnswer
{
    QString Directory, Proposed, Typed, CreateQuestion;
};

// Answers the next save dialog as the operator does: the window active, the proposed name overtyped with
// the given one (empty: the proposal kept), then Enter in the name field or a click on "Save". A question
// whether to create the file is answered with the given button ("Ja"/"Nein") and noted. The screenshot,
// when named, shows the dialog as answered.
template <typename TDialog>
void AnswerSaveDialog(const std::shared_ptr<TSaveAnswer> &seen, const QString &typed,
                      const QString &createAnswer, bool clickSave = false,
                      const std::function<void(QWidget *)> &shot = {})
{
    AnswerModalOf<TDialog>([seen, typed, createAnswer, clickSave, shot](TDialog *d) {
        d->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(d));
        seen->Directory = d->directory().absolutePath();
        auto *edit = d->template findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        auto *buttons = d->template findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        if (!edit || !buttons) {
            ADD_FAILURE() << "no file name field or buttons";
            d->reject();
            return;
        }
        seen->Proposed = edit->text();
        if (!typed.isEmpty()) {
            QTest::mouseDClick(edit, Qt::LeftButton);
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(edit, typed);
            CloseCompleter();
        }
        seen->Typed = edit->text();
        if (shot)
            shot(d);
        seen->CreateQuestion.clear();
        auto question = AnswerModalOf<QMessageBox>(
            [seen, createAnswer](QMessageBox *box) {
                seen->CreateQuestion = box->text();
                QTest::mouseClick(box->findChild<QPushButton *>(createAnswer), Qt::LeftButton);
            },
            3000);
        if (clickSave)
            QTest::mouseClick(buttons->button(QDialogButtonBox::Save), Qt::LeftButton);
        else
            QTest::keyClick(edit, Qt::Key_Return);
        const bool closed = WaitUntil([d] { return !d->isVisible(); }, 3000);
        *question = true;
        if (!closed) {
            ADD_FAILURE() << "the save dialog stayed open with " << seen->Typed.toStdString();
            d->reject();
        }
    });
}

} // namespace rohdatenui
