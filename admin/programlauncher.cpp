#include "programlauncher.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

int pidfdOpen(pid_t pid)
{
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

int pidfdSendSignal(int pidfd, int signal)
{
    return int(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

// The name without a Windows ".exe".
QString bareName(const QString &name)
{
    if (name.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive))
        return name.left(name.size() - 4);
    return name;
}

bool isProgram(const QFileInfo &info)
{
    return info.isFile() && info.isExecutable();
}

// The program file in folder: the exact name first, then any letter case.
QString findIn(const QString &folder, const QString &name)
{
    if (folder.isEmpty())
        return QString();
    const QDir dir(folder);
    const QFileInfo exact(dir.filePath(name));
    if (isProgram(exact))
        return exact.absoluteFilePath();
    const QStringList entries = dir.entryList(QDir::Files | QDir::Executable);
    for (const QString &entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    return QString();
}

} // namespace

TProgramLauncher::TProgramLauncher(const QString &name, QObject *parent) : QObject(parent)
{
    setObjectName(name);
    m_killTimer = new QTimer(this);
    m_killTimer->setSingleShot(true);
    connect(m_killTimer, &QTimer::timeout, this, [this] { sendSignal(SIGKILL); });
}

TProgramLauncher::~TProgramLauncher()
{
    // The program runs on: only our handle on it goes.
    if (m_pidfd >= 0)
        ::close(m_pidfd);
}

QStringList TProgramLauncher::SplitCommand(const QString &commandLine)
{
    return QProcess::splitCommand(commandLine.trimmed());
}

QString TProgramLauncher::ResolveProgram(const QString &name, const QString &folder)
{
    QString n = name;
    if (n.contains(QLatin1Char('\\')))
        n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (n.isEmpty())
        return QString();
    if (n.contains(QLatin1Char('/'))) {
        const QFileInfo info(n);
        if (isProgram(info))
            return info.absoluteFilePath();
        return findIn(info.absolutePath(), bareName(info.fileName()));
    }
    const QString base = bareName(n);
    if (QString found = findIn(folder, base); !found.isEmpty())
        return found;
    const QStringList path = qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &dir : path)
        if (QString found = findIn(dir, base); !found.isEmpty())
            return found;
    return QString();
}

bool TProgramLauncher::start()
{
    m_error.clear();
    if (running()) {
        m_error = QStringLiteral("läuft schon");
        return false;
    }
    const QStringList parts = SplitCommand(CommandLine);
    if (parts.isEmpty()) {
        m_error = QStringLiteral("kein Programm angegeben");
        return false;
    }
    const QString program = ResolveProgram(parts.first(), QCoreApplication::applicationDirPath());
    if (program.isEmpty()) {
        m_error = parts.first() + QStringLiteral(" nicht gefunden");
        return false;
    }
    const QString dir = CurrentDirectory;
    if (!QFileInfo(dir).isDir()) {
        m_error = dir + QStringLiteral(" ist kein Verzeichnis");
        return false;
    }

    std::vector<QByteArray> args;
    args.push_back(QFile::encodeName(program));
    for (qsizetype i = 1; i < parts.size(); ++i)
        args.push_back(parts[i].toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray dirName = QFile::encodeName(dir);
    posix_spawn_file_actions_addchdir_np(&actions, dirName.constData());
    // No pipe to the strip: the program's output goes to the strip's terminal when it has one, else nowhere,
    // and a strip that has ended can never break it.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    for (int fd : {1, 2})
        if (!::isatty(fd))
            posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_WRONLY, 0);
    // Nothing else of the strip's: a descriptor opened without close-on-exec (by a library, say) would
    // keep a file or a lock of the strip alive in the program for as long as it runs.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A session of its own: a Ctrl+C or a closed terminal of the strip does not end the program.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGHUP);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        m_error = QString::fromLocal8Bit(strerror(rc));
        return false;
    }
    const int fd = pidfdOpen(pid);
    if (fd < 0) {
        // Without a handle the program cannot be told apart from a later process of the same id.
        m_error = QStringLiteral("Prozess nicht verfolgbar");
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        return false;
    }
    m_pid = pid;
    m_pidfd = fd;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TProgramLauncher::onExit);
    return true;
}

void TProgramLauncher::sendSignal(int signal)
{
    if (m_pidfd >= 0)
        pidfdSendSignal(m_pidfd, signal); // a program already gone: nothing to do
}

void TProgramLauncher::terminate()
{
    if (!running())
        return;
    sendSignal(SIGTERM);
    m_killTimer->start(GraceMs);
}

bool TProgramLauncher::terminateAndWait()
{
    terminate();
    QElapsedTimer clock;
    clock.start();
    while (running() && clock.elapsed() < GraceMs + 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return !running();
}

void TProgramLauncher::onExit()
{
    int status = 0;
    const pid_t done = ::waitpid(pid_t(m_pid), &status, WNOHANG);
    if (done == 0)
        return; // not yet
    m_killTimer->stop();
    m_notifier->setEnabled(false);
    m_notifier->deleteLater();
    m_notifier = nullptr;
    ::close(m_pidfd);
    m_pidfd = -1;
    const int exitCode = (done > 0 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    emit terminated(exitCode);
}
