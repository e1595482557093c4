// The raw-data exports of a run that the real client core recorded from the stand simulator over TCP on
// 127.0.0.1, made through the view as the operator makes them ("Rohdaten", "CSV Export" / "XLS Export",
// the save dialog answered) and read back by Python's csv module, openpyxl and Python's Windows-1252
// decoding. What the files must hold comes from the records the stand sent (its record log) and from the
// run's rows read on a database connection of the test's own, formatted here by the columns' rules.

#include "rawreaders.h"
#include "rawcolumnindex.h"
#include "recordedrun.h"
#include "rohdatenui.h"
#include "screenshot.h"

#include "dbgrid.h"
#include "forohdatenansicht.h"
#include "fozarvauswertung.h"
#include "xrinit.h"
#include "xrlib_str.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <map>

using namespace rohdatenui;

namespace {

// An order whose texts carry what a CSV or text file must keep apart: the separator, quotes, line breaks
// and characters beyond ASCII.
const QString RunNumber = QStringLiteral("Lauf 7/B");
const QString SafeName = QStringLiteral("LAUF_7_B"); // the evaluation program's safe name
const QString PartNumber = QStringLiteral("T;4711 \"rot\"");
const QString Operator = QStringLiteral("Müller; \"Nacht\"");
const QStringList CommentLines = {QStringLiteral("Halbe Last; \"Probe 2\""), QStringLiteral("zweite Zeile"),
                                  QStringLiteral("µA über 5 €")};

// The station's event and error texts, the same kinds of characters in them; the settings file is
// Windows-1252.
const QString StationTexts = QStringLiteral("[Events]\r\n"
                                            "E01=Start; \"kalt\"\r\n"
                                            "E07=Speicherzyklus; \"Takt\" €\r\n"
                                            "E09=Messstellen \"neu\"; µ\r\n"
                                            "[Fehler]\r\n"
                                            "F02=Überstrom; \"I>\"\r\n"
                                            "F03=CAN; \"Bus\"\r\n"
                                            "F04=Spannung; \"U<\"\r\n"
                                            "F11=Kanal; \"11\"\r\n"
                                            "F13=Ofen; \"heiß\"\r\n"
                                            "F14=Netz; \"aus\"\r\n");

struct TWorld
{
    QTemporaryDir Dir; // outlives the stand, which writes its record log there
    TRecordedRun Run;
    QString RecordLog;
    qint32 Key = 0;

