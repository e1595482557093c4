/*
 * Returns the one application object, creating a QApplication or a QCoreApplication on the first
 * call from static argc and argv, which must stay valid for as long as the application lives.
 */
#include "testapp.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

QCoreApplication *TestApp(TTestAppKind kind)
{
    static int argc = 1;
    static char name[] = "zarvtest";
    static char *argv[] = {name, nullptr};
    if (QCoreApplication *app = QCoreApplication::instance()) {
        if (kind == TTestAppKind::Widgets && !qobject_cast<QApplication *>(app)) {
            std::fprintf(stderr, "TestApp: a widget application was asked for after a core one was made\n");
            std::abort();
        }
        return app;
    }
    if (kind == TTestAppKind::Widgets)
        return new QApplication(argc, argv);
    return new QCoreApplication(argc, argv);
}
