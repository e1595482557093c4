#pragma once

// The records that carry an order and a measurement record through the programs, the fixed and
// configurable text tables, and the globals that hold the program's current order.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>

constexpr int ChannelCount = 18;

// Header record of one order (test run). Arrays are indexed 1..18; element 0 is unused so that channel
// numbers can be used as they are.
struct TVersuchskopf
{
    qint32 AUFTRAGKEY = 0; // 0 = no order
    QString VERSUCHSNR;
    QString TEILENR;
    QString BEZEICHNUNG;
    qint32 BAUTEILTYP = 0; // 2 IGBT, 3 MOSFET
    QString BEDIENER;
    QDateTime DATUM;   // invalid = NULL in the database (never written back as 30.12.1899)
    quint8 Status = 0; // index into StatusNames
    QString KOMMENTAR;
    double I_MAX_POS = 0;
    double I_MAX_NEG = 0;
    double U_SOLL = 0;
    double T_SOLL = 0;
    double T_MAX = 0;
    bool TEMPREGELUNG_AKTIV = false;
    std::array<QString, ChannelCount + 1> BT;              // at most 10 characters each
    std::array<bool, ChannelCount + 1> ChannelUsedFlags{}; // channel i carries a device
    qint32 SPEICHERFREQ = 0;
    double DAUER_POS = 0;
    double DAUER_NEG = 0;
    double RESTZEIT_POS = 0;
    double RESTZEIT_NEG = 0;
    double Messdauer = 0;
    qint32 ANZAHLDATENSAETZE = 0;
};

// One measurement record as decoded from the stand's record reply.
struct TMessdaten
{
    qint32 AUFTRAGKEY = 0;
    QDateTime ZEITPUNKT;
    qint32 SATZNR = 0;
    qint32 EventNumber = 0;
    QString EREIGNIS;
    qint32 ExtraNumber = 0;
    qint32 ErrorNumber = 0;
    QString FEHLER;
    double ZEIT_STD = 0;
    QString STATUS;
    double TEMP = 0;
    double U1 = 0;
    double U2 = 0;
    std::array<double, ChannelCount + 1> I{}; // I[1] .. I[18] are I01 .. I18
};

extern TVersuchskopf CurrentOrder;
extern QString CurrentOrderNumber;
extern QString HeaderInfoExt;
// Operator names for the order editor; null when LoadTextTables failed before reading them (treat as empty).
extern std::unique_ptr<QStringList> OperatorList;

extern std::array<QString, 10> StatusNames;
extern std::array<QString, 4> StandStateNames;
extern std::array<QString, 31> EventTexts; // entry 0 unused
extern std::array<QString, 31> ErrorTexts; // entry 0 unused, at most 40 characters

// The administration program's status table differs in entries 8 and 9; it selects it once at start,
// before any window exists.
enum class TStatusTable
{
    Client,
    Admin
};
void UseStatusTable(TStatusTable table);

// Loads the event and error texts and the operator list from the settings file (missing keys with a
// non-empty default are written back). Errors end it quietly.
void LoadTextTables();
// Unit start and end of the order module: the first calls LoadTextTables, the second empties the globals
// and puts the tables back to their defaults.
void DataModuleUnitInit();
void DataModuleUnitDone();
