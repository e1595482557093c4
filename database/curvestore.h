#pragma once

// The curve store (18 channels of at most 400 point pairs, one curve of one kind at a time) and the CSV
// curve files of an order: <Datapath>/<S>/<S><suffix>_<NNN>.csv with S the safe form of the order number.

#include "orderrecords.h"

#include <QString>

#include <array>
#include <stdexcept>

constexpr int MaxCurvePoints = 400;

// Point j (1..count) is (A[j], B[j]): A is the measured quantity (°C or µA, the chart's Y), B the gate
// voltage in mV (the chart's X). Element 0 is unused.
struct TCurveChannel
{
    qint32 count = 0;
    std::array<double, MaxCurvePoints + 1> A{};
    std::array<double, MaxCurvePoints + 1> B{};
};

// 0 none, 1 temperature falling, 2 temperature rising, 3 transfer
using TCurveKind = qint32;

// CurveStore[1] .. CurveStore[18]; element 0 is unused. A fixed block for the whole run.
extern std::array<TCurveChannel, ChannelCount + 1> CurveStore;

// Raised by SaveCurves when the curve file cannot be written.
class ECurveFileError : public std::runtime_error
{
public:
    explicit ECurveFileError(const QString &text) : std::runtime_error(text.toStdString()) {}
};

// True when CurrentOrder has a key above 0 and uses channel i.
bool ChannelUsed(int channel);
// Appends a point to channel 1..18; other channels are ignored, and so is every point past the 400th.
void AddCurvePoint(int channel, double a, double b);
void ClearCurves();
// The file name of that order, kind and index; creates the order's folder. Empty for kind 0 (or another
// kind outside 1..3) and for an order number whose safe form is empty: no folder is created then.
QString CurveFileName(const QString &orderNumber, TCurveKind kind, int index);
// Writes the whole store as that curve file (through a temporary file renamed over the old one). False
// with nothing written for an empty number, a kind without a file (0) or a number without a safe name.
// Raises ECurveFileError when the file cannot be written.
bool SaveCurves(const QString &orderNumber, TCurveKind kind, int index);
// Replaces the store's contents by that curve file. False for an empty number or a missing file (the
// store is then empty, except for an empty number, which leaves it untouched). A field that is no number
// raises EConvertError (xrlib_str.h); the store then holds the points of the lines before it.
bool LoadCurves(const QString &orderNumber, TCurveKind kind, int index);
// The existing curve file of that order, kind and index, or empty; creates no folder. The client names
// the folder and file by its own safe-name rule, so that rule is looked under first and the evaluation
// program's rule after it.
QString FindCurveFile(const QString &orderNumber, TCurveKind kind, int index);
// Replaces the store's contents by the named curve file; false (store empty) when it cannot be opened.
// A field that is no number raises EConvertError, as LoadCurves does.
bool LoadCurveFile(const QString &fileName);
