// The curve store and the curve files of an order, on real files in a temporary program folder.

#include "curvestore.h"
#include "startupfixture.h"
#include "xrinit.h"
#include "xrlib_str.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>

// Each test starts the program's startup fixture and leaves the curve store, the current order and
// the name rule reset on both ends, since every test below works on that one shared store and on
// files under Datapath.
class Curves : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Fixture.start());
        ClearCurves();
        CurrentOrder = TVersuchskopf();
    }
    void TearDown() override
    {
        // The name rule is put back here as well, so a test that fails before restoring it does
        // not change the names the next test expects.
        SetNameRule(TNameRule::Standard);
        ClearCurves();
        CurrentOrder = TVersuchskopf();
    }
    void writeFile(const QString &name, const QByteArray &content)
    {
        // The parent folder is made first, since QFile does not create folders; the content is
        // written out when the file is closed at the end of the scope.
        QDir().mkpath(QFileInfo(name).path());
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QByteArray readFile(const QString &name)
    {
        QFile f(name);
        // A missing file reads as an empty array, so a comparison with expected content fails
        // plainly instead of aborting.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    TStartupFixture Fixture;
};

TEST_F(Curves, FileNamesFollowKindIndexAndSafeName)
{
    // Kind 1 is "Temp_falling", 2 "Temp_rising" and 3 "Transfer", and the index is padded to three
    // digits: 7 becomes "007".
    EXPECT_EQ(CurveFileName(QStringLiteral("V12"), 1, 7),
              Datapath + QStringLiteral("/V12/V12_Temp_falling_007.csv"));
    EXPECT_EQ(CurveFileName(QStringLiteral("V12"), 2, 1),
              Datapath + QStringLiteral("/V12/V12_Temp_rising_001.csv"));
    EXPECT_EQ(CurveFileName(QStringLiteral("V12"), 3, 999),
              Datapath + QStringLiteral("/V12/V12_Transfer_999.csv"));
    // Only three characters of the index are kept: 1000 gives "100".
    EXPECT_EQ(CurveFileName(QStringLiteral("V12"), 3, 1000),
              Datapath + QStringLiteral("/V12/V12_Transfer_100.csv"));
    // Asking for a name creates the order's folder.
    EXPECT_TRUE(QFileInfo(Datapath + QStringLiteral("/V12")).isDir());
    // Under the standard rule the space and the slash are dropped: "A 12/3" gives the folder and
    // prefix "A123".
    EXPECT_EQ(CurveFileName(QStringLiteral("A 12/3"), 3, 1),
              Datapath + QStringLiteral("/A123/A123_Transfer_001.csv"));
    // Kind 0, and numbers without a safe name, have no file (nor a folder straight in Datapath).
    const QStringList before = QDir(Datapath).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    EXPECT_TRUE(CurveFileName(QStringLiteral("V12"), 0, 1).isEmpty());
    EXPECT_TRUE(CurveFileName(QStringLiteral("..."), 1, 1).isEmpty());
    EXPECT_TRUE(CurveFileName(QStringLiteral("<nur Kommentar>"), 1, 1).isEmpty());
    EXPECT_EQ(QDir(Datapath).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

TEST_F(Curves, TheEvaluationProgramsSafeNameGivesItsOwnFolder)
{
    SetNameRule(TNameRule::Evaluation);
    // The evaluation program's rule turns the space and the slash into underscores instead, so the
    // same number lands in another folder.
    EXPECT_EQ(CurveFileName(QStringLiteral("A 12/3"), 3, 1),
              Datapath + QStringLiteral("/A_12_3/A_12_3_Transfer_001.csv"));
    SetNameRule(TNameRule::Standard);
}

TEST_F(Curves, SaveWritesEveryPointAndLoadReadsThemBack)
{
    // Channels 0 and 19 lie outside 1 to 18 and are not stored, so the file below holds three
    // lines.
    AddCurvePoint(3, 25.3, 1234);
    AddCurvePoint(3, 26.0, 1300.5);
    AddCurvePoint(1, -5.125, 0);
    AddCurvePoint(0, 1, 1);
    AddCurvePoint(19, 1, 1);
    ASSERT_TRUE(SaveCurves(QStringLiteral("V12"), 1, 7));
    const QString file = Datapath + QStringLiteral("/V12/V12_Temp_falling_007.csv");
    // Lines go out by channel, channel 1 before channel 3, and within a channel in the order
    // added; values carry three decimals with a comma, and each line ends in CRLF.
    EXPECT_EQ(readFile(file), QByteArray("1;-5,125;0,000\r\n3;25,300;1234,000\r\n3;26,000;1300,500\r\n"));
    ClearCurves();
    ASSERT_TRUE(LoadCurves(QStringLiteral("V12"), 1, 7));
    // Points are indexed from 1: A[2] is the second point of channel 3.
    EXPECT_EQ(CurveStore[3].count, 2);
    EXPECT_DOUBLE_EQ(CurveStore[3].A[2], 26.0);
    EXPECT_DOUBLE_EQ(CurveStore[3].B[2], 1300.5);
    EXPECT_EQ(CurveStore[1].count, 1);
    EXPECT_EQ(CurveStore[2].count, 0);
    // A second save replaces the file and leaves no temporary file behind.
    ClearCurves();
    AddCurvePoint(18, 1, 2);
    ASSERT_TRUE(SaveCurves(QStringLiteral("V12"), 1, 7));
    EXPECT_EQ(readFile(file), QByteArray("18;1,000;2,000\r\n"));
    // A single file in the folder shows the save left nothing else behind.
    EXPECT_EQ(QDir(Datapath + QStringLiteral("/V12")).entryList(QDir::Files).size(), 1);
}

TEST_F(Curves, NoFileForAnEmptyNumberKindZeroOrANumberWithoutSafeName)
{
    AddCurvePoint(1, 1, 1);
    // A number of only spaces counts as empty.
    EXPECT_FALSE(SaveCurves(QStringLiteral("   "), 1, 1));
    // Kind 0 is refused with a false result, not an exception.
    EXPECT_NO_THROW(EXPECT_FALSE(SaveCurves(QStringLiteral("V1"), 0, 1)));
    EXPECT_FALSE(SaveCurves(QStringLiteral("..."), 1, 1));
    // None of the three refused saves wrote a file straight into Datapath.
    EXPECT_TRUE(QDir(Datapath).entryList(QDir::Files).isEmpty());
    // An empty number leaves the store as it was.
    EXPECT_FALSE(LoadCurves(QString(), 1, 1));
    EXPECT_EQ(CurveStore[1].count, 1);
}

TEST_F(Curves, AMissingFileEmptiesTheStoreAndCreatesTheFolder)
{
    AddCurvePoint(2, 1, 1);
    // The load fails for a file that is not there, but it still clears channel 2 and makes the
    // folder N9.
    EXPECT_FALSE(LoadCurves(QStringLiteral("N9"), 3, 4));
    EXPECT_EQ(CurveStore[2].count, 0);
    EXPECT_TRUE(QFileInfo(Datapath + QStringLiteral("/N9")).isDir());
}

TEST_F(Curves, LoadTakesOnlyChannelsOneToEighteenInFileOrder)
{
    // Lines for channels 0, 19 and -3 and the blank line are skipped; both "1.5" and "3,25" are
    // read as decimals, and channel 5 gets its two points in file order.
    writeFile(Datapath + QStringLiteral("/K1/K1_Transfer_001.csv"),
              "0;1;1\r\n5;1.5;10\r\n19;2;2\r\n7;3,25;30\r\n5;4;40\r\n-3;1;1\r\n\r\n");
    ASSERT_TRUE(LoadCurves(QStringLiteral("K1"), 3, 1));
    EXPECT_EQ(CurveStore[5].count, 2);
    EXPECT_DOUBLE_EQ(CurveStore[5].A[1], 1.5);
    EXPECT_DOUBLE_EQ(CurveStore[5].A[2], 4);
    EXPECT_DOUBLE_EQ(CurveStore[7].A[1], 3.25);
    int total = 0;
    for (int c = 1; c <= ChannelCount; ++c)
        total += CurveStore[c].count;
    // Three points in all: two for channel 5 and one for channel 7.
    EXPECT_EQ(total, 3);
}

TEST_F(Curves, APointFileWithDotDecimalsReadsBackTheSameValues)
{
    // The save writes with whatever separator is set, here a dot.
    SetDecimalSeparator(QLatin1Char('.'));
    AddCurvePoint(4, 12.345, 678.9);
    ASSERT_TRUE(SaveCurves(QStringLiteral("P1"), 2, 2));
    EXPECT_EQ(readFile(Datapath + QStringLiteral("/P1/P1_Temp_rising_002.csv")),
              QByteArray("4;12.345;678.900\r\n"));
    // The comma is set back before the load, which must still read the dot file, and it stays set
    // for the tests after this one.
    SetDecimalSeparator(QLatin1Char(','));
    ASSERT_TRUE(LoadCurves(QStringLiteral("P1"), 2, 2));
    EXPECT_DOUBLE_EQ(CurveStore[4].A[1], 12.345);
    EXPECT_DOUBLE_EQ(CurveStore[4].B[1], 678.9);
}

TEST_F(Curves, AJunkFieldRaisesAndKeepsThePointsBeforeIt)
{
    writeFile(Datapath + QStringLiteral("/J1/J1_Transfer_001.csv"),
              "1;1;1\r\n1;2;2\r\n1;zwei;3\r\n1;4;4\r\n");
    // The third line's "zwei" raises; the two points read before it stay and the fourth line is
    // never reached.
    EXPECT_THROW(LoadCurves(QStringLiteral("J1"), 3, 1), EConvertError);
    EXPECT_EQ(CurveStore[1].count, 2);
}

TEST_F(Curves, NeverMoreThan400PointsPerChannel)
{
    // Of the 450 points added, only the first 400 (values 0 to 399) are kept, so point 400 holds
    // 399.
    for (int j = 0; j < 450; ++j)
        AddCurvePoint(6, j, j);
    EXPECT_EQ(CurveStore[6].count, MaxCurvePoints);
    EXPECT_EQ(CurveStore[6].A[400], 399);
    QByteArray many;
    for (int j = 0; j < 500; ++j)
        many += "9;" + QByteArray::number(j) + ";1\r\n";
    writeFile(Datapath + QStringLiteral("/M1/M1_Transfer_001.csv"), many);
    // A load stops at the same limit: 500 lines give 400 points.
    ASSERT_TRUE(LoadCurves(QStringLiteral("M1"), 3, 1));
    EXPECT_EQ(CurveStore[9].count, MaxCurvePoints);
    EXPECT_EQ(CurveStore[9].A[400], 399);
}

TEST_F(Curves, InfNaNAndEmptyFieldsAreRead)
{
    writeFile(Datapath + QStringLiteral("/I1/I1_Transfer_001.csv"), "2;Inf;NaN\r\n2;;\r\n");
    // "Inf" and "NaN" are read as infinity and not-a-number, and an empty field is read as 0.
    ASSERT_TRUE(LoadCurves(QStringLiteral("I1"), 3, 1));
    ASSERT_EQ(CurveStore[2].count, 2);
    EXPECT_TRUE(std::isinf(CurveStore[2].A[1]));
    EXPECT_TRUE(std::isnan(CurveStore[2].B[1]));
    EXPECT_EQ(CurveStore[2].A[2], 0);
}

TEST_F(Curves, AnUnwritableFolderRaises)
{
    AddCurvePoint(1, 1, 1);
    // A plain file where the order's folder belongs.
    writeFile(Datapath + QStringLiteral("/W1"), "kein Ordner");
    // The folder cannot be made over a plain file, so the save raises ECurveFileError and does not
    // return false.
    EXPECT_THROW(SaveCurves(QStringLiteral("W1"), 3, 1), ECurveFileError);
}

namespace {

// Every file and folder under Datapath, one a line, so a lookup can be shown to have created none.
std::string treeOf(const QString &root)
{
    QStringList entries;
    // Hidden entries are included and the list is sorted, so two snapshots compare equal whatever
    // order the iterator walks in.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << it.next();
    entries.sort();
    return entries.join(QLatin1Char('\n')).toStdString();
}

} // namespace

// The evaluation program looks for the curve files the client wrote: the client names the folder and
// the file by its own safe-name rule ("DEMO-001" -> "DEMO001"); files stored under the evaluation
// program's rule ("DEMO-001") are still found when the client's name has none. Whichever rule the
// program runs with, and without creating a folder while looking.
TEST_F(Curves, FindCurveFileLooksUnderTheClientsNameFirstThenTheEvaluationName)
{
    // Which folders get the case's file before the lookups: neither, the client's, the evaluation
    // program's, or both.
    enum Where
    {
        Neither,
        ClientName,
        EvaluationName,
        Both
    };
    struct Case
    {
        const char *number;
        const char *clientFolder;     // the client's safe name ("" when it has none)
        const char *evaluationFolder; // the evaluation program's safe name
        Where where;
        TCurveKind kind;
    } cases[] = {
        {"DEMO-001", "DEMO001", "DEMO-001", ClientName, 1},
        {"DEMO-001", "DEMO001", "DEMO-001", EvaluationName, 2},
        {"DEMO-001", "DEMO001", "DEMO-001", Both, 3},
        {"A 12.3", "A123", "A_12_3", ClientName, 3},
        {"A 12.3", "A123", "A_12_3", EvaluationName, 1},
        {"V.1-2 x", "V12X", "V_1-2_X", Both, 2},
        {"V.1-2 x", "V12X", "V_1-2_X", EvaluationName, 3},
        {"...", "", "___", EvaluationName, 1},
        {"...", "", "___", Neither, 2},
        {"NEU 7.1-x", "NEU71X", "NEU_7_1-X", Neither, 3},
        {"DEMO-001", "DEMO001", "DEMO-001", Neither, 1},
    };
    // Indexed by kind; entry 0 is never used because kind 0 has no file.
    const char *suffix[] = {"", "_Temp_falling", "_Temp_rising", "_Transfer"};
    // Builds the same path CurveFileName would, but without creating the folder, so it can be used
    // while checking that lookups create nothing.
    auto fileIn = [&](const char *folder, TCurveKind kind, int index) {
        const QString f = QString::fromUtf8(folder);
        return Datapath + QLatin1Char('/') + f + QLatin1Char('/') + f + QLatin1String(suffix[kind]) +
               QLatin1Char('_') + IntToStrZero(index, 3) + QStringLiteral(".csv");
    };
    // Each case has a file index of its own, so the files of the others are never the one looked for.
    for (size_t n = 0; n < std::size(cases); ++n) {
        const Case &c = cases[n];
        const int index = int(n) + 1;
        const QString number = QString::fromUtf8(c.number);
        if (c.where == ClientName || c.where == Both) {
            // Written as the client writes it.
            SetNameRule(TNameRule::Standard);
            // The point's first value is the case's index, so a loaded file can be told apart:
            // case 4 holds 4.
            AddCurvePoint(1, index, 1);
            ASSERT_TRUE(SaveCurves(number, c.kind, index)) << c.number;
            ClearCurves();
            ASSERT_TRUE(QFile::exists(fileIn(c.clientFolder, c.kind, index))) << c.number;
        }
        // The evaluation-named file is written directly, as SaveCurves only writes under the
        // active rule.
        if (c.where == EvaluationName || c.where == Both)
            writeFile(fileIn(c.evaluationFolder, c.kind, index), "1;2;3\r\n");
    }
    for (TNameRule rule : {TNameRule::Evaluation, TNameRule::Standard}) {
        SetNameRule(rule);
        for (size_t n = 0; n < std::size(cases); ++n) {
            const Case &c = cases[n];
            const int index = int(n) + 1;
            SCOPED_TRACE(testing::Message()
                         << c.number << " case " << index << " under the "
                         << (rule == TNameRule::Evaluation ? "evaluation" : "client") << " rule");
            // With files in both folders the client's name wins; with neither, the result is
            // empty.
            const QString expected = c.where == Neither          ? QString()
                                     : c.where == EvaluationName ? fileIn(c.evaluationFolder, c.kind, index)
                                                                 : fileIn(c.clientFolder, c.kind, index);
            const std::string before = treeOf(Datapath);
            EXPECT_EQ(FindCurveFile(QString::fromUtf8(c.number), c.kind, index).toStdString(),
                      expected.toStdString());
            EXPECT_EQ(treeOf(Datapath), before) << "looking created a folder or file";
        }
    }
    const std::string before = treeOf(Datapath);
    // A blank number and kind 0 find nothing and create nothing.
    EXPECT_TRUE(FindCurveFile(QStringLiteral("   "), 1, 1).isEmpty());
    EXPECT_TRUE(FindCurveFile(QStringLiteral("DEMO-001"), 0, 1).isEmpty());
    EXPECT_EQ(treeOf(Datapath), before);
    // The file found is the one the client wrote, and it loads.
    SetNameRule(TNameRule::Evaluation);
    // Case 4 ("A 12.3", kind 3, index 4) was written by the client alone, so even under the
    // evaluation rule the file comes from A123 and its one point holds 4.
    ASSERT_TRUE(LoadCurveFile(FindCurveFile(QStringLiteral("A 12.3"), 3, 4)));
    EXPECT_EQ(CurveStore[1].count, 1);
    EXPECT_EQ(CurveStore[1].A[1], 4);
    SetNameRule(TNameRule::Standard);
}

TEST_F(Curves, ChannelUsedNeedsACurrentOrder)
{
    CurrentOrder.ChannelUsedFlags[3] = true;
    // A set flag alone is not enough: the reset order has no key yet, so the channel counts as
    // unused.
    EXPECT_FALSE(ChannelUsed(3));
    CurrentOrder.AUFTRAGKEY = 12;
    EXPECT_TRUE(ChannelUsed(3));
    EXPECT_FALSE(ChannelUsed(4));
    // Channels 0 and 19 lie outside 1 to 18 and are never used.
    EXPECT_FALSE(ChannelUsed(0));
    EXPECT_FALSE(ChannelUsed(19));
}
