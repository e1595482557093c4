/*
 * Checks the text builders of the stand commands and the rounding they share. Each command is a
 * letter, comma-separated integer fields and a closing ";", and decimal order values are scaled to
 * integers and rounded half to even. The builders that carry the channel mask return an empty
 * optional for any device type other than 2 or 3. The exact texts are checked for the order built
 * by igbtOrder.
 */
#include "orderrecords.h"
#include "standcommands.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// An order of device type 2 with channels 1, 4 and 18 in use. Its values give the scaled fields
// checked below, for example T_SOLL 150.0 as 1500 and I_MAX 1000.0 as 10000000.
TVersuchskopf igbtOrder()
{
    TVersuchskopf o;
    o.AUFTRAGKEY = 17;
    o.BAUTEILTYP = 2;
    o.T_SOLL = 150.0;
    o.TEMPREGELUNG_AKTIV = true;
    o.T_MAX = 160.0;
    o.U_SOLL = 20.0;
    o.I_MAX_POS = 1000.0;
    o.I_MAX_NEG = 1000.0;
    o.SPEICHERFREQ = 5;
    o.RESTZEIT_POS = 1.5;
    o.RESTZEIT_NEG = -0.2;
    o.ANZAHLDATENSAETZE = 12;
    o.ChannelUsedFlags[1] = true;
    o.ChannelUsedFlags[4] = true;
    o.ChannelUsedFlags[18] = true;
    return o;
}

} // namespace

TEST(RoundHalfEven, ExactHalvesGoToTheEvenNeighbour)
{
    const struct
    {
        double in;
        qint64 out;
    } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {122.5, 122}, {127.5, 128},
                 {1204.0, 1204}, {0.49999, 0}, {3e10, 30000000000LL}, {std::nan(""), 0}};
    for (const auto &c : cases)
        EXPECT_EQ(RoundHalfEven(c.in), c.out) << c.in;
}

TEST(StandCommands, SimpleCommandsAndClock)
{
    EXPECT_EQ(StatusCommand(), QStringLiteral("Z;"));
    EXPECT_EQ(RecordCommand(), QStringLiteral("D;"));
    EXPECT_EQ(TempCurvePointsCommand(), QStringLiteral("H;"));
    EXPECT_EQ(TransferPointsCommand(), QStringLiteral("I;"));
    EXPECT_EQ(StartCommand(), QStringLiteral("F;"));
    EXPECT_EQ(LogOffCommand(), QStringLiteral("M;"));
    EXPECT_EQ(StopCommand(), QStringLiteral("A;"));
    EXPECT_EQ(TestMeasurementCommand(), QStringLiteral("B;"));
    // Two digits each for year, month, day, hour, minute and second.
    EXPECT_EQ(ClockCommand(QDateTime(QDate(2024, 3, 15), QTime(13, 5, 7))), QStringLiteral("T240315130507;"));
}

TEST(StandCommands, TempParams)
{
    // Each value is multiplied by ten and the third is rounded half to even: 2.25 → 22.5 → 22, and
    // 0.35 → 3.5 → 4.
    EXPECT_EQ(TempParamsCommand(25, 40, 2.0), QStringLiteral("P250,400,20;"));
    EXPECT_EQ(TempParamsCommand(25, 40, 2.25), QStringLiteral("P250,400,22;"));
    EXPECT_EQ(TempParamsCommand(-5, 0, 0.35), QStringLiteral("P-50,0,4;"));
}

TEST(StandCommands, RegisterCarriesEveryFieldScaled)
{
    const auto v = RegisterCommand(igbtOrder(), 25);
    ASSERT_TRUE(v);
    // Key 17, T_SOLL ×10, the control flag, idle temperature 25 ×10, T_MAX ×10, U_SOLL ×10, both
    // currents ×10000, the 5-minute interval as 300 s, RESTZEIT_POS 1.5 h as 5400 s, the negative
    // RESTZEIT_NEG as 0, the record count and the mask.
    EXPECT_EQ(*v, QStringLiteral("V17,0,1500,1,250,1600,200,10000000,10000000,300,5400,0,12,b300300000000000003;"));
}

