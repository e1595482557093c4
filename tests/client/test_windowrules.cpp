// The client window's rules without a stand: button enabling, status line and stand label, live values,
// the current unit, the pick and command checks, and the "Eingaben" step of the numeric editors.

#include "buttonrules.h"
#include "currencyedit.h"
#include "eingaben.h"
#include "programtestenv.h"
#include "runrules.h"
#include "statusview.h"
#include "xrlib_str.h"

#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// One row of the button table. The row name is only streamed into the failure message, so a wrong
// row can be found among the ten.
struct ButtonCase
{
    const char *name;
    TButtonInputs in;
    // The ten expected states, in the order of the column comment above kButtonCases.
    TButtonStates out;
};

// Columns of out: Lookup, Starten, Testmessung, StartTK, StartVK, Laden, Abmelden, Stop, TKIndex, VKIndex
const ButtonCase kButtonCases[] = {
    {"offline", {false, false, 0, 0, 0}, {false, false, false, false, false, false, false, false, true, true}},
    {"dev offline", {true, false, 0, 0, 0}, {true, true, false, true, true, true, false, false, true, true}},
    {"connected no order", {false, true, 0, 0, 0}, {true, false, false, false, false, true, false, true, true, true}},
    {"registered standby", {false, true, 7, 0, 1}, {true, true, true, true, true, false, true, true, true, true}},
    {"registered fault", {false, true, 7, 3, 1}, {true, true, true, true, true, false, true, true, false, false}},
    {"running", {false, true, 7, 1, 4}, {false, false, false, false, false, false, true, true, false, false}},
    {"stopped", {false, true, 7, 0, 6}, {false, true, true, true, true, false, true, true, true, true}},
    {"no key status 3", {false, true, 0, 0, 3}, {false, false, false, false, false, true, false, true, true, true}},
    {"no key status 4", {false, true, 0, 0, 4}, {false, false, false, false, false, false, false, true, true, true}},
    {"state 2", {false, true, 7, 2, 1}, {true, false, false, false, false, false, true, true, false, false}},
};

// Each row's whole state set is compared with ==. For example, "registered standby" and
// "registered fault" differ only in the fourth input (0 vs 3), and only the last two states,
// TKIndex and VKIndex, flip from true to false.
TEST(ButtonRules, Table)
{
    for (const ButtonCase &c : kButtonCases)
        EXPECT_EQ(ComputeButtonStates(c.in), c.out) << c.name;
}

// A key of 5 is not enough when the second flag is false. With that flag true, even a negative key
// such as -3 counts as registered.
TEST(ButtonRules, RegisteredNeedsConnection)
{
    EXPECT_FALSE(OrderRegistered({true, false, 5, 0, 1}));
    EXPECT_TRUE(OrderRegistered({false, true, -3, 0, 1})); // any key but 0 counts
}

// Each row gives the connection flag, the stand's text and the status, then the expected
// visibility, shown text, colour and whether the error timer is armed.
TEST(StatusLine, PriorityAndColours)
{
    struct Case
    {
        bool conn;
        QString text;
        int status;
        bool visible;
        QString shown;
        TLabelColour colour;
        bool timer;
    };
    // When offline the line is hidden and silver whatever the text. Otherwise a non-blank text
    // wins over the status, turns red and arms the timer. A text of only spaces counts as none, so
    // status 2 then shows "Test aktiv". Status 1 stays visible with an empty text.
    const Case cases[] = {
        {false, QStringLiteral("Haube offen  "), 2, false, QString(), TLabelColour::Silver, false},
        {true, QStringLiteral("Haube offen  "), 2, true, QStringLiteral("Haube offen  "), TLabelColour::Red, true},
        {true, QStringLiteral("   "), 2, true, QStringLiteral("Test aktiv"), TLabelColour::Green, false},
        {true, QString(), 3, true, QStringLiteral("Vorlauf aktiv"), TLabelColour::Teal, false},
        {true, QString(), 4, true, QStringLiteral("Versuch Positiv"), TLabelColour::Lime, false},
        {true, QString(), 9, true, StatusNames[9], TLabelColour::Lime, false},
        {true, QString(), 6, true, QStringLiteral("Versuch gestoppt"), TLabelColour::Silver, false},
        {true, QString(), 1, true, QString(), TLabelColour::Silver, false},
    };
    // Only the status is streamed on failure, and status 2 appears in three rows, so the other
    // fields must tell those rows apart.
    for (const Case &c : cases) {
        const TStatusLine l = ComputeStatusLine(c.conn, c.text, c.status);
        EXPECT_EQ(l.Visible, c.visible) << c.status;
        EXPECT_EQ(l.Text, c.shown) << c.status;
        EXPECT_EQ(l.Colour, c.colour) << c.status;
        EXPECT_EQ(l.ArmErrorTimer, c.timer) << c.status;
    }
}

