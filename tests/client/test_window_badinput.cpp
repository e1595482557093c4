// The client window with input it must survive: a stand (a scripted TCP peer on 127.0.0.1) reporting
// state numbers it does not know or an order key the database lacks, an order without used channels,
// settings with unreadable numbers and colours, and a database that cannot be reached at start.

#include "chartview.h"
#include "clientwidgets.h"
#include "currencyedit.h"
#include "curvecapture.h"
#include "foanlagenstatus.h"
#include "programtestenv.h"
#include "standconnection.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <functional>

namespace {

// A stand that answers each command with what the test's function gives (empty: no answer).
class ScriptedStand
{
public:
    std::function<QByteArray(const QByteArray &)> Reply;
    QList<QByteArray> Commands;

    bool listen()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    m_buffer += s->readAll();
                    qsizetype end;
                    while ((end = m_buffer.indexOf(';')) >= 0) {
                        const QByteArray cmd = m_buffer.left(end + 1);
                        m_buffer.remove(0, end + 1);
                        Commands << cmd;
                        const QByteArray answer = Reply ? Reply(cmd) : QByteArray();
                        if (!answer.isEmpty())
                            s->write(answer);
                    }
                });
            }
        });
        return m_server.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return m_server.serverPort(); }
    QList<QByteArray> operatorCommands() const
    {
        QList<QByteArray> out;
        for (const QByteArray &c : Commands)
            if (!c.startsWith('Z') && !c.startsWith('T') && !c.startsWith('D'))
                out << c;
        return out;
    }

private:
    QTcpServer m_server;
    QByteArray m_buffer;
};

// A Z reply: the stand's clock now, then the given state, status and key; channels all "i" but 1.
QByteArray statusReply(int state, int status, int key, const QByteArray &ovenText = "0000")
{
    QByteArrayList f;
    f << QDateTime::currentDateTime().toString(QStringLiteral("yyMMddHHmmss")).toLatin1();
    f << QByteArray::number(state) << QByteArray::number(status) << QByteArray::number(key);
    f << "3600"
      << "1800"
      << "0"
      << "0"
      << ""
      << "0"
      << "0"
      << "0"
      << "1500"
      << "250"
      << "1490"
      << "0";
    f << "123456";
    for (int i = 2; i <= 18; ++i)
        f << "i";
    f << "2000"
      << "i"
      << "2" << ovenText;
    return "Z" + f.join(',') + "#";
}

class BadInputTest : public testing::Test, protected TClientWidgets
{
protected:
    const QWidget *clientWindow() const override { return W.get(); }
    bool startWindow(const QByteArray &extraIni = {}, bool withDatabase = true)
    {
        TestApp();
        if (!Stand.listen())
            return false;
        const QByteArray ini = QByteArray("[ZARVClient]\r\nIPAdresse=127.0.0.1\r\nPort=") +
                               QByteArray::number(Stand.port()) +
                               "\r\nStatusFrequenz=100\r\nTimeout=1000\r\n" + extraIni;
        if (!Env.start(ini, withDatabase))
            return false;
        W = std::make_unique<TFoAnlagenstatus>();
        W->show();
        pollQuickly(*W);
        return true;
    }
    bool waitPolls(int n)
    {
        const int target = int(Stand.Commands.size()) + n;
        return WaitUntil([&] { return Stand.Commands.size() >= target; }, 5000);
    }

    ScriptedStand Stand;
    TProgramTestEnv Env;
    std::unique_ptr<TFoAnlagenstatus> W;
};

// The curve editors take their limits from "Eingaben" first; their own keys then set the values, and a
// missing key is written with the value the "Eingaben" step gave.
TEST_F(BadInputTest, CurveEditorsTakeEingabenThenTheirSettings)
{
    Stand.Reply = [](const QByteArray &cmd) -> QByteArray {
        return cmd == "Z;" ? statusReply(0, 0, 0) : cmd.left(1) + "#";
    };
    ASSERT_TRUE(startWindow("Eichkurve_Inc=5\r\nEichkurve_Stop=zwanzig\r\nVGethKurve_log=nein\r\n"
                            "[Eingaben]\r\nED_TKStart_Default=150\r\nED_TKStart_Max=180\r\n"
                            "ED_TKInc_Min=8\r\nEd_Tau_NkStellen=2\r\n"))
        << Env.Error.toStdString();
    EXPECT_DOUBLE_EQ(find<TCurrencyEdit>("ED_TKStart")->value(), 150);
    EXPECT_DOUBLE_EQ(find<TCurrencyEdit>("ED_TKStart")->maximum(), 180);
    EXPECT_DOUBLE_EQ(find<TCurrencyEdit>("ED_TKInc")->value(), 8)
        << "the key's 5 lies below the Eingaben minimum";
    EXPECT_DOUBLE_EQ(find<TCurrencyEdit>("ED_TKEnde")->value(), 20)
        << "an unreadable key keeps the editor's value";
    EXPECT_EQ(find<TCurrencyEdit>("Ed_Tau")->decimals(), 2);
    EXPECT_FALSE(find<QCheckBox>("Check_VKLog_aufnahme")->isChecked());
    EXPECT_FALSE(find<QCheckBox>("check_VKLog_darstellung")->isChecked());
    EXPECT_FALSE(find<ChartView>("VK_Chart")->leftAxis()->logarithmic());
    EXPECT_EQ(find<ChartView>("TK_chart")->seriesCount(), 2 * ChannelCount);
    EXPECT_EQ(find<ChartView>("VK_Chart")->seriesCount(), ChannelCount);
    const QByteArray ini = Env.Fixture->readIni();
    EXPECT_TRUE(ini.contains("Eichkurve_Start=150")) << ini.toStdString();
    EXPECT_FALSE(ini.contains("TK_Index_")) << "the index spins take no part in Eingaben";
}

