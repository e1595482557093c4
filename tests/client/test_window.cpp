// The client window against the real stand simulator over TCP on 127.0.0.1 and a real embedded
// database: what the displays show, which buttons are usable, which commands each operator command puts
// on the wire, the refusals, a whole accelerated run, screenshots and the two ways of ending.

#include "chartview.h"
#include "clientwidgets.h"
#include "currencyedit.h"
#include "curvecapture.h"
#include "curvestore.h"
#include "foanlagenstatus.h"
#include "programtestenv.h"
#include "screenshot.h"
#include "standconnection.h"
#include "standsimprocess.h"
#include "xrlib_log.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>

#include <cmath>

#include <gtest/gtest.h>

namespace {

// An order with a device on every channel, so that every channel's curves are drawn.
TTestOrder FullOrder(const QString &number)
{
    TTestOrder o;
    o.Number = number;
    // Whatever devices the default order carries are dropped, so channel n gets exactly one device
    // named DUT-n, from DUT-1 up to DUT-ChannelCount.
    o.Devices.clear();
    for (int i = 1; i <= ChannelCount; ++i)
        o.Devices << QStringLiteral("DUT-%1").arg(i);
    return o;
}

// Curve files of index 1 of that order, as a finished capture leaves them: ten points a channel.
void WriteCurveFiles(const QString &number)
{
    // Each kind is saved as its own file for index 1. The store is cleared before each kind, so a
    // file holds only its own ten points per channel.
    for (int kind : {1, 2, 3}) {
        ClearCurves();
        for (int ch = 1; ch <= ChannelCount; ++ch)
            for (int j = 0; j < 10; ++j) {
                // Kind 3 has an x that grows by a factor of ten every three points (j=0 gives 0.1,
                // j=3 gives 1.0, j=9 gives 100). Kinds 1 and 2 share a linear shape, and kind 1 is
                // shifted 2.0 to the right: for ch=1 and j=0, kind 1 gives x=42.5 and kind 2 gives
                // x=40.5, both with y=4225.
                if (kind == 3)
                    AddCurvePoint(ch, 0.1 * std::pow(10.0, j / 3.0), 3000.0 + 200.0 * j + 30.0 * ch);
                else
                    AddCurvePoint(ch, 40.0 + 8.0 * j + 0.5 * ch + (kind == 1 ? 2.0 : 0.0),
                                  4200.0 - 60.0 * j + 25.0 * ch);
            }
        // A failed save returns from this function at once, so later kinds are not written and the
        // store keeps its points.
        ASSERT_TRUE(SaveCurves(number, kind, 1));
    }
    // Leaves the shared curve store empty, so what the window later loads comes only from the
    // files.
    ClearCurves();
}

// Keeps every command whose first character is not Z, D, T, H or I. For example {"Z;",
// "P250,400,20;", "D;"} gives {"P250,400,20;"}. An empty command is kept, because a null QChar
// matches none of the five letters.
QStringList operatorCommands(const QStringList &all)
{
    QStringList out;
    for (const QString &c : all) {
        // at(0) is only taken on a non-empty string.
        const QChar l = c.isEmpty() ? QChar() : c.at(0);
        if (l != QLatin1Char('Z') && l != QLatin1Char('D') && l != QLatin1Char('T') &&
            l != QLatin1Char('H') && l != QLatin1Char('I'))
            out << c;
    }
    return out;
}

// Fixture for each test: it starts the simulator and the environment, inserts six orders, builds
// and shows the window, and waits until the window is connected and its clock label is enabled.
class WindowTest : public testing::Test, protected TClientWidgets
{
protected:
    const QWidget *clientWindow() const override { return W.get(); }
    void SetUp() override
    {
        // Sim is Env's own simulator and is started before Env.start, with the options the
        // subclass returns from simArgs.
        TestApp();
        ASSERT_FALSE(StandSimProcess::executable().isEmpty()) << "no stand simulator in this build";
        ASSERT_TRUE(Sim.start(simArgs())) << Sim.errorText().toStdString();
        // StatusFrequenz and Timeout go into section ZARVClient, and Tab_beimstart=ZARV is why
        // CreationAndStandDisplays finds TAB_ZARV as the current tab.
        const QByteArray ini = QByteArray("[ZARVClient]\r\nStatusFrequenz=100\r\nTimeout=2000\r\n"
                                          "Tab_beimstart=ZARV\r\n");
        ASSERT_TRUE(Env.start(ini)) << Env.Error.toStdString();
        // The default order is the released one and is offered as V-100; Key is its database key
        // and the one the stand is expected to report.
        TTestOrder released;
        Key = Env.insertOrder(released);
        TTestOrder created;
        created.Number = QStringLiteral("V-NEW");
        created.Status = QStringLiteral("Angelegt");
        Env.insertOrder(created);
        TTestOrder ended;
        ended.Number = QStringLiteral("V-END");
        ended.Status = QStringLiteral("Versuch beendet");
        Env.insertOrder(ended);
        // This status differs from the released one only in case. CreationAndStandDisplays expects
        // V-LOW to be missing from the drop-down, so the status must match exactly, case included.
        TTestOrder lower;
        lower.Number = QStringLiteral("V-LOW");
        lower.Status = QStringLiteral("freigegeben");
        Env.insertOrder(lower);
        TTestOrder odd;
        odd.Number = QStringLiteral("V-TYPE5");
        // Offered in the drop-down like any released order, but RefusalsShowTheirTexts expects its
        // registration to be refused with a text naming Bauteiltyp 5.
        odd.Type = 5;
        Env.insertOrder(odd);
        TTestOrder big;
        big.Number = QStringLiteral("V-MA");
        // These limits make the window switch to mA. MilliampereOrderAndLogList expects both of
        // them to read "1,000 mA", which for 999.9 means 0.9999 rounded to three places.
        big.IMaxPos = 999.9;
        big.IMaxNeg = 1000;
        Env.insertOrder(big);
        // Checked only after all six inserts; a fatal failure ends SetUp before any window exists,
        // and TearDown still runs.
        ASSERT_GT(Key, 0);

        W = std::make_unique<TFoAnlagenstatus>();
        W->show();
        // ConnTimer is stopped and start(10) is called directly, so connecting is driven from here
        // and not by the timer.
        W->connection().ConnTimer().stop();
        W->connection().start(10);
        // Ready means both connected and the clock label enabled. Waiting for the connection alone
        // would let a test act before the displays are live.
        ASSERT_TRUE(WaitUntil(
            [&] { return W->connection().IsConnected() && find<QLabel>("Uhrzeit")->isEnabled(); }, 10000));
    }
    void TearDown() override
    {
        // The window is destroyed before the simulator is killed; Screenshots shows that losing
        // the simulator while the window lives turns the display to "Offline".
        W.reset();
        Sim.kill();
    }
    // Hook for subclasses, which pass a --time-scale to the simulator.
    virtual QStringList simArgs() const { return {}; }