// For state 2, Change is false, so the label is left as it was rather than given a new text.
TEST(StandLabel, States)
{
    EXPECT_EQ(ComputeStandLabel(false, 1).Text, QStringLiteral("Offline"));
    EXPECT_EQ(ComputeStandLabel(true, 0).Text, QStringLiteral("Prüfstand Standby"));
    EXPECT_EQ(ComputeStandLabel(true, 1).Text, QStringLiteral("AKTIV"));
    EXPECT_EQ(ComputeStandLabel(true, 1).Colour, TLabelColour::Lime);
    EXPECT_FALSE(ComputeStandLabel(true, 2).Change);
    EXPECT_EQ(ComputeStandLabel(true, 3).Text, QStringLiteral("Prüfstand Störung"));
    EXPECT_EQ(ComputeStandLabel(true, 3).Colour, TLabelColour::Red);
}

// The arguments after the field are the factor, the decimals and the divisor. For example,
// "12345678" gives 12345678 / 10000 / 1000 = 1.2345678, shown as "1,235" with three decimals.
// "12346" / 10000 = 1.2346 also rounds to "1,235".
TEST(ChannelValue, InactiveUnitsAndBadFields)
{
    // The shown text uses the global decimal separator, so it is set before any call.
    SetDecimalSeparator(QLatin1Char(','));
    EXPECT_FALSE(ComputeChannelValue(QStringLiteral("i"), 1, 3, 10000).Active);
    EXPECT_EQ(ComputeChannelValue(QStringLiteral("i"), 1, 3, 10000).Text, QStringLiteral("-,-"));
    EXPECT_EQ(ComputeChannelValue(QStringLiteral("12345678"), 1000, 3, 10000).Text, QStringLiteral("1,235"));
    EXPECT_DOUBLE_EQ(ComputeChannelValue(QStringLiteral("12345678"), 1000, 3, 10000).Value, 1.2345678);
    EXPECT_EQ(ComputeChannelValue(QStringLiteral("12346"), 1, 3, 10000).Text, QStringLiteral("1,235"));
    EXPECT_EQ(ComputeChannelValue(QStringLiteral("-2305"), 1, 1, 10).Text, QStringLiteral("-230,5"));
    // With a divisor of 1, the text is "7" with no decimal part, even though 5 decimals are asked
    // for.
    EXPECT_EQ(ComputeChannelValue(QStringLiteral("7"), 1, 5, 1).Text, QStringLiteral("7"));
    // The empty string, upper-case I, a dot as separator, trailing letters and a number too large
    // all throw EChannelField rather than returning an inactive value.
    for (const char *bad : {"", "I", "1.5", "12a", "99999999999"})
        EXPECT_THROW(ComputeChannelValue(QString::fromLatin1(bad), 1, 3, 10000), EChannelField) << bad;
}

// One limit at 1000 is enough for mA with factor 1000. Once both limits are below 1000 (999.9 and
// 999.99), the unit is µA with factor 1 and 3 decimals.
TEST(CurrentUnit, SwitchesAtOneMilliampere)
{
    TVersuchskopf o;
    o.I_MAX_POS = 999.9;
    o.I_MAX_NEG = 1000;
    EXPECT_EQ(UnitForOrder(o).Unit, QStringLiteral("mA"));
    EXPECT_EQ(UnitForOrder(o).Factor, 1000);
    o.I_MAX_NEG = 999.99;
    EXPECT_EQ(UnitForOrder(o).Unit, QStringLiteral("µA"));
    EXPECT_EQ(UnitForOrder(o).Factor, 1);
    EXPECT_EQ(UnitForOrder(o).Decimals, 3);
}