TEST_F(BadInputTest, UnknownStateNumbersCountAsStandby)
{
    Stand.Reply = [](const QByteArray &cmd) -> QByteArray {
        return cmd == "Z;" ? statusReply(7, 12, 0, "1<b>oops</b>") : cmd.left(1) + "#";
    };
    ASSERT_TRUE(startWindow()) << Env.Error.toStdString();
    ASSERT_TRUE(WaitUntil([&] { return find<QLabel>("Uhrzeit")->isEnabled(); }, 8000));
    ASSERT_TRUE(waitPolls(2));
    EXPECT_EQ(W->connection().StandState, 0);
    EXPECT_EQ(W->connection().StandOrderStatus, 0);
    EXPECT_EQ(find<QLabel>("AnlagenstatusLabel")->text(), QStringLiteral("Prüfstand Standby"));
    EXPECT_TRUE(find<QLabel>("Versuchsstatus_label")->text().isEmpty());
    // The oven text is shown as received; a "1" in it marks a fault.
    EXPECT_EQ(find<QLineEdit>("Anz_OfenStatus")->text(), QStringLiteral("EIN  1<b>oops</b>"));
    EXPECT_EQ(find<QLineEdit>("Anz_OfenStatus")->palette().color(QPalette::Active, QPalette::Base),
              QColor(255, 0, 0));
    EXPECT_EQ(channelEdit(1)->text(), QStringLiteral("12,346"));
    EXPECT_EQ(channelEdit(2)->text(), QStringLiteral("-,-"));
    EXPECT_EQ(find<QLineEdit>("U1")->text(), QStringLiteral("200,0"));
    // No order at the stand: the remaining times shown a moment before are emptied with the order display.
    EXPECT_TRUE(find<QLineEdit>("Anz_RestPos")->text().isEmpty());
    EXPECT_DOUBLE_EQ(CurrentOrder.RESTZEIT_POS, 1.0);
    EXPECT_DOUBLE_EQ(CurrentOrder.RESTZEIT_NEG, 0.5);
}

TEST_F(BadInputTest, KeyTheDatabaseDoesNotHold)
{
    int reportedKey = 0;
    int reportedStatus = 0; // the stand free while the operator picks
    Stand.Reply = [&](const QByteArray &cmd) -> QByteArray {
        return cmd == "Z;" ? statusReply(0, reportedStatus, reportedKey) : cmd.left(1) + "#";
    };
    ASSERT_TRUE(startWindow()) << Env.Error.toStdString();
    TTestOrder o;
    const int key = Env.insertOrder(o);
    ASSERT_TRUE(WaitUntil([&] { return find<QLabel>("Uhrzeit")->isEnabled(); }, 8000));
    // The order was inserted after the window filled its list: entering the field fills it again.
    QTest::mouseDClick(orderBox()->lineEdit(), Qt::LeftButton);
    ASSERT_NO_FATAL_FAILURE(pickByMouse(QStringLiteral("V-100")));
    ASSERT_EQ(CurrentOrder.AUFTRAGKEY, key);

    reportedStatus = 2;
    reportedKey = 9999;
    ASSERT_TRUE(WaitUntil([&] { return W->connection().StandOrderKey == 9999; }, 5000));
    ASSERT_TRUE(waitPolls(3));
    // Nothing with that key: the picked order stays, shown but not as the stand's.
    EXPECT_EQ(CurrentOrder.AUFTRAGKEY, key);
    EXPECT_EQ(find<QLineEdit>("Anz_Versuchsnr")->text(), QStringLiteral("V-100"));
    EXPECT_FALSE(find<QLineEdit>("Anz_Versuchsnr")->isEnabled());
    EXPECT_EQ(find<QLabel>("Versuchsstatus_label")->text(), QStringLiteral("Test aktiv"));
    EXPECT_FALSE(find<QPushButton>("Laden_Btn")->isEnabled());

    // A pick while the stand has an order changes nothing: the drop-down is not usable then.
    EXPECT_FALSE(orderBox()->isEnabled());
    QTest::mouseClick(orderBox(), Qt::LeftButton);
    QTest::keyClick(orderBox(), Qt::Key_Down, Qt::AltModifier);
    EXPECT_FALSE(orderBox()->view()->isVisible());
    EXPECT_EQ(CurrentOrder.AUFTRAGKEY, key);

    // The stand reports the order the database holds: it becomes the one shown.
    reportedKey = key;
    ASSERT_TRUE(WaitUntil([&] { return find<QLineEdit>("Anz_Versuchsnr")->isEnabled(); }, 5000));
}

