#pragma once

// Answers a modal dialog without a person: before the code under test opens the dialog, the test arms an
// answer; once the dialog is the active modal widget the answer runs from inside its event loop. Needs
// Qt Widgets and Qt Test in the test that includes it (header only: the support library has no widgets).

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QtTest/QTest>

#include <functional>
#include <memory>

namespace zarvtest {

// Runs action(dialog) on the next modal widget that opens within timeoutMs. When none opens, nothing
// runs; when the action leaves the dialog open, it is rejected after the deadline so no test hangs.
inline void AnswerNextModal(std::function<void(QWidget *)> action, int timeoutMs = 5000)
{
    auto *poll = new QTimer(qApp);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    auto answered = std::make_shared<QPointer<QWidget>>();
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, clock, answered, action, timeoutMs] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!*answered && modal && modal->isVisible()) {
            *answered = modal;
            action(modal);
        }
        const bool closed = *answered && !(*answered)->isVisible();
        if (closed || clock->elapsed() > timeoutMs) {
            if (*answered && (*answered)->isVisible())
                (*answered)->close();
            poll->stop();
            poll->deleteLater();
        }
    });
    poll->start();
}

// Runs action on the next modal widget of type T (a dialog opened from inside another one included) that
// the filter, when given, takes; a modal widget of another type is passed over. Answers a flag that, once
// set, withdraws the answer if it has not run yet. The answer leaves the dialog to the action.
template <typename T>
std::shared_ptr<bool> AnswerModalOf(std::function<void(T *)> action, int timeoutMs = 20000,
                                    std::function<bool(T *)> filter = {})
{
    auto *poll = new QTimer(qApp);
    auto done = std::make_shared<bool>(false);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, done, clock, action, timeoutMs, filter] {
        if (*done || clock->elapsed() > timeoutMs) {
            poll->stop();
            poll->deleteLater();
            return;
        }
        if (auto *w = qobject_cast<T *>(QApplication::activeModalWidget());
            w && w->isVisible() && (!filter || filter(w))) {
            *done = true;
            poll->stop();
            poll->deleteLater();
            action(w);
        }
    });
    poll->start();
    return done;
}

// The key as the operator presses it: to the widget that has the focus in the dialog.
inline void PressKey(QWidget *dialog, int key)
{
    QWidget *target = dialog->focusWidget() ? dialog->focusWidget() : dialog;
    QTest::keyClick(target, Qt::Key(key));
}

inline void ClickButton(QWidget *dialog, const QString &objectName)
{
    if (auto *button = dialog->findChild<QPushButton *>(objectName))
        button->click();
}

// The window's close box.
inline void CloseBox(QWidget *dialog)
{
    dialog->close();
}

} // namespace zarvtest
