#pragma once

// A program folder in a temporary directory with the foundation's start-up run on it: the paths, the
// settings file and the globals are those of a real program start, and the message boxes are answered
// by the test and recorded.

#include "messagebox.h"
#include "xrlib_str.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>

struct TRecordedBox
{
    QString Text;
    TMsgIcon Icon;
    TMsgButtons Buttons;
};

class TRecordingBoxes final : public TMessageBoxHandler
{
public:
    TMsgResult show(const QString &text, TMsgIcon icon, TMsgButtons buttons) override;
    QList<TRecordedBox> Boxes;
    TMsgResult AbortIgnoreAnswer = TMsgResult::Ignore;
    QStringList texts() const;
};

class TStartupFixture
{
public:
    TStartupFixture();
    ~TStartupFixture();

    // The folder that plays the program folder (the current folder at start).
    QString appPath() const { return m_appPath; }
    QString configPath() const { return m_appPath + QStringLiteral("/Config"); }
    QString iniPath() const { return configPath() + QStringLiteral("/QUENDRIX.INI"); }
    // Writes QUENDRIX.INI with the given content (Windows-1252, as given otherwise).
    void writeIni(const QByteArray &content);
    QByteArray readIni() const;

    // Runs the start-up sequence as the named program ("ZARVClient" ...); false when it ended the program.
    bool start(const QString &programName = QStringLiteral("ZARVClient"), const QStringList &arguments = {},
               TNameRule rule = TNameRule::Standard);
    // Puts every global of the foundation back to its state before any start-up.
    static void resetGlobals();

    TRecordingBoxes Boxes;

private:
    QTemporaryDir m_dir;
    QString m_appPath;
};
