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

// Shows start-up and settings messages in real message boxes.
void InstallWidgetMessageBoxes();
