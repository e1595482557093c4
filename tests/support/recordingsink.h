#pragma once

// The message strip as a test sees it: every error and information text the code under test would have
// shown, in order. ZARV_TEST_VERBOSE=1 also prints the errors as they come.

#include "msgsink.h"

#include <QCursor>
#include <QGuiApplication>
#include <QStringList>

#include <cstdio>

class TRecordingSink final : public TMessageSink
{
public:
    void showError(const QString &text, int, bool) override
    {
        Errors << text;
        if (qEnvironmentVariableIsSet("ZARV_TEST_VERBOSE"))
            std::fprintf(stderr, "strip: %s\n", qPrintable(text));
    }
    void showInfo(const QString &text, bool, int) override { Infos << text; }
    // The wait notice of a long task, with the cursor the operator had while it showed.
    void showSystemInfo(const QString &text) override
    {
        SystemInfos << text;
        const QCursor *cursor = QGuiApplication::overrideCursor();
        CursorWhileNotice = cursor ? int(cursor->shape()) : -1;
    }
    void clearSystemInfo() override { ++Clears; }
    QStringList Errors;
    QStringList Infos;
    QStringList SystemInfos;
    int Clears = 0; // times the wait notice was taken away
    int CursorWhileNotice = -1;
};