TEST_F(BadInputTest, OrderWithoutUsedChannels)
{
    Stand.Reply = [](const QByteArray &cmd) -> QByteArray {
        return cmd == "Z;" ? statusReply(0, 0, 0) : cmd.left(1) + "#";
    };
    ASSERT_TRUE(startWindow()) << Env.Error.toStdString();
    TTestOrder o;
    o.Number = QStringLiteral("V-EMPTY");
    o.Devices = {};
    const int key = Env.insertOrder(o);
    ASSERT_TRUE(
        WaitUntil([&] { return find<QLabel>("Uhrzeit")->isEnabled() && !W->connection().Busy; }, 8000));

    typeOrder(QStringLiteral("V-EMPTY"));
    clickWhenEnabled(find<QPushButton>("Laden_Btn"));
    WaitUntil([&] { return Stand.operatorCommands().size() >= 2; }, 3000);
    const QList<QByteArray> cmds = Stand.operatorCommands();
    ASSERT_EQ(cmds.size(), 2);
    EXPECT_EQ(cmds[0], QByteArray("P250,400,20;"));
    EXPECT_EQ(cmds[1], QByteArray("V") + QByteArray::number(key) +
                           ",0,1500,0,250,1600,200,1000000,1000000,60,3600,3600,0,b000000000000000000;");
    for (int n = 1; n <= ChannelCount; ++n)
        EXPECT_EQ(channelLabel(n)->text(), QString::number(n));
}

TEST_F(BadInputTest, UnreadableSettingsTakeDefaults)
{
    Stand.Reply = [](const QByteArray &cmd) -> QByteArray {
        return cmd == "Z;" ? statusReply(0, 0, 0) : cmd.left(1) + "#";
    };
    ASSERT_TRUE(startWindow("left=links\r\ntop=12x\r\nRuhetemp=warm\r\nTemp_Band=?\r\n"
                            "[Programm]\r\nFarbe_Aktiv_Background=grau\r\nFarbe_Aktiv=$zz\r\n"))
        << Env.Error.toStdString();
    EXPECT_EQ(W->windowSettings().Left, 1);
    EXPECT_EQ(W->windowSettings().Top, 435);
    EXPECT_EQ(W->windowSettings().FarbeAktivBackground, 8421504);
    EXPECT_EQ(W->windowSettings().FarbeAktiv, 0);
    EXPECT_EQ(W->connection().settings().Ruhetemp, 25);
    EXPECT_DOUBLE_EQ(W->connection().settings().Temp_Band, 2.0);
    ASSERT_TRUE(WaitUntil([&] { return find<QLabel>("Uhrzeit")->isEnabled(); }, 8000));
}

TEST_F(BadInputTest, UnreachableDatabaseRunsOnAndSaysSo)
{
    Stand.Reply = [](const QByteArray &cmd) -> QByteArray {
        return cmd == "Z;" ? statusReply(0, 2, 5) : cmd.left(1) + "#";
    };
    ASSERT_TRUE(startWindow({}, false)) << Env.Error.toStdString();
    IniWriteString(QStringLiteral("PATH"), QStringLiteral("Server name"),
                   Datapath + QStringLiteral("/missing.fdb"));
    IniClose();
    auto module = std::make_unique<TDMzARv>();
    EXPECT_ANY_THROW(module->DataModuleCreate());

    // Entering the field fills the list: the database cannot be read.
    QTest::mouseDClick(orderBox()->lineEdit(), Qt::LeftButton);
    EXPECT_FALSE(Env.Sink.Errors.isEmpty());
    EXPECT_EQ(find<QComboBox>("LookupAuftrag")->count(), 0);
    // The stand's order cannot be loaded; the window keeps polling and showing the stand.
    ASSERT_TRUE(WaitUntil([&] { return W->connection().StandOrderKey == 5; }, 8000));
    ASSERT_TRUE(waitPolls(3));
    EXPECT_EQ(find<QLabel>("Versuchsstatus_label")->text(), QStringLiteral("Test aktiv"));
    const int errorsBefore = int(Env.Sink.Errors.size());
    typeOrder(QStringLiteral("V-1"));
    clickStale(find<QPushButton>("Laden_Btn")); // refused: status 2 at the stand
    W->connection().StandOrderStatus = 0;
    EXPECT_NO_THROW(clickStale(find<QPushButton>("Laden_Btn")));
    EXPECT_GT(Env.Sink.Errors.size(), errorsBefore);
    EXPECT_TRUE(Stand.operatorCommands().isEmpty());
    W.reset();
    module.reset();
}

} // namespace