// The BT text is trimmed and put in brackets with its markup kept. An unused channel shows only
// its number. A midnight time gives the date alone, any other time adds hh:mm:ss, and an invalid
// QDateTime gives an empty string.
TEST(OrderDisplay, LabelsAndDate)
{
    TVersuchskopf o;
    o.ChannelUsedFlags[3] = true;
    o.BT[3] = QStringLiteral("  DUT<b>7 ");
    EXPECT_EQ(ChannelLabelText(3, o), QStringLiteral("3 [DUT<b>7]"));
    EXPECT_EQ(ChannelLabelText(4, o), QStringLiteral("4"));
    EXPECT_EQ(OrderDateText(QDateTime(QDate(2024, 3, 15), QTime(0, 0))), QStringLiteral("15.03.2024"));
    EXPECT_EQ(OrderDateText(QDateTime(QDate(2024, 3, 15), QTime(13, 5, 7))), QStringLiteral("15.03.2024 13:05:07"));
    EXPECT_EQ(OrderDateText(QDateTime()), QString());
}

// A nonzero first argument refuses with StandHasOrder before the other checks. With it at 0: not
// found, then status 0 is not released, 7 to 9 are ended, and 1 to 6 are accepted. Both refusal
// texts end in a space.
TEST(RunRules, PickStartAndTestMeasurement)
{
    EXPECT_EQ(DecidePick(4, true, 1), TPickResult::StandHasOrder);
    EXPECT_EQ(DecidePick(0, false, 0), TPickResult::NotFound);
    EXPECT_EQ(DecidePick(0, true, 0), TPickResult::NotReleased);
    EXPECT_EQ(PickRefusalText(TPickResult::NotReleased), QStringLiteral("Versuch freigeben "));
    for (int s : {7, 8, 9})
        EXPECT_EQ(DecidePick(0, true, s), TPickResult::Ended) << s;
    EXPECT_EQ(PickRefusalText(TPickResult::Ended), QStringLiteral("Versuch beendet "));
    for (int s = 1; s <= 6; ++s)
        EXPECT_EQ(DecidePick(0, true, s), TPickResult::Accepted) << s;

    EXPECT_FALSE(RegistrationBlocked(1));
    EXPECT_TRUE(RegistrationBlocked(2));
    // With a nonzero first argument, start is refused only for statuses 4, 5 and 7, and a test
    // measurement only for 8 and 9.
    for (int s = 0; s <= 9; ++s) {
        EXPECT_EQ(StartAllowed(5, s), s != 4 && s != 5 && s != 7) << s;
        EXPECT_EQ(TestMeasurementAllowed(5, s), s != 8 && s != 9) << s;
    }
    // A first argument of 0 refuses both, even for status 1.
    EXPECT_FALSE(StartAllowed(0, 1));
    EXPECT_FALSE(TestMeasurementAllowed(0, 1));
    // Of the types tried, only 2 and 3 can be registered; 0, 1, 4, 9, 10 and -1 cannot.
    EXPECT_TRUE(DeviceTypeRegistrable(2));
    EXPECT_TRUE(DeviceTypeRegistrable(3));
    for (int t : {0, 1, 4, 9, 10, -1})
        EXPECT_FALSE(DeviceTypeRegistrable(t)) << t;
}

// The low byte is red, the next green, the third blue. So 255 is red, 0xFF0000 is blue, and
// 8421504 = 0x808080 gives 128 in each channel.
TEST(Colours, DelphiLayout)
{
    EXPECT_EQ(DelphiColorToQColor(255), QColor(255, 0, 0));
    EXPECT_EQ(DelphiColorToQColor(8421504), QColor(128, 128, 128));
    EXPECT_EQ(DelphiColorToQColor(0xFF0000), QColor(0, 0, 255));
    EXPECT_EQ(DelphiColorToQColor(16777215), QColor(255, 255, 255));
}

