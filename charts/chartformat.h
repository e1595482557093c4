#pragma once

// Label texts of the chart axes. Axis formats are kept in the notation the settings file and the chart
// definition files carry ("#,##0.00", "dd.mm hh:mm"), so they are translated here, at drawing time.

#include <QString>

// A number in a format such as "0.0", "###0.00" or "#,##0.00". The decimal separator is the program's
// (DecimalSeparator); the programs run without a thousands separator, so "," only marks the pattern.
// An empty pattern gives the shortest exact text.
QString FormatChartNumber(const QString &pattern, double value);

// A date-time value (days since 30.12.1899, the stand's and the database's day count) in a format such as
// "dd.mm hh:mm", where "mm" right after an hour means minutes, and "nn" always does.
QString FormatChartDateTime(const QString &pattern, double dayValue);

// Conversions between that day count and QDateTime (local time, millisecond resolution).
class QDateTime;
double DateTimeToDays(const QDateTime &time);
QDateTime DaysToDateTime(double days);
