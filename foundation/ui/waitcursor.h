#pragma once

// The wait cursor for as long as the guard lives: while a window waits for the database (a row another
// program holds, a long delete), the operator sees that it works. Nothing without a widget application.

#include <QApplication>
#include <QGuiApplication>

class TWaitCursor
{
public:
    TWaitCursor() : m_on(qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr)
    {
        if (m_on)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~TWaitCursor()
    {
        if (m_on)
            QGuiApplication::restoreOverrideCursor();
    }
    TWaitCursor(const TWaitCursor &) = delete;
    TWaitCursor &operator=(const TWaitCursor &) = delete;

private:
    bool m_on;
};
