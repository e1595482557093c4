// A run longer than one worksheet holds, made by the engine itself in one transaction and exported as a
// workbook. The workbook is read back by a reader of its own, written from the file format (the archive
// opened with Python's zipfile, the sheet XML scanned as it inflates): the first sheet holds the
// captions and 1 048 575 rows, the second the captions again and the rest, with the values, number
// formats and date cells of the run.

#include "dbtestfixture.h"
#include "rawcolumnindex.h"

#include "rawexport.h"
#include "runqueryrawrows.h"
#include "xrlib_str.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {

// The run is just longer than one sheet's data rows: with Excel's limit of 1 048 576 rows, the
// first sheet takes 1 048 575 records and the second the remaining 25.
constexpr int RunLength = 1048600;

// Scans every worksheet of the workbook; prints JSON. Rows are checked for their numbers and their
// count of cells; every row's record number is compared with its place; a row in every 997, the first
// and last two of each sheet, the rows with the special text, and the captions are decoded whole. Shared
// strings and inline strings are both read, as the format allows either.
const char *Reader = R"PY(
import json, re, sys, zipfile
from xml.sax.saxutils import unescape

book = zipfile.ZipFile(sys.argv[1])
COLUMNS = int(sys.argv[2])
names = book.namelist()

def text(part):
    return book.read(part).decode('utf-8')

shared = []
if 'xl/sharedStrings.xml' in names:
    for si in re.findall(r'<si>(.*?)</si>', text('xl/sharedStrings.xml'), re.S):
        shared.append(unescape(''.join(re.findall(r'<t[^>]*>(.*?)</t>', si, re.S))))

styles = text('xl/styles.xml')
codes = {int(i): unescape(c).replace('&quot;', '"') for i, c in
         re.findall(r'<numFmt numFmtId="(\d+)" formatCode="([^"]*)"', styles)}
xfs = re.search(r'<cellXfs[^>]*>(.*?)</cellXfs>', styles, re.S).group(1)
xf_fmt = [int(m) for m in re.findall(r'<xf[^>]*numFmtId="(\d+)"', xfs)]

workbook = text('xl/workbook.xml')
rels = text('xl/_rels/workbook.xml.rels')
targets = dict(re.findall(r'<Relationship Id="([^"]+)"[^>]*Target="([^"]+)"', rels))
targets.update({k: v for v, k in re.findall(r'<Relationship [^>]*Target="([^"]+)"[^>]*Id="([^"]+)"', rels)})
sheets = re.findall(r'<sheet name="([^"]+)"[^>]*r:id="([^"]+)"', workbook)

cell_re = re.compile(rb'<c r="([A-Z]+)(\d+)"([^>]*?)(?:/>|>(.*?)</c>)', re.S)
row_re = re.compile(rb'<row r="(\d+)"[^>]*>(.*?)</row>', re.S)
satz_re = re.compile(rb'<c r="C\d+"[^>]*><v>([^<]*)</v>')

def column(letters):
    n = 0
    for ch in letters:
        n = n * 26 + ch - 64
    return n - 1

def cells(body):
    row = [None] * COLUMNS
    for c in cell_re.finditer(body):
        row[column(c.group(1))] = decode(c.group(3), c.group(4))
    return row

def decode(attrs, body):
    t = re.search(rb't="(\w+)"', attrs)
    s = re.search(rb's="(\d+)"', attrs)
    fmt = codes.get(xf_fmt[int(s.group(1))], xf_fmt[int(s.group(1))]) if s else 'General'
    if body is None:
        return None
    if t and t.group(1) == b'inlineStr':
        v = unescape(b''.join(re.findall(rb'<t[^>]*>(.*?)</t>', body, re.S)).decode('utf-8'))
    elif t and t.group(1) == b's':
        v = shared[int(re.search(rb'<v>([^<]*)</v>', body).group(1))]
    else:
        v = float(re.search(rb'<v>([^<]*)</v>', body).group(1))
    return {'v': v, 'f': fmt}

out = []
for name, rid in sheets:
    part = targets[rid]
    part = part[1:] if part.startswith('/') else 'xl/' + part
    info = {'name': name, 'rows': 0, 'bad_cells': 0, 'bad_order': 0, 'bad_satz': 0,
            'first': None, 'sample': []}
    expect = 1
    first_satz = None
    tail = []
    with book.open(part) as f:
        rest = b''
        while True:
            block = f.read(1 << 24)
            data = rest + block
            cut = data.rfind(b'</row>') + 6 if block else len(data)
            chunk, rest = data[:cut], data[cut:]
            for m in row_re.finditer(chunk):
                r = int(m.group(1))
                body = m.group(2)
                if r != expect:
                    info['bad_order'] += 1
                expect = r + 1
                info['rows'] += 1
                if r == 1:
                    info['first'] = [c['v'] if c else None for c in cells(body)]
                    continue
                # A record without a fault text leaves its FEHLER cell out.
                if body.count(b'<c ') != COLUMNS - 1:
                    info['bad_cells'] += 1
                satz = int(float(satz_re.search(body).group(1)))
                if first_satz is None:
                    first_satz = satz - (r - 2)
                if satz != first_satz + r - 2:
                    info['bad_satz'] += 1
                whole = cells(body)
                if r <= 3 or r % 997 == 0 or b'Phase' in body:
                    info['sample'].append(whole)
                tail = (tail + [whole])[-2:]
            if not block:
                break
    info['sample'] += tail
    info['first_satz'] = first_satz
    out.append(info)
