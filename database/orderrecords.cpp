/*
 * Holds the globals for the program's current order and the text tables that name statuses, stand
 * states, events and errors. The tables start from built-in defaults. LoadTextTables overlays the
 * event and error texts and the operator list from the settings file, and UseStatusTable swaps
 * entries 8 and 9 of the status names. DataModuleUnitDone puts every global back to its starting
 * state but reapplies the status table last chosen, so the next unit start begins from defaults
 * again.
 */
#include "orderrecords.h"

#include "errguard.h"
#include "xrlib_ini.h"
#include "xrlib_str.h"

#include <QRegularExpression>

TVersuchskopf CurrentOrder;
QString CurrentOrderNumber;
QString HeaderInfoExt;
std::unique_ptr<QStringList> OperatorList;

namespace {

// The client's status names, indexed by TVersuchskopf::Status. StatusNames is always rebuilt from
// this array, and the admin table only replaces entries 8 and 9.
const std::array<QString, 10> ClientStatusNames = {QStringLiteral("Angelegt"),
                                                   QStringLiteral("Freigegeben"),
                                                   QStringLiteral("Test aktiv"),
                                                   QStringLiteral("Vorlauf aktiv"),
                                                   QStringLiteral("Versuch Positiv"),
                                                   QStringLiteral("Versuch Negativ"),
                                                   QStringLiteral("Versuch gestoppt"),
                                                   QStringLiteral("Versuch beendet"),
                                                   QStringLiteral("Temperatur-Kennlinie"),
                                                   QStringLiteral("Übertragungs-Kennlinie")};

const std::array<QString, 4> DefaultStandStateNames = {QStringLiteral("Prüfstand Standby"),
                                                       QStringLiteral("Prüfstand in Betrieb"), QString(),
                                                       QStringLiteral("Prüfstand Störung")};

// Index 0 stays empty so that event numbers index the array directly. Slots 12 to 30 stay empty
// unless the settings file fills them.
std::array<QString, 31> defaultEventTexts()
{
    std::array<QString, 31> t;
    t[1] = QStringLiteral("Versuchsstart");
    t[2] = QStringLiteral("Vorlaufende");
    t[3] = QStringLiteral("Unterbrechung (User)");
    t[4] = QStringLiteral("Unterbrechung (Fehler)");
    t[5] = QStringLiteral("Unterbrechung (keine Prüflinge)");
    t[6] = QStringLiteral("Fortsetzung");
    t[7] = QStringLiteral("Speicherzyklus");
    t[8] = QStringLiteral("Versuchsende");
    t[9] = QStringLiteral("Messstellen geändert");
    t[10] = QStringLiteral("Vormessung");
    t[11] = QStringLiteral("Nachmessung");
    return t;
}

// Only errors 1 to 5, 11, 13 and 14 have built-in texts. Every other slot is empty until the
// settings file gives one.
std::array<QString, 31> defaultErrorTexts()
{
    std::array<QString, 31> t;
    t[1] = QStringLiteral("Fehler beim Speichern");
    t[2] = QStringLiteral("Haube offen");
    t[3] = QStringLiteral("CANBus ");
    t[4] = QStringLiteral("Not Ready");
    t[5] = QStringLiteral("Datensatz nicht vorhanden");
    t[11] = QStringLiteral("Kommunikation KVTX");
    t[13] = QStringLiteral("Summenstromüberschreitung");
    t[14] = QStringLiteral("Spannung zu groß");
    return t;
}

// The choice is kept apart from StatusNames so that DataModuleUnitDone can rebuild the table last
// chosen instead of falling back to the client table.
TStatusTable g_statusTable = TStatusTable::Client;

// Starting from the client names each time means that switching from Admin back to Client restores
// entries 8 and 9.
void applyStatusTable()
{
    StatusNames = ClientStatusNames;
    if (g_statusTable == TStatusTable::Admin) {
        StatusNames[8] = QStringLiteral("Temp Kennlinie");
        StatusNames[9] = QStringLiteral("VGE(th) Kennlinie");
    }
}

} // namespace

// These are defined after the defaults in this file, so those are already built when these copies
// are made.
std::array<QString, 10> StatusNames = ClientStatusNames;
std::array<QString, 4> StandStateNames = DefaultStandStateNames;
std::array<QString, 31> EventTexts = defaultEventTexts();
std::array<QString, 31> ErrorTexts = defaultErrorTexts();

void UseStatusTable(TStatusTable table)
{
    g_statusTable = table;
    applyStatusTable();
}

void LoadTextTables()
{
    try {
        // Each key E01 to E30 uses the current text as its fallback. A missing key therefore keeps
        // the default, or the text loaded by an earlier call.
        for (int i = 1; i <= 30; ++i)
            EventTexts[i] = IniReadString(QStringLiteral("Events"), QStringLiteral("E") + IntToStrZero(i, 2),
                                          EventTexts[i]);
        // Texts are cut after reading. For example, a 50-character F03 entry keeps only its first
        // 40 characters.
        for (int i = 1; i <= 30; ++i)
            ErrorTexts[i] = IniReadString(QStringLiteral("Fehler"), QStringLiteral("F") + IntToStrZero(i, 2),
                                          ErrorTexts[i])
                                .left(40);
        // The list is created before the operator names are read. An exception in that read leaves
        // an empty list, while an exception in the loops above leaves the list as it was, which is
        // null before the first load.
        OperatorList = std::make_unique<QStringList>();
        const QString text = IniReadString(QStringLiteral("PROGRAMM"), QStringLiteral("User"),
                                           QStringLiteral("\"P.Alpha\",\"P.Beta\""));
        QStringList lines = CommaTextToLines(text).split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
        // A trailing line end produces an empty last element. Dropping these means that "A\nB\n"
        // gives two names, not three.
        while (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        *OperatorList = lines;
    } catch (...) {
        // A broken settings file leaves the defaults of the entries not read yet.
        NoteSwallowedError("LoadTextTables");
    }
}

void DataModuleUnitInit()
{
    LoadTextTables();
}

void DataModuleUnitDone()
{
    OperatorList.reset();
    HeaderInfoExt.clear();
    // A default-constructed record has AUFTRAGKEY 0, which means no order.
    CurrentOrder = TVersuchskopf();
    CurrentOrderNumber.clear();
    EventTexts = defaultEventTexts();
    ErrorTexts = defaultErrorTexts();
    // This reapplies the table chosen by UseStatusTable rather than forcing the client names.
    applyStatusTable();
    StandStateNames = DefaultStandStateNames;
}
