#pragma once

// The message strip is a window of the widget library; the libraries without widgets (database, client
// core) report through these four routines, which reach the strip once the program has installed it.
// Without a strip the message is only logged, with the category the strip would use.

#include <QString>

class TMessageSink
{
public:
    virtual ~TMessageSink() = default;
    virtual void showError(const QString &text, int positionType, bool noAutoHide) = 0;
    virtual void showInfo(const QString &text, bool stayOnTop, int positionType) = 0;
    virtual void showSystemInfo(const QString &text) = 0;
    virtual void clearSystemInfo() = 0;
};

void SetMessageSink(TMessageSink *sink); // nullptr: log only
TMessageSink *MessageSink();

void ShowError(const QString &text, int positionType = 0, bool noAutoHide = false);
void ShowInfo(const QString &text, bool stayOnTop = false, int positionType = 0);
void ShowSystemInfo(const QString &text);
void ClearSystemInfo();
