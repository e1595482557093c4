/*
 * Drives the message strip through TFoMsg's static Show and Clear calls and checks what it shows,
 * where it stands, how its hide timer runs and what it queues to the log. Each test starts from
 * default settings in SetUp and ends in TearDown by dropping the closing flag, the pending system
 * notice and the strip itself, so no strip or notice carries into the next test. The tests poll
 * with WaitUntil, which lets the strip's timers fire meanwhile, and read the log through
 * queuedLog. A pending system notice comes back once an error hides, unless it was cleared or the
 * program is closing.
 */
#include "uitestutil.h"

#include "dialoganswer.h"
#include "msgsink.h"
#include "xrlib_eingabe.h"
#include "xrlib_msg.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

namespace {

class StripTest : public ::testing::Test
{
protected:
    // The application object is made once for the whole suite, before any test shows a window.
    static void SetUpTestSuite() { TestApp(); }
    TLogScene scene;

    // Resets the display time and positions so a value set by one test does not reach the next.
    void SetUp() override { TFoMsg::Settings() = TFoMsg::TSettings(); }
    void TearDown() override
    {
        // The flag is cleared first because ClearSystemInfo keeps the pending notice while the
        // program is closing (see SilentOnceTheProgramCloses), and the notice must really go here.
        ProgramClosing = false;
        TFoMsg::ClearSystemInfo();
        DestroyMessageStrip();
    }
    // Null while no strip exists, as after DestroyMessageStrip or while the program is closing.
    static TFoMsg *form() { return TFoMsg::MsgForm(); }
    // False without a strip, so waits for a hidden strip also end when the strip is gone.
    static bool shown() { return form() && form()->isVisible(); }
    static TLogItem lastLog()
    {
        const auto items = queuedLog();
        // An empty item when nothing is queued, so the comparisons fail instead of reading past an
        // empty vector.
        return items.empty() ? TLogItem{} : items.back();
    }
    // Categories are queued padded to a width of 10 (see ThreeKindsOfMessage), so each is trimmed
    // before it is compared with the bare name.
    static int logCount(const QString &category)
    {
        int n = 0;
        for (const TLogItem &item : queuedLog())
            n += TrimText(item.Category) == category;
        return n;
    }
};

} // namespace

// Each kind of message sets its own caption, gradient, picture, text colour and log category;
// "<BR>" becomes a newline on screen and CRLF in the log.
TEST_F(StripTest, ThreeKindsOfMessage)
{
    struct Case
    {
        std::function<void(const QString &)> show;
        TFoMsg::TKind kind;
        QString caption;
        QColor start, end;
        int picture;
        QColor text;
        QString category;
    };
    const Case cases[] = {
        {[](const QString &t) { TFoMsg::ShowError(t); }, TFoMsg::TKind::Error, " F e h l e r ",
         QColor(255, 128, 128), QColor(255, 0, 0), 0, QColor(255, 0, 0), "ErrInfo"},
        {[](const QString &t) { TFoMsg::ShowInfo(t); }, TFoMsg::TKind::Notice, " H i n w e i s ",
         QColor(0, 255, 128), QColor(0, 255, 0), 1, QColor(0, 0, 0), "Info"},
        {[](const QString &t) { TFoMsg::ShowSystemInfo(t); }, TFoMsg::TKind::System,
         " S Y S T E M - H i n w e i s ", QColor(255, 255, 255), QColor(0, 255, 255), 1, QColor(0, 0, 0),
         "SysInfo"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.category.toStdString());
        // The counter makes each text differ, so the checks below prove the strip and the log hold
        // the newest message and not an earlier one.
        const QString text = QStringLiteral("Meldung %1<BR>zweite Zeile").arg(++n);
        c.show(text);
        ASSERT_TRUE(shown());
        EXPECT_EQ(form()->kind(), c.kind);
        EXPECT_EQ(form()->Cappanel->caption(), c.caption);
        EXPECT_EQ(form()->Cappanel->startColor(), c.start);
        EXPECT_EQ(form()->Cappanel->endColor(), c.end);
        EXPECT_EQ(form()->pictureIndex(), c.picture);
        EXPECT_FALSE(form()->Bild->pixmap().isNull());
        EXPECT_EQ(form()->textColor(), c.text);
        EXPECT_EQ(form()->messageText(), QStringLiteral("Meldung %1\nzweite Zeile").arg(n));
        EXPECT_EQ(lastLog().Category, PadToWidth(c.category, 10));
        EXPECT_EQ(lastLog().Text, QStringLiteral("Meldung %1\r\nzweite Zeile").arg(n));
    }
    // The size is fixed whatever the kind; Placement centres with the same 739 by 171.
    EXPECT_EQ(form()->size(), QSize(739, 171));
    EXPECT_EQ(form()->windowFlags() & Qt::FramelessWindowHint, Qt::FramelessWindowHint);
}

