// The on-screen keyboard switched on, as an operator uses it: keys touched with the mouse above a modal
// question dialog type into its focused field, Enter and Esc answer the dialog, the window's size comes
// from the settings and its place from the screen's edges. A screenshot shows the keyboard under the dialog.

#include "peripherytest.h"

#include "msgsink.h"
#include "xrinit.h"
#include "xrlib_eingabe.h"
#include "xrlib_ini.h"
#include "xrlib_keyboard.h"
#include "xrlib_str.h"

#include <QDoubleSpinBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QtTest/QTest>

#include <vector>

namespace {

class Keyboard : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        TestApp();
        InstallKeyboard();
    }
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        Resourcepath = m_tmp.path() + QStringLiteral("/Resource");
        QDir().mkpath(Resourcepath);
        const QString layout =
            QStringLiteral(ZARV_SOURCE_DIR) + QStringLiteral("/foundation/ui/keyboard/Deutsch.kbl");
        ASSERT_TRUE(QFile::copy(layout, Resourcepath + QStringLiteral("/Deutsch.kbl")));
        ASSERT_TRUE(QFile::copy(layout, Resourcepath + QStringLiteral("/Klein.kbl")));
        IniClose();
        ProgramIni.reset();
        IniFileName = m_tmp.path() + QStringLiteral("/QUENDRIX.INI");
        WriteFile(IniFileName,
                  "[PROGRAMM]\r\nCOM_Logging=nein\r\n\r\n[KeyboardLayouts]\r\nDeutsch.kbl.breite=700\r\n"
                  "Deutsch.kbl.hoehe=250\r\n");
        COM_Logging = false;
        KeyboardEnabled = true;
        MainKeyboardLayout = QStringLiteral("Deutsch.kbl");
        AltKeyboardLayout = QStringLiteral("Klein.kbl");
    }
    void TearDown() override
    {
        CloseKeyboard();
        KeyboardEnabled = false;
        MainKeyboardLayout.clear();
        AltKeyboardLayout.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ProgramIni.reset();
        IniFileName.clear();
        COM_Logging = true;
    }

    // Touches the key that shows the caption at the normal level, as a finger (the mouse) does.
    static void touch(const QString &caption)
    {
        ASSERT_TRUE(KbForm);
        TKeyboard *kb = KbForm->KB;
        for (int i = 0; i < kb->keys().size(); ++i) {
            if (kb->caption(kb->keys()[i], TKeyLevel::Normal) == caption) {
                // Through the window system, as a touch arrives: a window that a modal dialog blocks
                // never sees it.
                const QPoint at = kb->mapTo(KbForm.data(), kb->keyRect(i).center());
                QTest::mouseClick(KbForm->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
                return;
            }
        }
        FAIL() << "no key " << caption.toStdString();
    }

    static QRect screen() { return QGuiApplication::primaryScreen()->geometry(); }

private:
    QTemporaryDir m_tmp;
};

} // namespace

TEST_F(Keyboard, TypesIntoTheFocusedFieldOfAModalDialogAndEnterAnswersIt)
{
    TFoEingabe dialog;
    dialog.setWindowTitle(QStringLiteral("Eingabe"));
    dialog.setDialogText(QStringLiteral("Bitte den Namen eingeben"));
    dialog.StrEdit->show();
    dialog.StrEdit->setFocus();

    QPointer<TFoKb> form;
    QSize size;
    bool sameAfterRepaint = false;
    QString typed;
    TDialogAnswerer answerer(
        [](const TSeenDialog &, int) { return QString(); },
        [&](int) {
            ASSERT_TRUE(WaitUntil([] { return KbForm && KbForm->isVisible(); }, 5000));
            form = KbForm;
            size = form->size();
            for (const char *key :
                 {"Shift", "H", "A", "L", "L", "O", "←", "AltGr", "Q", "Caps", "X", "Caps", " "})
                touch(QString::fromUtf8(key));
            // A key of the physical keyboard while the keyboard window has the focus presses its key.
            QTest::keyClick(form, Qt::Key_Z, Qt::NoModifier);
            typed = dialog.StrEdit->text();

            // Every repaint of the dialog asks for the keyboard again; the window stays the same one.
            for (int i = 0; i < 5; ++i) {
                dialog.repaint();
                QCoreApplication::processEvents();
            }
            sameAfterRepaint = KbForm == form;

            const QRect both = dialog.frameGeometry().united(form->frameGeometry());
            QPixmap shot(both.size());
            shot.fill(Qt::darkGray);
            {
                QPainter p(&shot);
                p.drawPixmap(dialog.frameGeometry().topLeft() - both.topLeft(), dialog.grab());
                p.drawPixmap(form->frameGeometry().topLeft() - both.topLeft(), form->grab());
            }
            shot.save(ScreenshotFolder() + QStringLiteral("/keyboard_dialog.png"));
            touch(QStringLiteral("Enter"));
        });
    const int result = dialog.exec();

    EXPECT_EQ(typed, "Hall@X z");
    EXPECT_EQ(size, QSize(700, 250)) << "the size of section KeyboardLayouts";
    EXPECT_TRUE(sameAfterRepaint);
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(dialog.StrEdit->text(), "Hall@X z");
    EXPECT_FALSE(KbForm);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(form) << "the window is freed once its key handler is done";
}

