#pragma once

// The settings store: one in-memory copy of QUENDRIX.INI per program, typed read routines that write
// missing defaults back, write routines that flush at once, and the registry behind the $ path macros.

#include "inicopy.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

using TColor = qint32; // Delphi layout 0x00BBGGRR: 255 is red

struct TRect
{
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    bool operator==(const TRect &) const = default;
};

// The program's copy of the settings file; null while closed.
extern std::unique_ptr<TIniCopy> ProgramIni;
extern QString IniFileName;

// Hook for the merge of a pending update file; programs that merge set it before start-up.
using TUpdateMerge = void (*)();
void SetIniOpenMerge(TUpdateMerge merge);

bool IniOpen();
bool IniClose();

// Collects the flushes of ProgramIni into one write of the file: between IniBeginBatch and the matching
// IniEndBatch the write-backs of the read routines and the write routines change only the copy, and the
// outermost IniEndBatch writes the file once (when anything changed). The file then holds exactly what the
// single flushes would have left. Batches nest. IniClose inside a batch closes at the outermost end: that
// end writes what is pending (once, whatever closed meanwhile), then frees the copy, so the next routine
// reads the file anew, unless a routine opened the store again after the close (the copy then stays open,
// as the copy read anew would have); a failed write there is reported as IniClose reports it.
// IniEndBatch returns false when its write failed, true otherwise.
void IniBeginBatch();
bool IniEndBatch();
bool IniBatchActive();
// Runs action once the outermost batch has written the file, or at once when no batch is open: a message
// box at start waits for a person, and the start's settings must be in the file before it does.
void IniAfterBatch(std::function<void()> action);

// The scoped form: one group of settings writes, e.g. the settings a window saves when it closes.
class TIniBatch
{
public:
    TIniBatch() { IniBeginBatch(); }
    ~TIniBatch() { IniEndBatch(); }
    TIniBatch(const TIniBatch &) = delete;
    TIniBatch &operator=(const TIniBatch &) = delete;
};

QString IniReadString(const QString &section, const QString &key, const QString &def, quint16 tag = 0);
QString IniReadPath(const QString &section, const QString &key, const QString &def, quint16 tag = 0,
                    bool createFolder = false);
QString IniReadExpanded(const QString &section, const QString &key, const QString &def, quint16 tag = 0);
int IniReadInteger(const QString &section, const QString &key, int def, quint16 tag = 0);
TColor IniReadColor(const QString &section, const QString &key, TColor def, quint16 tag = 0);
bool IniReadBool(const QString &section, const QString &key, bool def, quint16 tag = 0);
double IniReadFloat(const QString &section, const QString &key, double def, quint16 tag = 0);
TRect IniReadRect(const QString &section, const QString &key);
TRect ReadFormBounds(const QString &formName);

bool IniWriteString(const QString &section, const QString &key, const QString &text);
bool IniWriteInteger(const QString &section, const QString &key, int value);
bool IniWriteColor(const QString &section, const QString &key, TColor value);
bool IniWriteBool(const QString &section, const QString &key, bool value);
bool IniWriteFloat(const QString &section, const QString &key, int decimals, double value);
void IniWriteRect(const QString &section, const QString &key, const TRect &rect);
void WriteFormBounds(const QString &formName, const TRect &rect);

QString IniReadStringFrom(TIniCopy *ini, const QString &section, const QString &key, const QString &def);
int IniReadIntegerFrom(TIniCopy *ini, const QString &section, const QString &key, int def);

// Colours
QString ColorToText(TColor color);
bool TextToColor(const QString &text, TColor &color);

// Registry and macros
struct TVarObject
{
    QVariant Value;
    quint8 FromIni = 0;
    quint16 Tag = 0;
};
void SetVariable(const QString &name, const QVariant &value, quint8 flag, quint16 tag);
void RegisterIniValue(const QString &section, const QString &key, const QVariant &value, quint16 tag);
const TVarObject *FindVariable(const QString &name);
int VariableCount();
bool ExpandPathMacros(QString &text);
QString ExpandPath(const QString &text);
QString Translate(const QString &text);

struct TPersonal
{
    QString Name;
    QString Fullname;
    QString Profil;
    QStringList List;
};
extern TPersonal Personal;

void SettingsStoreInit();
void SettingsStoreDone();
