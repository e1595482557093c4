// The status, stand state, event and error texts, the operator list and the status index.

#include "dmzarv.h"
#include "orderrecords.h"
#include "startupfixture.h"
#include "xrlib_ini.h"

#include <gtest/gtest.h>

// SetUp calls DataModuleUnitDone so each test starts from the default texts with no operator list;
// TearDown returns to the client status table because one test switches to the admin one.
class TextTables : public testing::Test
{
protected:
    void SetUp() override { DataModuleUnitDone(); }
    void TearDown() override
    {
        UseStatusTable(TStatusTable::Client);
        DataModuleUnitDone();
    }
    TStartupFixture Fixture;
};

TEST_F(TextTables, AnEmptySettingsFileGetsTheNonEmptyDefaultsWritten)
{
    Fixture.writeIni(QByteArray());
    ASSERT_TRUE(Fixture.start());
    DataModuleUnitInit();
    const QByteArray ini = Fixture.readIni();
    // The ini holds its texts as single bytes; the escape is split because a hex escape takes
    // every following hex digit, and "b" is one.
    for (const char *key :
         {"E01=Versuchsstart", "E11=Nachmessung", "F01=Fehler beim Speichern", "F03=CANBus ",
          "F05=Datensatz nicht vorhanden", "F11=Kommunikation KVTX", "F14=Spannung zu gro\xdf",
          "F13=Summenstrom\xfc"
          "berschreitung",
          "User=\"P.Alpha\",\"P.Beta\""})
        EXPECT_TRUE(ini.contains(key)) << key << "\n" << ini.toStdString();
    // Keys whose default text is empty, as E12 below, are not written.
    for (const char *key : {"E12=", "F06=", "F30="})
        EXPECT_FALSE(ini.contains(key)) << key;
    ASSERT_TRUE(OperatorList);
    EXPECT_EQ(*OperatorList, (QStringList{QStringLiteral("P.Alpha"), QStringLiteral("P.Beta")}));
    EXPECT_EQ(EventTexts[9], QStringLiteral("Messstellen geändert"));
    EXPECT_EQ(ErrorTexts[13], QStringLiteral("Summenstromüberschreitung"));
    EXPECT_TRUE(EventTexts[12].isEmpty());
}

// E20 shows indexes up to 20 are read; the 55-character F02 is kept as its first 40, and an
// unquoted User list is split at the comma.
TEST_F(TextTables, SettingsOverrideTheTextsAndErrorTextsAreCutTo40)
{
    const QByteArray longText(55, 'x');
    Fixture.writeIni("[Events]\r\nE03=Pause\r\nE20=Zwanzig\r\n[Fehler]\r\nF02=" + longText +
                     "\r\n[PROGRAMM]\r\nUser=Meier,Schulze\r\n");
    ASSERT_TRUE(Fixture.start());
    // Reads the texts from the settings without DataModuleUnitInit.
    LoadTextTables();
    EXPECT_EQ(EventTexts[3], QStringLiteral("Pause"));
    EXPECT_EQ(EventTexts[20], QStringLiteral("Zwanzig"));
    EXPECT_EQ(ErrorTexts[2], QString(40, QLatin1Char('x')));
    ASSERT_TRUE(OperatorList);
    EXPECT_EQ(*OperatorList, (QStringList{QStringLiteral("Meier"), QStringLiteral("Schulze")}));
}

TEST_F(TextTables, OneUnquotedOperatorGivesOneItem)
{
    Fixture.writeIni("[PROGRAMM]\r\nUser=Meier\r\n");
    ASSERT_TRUE(Fixture.start());
    LoadTextTables();
    ASSERT_TRUE(OperatorList);
    EXPECT_EQ(*OperatorList, QStringList{QStringLiteral("Meier")});
}

// The client table is in force at the start, as each TearDown restores it; index 2 of the stand
// states has no text.
TEST_F(TextTables, TheTwoStatusTablesAndTheStandStates)
{
    EXPECT_EQ(StatusNames[8], QStringLiteral("Temperatur-Kennlinie"));
    EXPECT_EQ(StatusNames[9], QStringLiteral("Übertragungs-Kennlinie"));
    UseStatusTable(TStatusTable::Admin);
    EXPECT_EQ(StatusNames[8], QStringLiteral("Temp Kennlinie"));
    EXPECT_EQ(StatusNames[9], QStringLiteral("VGE(th) Kennlinie"));
    EXPECT_EQ(StatusNames[6], QStringLiteral("Versuch gestoppt"));
    EXPECT_EQ(StandStateNames[0], QStringLiteral("Prüfstand Standby"));
    EXPECT_EQ(StandStateNames[1], QStringLiteral("Prüfstand in Betrieb"));
    EXPECT_TRUE(StandStateNames[2].isEmpty());
    EXPECT_EQ(StandStateNames[3], QStringLiteral("Prüfstand Störung"));
}

// Only A-Z compare without case, so lower "ü" misses "Ü"; a trailing blank, an unknown text and an
// empty one give 0, the same as "angelegt".
TEST_F(TextTables, StatusIndexComparesLettersWithoutCase)
{
    const struct
    {
        QString Text;
        int Index;
    } cases[] = {{QStringLiteral("Versuch beendet"), 7},
                 {QStringLiteral("VERSUCH BEENDET"), 7},
                 {QStringLiteral("angelegt"), 0},
                 {QStringLiteral("test AKTIV"), 2},
                 {QStringLiteral("Temperatur-Kennlinie"), 8},
                 {QStringLiteral("übertragungs-kennlinie"), 0}, // only A-Z fold
                 {QStringLiteral("Übertragungs-KENNLINIE"), 9},
                 {QStringLiteral("Versuch beendet "), 0},
                 {QStringLiteral("unbekannt"), 0},
                 {QString(), 0}};
    for (const auto &c : cases)
        EXPECT_EQ(StatusIndex(c.Text), c.Index) << c.Text.toStdString();
}

// DataModuleUnitDone clears the order globals, drops the operator list and brings back the default
// texts.
TEST_F(TextTables, UnitEndEmptiesTheGlobals)
{
    CurrentOrder.AUFTRAGKEY = 5;
    CurrentOrderNumber = QStringLiteral("X");
    HeaderInfoExt = QStringLiteral(".txt");
    EventTexts[1] = QStringLiteral("anders");
    DataModuleUnitDone();
    EXPECT_EQ(CurrentOrder.AUFTRAGKEY, 0);
    EXPECT_TRUE(CurrentOrderNumber.isEmpty());
    EXPECT_TRUE(HeaderInfoExt.isEmpty());
    EXPECT_FALSE(OperatorList);
    EXPECT_EQ(EventTexts[1], QStringLiteral("Versuchsstart"));
}
