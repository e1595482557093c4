#pragma once

// The one bounded wait of the tests: the event loop keeps running (timers, sockets, window events) until
// the condition holds or the time is up. The condition is looked at after every batch of events, and
// between batches the wait sleeps in the event dispatcher, not in a busy loop.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

// True as soon as the condition holds; false when it still does not hold after timeoutMs.
inline bool WaitUntil(const std::function<bool()> &condition, int timeoutMs = 3000)
{
    const QDeadlineTimer deadline(timeoutMs);
    // Wakes the dispatcher now and then, so that a round without events still ends.
    QTimer wake;
    wake.start(10);
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Runs the event loop for this long, whatever happens: where a test must show that nothing arrives.
inline void SpinEvents(int ms)
{
    WaitUntil([] { return false; }, ms);
}