    // The operator picks an order from the drop-down list.
    // Entering the field (here a double click into it) fills the list first.
    void pick(const QString &number)
    {
        // Without ASSERT_NO_FATAL_FAILURE, a failed pick inside the helper would only leave that
        // helper, and the test would carry on without an order.
        QTest::mouseDClick(orderBox()->lineEdit(), Qt::LeftButton);
        ASSERT_NO_FATAL_FAILURE(pickByMouse(number));
    }
    // An order that is no longer released, picked from a list filled while it still was: the list is
    // filled (a double click into the field), then the order's status changes, then the operator picks it.
    void pickStale(const QString &number, const QString &status)
    {
        // The order must read "Freigegeben" when the list is filled, or it would not be in the
        // list to pick. Only after the fill is it moved to the target status, so the window has to
        // check the status again when the pick happens.
        ASSERT_TRUE(setStatus(number, QStringLiteral("Freigegeben")));
        QTest::mouseDClick(orderBox()->lineEdit(), Qt::LeftButton);
        // Proves the list was really filled with the order before its status changes.
        ASSERT_GE(orderBox()->findText(number), 0);
        ASSERT_TRUE(setStatus(number, status));
        ASSERT_NO_FATAL_FAILURE(pickByMouse(number));
    }
    // What the order editor does meanwhile, on a connection of its own.
    bool setStatus(const QString &number, const QString &status)
    {
        // A separate connection from Env, committed here, so the window sees a change made outside
        // its own session.
        QSqlDatabase db = Env.sql();
        db.transaction();
        QSqlQuery q(db);
        q.prepare(QStringLiteral("UPDATE AUFTRAEGE SET STATUS = ? WHERE VERSUCHSNR = ?"));
        q.bindValue(0, status);
        q.bindValue(1, number);
        // An unknown number, or one matched by several rows, affects a count other than 1 and
        // makes the result false.
        const bool done = q.exec() && q.numRowsAffected() == 1;
        // The query is released before the commit; a failed commit also gives false, even if the
        // update itself succeeded.
        q.finish();
        return db.commit() && done;
    }
    // The operator types the number and clicks "Versuch anmelden".
    void registerOrder(const QString &number)
    {
        typeOrder(number);
        clickWhenEnabled(find<QPushButton>("Laden_Btn"));
    }
    // A status of -1 compares the key only. waitStand(0, 0) waits for the state after logging off:
    // no key and status 0.
    bool waitStand(int key, int status = -1, int timeoutMs = 10000)
    {
        return WaitUntil(
            [&] {
                return W->connection().StandOrderKey == key &&
                       (status < 0 || W->connection().StandOrderStatus == status);
            },
            timeoutMs);
    }
    // The last command of a handler is written when the handler returns; the simulator logs it a moment
    // later.
    QStringList ops(int expected)
    {
        // Polls for up to 3 s until at least `expected` operator commands have arrived. On a
        // timeout it returns whatever it has, so the following EXPECT_EQ shows what is missing or
        // extra.
        QStringList got;
        WaitUntil(
            [&] {
                got = operatorCommands(Sim.commands());
                return got.size() >= expected;
            },
            3000);
        return got;
    }
    static std::string dbLog()
    {
        // Buffered log lines are flushed first so the files on disk are complete; only lines
        // containing ";DB " or "UPD" are kept, and the whole text is cut to 3000 characters.
        FlushLog();
        std::string out;
        for (const QFileInfo &fi : QDir(CommonAppPath).entryInfoList({QStringLiteral("*.Log")})) {
            QFile f(fi.filePath());
            f.open(QIODevice::ReadOnly);
            for (const QByteArray &line : f.readAll().split('\n'))
                if (line.contains(";DB ") || line.contains("UPD"))
                    out += line.toStdString() + "\n";
        }
        return out.substr(0, 3000);
    }
    // One line of state for failure messages: the connection's key, status and texts, the record
    // count, the simulator's status, the last six operator commands, counts of bare "D;" and "Z;"
    // entries, the database log, collected errors and the last eight raw commands.
    std::string diag()
    {
        const QStringList all = Sim.commands();
        return QStringLiteral("key=%1 status=%2 state=%3 text=%4 records=%5 sim: %6 last: %7")
                   .arg(W->connection().StandOrderKey)
                   .arg(W->connection().StandOrderStatus)
                   .arg(W->connection().StandState)
                   .arg(W->connection().StatusText)
                   .arg(CurrentOrder.ANZAHLDATENSAETZE)
                   .arg(Sim.control(QStringLiteral("status")))
                   .arg(operatorCommands(all)
                            .mid(std::max<qsizetype>(0, operatorCommands(all).size() - 6))
                            .join(QLatin1Char(' ')))
                   .toStdString() +
               " D=" + std::to_string(all.count(QStringLiteral("D;"))) +
               " Z=" + std::to_string(all.count(QStringLiteral("Z;"))) + " dblog: " + dbLog() +
               " errors: " + Env.Sink.Errors.join(QStringLiteral(" | ")).toStdString() + " tail: " +
               all.mid(std::max<qsizetype>(0, all.size() - 8)).join(QLatin1Char(' ')).toStdString();
    }
    // Reads the plainText property rather than text(), which holds the escaped form.
    // RefusalsShowTheirTexts shows "<b>x</b>" arriving in text() as "&lt;b&gt;x&lt;/b&gt;".
    QString panelText() const { return find<QLabel>("FehlerpanelText")->property("plainText").toString(); }

