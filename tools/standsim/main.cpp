/*
 * Command-line entry of the simulator. It parses and range-checks the options into
 * StandSimOptions, starts a StandSimulator and announces "LISTENING <port>" on standard output. It
 * then serves control lines read from standard input through a socket notifier, printing one
 * answer line for each. The process ends on the simulator's quitRequested signal or on the
 * optional --max-seconds timer. Bad options end it with exit code 2, and a simulator that cannot
 * start ends it with code 1.
 */
#include "standsim.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

using standsim::StandSimOptions;
using standsim::StandSimulator;

namespace {

void printLine(const QString &text)
{
    // Flushing after every line is needed because standard output to a pipe is buffered. Without
    // it, the reader would wait for the LISTENING line or an answer that sits in the buffer.
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("standsim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Stand-controller simulator: plays the stand's side of the client protocol on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("TCP port, 0 = any free port."),
                                     QStringLiteral("N"), QStringLiteral("1209"));
    const QCommandLineOption scaleOpt(
        QStringLiteral("time-scale"),
        QStringLiteral("Stand seconds per real second (3600 = one hour a second)."), QStringLiteral("X"),
        QStringLiteral("1"));
    const QCommandLineOption tickOpt(QStringLiteral("tick-ms"), QStringLiteral("Simulation tick."),
                                     QStringLiteral("MS"), QStringLiteral("50"));
    const QCommandLineOption seedOpt(QStringLiteral("seed"), QStringLiteral("Seed of the measurement noise."),
                                     QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption stateOpt(QStringLiteral("state-file"),
                                      QStringLiteral("Keep the stand's order and records in this file."),
                                      QStringLiteral("FILE"));
    const QCommandLineOption logOpt(QStringLiteral("log-commands"),
                                    QStringLiteral("Append every received command to this file."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption recordLogOpt(QStringLiteral("log-records"),
                                          QStringLiteral("Append every record reply sent to this file."),
                                          QStringLiteral("FILE"));
    const QCommandLineOption maxOpt(QStringLiteral("max-seconds"),
                                    QStringLiteral("End by itself after this many real seconds."),
                                    QStringLiteral("N"));
    const QCommandLineOption errorRateOpt(
        QStringLiteral("error-rate"),
        QStringLiteral("Probability (0..1) that a periodic record carries an error."), QStringLiteral("P"),
        QStringLiteral("0"));
    const QCommandLineOption eventRateOpt(
        QStringLiteral("event-rate"),
        QStringLiteral(
            "Probability (0..1) that a periodic record reports event 9 (measuring points changed)."),
        QStringLiteral("P"), QStringLiteral("0"));
    const QCommandLineOption silentOpt(QStringLiteral("silent"),
                                       QStringLiteral("Read commands, answer none."));
    const QCommandLineOption delayOpt(QStringLiteral("reply-delay"),
                                      QStringLiteral("Answer every command this late."), QStringLiteral("MS"),
                                      QStringLiteral("0"));
    const QCommandLineOption splitOpt(QStringLiteral("split-frames"),
                                      QStringLiteral("Write replies in pieces of this many bytes."),
                                      QStringLiteral("BYTES"), QStringLiteral("0"));
    const QCommandLineOption splitGapOpt(QStringLiteral("split-gap"),
                                         QStringLiteral("Gap between the pieces."), QStringLiteral("MS"),
                                         QStringLiteral("20"));
    const QCommandLineOption doubleOpt(QStringLiteral("double-frames"),
                                       QStringLiteral("Write every reply twice in one send."));
    const QCommandLineOption garbageOpt(
        QStringLiteral("garbage"),
        QStringLiteral("Write TEXT (\\xHH escapes allowed) in front of every reply."),
        QStringLiteral("TEXT"));
    const QCommandLineOption closeOpt(QStringLiteral("close-after"),
                                      QStringLiteral("Close a connection, unanswered, at its Nth command."),
                                      QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption lettersOpt(
        QStringLiteral("fault-letters"),
        QStringLiteral("Apply the reply faults only to replies of these letters."),
        QStringLiteral("LETTERS"));
    parser.addOptions({portOpt, scaleOpt, tickOpt, seedOpt, stateOpt, logOpt, recordLogOpt, maxOpt,
                       errorRateOpt, silentOpt, delayOpt, splitOpt, splitGapOpt, doubleOpt, garbageOpt,
                       closeOpt, lettersOpt, eventRateOpt});
    parser.process(app);

    StandSimOptions options;
    bool ok = true;
    // Parses an integer option and checks it against [min, max]; for example, --port 70000 fails
    // the 0..65535 check. A bad value prints a message and clears ok, but still returns, so that
    // every bad option is reported before the program exits.
    auto number = [&](const QCommandLineOption &opt, int min, int max) {
        bool good = false;
        const int v = parser.value(opt).toInt(&good);
        if (!good || v < min || v > max) {
            std::fprintf(stderr, "standsim: bad value for --%s\n", qPrintable(opt.names().first()));
            ok = false;
        }
        return v;
    };
    options.port = quint16(number(portOpt, 0, 65535));
    options.tickMs = number(tickOpt, 1, 10000);
    // The seed is parsed as an int, so its upper bound is the int maximum.
    options.seed = quint32(number(seedOpt, 0, 2147483647));
    options.faults.replyDelayMs = number(delayOpt, 0, 3600000);
    // 1 << 20 is 1048576 bytes, and 0 means replies are not split.
    options.faults.splitBytes = number(splitOpt, 0, 1 << 20);
    // The gap has a minimum of 1 ms.
    options.faults.splitGapMs = number(splitGapOpt, 1, 60000);
    options.faults.closeAfter = number(closeOpt, 0, 1 << 30);
    options.faults.silent = parser.isSet(silentOpt);
    options.faults.doubleFrames = parser.isSet(doubleOpt);
    options.faults.garbage = StandSimulator::decodeEscapes(parser.value(garbageOpt));
    options.faults.letters = parser.value(lettersOpt).toLatin1();
    options.stateFile = parser.value(stateOpt);
    options.commandLogFile = parser.value(logOpt);
    options.recordLogFile = parser.value(recordLogOpt);
    // good is reused for the three floating-point options below.
    bool good = false;
    options.timeScale = parser.value(scaleOpt).toDouble(&good);
    // The time scale has only a lower bound.
    if (!good || options.timeScale < 0.0) {
        std::fprintf(stderr, "standsim: bad value for --time-scale\n");
        ok = false;
    }
    options.errorRate = parser.value(errorRateOpt).toDouble(&good);
    if (!good || options.errorRate < 0.0 || options.errorRate > 1.0) {
        std::fprintf(stderr, "standsim: bad value for --error-rate\n");
        ok = false;
    }
    options.eventRate = parser.value(eventRateOpt).toDouble(&good);
    if (!good || options.eventRate < 0.0 || options.eventRate > 1.0) {
        std::fprintf(stderr, "standsim: bad value for --event-rate\n");
        ok = false;
    }
    // --max-seconds has no default, so number() runs only when the option is set; an empty value
    // would fail the integer parse. maxSeconds stays 0, meaning no timer, otherwise.
    int maxSeconds = 0;
    if (parser.isSet(maxOpt))
        maxSeconds = number(maxOpt, 1, 100000000);
    if (!ok)
        return 2;

    StandSimulator sim(options);
    QString error;
    if (!sim.start(&error)) {
        std::fprintf(stderr, "standsim: %s\n", qPrintable(error));
        return 1;
    }
    // Queued, so the quit arrives through the event loop after the code that emitted the signal
    // has returned.
    QObject::connect(&sim, &StandSimulator::quitRequested, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    // Printed only after start() succeeded, so sim.port() is the port actually bound, such as the
    // free port chosen for --port 0.
    printLine(QStringLiteral("LISTENING %1").arg(sim.port()));

    if (maxSeconds > 0)
        QTimer::singleShot(qint64(maxSeconds) * 1000, &app, &QCoreApplication::quit);

    // Control lines on standard input; end of input only ends the control, not the stand.
    QSocketNotifier notifier(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        char buf[4096];
        // Reads the raw descriptor rather than stdio, so no stdio buffer holds data the notifier
        // would not report again.
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        // 0 means end of input and a negative value means an error. Disabling the notifier stops
        // it firing again, while the stand keeps serving its clients.
        if (n <= 0) {
            notifier.setEnabled(false);
            return;
        }
        pending.append(buf, n);
        // One read may end mid-line or hold several lines. Each complete line is cut from the
        // front, and the remainder waits for the next read.
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QString line = QString::fromLatin1(pending.left(end));
            pending.remove(0, end + 1);
            // Blank lines get no answer.
            if (!line.trimmed().isEmpty())
                printLine(sim.control(line));
        }
        // More than 64 KiB without a newline is thrown away, which bounds the buffer.
        if (pending.size() > 64 * 1024)
            pending.clear();
    });

    return app.exec();
}
