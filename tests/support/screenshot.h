#pragma once

// Where the window tests leave their pictures: build/screenshots/<name>.png, looked at by a person after
// the run.

#include <QDir>
#include <QString>
#include <QWidget>

// The folder, made when it is missing.
inline QString ScreenshotFolder()
{
    const QString folder = QStringLiteral(ZARV_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return folder;
}

// The file a picture of that name goes to.
inline QString ScreenshotFile(const QString &name)
{
    return ScreenshotFolder() + QLatin1Char('/') + name + QStringLiteral(".png");
}

// The widget as it is drawn now; false when the file cannot be written.
inline bool SaveScreenshot(QWidget *w, const QString &name)
{
    return w->grab().save(ScreenshotFile(name));
}
