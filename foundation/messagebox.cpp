/*
 * Every message box goes through one handler pointer, which starts at a handler that prints the
 * text to stderr and answers by itself; installing a handler replaces it, and null puts the stderr
 * one back.
 */
#include "messagebox.h"

#include <cstdio>

namespace {

class StderrHandler final : public TMessageBoxHandler
{
public:
    TMsgResult show(const QString &text, TMsgIcon, TMsgButtons buttons) override
    {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        // An abort-or-ignore question is answered Abort, so nothing goes on unasked; this handler
        // never answers Ignore.
        return buttons == TMsgButtons::AbortIgnore ? TMsgResult::Abort : TMsgResult::Ok;
    }
};

StderrHandler g_default;
TMessageBoxHandler *g_handler = &g_default;

} // namespace

TMessageBoxHandler &MessageBoxHandler() { return *g_handler; }
void SetMessageBoxHandler(TMessageBoxHandler *handler) { g_handler = handler ? handler : &g_default; }

TMsgResult ShowMessageBox(const QString &text, TMsgIcon icon, TMsgButtons buttons)
{
    return g_handler->show(text, icon, buttons);
}
