// The operator's path through the client window under a real X server (Xvfb, no window manager): the
// drop-down opened and an order chosen by mouse and by keys more than once, registration, start, and the
// End key. Skips with a message where Xvfb is not installed.

#include "operatorwindow.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

namespace {

// One Xvfb for the whole test program, started before the application object exists.
class TXvfb
{
public:
    static TXvfb &instance()
    {
        static TXvfb x;
        return x;
    }
    bool running() const { return m_running; }
    QString why() const { return m_why; }

private:
    TXvfb()
    {
        const QString exe = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (exe.isEmpty()) {
            m_why = QStringLiteral("Xvfb is not installed (scripts/setup.sh installs it)");
            return;
        }
        for (int display = 140 + int(QCoreApplication::applicationPid() % 50); display < 240; ++display) {
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)) ||
                QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(display)))
                continue;
            m_process.start(exe, {QStringLiteral(":%1").arg(display), QStringLiteral("-screen"),
                                  QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                                  QStringLiteral("-nolisten"), QStringLiteral("tcp")});
            if (!m_process.waitForStarted(5000))
                continue;
            for (int i = 0; i < 100 && !QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)); ++i)
                QThread::msleep(50);
            if (m_process.state() != QProcess::Running)
                continue;
            qputenv("DISPLAY", QByteArray(":") + QByteArray::number(display));
            qputenv("QT_QPA_PLATFORM", "xcb");
            m_running = true;
            return;
        }
        m_why = QStringLiteral("no free X display for Xvfb");
    }
    ~TXvfb()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            m_process.waitForFinished(3000);
        }
    }
    QProcess m_process;
    bool m_running = false;
    QString m_why;
};

class X11OperatorTest : public OperatorWindowTest
{
protected:
    void SetUp() override
    {
        if (!TXvfb::instance().running())
            GTEST_SKIP() << TXvfb::instance().why().toStdString();
        startWindow();
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }
};

} // namespace

TEST_F(X11OperatorTest, PicksTwiceRegistersStartsAndEndsWithTheEndKey)
{
    operatorRun(QStringLiteral("x11"));
}