print(json.dumps(out))
)PY";

} // namespace

// Adds nothing to TDbTest; the test uses its Module, Sink, isql and fixture() as they come.
class RawExportBigRun : public TDbTest
{
};

// Only the embedded database kind runs this test, so the suite gets a single instance.
INSTANTIATE_TEST_SUITE_P(Db, RawExportBigRun, testing::Values(TDbKind::Embedded), DbKindName);

TEST_P(RawExportBigRun, ARunLongerThanASheetGoesOnOnASecondSheetWithTheCaptionsAgain)
{
    // A fresh order with the default values and its own run number; all of the run's records hang
    // on its key.
    TDataset &a = Module->Auftraege;
    a.insert();
    Module->SetNewOrderDefaults();
    Module->AuftraegeVERSUCHSNR->setValue(QStringLiteral("Lang 1"));
    // If the post fails, the sink's collected errors, joined with '|', show why.
    ASSERT_TRUE(a.post()) << Sink.Errors.join(QLatin1Char('|')).toStdString();
    // Read after post, so the key is the stored one that the inserted records refer to.
    const qint32 key = Module->AuftraegeAUFTRAGKEY->asInteger();

    // One clock times three phases in turn; each restart() returns the time elapsed so far and
    // starts the next phase from zero.
    QElapsedTimer clock;
    clock.start();
    // Every 100 000th record carries a text that needs quoting in a CSV and escaping in XML.
    isql(QStringLiteral(
             "set term ^;\n"
             "execute block as declare i integer = 1; begin\n"
             "  while (i <= %1) do begin\n"
             "    insert into MESSDATEN (AUFTRAGKEY, SATZNR, ZEITPUNKT, ZEIT_STD, EREIGNIS, STATUS,\n"
             "      TEMP, U1, U2, I01, I02, I03, I04, I05, I06, I07, I08, I09, I10, I11, I12, I13,\n"
             "      I14, I15, I16, I17, I18)\n"
             "    values (%2, :i, dateadd(:i second to timestamp '2026-01-01 00:00:00'), :i / 3600e0,\n"
             "      trim(iif(mod(:i, 100000) = 0, 'Phase <1> & \"2\"', 'Speicherzyklus')), '2',\n"
             "      125.5, 600, -15.25, :i / 8e0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,\n"
             "      16, :i / 4e0);\n"
             "    i = i + 1;\n"
             "  end\n"
             "end^\n"
             "set term ;^\ncommit;\n")
             .arg(RunLength)
             .arg(key));
    // The time taken to fill the table with all the records, which were written in one transaction
    // and committed by the script.
    const qint64 fillMs = clock.restart();

    const QString out = fixture().appPath() + QStringLiteral("/out");
    // mkpath creates the directory with any missing parents and succeeds if it is already there.
    QDir().mkpath(out);
    const QString file = out + QStringLiteral("/lang.xlsx");
    // The rows reach the export through TRunQueryRawRows over TaMessdaten for this order's key; an
    // exception fails the test here.
    ASSERT_NO_THROW(ExportRawXlsx(TRunQueryRawRows(Module->TaMessdaten, key), file));
    const qint64 exportMs = clock.restart();

    QProcess p;
    // The script gets the workbook path as argv[1] and the column count as argv[2]; the count
    // sizes each decoded row and gives the reader its expected cells per record, one less, as the
    // empty FEHLER cell is left out.
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(Reader), file, QString::number(RawColumnCount())});
    // Waits up to ten minutes, since the reader inflates and scans more than a million rows; a
    // timeout fails the test.
    ASSERT_TRUE(p.waitForFinished(600000));
    const QByteArray err = p.readAllStandardError();
    // On a nonzero exit the message carries Python's stderr, such as a traceback.
    ASSERT_EQ(p.exitCode(), 0) << err.toStdString();
    // The reader prints a single JSON array with one object per sheet, in the workbook's sheet
    // order.
    const QJsonArray sheets = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
    const qint64 readMs = clock.elapsed();
    printf("run of %d records: filled in %lld ms, exported in %lld ms, read back in %lld ms\n", RunLength,
           fillMs, exportMs, readMs);

    ASSERT_EQ(sheets.size(), 2);
    // The caption row takes one of the sheet's rows; with 1 048 576 rows, sizes become 1 048 575
    // and 25, and the second sheet begins at record 1 048 576, since the fill loop numbers records
    // from 1.
    const int firstRows = XlsxSheetRows - 1;
    const int sizes[] = {firstRows, RunLength - firstRows};
    const int firstSatz[] = {1, firstRows + 1};
    for (int s = 0; s < 2; ++s) {
        const QJsonObject sheet = sheets[s].toObject();
        // Tags every failure inside the loop with the sheet's name, so the two sheets can be told
        // apart.
        SCOPED_TRACE(sheet[QStringLiteral("name")].toString().toStdString());
        EXPECT_EQ(sheet[QStringLiteral("name")].toString(),
                  s == 0 ? QStringLiteral("Rohdaten") : QStringLiteral("Rohdaten 2"));
        // The reader also counts the caption row, hence one more than the records.
        EXPECT_EQ(sheet[QStringLiteral("rows")].toInt(), sizes[s] + 1);
        EXPECT_EQ(sheet[QStringLiteral("bad_order")].toInt(), 0);
        EXPECT_EQ(sheet[QStringLiteral("bad_cells")].toInt(), 0);
        EXPECT_EQ(sheet[QStringLiteral("bad_satz")].toInt(), 0);
        // first_satz is the record number the reader derived for row 2 of the sheet.
        EXPECT_EQ(sheet[QStringLiteral("first_satz")].toInt(), firstSatz[s]);
        const QJsonArray head = sheet[QStringLiteral("first")].toArray();
        ASSERT_EQ(head.size(), RawColumnCount());
        EXPECT_EQ(head[0].toString(), QStringLiteral("AUFTRAGKEY"));
        // U2 sits at index 18, between the I09 and I10 columns, not beside U1.
        EXPECT_EQ(head[18].toString(), QStringLiteral("U2 [V]"));
        EXPECT_EQ(head[RawColumnOf("I18")].toString(), QStringLiteral("I18 [µA]"));
        const QJsonArray sample = sheet[QStringLiteral("sample")].toArray();
        // Rows 2 and 3 and the last two rows are always sampled, so even the 25-row sheet yields
        // at least four.
        ASSERT_GE(sample.size(), 4);
        int special = 0;
        for (const QJsonValue &rowValue : sample) {
            const QJsonArray row = rowValue.toArray();
            ASSERT_EQ(row.size(), RawColumnCount());
            // The record number in column 2 is what every expected value below is computed from.
            const int satz = row[2][QStringLiteral("v")].toInt();
            SCOPED_TRACE(satz);
            EXPECT_EQ(row[0][QStringLiteral("v")].toInt(), key);
            // Date cells: the serial day number in the date format (1 January 2026 is day 46023).
            EXPECT_EQ(row[1][QStringLiteral("f")].toString(), QStringLiteral("dd.mm.yyyy hh:mm:ss"));
            // ZEITPUNKT is satz seconds after midnight on 1 January 2026, which gives a day
            // fraction of satz/86400; record 86 400, for example, gives 46024.0. A tolerance of
            // 1e-9 days is about 86 µs.
            EXPECT_NEAR(row[1][QStringLiteral("v")].toDouble(), 46023.0 + satz / 86400.0, 1e-9);
            // ZEIT_STD was stored as satz / 3600, i.e. hours; record 5400 gives 1.5.
            EXPECT_NEAR(row[3][QStringLiteral("v")].toDouble(), satz / 3600.0, 1e-9);
            const QString event = row[4][QStringLiteral("v")].toString();
            // The reader samples every row containing "Phase", so every special record is checked
            // and counted here.
            if (satz % 100000 == 0) {
                EXPECT_EQ(event, QStringLiteral("Phase <1> & \"2\""));
                ++special;
            } else {
                EXPECT_EQ(event, QStringLiteral("Speicherzyklus"));
            }
            // No record was given a FEHLER value, and the reader fills a left-out cell with null.
            EXPECT_TRUE(row[5].isNull()); // no fault: an empty cell
            EXPECT_DOUBLE_EQ(row[7][QStringLiteral("v")].toDouble(), 125.5);
            EXPECT_EQ(row[7][QStringLiteral("f")].toString(), QStringLiteral("0.0"));
            // Column 9 is I01, stored as satz / 8 and shown with three decimals.
            EXPECT_DOUBLE_EQ(row[9][QStringLiteral("v")].toDouble(), satz / 8.0);
            EXPECT_EQ(row[9][QStringLiteral("f")].toString(), QStringLiteral("0.000"));
            EXPECT_DOUBLE_EQ(row[18][QStringLiteral("v")].toDouble(), -15.25);
            EXPECT_EQ(row[18][QStringLiteral("f")].toString(), QStringLiteral("0.0\" V\""));
            // I18 was stored as satz / 4, so it varies per row and checks that the cells line up
            // with their record.
            EXPECT_DOUBLE_EQ(row[RawColumnOf("I18")][QStringLiteral("v")].toDouble(), satz / 4.0);
        }
        // Records 100 000 to 1 000 000 in steps of 100 000, ten in all, lie on the first sheet;
        // the second sheet's records, 1 048 576 to 1 048 600, hold none.
        EXPECT_EQ(special, s == 0 ? 10 : 0);
        // The last rows of each sheet are the last records it holds.
        EXPECT_EQ(sample.last().toArray()[2][QStringLiteral("v")].toInt(), firstSatz[s] + sizes[s] - 1);
    }
}
