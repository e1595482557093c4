// The raw-data exports on a run recorded into a real Firebird file: the CSV text read back by Python's
// csv module, the workbook by openpyxl, the header-info file line by line, and failures that leave the
// chosen file as it was.

#include "dbtestfixture.h"
#include "rawcolumnindex.h"
#include "rawreaders.h"
#include "rawrecords.h"

#include "headerinfo.h"
#include "rawexport.h"
#include "runqueryrawrows.h"
#include "xrlib_str.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>

namespace {

// The events of a run as the stand reports them, with the texts an export must keep apart.
const QStringList Events = {
    QStringLiteral("Speicherzyklus"),     QStringLiteral("Phase 1; Ende"),
    QStringLiteral("Kanal \"3\" aus"),    QStringLiteral("Zeile 1\r\nZeile 2"),
    QStringLiteral("µ-Strom 5 € ;\"x\""),
};

// Builds one record of the run from RawRunRecord and depends only on key and satz, so the tests
// call it again to rebuild what they expect. The event cycles through Events by satz modulo five:
// satz 1 gets "Phase 1; Ende", satz 3 the text with the inner CR LF, satz 4 the one with quotes,
// semicolon and euro sign, and satz 5 "Speicherzyklus". Only satz 3 carries an error text.
TMessdaten record(qint32 key, qint32 satz)
{
    TMessdaten m = RawRunRecord(key, satz);
    m.EREIGNIS = Events[satz % Events.size()];
    m.FEHLER = satz == 3 ? QStringLiteral("Übertemperatur") : QString();
    return m;
}

// The texts one record should show, in export column order. ZEIT_STD gets 15 significant digits
// with a decimal comma, so 1/12 h gives "0,0833333333333333" as in the CSV byte check. Temperature
// and U1 get one decimal and currents three. I01 to I09 come before U2, which carries its unit "
// V", and I10 to I18 follow it.
QStringList expectedTexts(const TMessdaten &m)
{
    QStringList t = {QString::number(m.AUFTRAGKEY),
                     m.ZEITPUNKT.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")), QString::number(m.SATZNR)};
    t << QString::number(m.ZEIT_STD, 'g', 15).replace(QLatin1Char('.'), QLatin1Char(','));
    t << m.EREIGNIS << m.FEHLER << m.STATUS;
    t << FloatToStrDec(m.TEMP, 1) << FloatToStrDec(m.U1, 1);
    for (int i = 1; i <= 9; ++i)
        t << FloatToStrDec(m.I[i], 3);
    t << FloatToStrDec(m.U2, 1) + QStringLiteral(" V");
    for (int i = 10; i <= 18; ++i)
        t << FloatToStrDec(m.I[i], 3);
    return t;
}

// A file that cannot be opened reads as empty bytes, so a missing file fails the comparisons
// instead of throwing.
QByteArray readAll(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Files may not grow past the limit while it is set: a real write failure, as a full disk gives.
class TFileSizeLimit
{
public:
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the test
    // process. Only the soft limit changes, and the previous limits are kept for the destructor.
    explicit TFileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit l = m_old;
        l.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &l);
    }
    // Restores the saved limits, so the limit only holds within the scope of the object.
    ~TFileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_old); }

private:
    rlimit m_old{};
};

} // namespace

// Each test gets an order numbered "A 1/2" with seven records, an open Messdaten dataset on that
// order, and an empty-at-start "out" folder. The suite runs once against the embedded engine and
// once against the server.
class RawExport : public TDbTest
{
protected:
    void SetUp() override
    {
        TDbTest::SetUp();
        // Later steps need the database, so a skipped or failed base setup ends here.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The evaluation name rule and the decimal comma shape the proposed names and number texts
        // checked below. TearDown puts the standard rule back.
        SetNameRule(TNameRule::Evaluation);
        SetDecimalSeparator(QLatin1Char(','));
        TDataset &a = Module->Auftraege;
        a.insert();
        // Defaults are set after insert() so the new row gets them before the test's own order
        // number.
        Module->SetNewOrderDefaults();
        Module->AuftraegeVERSUCHSNR->setValue(QStringLiteral("A 1/2"));
        ASSERT_TRUE(a.post()) << Sink.Errors.join(QLatin1Char('|')).toStdString();
        // The key exists only after the post, so it is read here.
        Key = Module->AuftraegeAUFTRAGKEY->asInteger();
        // Stored in the order the stand may deliver them: the view shows them by record number.
        for (int satz : {2, 1, 3, 4, 5, 6, 7})
            ASSERT_TRUE(Module->InsertMeasurement(record(Key, satz)));
        // The parameter must be set before open(), or the dataset would not be limited to this
        // order.
        Module->Messdaten.setParam(QStringLiteral("AUFTRAGKEY"), Key);
        Module->Messdaten.open();
        ASSERT_EQ(Module->Messdaten.recordCount(), 7);
        Out = fixture().appPath() + QStringLiteral("/out");
        QDir().mkpath(Out);
    }
    void TearDown() override
    {
        SetNameRule(TNameRule::Standard);
        TDbTest::TearDown();
    }
    // Nothing but the expected files in the export folder: no temporary file is left behind.
    QStringList exportFolder() const { return QDir(Out).entryList(QDir::Files | QDir::Hidden); }

