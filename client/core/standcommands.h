#pragma once

// The commands the client sends to the stand controller: one capital letter, the arguments joined by ","
// and a closing ";". Values with fractions travel as scaled integers; every "rounded" field is rounded to
// the nearest integer with exact halves going to the even neighbour, into 64 bits.

#include <QDateTime>
#include <QString>

#include <optional>

struct TVersuchskopf;

// Half to even into 64 bits (the current rounding mode of the FPU is round-to-nearest in every program).
qint64 RoundHalfEven(double value);

// The channel mask of an order: "b" and 18 characters, channel 1 first; "0" for a channel the order does
// not use, "3" (IGBT, type 2) or "4" (MOSFET, type 3) for a used one. An order of any other device type
// has no valid mask: the result is empty (nullopt), and V, K and L for it are refused the same way.
std::optional<QString> ChannelMask(const TVersuchskopf &order);

// Remaining hours of a phase as the seconds the stand expects: rounded, below 0 sent as 0.
qint64 RemainingSeconds(double hours);

QString StatusCommand();           // "Z;"
QString RecordCommand();           // "D;"
QString TempCurvePointsCommand();  // "H;"
QString TransferPointsCommand();   // "I;"
QString StartCommand();            // "F;"
QString LogOffCommand();           // "M;"
QString StopCommand();             // "A;"
QString TestMeasurementCommand();  // "B;"
QString ClockCommand(const QDateTime &localNow); // "T" + yymmddhhnnss + ";"

// "P" + idle temperature x 10 + "," + switch-off temperature x 10 + "," + round(band x 10) + ";"
QString TempParamsCommand(int ruhetemp, int abschalttemp, double tempBand);

// Registration of an order (14 fields). Built from the order passed in, so a caller that waits between
// its P command and this one builds the text from its own copy of the order first.
std::optional<QString> RegisterCommand(const TVersuchskopf &order, int ruhetemp);

struct TTempCurveParams
{
    double StartTemp = 120;  // °C, rounded to whole degrees, then x 10
    double StepTemp = 10;    // °C, the same
    double EndTemp = 20;     // °C, the same
    double TauSeconds = 20;  // s, x 10 rounded
    double MeasuringCurrentMa = 20; // mA, rounded
    double GateMv = 5000;    // mV, rounded
    double GateOffMv = 5000; // mV, rounded
    bool Rising = true;
    bool Falling = true;
};
std::optional<QString> TempCurveCommand(const TVersuchskopf &order, const TTempCurveParams &params);

struct TTransferCurveParams
{
    double MinCurrentUa = 0.1;  // µA, x 100 rounded
    double MaxCurrentUa = 1000; // µA, x 100 rounded
    int Steps = 1;
    bool Logarithmic = true;
};
std::optional<QString> TransferCurveCommand(const TVersuchskopf &order, const TTransferCurveParams &params);
