#include "programstart.h"

#include "application.h"
#include "messagebox.h"
#include "xrlib_eingabe.h"
#include "xrlib_ini.h"
#include "xrlib_keyboard.h"
#include "xrlib_log.h"
#include "xrlib_msg.h"
#include "xrlib_update.h"

#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QTranslator>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// For unattended runs (tests, demo under Xvfb): ZARV_MESSAGEBOX_ANSWER=Ignore|Abort answers the start-up
// boxes without a person and prints them to stderr.
class FixedAnswerBoxes final : public TMessageBoxHandler
{
public:
    explicit FixedAnswerBoxes(TMsgResult answer) : m_answer(answer) {}
    TMsgResult show(const QString &text, TMsgIcon, TMsgButtons buttons) override
    {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return buttons == TMsgButtons::AbortIgnore ? m_answer : TMsgResult::Ok;
    }

private:
    TMsgResult m_answer;
};

} // namespace

int RunZarvProgram(int argc, char **argv, const TProgramSpec &spec,
                   const std::function<void()> &createWindows)
{
    TZarvApplication app(argc, argv);

    const QByteArray fixed = qgetenv("ZARV_MESSAGEBOX_ANSWER");
    static FixedAnswerBoxes ignoreBoxes(TMsgResult::Ignore);
    static FixedAnswerBoxes abortBoxes(TMsgResult::Abort);
    if (fixed.compare("Ignore", Qt::CaseInsensitive) == 0)
        SetMessageBoxHandler(&ignoreBoxes);
    else if (!fixed.isEmpty())
        SetMessageBoxHandler(&abortBoxes);
    else
        InstallWidgetMessageBoxes();

    // German texts of Qt's own dialogs and buttons.
    static QTranslator qtGerman;
    if (qtGerman.load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"),
                      QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtGerman);

    // Arial is not on this platform; Liberation Sans has the same metrics.
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(13);
    app.setFont(font);

    SetNameRule(spec.NameRule);
    SettingsStoreInit();
    // Unattended runs have nobody to answer a notice: the file helpers then only log theirs.
    if (fixed.isEmpty())
        InstallFileDialogs();
    InstallKeyboard();
    InstallIniUpdateMerge(spec.MergeUpdateOnEveryOpen);

    TStartupSpec startup;
    startup.ExecutablePath = QCoreApplication::applicationFilePath();
    startup.Arguments = QCoreApplication::arguments().mid(1);
    startup.ClosingText = spec.ClosingText;
    startup.MergeUpdateOnEveryOpen = spec.MergeUpdateOnEveryOpen;
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        startup.ScreenWidth = screen->availableGeometry().width();
        startup.ScreenHeight = screen->availableGeometry().height();
    }
    // Every setting the start reads is written back with its default: the start-up sequence, the
    // message strip, the windows and the data module write the file once, when the windows stand.
    IniBeginBatch();
    if (!XRInitStartup(startup)) {
        IniEndBatch();
        XRInitShutdown();
        SettingsStoreDone();
        return 0;
    }

    InstallHintDuration(Hintdauer);
    InstallMessageStrip();
    InstallTerminationHandler();
    NoteWindowsBeforeProgram();
    createWindows();
    NoteProgramMainWindow();
    IniEndBatch();
    InstallTerminationHandler(); // again: a database connection made by the windows replaced it
    const int rc = app.exec();

    DestroyMessageStrip();
    XRInitShutdown();
    SettingsStoreDone();
    CloseLogFile();
    // Everything of ours is written now. What is left is the release of the database connections with
    // the application object, and the embedded engine has been seen to hang in it for good: a process
    // that is still there after a few seconds ends without waiting for it, so that it never holds its
    // single-instance lock and its database files after the operator ended it.
    std::thread([rc] {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        std::_Exit(rc);
    }).detach();
    return rc;
}
