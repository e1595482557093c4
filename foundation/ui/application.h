#pragma once

#include <QApplication>

// The application object of the three programs: an exception that no handler caught is shown in the
// standard message box and the program goes on, instead of ending in the middle of a test run.
class TZarvApplication : public QApplication
{
public:
    TZarvApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

// Shows every hint for the given time (the Hintdauer setting) instead of Qt's length-based time.
void InstallHintDuration(int milliseconds);

// SIGTERM and SIGINT end the program exactly as the operator closing its main window would: from the
// event loop, an open modal dialog is cancelled first, then the main window is closed, so its close
// handlers run (window settings, files, database), and the event loop ends. Called again after the first
// database connection: the Firebird engine puts handlers of its own on these signals, which shut the
// engine down and leave the program running without its database.
void InstallTerminationHandler();
// What the handler does, for the signal's way in and for tests.
void EndAsIfClosedByOperator(int attempt = 0);

// The main window the handler closes. The shared program start notes the first plain window a program
// shows; a program with more than one may name it.
void SetTerminationWindow(QWidget *window);
QWidget *TerminationWindow();
void NoteWindowsBeforeProgram();
void NoteProgramMainWindow();

// Shows start-up and settings messages in real message boxes.
void InstallWidgetMessageBoxes();
