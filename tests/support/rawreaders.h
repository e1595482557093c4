#pragma once

// Readers of the exported files that owe nothing to the export code: Python's csv module, openpyxl and
// Python's own Windows-1252 decoding, run as a separate process, their findings handed back as JSON; and
// what a test compares their findings with.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

// Runs a Python reader script with the arguments and answers its JSON output.
inline QJsonDocument RunPythonReader(const QString &script, const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    EXPECT_TRUE(p.waitForFinished(120000));
    const QByteArray err = p.readAllStandardError();
    EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
    return QJsonDocument::fromJson(p.readAllStandardOutput());
}

// argv[1] the file, argv[2] the separator: the list of records, each a list of fields.
inline const char *CsvReader = R"(
import csv, json, sys
with open(sys.argv[1], newline='', encoding='cp1252') as f:
    print(json.dumps(list(csv.reader(f, delimiter=sys.argv[2], strict=True))))
)";

// argv[1] the workbook: its sheets, each with its name and rows of cells (value, type, number format,
// whether a date; dates as ISO text).
inline const char *XlsxReader = R"(
import json, sys, datetime, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
out = []
for ws in wb.worksheets:
    rows = []
    for row in ws.iter_rows():
        cells = []
        for c in row:
            v = c.value
            if isinstance(v, datetime.datetime):
                v = v.isoformat()
            cells.append({'v': v, 't': c.data_type, 'f': c.number_format, 'd': c.is_date})
        rows.append(cells)
    out.append({'name': ws.title, 'rows': rows})
print(json.dumps(out))
)";

// argv[1] a text file in Windows-1252: its lines as cut at CR LF, and whether a CR or an LF stands alone.
inline const char *Cp1252LinesReader = R"(
import json, sys
with open(sys.argv[1], newline='', encoding='cp1252', errors='strict') as f:
    text = f.read()
lone = text.replace('\r\n', '').count('\r') + text.replace('\r\n', '').count('\n')
print(json.dumps({'lines': text.split('\r\n'), 'lone': lone}))
)";

// A reader's list of texts (a CSV record, a text file's lines) as strings.
inline QStringList JsonStrings(const QJsonArray &a)
{
    QStringList out;
    for (const QJsonValue &v : a)
        out << v.toString();
    return out;
}

// The captions of a raw-data export, written out here rather than taken from the export's column list:
// the channels in the grid's order, U2 between I09 and I10.
inline QStringList RawExportCaptions()
{
    QStringList c = {QStringLiteral("AUFTRAGKEY"), QStringLiteral("ZEITPUNKT"), QStringLiteral("SATZNR"),
                     QStringLiteral("ZEIT_STD"),   QStringLiteral("EREIGNIS"),  QStringLiteral("FEHLER"),
                     QStringLiteral("STATUS"),     QStringLiteral("Temp [°C]"), QStringLiteral("U1 [V]")};
    for (int i = 1; i <= 9; ++i)
        c << QStringLiteral("I0%1 [µA]").arg(i);
    c << QStringLiteral("U2 [V]");
    for (int i = 10; i <= 18; ++i)
        c << QStringLiteral("I%1 [µA]").arg(i);
    return c;
}
