#pragma once

// Where the system lets an error go (a timer tick, a socket event, a handler whose failure must not stop
// the program), it goes through here, so that a swallowed fault can still be found: its text is written
// into the daily log with the category "ErrInfo", once per distinct text, so that an error repeated every
// tick does not fill the log.

#include <QString>

#include <utility>

// Where a swallowed error is reported. The log's own code cannot report into the log whose failure it
// is handling: it reports on the standard error channel instead.
enum class TErrTarget
{
    Log,
    StdErr,
};

// The text of the exception being handled: what() for a standard exception, "Unbekannter Fehler" for any
// other. Only inside a catch block.
QString CurrentErrorText();

// Reports the exception being handled (only inside a catch block) as "<where>: <text>". Never raises.
void NoteSwallowedError(const char *where, TErrTarget target = TErrTarget::Log) noexcept;

// Runs f; an exception out of it is reported as above and goes no further. True when f ended normally.
template <typename F> bool SwallowErrors(const char *where, F &&f) noexcept
{
    try {
        std::forward<F>(f)();
        return true;
    } catch (...) {
        NoteSwallowedError(where);
        return false;
    }
}

// The distinct texts remembered, and the longest part of a text that counts: past the limit the oldest
// are forgotten (and would be reported again), so a flood of different errors cannot eat the memory.
constexpr int SwallowedTextLimit = 1000;
constexpr int SwallowedTextChars = 500;

// Forgets the texts reported so far (a test's fresh start).
void ResetSwallowedErrors();
