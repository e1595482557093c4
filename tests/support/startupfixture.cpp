/*
 * Runs the foundation's start-up against a fresh temporary program folder. The constructor resets
 * the globals, creates <temp>/ZARV/Bin and routes message boxes to Boxes. start() sets the name
 * rule and the settings store, then runs XRInitStartup with every path inside that folder. The
 * destructor detaches the handler, shuts down and resets the globals again, so the next test
 * begins from the same state. TRecordingBoxes keeps every box shown and answers it without a user.
 */
#include "startupfixture.h"

#include "xrinit.h"
#include "xrlib_ini.h"
#include "xrlib_str.h"

#include <QDir>
#include <QFile>

TMsgResult TRecordingBoxes::show(const QString &text, TMsgIcon icon, TMsgButtons buttons)
{
    Boxes.append(TRecordedBox{text, icon, buttons});
    // AbortIgnore boxes get the answer the test put in AbortIgnoreAnswer, which is Ignore unless
    // changed. Every other box is answered Ok.
    return buttons == TMsgButtons::AbortIgnore ? AbortIgnoreAnswer : TMsgResult::Ok;
}

QStringList TRecordingBoxes::texts() const
{
    QStringList out;
    for (const auto &b : Boxes)
        out << b.Text;
    return out;
}

TStartupFixture::TStartupFixture()
{
    resetGlobals();
    m_appPath = m_dir.path() + QStringLiteral("/ZARV/Bin");
    // mkpath creates ZARV and Bin in one call.
    QDir().mkpath(m_appPath);
    SetMessageBoxHandler(&Boxes);
}

TStartupFixture::~TStartupFixture()
{
    // The handler points at Boxes, a member destroyed after this body, so it is detached before
    // anything else.
    SetMessageBoxHandler(nullptr);
    XRInitShutdown();
    resetGlobals();
}

void TStartupFixture::writeIni(const QByteArray &content)
{
    QDir().mkpath(configPath());
    QFile f(iniPath());
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(content);
}

QByteArray TStartupFixture::readIni() const
{
    QFile f(iniPath());
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

bool TStartupFixture::start(const QString &programName, const QStringList &arguments, TNameRule rule)
{
    SetNameRule(rule);
    SettingsStoreInit();
    TStartupSpec spec;
    spec.ExecutablePath = m_appPath + QLatin1Char('/') + programName;
    spec.Arguments = arguments;
    spec.ClosingText = rule == TNameRule::Evaluation ? QStringLiteral(" quendrix elektronik)")
                                                     : QStringLiteral(" ©quendrix elektronik)");
    spec.CurrentFolder = m_appPath;
    // The lock folder also lies in the temporary directory, so parallel fixtures do not share it.
    spec.LockFolder = m_dir.path() + QStringLiteral("/lock");
    return XRInitStartup(spec);
}

void TStartupFixture::resetGlobals()
{
    // Shuts down any earlier start-up before the settings store and the program INI are dropped.
    XRInitShutdown();
    SettingsStoreDone();
    ProgramIni.reset();
    IniFileName.clear();
    ProgramClosing = false;
    SetNameRule(TNameRule::Standard);
    SetDecimalSeparator(QLatin1Char(','));
    SetListSeparator(QLatin1Char(';'));
    FailPassWords = {QStringLiteral("fail"), QStringLiteral("pass")};
    InaktivAktivWords = {QStringLiteral("inaktiv"), QStringLiteral("aktiv")};
    FalseTrueWords = {QStringLiteral("false"), QStringLiteral("true")};
    NeinJaWords = {QStringLiteral("nein"), QStringLiteral("ja")};
    AusEinWords = {QStringLiteral("aus"), QStringLiteral("ein")};
    Localized_Boolean = false;
}
