#pragma once

// Shared by the tests of the update file, the file helpers, the keyboard and the serial port: the widget
// application, a temporary folder with file helpers, and an answerer for a series of modal dialogs.

#include "widgettest.h"
#include "xrlib_str.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

inline void WriteFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

inline QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

// One dialog as the operator saw it.
struct TSeenDialog
{
    QString Caption;
    QString Text;
};

// Answers every modal dialog that opens while it lives: records what it showed, then lets choose() press
// one of its buttons by object name ("OKBtn", "ESCBtn"; empty: none). An optional action runs first (the
// operator doing something while the dialog is up).
class TDialogAnswerer
{
public:
    using Chooser = std::function<QString(const TSeenDialog &seen, int index)>;
    explicit TDialogAnswerer(Chooser choose, std::function<void(int index)> whileOpen = {})
        : m_choose(std::move(choose)), m_whileOpen(std::move(whileOpen))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }
    ~TDialogAnswerer() { m_timer.stop(); }

    QList<TSeenDialog> Seen;

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || modal == m_last)
            return;
        m_last = modal;
        TSeenDialog seen;
        seen.Caption = modal->windowTitle();
        if (auto *label = modal->findChild<QLabel *>(QStringLiteral("Label1")))
            seen.Text = label->text();
        Seen << seen;
        const int index = int(Seen.size()) - 1;
        if (m_whileOpen)
            m_whileOpen(index);
        const QString button = m_choose(seen, index);
        if (button.isEmpty())
            return; // left to the code under test
        if (auto *b = modal->findChild<QPushButton *>(button); b && b->isVisible())
            b->click();
        else
            modal->close();
    }

    Chooser m_choose;
    std::function<void(int)> m_whileOpen;
    QTimer m_timer;
    QPointer<QWidget> m_last;
};

inline QString ScreenshotFolder()
{
    const QString folder = QStringLiteral(ZARV_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return folder;
}
