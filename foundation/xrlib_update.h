#pragma once

// The settings update file: Configpath/UPDATE.INI holds commands (erase a section, delete or rename a key,
// set keys) that a program applies to the settings file when it finds the file. Applied updates are kept
// as UPDATES/Update_NNN.INI (001 to 999, gaps filled first).
//
// An update is applied exactly once, also when several programs find it at the same moment: the file is
// first renamed to its archive name, which only one program can win; the winner applies it from there and
// writes the settings file once. When that write fails, the update goes back to UPDATE.INI and waits for
// the next start. Where the folder takes no archive (no write rights), the update is applied from where it
// lies, once per run, and a notice asks for its removal.

#include <QStringList>

class TIniCopy;

void ApplyIniUpdate();

// The commands of an update file's lines applied to a settings copy (nothing is written).
void ApplyIniUpdateLines(TIniCopy &ini, const QStringList &lines);

// Installs the merge as the settings store's open hook: at every IniOpen with failures reported in a
// message box (client, administration program), or once, at the first IniOpen of the start-up, with
// failures passed over in silence (evaluation program).
void InstallIniUpdateMerge(bool onEveryOpen);
// Forgets which notices this run has shown and which update it gave up on (both hold for one program run).
void ResetIniUpdateNotices();
