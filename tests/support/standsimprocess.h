#pragma once

#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// Runs the `standsim` program for a test: on a free port of 127.0.0.1, with a command log and a state file
// in a temporary folder of its own, so a kill and restart finds the stand's order and records again.
// Control lines (see tools/standsim/README.md) go to its standard input; each waits for its answer.
// All waits are bounded. Needs a QCoreApplication (or QApplication) in the test.
class StandSimProcess
{
public:
    StandSimProcess();
    ~StandSimProcess();
    StandSimProcess(const StandSimProcess &) = delete;
    StandSimProcess &operator=(const StandSimProcess &) = delete;

    // Path of the built program; empty when the build has none.
    static QString executable();

    // Starts the program with these extra options (for instance {"--time-scale", "3600"}). Adds
    // "--port" (0 the first time, the same port on later starts), "--log-commands", "--state-file" and a
    // safety "--max-seconds 600" unless the options name one. Waits for "LISTENING".
    bool start(const QStringList &extraArgs = {}, int timeoutMs = 10000);
    // Kills the program and starts it again with the same options, port and state file.
    bool restart(int timeoutMs = 10000);
    // Ends the program at once (SIGKILL), as a crash or a pulled plug would.
    void kill();
    bool isRunning() const;
    // Waits until the program has ended by itself; true when it has.
    bool waitForExit(int timeoutMs);

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_port; }

    // Sends one control line, returns its answer ("OK ..." or "ERR ..."), empty on time-out.
    QString control(const QString &line, int timeoutMs = 5000);
    // The fields of the "status" answer: key, status, state, records, delivered, rest1, rest2, oven,
    // temp_waiting, transfer_waiting, error, connections. Empty on failure.
    QMap<QString, QString> status(int timeoutMs = 5000);

    // Every command received so far, oldest first, each as sent ("Z;"), over all starts.
    QStringList commands() const;
    void clearCommands();
    QString commandLogPath() const;
    QString stateFilePath() const;
    // Why the last start failed (the program's error output, or a time-out).
    QString errorText() const { return m_error; }

private:
    bool launch(int timeoutMs);
    QString readLine(int timeoutMs);

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    QStringList m_extraArgs;
    quint16 m_port = 0;
    QString m_error;
};