    TProgramTestEnv Env;
    StandSimProcess &Sim = Env.Sim;
    std::unique_ptr<TFoAnlagenstatus> W;
    // Key of the released order V-100, set in SetUp.
    int Key = 0;
};

TEST_F(WindowTest, CreationAndStandDisplays)
{
    EXPECT_TRUE(W->windowTitle().endsWith(QStringLiteral(" IP:127.0.0.1"))) << W->windowTitle().toStdString();
    EXPECT_TRUE(W->windowTitle().startsWith(Produkinfo));
    EXPECT_EQ(find<QTabWidget>("Tab_Control")->currentWidget(), find<QWidget>("TAB_ZARV"));
    EXPECT_FALSE(W->curves().DUT_Panel->isVisible());
    EXPECT_EQ(find<QLabel>("AnlagenstatusLabel")->text(), QStringLiteral("Prüfstand Standby"));
    EXPECT_TRUE(find<QLabel>("Versuchsstatus_label")->isVisible());
    // Either oven state is accepted; only the word followed by two spaces is fixed.
    EXPECT_TRUE(find<QLineEdit>("Anz_OfenStatus")->text().startsWith(QStringLiteral("EIN  ")) ||
                find<QLineEdit>("Anz_OfenStatus")->text().startsWith(QStringLiteral("AUS  ")));
    EXPECT_TRUE(find<QLineEdit>("Anz_tofen")->text().endsWith(QStringLiteral(" °C")));
    // The first two log lines name the stand's address and the simulator's actual port.
    EXPECT_EQ(find<QListWidget>("Logging")->item(0)->text(), QStringLiteral("IPAdr 127.0.0.1"));
    EXPECT_EQ(find<QListWidget>("Logging")->item(1)->text(),
              QStringLiteral("Port  ") + QString::number(Sim.port()));

    // Only orders whose status reads "Freigegeben" exactly are offered.
    QStringList items;
    for (int i = 0; i < find<QComboBox>("LookupAuftrag")->count(); ++i)
        items << find<QComboBox>("LookupAuftrag")->itemText(i);
    // V-NEW, V-END and V-LOW are missing because of their statuses. The expected sequence is
    // ascending by number.
    EXPECT_EQ(items,
              QStringList({QStringLiteral("V-100"), QStringLiteral("V-MA"), QStringLiteral("V-TYPE5")}));

    // Without an order at the stand: pick and registration usable, run commands not.
    EXPECT_TRUE(find<QComboBox>("LookupAuftrag")->isEnabled());
    EXPECT_TRUE(find<QPushButton>("Laden_Btn")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("Starten_Btn")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("Abmelden_Btn")->isEnabled());
    // STOP stays usable even when no order is at the stand.
    EXPECT_TRUE(find<QPushButton>("STOP_Btn")->isEnabled());

    // All defaults of the window's sections are in the file after the start.
    const QByteArray ini = Env.Fixture->readIni();
    for (const char *key :
         {"left=", "top=", "Ruhetemp=", "Abschalttemp=", "Reconnect_after=", "Temp_Band=", "VGethkurve_min=",
          "VGethkurve_max=", "Eichkurve_Start=", "Tab_beimstart=", "Farbe_Aktiv_Background=",
          "Farbe_Fehler_Background=", "Farbe_Fehler=", "ED_TKStart_Max=", "ED_VKMAx_Einheit="})
        EXPECT_TRUE(ini.contains(key)) << key;
}

// The window keeps its components to itself; the tests and the "Eingaben" step find them by the names
// the operators' documentation gives them, each name once and with its kind.
TEST_F(WindowTest, EveryComponentCarriesItsName)
{
    // find throws TMissingWidget for an unknown name, so each name is checked on its own and the
    // failing one is printed.
    for (const char *name : {"Panel1", "Panel3", "Panel4", "Fehlerpanel", "DUT_Panel"})
        EXPECT_NO_THROW(find<QFrame>(name)) << name;
    for (const char *name : {"Uhrzeit", "AnlagenstatusLabel", "Versuchsstatus_label", "Lab_tempregelung",
                             "Label6", "FehlerpanelText", "Lab_tempkurvenauswahl"})
        EXPECT_NO_THROW(find<QLabel>(name)) << name;
    for (const char *name : {"EndeBtn", "Laden_Btn", "Abmelden_Btn", "STOP_Btn", "Starten_Btn",
                             "Testmessung_Btn", "Start_TK", "Start_VK", "Button3", "Button4"})
        EXPECT_NO_THROW(find<QPushButton>(name)) << name;
    for (const char *name : {"Anz_TSoll",        "Anz_TIdle",    "Anz_tofen",
                             "Anz_OfenStatus",   "ANz_T_Soll",   "Anz_T_max",
                             "Anz_Versuchsnr",   "Anz_Bauteil",  "Anz_Bediener",
                             "Anz_Datum",        "Anz_RestPos",  "Anz_RestNeg",
                             "Anz_Restlaufzeit", "Anz_Interval", "Anz_AnzDatensaetze",
                             "anz_Bauteilart",   "U_SOLL",       "I_MAX_pos",
                             "I_MAx_Neg",        "U1",           "U2"})
        EXPECT_NO_THROW(find<QLineEdit>(name)) << name;
    for (const char *name : {"ED_TKStart", "ED_TKInc", "ED_TKEnde", "Ed_Tau", "ED_Messstrom", "Ed_Vgate",
                             "ed_VgateOff", "ED_VKMin", "ED_VKMAx"})
        EXPECT_NO_THROW(find<TCurrencyEdit>(name)) << name;
    for (const char *name : {"ED_VkSchritte", "TK_Index", "VK_Index"})
        EXPECT_NO_THROW(find<QSpinBox>(name)) << name;
    for (const char *name : {"check_TK_steigend", "Check_TK_Abfallend", "Check_VKLog_aufnahme",
                             "check_VKLog_darstellung", "togglemode", "Check_Stop"})
        EXPECT_NO_THROW(find<QCheckBox>(name)) << name;
    for (const char *name : {"Logging", "Kanaele", "Check_Tempkurve"})
        EXPECT_NO_THROW(find<QListWidget>(name)) << name;
    for (const char *name : {"TK_chart", "VK_Chart"})
        EXPECT_NO_THROW(find<ChartView>(name)) << name;
    for (const char *name : {"TAB_ZARV", "TAB_TK", "TAB_VK", "Tab_Logging"})
        EXPECT_NO_THROW(find<QWidget>(name)) << name;
    EXPECT_NO_THROW(find<QComboBox>("LookupAuftrag"));
    EXPECT_NO_THROW(find<QTabWidget>("Tab_Control"));
    for (int n = 1; n <= ChannelCount; ++n) {
        EXPECT_NO_THROW(channelEdit(n)) << n;
        EXPECT_NO_THROW(channelLabel(n)) << n;
    }
    // A name the window does not give, or gives to another kind of widget, fails loudly.
    EXPECT_THROW(find<QPushButton>("Uhrzeit"), zarvtest::TMissingWidget);
    EXPECT_THROW(find<QWidget>("Gibtesnicht"), zarvtest::TMissingWidget);
}

TEST_F(WindowTest, RegistrationStartAndStopOnTheWire)
{
    pick(QStringLiteral("V-100"));
    EXPECT_EQ(CurrentOrder.AUFTRAGKEY, Key);
    EXPECT_EQ(find<QLineEdit>("Anz_Versuchsnr")->text(), QStringLiteral("V-100"));
    // Only channel 1 of the default order has a device, so only its label gets a bracketed name.
    EXPECT_EQ(channelLabel(1)->text(), QStringLiteral("1 [DUT-A]"));
    EXPECT_EQ(channelLabel(2)->text(), QStringLiteral("2"));
    EXPECT_EQ(find<QLabel>("Label6")->text(), QStringLiteral("Einzelströme [µA]"));
    // Microampere limits are shown with three decimals and a comma.
    EXPECT_EQ(find<QLineEdit>("I_MAX_pos")->text(), QStringLiteral("100,000 µA"));

    // Clearing first makes ops count only what registration puts on the wire.
    Sim.clearCommands();
    registerOrder(QStringLiteral("V-100"));
    // ops expects P first and then V, with the order key as V's first field; the remaining fields
    // are compared as a literal.
    const QString v =
        QStringLiteral("V%1,0,1500,0,250,1600,200,1000000,1000000,60,3600,3600,0,b303000000000000000;")
            .arg(Key);
    EXPECT_EQ(ops(2), QStringList({QStringLiteral("P250,400,20;"), v}));
    // The stand reports status 1 for this key once registration has been taken.
    ASSERT_TRUE(waitStand(Key, 1));
    ASSERT_TRUE(WaitUntil([&] { return find<QPushButton>("Starten_Btn")->isEnabled(); }, 3000));
    EXPECT_TRUE(find<QPushButton>("Abmelden_Btn")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("Laden_Btn")->isEnabled());
    EXPECT_TRUE(find<QLineEdit>("Anz_Versuchsnr")->isEnabled());
    // Channels the order uses show values, the others "-,-".
    ASSERT_TRUE(WaitUntil([&] { return channelEdit(1)->isEnabled(); }, 3000));
    EXPECT_NE(channelEdit(1)->text(), QStringLiteral("-,-"));
    EXPECT_FALSE(channelEdit(2)->isEnabled());
    EXPECT_EQ(channelEdit(2)->text(), QStringLiteral("-,-"));
    EXPECT_FALSE(find<QListWidget>("Kanaele")->item(1)->flags() & Qt::ItemIsEnabled);
    EXPECT_TRUE(find<QListWidget>("Kanaele")->item(2)->flags() & Qt::ItemIsEnabled);

    Sim.clearCommands();
    // The test measurement sends B alone, and the stand moves to status 2.
    clickWhenEnabled(find<QPushButton>("Testmessung_Btn"));
    EXPECT_EQ(ops(1), QStringList({QStringLiteral("B;")}));
    ASSERT_TRUE(waitStand(Key, 2));
    EXPECT_EQ(find<QLabel>("Versuchsstatus_label")->text(), QStringLiteral("Test aktiv"));

    Sim.clearCommands();
    // Stopping the test measurement sends A, then P, and brings the stand back to status 1.
    clickWhenEnabled(find<QPushButton>("STOP_Btn"));
    EXPECT_EQ(ops(2), QStringList({QStringLiteral("A;"), QStringLiteral("P250,400,20;")}));
    ASSERT_TRUE(waitStand(Key, 1));

    Sim.clearCommands();
    // Starting sends P before F; the wait accepts any status from 3 upwards.
    clickWhenEnabled(find<QPushButton>("Starten_Btn"));
    EXPECT_EQ(ops(2), QStringList({QStringLiteral("P250,400,20;"), QStringLiteral("F;")}));
    ASSERT_TRUE(WaitUntil([&] { return W->connection().StandOrderStatus >= 3; }, 5000));
    EXPECT_EQ(find<QLabel>("AnlagenstatusLabel")->text(), QStringLiteral("AKTIV"));

    // While the stand runs the order, a second registration is refused without a command.
    Sim.clearCommands();
    ASSERT_TRUE(WaitUntil([&] { return W->connection().StandOrderStatus > 1; }, 3000));
    EXPECT_FALSE(find<QPushButton>("Laden_Btn")->isEnabled());
    // Laden_Btn is disabled, so clickStale is used to reach its handler; the refusal must show the
    // order number and put nothing on the wire.
    typeOrder(QStringLiteral("V-100"));
    clickStale(find<QPushButton>("Laden_Btn"));
    EXPECT_EQ(panelText(), QStringLiteral("Auftrag V-100 noch in Bearbeitung"));
    EXPECT_TRUE(find<QFrame>("Fehlerpanel")->isVisible());
    EXPECT_TRUE(operatorCommands(Sim.commands()).isEmpty());

    clickWhenEnabled(find<QPushButton>("STOP_Btn"));
    EXPECT_EQ(ops(2), QStringList({QStringLiteral("A;"), QStringLiteral("P250,400,20;")}));
    // A stop during the run ends in status 6, unlike the stop after the test measurement, which
    // went back to 1.
    ASSERT_TRUE(waitStand(Key, 6));
    EXPECT_EQ(find<QLabel>("Versuchsstatus_label")->text(), QStringLiteral("Versuch gestoppt"));
    Sim.clearCommands();
    // Logging off sends M alone. Afterwards the key and status are 0, and the number display and
    // CurrentOrder are cleared.
    clickWhenEnabled(find<QPushButton>("Abmelden_Btn"));
    EXPECT_EQ(ops(1), QStringList({QStringLiteral("M;")}));
    ASSERT_TRUE(waitStand(0, 0)) << diag();
    EXPECT_TRUE(find<QLineEdit>("Anz_Versuchsnr")->text().isEmpty());
    EXPECT_EQ(CurrentOrder.AUFTRAGKEY, 0);
}

TEST_F(WindowTest, RefusalsShowTheirTexts)
{
    // Without an order both run commands refuse.
    Sim.clearCommands();
    // With no order, the number in these texts is empty, which leaves the double space and the
    // trailing space.
    clickStale(find<QPushButton>("Starten_Btn"));
    EXPECT_EQ(panelText(), QStringLiteral("Auftrag  kann nicht gestartet werden "));
    clickStale(find<QPushButton>("Testmessung_Btn"));
    EXPECT_EQ(panelText(), QStringLiteral("Versuch  kann nicht gestartet werden "));

    // The refused pick also empties the box and leaves no current order, so no stale order can be
    // registered.
    pickStale(QStringLiteral("V-NEW"), QStringLiteral("Angelegt"));
    EXPECT_EQ(panelText(), QStringLiteral("Versuch freigeben "));
    EXPECT_TRUE(find<QComboBox>("LookupAuftrag")->currentText().isEmpty());
    EXPECT_EQ(CurrentOrder.AUFTRAGKEY, 0);
    pickStale(QStringLiteral("V-END"), QStringLiteral("Versuch beendet"));
    EXPECT_EQ(panelText(), QStringLiteral("Versuch beendet "));

    // Neither an unknown number nor the type 5 order sends a command: the list filtered since the
    // clear at the start of this test stays empty.
    registerOrder(QStringLiteral("V-NONE"));
    EXPECT_EQ(panelText(), QStringLiteral("Auftrag nicht gefunden"));
    registerOrder(QStringLiteral("V-TYPE5"));
    EXPECT_TRUE(panelText().contains(QStringLiteral("Bauteiltyp 5"))) << panelText().toStdString();
    EXPECT_TRUE(operatorCommands(Sim.commands()).isEmpty());

    // Outside text reaches the panel as text.
    W->ShowErrorPanel(QStringLiteral("<b>x</b>"));
    EXPECT_TRUE(find<QLabel>("FehlerpanelText")->text().contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;")));

    // A second message does not keep the panel longer: it goes 5 s after the first one.
    W->FehlertimerTimer();
    W->ShowErrorPanel(QStringLiteral("eins"));
    const int first = W->Fehlertimer.remainingTime();
    QTest::qWait(300);
    W->ShowErrorPanel(QStringLiteral("zwei"));
    // First message at about 5000 ms remaining; 300 ms later a restart would show about 5000
    // again, while the expected value is below first-200, about 4800.
    EXPECT_LT(W->Fehlertimer.remainingTime(), first - 200);
    ASSERT_TRUE(WaitUntil([&] { return !find<QFrame>("Fehlerpanel")->isVisible(); }, 6000));
}

TEST_F(WindowTest, MilliampereOrderAndLogList)
{
    pick(QStringLiteral("V-MA"));
    EXPECT_EQ(find<QLabel>("Label6")->text(), QStringLiteral("Einzelströme [mA]"));
    EXPECT_EQ(find<QLineEdit>("I_MAX_pos")->text(), QStringLiteral("1,000 mA"));
    EXPECT_EQ(find<QLineEdit>("I_MAx_Neg")->text(), QStringLiteral("1,000 mA"));
    // In an mA order the raw text 12345678 is shown as 1,235; the expected text fixes both the
    // scaling and the three-place rounding.
    W->ShowChannelValue(4, QStringLiteral("12345678"));
    EXPECT_EQ(channelEdit(4)->text(), QStringLiteral("1,235"));

    // With Check_Stop off, lines are appended. After 45 lines the list holds at most 41, and the
    // newest line is last.
    find<QCheckBox>("Check_Stop")->setChecked(false);
    for (int i = 0; i < 45; ++i)
        W->AddLogLine(0, QStringLiteral("line %1").arg(i));
    EXPECT_LE(find<QListWidget>("Logging")->count(), 41);
    EXPECT_EQ(find<QListWidget>("Logging")->item(find<QListWidget>("Logging")->count() - 1)->text(),
              QStringLiteral("line 44"));
    // With Check_Stop on, the list is frozen: the count stays the same and the new line is not
    // appended.
    find<QCheckBox>("Check_Stop")->setChecked(true);
    const int frozen = find<QListWidget>("Logging")->count();
    W->AddLogLine(0, QStringLiteral("frozen"));
    EXPECT_EQ(find<QListWidget>("Logging")->count(), frozen);
    EXPECT_NE(find<QListWidget>("Logging")->item(frozen - 1)->text(), QStringLiteral("frozen"));
}

TEST_F(WindowTest, KeysWorkFromALineEditAndEndSequenceEnds)
{
    W->activateWindow();
    // Focus is put into the combo box's line edit, so the function keys must work even while an
    // edit has focus.
    find<QComboBox>("LookupAuftrag")->lineEdit()->setFocus();
    QTest::keyClick(find<QComboBox>("LookupAuftrag")->lineEdit(), Qt::Key_F4);
    EXPECT_EQ(find<QTabWidget>("Tab_Control")->currentWidget(), find<QWidget>("Tab_Logging"));
    QTest::keyClick(find<QComboBox>("LookupAuftrag")->lineEdit(), Qt::Key_F2);
    EXPECT_EQ(find<QTabWidget>("Tab_Control")->currentWidget(), W->curves().TAB_TK);
    EXPECT_TRUE(W->curves().DUT_Panel->isVisible());
    QTest::keyClick(find<QComboBox>("LookupAuftrag")->lineEdit(), Qt::Key_F1);
    EXPECT_EQ(find<QTabWidget>("Tab_Control")->currentWidget(), find<QWidget>("TAB_ZARV"));

    // The position is changed before End so the written left and top values can only come from
    // this move.
    W->move(37, 211);
    QTest::keyClick(find<QComboBox>("LookupAuftrag")->lineEdit(), Qt::Key_End);
    // End closes the whole program: ProgramClosing is set, the timer stops, the window hides and
    // the socket is terminated.
    EXPECT_TRUE(ProgramClosing);
    EXPECT_FALSE(W->connection().ConnTimer().isActive());
    ASSERT_TRUE(WaitUntil([&] { return !W->isVisible(); }, 4000));
    EXPECT_TRUE(W->connection().fndsocket().terminated());
    const QByteArray ini = Env.Fixture->readIni();
    EXPECT_TRUE(ini.contains("left=37")) << ini.toStdString();
    EXPECT_TRUE(ini.contains("top=211"));
}

TEST_F(WindowTest, CloseBoxStoresPositionOnly)
{
    W->move(12, 34);
    // The close box writes the position and stops the timer, but neither sets ProgramClosing nor
    // terminates the socket.
    W->close();
    EXPECT_FALSE(ProgramClosing);
    EXPECT_FALSE(W->connection().ConnTimer().isActive());
    EXPECT_FALSE(W->connection().fndsocket().terminated());
    const QByteArray ini = Env.Fixture->readIni();
    EXPECT_TRUE(ini.contains("left=12"));
    EXPECT_TRUE(ini.contains("top=34"));
    // Replies that still arrive reach no display.
    const QString before = find<QLabel>("Uhrzeit")->text();
    // The connection stays open, so replies keep coming; over 400 ms the clock label must not
    // change.
    QTest::qWait(400);
    EXPECT_EQ(find<QLabel>("Uhrzeit")->text(), before);
}

// The simulator runs a two-hour order in a few seconds; every record must reach the database.
class AcceleratedRunTest : public WindowTest
{
protected:
    // At 1200 times speed, two hours take 7200 s / 1200 = 6 s.
    QStringList simArgs() const override { return {QStringLiteral("--time-scale"), QStringLiteral("1200")}; }
};

TEST_F(AcceleratedRunTest, PickRegisterStartRecordLogOff)
{
    pick(QStringLiteral("V-100"));
    registerOrder(QStringLiteral("V-100"));
    ASSERT_TRUE(waitStand(Key, 1));
    clickWhenEnabled(find<QPushButton>("Starten_Btn"));
    // Up to 30 s for the stand to reach status 7, which is the end of the run here.
    ASSERT_TRUE(WaitUntil([&] { return W->connection().StandOrderStatus == 7; }, 30000));
    // The backlog is fetched one record per poll.
    // The simulator's control answers block the event loop, so it is asked only now and then.
    QElapsedTimer asked;
    asked.start();
    bool done = false;
    ASSERT_TRUE(WaitUntil(
        [&] {
            // Between questions the last answer is repeated, so the simulator is asked at most
            // about every 500 ms.
            if (asked.elapsed() < 500)
                return done;
            asked.restart();
            const auto st = Sim.status();
            // An empty status map counts as not done. Done needs every record delivered and the
            // window's count equal to the simulator's.
            done = !st.isEmpty() &&
                   st.value(QStringLiteral("records")) == st.value(QStringLiteral("delivered")) &&
                   CurrentOrder.ANZAHLDATENSAETZE == st.value(QStringLiteral("records")).toInt();
            return done;
        },
        60000))
        << diag();
    const int records = Sim.status().value(QStringLiteral("records")).toInt();
    EXPECT_GT(records, 100);
    // The row count and the highest SATZNR must both equal the simulator's record count.
    EXPECT_EQ(
        Env.scalar(QStringLiteral("SELECT COUNT(*) FROM MESSDATEN WHERE AUFTRAGKEY = ?"), {Key}).toInt(),
        records);
    EXPECT_EQ(
        Env.scalar(QStringLiteral("SELECT MAX(SATZNR) FROM MESSDATEN WHERE AUFTRAGKEY = ?"), {Key}).toInt(),
        records);
    EXPECT_EQ(
        Env.scalar(QStringLiteral("SELECT ANZAHLDATENSAETZE FROM AUFTRAEGE WHERE AUFTRAGKEY = ?"), {Key})
            .toInt(),
        records);
    EXPECT_EQ(
        Env.scalar(QStringLiteral("SELECT STATUS FROM AUFTRAEGE WHERE AUFTRAGKEY = ?"), {Key}).toString(),
        QStringLiteral("Versuch beendet"));
    EXPECT_EQ(find<QLineEdit>("Anz_AnzDatensaetze")->text(), QString::number(records));

    clickWhenEnabled(find<QPushButton>("Abmelden_Btn"));
    ASSERT_TRUE(waitStand(0, 0)) << diag();
    EXPECT_TRUE(find<QLineEdit>("Anz_Versuchsnr")->text().isEmpty());
}

// Curve captures started from the window's own buttons; the simulator runs the oven fast.
class CurveCaptureWindowTest : public WindowTest
{
protected:
    // 2000 times speed, so oven ramps finish within the 60 s waits below.
    QStringList simArgs() const override { return {QStringLiteral("--time-scale"), QStringLiteral("2000")}; }
};

TEST_F(CurveCaptureWindowTest, CapturesDrawIntoTheWindowsChartsAndWriteTheirFiles)
{
    const QString number = QStringLiteral("V-KL");
    const int key = Env.insertOrder(FullOrder(number));
    ASSERT_GT(key, 0);
    pick(number);
    registerOrder(number);
    ASSERT_TRUE(waitStand(key, 1)) << diag();
    TCurveCapture &c = W->curves();
    ASSERT_TRUE(WaitUntil(
        [&] {
            return find<QPushButton>("Start_TK")->isEnabled() && find<QPushButton>("Start_VK")->isEnabled();
        },
        3000));
    // window() returns the top-level widget, so both charts must sit inside W and not in a window
    // of their own.
    ASSERT_EQ(find<ChartView>("TK_chart")->window(), W.get());
    ASSERT_EQ(find<ChartView>("VK_Chart")->window(), W.get());

    QTest::keyClick(W.get(), Qt::Key_F2);
    ASSERT_EQ(find<QTabWidget>("Tab_Control")->currentWidget(), W->curves().TAB_TK);
    // These start, increment and end values appear as 600, 100 and 400 in the expected K command.
    find<TCurrencyEdit>("ED_TKStart")->setValue(60);
    find<TCurrencyEdit>("ED_TKInc")->setValue(10);
    find<TCurrencyEdit>("ED_TKEnde")->setValue(40);
    find<QCheckBox>("check_TK_steigend")->setChecked(true);
    find<QCheckBox>("Check_TK_Abfallend")->setChecked(false);
    Sim.clearCommands();
    QTest::mouseClick(find<QPushButton>("Start_TK"), Qt::LeftButton);
    // Every channel of FullOrder has a device, so the mask is "b" followed by one '3' per channel.
    const QString mask = QStringLiteral("b") + QString(ChannelCount, QLatin1Char('3'));
    EXPECT_EQ(ops(2),
              QStringList({QStringLiteral("P250,400,20;"),
                           QStringLiteral("K%1,600,100,400,200,20,5000,5000,%2,1,0;").arg(key).arg(mask)}));
    EXPECT_FALSE(find<QSpinBox>("TK_Index")->isEnabled()) << "the index of a running capture stays";
    // The capture is over when the curve mode is back at 0 and the rising box has been unchecked;
    // the wait allows up to 60 s.
    ASSERT_TRUE(WaitUntil(
        [&] { return c.CurveMode() == 0 && !find<QCheckBox>("check_TK_steigend")->isChecked(); }, 60000))
        << diag();
    for (int ch = 1; ch <= ChannelCount; ++ch) {
        // Rising series sit at odd chart positions: channel 1 at 1, channel 2 at 3. Three points
        // follow from 60 down to 40 in steps of 10.
        EXPECT_EQ(c.Ser_TRising[size_t(ch)], find<ChartView>("TK_chart")->series(2 * (ch - 1) + 1));
        EXPECT_EQ(c.Ser_TRising[size_t(ch)]->count(), 3) << ch;
        EXPECT_EQ(c.Ser_TFalling[size_t(ch)]->count(), 0) << ch;
    }
    // A rising-only capture writes the kind 2 file for index 1 and no kind 1 file. CurveStore[18]
    // is the last channel's curve after loading.
    ASSERT_TRUE(QFile::exists(CurveFileName(number, 2, 1)));
    EXPECT_FALSE(QFile::exists(CurveFileName(number, 1, 1)));
    ASSERT_TRUE(LoadCurves(number, 2, 1));
    EXPECT_EQ(CurveStore[18].count, 3);
    ClearCurves();
    // Back in standby the window's button rules free the index again.
    EXPECT_TRUE(WaitUntil([&] { return find<QSpinBox>("TK_Index")->isEnabled(); }, 5000));

    QTest::keyClick(W.get(), Qt::Key_F3);
    ASSERT_EQ(find<QTabWidget>("Tab_Control")->currentWidget(), W->curves().TAB_VK);
    // Four steps give five points per channel, one more than the steps.
    find<QSpinBox>("ED_VkSchritte")->setValue(4);
    Sim.clearCommands();
    QTest::mouseClick(find<QPushButton>("Start_VK"), Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return c.CurveMode() == 0; }, 60000)) << diag();
    EXPECT_TRUE(
        operatorCommands(Sim.commands()).join(QLatin1Char(' ')).contains(QStringLiteral("L%1,").arg(key)));
    for (int ch = 1; ch <= ChannelCount; ++ch)
        EXPECT_EQ(c.Ser_Vge[size_t(ch)]->count(), 5) << ch;
    EXPECT_TRUE(QFile::exists(CurveFileName(number, 3, 1)));

