#pragma once

// The message boxes of the start-up and of the settings store go through one replaceable handler, so a
// program shows real boxes and a test answers them without a person.

#include <QString>

enum class TMsgIcon { None, Question, Information, Warning };
enum class TMsgButtons { Ok, AbortIgnore };
enum class TMsgResult { Ok, Abort, Ignore };

class TMessageBoxHandler
{
public:
    virtual ~TMessageBoxHandler() = default;
    virtual TMsgResult show(const QString &text, TMsgIcon icon, TMsgButtons buttons) = 0;
};

// The installed handler; without one, the text goes to stderr and Abort/Ok is the answer.
TMessageBoxHandler &MessageBoxHandler();
void SetMessageBoxHandler(TMessageBoxHandler *handler); // nullptr restores the default
TMsgResult ShowMessageBox(const QString &text, TMsgIcon icon, TMsgButtons buttons = TMsgButtons::Ok);