// The settings step on real editors and a real settings file.
TEST(Eingaben, LimitsUnitsAndHints)
{
    // The settings give ED_TKStart one decimal and a unit, an unreadable Ed_Tau_Max, and a step
    // maximum of 250 with the default "12,6".
    TProgramTestEnv env;
    ASSERT_TRUE(env.start(QByteArray("[Eingaben]\r\nED_TKStart_NkStellen=1\r\nED_TKStart_Einheit=\xB0" "C\r\n"
                                     "Ed_Tau_Max=abc\r\nED_VkSchritte_Max=250\r\nED_VkSchritte_Default=12,6\r\n"),
                          false))
        << env.Error.toStdString();
    SetDecimalSeparator(QLatin1Char(','));

    QWidget root;
    // The arguments are name, minimum, maximum, value, decimals and display format. ApplyEingaben
    // finds each editor by its object name under root.
    auto *start = new TCurrencyEdit(QStringLiteral("ED_TKStart"), 10, 200, 120, 0, QStringLiteral(",0 °C"), &root);
    auto *tau = new TCurrencyEdit(QStringLiteral("Ed_Tau"), 10, 200, 20, 1, QStringLiteral(",0.0 s"), &root);
    auto *other = new TCurrencyEdit(QStringLiteral("XED_Other"), 1, 5, 2, 0, QStringLiteral(",0 V"), &root);
    auto *lower = new TCurrencyEdit(QStringLiteral("ed_VgateOff"), 0, 25000, 5000, 0, QStringLiteral(",0 mV"), &root);
    auto *steps = new QSpinBox(&root);
    steps->setObjectName(QStringLiteral("ED_VkSchritte"));
    steps->setRange(0, 300);
    ApplyEingaben(&root);

    // NkStellen=1 widens ",0 °C" to ",0.0 °C", so the design value 120 shows as "120,0 °C" and the
    // hint uses the same format.
    EXPECT_EQ(start->displayFormat(), QStringLiteral(",0.0 °C"));
    EXPECT_EQ(start->toolTip(), QStringLiteral("10,0 °C - 200,0 °C"));
    EXPECT_EQ(start->text(), QStringLiteral("120,0 °C"));
    // An unreadable number takes the design value.
    EXPECT_DOUBLE_EQ(tau->maximum(), 200);
    EXPECT_EQ(tau->toolTip(), QStringLiteral("10,0 s - 200,0 s"));
    // The lower-case "ed_" prefix still takes part: the hint is set, and the format keeps its
    // design decimals.
    EXPECT_EQ(lower->toolTip(), QStringLiteral("0 mV - 25000 mV"));
    EXPECT_EQ(lower->displayFormat(), QStringLiteral(",0 mV"));
    EXPECT_TRUE(other->toolTip().isEmpty()) << "a name with ED_ further on takes no part";
    EXPECT_EQ(steps->maximum(), 250);
    // The default "12,6" becomes 13 in the integer spin box.
    EXPECT_EQ(steps->value(), 13);

    // After the step, the file holds the design maximum of ED_TKStart as "200". Nothing is written
    // for the name that takes no part.
    IniOpen();
    EXPECT_EQ(IniReadString(QStringLiteral("Eingaben"), QStringLiteral("ED_TKStart_Max"), QString()), QStringLiteral("200"));
    EXPECT_FALSE(ProgramIni->valueExists(QStringLiteral("Eingaben"), QStringLiteral("XED_Other_Max")));
    IniClose();
}

