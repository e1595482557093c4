/*
 * Tests of the modal question, notice and input dialog as an operator meets it. Each test
 * registers a handler with zarvtest::AnswerNextModal that runs while the next modal window is
 * open. The handler records what was shown into locals and then answers by key, button, close box
 * or direct call. Once the call that opened the dialog returns, the test checks the result against
 * what was recorded. The fixture starts the test application once per suite, and look copies a
 * dialog's visible state into a Seen so the checks can run after the window is gone.
 */
#include "uitestutil.h"

#include "dialoganswer.h"
#include "testwait.h"
#include "xrlib_eingabe.h"

#include <QDoubleSpinBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSerialPort>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

namespace {

class DialogTest : public ::testing::Test
{
protected:
    // Runs once before all tests of the suite, so every dialog below is made inside the same
    // application.
    static void SetUpTestSuite() { TestApp(); }
    TLogScene scene;

    // What the operator saw when the dialog was open.
    struct Seen
    {
        // Filled inside the modal handler, while the dialog still exists; the expectations read it
        // only after the dialog returned.
        QString caption;
        QString escText, okText;
        bool escVisible = false;
        bool escDefault = false, okDefault = false;
        QString focus;
        bool warning = false;
        // True when CurrentInputForm pointed at this dialog while it was open.
        bool current = false;
        // The x of Label1: the question test expects 80 when the warning sign is shown and 11
        // without it.
        int labelLeft = 0;
        QSize size;
        // Geometries relative to the dialog, used to check that both buttons lie wholly inside it.
        QRect escGeometry, okGeometry;
    };

    static Seen look(QWidget *widget)
    {
        auto *d = qobject_cast<TFoEingabe *>(widget);
        Seen s;
        // qobject_cast gives null for any other widget, so an unexpected modal window yields an
        // empty Seen and failed expectations instead of a crash.
        if (!d)
            return s;
        s.caption = d->windowTitle();
        s.escText = d->ESCBtn->text();
        s.okText = d->OKBtn->text();
        s.escVisible = d->ESCBtn->isVisible();
        s.escDefault = d->ESCBtn->isDefault();
        s.okDefault = d->OKBtn->isDefault();
        // An empty name when nothing in the dialog has the focus.
        s.focus = d->focusWidget() ? d->focusWidget()->objectName() : QString();
        s.warning = d->Warnschild->isVisible();
        s.current = CurrentInputForm == d;
        s.labelLeft = d->Label1->x();
        s.size = d->size();
        s.escGeometry = d->ESCBtn->geometry();
        s.okGeometry = d->OKBtn->geometry();
        return s;
    }
};

using Answer = std::function<void(QWidget *)>;

// Answers are values so the case table can list them; each captures its argument by value because
// it runs later, inside the dialog's event loop.
Answer pressKey(int key)
{
    return [key](QWidget *d) { zarvtest::PressKey(d, key); };
}
Answer click(const char *button)
{
    return [button](QWidget *d) { zarvtest::ClickButton(d, QString::fromLatin1(button)); };
}
Answer closeBox()
{
    return [](QWidget *d) { zarvtest::CloseBox(d); };
}

} // namespace

