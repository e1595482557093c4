/*
 * Errors, infos and system infos go to the installed sink; with none, and unless the program is
 * closing, the text is logged under "ErrInfo", "Info" or "SysInfo" instead, with each "<BR>"
 * turned into CR LF.
 */
#include "msgsink.h"

#include "xrinit.h"
#include "xrlib_log.h"
#include "xrlib_str.h"

namespace {
TMessageSink *g_sink = nullptr;

QString withLineBreaks(const QString &text) { return ReplaceAllText(text, QStringLiteral("<BR>"), QStringLiteral("\r\n")); }
} // namespace

void SetMessageSink(TMessageSink *sink) { g_sink = sink; }
TMessageSink *MessageSink() { return g_sink; }

void ShowError(const QString &text, int positionType, bool noAutoHide)
{
    if (g_sink)
        g_sink->showError(text, positionType, noAutoHide);
    else if (!ProgramClosing)
        WriteLog(QStringLiteral("ErrInfo"), withLineBreaks(text));
}

void ShowInfo(const QString &text, bool stayOnTop, int positionType)
{
    if (g_sink)
        g_sink->showInfo(text, stayOnTop, positionType);
    else if (!ProgramClosing)
        WriteLog(QStringLiteral("Info"), withLineBreaks(text));
}

void ShowSystemInfo(const QString &text)
{
    if (g_sink)
        g_sink->showSystemInfo(text);
    else if (!ProgramClosing)
        WriteLog(QStringLiteral("SysInfo"), withLineBreaks(text));
}

void ClearSystemInfo()
{
    // Without a sink there is nothing shown to clear, so nothing is logged either.
    if (g_sink)
        g_sink->clearSystemInfo();
}
