/*
 * Provides two event filters for a main window, both children of that window. TFormKeys watches
 * the whole application and passes the listed keys, pressed anywhere in its window, to a callback.
 * TFormActivation watches the window and runs its handler on each activation, and once after the
 * first showing if no activation has run by then.
 */
#include "formevents.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

TFormKeys::TFormKeys(QWidget *window, QList<int> keys, std::function<bool(int key)> onKeyDown,
                     std::function<bool()> answering)
    : QObject(window), m_window(window), m_keys(std::move(keys)), m_onKeyDown(std::move(onKeyDown)),
      m_answering(std::move(answering))
{
    qApp->installEventFilter(this);
}

TFormKeys::~TFormKeys()
{
    qApp->removeEventFilter(this);
}

bool TFormKeys::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
        return false;
    auto *w = qobject_cast<QWidget *>(watched);
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (!w || w->window() != m_window || !m_keys.contains(key) || !m_answering())
        return false;
    if (type == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt deliver the key as a key press. Returning true keeps it
        // from a shortcut in this round.
        event->accept();
        return true;
    }
    // When the callback returns false, the key goes on to the focused widget.
    return m_onKeyDown(key);
}

TFormActivation::TFormActivation(QWidget *window, std::function<void()> onActivate,
                                 std::function<bool()> firstPending)
    : QObject(window), m_window(window), m_onActivate(std::move(onActivate)),
      m_firstPending(std::move(firstPending))
{
    window->installEventFilter(this);
}

bool TFormActivation::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return false;
    if (event->type() == QEvent::Show) {
        // The test is deferred until the Show has been handled. An activation that arrived in
        // between has already cleared firstPending, so the handler does not run twice.
        QTimer::singleShot(0, this, [this] {
            if (m_firstPending())
                m_onActivate();
        });
    } else if (event->type() == QEvent::ActivationChange && m_window->isActiveWindow()) {
        m_onActivate();
    }
    // Events are never consumed; the window handles them as usual.
    return false;
}
