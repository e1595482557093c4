#pragma once

// The application object of the widget tests and a bounded wait that keeps the event loop running.

#include "logtestutil.h"

#include <QApplication>
#include <QElapsedTimer>

#include <functional>

inline QApplication &testApp()
{
    static int argc = 1;
    static char arg0[] = "foundation_ui_test";
    static char *argv[] = {arg0, nullptr};
    // Never destroyed: a QApplication that static destruction ends outlives parts of Qt it needs.
    static QApplication *app = new QApplication(argc, argv);
    return *app;
}

// True as soon as the condition holds; false when timeoutMs passed without it.
inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 3000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

inline std::vector<TLogItem> queuedLog()
{
    return LogFile ? LogFile->QueuedItems() : std::vector<TLogItem>{};
}
