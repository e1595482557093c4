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

// SIGTERM and SIGINT end the program through its event loop (closing flag set, windows and database closed
// in order). Called again after the first database connection: the Firebird engine puts handlers of its
// own on these signals, which shut the engine down and leave the program running without its database.
void InstallTerminationHandler();

// Shows start-up and settings messages in real message boxes.
void InstallWidgetMessageBoxes();
