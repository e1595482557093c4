#pragma once

// The client window's widgets as its tests reach them: by the names the window gives them (the window
// keeps them private), and the order drop-down used as the operator uses it. Mixed into the window tests'
// fixtures, which name the window they drive.

#include "findwidget.h"
#include "foanlagenstatus.h"
#include "standconnection.h"
#include "testwait.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>

#include <gtest/gtest.h>

class TClientWidgets
{
protected:
    virtual ~TClientWidgets() = default;
    virtual const QWidget *clientWindow() const = 0;

    template <typename T> T *find(const char *name) const
    {
        return zarvtest::FindWidget<T>(clientWindow(), QString::fromLatin1(name));
    }
    // The value display of a channel (i1 .. i18) and its caption (lab01 .. lab18).
    QLineEdit *channelEdit(int channel) const
    {
        return zarvtest::FindWidget<QLineEdit>(clientWindow(), QStringLiteral("i%1").arg(channel));
    }
    QLabel *channelLabel(int channel) const
    {
        return zarvtest::FindWidget<QLabel>(clientWindow(),
                                            QStringLiteral("lab%1").arg(channel, 2, 10, QLatin1Char('0')));
    }
    QComboBox *orderBox() const { return find<QComboBox>("LookupAuftrag"); }

    // The window polls every 10 ms from now on instead of waiting out its settings' first poll.
    static void pollQuickly(TFoAnlagenstatus &window)
    {
        window.connection().ConnTimer().stop();
        window.connection().start(10);
    }
    // Polling quickly, until the stand answers and its clock is shown.
    static bool connectQuickly(TFoAnlagenstatus &window)
    {
        pollQuickly(window);
        QLabel *clock = zarvtest::FindWidget<QLabel>(&window, QStringLiteral("Uhrzeit"));
        return WaitUntil([&] { return window.connection().IsConnected() && clock->isEnabled(); }, 10000);
    }

    // Until the stand reports the order (and, when status is given, that order status).
    static bool waitStandOrder(TFoAnlagenstatus &window, int key, int status, int timeoutMs)
    {
        const TStandConnection &conn = window.connection();
        return WaitUntil(
            [&] { return conn.StandOrderKey == key && (status < 0 || conn.StandOrderStatus == status); },
            timeoutMs);
    }

    // The operator clicks the drop-down's arrow, then an order in the list.
    void pickByMouse(const QString &number) const
    {
        QComboBox *box = orderBox();
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.editable = true;
        option.subControls = QStyle::SC_All;
        const QRect arrow =
            box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, box);
        QAbstractItemView *view = box->view();
        QTest::mouseClick(box, Qt::LeftButton, {}, arrow.center());
        ASSERT_TRUE(WaitUntil([&] { return view->isVisible(); }, 3000)) << "the drop-down did not open";
        // The list ignores a release that comes right after it opened (the opening click's own).
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        const int row = box->findText(number);
        ASSERT_GE(row, 0) << number.toStdString() << " is not in the list";
        const QRect item = view->visualRect(view->model()->index(row, 0));
        QTest::mouseMove(view->viewport(), item.center());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
        ASSERT_TRUE(WaitUntil([&] { return !view->isVisible(); }, 3000));
    }

    // The operator types an order number into the drop-down's field (replacing what it shows).
    void typeOrder(const QString &number) const
    {
        QLineEdit *line = orderBox()->lineEdit();
        QTest::mouseClick(line, Qt::LeftButton);
        line->selectAll();
        QTest::keyClick(line, Qt::Key_Backspace);
        QTest::keyClicks(line, number);
    }

    // A click on a button the rules enabled from the last status reply, when the stand has moved on since
    // (or an order changed in the database) before the next reply disables it: what the command itself
    // refuses then.
    static void clickStale(QPushButton *button)
    {
        button->setEnabled(true);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // A click once the button rules allow it.
    static void clickWhenEnabled(QPushButton *button, int timeoutMs = 5000)
    {
        ASSERT_TRUE(WaitUntil([&] { return button->isEnabled(); }, timeoutMs))
            << button->objectName().toStdString() << " stays disabled";
        QTest::mouseClick(button, Qt::LeftButton);
    }
};
