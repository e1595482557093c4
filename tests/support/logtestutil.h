#pragma once

// Shared by the log tests and the message-strip tests that read the log: a temporary CommonAppPath with a
// settings file, a clock the test turns, and readers of the log files as the operator would see them.

#include "testprint.h"
#include "xrinit.h"
#include "xrlib_ini.h"
#include "xrlib_log.h"
#include "xrlib_str.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

struct TLogScene
{
    QTemporaryDir tmp;
    QString folder;
    QDateTime now{QDate(2024, 3, 5), QTime(10, 0, 0, 123)};

    TLogScene()
    {
        folder = tmp.path() + QStringLiteral("/CommonApp");
        QDir().mkpath(folder);
        CommonAppPath = folder;
        AppName = QStringLiteral("TESTPROG");
        COM_Logging = true;
        ProgramClosing = false;
        IniClose();
        IniFileName = tmp.path() + QStringLiteral("/QUENDRIX.INI");
        writeFile(IniFileName, "[PROGRAMM]\r\nCOM_Logging=true\r\nFehlermeldezeit=2000\r\n");
        SetLogClock(clock());
    }
    ~TLogScene()
    {
        CloseLogFile();
        SetLogClock({});
        ProgramClosing = false;
        IniClose();
    }

    TLogClock clock()
    {
        return [this] { return now; };
    }
    QString logPath(const QString &date, const QString &base = QStringLiteral("TESTPROG")) const
    {
        return folder + QLatin1Char('/') + base + QLatin1Char('_') + date + QStringLiteral(".Log");
    }
    QString snapshotPath(const QString &date, const QString &base = QStringLiteral("TESTPROG")) const
    {
        return folder + QLatin1Char('/') + base + QStringLiteral("_Quendrix_") + date +
               QStringLiteral(".ini");
    }
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    static QByteArray readBytes(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return f.readAll();
    }
    // The lines without their CR LF; a line ending in LF alone would show up as a line with a CR.
    static QStringList lines(const QString &path)
    {
        const QByteArray bytes = readBytes(path);
        QStringList out;
        for (const QByteArray &line : bytes.split('\n')) {
            if (line.isEmpty())
                continue;
            out << FromCp1252(line.endsWith('\r') ? line.chopped(1) : line + QByteArray("<no CR>"));
        }
        return out;
    }
};
