#pragma once

// What the raw-data view tests do as the operator: the run picked in the main window's drop-down, the view
// opened with "Rohdaten", the save dialog answered with typed names and its buttons, the message strip
// watched, Qt's own texts in German. The view's and the window's widgets are found by their object names.
// Header only; the tests that include it link the evaluation program's library, Qt Widgets and Qt Test.

#include "dialoganswer.h"
#include "evalwindowui.h"
#include "recordingsink.h"
#include "testwait.h"

#include "forohdatenansicht.h"
#include "fozarvauswertung.h"
#include "xrinit.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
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

// The run chosen in the main window's pick list (the shared way of the evaluation window tests).
using zarvtest::PickRun;

// Overtypes the whole name field with text, as the operator does, and closes the completion pop-up.
inline void TypeFileName(QLineEdit *edit, const QString &text)
{
    QTest::mouseDClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, text);
    CloseCompleter();
}

// The evaluation main window with the raw-data view on it, as the program opens them: "Rohdaten" shows
// the view modally over the run chosen in the window. Made on the data module DMZARV of the running
// program start; close() before that start ends.
class TRohdatenScreen
{
public:
    // Makes the window and its view and shows the window at the size of the raw-data screenshots.
    void show()
    {
        TEvaluationHooks hooks;
        hooks.ShowRohdaten = [this](TFOZARVAuswertung &w) {
            ++Shown;
            ShowRohdatenansicht(w, *View);
        };
        Window = std::make_unique<TFOZARVAuswertung>(hooks);
        Window->DataModuleReady();
        View = new TFoRohdatenansicht(DMZARV, Window.get());
        Window->resize(1000, 700);
        Window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    }
    // Chooses the run in the pick list and waits until it is the window's run.
    void pick(const QString &number, qint32 key)
    {
        ASSERT_TRUE(PickRun(Window.get(), number));
        ASSERT_TRUE(WaitUntil([key] { return CurrentOrder.AUFTRAGKEY == key; }, 10000))
            << number.toStdString();
    }
    // Opens the view with the window's "Rohdaten", runs the steps inside it and closes it with "zurück"
    // when the steps left it open; the view is hidden again afterwards.
    void inView(const std::function<void(TFoRohdatenansicht *)> &steps)
    {
        bool ran = false;
        AnswerModalOf<TFoRohdatenansicht>([&](TFoRohdatenansicht *v) {
            steps(v);
            ran = true;
            if (v->isVisible())
                QTest::mouseClick(Part<QPushButton>(v, "BitBtn1"), Qt::LeftButton);
        });
        QTest::mouseClick(Part<QPushButton>(Window.get(), "BtnRohdaten"), Qt::LeftButton);
        EXPECT_TRUE(ran) << "the view did not open";
        EXPECT_FALSE(View->isVisible()) << "the view stayed open";
    }
    void close()
    {
        View = nullptr;
        Window.reset();
    }

    std::unique_ptr<TFOZARVAuswertung> Window;
    TFoRohdatenansicht *View = nullptr; // a child of the window
    int Shown = 0;                      // times "Rohdaten" showed the view
};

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
        if (!typed.isEmpty())
            TypeFileName(edit, typed);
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
