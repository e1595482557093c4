// The floor of the client's start: a minimal Qt Widgets window of the client's size and one database
// connection through the same driver, opened before the event loop runs as the client opens its own.
// Prints "first paint <ns>" (CLOCK_MONOTONIC) to stderr when the window's first paint begins and
// "first frame <ns>" when it is done, as the programs do, then ends.
// Started by bench_clientstart with the database file as its one argument; a benchmark of a program whose
// window has another size passes that size as two more arguments (width, height), so both paint as much.
// With --text among the arguments the window holds one line of text in the programs' font: a window that
// shows text reads the font configuration before its first paint, one without text never does.

#include <QApplication>
#include <QLabel>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

class TWindow : public QWidget
{
protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_done)
            return;
        m_done = true;
        std::fprintf(stderr, "first paint %lld\n", monotonicNs());
        // queued behind the paint under way, as in the programs
        QTimer::singleShot(0, qApp, [] {
            std::fprintf(stderr, "first frame %lld\n", monotonicNs());
            QCoreApplication::quit();
        });
    }

private:
    bool m_done = false;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The database file and the size, in this order; --text may stand anywhere.
    bool withText = false;
    std::vector<const char *> args;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--text") == 0)
            withText = true;
        else
            args.push_back(argv[i]);
    }
    TWindow window;
    if (withText) {
        QFont font(QStringLiteral("Liberation Sans"));
        font.setPixelSize(13);
        auto *label = new QLabel(QStringLiteral("ZARV"), &window);
        label->setFont(font);
        (new QVBoxLayout(&window))->addWidget(label);
    }
    const int width = args.size() > 2 ? std::atoi(args[1]) : 0,
              height = args.size() > 2 ? std::atoi(args[2]) : 0;
    window.resize(width > 0 ? width : 1120, height > 0 ? height : 815);
    window.show();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("floor"));
        db.setDatabaseName(args.empty() ? QString() : QString::fromLocal8Bit(args[0]));
        db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=WIN1252"));
        if (!db.open()) {
            std::fprintf(stderr, "no connection: %s\n", qPrintable(db.lastError().text()));
            return 1;
        }
    }
    const int rc = app.exec();
    QSqlDatabase::database(QStringLiteral("floor"), false).close();
    QSqlDatabase::removeDatabase(QStringLiteral("floor"));
    return rc;
}
