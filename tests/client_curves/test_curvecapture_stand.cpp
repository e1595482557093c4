// Curve captures against the stand simulator over 127.0.0.1, with the order in a real embedded database:
// the K and L commands, the points drawn as the replies arrive, the curve files under the order's folder
// and the same curves after the window was built anew.

#include "curvehost.h"

#include "currencyedit.h"
#include "standcommands.h"
#include "standsimprocess.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

namespace {

// Fixture that runs each test against a connected stand simulator holding a stored order. SetUp
// registers the order and waits until the connection reports the order's key with status 1, so the
// K and L commands below refer to an order the stand holds.
class CurveStandTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The second argument is true here, unlike in the tests without a stand.
        ASSERT_TRUE(Env.start({}, true)) << Env.Error.toStdString();
        ASSERT_FALSE(StandSimProcess::executable().isEmpty()) << "standsim not built";
        ASSERT_TRUE(Sim.start({QStringLiteral("--time-scale"), QStringLiteral("2000")}))
            << Sim.errorText().toStdString();
        // The key the database gives the inserted order; every K and L command is expected to
        // carry it.
        Key = Env.insertOrder(Number);
        ASSERT_GT(Key, 0);
        Host = std::make_unique<TCurveHost>();
        connectHost(*Host);
        // The order is loaded back by number, so the current order is the stored one, key
        // included.
        ASSERT_TRUE(DMZARV->LoadOrderByNumber(Number, Order));
        MakeCurrent(Order);
        Host->Connection->SendTempParams();
        Host->Connection->SendCommand(*RegisterCommand(Order, 25));
        ASSERT_TRUE(WaitUntil(
            [&] { return Host->Connection->StandOrderKey == Key && Host->Connection->StandOrderStatus == 1; },
            10000));
    }
    // The window is destroyed first, before the fixture's other members.
    void TearDown() override { Host.reset(); }

    // Points the connection at the simulator's host and port with short intervals and starts it.
    // It then shows the window at a fixed size for the screenshots, and fails the test if no
    // connection comes within 10 s.
    void connectHost(TCurveHost &host)
    {
        TConnectionSettings s;
        s.IPAdresse = Sim.host();
        s.Port = QString::number(Sim.port());
        s.StatusFrequenz = 100;
        s.Timeout = 3000;
        s.Reconnect_after = 100;
        host.Connection->applySettings(s);
        host.Connection->start(10);
        host.resize(1120, 768);
        host.show();
        ASSERT_TRUE(WaitUntil([&] { return host.Connection->IsConnected(); }, 10000));
    }

    // The command as the simulator logged it; the last command of a click is written without waiting for
    // its reply, so the log may get it a moment after the click returned.
    QString sentCommand(QChar letter)
    {
        // Returns the first logged command that starts with the letter, or an empty string if none
        // came within 5 s.
        QString found;
        WaitUntil(
            [&] {
                for (const QString &c : Sim.commands())
                    if (c.startsWith(letter)) {
                        found = c;
                        return true;
                    }
                return false;
            },
            5000);
        return found;
    }

    int sentIndex(QChar letter)
    {
        // Gives the position of the first such command in the log, or -1, so tests can compare the
        // order in which commands went out.
        const QStringList all = Sim.commands();
        for (int i = 0; i < all.size(); ++i)
            if (all[i].startsWith(letter))
                return i;
        return -1;
    }

    // Every point of every series of a chart, for comparing two windows.
    static QStringList chartPoints(const ChartView *chart)
    {
        // One entry per series in chart order, "title:" followed by its points. Two windows
        // compare equal only when titles, order and points all match.
        QStringList out;
        for (int i = 0; i < chart->seriesCount(); ++i)
            out << chart->series(i)->title() + QLatin1Char(':') +
                       SeriesPoints(chart->series(i)).join(QLatin1Char(' '));
        return out;
    }

    static QString screenshot(QWidget *w, const QString &name)
    {
        // The image goes into the build directory, and that path is returned.
        const QString path = QStringLiteral(ZARV_BINARY_DIR) + QLatin1Char('/') + name;
        w->grab().save(path);
        return path;
    }

    TProgramTestEnv Env;
    StandSimProcess &Sim = Env.Sim;
    // The order number contains a dash and a slash; the test below expects the folder name
    // "KL20247" without them.
    const QString Number = QStringLiteral("KL-2024/7");
    int Key = 0;
    TVersuchskopf Order;
    std::unique_ptr<TCurveHost> Host;
};

} // namespace