TEST_F(DialogTest, QuestionsAndTheirAnswers)
{
    struct Case
    {
        const char *name;
        bool warning;
        Answer answer;
        bool result;
    };
    // Enter takes the default button, which is Ja for a question but Nein for a warning, so only
    // clicking Ja confirms a warning.
    const Case cases[] = {
        {"yes/no Enter", false, pressKey(Qt::Key_Return), true},
        {"yes/no Escape", false, pressKey(Qt::Key_Escape), false},
        {"yes/no close box", false, closeBox(), false},
        {"yes/no Ja", false, click("OKBtn"), true},
        {"yes/no Nein", false, click("ESCBtn"), false},
        {"warning Enter", true, pressKey(Qt::Key_Return), false},
        {"warning Escape", true, pressKey(Qt::Key_Escape), false},
        {"warning close box", true, closeBox(), false},
        {"warning Ja", true, click("OKBtn"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Seen seen;
        zarvtest::AnswerNextModal([&](QWidget *d) {
            seen = look(d);
            c.answer(d);
        });
        // Each case opens a new dialog; the handler registered above answers only this one.
        const bool result = c.warning ? AskWarning("Soll dieser Auftrag wirklich gelöscht werden")
                                      : AskYesNo("Client und Auswerteprogramme beenden ?");
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(seen.caption, c.warning ? "Achtung" : "Frage");
        EXPECT_EQ(seen.escText, "&Nein");
        EXPECT_EQ(seen.okText, "&Ja");
        EXPECT_TRUE(seen.escVisible);
        EXPECT_EQ(seen.okDefault, !c.warning);
        EXPECT_EQ(seen.escDefault, c.warning);
        EXPECT_EQ(seen.focus, c.warning ? "ESCBtn" : "OKBtn");
        EXPECT_EQ(seen.warning, c.warning);
        EXPECT_EQ(seen.labelLeft, c.warning ? 80 : 11);
        EXPECT_TRUE(seen.current);
        // Once the dialog has returned, no input form is registered as current any more.
        EXPECT_EQ(CurrentInputForm, nullptr);
    }
}

TEST_F(DialogTest, NoticeHasOnlyTheWeiterButton)
{
    Seen seen;
    zarvtest::AnswerNextModal([&](QWidget *d) {
        seen = look(d);
        zarvtest::PressKey(d, Qt::Key_Return);
    });
    ShowNotice("Bitte VERSUCHSNR angeben");
    EXPECT_EQ(seen.caption, "Hinweis");
    EXPECT_FALSE(seen.escVisible);
    EXPECT_EQ(seen.okText, "&Weiter");
    EXPECT_TRUE(seen.okDefault);
    EXPECT_EQ(seen.focus, "OKBtn");
    // Checked first because back() on an empty log would be undefined.
    ASSERT_FALSE(queuedLog().empty());
    // The category is padded with spaces to ten characters.
    EXPECT_EQ(queuedLog().back().Category, "DLG       ");
    EXPECT_EQ(queuedLog().back().Text, "Hinweis Bitte VERSUCHSNR angeben");
}

TEST_F(DialogTest, TwoLinesShownAndTheCallersTextLogged)
{
    QString label;
    int labelHeight = 0;
    int oneLine = 0;
    zarvtest::AnswerNextModal([&](QWidget *w) {
        auto *d = static_cast<TFoEingabe *>(w);
        label = d->Label1->text();
        labelHeight = d->Label1->height();
        oneLine = d->Label1->fontMetrics().height();
        zarvtest::ClickButton(d, "OKBtn");
    });
    // CR LF and <br> both become line breaks in the label, while the log keeps the caller's text
    // unchanged.
    EXPECT_TRUE(AskYesNo("Zeile 1\r\nZeile 2<br>Zeile 3"));
    EXPECT_EQ(label, "Zeile 1\nZeile 2\nZeile 3");
    // Three lines need at least three times the font's line height.
    EXPECT_GE(labelHeight, 3 * oneLine);
    EXPECT_EQ(queuedLog().back().Text, "Frage Zeile 1\r\nZeile 2<br>Zeile 3");
}

TEST_F(DialogTest, TextIsNeverMarkup)
{
    QString label;
    Qt::TextFormat format = Qt::AutoText;
    zarvtest::AnswerNextModal([&](QWidget *w) {
        auto *d = static_cast<TFoEingabe *>(w);
        label = d->Label1->text();
        format = d->Label1->textFormat();
        zarvtest::ClickButton(d, "OKBtn");
    });
    ShowNotice("<b>Datei</b> <img src=\"x\"> & Co");
    // Plain text, so tags and the ampersand appear literally instead of being rendered.
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(label, "<b>Datei</b> <img src=\"x\"> & Co");
}

TEST_F(DialogTest, SizeFollowsTheTextAndTheButtonRow)
{
    struct Case
    {
        QString text;
        bool longLine;
    };
    // One short text and one unbroken line of 400 W characters, far wider than any dialog allowed
    // here.
    const Case cases[] = {{"OK?", false}, {QString(400, QLatin1Char('W')), true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.longLine);
        Seen seen;
        int labelWidth = 0;
        QSize minimum;
        zarvtest::AnswerNextModal([&](QWidget *w) {
            auto *d = static_cast<TFoEingabe *>(w);
            seen = look(d);
            labelWidth = d->Label1->width();
            minimum = d->minimumSize();
            zarvtest::ClickButton(d, "OKBtn");
        });
        ShowNotice(c.text);
        // The row rule widens to the cancel button's left edge + both widths + 30; the unanchored buttons
        // then move by half the growth, so both stay wholly inside with room to the right edge.
        EXPECT_GE(seen.size.width(), 213 + 2 * 119 + 30 - 2);
        EXPECT_GE(seen.escGeometry.left(), 0);
        EXPECT_GE(seen.size.width() - (seen.okGeometry.right() + 1), 10);
        EXPECT_GE(seen.size.width(), minimum.width());
        EXPECT_GE(seen.size.height(), minimum.height());
        EXPECT_LE(seen.okGeometry.bottom() + 1 + 10, seen.size.height()) << "buttons inside the window";
        EXPECT_GT(seen.okGeometry.top(), 10 + 16) << "buttons below the text line";
        if (c.longLine) {
            // A label wider than the window means the line is clipped rather than wrapped.
            EXPECT_GT(labelWidth, seen.size.width()) << "the line is clipped";
            EXPECT_LT(seen.size.width(), 500) << "a long line does not widen the dialog";
        }
    }
}

TEST_F(DialogTest, DialogIsKeptOnTheScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    struct Case
    {
        int left, top;
        int lines;
    };
    // A position far off the screen, one near its origin, and 200 lines that make the dialog
    // taller than the screen.
    const Case cases[] = {{5000, 5000, 1}, {1, 1, 1}, {0, 0, 200}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.left);
        TFoEingabe dialog;
        dialog.DialogLeft = c.left;
        dialog.DialogTop = c.top;
        QStringList lines;
        for (int i = 0; i < c.lines; ++i)
            lines << QStringLiteral("Zeile %1").arg(i);
        dialog.setDialogText(lines.join("\r\n"));
        dialog.show();
        // The outer window, frame included, is what must stay on the screen.
        const QRect g = dialog.frameGeometry();
        // The branches are checked in this order because the 200-line case also starts at 0,0,
        // where only its height matters.
        if (c.lines > 1) {
            EXPECT_GT(g.height(), screen.height());
            EXPECT_EQ(g.bottom(), screen.bottom()) << "larger than the screen: bottom edge on the screen's";
        } else if (c.left > screen.width()) {
            EXPECT_EQ(g.right(), screen.right());
            EXPECT_EQ(g.bottom(), screen.bottom());
        } else {
            // A position that fits is kept exactly, frame included.
            EXPECT_EQ(g.topLeft(), QPoint(c.left, c.top));
        }
        // Showing registers the dialog as the current input form and closing clears it, even
        // without exec.
        EXPECT_EQ(CurrentInputForm, &dialog);
        dialog.close();
        EXPECT_EQ(CurrentInputForm, nullptr);
    }
}

TEST_F(DialogTest, ValueFormatOfTheNumberField)
{
    struct Case
    {
        int decimals;
        QString format;
    };
    // The format has a positive part and a negative part separated by a semicolon, for example 3
    // decimals gives ",0.000 mm;-,0.000 mm"; 7 and -1 lie outside 0 to 6 and give an empty format.
    const Case cases[] = {
        {0, ",0 mm;-,0 mm"},
        {1, ",0.0 mm;-,0.0 mm"},
        {3, ",0.000 mm;-,0.000 mm"},
        {6, ",0.000000 mm;-,0.000000 mm"},
        {7, ""},
        {-1, ""},
    };
    for (const Case &c : cases) {
        TFoEingabe dialog;
        dialog.ValueDecimals = c.decimals;
        dialog.ValueUnit = "mm";
        dialog.ValueMin = -5;
        dialog.ValueMax = 10;
        dialog.ApplyValueFormat();
        EXPECT_EQ(dialog.displayFormat(), c.format) << c.decimals;
        // The range is applied whatever the decimals, including the cases with no format.
        EXPECT_EQ(dialog.ValEdit->maximum(), 10);
        EXPECT_EQ(dialog.ValEdit->minimum(), -5);
    }
}

TEST_F(DialogTest, EnterAndEscapeNeverReachTheTextField)
{
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Escape)}) {
        TFoEingabe dialog;
        dialog.StrEdit->show();
        dialog.OKBtn->setDefault(true);
        bool swallowed = false;
        zarvtest::AnswerNextModal([&](QWidget *) {
            dialog.StrEdit->setFocus();
            QKeyEvent probe(QEvent::KeyPress, key, Qt::NoModifier);
            // The key handler is asked directly whether it swallows the key; the real key click
            // after it must still end the dialog through the default button or Escape.
            swallowed = dialog.StrEditKeyDown(&probe);
            QTest::keyClick(dialog.StrEdit, Qt::Key(key));
        });
        const int result = dialog.exec();
        EXPECT_TRUE(swallowed);
        EXPECT_EQ(result, key == Qt::Key_Return ? QDialog::Accepted : QDialog::Rejected);
    }
}