TEST_F(StripTest, LineMarkInAnyCaseAndNoMarkup)
{
    TFoMsg::ShowSystemInfo("Export.xls<br>wird erzeugt.<Br>Bitte etwas Geduld.");
    EXPECT_EQ(form()->messageText(), "Export.xls\nwird erzeugt.\nBitte etwas Geduld.");
    const QString hostile = "<b>fett</b> & <img src=x> <a href='y'>z</a>";
    // The third argument true keeps the error shown with no hide timer, as
    // ClearSystemInfoWhileAnErrorIsShown shows.
    TFoMsg::ShowError(hostile, 0, true);
    // Plain text, so tags, entities and links appear as typed and are neither rendered nor
    // followed.
    EXPECT_EQ(form()->MsgLabel->textFormat(), Qt::PlainText);
    EXPECT_EQ(form()->messageText(), hostile);
}

TEST_F(StripTest, ErrorHidesAfterTheDisplayTime)
{
    for (int displayTime : {0, 50}) {
        SCOPED_TRACE(displayTime);
        TFoMsg::Settings().Fehlermeldezeit = displayTime;
        TFoMsg::ShowError("kurz");
        // With a display time of 0 the strip may already be hidden here, so either the timer runs
        // or the strip is gone.
        EXPECT_TRUE(TFoMsg::HideTimerRunning() || !shown());
        EXPECT_TRUE(WaitUntil([] { return !shown(); }));
        EXPECT_FALSE(TFoMsg::HideTimerRunning());
    }
}

TEST_F(StripTest, SecondErrorCountsTheDisplayTimeAgain)
{
    TFoMsg::Settings().Fehlermeldezeit = 1000;
    TFoMsg::ShowError("erster");
    // A predicate that is never true turns WaitUntil into a 300 ms pause during which events and
    // timers still run.
    WaitUntil([] { return false; }, 300);
    TFoMsg::ShowError("zweiter");
    ASSERT_TRUE(shown());
    EXPECT_EQ(form()->messageText(), "zweiter");
    // Over 800 of 1000 ms left proves the timer started again; counting on from the first error
    // would leave about 700.
    EXPECT_GT(form()->Timer1->remainingTime(), 800);
    EXPECT_TRUE(WaitUntil([] { return !shown(); }));
}

TEST_F(StripTest, SystemNoticeComesBackAfterAnError)
{
    TFoMsg::Settings().Fehlermeldezeit = 50;
    TFoMsg::ShowSystemInfo("Export läuft");
    TFoMsg::ShowError("Satz konnte nicht eingefügt werden");
    EXPECT_EQ(form()->Cappanel->caption(), " F e h l e r ");
    // The error hides after 50 ms and the pending notice takes the strip again.
    ASSERT_TRUE(WaitUntil([] { return shown() && form()->kind() == TFoMsg::TKind::System; }));
    EXPECT_EQ(form()->Cappanel->caption(), " S Y S T E M - H i n w e i s ");
    EXPECT_EQ(form()->messageText(), "Export läuft");
    // The notice is logged when first shown and again when it returns.
    EXPECT_EQ(logCount("SysInfo"), 2);
    EXPECT_FALSE(TFoMsg::HideTimerRunning());
}