TEST_F(CurveStandTest, TemperatureCaptureRisingThenFallingAndReloaded)
{
    TCurveCapture &c = *Host->Curves;
    Host->find<TCurrencyEdit>("ED_TKStart")->setValue(60.4);
    Host->find<TCurrencyEdit>("ED_TKInc")->setValue(10);
    Host->find<TCurrencyEdit>("ED_TKEnde")->setValue(40);
    Host->find<TCurrencyEdit>("Ed_Tau")->setValue(20.0);
    Host->find<TCurrencyEdit>("ED_Messstrom")->setValue(20);
    Host->find<TCurrencyEdit>("Ed_Vgate")->setValue(5000);
    Host->find<TCurrencyEdit>("ed_VgateOff")->setValue(5000);
    Host->find<QCheckBox>("check_TK_steigend")->setChecked(true);
    Host->find<QCheckBox>("Check_TK_Abfallend")->setChecked(true);
    Sim.clearCommands();
    Host->click("Start_TK");
    // After the order key, the K command holds start, step, end and Tau times ten: 60.4 gives 600,
    // 10 gives 100, 40 gives 400 and 20 gives 200. The measuring current and the two gate values
    // follow as entered.
    EXPECT_EQ(sentCommand(QLatin1Char('K')),
              QStringLiteral("K%1,600,100,400,200,20,5000,5000,b333333333333333333,1,1;").arg(Key));
    EXPECT_LT(sentIndex(QLatin1Char('P')), sentIndex(QLatin1Char('K'))) << "P goes out before K";
    EXPECT_FALSE(Host->find<QSpinBox>("TK_Index")->isEnabled());

    // Records each mode change, starting from the mode right after the click.
    QList<int> modes{c.CurveMode()};
    int risingWhileFalling = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (c.CurveMode() != modes.last())
                modes << c.CurveMode();
            if (c.CurveMode() == 1)
                risingWhileFalling = c.Ser_TRising[1]->count();
            return c.CurveMode() == 0 && !Host->find<QCheckBox>("check_TK_steigend")->isChecked() &&
                   !Host->find<QCheckBox>("Check_TK_Abfallend")->isChecked();
        },
        60000));
    // Rising capture (mode 2), then falling (mode 1), then idle; at the end both direction boxes
    // are cleared.
    EXPECT_EQ(modes, QList<int>({2, 1, 0}));
    EXPECT_EQ(risingWhileFalling, 3) << "the rising points stay drawn while the falling ones come";

    // Kind 1 is the falling file and kind 2 the rising file, both at index 1.
    for (int kind : {1, 2}) {
        SCOPED_TRACE(kind);
        const QString file = CurveFileName(Number, kind, 1);
        // The order's folder drops the dash and the slash of "KL-2024/7".
        EXPECT_TRUE(file.startsWith(Datapath + QStringLiteral("/KL20247/"))) << file.toStdString();
        ASSERT_TRUE(LoadCurves(Number, kind, 1));
        for (int ch = 1; ch <= 18; ++ch)
            EXPECT_EQ(CurveStore[ch].count, 3) << ch;
    }
    // Clears the store that LoadCurves filled; the series drawn during the capture keep their
    // points.
    ClearCurves();
    for (int ch = 1; ch <= 18; ++ch) {
        EXPECT_EQ(c.Ser_TRising[ch]->count(), 3) << ch;
        EXPECT_EQ(c.Ser_TFalling[ch]->count(), 3) << ch;
    }
    // Rising: the oven went 40, 50, 60 °C.
    EXPECT_NEAR(c.Ser_TRising[1]->yValue(0), 60.0, 1.0)
        << "ascending X: the hottest point has the lowest voltage";

    // Shows the TK tab and draws the chart before grabbing the window and recording the points.
    Host->Tabs->setCurrentWidget(c.TAB_TK);
    c.RefreshTempChart();
    QCoreApplication::processEvents();
    EXPECT_FALSE(screenshot(Host.get(), QStringLiteral("curves_TK_chart.png")).isEmpty());
    const QStringList drawn = chartPoints(Host->find<ChartView>("TK_chart"));

    // The same index again: the question comes; a new index is taken.
    int asked = 0;
    c.AskNewIndex = [&] {
        ++asked;
        return true;
    };
    Host->find<QCheckBox>("check_TK_steigend")->setChecked(true);
    // The finished capture left the spin box disabled; enabling it lets the start set a new index.
    Host->find<QSpinBox>("TK_Index")->setEnabled(true);
    Sim.clearCommands();
    Host->click("Start_TK");
    EXPECT_EQ(asked, 1);
    // Index 1 has a rising file, so answering yes moves on to 2.
    EXPECT_EQ(Host->find<QSpinBox>("TK_Index")->value(), 2);
    EXPECT_EQ(c.CurveMode(), 2);
    ASSERT_TRUE(WaitUntil([&] { return c.CurveMode() == 0; }, 60000));
    EXPECT_TRUE(QFile::exists(CurveFileName(Number, 2, 2)));

    // A new window on the same order shows the files of index 1 as they were drawn.
    Host.reset();
    // The new window is not connected; only the files give it its points.
    Host = std::make_unique<TCurveHost>();
    MakeCurrent(Order);
    Host->Curves->LoadCurveFiles();
    // drawn was recorded before the index 2 capture, so it holds the index 1 points.
    EXPECT_EQ(chartPoints(Host->find<ChartView>("TK_chart")), drawn);
}

