// The floor of the client's start: a minimal Qt Widgets window of the client's size and one database
// connection through the same driver, opened before the event loop runs as the client opens its own.
// Prints "first paint <ns>" (CLOCK_MONOTONIC) to stderr at the window's first paint, then ends.
// Started by bench_clientstart with the database file as its one argument; a benchmark of a program whose
// window has another size passes that size as two more arguments (width, height), so both paint as much.

#include <QApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <ctime>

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
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }

private:
    bool m_done = false;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TWindow window;
    const int width = argc > 3 ? std::atoi(argv[2]) : 0, height = argc > 3 ? std::atoi(argv[3]) : 0;
    window.resize(width > 0 ? width : 1120, height > 0 ? height : 815);
    window.show();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("floor"));
        db.setDatabaseName(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString());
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