TEST(StandCommands, RegisterRoundingAndLargeLimits)
{
    TVersuchskopf o = igbtOrder();
    o.T_SOLL = 12.25;
    o.T_MAX = 12.75;
    o.I_MAX_POS = 300000.0;  // x 10000 needs more than 32 bits
    o.I_MAX_NEG = 250000.0;
    o.TEMPREGELUNG_AKTIV = false;
    const auto v = RegisterCommand(o, 30);
    ASSERT_TRUE(v);
    const QStringList f = v->mid(1, v->size() - 2).split(QLatin1Char(','));
    ASSERT_EQ(f.size(), 14);
    // 12.25 and 12.75 times ten are 122.5 and 127.5, which round half to even to 122 and 128. The
    // currents times 10000 exceed 32 bits.
    EXPECT_EQ(f[2], QStringLiteral("122"));
    EXPECT_EQ(f[3], QStringLiteral("0"));
    EXPECT_EQ(f[4], QStringLiteral("300"));
    EXPECT_EQ(f[5], QStringLiteral("128"));
    EXPECT_EQ(f[7], QStringLiteral("3000000000"));
    EXPECT_EQ(f[8], QStringLiteral("2500000000"));
}

TEST(StandCommands, ChannelMask)
{
    TVersuchskopf o = igbtOrder();
    // Each used channel shows as a digit at its place after "b": 3 for type 2, 4 for type 3, and 0
    // for unused channels.
    EXPECT_EQ(ChannelMask(o).value_or(QString()), QStringLiteral("b300300000000000003"));
    o.BAUTEILTYP = 3;
    EXPECT_EQ(ChannelMask(o).value_or(QString()), QStringLiteral("b400400000000000004"));
    o.ChannelUsedFlags.fill(false);
    EXPECT_EQ(ChannelMask(o).value_or(QString()), QStringLiteral("b000000000000000000"));
    // Any other device type would put something else than a digit for the type into the mask.
    for (int type : {0, 1, 4, 9, -1}) {
        o.BAUTEILTYP = type;
        EXPECT_FALSE(ChannelMask(o)) << type;
        EXPECT_FALSE(RegisterCommand(o, 25)) << type;
        EXPECT_FALSE(TempCurveCommand(o, {})) << type;
        EXPECT_FALSE(TransferCurveCommand(o, {})) << type;
    }
}

TEST(StandCommands, TempCurveWholeDegreesFirst)
{
    TTempCurveParams p;
    // Temperatures are rounded to whole degrees first and then scaled: 120.4 → 120 → 1200. Step 10
    // and end 20 are ×10, tau 20 s is ×10, and gate-off 4999.5 rounds to 5000.
    p.StartTemp = 120.4;
    p.StepTemp = 10;
    p.EndTemp = 20;
    p.TauSeconds = 20.0;
    p.MeasuringCurrentMa = 20;
    p.GateMv = 5000;
    p.GateOffMv = 4999.5;
    p.Rising = true;
    p.Falling = true;
    EXPECT_EQ(TempCurveCommand(igbtOrder(), p).value_or(QString()),
              QStringLiteral("K17,1200,100,200,200,20,5000,5000,b300300000000000003,1,1;"));
    p.StartTemp = 120.5; // half to even: 120
    p.EndTemp = 121.5;   // half to even: 122
    p.Rising = false;
    EXPECT_EQ(TempCurveCommand(igbtOrder(), p).value_or(QString()),
              QStringLiteral("K17,1200,100,1220,200,20,5000,5000,b300300000000000003,0,1;"));
}

TEST(StandCommands, TransferCurve)
{
    TTransferCurveParams p;
    p.MinCurrentUa = 0.1;
    p.MaxCurrentUa = 1000;
    p.Steps = 25;
    p.Logarithmic = true;
    // Currents in µA ×100: 0.1 → 10 and 1000 → 100000; logarithmic is sent as 1.
    EXPECT_EQ(TransferCurveCommand(igbtOrder(), p).value_or(QString()),
              QStringLiteral("L17,10,100000,25,1,b300300000000000003;"));
}