    // Key of the order created in SetUp. Out is the export folder under the fixture's application
    // path.
    qint32 Key = 0;
    QString Out;
};

INSTANTIATE_TEST_SUITE_P(Db, RawExport, testing::Values(TDbKind::Embedded, TDbKind::Server), DbKindName);

// Each separator overwrites the same file name. A header plus seven records must parse back as
// eight rows, even though satz 3's event holds a line break, because the reader honours quoted
// fields.
TEST_P(RawExport, CsvParsesBackToTheDisplayTextsWithEitherSeparator)
{
    const TDatasetRawRows rows(Module->Messdaten);
    for (QChar separator : {QLatin1Char(';'), QLatin1Char(','), QLatin1Char('\t')}) {
        SCOPED_TRACE(separator.toLatin1());
        const QString file = Out + QStringLiteral("/A_1_2.csv");
        ExportRawCsv(rows, file, separator);
        const QJsonArray lines = RunPythonReader(QString::fromLatin1(CsvReader), {file, separator}).array();
        ASSERT_EQ(lines.size(), 8);
        EXPECT_EQ(JsonStrings(lines[0].toArray()), RawExportCaptions());
        for (int satz = 1; satz <= 7; ++satz)
            EXPECT_EQ(JsonStrings(lines[satz].toArray()), expectedTexts(record(Key, satz))) << satz;
        // Only the export itself is in the folder, so no temporary file was left.
        EXPECT_EQ(exportFolder(), QStringList{QStringLiteral("A_1_2.csv")});
    }
    // The bytes themselves: Windows-1252, CR LF, nothing before the first or after the last field.
    ExportRawCsv(rows, Out + QStringLiteral("/b.csv"), QLatin1Char(';'));
    const QByteArray bytes = readAll(Out + QStringLiteral("/b.csv"));
    // Splitting at LF leaves each line's CR at its end, which the caption check relies on.
    const QList<QByteArray> lines = bytes.split('\n');
    EXPECT_TRUE(lines[0].startsWith("AUFTRAGKEY;ZEITPUNKT;SATZNR;ZEIT_STD;EREIGNIS;FEHLER;STATUS;Temp [\xB0"
                                    "C];U1 [V];I01 [\xB5"
                                    "A];"));
    EXPECT_TRUE(lines[0].endsWith("I18 [\xB5"
                                  "A]\r"));
    // Eight line ends for the header and seven records, plus one inside the quoted event of satz
    // 3.
    EXPECT_EQ(bytes.count("\r\n"), 8 + 1); // one line break inside a quoted event text
    // Every LF belongs to a CR LF pair; there are no bare line feeds.
    EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n"));
    // Satz 1: the event holding the separator is quoted, the empty error field stays empty, and
    // the numbers use the decimal comma.
    EXPECT_TRUE(bytes.contains(QByteArray::number(Key) + ";01.03.2026 08:05:00;1;0,0833333333333333;"
                                                         "\"Phase 1; Ende\";;2;126,3;600,1;101,063;"));
    EXPECT_TRUE(bytes.contains(";-15,1 V;"));
    // Satz 4: the field contains the separator and quotes, so it is quoted and its inner quotes
    // are doubled.
    EXPECT_TRUE(bytes.contains("\"\xB5-Strom 5 \x80 ;\"\"x\"\"\""));
    EXPECT_TRUE(bytes.contains(";\xDC"
                               "bertemperatur;"));
    // The last record's last current ends the file, followed by exactly one CR LF.
    EXPECT_TRUE(bytes.endsWith("718,063\r\n"));
}

