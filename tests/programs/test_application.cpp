// An exception that no handler caught reaches the standard message box and the program goes on.
#include "application.h"
#include "startupfixture.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Throws from event() on each user event and counts the calls, so the test sees whether the loop
// delivered both events after the first throw.
class Thrower : public QObject
{
public:
    int Calls = 0;

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User) {
            ++Calls;
            throw std::runtime_error("Datensatz kaputt");
        }
        return QObject::event(e);
    }
};

TEST(Application, UncaughtExceptionIsShownAndTheLoopGoesOn)
{
    int argc = 1;
    char name[] = "test_application";
    char *argv[] = {name};
    // The application object catches what event() throws during dispatch and reports its text
    // instead of ending the loop.
    TZarvApplication app(argc, argv);
    TRecordingBoxes boxes;
    // Records the message boxes instead of showing them.
    SetMessageBoxHandler(&boxes);

    Thrower thrower;
    bool afterwards = false;
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QTimer::singleShot(50, [&] {
        afterwards = true;
        app.quit();
    });
    app.exec();

    EXPECT_EQ(thrower.Calls, 2);
    EXPECT_TRUE(afterwards);
    // One box per throw.
    ASSERT_EQ(boxes.Boxes.size(), 2);
    EXPECT_EQ(boxes.Boxes[0].Text, QStringLiteral("Datensatz kaputt"));
    SetMessageBoxHandler(nullptr);
}

} // namespace