// A minimum equal to the maximum sets no range, whether the design or the settings say so; unequal limits
// still hold.
TEST(Eingaben, EqualLimitsSetNoRange)
{
    // Here the settings give equal limits, 5 and 5 for Ed_T_SOLL and 7 and 7 for ED_Steps.
    TProgramTestEnv env;
    ASSERT_TRUE(env.start(QByteArray("[Eingaben]\r\nEd_T_SOLL_Max=5\r\nEd_T_SOLL_Min=5\r\n"
                                     "ED_Steps_Max=7\r\nED_Steps_Min=7\r\n"),
                          false))
        << env.Error.toStdString();
    SetDecimalSeparator(QLatin1Char(','));

    QWidget root;
    // Ed_U_SOLL has equal design limits of 0 and 0. Ed_DAuerpos keeps its unequal 0 to 2000 as a
    // control.
    auto *volts = new TCurrencyEdit(QStringLiteral("Ed_U_SOLL"), 0, 0, 0, 1, QStringLiteral(",0.0 V"), &root);
    auto *temp = new TCurrencyEdit(QStringLiteral("Ed_T_SOLL"), 0, 300, 0, 1, QStringLiteral(",0.0 °C"), &root);
    auto *hours = new TCurrencyEdit(QStringLiteral("Ed_DAuerpos"), 0, 2000, 0, 1, QStringLiteral(",0.0 h"), &root);
    auto *steps = new QSpinBox(&root);
    steps->setObjectName(QStringLiteral("ED_Steps"));
    steps->setRange(0, 300);
    ApplyEingaben(&root);

    // Each row sets a value and reads back what the editor kept. Values outside equal limits stay,
    // while 2500 h and -1 h are clamped to 2000 and 0. The spin box loses even its own 0 to 300
    // range, so 1234 and -5 stay.
    const struct
    {
        QAbstractSpinBox *edit;
        double value;
        double expected;
    } cases[] = {
        {volts, 230.5, 230.5}, {volts, -12, -12}, {temp, 150, 150}, {temp, -40, -40},
        {hours, 2500, 2000},   {hours, -1, 0},   {steps, 1234, 1234}, {steps, -5, -5},
    };
    // The row's editor is tried as a TCurrencyEdit first; any other editor is handled as a
    // QSpinBox with its value cut to int.
    for (const auto &c : cases) {
        if (auto *cur = qobject_cast<TCurrencyEdit *>(c.edit)) {
            cur->setValue(c.value);
            EXPECT_DOUBLE_EQ(cur->value(), c.expected) << cur->objectName().toStdString() << " " << c.value;
        } else {
            auto *spin = qobject_cast<QSpinBox *>(c.edit);
            spin->setValue(int(c.value));
            EXPECT_EQ(spin->value(), int(c.expected)) << c.value;
        }
    }
    // The hint still names the limits as set.
    EXPECT_EQ(volts->toolTip(), QStringLiteral("0,0 V - 0,0 V"));
    // The hint shows the limits read from the settings even though no range is set.
    EXPECT_EQ(temp->toolTip(), QStringLiteral("5,0 °C - 5,0 °C"));
    // Typed by the operator, too.
    volts->selectAll();
    // Text typed and confirmed with Return is accepted beyond 0 V as well, not only setValue.
    QTest::keyClicks(volts, QStringLiteral("400,5"));
    QTest::keyClick(volts, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(volts->value(), 400.5);
}

// With the comma separator, the value 0.1 shows with two decimals and "12,5 µA" parses back to
// 12.5. unitOfFormat returns a format that has no number pattern as it is.
TEST(CurrencyEdit, ReadsTheSettingsSeparator)
{
    TestApp();
    SetDecimalSeparator(QLatin1Char(','));
    TCurrencyEdit e(QStringLiteral("ED_VKMin"), 0.01, 200000, 0.1, 2, QStringLiteral(",0.00 µA"));
    EXPECT_EQ(e.text(), QStringLiteral("0,10 µA"));
    EXPECT_DOUBLE_EQ(e.valueFromText(QStringLiteral("12,5 µA")), 12.5);
    EXPECT_EQ(TCurrencyEdit::unitOfFormat(QStringLiteral(",0.00 µA")), QStringLiteral("µA"));
    EXPECT_EQ(TCurrencyEdit::unitOfFormat(QStringLiteral("mV")), QStringLiteral("mV"));
}

} // namespace