TEST_F(Keyboard, EscCancelsTheDialogAndBackspaceKeepsAnEmptyFieldEmpty)
{
    struct Case
    {
        const char *Before;
        QStringList Keys;
        int Result;
        const char *After;
    };
    const Case cases[] = {
        {"vorher", {QStringLiteral("Esc")}, QDialog::Rejected, ""},
        {"", {QStringLiteral("←"), QStringLiteral("←"), QStringLiteral("Enter")}, QDialog::Accepted, ""},
        {"ab", {QStringLiteral("←"), QStringLiteral("C"), QStringLiteral("Enter")}, QDialog::Accepted, "ac"},
    };
    for (const Case &c : cases) {
        TFoEingabe dialog;
        dialog.StrEdit->show();
        dialog.StrEdit->setText(QString::fromUtf8(c.Before));
        dialog.StrEdit->setFocus();
        TDialogAnswerer answerer(
            [](const TSeenDialog &, int) { return QString(); },
            [&](int) {
                ASSERT_TRUE(WaitUntil([] { return KbForm && KbForm->isVisible(); }, 5000));
                dialog.StrEdit->end(false); // the caret after the text, where a person types on
                for (const QString &key : c.Keys)
                    touch(key);
            });
        EXPECT_EQ(dialog.exec(), c.Result) << c.Before;
        EXPECT_EQ(dialog.StrEdit->text(), QString::fromUtf8(c.After)) << c.Before;
        EXPECT_FALSE(KbForm);
    }
}

// The number field gets the keyboard as well; its backspace takes the last digit of the spin box's text.
TEST_F(Keyboard, TypesIntoTheNumberField)
{
    TFoEingabe dialog;
    dialog.ValEdit->setDecimals(0);
    dialog.ValEdit->setRange(0, 999);
    dialog.ValEdit->setValue(0);
    dialog.ValEdit->show();
    TDialogAnswerer answerer([](const TSeenDialog &, int) { return QString(); },
                             [&](int) {
                                 ASSERT_TRUE(WaitUntil([] { return KbForm && KbForm->isVisible(); }, 5000));
                                 EXPECT_EQ(KbForm->KB->linkedControl(), dialog.ValEdit);
                                 for (const char *key : {"←", "1", "2", "←", "5", "Enter"})
                                     touch(QString::fromUtf8(key));
                             });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(dialog.ValEdit->value(), 15);
}

// The number field as the dialog formats it: a unit after the number and the settings' decimal
// separator. The keys go into the number, not behind the unit, and Enter gives the value typed.
TEST_F(Keyboard, TypesANumberWithUnitAndDecimals)
{
    struct Case
    {
        int Decimals;
        const char *Unit;
        std::vector<const char *> Keys;
        double Expected;
    };
    const QChar separator = DecimalSeparator();
    SetDecimalSeparator(QLatin1Char(','));
    for (const Case &c :
         {Case{0, "V", {"1", "2"}, 12}, Case{1, "", {"1", ",", "5"}, 1.5},
          Case{2, "mA", {"3", ",", "2", "5"}, 3.25}, Case{1, "V", {"←", "←", "←", "7", ",", "5"}, 7.5}}) {
        SCOPED_TRACE(std::string(c.Unit) + " " + std::to_string(c.Decimals));
        TFoEingabe dialog;
        dialog.ValueDecimals = c.Decimals;
        dialog.ValueUnit = QString::fromUtf8(c.Unit);
        dialog.ApplyValueFormat();
        dialog.ValEdit->setValue(0);
        dialog.ValEdit->show();
        TDialogAnswerer answerer([](const TSeenDialog &, int) { return QString(); },
                                 [&](int) {
                                     ASSERT_TRUE(
                                         WaitUntil([] { return KbForm && KbForm->isVisible(); }, 5000));
                                     for (const char *key : c.Keys)
                                         touch(QString::fromUtf8(key));
                                     touch(QStringLiteral("Enter"));
                                 });
        EXPECT_EQ(dialog.exec(), QDialog::Accepted);
        EXPECT_DOUBLE_EQ(dialog.ValEdit->value(), c.Expected) << dialog.ValEdit->text().toStdString();
    }
    SetDecimalSeparator(separator);
}

