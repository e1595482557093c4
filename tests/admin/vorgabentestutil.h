#pragma once

// The order editor on a real Firebird file, driven as the operator drives it: its navigator's buttons
// clicked, its editors typed into, the dialogs it opens answered by their buttons. The widgets are found by
// their object names.

#include "admintestutil.h"

#include "currencyedit.h"
#include "dbgrid.h"
#include "dialoganswer.h"
#include "fovorgabenmessreihe.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>
#include <vector>

class VorgabenTest : public AdminTest
{
protected:
    // The orders in the database before the editor is shown (an SQL script; empty for none).
    virtual QString orders() const { return QString(); }

    void SetUp() override
    {
        AdminTest::SetUp();
        if (HasFatalFailure())
            return;
        if (!orders().isEmpty())
            sql(orders());
        Editor = std::make_unique<TFoVorgabenMessreihe>();
        activate(Editor.get());
    }
    void TearDown() override
    {
        Editor.reset();
        AdminTest::TearDown();
    }

    template <typename T> T *widget(const QString &name) const { return AdminWidget<T>(Editor.get(), name); }
    TDBNavigator *navigator() const { return widget<TDBNavigator>(QStringLiteral("DBNavi")); }
    TDBGrid *grid() const { return widget<TDBGrid>(QStringLiteral("AuftraegeGrid")); }
    QLineEdit *edit(const QString &name) const { return widget<QLineEdit>(name); }
    TCurrencyEdit *number(const QString &name) const { return widget<TCurrencyEdit>(name); }
    QComboBox *combo(const QString &name) const { return widget<QComboBox>(name); }
    QCheckBox *check(const QString &name) const { return widget<QCheckBox>(name); }

    void click(TNavigateBtn b)
    {
        QToolButton *button = navigator()->button(b);
        ASSERT_TRUE(button && button->isVisible() && button->isEnabled()) << int(b);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // The next dialog in front of the editor, answered by action. The editor is modal itself and stays
    // up, so it is never taken for the dialog: the question routines process events before they show
    // their dialog, and on a loaded machine the poll runs then already.
    void answerQuestion(std::function<void(QWidget *)> action, int timeoutMs = 30000)
    {
        auto *poll = new QTimer(qApp);
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        auto done = std::make_shared<bool>(false);
        QPointer<QWidget> editor = Editor.get();
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, poll, [=] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!*done && modal && modal != editor && modal->isVisible()) {
                *done = true;
                action(modal);
            }
            if (*done || clock->elapsed() > timeoutMs) {
                poll->stop();
                poll->deleteLater();
            }
        });
        poll->start();
    }
    // No dialog left in front of the editor.
    void waitForQuestionGone()
    {
        WaitUntil(
            [this] {
                QWidget *modal = QApplication::activeModalWidget();
                return modal == nullptr || modal == Editor.get();
            },
            3000);
    }
    // Clicks the button and answers the dialog it opens with the named button; answers the dialog's text.
    QString clickAnswering(TNavigateBtn b, const char *answer)
    {
        QString text;
        answerQuestion([&](QWidget *d) {
            if (auto *l = d->findChild<QLabel *>(QStringLiteral("Label1")))
                text = l->text();
            zarvtest::ClickButton(d, QString::fromLatin1(answer));
        }); // the question may come only after the database answered a check, on a loaded machine late
        click(b);
        waitForQuestionGone();
        return text;
    }
    // Clicks the button and answers the dialogs it opens one after the other, each with its named button
    // (a question, then the notice that follows it); answers their texts.
    QStringList clickAnsweringEach(TNavigateBtn b, const std::vector<const char *> &answers)
    {
        auto texts = std::make_shared<QStringList>();
        auto last = std::make_shared<QPointer<QWidget>>();
        auto *poll = new QTimer(qApp);
        QPointer<QWidget> editor = Editor.get();
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, poll, [=] {
            QWidget *modal = QApplication::activeModalWidget();
            if (size_t(texts->size()) < answers.size() && modal && modal != editor && modal != *last &&
                modal->isVisible()) {
                *last = modal;
                auto *l = modal->findChild<QLabel *>(QStringLiteral("Label1"));
                texts->append(l ? l->text() : QString());
                zarvtest::ClickButton(modal, QString::fromLatin1(answers[size_t(texts->size() - 1)]));
            }
            if (size_t(texts->size()) >= answers.size()) {
                poll->stop();
                poll->deleteLater();
            }
        });
        poll->start();
        click(b);
        WaitUntil([&] { return size_t(texts->size()) >= answers.size(); }, 30000);
        waitForQuestionGone();
        if (size_t(texts->size()) < answers.size()) {
            poll->stop();
            poll->deleteLater();
        }
        return *texts;
    }
    void type(QLineEdit *edit, const QString &text)
    {
        QTest::mouseClick(edit, Qt::LeftButton);
        edit->selectAll();
        // Key by key; a letter without a key of its own on the test's keyboard ("ä") as its text.
        for (const QChar c : text) {
            if (c.unicode() < 128)
                QTest::keyClick(edit, c.toLatin1());
            else
                QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
    void go(const QString &number)
    {
        ASSERT_TRUE(Module->Auftraege.locate(QStringLiteral("VERSUCHSNR"), number));
    }
    QString current() const { return Module->AuftraegeVERSUCHSNR->asString(); }

    std::unique_ptr<TFoVorgabenMessreihe> Editor;
};