    bool record()
    {
        RecordLog = Dir.path() + QStringLiteral("/records.log");
        if (!Run.connect(ToCp1252(StationTexts), {QStringLiteral("--time-scale"), QStringLiteral("900"),
                                                  QStringLiteral("--error-rate"), QStringLiteral("0.4"),
                                                  QStringLiteral("--event-rate"), QStringLiteral("0.3"),
                                                  QStringLiteral("--log-records"), RecordLog}))
            return false;
        TTestOrder order;
        order.Number = RunNumber;
        order.Interval = 5;
        order.Devices = {QStringLiteral("DUT-A"), QString(), QStringLiteral("DUT-C"),
                         QStringLiteral("DUT-D")};
        Key = Run.Env.insertOrder(order);
        if (!Key)
            return Run.fail(QStringLiteral("order not inserted"));
        QSqlQuery q(Run.Env.sql());
        Run.Env.sql().transaction();
        q.prepare(QStringLiteral(
            "UPDATE AUFTRAEGE SET TEILENR = ?, BEDIENER = ?, KOMMENTAR = ? WHERE AUFTRAGKEY = ?"));
        q.addBindValue(PartNumber);
        q.addBindValue(Operator);
        q.addBindValue(CommentLines.join(QStringLiteral("\r\n")));
        q.addBindValue(Key);
        if (!q.exec())
            return Run.fail(QStringLiteral("order texts not stored"));
        Run.Env.sql().commit();
        DMZARV->Auftraege.reReadRows();
        return Run.registerOrder(RunNumber) && Run.runToEnd(20) && Run.logOff();
    }
};

TWorld *World = nullptr;

// The run's rows as the database holds them, in the grid's column order, read on a connection of the
// test's own.
QList<QVariantList> storedRows(qint32 key)
{
    QString cols =
        QStringLiteral("AUFTRAGKEY, ZEITPUNKT, SATZNR, ZEIT_STD, EREIGNIS, FEHLER, STATUS, TEMP, U1");
    for (int i = 1; i <= 9; ++i)
        cols += QStringLiteral(", I0%1").arg(i);
    cols += QStringLiteral(", U2");
    for (int i = 10; i <= 18; ++i)
        cols += QStringLiteral(", I%1").arg(i);
    QSqlDatabase db = World->Run.Env.sql();
    db.transaction();
    QList<QVariantList> rows;
    {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT %1 FROM MESSDATEN WHERE AUFTRAGKEY = ? ORDER BY SATZNR").arg(cols));
        q.addBindValue(key);
        EXPECT_TRUE(q.exec());
        while (q.next()) {
            QVariantList r;
            for (int c = 0; c < RawColumnCount(); ++c)
                r << q.value(c);
            rows << r;
        }
    }
    db.commit();
    return rows;
}

// A number shown fixed with that many decimals and a decimal comma: the double's exact decimal digits,
// rounded at the last place shown, a 5 or more after it going up (so halves go away from zero).
QString fixedText(double v, int decimals)
{
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.100f", std::fabs(v));
    const QString exact = QString::fromLatin1(buf);
    const int dot = int(exact.indexOf(QLatin1Char('.')));
    QString digits = exact.left(dot) + exact.mid(dot + 1, decimals);
    if (exact.at(dot + 1 + decimals) >= QLatin1Char('5')) {
        int i = int(digits.size()) - 1;
        while (i >= 0 && digits[i] == QLatin1Char('9'))
            digits[i--] = QLatin1Char('0');
        if (i < 0)
            digits.prepend(QLatin1Char('1'));
        else
            digits[i] = QChar(digits[i].unicode() + 1);
    }
    QString out = digits.left(digits.size() - decimals);
    if (decimals > 0)
        out += QLatin1Char(',') + digits.right(decimals);
    const bool zero = !digits.contains(QRegularExpression(QStringLiteral("[1-9]")));
    return (v < 0 && !zero ? QStringLiteral("-") : QString()) + out;
}

// The texts the grid shows for a stored row: the first seven columns as they are (15 significant digits
// for the hours), temperature and voltages with one decimal, U2 with " V", currents with three.
QStringList displayTexts(const QVariantList &r)
{
    auto number = [&](int c, int decimals) {
        return r[c].isNull() ? QString() : fixedText(r[c].toDouble(), decimals);
    };
    QStringList t = {r[0].toString(),
                     r[1].toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")),
                     r[2].toString(),
                     QString::number(r[3].toDouble(), 'g', 15).replace(QLatin1Char('.'), QLatin1Char(',')),
                     r[4].toString(),
                     r[5].toString(),
                     r[6].toString(),
                     number(7, 1),
                     number(8, 1)};
    for (int c = RawColumnOf("I01"); c <= RawColumnOf("I09"); ++c)
        t << number(c, 3);
    t << number(RawColumnOf("U2"), 1) + QStringLiteral(" V");
    for (int c = RawColumnOf("I10"); c <= RawColumnOf("I18"); ++c)
        t << number(c, 3);
    return t;
}

// One record as the stand sent it: the fields of its D reply.
struct TSentRecord
{
    QStringList Fields;
    int field(int n) const { return Fields.value(n - 1).toInt(); }
};

// The stand's record log, by record number (a record sent again counts once).
std::map<int, TSentRecord> sentRecords(qint32 key)
{
    std::map<int, TSentRecord> out;
    QFile f(World->RecordLog);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << World->RecordLog.toStdString();
    while (!f.atEnd()) {
        const QString line = QString::fromLatin1(f.readLine()).trimmed();
        if (!line.startsWith(QLatin1Char('D')))
            continue;
        TSentRecord r{line.mid(1).split(QLatin1Char(','))};
        if (r.field(1) == key)
            out[r.field(2)] = r;
    }
    return out;
}

// A value in tenths on the wire, as the grid shows it with one decimal.
QString tenthsText(int tenths)
{
    const int a = std::abs(tenths);
    return (tenths < 0 ? QStringLiteral("-") : QString()) + QString::number(a / 10) + QLatin1Char(',') +
           QString::number(a % 10);
}

} // namespace