TEST_F(DialogTest, DoubleClickOnThePickListEndsWithOk)
{
    TFoEingabe dialog;
    dialog.Auswahlliste->show();
    dialog.Auswahlliste->addItem("Eintrag");
    // The double-click handler is called directly, with the one entry added above present in the
    // list.
    zarvtest::AnswerNextModal([&](QWidget *) { dialog.AuswahllisteDblClick(); });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
}

// The reader on a real terminal pair: three letters and CR LF end the dialog with OK half a second later.
TEST_F(DialogTest, ReaderInputEndsTheDialog)
{
    int master = -1, slave = -1;
    char name[256] = {};
    // openpty gives a pseudo-terminal pair whose slave device name serves as the reader's port, so
    // bytes written to the master arrive as if from a device.
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    TFoEingabe dialog;
    dialog.StrEdit->show();
    dialog.ReaderPort = QString::fromLocal8Bit(name);
    QElapsedTimer clock;
    bool portOpen = false;
    zarvtest::AnswerNextModal([&](QWidget *) {
        // The reader opens at the dialog's first paint, which may come after it is shown; a line sent
        // before would be cooked by the terminal (CR to LF) and never end the input.
        portOpen = WaitUntil([&] { return dialog.BCReader->isOpen(); }, 5000);
        clock.start();
        // CR LF ends the input; the clock starts just before it so the delay is measured from the
        // send.
        ASSERT_EQ(::write(master, "ABC\r\n", 5), 5);
    });
    // The handles stay open until exec returns, so the reader's port exists for the whole dialog.
    const int result = dialog.exec();
    ::close(master);
    ::close(slave);
    ASSERT_TRUE(portOpen);
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(dialog.StrEdit->text(), "ABC");
    // 450 rather than 500 milliseconds, leaving room for timer granularity.
    EXPECT_GE(clock.elapsed(), 450);
    EXPECT_FALSE(dialog.BCReader->isOpen()) << "the reader is off once the dialog closed";
}
