#pragma once

// The start-up sequence every program runs before its first window, the standard paths it sets and the
// two waits that keep processing events.

#include <QString>
#include <QStringList>

extern qint64 TicksPerMs;
extern double TicksPerUs;
extern bool ProgramClosing;
extern bool DevelopmentMode;
extern QString AppName;
extern QString AppPath;
extern QString XRSOFTPath;
extern QString Configpath;

extern QString Datapath;
extern QString Exportpath;
extern QString CommonfilePath;
extern QString CommonAppPath;
extern QString Reportspath;
extern QString Scriptspath;
extern QString Temppath;
extern QString Defaultspath;
extern QString Resourcepath;
extern QString Ramdiskpath;
extern QString Archivpath;

extern bool DebugModus;
extern bool DebugSQL;
extern bool COM_Logging;
extern int Hintdauer;
extern QString Produkinfo;
extern QStringList ExternalPrograms;

extern bool KeyboardEnabled;
extern QString MainKeyboardLayout;
extern QString AltKeyboardLayout;

// What differs between the three programs' start-up.
struct TStartupSpec
{
    QString ExecutablePath;        // full path and name of the executable
    QStringList Arguments;         // command-line parameters, without the program name
    QString ClosingText;           // end of Produkinfo, e.g. " ©quendrix elektronik)"
    bool MergeUpdateOnEveryOpen = true; // client and administration program
    QString CurrentFolder;         // empty: the process's current folder
    QString LockFolder;            // empty: the per-user runtime folder
    int ScreenWidth = 0;           // work area of the screen at start (the program start fills them)
    int ScreenHeight = 0;
};

// Runs the sequence; false when the program must end now (exit code 0).
bool XRInitStartup(const TStartupSpec &spec);
void XRInitShutdown();
bool IsIdeRunning();
void InitPaths();
void ReadPathSetting(QString &target, const QString &key, const QString &def);
void WaitMicroseconds(double microseconds);
void DelayMs(quint16 milliseconds);

// Command-line parameters the program was started with (the log names its file by the first).
const QStringList &ProgramArguments();
// The product name and file version compiled into the build.
QString ProductName();
QString FileVersion();