TEST_F(StripTest, ClearSystemInfoWhileAnErrorIsShown)
{
    TFoMsg::Settings().Fehlermeldezeit = 50;
    // Auto-hiding error: it stays until its tick, and the notice does not return.
    TFoMsg::ShowSystemInfo("Export läuft");
    TFoMsg::ShowError("Fehler");
    TFoMsg::ClearSystemInfo();
    EXPECT_TRUE(shown());
    // The pending notice is dropped at once although the error still shows.
    EXPECT_TRUE(TFoMsg::PendingSystemInfo().isEmpty());
    ASSERT_TRUE(WaitUntil([] { return !shown(); }));
    // A 100 ms pause to see that the notice does not come back.
    WaitUntil([] { return shown(); }, 100);
    EXPECT_FALSE(shown());
    // The kind stays Error: the strip was hidden, not switched to the notice.
    EXPECT_EQ(form()->kind(), TFoMsg::TKind::Error);

    // A sticky error goes at once.
    TFoMsg::ShowError("bleibt", 0, true);
    EXPECT_FALSE(TFoMsg::HideTimerRunning());
    TFoMsg::ClearSystemInfo();
    // With no hide timer to wait for, clearing hides the sticky error at once.
    EXPECT_FALSE(shown());
}

TEST_F(StripTest, Placement)
{
    struct Case
    {
        TFoMsg::TSettings settings;
        int type;
        QPoint expected; // (-1, -1): centred on the screen
    };
    const Case cases[] = {
        {{2000, 100, 0, 0, 0}, 0, {100, 142}},    {{2000, 100, 200, 0, 0}, 0, {100, 200}},
        {{2000, 0, 0, 0, 0}, 0, {-1, -1}},        {{2000, 300, 400, 50, 70}, 1, {50, 400}},
        {{2000, 300, 400, 50, 70}, 2, {70, 400}}, {{2000, 300, 400, 50, 70}, 5, {300, 400}},
    };
    // Centring example: on a 1920 by 1080 screen the strip goes to (960 - 369, 540 - 85) = (591,
    // 455).
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        // A new strip per case, so each case is placed from its own settings.
        DestroyMessageStrip();
        TFoMsg::Settings() = c.settings;
        // Sticky, so the strip cannot hide before its position is read.
        TFoMsg::ShowError("Position", c.type, true);
        const QPoint expected = c.expected.x() >= 0
                                    ? c.expected
                                    : QPoint(screen.width() / 2 - 739 / 2, screen.height() / 2 - 171 / 2);
        EXPECT_EQ(form()->pos(), expected);
    }
    // A system notice is not placed again.
    TFoMsg::Settings().FehlerAnzeige_X = 10;
    TFoMsg::ShowSystemInfo("bleibt stehen");
    // The strip stays where the last case put it, although the X setting changed to 10.
    EXPECT_EQ(form()->pos(), QPoint(300, 400));
}

TEST_F(StripTest, SilentOnceTheProgramCloses)
{
    ProgramClosing = true;
    TFoMsg::ShowError("a");
    TFoMsg::ShowInfo("b");
    TFoMsg::ShowSystemInfo("c");
    // While closing, no Show call creates a strip or a log file.
    EXPECT_EQ(form(), nullptr);
    EXPECT_EQ(LogFile, nullptr);
    ProgramClosing = false;

    TFoMsg::ShowSystemInfo("bleibt gemerkt");
    ProgramClosing = true;
    TFoMsg::ClearSystemInfo();
    // A clear during closing is ignored: the notice stays pending.
    EXPECT_EQ(TFoMsg::PendingSystemInfo(), "bleibt gemerkt");
    ProgramClosing = false;

    // A tick after the closing flag closes the strip instead of showing the notice again.
    TFoMsg::Settings().Fehlermeldezeit = 30;
    TFoMsg::ShowError("letzte");
    ProgramClosing = true;
    EXPECT_TRUE(WaitUntil([] { return !shown(); }));
    EXPECT_FALSE(TFoMsg::HideTimerRunning());
}

