#pragma once

// Shared by the widget tests: one application object per test program, bounded waits that keep the event
// loop running, and a message sink that records what the strip would have shown.

#include "msgsink.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <functional>

inline QApplication *WidgetTestApp()
{
    static int argc = 1;
    static char name[] = "ZARVClient";
    static char *argv[] = {name, nullptr};
    static QApplication *app = new QApplication(argc, argv);
    return app;
}

// Runs the event loop until the condition holds or the time is up; answers the condition.
inline bool WaitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

class TRecordingSink final : public TMessageSink
{
public:
    void showError(const QString &text, int, bool) override { Errors << text; }
    void showInfo(const QString &text, bool, int) override { Infos << text; }
    void showSystemInfo(const QString &) override {}
    void clearSystemInfo() override {}
    QStringList Errors;
    QStringList Infos;
};
