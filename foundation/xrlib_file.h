#pragma once

// Two file routines of the house library: ForceDeleteFile, which deletes a file in up to six escalating
// steps and tells the operator about every failed attempt, and LzCopyFile, a copy that also expands files
// compressed in the Windows LZ ("SZDD") format. Both expand the $ macros of the settings store first.
//
// The notices and the confirmation are dialogs of the widget library; this library has no widgets, so the
// program installs them (InstallFileDialogs in the dialog unit). Without them a notice is only logged
// and a confirmation is refused, so nothing is ever deleted unasked.

#include <QByteArray>
#include <QString>

#include <functional>

struct TFileDialogs
{
    std::function<void(const QString &text)> Notice;        // a modal notice; "<BR>" breaks the line
    std::function<bool(const QString &path)> ConfirmDelete; // true: delete the file for good
};
void SetFileDialogs(const TFileDialogs &dialogs);
// Shows a notice through the installed dialogs (or only logs it).
void FileNotice(const QString &text);

// The attribute word of a file as Windows would give it, mapped onto this platform: 1 read-only (the
// owner write bit is missing), 2 hidden (a leading dot), 4 system (never), 16 folder, 128 normal (none of
// the others), 1024 a symbolic link. A path that does not exist gives 0xFFFF, as the Windows call cut to
// 16 bits does.
quint16 FileAttributes(const QString &path);
// True when entries of the folder can be created, renamed and removed. The superuser may do so in any
// folder; the write bits still count for him, so a folder made read-only protects its files from every
// program of the system.
bool FolderWritable(const QString &folder);

bool ForceDeleteFile(const QString &path);
bool LzCopyFile(const QString &source, const QString &destination);

// The SZDD expansion on its own: false when the data is not in that format or is cut short.
bool IsSzddData(const QByteArray &data);
bool ExpandSzdd(const QByteArray &data, QByteArray &expanded);
