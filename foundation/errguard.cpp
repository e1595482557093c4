#include "errguard.h"

#include "xrinit.h"
#include "xrlib_log.h"

#include <QMutex>
#include <QMutexLocker>
#include <QScopedValueRollback>

#include <cstdio>
#include <deque>
#include <exception>
#include <unordered_set>

namespace {

struct TSeenTexts
{
    QMutex Lock;
    std::unordered_set<QString> Texts;
    std::deque<QString> Order; // oldest first, for forgetting
};

TSeenTexts &seen()
{
    static TSeenTexts s;
    return s;
}

// True the first time the text comes (since it was last forgotten).
bool firstTime(const QString &text)
{
    TSeenTexts &s = seen();
    QMutexLocker lock(&s.Lock);
    if (!s.Texts.insert(text).second)
        return false;
    s.Order.push_back(text);
    while (s.Order.size() > size_t(SwallowedTextLimit)) {
        s.Texts.erase(s.Order.front());
        s.Order.pop_front();
    }
    return true;
}

// A report that itself fails, or an error raised while one is being reported, goes to the error channel:
// logging into the log from inside the log would only fail again.
thread_local bool t_reporting = false;

} // namespace

QString CurrentErrorText()
{
    try {
        throw;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unbekannter Fehler");
    }
}

void NoteSwallowedError(const char *where, TErrTarget target) noexcept
{
    // With logging off there is nowhere to report to; the text is not remembered either, so that it is
    // reported once logging is on (the settings that switch it are read after the first errors may come).
    if (target == TErrTarget::Log && !COM_Logging)
        return;
    try {
        QString text = QString::fromUtf8(where) + QStringLiteral(": ") + CurrentErrorText();
        if (text.size() > SwallowedTextChars) {
            text.truncate(SwallowedTextChars);
            if (text.back().isHighSurrogate())
                text.chop(1);
        }
        if (!firstTime(text))
            return;
        if (target == TErrTarget::Log && !t_reporting) {
            const QScopedValueRollback reporting(t_reporting, true);
            WriteLog(QStringLiteral("ErrInfo"), text);
            return;
        }
        std::fprintf(stderr, "ErrInfo: %s\n", text.toLocal8Bit().constData());
    } catch (...) {
        t_reporting = false;
        // Out of memory while reporting: nothing more can be done, and nothing may leave a noexcept guard.
    }
}

void ResetSwallowedErrors()
{
    TSeenTexts &s = seen();
    QMutexLocker lock(&s.Lock);
    s.Texts.clear();
    s.Order.clear();
}
