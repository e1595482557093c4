#pragma once

// The order database module shared by the three programs: the connection ZARVDB with its three
// transactions, the order and measurement datasets, the stored-procedure calls, the data sources and the
// statement trace, and the methods that move orders and measurement records between the database and
// the records of orderrecords.h.

#include "dataset.h"
#include "orderrecords.h"

#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <vector>

// The 41 columns of AUFTRAEGE in the order of the generated insert statement: name, type, text size.
#define ZARV_AUFTRAEGE_COLUMNS(X)                                                                            \
    X(VERSUCHSNR, String, 20)                                                                                \
    X(TEILENR, String, 20)                                                                                   \
    X(BAUTEILTYP, SmallInt, 0)                                                                               \
    X(BEZEICHNUNG, String, 40)                                                                               \
    X(STATUS, String, 40)                                                                                    \
    X(AUFTRAGKEY, Integer, 0)                                                                                \
    X(DATUM, Date, 0)                                                                                        \
    X(BEDIENER, String, 40)                                                                                  \
    X(KOMMENTAR, String, 2000)                                                                               \
    X(SPEICHERFREQ, Integer, 0)                                                                              \
    X(DAUER_POS, Integer, 0)                                                                                 \
    X(DAUER_NEG, Integer, 0)                                                                                 \
    X(RESTZEIT_POS, Float, 0)                                                                                \
    X(RESTZEIT_NEG, Float, 0)                                                                                \
    X(ANZAHLDATENSAETZE, Integer, 0)                                                                         \
    X(ERSTE_MESSUNG, Timestamp, 0)                                                                           \
    X(LETZTE_MESSUNG, Timestamp, 0)                                                                          \
    X(TEMPREGELUNG_AKTIV, SmallInt, 0)                                                                       \
    X(T_SOLL, Float, 0)                                                                                      \
    X(T_MAX, Float, 0)                                                                                       \
    X(U_SOLL, Float, 0)                                                                                      \
    X(I_MAX_POS, Float, 0)                                                                                   \
    X(I_MAX_NEG, Float, 0)                                                                                   \
    X(BT01, String, 20)                                                                                      \
    X(BT02, String, 20) X(BT03, String, 20) X(BT04, String, 20) X(BT05, String, 20) X(BT06, String, 20)      \
        X(BT07, String, 20) X(BT08, String, 20) X(BT09, String, 20) X(BT10, String, 20) X(BT11, String, 20)  \
            X(BT12, String, 20) X(BT13, String, 20) X(BT14, String, 20) X(BT15, String, 20)                  \
                X(BT16, String, 20) X(BT17, String, 20) X(BT18, String, 20)

// The 28 columns of MESSDATEN in the order of the generated insert statement.
#define ZARV_MESSDATEN_COLUMNS(X)                                                                            \
    X(AUFTRAGKEY, Integer, 0)                                                                                \
    X(ZEITPUNKT, Timestamp, 0)                                                                               \
    X(SATZNR, Integer, 0)                                                                                    \
    X(ZEIT_STD, Float, 0)                                                                                    \
    X(EREIGNIS, String, 80)                                                                                  \
    X(FEHLER, String, 80)                                                                                    \
    X(STATUS, String, 6)                                                                                     \
    X(I01, Float, 0)                                                                                         \
    X(I02, Float, 0) X(I03, Float, 0) X(I04, Float, 0) X(I05, Float, 0) X(I06, Float, 0) X(I07, Float, 0)    \
        X(I08, Float, 0) X(I09, Float, 0) X(I10, Float, 0) X(I11, Float, 0) X(I12, Float, 0)                 \
            X(I13, Float, 0) X(I14, Float, 0) X(I15, Float, 0) X(I16, Float, 0) X(I17, Float, 0)             \
                X(I18, Float, 0) X(U1, Float, 0) X(U2, Float, 0) X(TEMP, Float, 0)

// The values of every record of one run, in record order, as the evaluation program's charts take them.
struct TRunValues
{
    int Count = 0;
    std::vector<double> ZeitStd;
    std::vector<double> Zeitpunkt; // days since 30.12.1899 (the charts' date-time axis)
    std::vector<double> Temp;
    std::vector<double> U1;
    std::vector<double> U2;
    std::array<std::vector<double>, ChannelCount + 1> I; // I[1] .. I[18]
};

class TDMzARv : public QObject
{
    Q_OBJECT
public:
    explicit TDMzARv(QObject *parent = nullptr);
    ~TDMzARv() override;

    TDatabase ZARVDB{QStringLiteral("ZARVDB")};
    TTransaction TaAuftraege{&ZARVDB, QStringLiteral("TaAuftraege")};
    TTransaction Takolt{&ZARVDB, QStringLiteral("Takolt")};
    TTransaction TaMessdaten{&ZARVDB, QStringLiteral("TaMessdaten")};

    TDataset Auftraege{QStringLiteral("Auftraege")};
    TDataset Versuch_{QStringLiteral("Versuch_")};
    TDataset Messdaten{QStringLiteral("Messdaten")};
    TDataset PrintMessdaten{QStringLiteral("PrintMessdaten")};

    TStoredProc Ins_Messdaten{QStringLiteral("Ins_Messdaten")};
    TStoredProc upd_Auftrag{QStringLiteral("upd_Auftrag")};
    TQuery delMessdaten{QStringLiteral("delMessdaten")};