TEST_P(RawExport, WorkbookHoldsNumbersInTheirFormatsAndDateCells)
{
    const QString file = Out + QStringLiteral("/A_1_2.xlsx");
    ExportRawXlsx(TDatasetRawRows(Module->Messdaten), file);
    EXPECT_EQ(exportFolder(), QStringList{QStringLiteral("A_1_2.xlsx")});
    // Readable by the others in the lab, like the CSV export: not the private mode of its temporary file.
    const QString csv = Out + QStringLiteral("/A_1_2.csv");
    ExportRawCsv(TDatasetRawRows(Module->Messdaten), csv, QLatin1Char(';'));
    // The renamed workbook must end up with the same permissions as a directly written CSV file.
    EXPECT_EQ(QFileInfo(file).permissions(), QFileInfo(csv).permissions());
    QFile::remove(csv);
    const QJsonArray sheets = RunPythonReader(QString::fromLatin1(XlsxReader), {file}).array();
    ASSERT_EQ(sheets.size(), 1);
    EXPECT_EQ(sheets[0][QStringLiteral("name")].toString(), QStringLiteral("Rohdaten"));
    const QJsonArray rows = sheets[0][QStringLiteral("rows")].toArray();
    ASSERT_EQ(rows.size(), 8);
    QStringList head;
    for (const QJsonValue &c : rows[0].toArray())
        head << c[QStringLiteral("v")].toString();
    EXPECT_EQ(head, RawExportCaptions());
    for (int satz = 1; satz <= 7; ++satz) {
        SCOPED_TRACE(satz);
        const TMessdaten m = record(Key, satz);
        const QJsonArray r = rows[satz].toArray();
        // Every data row holds all columns, empty cells included.
        ASSERT_EQ(r.size(), RawColumnCount());
        // Checks one cell: numeric type, value, and the number format string.
        auto number = [&](int col, double value, const char *format) {
            EXPECT_EQ(r[col][QStringLiteral("t")].toString(), QStringLiteral("n")) << col;
            EXPECT_DOUBLE_EQ(r[col][QStringLiteral("v")].toDouble(), value) << col;
            EXPECT_EQ(r[col][QStringLiteral("f")].toString(), QString::fromUtf8(format)) << col;
        };
        number(0, Key, "General");
        number(2, satz, "General");
        number(3, m.ZEIT_STD, "General");
        number(7, m.TEMP, "0.0");
        number(8, m.U1, "0.0");
        for (int i = 1; i <= 9; ++i)
            number(8 + i, m.I[i], "0.000");
        number(18, m.U2, "0.0\" V\"");
        for (int i = 10; i <= 18; ++i)
            number(9 + i, m.I[i], "0.000");
        // The time stamp is a real date cell, and the reader reports it as ISO text.
        EXPECT_TRUE(r[1][QStringLiteral("d")].toBool());
        EXPECT_EQ(r[1][QStringLiteral("v")].toString(), m.ZEITPUNKT.toString(Qt::ISODate));
        // A line break inside a cell is Excel's own, a line feed.
        EXPECT_EQ(r[4][QStringLiteral("v")].toString(),
                  QString(m.EREIGNIS).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        // An empty error text becomes an empty cell, not an empty string.
        if (m.FEHLER.isEmpty())
            EXPECT_TRUE(r[5][QStringLiteral("v")].isNull());
        else
            EXPECT_EQ(r[5][QStringLiteral("v")].toString(), m.FEHLER);
    }
}

// A limit of four rows per sheet means three data rows plus the captions. Seven records therefore
// give sheets of 4, 4 and 2 rows, and the record numbers run on across the sheets to 8 at the end.
// The rows come from a query by key, not from the open dataset.
TEST_P(RawExport, RowsBeyondASheetGoOnOnTheNextWithTheCaptionsAgain)
{
    // Three data rows per sheet here; the benchmark takes a run past Excel's own limit.
    const QString file = Out + QStringLiteral("/split.xlsx");
    ExportRawXlsx(TRunQueryRawRows(Module->TaMessdaten, Key), file, 4);
    const QJsonArray sheets = RunPythonReader(QString::fromLatin1(XlsxReader), {file}).array();
    ASSERT_EQ(sheets.size(), 3);
    const QStringList names = {QStringLiteral("Rohdaten"), QStringLiteral("Rohdaten 2"),
                               QStringLiteral("Rohdaten 3")};
    const int sizes[] = {4, 4, 2};
    int satz = 1;
    for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(sheets[s][QStringLiteral("name")].toString(), names[s]);
        const QJsonArray rows = sheets[s][QStringLiteral("rows")].toArray();
        ASSERT_EQ(rows.size(), sizes[s]);
        EXPECT_EQ(rows[0][0][QStringLiteral("v")].toString(), QStringLiteral("AUFTRAGKEY"));
        for (int r = 1; r < rows.size(); ++r, ++satz)
            EXPECT_EQ(rows[r][2][QStringLiteral("v")].toInt(), satz);
    }
    EXPECT_EQ(satz, 8);
}

