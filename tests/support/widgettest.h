#pragma once

// What the widget tests share: the application object, the bounded wait, the recorded message strip and
// readable test values. Each lives in a header of its own; this one gathers them, with the one way to
// bring a window up for keys.

#include "recordingsink.h"
#include "screenshot.h"
#include "testapp.h"
#include "testprint.h"
#include "testwait.h"

#include <QWidget>
#include <QtTest/QTest>

// Shows the window and makes it the active one, so that key events reach it as the operator's would;
// false when it never became active.
inline bool ShowActive(QWidget *w)
{
    w->show();
    w->activateWindow();
    return QTest::qWaitForWindowActive(w);
}
