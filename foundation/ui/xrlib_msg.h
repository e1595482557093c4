#pragma once

// The message strip: a borderless, non-modal window that tells the operator about an error or a notice
// without stopping the work. Errors and notices hide after Fehlermeldezeit ms; a system notice stays
// until it is cleared and comes back whenever another message has timed out. Every message is logged.
// The libraries without widgets reach it through msgsink.h once InstallMessageStrip has run.

#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>

class QTimer;

// Header line: a vertical gradient in 15 bands with a centred caption.
class TGradientPanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int Steps = 15;
    explicit TGradientPanel(QWidget *parent = nullptr);
    void setGradient(const QColor &start, const QColor &end);
    void setCaption(const QString &caption);
    QString caption() const { return m_caption; }
    QColor startColor() const { return m_start; }
    QColor endColor() const { return m_end; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_start = Qt::white;
    QColor m_end = Qt::white;
    QString m_caption;
};

class TFoMsg : public QWidget
{
    Q_OBJECT
public:
    enum class TKind
    {
        None,
        Error,
        Notice,
        System
    };

    // The strip's settings of section PROGRAMM, read once by InstallMessageStrip.
    struct TSettings
    {
        int Fehlermeldezeit = 2000;
        int FehlerAnzeige_X = 0;
        int FehlerAnzeige_Y = 0;
        int FehlerAnzeige_X1 = 0;
        int FehlerAnzeige_X2 = 0;
    };

    static void ShowError(const QString &text, int positionType = 0, bool noAutoHide = false);
    static void ShowInfo(const QString &text, bool stayOnTop = false, int positionType = 0);
    static void ShowSystemInfo(const QString &text);
    static void ClearSystemInfo();

    static void ReadSettings();
    static TSettings &Settings();
    static TFoMsg *MsgForm(); // null until the first show operation
    static QString PendingSystemInfo();
    static bool HideTimerRunning();

    TGradientPanel *Cappanel = nullptr;
    QLabel *Bild = nullptr;
    QLabel *MsgLabel = nullptr;
    QTimer *Timer1 = nullptr;

    TKind kind() const { return m_kind; }
    int pictureIndex() const { return m_picture; }
    QString messageText() const { return MsgLabel->text(); }
    QColor textColor() const;

    void FormCreate();
    void FormClose();
    void FormClick();
    void Timer1Timer();

protected:
    void closeEvent(QCloseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    explicit TFoMsg(QWidget *parent = nullptr);
    static TFoMsg *ensureForm();
    void PlaceMessageForm(int positionType);
    void StartHideTimer();
    void StopHideTimer();
    void applyStyle(TKind kind);
    void setMessage(const QString &replacedText, const QColor &color);
    void showAndRaise();

    TKind m_kind = TKind::None;
    int m_picture = -1;
    QPixmap m_pictures[2];
};

// Reads the strip's settings, makes the strip the message sink of msgsink.h and lets the log show the
// busy cursor while it writes. The programs call it once after the start-up sequence.
void InstallMessageStrip();
// Removes the sink and frees the strip window (the application end does it too).
void DestroyMessageStrip();
