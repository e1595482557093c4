#pragma once

// The columns of the raw-data view and its exports: which field, the caption and the display format.
// The grid, the CSV text and the workbook take them from here, so the three always agree.

#include <QString>
#include <QVariant>
#include <QVector>

enum class TRawKind
{
    Integer,
    Float,
    Text,
    DateTime
};

struct TRawColumn
{
    QString FieldName;
    QString Caption; // what the column shows above it; the field name where it has no caption
    TRawKind Kind = TRawKind::Text;
    int Decimals = -1;      // Float: fixed decimals; -1 the general form (up to 15 significant digits)
    QString Suffix;         // appended to the number, e.g. " V"
    QByteArray SuffixBytes; // the same in Windows-1252, as the exports write it
    QByteArray ExcelFormat; // the number format of the workbook cells; empty: General
};

// AUFTRAGKEY .. STATUS, TEMP, U1, I01 .. I09, U2, I10 .. I18.
const QVector<TRawColumn> &RohdatenColumns();

// The text the grid shows for the value (a null value shows nothing), in the program's decimal separator.
QString RawDisplayText(const TRawColumn &column, const QVariant &value);
// The same text appended to out as Windows-1252 bytes: the exports' form, without a QString per number.
void AppendRawDisplayText(QByteArray &out, const TRawColumn &column, const QVariant &value);
// The most bytes the text of a number or time stamp of the column can take.
int RawCellRoom(const TRawColumn &column);
// The text of a number or time stamp (not of a text column) written at out, which has RawCellRoom bytes
// of room; answers its length. The exports write it straight into their buffer this way.
int PutRawDisplayText(char *out, const TRawColumn &column, const QVariant &value);
