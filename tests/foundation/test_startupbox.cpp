// The box of a missing settings file as the operator meets it: Enter ends the program, and only a click
// on Ignore goes on with the defaults.
#include "application.h"
#include "dialoganswer.h"
#include "startupfixture.h"
#include "widgettest.h"
#include "xrlib_ini.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>

#include <gtest/gtest.h>

namespace {

void screenshot(QWidget *w, const QString &name)
{
    const QString folder = QStringLiteral(ZARV_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    w->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

TEST(StartupBox, EnterOnAMissingSettingsFileEndsTheProgram)
{
    TestApp();
    TStartupFixture fx;
    InstallWidgetMessageBoxes();
    QString text;
    bool abortIsDefault = false;
    zarvtest::AnswerNextModal([&](QWidget *dialog) {
        auto *box = qobject_cast<QMessageBox *>(dialog);
        ASSERT_NE(box, nullptr);
        text = box->text();
        abortIsDefault = box->defaultButton() == box->button(QMessageBox::Abort);
        screenshot(box, QStringLiteral("startup_missing_ini"));
        zarvtest::PressKey(box, Qt::Key_Return);
    });
    EXPECT_FALSE(fx.start());
    EXPECT_EQ(text, QStringLiteral("INI-File nicht gefunden. Programm wird beendet."));
    EXPECT_TRUE(abortIsDefault);
    EXPECT_FALSE(QFile::exists(fx.iniPath()));
    // The next folders of the station were not made in the folder the program was started from.
    EXPECT_FALSE(QFileInfo::exists(fx.appPath() + QStringLiteral("/Data")));
}

TEST(StartupBox, EscapeEndsAndIgnoreGoesOn)
{
    TestApp();
    {
        TStartupFixture fx;
        InstallWidgetMessageBoxes();
        zarvtest::AnswerNextModal([](QWidget *dialog) { zarvtest::PressKey(dialog, Qt::Key_Escape); });
        EXPECT_FALSE(fx.start());
        EXPECT_FALSE(QFile::exists(fx.iniPath()));
    }
    TStartupFixture fx;
    InstallWidgetMessageBoxes();
    zarvtest::AnswerNextModal([](QWidget *dialog) {
        auto *box = qobject_cast<QMessageBox *>(dialog);
        ASSERT_NE(box, nullptr);
        QTest::mouseClick(box->button(QMessageBox::Ignore), Qt::LeftButton);
    });
    EXPECT_TRUE(fx.start());
    EXPECT_TRUE(QFile::exists(fx.iniPath()));
}

} // namespace
