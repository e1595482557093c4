#pragma once

// The chart tests need a widget application; gtest_main does not make one.

#include <QApplication>

inline QApplication *chartTestApp()
{
    static int argc = 1;
    static char name[] = "charttests";
    static char *argv[] = {name, nullptr};
    static QApplication *app = new QApplication(argc, argv);
    return app;
}

// Fixtures inherit this first, so the application exists before their widget members.
struct ChartTestAppInit
{
    ChartTestAppInit() { chartTestApp(); }
};
