// The fuzz harness without libFuzzer: runs every file of the corpus folders given, then random and
// mutated inputs for the given number of seconds (fixed seed, so a failure repeats).
//   fuzz_replies_standalone <seconds> <corpus folder>...

#include "fuzz_replies.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char **argv)
{
    // Without a first argument it runs for 3 seconds; atof reads text that is not a number as 0,
    // and then no random run happens at all.
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    std::vector<QByteArray> corpus;
    for (int i = 2; i < argc; ++i) {
        const QDir dir(QString::fromLocal8Bit(argv[i]));
        // Files are taken in name order, so the same folders give the same corpus order, and with
        // the fixed seed the same picks of corpus entries.
        for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
            QFile file(dir.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                corpus.push_back(file.readAll());
        }
    }
    // Each corpus input runs once unchanged before any mutation; a failing input aborts inside
    // FuzzReplies, so the summary line is never printed.
    for (const QByteArray &input : corpus)
        FuzzReplies(reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size()));

    // A fixed seed gives the same sequence of inputs on every run with the same corpus; only the
    // number of runs depends on speed.
    QRandomGenerator rng(20240315);
    QElapsedTimer clock;
    clock.start();
    long runs = 0;
    while (clock.elapsed() < qint64(seconds * 1000)) {
        QByteArray input;
        // With a corpus, bounded(4) != 0 holds for 1, 2 and 3, so three runs in four mutate a
        // corpus entry; the rest, or every run without a corpus, get fresh random bytes.
        if (!corpus.empty() && rng.bounded(4) != 0) {
            input = corpus[rng.bounded(quint32(corpus.size()))];
            const int edits = 1 + int(rng.bounded(8));
            // 1 to 8 edits; the loop stops early once removals have emptied the input, because the
            // position `at` needs at least one byte.
            for (int e = 0; e < edits && !input.isEmpty(); ++e) {
                const int at = int(rng.bounded(quint32(input.size())));
                switch (rng.bounded(4)) {
                case 0: input[at] = char(rng.bounded(256)); break;
                case 1: input.remove(at, 1 + int(rng.bounded(4))); break;
                case 2: input.insert(at, char(rng.bounded(256))); break;
                // Copies up to 16 bytes of the input into itself at `at`; mid clips at the end, so
                // a source near the end copies fewer bytes.
                default: input.insert(at, input.mid(int(rng.bounded(quint32(input.size()))), 16)); break;
                }
            }
        } else {
            // 0 to 2047 bytes; an empty input is a valid run too.
            input.resize(int(rng.bounded(2048)));
            for (char &c : input)
                c = char(rng.bounded(256));
        }
        FuzzReplies(reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size()));
        ++runs;
    }
    std::printf("fuzz_replies: %zu corpus inputs, %ld random runs, no crash\n", corpus.size(), runs);
    return 0;
}