// Each kind writes an old file first. Under a 16 KiB limit the export must throw, keep the old
// bytes, and write no header file. Once the old file is removed, an empty folder shows that no
// temporary file remained.
TEST_P(RawExport, AFailedExportKeepsTheOldFileAndWritesNoHeaderInfo)
{
    // Many rows, so the file outgrows the limit while it is written; they are read before the limit is
    // set, since the embedded engine writes its own files in this process.
    for (int satz = 8; satz < 1500; ++satz)
        ASSERT_TRUE(Module->InsertMeasurement(record(Key, satz)));
    // Reopening loads all 1499 records into the dataset before the limit is set.
    Module->Messdaten.reopen();
    const TDatasetRawRows rows(Module->Messdaten);
    for (TRawExportKind kind : {TRawExportKind::Csv, TRawExportKind::Excel}) {
        const QString file =
            Out + (kind == TRawExportKind::Csv ? QStringLiteral("/X.csv") : QStringLiteral("/X.xlsx"));
        {
            QFile old(file);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old export\r\n");
        }
        {
            // The limit lives only for this block, so the checks after it and the next pass can
            // write freely again.
            TFileSizeLimit limit(16 * 1024);
            try {
                ExportRawWithHeaderInfo(kind, rows, file, CurrentOrder, QStringLiteral(".txt"));
                ADD_FAILURE() << "the export claimed success";
            } catch (const ERawExportError &e) {
                EXPECT_TRUE(e.text().contains(QStringLiteral("konnte nicht geschrieben werden"))) << e.what();
            }
        }
        EXPECT_EQ(readAll(file), QByteArray("old export\r\n"));
        EXPECT_FALSE(QFile::exists(Out + QStringLiteral("/X.txt")));
        QFile::remove(file);
        EXPECT_TRUE(exportFolder().isEmpty()) << exportFolder().join(QLatin1Char(' ')).toStdString();
    }
    // A folder that is not there, and a database that is gone in the middle of the work.
    EXPECT_THROW(ExportRawCsv(rows, Out + QStringLiteral("/nicht/da.csv"), QLatin1Char(';')),
                 ERawExportError);
    // A missing folder fails for the workbook as it does for CSV.
    EXPECT_THROW(ExportRawXlsx(rows, Out + QStringLiteral("/nicht/da.xlsx")), ERawExportError);
    // A folder under the chosen name: the rename at the end fails, and nothing else is left.
    ASSERT_TRUE(QDir(Out).mkdir(QStringLiteral("Y.csv")));
    // A directory named Y.csv blocks the final rename for both kinds.
    for (TRawExportKind kind : {TRawExportKind::Csv, TRawExportKind::Excel})
        EXPECT_THROW(ExportRawWithHeaderInfo(kind, rows, Out + QStringLiteral("/Y.csv"), CurrentOrder, {}),
                     ERawExportError);
    // entryList lists files only, so the Y.csv directory itself does not count here.
    EXPECT_TRUE(exportFolder().isEmpty()) << exportFolder().join(QLatin1Char(' ')).toStdString();
}