class RohdatenClientRun : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        World = new TWorld;
        if (!World->record())
            std::fprintf(stderr, "recording failed: %s\n", qPrintable(World->Run.Error));
    }
    static void TearDownTestSuite()
    {
        delete World;
        World = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(World && World->Run.Error.isEmpty()) << (World ? World->Run.Error.toStdString() : "");
        // The evaluation program's own rules; the one process has played the client so far.
        SetNameRule(TNameRule::Evaluation);
        SetMessageSink(&Strip);
        CurrentOrder = TVersuchskopf();
        CurrentOrderNumber.clear();
        DMZARV->Auftraege.close();
        DMZARV->Auftraege.open();
        ASSERT_NO_FATAL_FAILURE(Screen.show());
        ASSERT_NO_FATAL_FAILURE(Screen.pick(RunNumber, World->Key));
        Out = Exportpath + QLatin1Char('/') + SafeName;
    }
    void TearDown() override
    {
        Screen.close();
        SetMessageSink(&World->Run.Env.Sink);
        SetNameRule(TNameRule::Standard);
        CurrentOrder = TVersuchskopf();
        CurrentOrderNumber.clear();
    }

    // Opens the view with "Rohdaten", exports with the given button under the typed name (a new file,
    // its creation confirmed) and closes the view with "zurück". Answers the chosen file's full name.
    QString exportAs(const char *button, const QString &typed)
    {
        auto seen = std::make_shared<TSaveAnswer>();
        Screen.inView([&](TFoRohdatenansicht *v) {
            EXPECT_EQ(Part<QLabel>(v, "Band")->text(), QStringLiteral("Versuch ") + RunNumber);
            SaveScreenshot(v, QStringLiteral("rohdaten_clientlauf"));
            AnswerSaveDialog<TSaveDialogRohdaten>(seen, typed, QStringLiteral("Ja"));
            QTest::mouseClick(Part<QPushButton>(v, button), Qt::LeftButton);
        });
        EXPECT_EQ(seen->Directory, Out);
        EXPECT_TRUE(seen->CreateQuestion.contains(QStringLiteral("Soll sie erstellt werden?")));
        EXPECT_TRUE(Strip.Errors.isEmpty()) << Strip.Errors.join(QLatin1Char('|')).toStdString();
        return Out + QLatin1Char('/') + typed;
    }

    // The header-info file beside the export, line by line.
    void expectHeaderInfo(const QString &exportFile)
    {
        const QString header =
            Out + QLatin1Char('/') + QFileInfo(exportFile).completeBaseName() + QStringLiteral(".txt");
        const QJsonObject read = RunPythonReader(QString::fromLatin1(Cp1252LinesReader), {header}).object();
        QStringList expected = {
            QStringLiteral("TeileNr.    : ") + PartNumber,
            QStringLiteral("VersuchsNr. : ") + RunNumber,
            QStringLiteral("Dateiname   : ") + exportFile,
            QStringLiteral("Datum       : ") + QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")),
            QStringLiteral("Bediener    : ") + Operator,
            QStringLiteral("Spei.zyklus : 5min"),
            QStringLiteral("Messdauer   : 2,00"), // one hour in each phase
            QStringLiteral("Kommentar   : "),
        };
        expected << CommentLines << QString(); // the last line ends with CR LF too
        EXPECT_EQ(JsonStrings(read[QStringLiteral("lines")].toArray()), expected);
        EXPECT_EQ(read[QStringLiteral("lone")].toInt(), 0) << "a line break other than CR LF";
    }

    TRecordingSink Strip;
    TRohdatenScreen Screen;
    QString Out;
};

