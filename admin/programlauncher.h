#pragma once

// Starts one of the other programs as a process of its own and tells when it has ended. The process is
// tracked through a process file descriptor, so a signal never reaches another process that was given the
// same id later. The program is asked to end with SIGTERM (it then runs its own end sequence) and killed
// only when it is still there after the grace time. The launcher never owns the program's life: a program
// still running when the launcher goes away runs on, in a session of its own, with no pipe to the strip.

#include <QObject>
#include <QString>
#include <QStringList>

class QSocketNotifier;
class QTimer;

class TProgramLauncher : public QObject
{
    Q_OBJECT
public:
    explicit TProgramLauncher(const QString &name, QObject *parent = nullptr);
    ~TProgramLauncher() override;

    // The command line as the settings hold it (a program name or path, perhaps with arguments).
    QString CommandLine;
    QString CurrentDirectory;
    int GraceMs = 5000;

    // Resolves the program of a command line: a path is taken as it is (a Windows path with "\" and
    // ".exe" is carried over); a bare name is looked for in folder first, then on PATH. ".exe" and the
    // letter case of the name are ignored. Empty when nothing is found.
    static QString ResolveProgram(const QString &name, const QString &folder);
    // Program and arguments of a command line, split without a shell.
    static QStringList SplitCommand(const QString &commandLine);

    // False when the program cannot be found or started; the error text says why.
    bool start();
    QString errorText() const { return m_error; }
    bool running() const { return m_pidfd >= 0; }
    qint64 processId() const { return m_pid; }
    // SIGTERM now, SIGKILL after the grace time; the end is reported by terminated().
    void terminate();
    // terminate(), then waits in the event loop until the program has ended (at most the grace time and a
    // moment for the kill). True when it has ended.
    bool terminateAndWait();

signals:
    void terminated(int exitCode);

private:
    void onExit();
    void sendSignal(int signal);
    int m_pidfd = -1;
    qint64 m_pid = 0;
    QString m_error;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_killTimer = nullptr;
};