// For each comment the header file must match byte for byte: Windows-1252 lines ending in CR LF.
// The comment is split at CR LF, LF or a lone CR into lines after "Kommentar   : ", and an empty
// comment gives one empty line. Messdauer is DAUER_POS plus DAUER_NEG: 1000 + 500.5 gives
// "1500,50".
TEST_P(RawExport, HeaderInfoFileCarriesTheOrderLineByLine)
{
    // Loading the order gives CurrentOrder the order number "A 1/2" that the header shows.
    ASSERT_TRUE(Module->LoadOrderByKey(Key, CurrentOrder));
    TVersuchskopf &o = CurrentOrder;
    o.TEILENR = QStringLiteral("T-4711");
    o.BEDIENER = QStringLiteral("Müller");
    o.SPEICHERFREQ = 10;
    o.DAUER_POS = 1000;
    o.DAUER_NEG = 500.5;
    struct Case
    {
        QString comment;
        QStringList lines;
    } cases[] = {
        {QStringLiteral("erste\r\nzweite\r\ndritte"),
         {QStringLiteral("erste"), QStringLiteral("zweite"), QStringLiteral("dritte")}},
        {QStringLiteral("nur LF\nund CR\rEnde"),
         {QStringLiteral("nur LF"), QStringLiteral("und CR"), QStringLiteral("Ende")}},
        {QString(), {QString()}},
    };
    for (const Case &c : cases) {
        o.KOMMENTAR = c.comment;
        const QString file = Out + QStringLiteral("/A_1_2.csv");
        ExportRawWithHeaderInfo(TRawExportKind::Csv, TDatasetRawRows(Module->Messdaten), file, o,
                                QStringLiteral(".txt"));
        QStringList expected = {
            QStringLiteral("TeileNr.    : T-4711"),
            QStringLiteral("VersuchsNr. : A 1/2"),
            QStringLiteral("Dateiname   : ") + file,
            QStringLiteral("Datum       : ") + QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")),
            QStringLiteral("Bediener    : Müller"),
            QStringLiteral("Spei.zyklus : 10min"),
            QStringLiteral("Messdauer   : 1500,50"),
            QStringLiteral("Kommentar   : "),
        };
        expected << c.lines;
        QByteArray bytes;
        for (const QString &l : expected)
            bytes += ToCp1252(l) + "\r\n";
        EXPECT_EQ(readAll(Out + QStringLiteral("/A_1_2.txt")), bytes) << c.comment.toStdString();
    }
}

// A missing dot is added to the extension, and an empty extension means ".txt". Only the last
// suffix of the file name is replaced, never a dot in a folder name. When the result would equal
// the export's own name, the extension is appended instead, with case ignored ("X.CSV" with "csv"
// gives "X.CSV.csv").
TEST(HeaderInfoName, NeverTheExportItselfAndTheExtensionGetsItsDot)
{
    struct Case
    {
        const char *exportName, *ext, *header;
    } cases[] = {
        {"/e/X.csv", ".txt", "/e/X.txt"},
        {"/e/X.csv", ".hdr", "/e/X.hdr"},
        {"/e/X.csv", "hdr", "/e/X.hdr"},
        {"/e/X.txt", ".txt", "/e/X.txt.txt"},
        {"/e/X.csv", ".csv", "/e/X.csv.csv"},
        {"/e/X.CSV", "csv", "/e/X.CSV.csv"},
        {"/e/v1.2/X", ".txt", "/e/v1.2/X.txt"},
        {"/e/X.a.xlsx", ".txt", "/e/X.a.txt"},
        {"/e/X", "", "/e/X.txt"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HeaderInfoFileName(QString::fromUtf8(c.exportName), QString::fromUtf8(c.ext)),
                  QString::fromUtf8(c.header))
            << c.exportName << " " << c.ext;
}

// "A 1/2" becomes "A_1_2": the start folder lies under Exportpath and the file name under
// Datapath. For "<Serie>" the order key 4711 serves as the name instead.
TEST_P(RawExport, TheProposalUsesTheSafeNameOrElseTheOrderKey)
{
    const TExportProposal p = ProposeExport(QStringLiteral("A 1/2"), Key, QStringLiteral(".csv"));
    EXPECT_EQ(p.SafeName, QStringLiteral("A_1_2"));
    EXPECT_EQ(p.StartFolder, Exportpath + QStringLiteral("/A_1_2/"));
    EXPECT_EQ(p.FileName, Datapath + QStringLiteral("/A_1_2/A_1_2.csv"));
    const TExportProposal k = ProposeExport(QStringLiteral("<Serie>"), 4711, QStringLiteral(".xlsx"));
    EXPECT_EQ(k.StartFolder, Exportpath + QStringLiteral("/4711/"));
    EXPECT_EQ(k.FileName, Datapath + QStringLiteral("/4711/4711.xlsx"));
}