// The operator types half a degree into the start editor, which shows whole degrees: the command carries
// the value as typed, rounded half to the even degree (120 -> 1200), not the editor's 121.
TEST_F(CurveStandTest, TypedHalfDegreeGoesOutAsTypedInTheCommand)
{
    TCurveCapture &c = *Host->Curves;
    Host->Tabs->setCurrentWidget(c.TAB_TK);
    Host->activateWindow();
    Host->find<QCheckBox>("check_TK_steigend")->setChecked(true);
    Host->find<QCheckBox>("Check_TK_Abfallend")->setChecked(false);
    QLineEdit *line = Host->find<TCurrencyEdit>("ED_TKStart")->findChild<QLineEdit *>();
    ASSERT_NE(line, nullptr);
    Host->find<TCurrencyEdit>("ED_TKStart")->setFocus();
    // Ctrl+A and Delete empty the line edit, so the typed text replaces the whole value.
    QTest::keyClick(line, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(line, Qt::Key_Delete);
    QTest::keyClicks(line, QStringLiteral("120,5"));
    QTest::keyClick(line, Qt::Key_Tab); // leaves the editor
    QCoreApplication::processEvents();
    EXPECT_FALSE(Host->find<TCurrencyEdit>("ED_TKStart")->hasFocus());
    Sim.clearCommands();
    QTest::mouseClick(Host->find<QPushButton>("Start_TK"), Qt::LeftButton);
    // The K command is read from the simulator's log after a real mouse click on the button.
    const QString k = sentCommand(QLatin1Char('K'));
    EXPECT_TRUE(k.startsWith(QStringLiteral("K%1,1200,").arg(Key))) << k.toStdString();
    screenshot(Host.get(), QStringLiteral("curves_TK_typed_start.png"));
    // Waits for the capture to end before the test finishes.
    ASSERT_TRUE(WaitUntil([&] { return c.CurveMode() == 0; }, 60000));
}

TEST_F(CurveStandTest, TransferCaptureLinearThenLogarithmic)
{
    TCurveCapture &c = *Host->Curves;
    Host->find<TCurrencyEdit>("ED_VKMin")->setValue(0.1);
    Host->find<TCurrencyEdit>("ED_VKMAx")->setValue(1000);
    Host->find<QSpinBox>("ED_VkSchritte")->setValue(4);
    Host->find<QCheckBox>("Check_VKLog_aufnahme")->setChecked(false);
    Host->find<QCheckBox>("check_VKLog_darstellung")->setChecked(false);
    Sim.clearCommands();
    Host->click("Start_VK");
    // In the L command, minimum and maximum go out times one hundred (0.1 gives 10, 1000 gives
    // 100000), followed by the step count and 0 for a linear sweep.
    EXPECT_EQ(sentCommand(QLatin1Char('L')),
              QStringLiteral("L%1,10,100000,4,0,b333333333333333333;").arg(Key));
    EXPECT_EQ(c.CurveMode(), 3);
    EXPECT_FALSE(Host->find<QSpinBox>("VK_Index")->isEnabled());
    int drawnWhileRunning = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (c.CurveMode() == 3)
                drawnWhileRunning = std::max(drawnWhileRunning, c.Ser_Vge[18]->count());
            return c.CurveMode() == 0;
        },
        60000));
    EXPECT_GE(drawnWhileRunning, 1) << "points are drawn as the replies arrive";
    for (int ch = 1; ch <= 18; ++ch)
        EXPECT_EQ(c.Ser_Vge[ch]->count(), 5) << ch;
    // Linear sweep: 0.1, 250.075, ... 1000 µA.
    EXPECT_NEAR(c.Ser_Vge[1]->yValue(4), 1000.0, 0.01);
    // The linear step is (1000 - 0.1) / 4 = 249.975, so the second point is 0.1 + 249.975 =
    // 250.075.
    EXPECT_NEAR(c.Ser_Vge[1]->yValue(1), 250.075, 0.01);

    // Logarithmic: index 1 is taken, the question comes and index 2 is used.
    int asked = 0;
    c.AskNewIndex = [&] {
        ++asked;
        return true;
    };
    Host->find<QCheckBox>("Check_VKLog_aufnahme")->setChecked(true);
    Host->find<QCheckBox>("check_VKLog_darstellung")->setChecked(true);
    Host->find<QSpinBox>("VK_Index")->setEnabled(true);
    Sim.clearCommands();
    Host->click("Start_VK");
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Host->find<QSpinBox>("VK_Index")->value(), 2);
    EXPECT_EQ(sentCommand(QLatin1Char('L')),
              QStringLiteral("L%1,10,100000,4,1,b333333333333333333;").arg(Key));
    ASSERT_TRUE(WaitUntil([&] { return c.CurveMode() == 0; }, 60000));
    EXPECT_NEAR(c.Ser_Vge[1]->yValue(1), 1.0, 0.01) << "0.1 µA * 10^(4/4)";
    EXPECT_TRUE(Host->find<ChartView>("VK_Chart")->leftAxis()->logarithmic());
    // The linear file of index 1 is still on disk, with five points per channel.
    ASSERT_TRUE(LoadCurves(Number, 3, 1));
    EXPECT_EQ(CurveStore[5].count, 5);
    // Empties the store again, so only the series hold points.
    ClearCurves();

    Host->Tabs->setCurrentWidget(c.TAB_VK);
    c.RefreshTransferChart();
    QCoreApplication::processEvents();
    screenshot(Host.get(), QStringLiteral("curves_VK_Chart.png"));
    const QStringList drawn = chartPoints(Host->find<ChartView>("VK_Chart"));

    Host.reset();
    Host = std::make_unique<TCurveHost>();
    MakeCurrent(Order);
    {
        // Blocks valueChanged so that setting index 2 does not reload before the explicit
        // LoadCurveFiles. The logarithmic capture of index 2 must then come back as it was drawn.
        const QSignalBlocker b(Host->find<QSpinBox>("VK_Index"));
        Host->find<QSpinBox>("VK_Index")->setValue(2);
    }
    Host->Curves->LoadCurveFiles();
    EXPECT_EQ(chartPoints(Host->find<ChartView>("VK_Chart")), drawn);
}
