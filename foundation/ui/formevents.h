#pragma once

// What the main windows of the programs take from their window beyond Qt's own handlers: the keys they
// answer wherever the focus is, and the activation handler.

// Keys a main window answers wherever the focus is inside it (End, the F keys of its tabs), before the
// focused editor can take them. The filter sits on the application, so it sees the key whichever child
// has the focus, and claims the key in its shortcut round, so that it arrives as a key press even in an
// editor that wants it (a line edit's End).

#include <QList>
#include <QObject>

#include <functional>

class QWidget;

class TFormKeys : public QObject
{
public:
    // keys: the keys the window answers; onKeyDown: answers one of them, true when it did (it guards its
    // own errors); answering: false once the window is closing, when the keys go to the widgets again.
    TFormKeys(QWidget *window, QList<int> keys, std::function<bool(int key)> onKeyDown,
              std::function<bool()> answering);
    ~TFormKeys() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
    QList<int> m_keys;
    std::function<bool(int)> m_onKeyDown;
    std::function<bool()> m_answering;
};

// A window's activation handler: it runs each time the window becomes the active window, and once after
// its first showing while the window has had no activation yet, since platforms without a window
// manager never activate a window.
class TFormActivation : public QObject
{
public:
    // onActivate guards its own errors; firstPending: true until the window's first activation ran.
    TFormActivation(QWidget *window, std::function<void()> onActivate, std::function<bool()> firstPending);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
    std::function<void()> m_onActivate;
    std::function<bool()> m_firstPending;
};