TEST_F(RohdatenClientRun, CsvExportHoldsWhatTheStandSentAndTheDatabaseStored)
{
    const QList<QVariantList> rows = storedRows(World->Key);
    const std::map<int, TSentRecord> sent = sentRecords(World->Key);
    ASSERT_GT(rows.size(), 20);
    // Every record the stand handed out is in the run, and the run holds the texts that must be quoted.
    ASSERT_EQ(sent.size(), std::size_t(rows.size()));
    bool separatorInText = false, error = false;
    for (const QVariantList &r : rows) {
        separatorInText |= r[4].toString().startsWith(QStringLiteral("Speicherzyklus; \"Takt\" €"));
        error |= !r[5].toString().isEmpty();
    }
    ASSERT_TRUE(separatorInText && error) << "the simulator's run lacks the texts this test is about";

    const QString file = exportAs("BitBtn2", QStringLiteral("clientlauf.csv"));
    EXPECT_EQ(ListSeparator(), QLatin1Char(';'));
    const QJsonArray lines = RunPythonReader(QString::fromLatin1(CsvReader), {file, ListSeparator()}).array();
    ASSERT_EQ(lines.size(), rows.size() + 1);
    EXPECT_EQ(JsonStrings(lines[0].toArray()), RawExportCaptions());
    for (int i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const QStringList got = JsonStrings(lines[i + 1].toArray());
        EXPECT_EQ(got, displayTexts(rows[i]));
        // Against the wire: the same record, its status, and the values the stand sent in tenths and in
        // ten-thousandths of a microampere.
        const auto s = sent.find(rows[i][2].toInt());
        ASSERT_NE(s, sent.end());
        const TSentRecord &w = s->second;
        ASSERT_GE(w.Fields.size(), 30);
        EXPECT_EQ(got[0], QString::number(World->Key));
        EXPECT_EQ(got[6], w.Fields[3]);
        EXPECT_EQ(got[7], tenthsText(w.field(10)));
        EXPECT_EQ(got[8], tenthsText(w.field(29)));
        EXPECT_EQ(got[18], tenthsText(w.field(30)) + QStringLiteral(" V"));
        for (int ch = 1; ch <= 18; ++ch) {
            const int col = ch <= 9 ? 8 + ch : 9 + ch;
            EXPECT_NEAR(QString(got[col]).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(),
                        w.field(10 + ch) / 10000.0, 0.0005 + 1e-9)
                << "channel " << ch;
        }
    }
    // The bytes: Windows-1252 (the € of the event text is 0x80), CR LF ending every line and nothing else.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.contains(";\"Speicherzyklus; \"\"Takt\"\" \x80"))
        << bytes.mid(bytes.indexOf("Speicherzyklus"), 60).toPercentEncoding(" ;:.[]").toStdString();
    EXPECT_TRUE(bytes.contains(";\"Start; \"\"kalt\"\"\";"));
    EXPECT_TRUE(bytes.contains(";Temp [\xB0"
                               "C];"));
    EXPECT_EQ(bytes.count("\r\n"), rows.size() + 1);
    EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n"));
    EXPECT_EQ(bytes.count('\r'), bytes.count("\r\n"));
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    expectHeaderInfo(file);
}

TEST_F(RohdatenClientRun, WorkbookHoldsTheStoredNumbersInTheirFormatsAndDateCells)
{
    const QList<QVariantList> rows = storedRows(World->Key);
    ASSERT_GT(rows.size(), 20);
    const QString file = exportAs("BitBtn7", QStringLiteral("clientlauf.xlsx"));
    const QJsonArray sheets = RunPythonReader(QString::fromLatin1(XlsxReader), {file}).array();
    ASSERT_EQ(sheets.size(), 1);
    const QJsonArray cells = sheets[0][QStringLiteral("rows")].toArray();
    ASSERT_EQ(cells.size(), rows.size() + 1);
    QStringList head;
    for (const QJsonValue &c : cells[0].toArray())
        head << c[QStringLiteral("v")].toString();
    EXPECT_EQ(head, RawExportCaptions());
    for (int i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const QVariantList &r = rows[i];
        const QJsonArray row = cells[i + 1].toArray();
        ASSERT_EQ(row.size(), RawColumnCount());
        auto number = [&](int col, const char *format) {
            EXPECT_EQ(row[col][QStringLiteral("t")].toString(), QStringLiteral("n")) << col;
            EXPECT_DOUBLE_EQ(row[col][QStringLiteral("v")].toDouble(), r[col].toDouble()) << col;
            EXPECT_EQ(row[col][QStringLiteral("f")].toString(), QString::fromUtf8(format)) << col;
        };
        number(0, "General");
        number(2, "General");
        number(3, "General");
        number(7, "0.0");
        number(8, "0.0");
        for (int col = RawColumnOf("I01"); col <= RawColumnOf("I09"); ++col)
            number(col, "0.000");
        number(RawColumnOf("U2"), "0.0\" V\"");
        for (int col = RawColumnOf("I10"); col <= RawColumnOf("I18"); ++col)
            number(col, "0.000");
        // The time stamp is a date cell of the stored time, to the millisecond.
        EXPECT_TRUE(row[1][QStringLiteral("d")].toBool());
        const QDateTime stamp =
            QDateTime::fromString(row[1][QStringLiteral("v")].toString(), Qt::ISODateWithMs);
        ASSERT_TRUE(stamp.isValid()) << row[1][QStringLiteral("v")].toString().toStdString();
        EXPECT_LE(std::abs(stamp.msecsTo(r[1].toDateTime())), 1);
        for (int col : {4, 5, 6}) {
            if (r[col].toString().isEmpty())
                EXPECT_TRUE(row[col][QStringLiteral("v")].isNull()) << col;
            else
                EXPECT_EQ(row[col][QStringLiteral("v")].toString(), r[col].toString()) << col;
        }
    }
    expectHeaderInfo(file);
}