TEST_F(StripTest, ClickHidesButARunningTimerStillBringsTheNoticeBack)
{
    TFoMsg::ShowSystemInfo("Hinweis bleibt");
    // A click on the strip itself hides it, even a system notice.
    QTest::mouseClick(form(), Qt::LeftButton);
    EXPECT_FALSE(shown());

    TFoMsg::Settings().Fehlermeldezeit = 50;
    TFoMsg::ShowSystemInfo("Hinweis bleibt");
    TFoMsg::ShowError("Fehler");
    // A click on the label hides the error and stops the hide timer, yet Timer1 keeps running and
    // later brings the pending notice back.
    QTest::mouseClick(form()->MsgLabel, Qt::LeftButton);
    EXPECT_FALSE(shown());
    EXPECT_FALSE(TFoMsg::HideTimerRunning());
    EXPECT_TRUE(form()->Timer1->isActive());
    EXPECT_TRUE(WaitUntil([] { return shown() && form()->kind() == TFoMsg::TKind::System; }));
}

TEST_F(StripTest, NoticeThatStaysOnTop)
{
    // The second argument true puts the strip on top and starts no hide timer.
    TFoMsg::ShowInfo("oben", true);
    EXPECT_TRUE(shown());
    EXPECT_TRUE(form()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(TFoMsg::HideTimerRunning());
    TFoMsg::Settings().Fehlermeldezeit = 20;
    TFoMsg::ShowInfo("später");
    // The on-top flag stays for later messages, which still hide after their display time.
    EXPECT_TRUE(form()->windowFlags() & Qt::WindowStaysOnTopHint) << "for the rest of the run";
    EXPECT_TRUE(WaitUntil([] { return !shown(); }));
}

TEST_F(StripTest, InstalledStripIsTheMessageSinkAndReadsItsSettings)
{
    // "abc" is not a number, so the display time falls back to 2000; the missing Y falls back to
    // 0.
    TLogScene::writeFile(IniFileName, "[PROGRAMM]\r\nFehlermeldezeit=abc\r\nFehlerAnzeige_X=120\r\n");
    IniClose();
    InstallMessageStrip();
    EXPECT_EQ(TFoMsg::Settings().Fehlermeldezeit, 2000);
    EXPECT_EQ(TFoMsg::Settings().FehlerAnzeige_X, 120);
    EXPECT_EQ(TFoMsg::Settings().FehlerAnzeige_Y, 0);
    const QString written = QString::fromLatin1(TLogScene::readBytes(IniFileName));
    EXPECT_TRUE(written.contains("FehlerAnzeige_X2=0")) << "defaults are written back";

    ::ShowError("aus der Datenbank");
    ASSERT_TRUE(shown());
    EXPECT_EQ(form()->messageText(), "aus der Datenbank");
    EXPECT_EQ(form()->x(), 120);
    ::ClearSystemInfo();
    DestroyMessageStrip();
    // Destroying the strip also removes it as the message sink.
    EXPECT_EQ(MessageSink(), nullptr);
}

TEST_F(StripTest, OpenDialogStaysAboveTheStrip)
{
    bool dialogActive = false;
    // Runs when the next modal dialog opens: it shows a sticky error, checks that the dialog is
    // still active and current, then closes it with OK.
    zarvtest::AnswerNextModal([&](QWidget *dialog) {
        TFoMsg::ShowError("während des Dialogs", 0, true);
        dialogActive = CurrentInputForm == dialog && QApplication::activeWindow() == dialog;
        zarvtest::ClickButton(dialog, "OKBtn");
    });
    ShowNotice("Bitte VERSUCHSNR angeben");
    EXPECT_TRUE(dialogActive);
    // CurrentInputForm is reset once the dialog has closed.
    EXPECT_EQ(CurrentInputForm, nullptr);
}
