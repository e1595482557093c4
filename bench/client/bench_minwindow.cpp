// The floors of the programs' starts: a bare Qt Widgets window of the program's size, which prints
// "first frame <ns>" (CLOCK_MONOTONIC) to stderr once its first paint is done, as the programs do, then
// ends. Its arguments make the three floors the start benchmarks print:
//   (none)           the bare window
//   --text           the same with one line of text in the programs' font (a window that shows text reads
//                    the font configuration before its first paint; one without text never does)
//   --db FILE        the bare window attaching one database through the programs' driver before the event
//                    loop runs, as the programs attach theirs (the engine's start on both sides)
//   --size W H       the window's size (default the client's, 1120 x 815)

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
    bool withText = false;
    const char *database = nullptr;
    int width = 1120, height = 815;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--text") == 0) {
            withText = true;
        } else if (std::strcmp(argv[i], "--db") == 0 && i + 1 < argc) {
            database = argv[++i];
        } else if (std::strcmp(argv[i], "--size") == 0 && i + 2 < argc) {
            width = std::atoi(argv[++i]);
            height = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
            return 2;
        }
    }
    TWindow window;
    if (withText) {
        QFont font(QStringLiteral("Liberation Sans"));
        font.setPixelSize(13);
        auto *label = new QLabel(QStringLiteral("ZARV"), &window);
        label->setFont(font);
        (new QVBoxLayout(&window))->addWidget(label);
    }
    window.resize(width, height);
    window.show();
    const QString connection = QStringLiteral("floor");
    if (database) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), connection);
        db.setDatabaseName(QString::fromLocal8Bit(database));
        db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=WIN1252"));
        if (!db.open()) {
            std::fprintf(stderr, "no connection: %s\n", qPrintable(db.lastError().text()));
            return 1;
        }
    }
    const int rc = app.exec();
    if (database) {
        QSqlDatabase::database(connection, false).close();
        QSqlDatabase::removeDatabase(connection);
    }
    return rc;
}