    // Closing clears the charts; replies still on their way draw nothing.
    W->close();
    EXPECT_EQ(find<ChartView>("TK_chart")->seriesCount(), 0);
    EXPECT_EQ(find<ChartView>("VK_Chart")->seriesCount(), 0);
    W->DrawTempSeries(2);
    W->RefreshTempChart();
}

// PNGs of the main states for a reviewer, in the build folder.
TEST_F(WindowTest, Screenshots)
{
    const QString folder = ScreenshotFolder();

    // The curve tabs with the files of an order that uses all 18 channels, loaded by its pick.
    ASSERT_GT(Env.insertOrder(FullOrder(QStringLiteral("V-KL"))), 0);
    // The files are written before the pick, so the pick itself loads ten points into each
    // channel's rising, falling and Vge series.
    WriteCurveFiles(QStringLiteral("V-KL"));
    pick(QStringLiteral("V-KL"));
    TCurveCapture &c = W->curves();
    for (int ch = 1; ch <= ChannelCount; ++ch) {
        EXPECT_EQ(c.Ser_TRising[size_t(ch)]->count(), 10) << ch;
        EXPECT_EQ(c.Ser_TFalling[size_t(ch)]->count(), 10) << ch;
        EXPECT_EQ(c.Ser_Vge[size_t(ch)]->count(), 10) << ch;
    }
    QTest::keyClick(W.get(), Qt::Key_F2);
    ASSERT_EQ(find<QTabWidget>("Tab_Control")->currentWidget(), W->curves().TAB_TK);
    // The temperature curve list is shown on the TK tab and hidden on the VK tab, where the DUT
    // panel stays visible.
    EXPECT_TRUE(find<QListWidget>("Check_Tempkurve")->isVisible());
    // Each chart is refreshed just before its grab, so the PNG shows the loaded curves.
    c.RefreshTempChart();
    EXPECT_TRUE(W->grab().save(folder + QStringLiteral("/client_curves_TK.png")));
    QTest::keyClick(W.get(), Qt::Key_F3);
    ASSERT_EQ(find<QTabWidget>("Tab_Control")->currentWidget(), W->curves().TAB_VK);
    EXPECT_TRUE(c.DUT_Panel->isVisible());
    EXPECT_FALSE(find<QListWidget>("Check_Tempkurve")->isVisible());
    c.RefreshTransferChart();
    EXPECT_TRUE(W->grab().save(folder + QStringLiteral("/client_curves_VK.png")));
    QTest::keyClick(W.get(), Qt::Key_F1);

    pick(QStringLiteral("V-100"));
    registerOrder(QStringLiteral("V-100"));
    ASSERT_TRUE(waitStand(Key, 1));
    ASSERT_TRUE(WaitUntil([&] { return channelEdit(1)->isEnabled(); }, 3000));
    EXPECT_TRUE(W->grab().save(folder + QStringLiteral("/client_standby_order.png")));
    clickWhenEnabled(find<QPushButton>("Starten_Btn"));
    ASSERT_TRUE(WaitUntil([&] { return W->connection().StandOrderStatus >= 3; }, 5000));
    // A short wait lets the displays take the running state before the grab.
    QTest::qWait(300);
    EXPECT_TRUE(W->grab().save(folder + QStringLiteral("/client_running.png")));
    // Starting again while the order runs is refused, which brings up the error panel for the next
    // grab.
    clickStale(find<QPushButton>("Starten_Btn"));
    EXPECT_TRUE(W->grab().save(folder + QStringLiteral("/client_error_panel.png")));
    clickWhenEnabled(find<QPushButton>("STOP_Btn"));
    // Killing the simulator drops the connection; the stand label then reads "Offline" and the
    // order status label is hidden.
    Sim.kill();
    ASSERT_TRUE(WaitUntil([&] { return !W->connection().IsConnected(); }, 5000));
    QTest::qWait(200);
    EXPECT_EQ(find<QLabel>("AnlagenstatusLabel")->text(), QStringLiteral("Offline"));
    EXPECT_FALSE(find<QLabel>("Versuchsstatus_label")->isVisible());
    EXPECT_TRUE(W->grab().save(folder + QStringLiteral("/client_offline.png")));
}

} // namespace