TEST_F(Keyboard, OffOrWithoutALayoutNameNothingOpens)
{
    QWidget host;
    auto *edit = new QLineEdit(&host);
    host.show();
    const int before = int(QApplication::topLevelWidgets().size());
    for (int state = 0; state < 2; ++state) {
        KeyboardEnabled = state == 1;
        MainKeyboardLayout = state == 1 ? QString() : QStringLiteral("Deutsch.kbl");
        AltKeyboardLayout = MainKeyboardLayout;
        ShowKeyboard(edit, 10, 10);
        ShowKeyboardAt(edit, 10, 10);
        CloseKeyboard();
        EXPECT_FALSE(KbForm) << state;
        EXPECT_EQ(int(QApplication::topLevelWidgets().size()), before) << state;
    }
}

TEST_F(Keyboard, PlacedBySizeAndScreenEdges)
{
    QWidget host;
    auto *edit = new QLineEdit(&host);
    edit->resize(200, 26);
    host.show();
    const QRect s = screen();
    struct Case
    {
        bool Main;
        int X, Y;
        QPoint Expected;
        const char *What;
    };
    // Main layout 700 x 250 (from the settings), the other one of the keyboard's own size.
    const int mw = 700, mh = 250, aw = TKeyboard::DesignWidth, ah = TKeyboard::DesignHeight;
    const Case cases[] = {
        {true, 20, 40, QPoint(20, 42), "below the point"},
        {true, 20, s.height() - 10, QPoint(20, s.height() - 10 - mh - 26 - 2),
         "above the control near the bottom"},
        {true, 20, 10 - 26, QPoint(20, 0), "never above the screen"},
        {true, s.width() - 50, 40, QPoint(s.width() - mw, 42), "held within the right edge"},
        {false, 20, s.height() - 10, QPoint(20, s.height() - 10 - ah - 2), "above the point near the bottom"},
        {false, s.width() - 50, 40, QPoint(s.width() - 50, 42), "the other layout is not held"},
    };
    for (const Case &c : cases) {
        if (c.Main)
            ShowKeyboard(edit, c.X, c.Y);
        else
            ShowKeyboardAt(edit, c.X, c.Y);
        ASSERT_TRUE(KbForm) << c.What;
        EXPECT_EQ(KbForm->pos(), c.Expected) << c.What;
        EXPECT_EQ(KbForm->size(), c.Main ? QSize(mw, mh) : QSize(aw, ah)) << c.What;
        CloseKeyboard();
    }
    // The other layout had no sizes: they were written with the keyboard's own.
    const QByteArray ini = ReadFile(IniFileName);
    EXPECT_TRUE(ini.contains("Klein.kbl.breite=621")) << ini.constData();
    EXPECT_TRUE(ini.contains("Klein.kbl.hoehe=228")) << ini.constData();

    // A hint line above the keys makes the window taller by its height.
    ShowKeyboard(edit, 20, 40, QStringLiteral("  Bitte Wert eingeben "));
    ASSERT_TRUE(KbForm);
    EXPECT_TRUE(KbForm->Hinweis->isVisible());
    EXPECT_EQ(KbForm->Hinweis->text(), " Bitte Wert eingeben");
    EXPECT_EQ(KbForm->height(), mh + TFoKb::HintHeight);
    EXPECT_EQ(KbForm->KB->y(), TFoKb::HintHeight + 2);
}

TEST_F(Keyboard, AMissingLayoutFileEndsTheShowWithTheComponentsError)
{
    TRecordingSink sink;
    SetMessageSink(&sink);
    QWidget host;
    auto *edit = new QLineEdit(&host);
    host.show();
    MainKeyboardLayout = QStringLiteral("Fehlt.kbl");
    ShowKeyboard(edit, 10, 10);
    SetMessageSink(nullptr);
    EXPECT_FALSE(KbForm);
    EXPECT_EQ(sink.Errors, QStringList({"File " + Resourcepath + "/Fehlt.kbl not found!"}));
}
