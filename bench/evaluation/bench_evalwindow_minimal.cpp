// The reference of the evaluation program's start: a Qt Widgets window of the same size with one
// database connection, grabbed into ZARV_SCREENSHOT as soon as the event loop runs after showing it.
// Run by bench_evalwindow: bench_evalwindow_minimal <database>

#include <QApplication>
#include <QLabel>
#include <QSqlDatabase>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("minimal"));
    db.setDatabaseName(QString::fromLocal8Bit(argv[1]));
    if (!db.open()) {
        std::fprintf(stderr, "no connection\n");
        return 1;
    }
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("ZARV Auswertung")));
    window.setGeometry(0, 20, 1280, 960);
    window.show();
    const QString file = qEnvironmentVariable("ZARV_SCREENSHOT");
    QTimer::singleShot(0, &window, [&] {
        window.grab().save(file, "PNG");
        window.close();
    });
    const int rc = app.exec();
    db.close();
    return rc;
}
