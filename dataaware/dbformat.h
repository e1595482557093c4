#pragma once

// Display texts of field values in the designed format strings: number formats with sections for positive,
// negative and zero values (",0.00 h", ",0 h;-,0 h", "0.000") and date formats in Delphi letters
// ("dd.mm.yyyy hh:nn"). The separators are the program's (German by default: a decimal comma, no
// thousands separator), not the locale's.

#include "dataset.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

// "0" a digit always shown, "#" a digit shown when needed, "." the decimal mark, "," anywhere before it
// would group the thousands, but the programs' number format has no thousands separator, so it groups
// nothing; text before and after the digits is kept ("'" and '"' quote it). Up to three
// sections separated by ";": positive, negative (shown without its own minus sign), zero.
QString FormatFloat(const QString &format, double value);

// Delphi date letters: "mm" after "hh" and "nn" are minutes, "mm" elsewhere is the month.
QString FormatDateTimeDelphi(const QString &format, const QDateTime &value);

// The text a view shows for a value of a field of this type: nullText for NULL, else the value in the
// format (empty format: the plain value; dates "dd.mm.yyyy", time stamps "dd.mm.yyyy hh:nn:ss").
QString FormatFieldValue(const QVariant &value, TFieldType type, const QString &format,
                         const QString &nullText = QString());