    TDataSource DSAuftraege{QStringLiteral("DSAuftraege"), &Auftraege};
    TDataSource DsAuftraganzeige{QStringLiteral("DsAuftraganzeige"), &Auftraege};
    TDataSource DSMessdaten{QStringLiteral("DSMessdaten"), &Messdaten};

    // Field objects, named dataset name + column name.
#define ZARV_DECLARE_FIELD(prefix, col) TField *prefix##col = nullptr;
#define ZARV_AUFTRAEGE_FIELD(col, type, size) ZARV_DECLARE_FIELD(Auftraege, col)
#define ZARV_VERSUCH_FIELD(col, type, size) ZARV_DECLARE_FIELD(Versuch_, col)
#define ZARV_MESSDATEN_FIELD(col, type, size) ZARV_DECLARE_FIELD(Messdaten, col)
    ZARV_AUFTRAEGE_COLUMNS(ZARV_AUFTRAEGE_FIELD)
    ZARV_AUFTRAEGE_COLUMNS(ZARV_VERSUCH_FIELD)
    ZARV_MESSDATEN_COLUMNS(ZARV_MESSDATEN_FIELD)
#undef ZARV_AUFTRAEGE_FIELD
#undef ZARV_VERSUCH_FIELD
#undef ZARV_MESSDATEN_FIELD
#undef ZARV_DECLARE_FIELD
    TField *AuftraegeRestlaufzeit = nullptr;

    // Handlers
    // Connects (file and client library from the PATH keys, written back with their defaults) and opens
    // Auftraege. Raises EDatabaseError when that fails; the module then stays without a connection.
    void DataModuleCreate();
    void DataModuleDestroy() {}
    void AuftraegeAfterPost(TDataset &dataset);
    void AuftraegeCalcFields(TDataset &dataset);
    void FIBSQLMonitorSQL(const QString &text);
    // True once, and only while the rows DataModuleCreate read into Auftraege are still as read (not
    // closed, edited or re-read since): the first fill of a window's order list may then take them
    // instead of reading the same rows again a moment after the start read them.
    bool TakeOrdersOfStart();

    // Closes every dataset of ZARVDB (the programs' end sequences).
    void CloseAllDatasets();
    // The client library named in the settings, read and written back for compatibility only: the
    // library used is the one the build links.
    QString LibraryName() const
    {
        return m_libraryName;
    }
    QString DatabaseFileName() const
    {
        return m_databaseName;
    }

    // Order reads and writes. The two look-ups raise EDatabaseError when the statement fails.
    bool LoadOrderByNumber(const QString &number, TVersuchskopf &record);
    bool LoadOrderByKey(qint32 key, TVersuchskopf &record);
    // Copies the current row of Versuch_ into the record: read into a fresh record, assigned only when
    // complete (an error leaves the record as it was). A NULL DATUM gives an invalid date-time.
    void ReadOrderHeader(TVersuchskopf &record);
    // Stores the record as a new MESSDATEN row through INS_MESSDATENSATZ, which keeps a record of that
    // order and number stored before. False on any failure: without error the failure is shown as
    // "Fehler in INSMessdaten" in the strip and the server's text logged; with error the caller gets
    // that text and reports the failure itself (the client's spool).
    bool InsertMeasurement(const TMessdaten &record, QString *error = nullptr);
    // Whether MESSDATEN holds a record of that order and number. Raises EDatabaseError.
    bool MeasurementStored(qint32 key, qint32 recordNumber);
    // Whether the database answers a trivial statement; never raises.
    bool DatabaseAnswers();
    bool UpdateOrder(const TVersuchskopf &record);    // failure: "Fehler in UPDAuftrag", false
    void SetNewOrderDefaults();                       // on the current (new) row of Auftraege
    static void SetDefaultIfNull(TField *field, const QVariant &value);
    void DeleteMeasurements(qint32 key); // failure: reported in the strip
    // Deletes the order with that key and all its measurement records in one transaction: both or
    // neither. The order's status is read as the database holds it, its row locked, and must be one of
    // allowedStatuses (letters compared without regard to case); a row another program holds is waited
    // for up to the lock time-out of Takolt. Empty when deleted, else why not (German, for the operator;
    // a failure of the database is also logged).
    QString DeleteOrder(qint32 key, const QStringList &allowedStatuses);

    // Every record of one run, in record order, straight into value arrays (no dataset rows kept).
    // Raises EDatabaseError.
    void ReadRunValues(qint32 key, TRunValues &values);

private:
    void defineDatasets();
    void setInsertParams(const TMessdaten &record);
    bool lookUpOrder(const QString &condition, const QVariant &value, TVersuchskopf &record);
    QString m_databaseName;
    QString m_libraryName;
    bool m_ordersOfStart = false;
};

// Index 0..9 of the status text in StatusNames (letters compared without regard to case); 0 when none.
int StatusIndex(const QString &text);

// The program's module; null until the program block creates it.
extern TDMzARv *DMZARV;

// What the program block does: creates the module (it becomes DMZARV), hands it to setup (which may set
// the transactions the program needs only later to attach on first use) and runs DataModuleCreate; a
// failure is shown once in the standard message box and the module stays without a connection.
TDMzARv *CreateDMZARV(QObject *parent = nullptr, const std::function<void(TDMzARv &)> &setup = {});
// The program block's first step, before it makes its windows: starts the embedded engine on the file
// DataModuleCreate will attach (StartEngineAhead). Nothing is reported here; the module reports what
// fails.
void StartDMZARVEngineAhead();
