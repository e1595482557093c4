#pragma once

// The shared start of the three programs: the application object, the start-up sequence, German Qt texts,
// the message boxes, the message strip, then the program's own windows and the event loop.

#include "xrinit.h"
#include "xrlib_str.h"

#include <QString>

#include <functional>

class QWidget;

struct TProgramSpec
{
    TNameRule NameRule = TNameRule::Standard;
    QString ClosingText;                // " ©quendrix elektronik)" or " quendrix elektronik)"
    bool MergeUpdateOnEveryOpen = true; // client and administration program
};

// Creates the application, runs the start-up sequence and, when it lets the program go on, calls
// createWindows (which creates and shows the main window and anything after it), then runs the event
// loop. Returns the process exit code.
int RunZarvProgram(int argc, char **argv, const TProgramSpec &spec,
                   const std::function<void()> &createWindows);

// The look the three programs share (font, the grey of disabled texts); RunZarvProgram applies it.
void ApplyProgramLook();

// For the start-up benchmarks: with ZARV_REPORT_START=1 prints "first paint <ns>" (CLOCK_MONOTONIC) and the
// settings-file writes so far to stderr when the window's first paint begins, and "first frame <ns>" once
// that paint, its children's included, is done; with ZARV_END_AFTER_FIRST_PAINT=1 it then prints
// "ende <ns>" and calls end (the window's normal end). Does nothing without ZARV_REPORT_START.
void ArmFirstPaintReport(QWidget *window, const std::function<void()> &end);

// For demonstrations and reviews without a person at the screen: with ZARV_SCREENSHOT=<file.png> the
// window is grabbed into that file after ZARV_SCREENSHOT_AFTER seconds (default defaultSeconds), and
// with ZARV_END_AFTER_SCREENSHOT=1 endSequence runs next (the program's normal end). Nothing without
// ZARV_SCREENSHOT; nothing once the window is gone.
void ArmScreenshot(QWidget *window, int defaultSeconds, std::function<void()> endSequence);

