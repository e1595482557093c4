#pragma once

// The one application object of a test program: made on first use, never destroyed (a QApplication that
// static destruction ends outlives parts of Qt it needs). GoogleTest's main makes none, and sockets,
// timers, processes and widgets all need one.

#include <QCoreApplication>

enum class TTestAppKind
{
    Widgets, // a QApplication; the tests run it on the offscreen platform
    Core     // a QCoreApplication for tests without widgets
};

// Answers the application object, making it of the given kind when there is none yet. Asking for widgets
// after a core application was made is a fault of the test and ends it.
QCoreApplication *TestApp(TTestAppKind kind = TTestAppKind::Widgets);

// Fixtures inherit this first, so that the application exists before their widget members are made.
struct TTestAppInit
{
    explicit TTestAppInit(TTestAppKind kind = TTestAppKind::Widgets) { TestApp(kind); }
};
