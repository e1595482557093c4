#include "programstart.h"

#include "application.h"
#include "messagebox.h"
#include "xrlib_eingabe.h"
#include "xrlib_ini.h"
#include "xrlib_keyboard.h"
#include "xrlib_log.h"
#include "xrlib_msg.h"
#include "xrlib_update.h"

#include "inicopy.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QPalette>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QTranslator>
#include <QWidget>

#include <QDate>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <unistd.h>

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

// The last resort at program end. Everything of ours ends in order and quickly; what no code of ours can
// bound is a library that never returns while it lets go of its resources (the database engine has done
// so). A program that is still there some seconds after its event loop ended would keep its
// single-instance lock and its database files for good and block the next start: this watch then notes
// it in the log and ends the process without waiting.
namespace endwatch {

constexpr int Seconds = 3;
std::atomic<int> ExitCode{0};
std::atomic<bool> LogClosed{false};
// Plain storage, never destroyed: the watch may fire while the process runs its static destructors.
char LogName[4096];

// The entry as the log writes its own, appended with system calls only: the log object may be gone, or
// may never have been made in a run that logged nothing.
void appendToLogFile(const char *text)
{
    if (!LogName[0])
        return;
    const int fd = ::open(LogName, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char line[512];
    const int n = std::snprintf(line, sizeof line, "%02d:%02d:%02d:000;SysInfo   ;%s\r\n", local.tm_hour,
                                local.tm_min, local.tm_sec, text);
    if (n > 0 && ::write(fd, line, size_t(std::min<int>(n, int(sizeof line) - 1))) < 0) {
        // Nothing more can be done for the log here.
    }
    ::close(fd);
}

void fire()
{
    char text[128];
    std::snprintf(text, sizeof text, "Programmende nach %d s nicht abgeschlossen, Prozess beendet", Seconds);
    std::fprintf(stderr, "%s\n", text);
    if (COM_Logging) {
        if (LogFile && !LogClosed.load()) {
            WriteLog(QStringLiteral("SysInfo"), QString::fromLatin1(text));
            CloseLogFile();
        } else {
            appendToLogFile(text);
        }
    }
    std::_Exit(ExitCode.load());
}

// The file the log writes today, named while every global still exists.
void noteLogName()
{
    const QString name = LogFile
                             ? LogFile->FileName()
                             : CommonAppPath + QLatin1Char('/') +
                                   TXRLogFile::MakeBaseName(AppName, ProgramArguments()) + QLatin1Char('_') +
                                   TXRLogFile::FormatDateText(QDate::currentDate()) + QStringLiteral(".Log");
    std::snprintf(LogName, sizeof LogName, "%s", QFile::encodeName(name).constData());
}

// Armed once, on the GUI thread when the event loop ends; it stays armed until the process is gone.
void arm()
{
    static std::once_flag once;
    std::call_once(once, [] {
        noteLogName();
        std::thread([] {
            std::this_thread::sleep_for(std::chrono::seconds(Seconds));
            fire();
        }).detach();
    });
}

// Right before the log is closed for good: from then on the watch writes to the file itself.
void noteLogClosing()
{
    if (LogFile)
        noteLogName();
    LogClosed.store(true);
}

} // namespace endwatch

qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// What an operator waits for at start: the window on the screen. Reported once: when the window's first paint
// begins, and when that paint is done. A window's own paint event comes before its children are painted,
// so only the second is the whole window on the screen.
class TFirstPaintReport : public QObject
{
public:
    TFirstPaintReport(QWidget *window, std::function<void()> end)
        : QObject(window), m_window(window), m_end(std::move(end))
    {
        window->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Paint && !m_done) {
            m_done = true;
            std::fprintf(stderr, "first paint %lld\nsettings writes %llu\n", monotonicNs(),
                         static_cast<unsigned long long>(TIniCopy::fileWrites()));
            std::fflush(stderr);
            // Queued behind the paint under way: it runs once the children are painted and the frame is out.
            QTimer::singleShot(0, m_window, [end = m_end] {
                std::fprintf(stderr, "first frame %lld\n", monotonicNs());
                std::fflush(stderr);
                if (!end)
                    return;
                std::fprintf(stderr, "ende %lld\n", monotonicNs());
                std::fflush(stderr);
                end();
            });
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
    std::function<void()> m_end;
    bool m_done = false;
};

// The font configuration (some dozens of XML files) is read once per process, at the first text a window
// measures. It does not depend on Qt: read on a thread of its own while the start goes on, it is ready
// when the window is built, and Qt's font database then takes the configuration already made.
class TFontConfigWarmUp
{
public:
    ~TFontConfigWarmUp() { wait(); }
    void start() { m_thread = std::thread([] { FcInit(); }); }
    void wait()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::thread m_thread;
};

} // namespace

int RunZarvProgram(int argc, char **argv, const TProgramSpec &spec,
                   const std::function<void()> &createWindows)
{
    TFontConfigWarmUp fonts;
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

    ApplyProgramLook();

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

    fonts.start();
    InstallHintDuration(Hintdauer);
    InstallMessageStrip();
    InstallTerminationHandler();
    NoteWindowsBeforeProgram();
    // First of all handlers of the loop's end: the program's own handlers (its windows, its database
    // module) then already run under the watch.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [] { endwatch::arm(); });
    fonts.wait();
    createWindows();
    NoteProgramMainWindow();
    IniEndBatch();
    InstallTerminationHandler(); // again: a database connection made by the windows replaced it
    const int rc = app.exec();
    endwatch::ExitCode.store(rc);
    endwatch::arm(); // a loop that ended without aboutToQuit

    DestroyMessageStrip();
    XRInitShutdown();
    SettingsStoreDone();
    endwatch::noteLogClosing();
    CloseLogFile();
    return rc;
}

void ApplyProgramLook()
{
    // Arial is not on this platform; Liberation Sans has the same metrics.
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(13);
    QApplication::setFont(font);
    // Qt's own grey for disabled texts (#bebebe on #efefef) can hardly be read, and the read-only fields
    // of a run's header are disabled editors an engineer reads: their grey is a little darker than
    // Windows' grey text, so it stays readable on the field. Buttons keep the fainter grey: they are
    // meant to look out of use.
    QPalette palette = QApplication::palette();
    for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText})
        palette.setColor(QPalette::Disabled, role, QColor(0x66, 0x66, 0x66));
    QApplication::setPalette(palette);
}

void ArmFirstPaintReport(QWidget *window, const std::function<void()> &end)
{
    if (qEnvironmentVariableIntValue("ZARV_REPORT_START") != 1)
        return;
    new TFirstPaintReport(window,
                          qEnvironmentVariableIntValue("ZARV_END_AFTER_FIRST_PAINT") == 1 ? end : nullptr);
}

void ArmScreenshot(QWidget *window, int defaultSeconds, std::function<void()> endSequence)
{
    const QString file = qEnvironmentVariable("ZARV_SCREENSHOT");
    if (file.isEmpty())
        return;
    bool ok = false;
    int seconds = qEnvironmentVariableIntValue("ZARV_SCREENSHOT_AFTER", &ok);
    if (!ok || seconds < 0)
        seconds = defaultSeconds;
    const bool endAfter = qEnvironmentVariableIntValue("ZARV_END_AFTER_SCREENSHOT") == 1;
    QPointer<QWidget> guard(window);
    QTimer::singleShot(seconds * 1000, window, [guard, file, endAfter, end = std::move(endSequence)] {
        if (!guard)
            return;
        guard->grab().save(file, "PNG");
        if (endAfter && end)
            end();
    });
}
