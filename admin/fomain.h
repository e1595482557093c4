#pragma once

// The administration program's strip across the top of the screen: it opens the order editor and starts
// or ends the client and the evaluation program.

#include "programlauncher.h"

#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

class QDialog;

class TFoMain : public QWidget
{
    Q_OBJECT
public:
    explicit TFoMain(QWidget *parent = nullptr);

    TProgramLauncher Auswertung{QStringLiteral("Auswertung")};
    TProgramLauncher ZARVClient{QStringLiteral("ZARVClient")};

    // The order editor the first button shows modally (created by the program block).
    void setOrderEditor(QDialog *editor) { m_editor = editor; }

    bool auswertungRunning() const { return m_auswertungRunning; }
    bool clientRunning() const { return m_clientRunning; }
    bool alleProcesseBeenden() const { return AlleProcesseBeenden; }

    void FormCreate();
    void FormShow();
    bool FormKeyDown(QKeyEvent *event);
    void TBVorgabenClick();
    void TBClientClick();
    void TBAuswertungClick();
    void ToolButton1Click();
    void AuswertungTerminate();
    void ZARVClientTerminate();
    void FormClose();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The strip's widgets; each one's object name is its member name, by which the tests find it.
    QToolBar *Hautpmenu = nullptr;
    QToolButton *TBVorgaben = nullptr;
    QToolButton *TBClient = nullptr;
    QToolButton *TBAuswertung = nullptr;
    QToolButton *ToolButton1 = nullptr;

    void startOrEnd(TProgramLauncher &launcher, bool &running, const QString &command, const QString &folder);
    QToolButton *addButton(const QString &name, const QString &caption, QStyle::StandardPixmap icon);

    QString m_auswertungCmd;
    QString m_auswertungDir;
    QString m_clientCmd;
    QString m_clientDir;
    bool m_auswertungRunning = false;
    bool m_clientRunning = false;
    bool AlleProcesseBeenden = true;
    bool m_closed = false;
    QDialog *m_editor = nullptr;
};
