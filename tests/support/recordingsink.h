#pragma once

// The message strip as a test sees it: every error and information text the code under test would have
// shown, in order. ZARV_TEST_VERBOSE=1 also prints the errors as they come.

#include "msgsink.h"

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
    void showSystemInfo(const QString &) override {}
    void clearSystemInfo() override {}
    QStringList Errors;
    QStringList Infos;
};
