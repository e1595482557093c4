/*
 * Hands chosen keys pressed anywhere in one window to a callback. An application-wide event filter
 * is installed on construction and removed on destruction, and it catches those keys while the
 * answering callback returns true.
 */
#include "formkeys.h"

#include <QApplication>
#include <QKeyEvent>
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
    // Accepting the override claims the key before a shortcut can take it, so the key then comes
    // again as a KeyPress.
    if (type == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    return m_onKeyDown(key);
}
