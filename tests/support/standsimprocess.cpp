/*
 * Drives one standsim child process per object. start() resets the options and the port, then
 * calls launch(). launch() builds the argument list, starts the QProcess and reads the first
 * output line to learn the port. restart() reuses the kept options and the port learned before, so
 * the command log and state file in the object's own temporary folder carry over into the new
 * process. control() writes one line to standard input and reads lines through readLine() until an
 * OK or ERR answer arrives, and status() splits that answer into a key/value map. kill() must end
 * any earlier child before launch() replaces m_process.
 */
#include "standsimprocess.h"

#include <QDeadlineTimer>
#include <QFile>

#include <algorithm>

StandSimProcess::StandSimProcess() = default;

StandSimProcess::~StandSimProcess()
{
    // Ends the child here, in the body, before the members go, including the temporary folder that
    // holds its log and state file.
    kill();
}

QString StandSimProcess::executable()
{
    return QString::fromUtf8(ZARV_STANDSIM_EXE);
}

QString StandSimProcess::commandLogPath() const
{
    return m_dir.filePath(QStringLiteral("commands.log"));
}

QString StandSimProcess::stateFilePath() const
{
    return m_dir.filePath(QStringLiteral("state.json"));
}

bool StandSimProcess::start(const QStringList &extraArgs, int timeoutMs)
{
    kill();
    m_extraArgs = extraArgs;
    // Port 0 asks the program for any free port. launch() stores the port it reports, so a later
    // restart() asks for that same port again.
    m_port = 0;
    return launch(timeoutMs);
}

bool StandSimProcess::restart(int timeoutMs)
{
    kill();
    return launch(timeoutMs);
}

bool StandSimProcess::launch(int timeoutMs)
{
    m_error.clear();
    // An invalid m_dir means the temporary folder could not be made, so there is nowhere to put
    // the command log and the state file.
    if (executable().isEmpty() || !m_dir.isValid()) {
        m_error = QStringLiteral("standsim is not built");
        return false;
    }
    QStringList args{QStringLiteral("--port"),         QString::number(m_port),
                     QStringLiteral("--log-commands"), commandLogPath(),
                     QStringLiteral("--state-file"),   stateFilePath()};
    // A test that dies without its destructor must not leave a stand behind for ever.
    if (!m_extraArgs.contains(QStringLiteral("--max-seconds")))
        args << QStringLiteral("--max-seconds") << QStringLiteral("600");
    args << m_extraArgs;

    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->start(executable(), args);
    if (!m_process->waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("standsim did not start: ") + m_process->errorString();
        m_process.reset();
        return false;
    }
    const QString first = readLine(timeoutMs);
    // The program's first line must be "LISTENING <port>". Anything else becomes the failure text,
    // and so does an empty string when readLine timed out.
    if (!first.startsWith(QLatin1String("LISTENING "))) {
        // Gives the failing program up to a second to end, so that its standard error is complete
        // before it is read.
        m_process->waitForFinished(1000);
        m_error = first.isEmpty() ? QStringLiteral("no LISTENING line in time") : first;
        const QString err = QString::fromLocal8Bit(m_process->readAllStandardError()).trimmed();
        if (!err.isEmpty())
            m_error += QStringLiteral(": ") + err;
        kill();
        return false;
    }
    // mid(10) skips the ten characters of "LISTENING ", so "LISTENING 40123" gives port 40123. A
    // text that does not parse gives 0, and launch then returns false.
    m_port = quint16(first.mid(10).trimmed().toUInt());
    return m_port != 0;
}

QString StandSimProcess::readLine(int timeoutMs)
{
    if (!m_process)
        return {};
    // One deadline covers the whole wait, so several partial reads cannot stretch it beyond
    // timeoutMs.
    QDeadlineTimer deadline(timeoutMs);
    while (!m_process->canReadLine()) {
        // A process that has ended can print no more lines, so waiting on it would only burn the
        // rest of the time-out.
        if (deadline.hasExpired() || m_process->state() == QProcess::NotRunning)
            return {};
        // The wait is clamped to at least 1 ms. A deadline at its edge then still passes a
        // positive value, and the next round's check ends the loop.
        m_process->waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    }
    // trimmed() removes the newline and any carriage return, so callers compare bare text.
    return QString::fromLocal8Bit(m_process->readLine()).trimmed();
}

void StandSimProcess::kill()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        // QProcess::kill gives the program no chance to save, as a crash would. The wait reaps it
        // before the QProcess object is destroyed.
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    m_process.reset();
}

bool StandSimProcess::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

bool StandSimProcess::waitForExit(int timeoutMs)
{
    // A missing or already ended process counts as exited.
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return true;
    return m_process->waitForFinished(timeoutMs);
}

QString StandSimProcess::control(const QString &line, int timeoutMs)
{
    if (!isRunning())
        return {};
    // Each control line goes as Latin-1 text ending in a newline, since the program reads standard
    // input line by line.
    m_process->write(line.toLatin1() + '\n');
    m_process->waitForBytesWritten(timeoutMs);
    QDeadlineTimer deadline(timeoutMs);
    // The program prints nothing on standard output but the answers to control lines.
    for (;;) {
        // Lines that are neither OK nor ERR are skipped. When readLine times out it returns an
        // empty string, and the deadline check below then ends the loop.
        const QString answer = readLine(int(std::max<qint64>(1, deadline.remainingTime())));
        if (answer.startsWith(QLatin1String("OK")) || answer.startsWith(QLatin1String("ERR")))
            return answer;
        if (deadline.hasExpired())
            return {};
    }
}

QMap<QString, QString> StandSimProcess::status(int timeoutMs)
{
    QMap<QString, QString> fields;
    const QString answer = control(QStringLiteral("status"), timeoutMs);
    if (!answer.startsWith(QLatin1String("OK status")))
        return fields;
    // mid(9) skips "OK status", leaving space-separated key=value parts. For example, "OK status
    // key=5 oven=25.0" gives {key: "5", oven: "25.0"}.
    const QStringList parts = answer.mid(9).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        // eq > 0 drops parts without '=' and parts with an empty key.
        if (eq > 0)
            fields.insert(part.left(eq), part.mid(eq + 1));
    }
    return fields;
}

QStringList StandSimProcess::commands() const
{
    QFile f(commandLogPath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    // Empty lines are dropped, including the one after the final newline.
    for (const QByteArray &line : f.readAll().split('\n'))
        if (!line.isEmpty())
            lines << QString::fromLatin1(line);
    return lines;
}

void StandSimProcess::clearCommands()
{
    // The program appends (O_APPEND), so its next line lands at the start of the emptied file.
    QFile f(commandLogPath());
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.close();
}
