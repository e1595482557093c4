#include "dmzarv.h"

#include "dataset_fbcall.h"

#include "errguard.h"
#include "firebirdenv.h"
#include "messagebox.h"
#include "msgsink.h"
#include "xrinit.h"
#include "xrlib_ini.h"
#include "xrlib_log.h"
#include "xrlib_str.h"

#include <QCoreApplication>
#include <QDate>
#include <QSqlDriver>
#include <QSqlQuery>

#include <ibase.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

TDMzARv *DMZARV = nullptr;

namespace {

QString defaultDatabaseName()
{
    return Datapath + QStringLiteral("/ZARV812.fdb");
}

struct TColumnDef
{
    const char *Name;
    TFieldType Type;
    int Size;
};

#define ZARV_COLUMN_DEF(col, type, size) {#col, TFieldType::type, size},
const TColumnDef AuftraegeColumns[] = {ZARV_AUFTRAEGE_COLUMNS(ZARV_COLUMN_DEF)};
const TColumnDef MessdatenColumns[] = {ZARV_MESSDATEN_COLUMNS(ZARV_COLUMN_DEF)};
#undef ZARV_COLUMN_DEF

// A text for a WIN1252 column, cut to its length. Characters the column cannot hold (the five codes
// Windows-1252 leaves undefined, which the stand's line can still carry, or anything outside the code
// page) become "?": the database would refuse the whole record for them.
QString columnText(const QString &text, int size)
{
    QString out = text.left(size);
    for (QChar &c : out) {
        const int code = Cp1252Code(c);
        if (code < 0 || (code >= 0x80 && code < 0xA0 && c.unicode() < 0xA0))
            c = QLatin1Char('?');
    }
    return out;
}

template <size_t N> QString columnList(const TColumnDef (&cols)[N])
{
    QStringList names;
    for (const TColumnDef &c : cols)
        names << QLatin1String(c.Name);
    return names.join(QStringLiteral(", "));
}

template <size_t N> void addFields(TDataset &ds, const TColumnDef (&cols)[N])
{
    for (const TColumnDef &c : cols)
        ds.addField(QLatin1String(c.Name), c.Type, c.Size);
}

QVariant textParam(const QString &text)
{
    return text.isEmpty() ? QVariant() : QVariant(text);
}

// The stand stamps its records by its own wall clock. On the night the clocks go forward that clock can
// read a time of the skipped hour, which QDateTime calls invalid though its date and time are kept: the
// database column has no zone, so the reading is stored as it is. Only a record without a date is NULL.
QVariant stampParam(const QDateTime &time)
{
    return time.date().isValid() ? QVariant(time) : QVariant();
}

const QString AuftraegeSelect =
    QStringLiteral("select ") + columnList(AuftraegeColumns) + QStringLiteral(" from AUFTRAEGE");
// The orders as every window lists them; the statement the module runs first.
const QString AuftraegeOrderedSelect = AuftraegeSelect + QStringLiteral(" order by VERSUCHSNR");

bool sameLettersAZ(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        QChar x = a[i], y = b[i];
        if (x.unicode() < 128)
            x = QChar(QLatin1Char(char(x.toLower().unicode())));
        if (y.unicode() < 128)
            y = QChar(QLatin1Char(char(y.toLower().unicode())));
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

int StatusIndex(const QString &text)
{
    for (int i = 0; i < int(StatusNames.size()); ++i)
        if (sameLettersAZ(StatusNames[i], text))
            return i;
    return 0;
}

TDMzARv::TDMzARv(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("DMZARV"));
    defineDatasets();
    ZARVDB.setTraceHandler([this](const QString &text) { FIBSQLMonitorSQL(text); });
    if (!DMZARV)
        DMZARV = this;
}

TDMzARv::~TDMzARv()
{
    CloseAllDatasets();
    ZARVDB.disconnect();
    if (DMZARV == this)
        DMZARV = nullptr;
}

void TDMzARv::defineDatasets()
{
    addFields(Auftraege, AuftraegeColumns);
    AuftraegeRestlaufzeit = Auftraege.addCalcField(QStringLiteral("Restlaufzeit"), TFieldType::Float);
    addFields(Versuch_, AuftraegeColumns);
    addFields(Messdaten, MessdatenColumns);
    addFields(PrintMessdaten, MessdatenColumns);

#define ZARV_BIND_FIELD(prefix, ds, col) prefix##col = ds.fieldByName(QStringLiteral(#col));
#define ZARV_AUFTRAEGE_FIELD(col, type, size) ZARV_BIND_FIELD(Auftraege, Auftraege, col)
#define ZARV_VERSUCH_FIELD(col, type, size) ZARV_BIND_FIELD(Versuch_, Versuch_, col)
#define ZARV_MESSDATEN_FIELD(col, type, size) ZARV_BIND_FIELD(Messdaten, Messdaten, col)
    ZARV_AUFTRAEGE_COLUMNS(ZARV_AUFTRAEGE_FIELD)
    ZARV_AUFTRAEGE_COLUMNS(ZARV_VERSUCH_FIELD)
    ZARV_MESSDATEN_COLUMNS(ZARV_MESSDATEN_FIELD)
#undef ZARV_AUFTRAEGE_FIELD
#undef ZARV_VERSUCH_FIELD
#undef ZARV_MESSDATEN_FIELD
#undef ZARV_BIND_FIELD

    for (TDataset *ds : {&Auftraege, &Versuch_}) {
        ds->fieldByName(QStringLiteral("DATUM"))->displayFormat = QStringLiteral("dd.mm.yyyy");
        ds->fieldByName(QStringLiteral("ERSTE_MESSUNG"))->displayFormat = QStringLiteral("dd.mm.yyyy hh:nn");
        ds->fieldByName(QStringLiteral("LETZTE_MESSUNG"))->displayFormat = QStringLiteral("dd.mm.yyyy hh:nn");
        ds->setTransaction(&TaAuftraege);
        ds->setUpdateTable(QStringLiteral("AUFTRAEGE"), {QStringLiteral("AUFTRAGKEY")});
        ds->setAutoCommit(true);
        ds->AfterPost = [this](TDataset &d) { AuftraegeAfterPost(d); };
    }
    Auftraege.setSelectSQL(AuftraegeOrderedSelect);
    Auftraege.OnCalcFields = [this](TDataset &d) { AuftraegeCalcFields(d); };
    // Anything but moving through the rows makes them differ from what the start read.
    for (auto signal : {&TDataset::closed, &TDataset::stateChanged, &TDataset::rowsReset})
        QObject::connect(&Auftraege, signal, &Auftraege, [this] { m_ordersOfStart = false; });
    QObject::connect(&Auftraege, &TDataset::rowChanged, &Auftraege, [this] { m_ordersOfStart = false; });
    Versuch_.setSelectSQL(AuftraegeSelect + QStringLiteral(" where VERSUCHSNR = :Auftrag"));

    const QString messSelect =
        QStringLiteral("select ") + columnList(MessdatenColumns) + QStringLiteral(" from MESSDATEN");
    Messdaten.setTransaction(&TaMessdaten);
    Messdaten.setUpdateTable(QStringLiteral("MESSDATEN"),
                             {QStringLiteral("AUFTRAGKEY"), QStringLiteral("SATZNR")});
    Messdaten.setRefreshCondition(QStringLiteral("AUFTRAGKEY = :AUFTRAGKEY"));
    // Charts and the grid need the records in their order.
    Messdaten.setSelectSQL(messSelect + QStringLiteral(" where AUFTRAGKEY = :AUFTRAGKEY order by SATZNR"));
    Messdaten.setAutoCommit(true);
    PrintMessdaten.setTransaction(&TaMessdaten);
    PrintMessdaten.setSelectSQL(messSelect +
                                QStringLiteral(" where AUFTRAGKEY = :Auftragkey order by SATZNR"));

    QStringList insParams = {QStringLiteral("AUFTRAGKEY"), QStringLiteral("SATZNR"),
                             QStringLiteral("ZEITPUNKT"),  QStringLiteral("ZEIT_STD"),
                             QStringLiteral("STATUS"),     QStringLiteral("EREIGNIS"),
                             QStringLiteral("FEHLER"),     QStringLiteral("TEMP")};
    for (int i = 1; i <= ChannelCount; ++i)
        insParams << QStringLiteral("I") + IntToStrZero(i, 2);
    insParams << QStringLiteral("U1") << QStringLiteral("U2");
    Ins_Messdaten.setTransaction(&Takolt);
    Ins_Messdaten.setProcedure(QStringLiteral("INS_MESSDATENSATZ"), insParams);
    upd_Auftrag.setTransaction(&Takolt);
    upd_Auftrag.setProcedure(QStringLiteral("UPD_AUFTRAG"),
                             {QStringLiteral("AUFTRAGKEY"), QStringLiteral("BEDIENER"),
                              QStringLiteral("DATUM"), QStringLiteral("ANZAHLDATENSAETZE"),
                              QStringLiteral("RESTpos"), QStringLiteral("Restneg"),
                              QStringLiteral("STATUS")});
    delMessdaten.setTransaction(&Takolt);
    delMessdaten.setSQL(QStringLiteral("delete from Messdaten where Auftragkey = :Auftragkey"));

    DSAuftraege.setAutoEdit(false);
    DsAuftraganzeige.setAutoEdit(false);
    DsAuftraganzeige.setEnabled(false);
}

void TDMzARv::DataModuleCreate()
{
    m_databaseName =
        IniReadString(QStringLiteral("Path"), QStringLiteral("Server name"), defaultDatabaseName());
    // Read and written back so the settings file keeps its key; the library itself is the one the build
    // links, never a path from the settings file.
    m_libraryName = IniReadString(QStringLiteral("Path"), QStringLiteral("Library Name"),
                                  QStringLiteral("libfbclient.so.2"));
    QString error;
    if (!PrepareFirebirdEnvironment(QString(), &error))
        throw EDatabaseError(error);
    const TDatabaseCredentials credentials = ReadDatabaseCredentials();
    ZARVDB.setParams({m_databaseName, credentials.UserName, credentials.Password});
    ZARVDB.setTraceActive(DebugSQL);
    ZARVDB.connect();
    Auftraege.open();
    m_ordersOfStart = true;
}

bool TDMzARv::TakeOrdersOfStart()
{
    const bool untouched = m_ordersOfStart && Auftraege.active() && !Auftraege.editing();
    m_ordersOfStart = false;
    return untouched;
}

void TDMzARv::AuftraegeAfterPost(TDataset &dataset)
{
    try {
        dataset.transaction()->commit();
    } catch (const EDatabaseError &e) {
        WriteLog(QStringLiteral("DB"), e.text());
        ShowError(QStringLiteral("Satz konnte nicht gespeichert werden: ") + e.text());
        dataset.transaction()->rollback();
        // The rows on screen must not show an edit that the rollback undid.
        SwallowErrors("AuftraegeAfterPost", [&] { dataset.reReadRows(); });
    }
}

void TDMzARv::AuftraegeCalcFields(TDataset &dataset)
{
    dataset.fieldByName(QStringLiteral("Restlaufzeit"))
        ->setValue(dataset.fieldByName(QStringLiteral("RESTZEIT_POS"))->asFloat() +
                   dataset.fieldByName(QStringLiteral("RESTZEIT_NEG"))->asFloat());
}

void TDMzARv::FIBSQLMonitorSQL(const QString &text)
{
    if (DebugSQL)
        WriteLogText(text);
}

void TDMzARv::CloseAllDatasets()
{
    for (TDataset *ds : {&Auftraege, &Versuch_, &Messdaten, &PrintMessdaten}) {
        if (ds->editing())
            ds->cancel();
        ds->close();
    }
}

bool TDMzARv::lookUpOrder(const QString &condition, const QVariant &value, TVersuchskopf &record)
{
    Versuch_.close();
    try {
        Versuch_.setSelectSQL(AuftraegeSelect + QStringLiteral(" where ") + condition);
        Versuch_.setParam(QStringLiteral("Auftrag"), value);
        Versuch_.open();
        const bool found = !Versuch_.isEmpty();
        if (found) {
            Versuch_.first();
            ReadOrderHeader(record);
        }
        Versuch_.close();
        return found;
    } catch (...) {
        Versuch_.close();
        throw;
    }
}

bool TDMzARv::LoadOrderByNumber(const QString &number, TVersuchskopf &record)
{
    return lookUpOrder(QStringLiteral("VERSUCHSNR = :Auftrag"), number, record);
}

bool TDMzARv::LoadOrderByKey(qint32 key, TVersuchskopf &record)
{
    return lookUpOrder(QStringLiteral("AUFTRAGKEY = :Auftrag"), key, record);
}

void TDMzARv::ReadOrderHeader(TVersuchskopf &record)
{
    try {
        TVersuchskopf r = record; // Messdauer is not the database's
        r.AUFTRAGKEY = Versuch_AUFTRAGKEY->asInteger();
        r.VERSUCHSNR = Versuch_VERSUCHSNR->asString();
        r.TEILENR = Versuch_TEILENR->asString();
        r.BEZEICHNUNG = Versuch_BEZEICHNUNG->asString();
        r.BEDIENER = Versuch_BEDIENER->asString();
        r.DATUM = Versuch_DATUM->asDateTime();
        r.KOMMENTAR = Versuch_KOMMENTAR->asString();
        r.U_SOLL = Versuch_U_SOLL->asFloat();
        r.TEMPREGELUNG_AKTIV = Versuch_TEMPREGELUNG_AKTIV->asInteger() == 1;
        r.T_SOLL = Versuch_T_SOLL->asFloat();
        r.T_MAX = Versuch_T_MAX->asFloat();
        r.I_MAX_POS = Versuch_I_MAX_POS->asFloat();
        r.I_MAX_NEG = Versuch_I_MAX_NEG->asFloat();
        r.BAUTEILTYP = Versuch_BAUTEILTYP->asInteger();
        for (int i = 1; i <= ChannelCount; ++i) {
            const QString bt = Versuch_.fieldByName(QStringLiteral("BT") + IntToStrZero(i, 2))->asString();
            r.BT[i] = bt.left(10);
            r.ChannelUsedFlags[i] = !TrimText(bt).isEmpty();
        }
        r.DAUER_POS = Versuch_DAUER_POS->asInteger();
        r.DAUER_NEG = Versuch_DAUER_NEG->asInteger();
        r.RESTZEIT_POS = Versuch_RESTZEIT_POS->isNull() ? r.DAUER_POS : Versuch_RESTZEIT_POS->asFloat();
        r.RESTZEIT_NEG = Versuch_RESTZEIT_NEG->isNull() ? r.DAUER_NEG : Versuch_RESTZEIT_NEG->asFloat();
        r.SPEICHERFREQ = Versuch_SPEICHERFREQ->asInteger();
        r.ANZAHLDATENSAETZE = Versuch_ANZAHLDATENSAETZE->asInteger();
        r.Status = quint8(StatusIndex(Versuch_STATUS->asString()));
        record = r;
    } catch (...) {
        // The record keeps the order it held: half of one order and half of another would be worse.
        NoteSwallowedError("ReadOrderHeader");
    }
}

bool TDMzARv::InsertMeasurement(const TMessdaten &record, QString *error)
{
    try {
        setInsertParams(record);
        Ins_Messdaten.execProc();
        return true;
    } catch (const std::exception &e) {
        const QString text = QString::fromUtf8(e.what());
        if (error) {
            *error = text;
        } else {
            WriteLog(QStringLiteral("DB"), text);
            ShowError(QStringLiteral("Fehler in INSMessdaten"));
        }
        return false;
    }
}

bool TDMzARv::MeasurementStored(qint32 key, qint32 recordNumber)
{
    bool found = false;
    TaMessdaten.run(
        QStringLiteral("SELECT COUNT(*) FROM MESSDATEN WHERE AUFTRAGKEY = :AUFTRAGKEY AND SATZNR = :SATZNR"),
        [&](QSqlQuery &q) {
            q.bindValue(QStringLiteral(":AUFTRAGKEY"), key);
            q.bindValue(QStringLiteral(":SATZNR"), recordNumber);
        },
        [&](QSqlQuery &q) { found = q.next() && q.value(0).toInt() > 0; }, true);
    return found;
}

bool TDMzARv::DatabaseAnswers()
{
    try {
        TaMessdaten.run(
            QStringLiteral("SELECT 1 FROM RDB$DATABASE"), [](QSqlQuery &) {}, [](QSqlQuery &) {}, true);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

void TDMzARv::setInsertParams(const TMessdaten &record)
{
    Ins_Messdaten.setParam(QStringLiteral("AUFTRAGKEY"), record.AUFTRAGKEY);
    Ins_Messdaten.setParam(QStringLiteral("SATZNR"), record.SATZNR);
    Ins_Messdaten.setParam(QStringLiteral("ZEITPUNKT"), stampParam(record.ZEITPUNKT));
    Ins_Messdaten.setParam(QStringLiteral("ZEIT_STD"), record.ZEIT_STD);
    // Texts the database would refuse for good (longer than the procedure's parameter, or a character
    // outside the column's code page) are made storable here: the client's spool keeps every newer
    // record behind a refused one.
    Ins_Messdaten.setParam(QStringLiteral("STATUS"), textParam(columnText(record.STATUS, 6)));
    Ins_Messdaten.setParam(QStringLiteral("EREIGNIS"), textParam(columnText(record.EREIGNIS, 80)));
    Ins_Messdaten.setParam(QStringLiteral("FEHLER"), textParam(columnText(record.FEHLER, 80)));
    Ins_Messdaten.setParam(QStringLiteral("TEMP"), record.TEMP);
    static const auto names = [] {
        std::array<QString, ChannelCount + 1> n;
        for (int i = 1; i <= ChannelCount; ++i)
            n[i] = QStringLiteral("I") + IntToStrZero(i, 2);
        return n;
    }();
    for (int i = 1; i <= ChannelCount; ++i)
        Ins_Messdaten.setParam(names[i], record.I[i]);
    Ins_Messdaten.setParam(QStringLiteral("U1"), record.U1);
    Ins_Messdaten.setParam(QStringLiteral("U2"), record.U2);
}

bool TDMzARv::UpdateOrder(const TVersuchskopf &record)
{
    if (record.AUFTRAGKEY == 0)
        return true;
    try {
        if (record.Status >= StatusNames.size())
            throw EDatabaseError(QStringLiteral("Statusindex außerhalb 0..9: ") +
                                 QString::number(record.Status));
        upd_Auftrag.setParam(QStringLiteral("AUFTRAGKEY"), record.AUFTRAGKEY);
        upd_Auftrag.setParam(QStringLiteral("BEDIENER"), textParam(record.BEDIENER));
        upd_Auftrag.setParam(QStringLiteral("DATUM"), stampParam(record.DATUM));
        upd_Auftrag.setParam(QStringLiteral("ANZAHLDATENSAETZE"), record.ANZAHLDATENSAETZE);
        upd_Auftrag.setParam(QStringLiteral("RESTpos"), record.RESTZEIT_POS);
        upd_Auftrag.setParam(QStringLiteral("Restneg"), record.RESTZEIT_NEG);
        upd_Auftrag.setParam(QStringLiteral("STATUS"), StatusNames[record.Status]);
        // The update writes absolute values: when another program changed the order row meanwhile, the
        // same call once more is right.
        for (int attempt = 0;; ++attempt) {
            try {
                upd_Auftrag.execProc();
                break;
            } catch (const EDatabaseError &e) {
                if (!RunAgainAfterConflict(e.text(), attempt))
                    throw;
                WaitBeforeConflictRetry(attempt);
            }
        }
        return true;
    } catch (const std::exception &e) {
        WriteLog(QStringLiteral("DB"), QString::fromStdString(e.what()));
        ShowError(QStringLiteral("Fehler in UPDAuftrag"));
        return false;
    }
}

void TDMzARv::SetDefaultIfNull(TField *field, const QVariant &value)
{
    if (field && field->isNull())
        field->setValue(value);
}

void TDMzARv::SetNewOrderDefaults()
{
    SetDefaultIfNull(AuftraegeVERSUCHSNR, QStringLiteral("***"));
    SetDefaultIfNull(AuftraegeTEILENR, QStringLiteral("B00"));
    SetDefaultIfNull(AuftraegeDATUM, QDate::currentDate());
    SetDefaultIfNull(AuftraegeU_SOLL, 20.0);
    SetDefaultIfNull(AuftraegeI_MAX_POS, 1000.0);
    SetDefaultIfNull(AuftraegeI_MAX_NEG, 1000.0);
    SetDefaultIfNull(AuftraegeT_MAX, 150.0);
    SetDefaultIfNull(AuftraegeT_SOLL, 8.0);
    SetDefaultIfNull(AuftraegeTEMPREGELUNG_AKTIV, 1);
    SetDefaultIfNull(AuftraegeSPEICHERFREQ, 5);
    SetDefaultIfNull(AuftraegeDAUER_NEG, 1000);
    SetDefaultIfNull(AuftraegeDAUER_POS, 1000);
    SetDefaultIfNull(AuftraegeRestlaufzeit, 0.0);
    AuftraegeSTATUS->setValue(StatusNames[0]);
    AuftraegeANZAHLDATENSAETZE->setValue(0);
    for (int i = 1; i <= ChannelCount; ++i)
        Auftraege.fieldByName(QStringLiteral("BT") + IntToStrZero(i, 2))->setValue(QString());
}

void TDMzARv::DeleteMeasurements(qint32 key)
{
    try {
        delMessdaten.setParam(QStringLiteral("Auftragkey"), key);
        delMessdaten.execQuery();
    } catch (const std::exception &e) {
        delMessdaten.close();
        WriteLog(QStringLiteral("DB"), QString::fromStdString(e.what()));
        ShowError(QStringLiteral("Fehler in DELMessdaten"));
    }
}

namespace {

// The delete of one order with its records, straight on the client library in one transaction of its
// own: QtSql starts its transactions without a lock time-out, and the statements' lock watch would
// cancel a delete of a long run that holds nothing. The engine's own lock time-out gives up on a held
// row; a delete that only has many rows to remove runs to its end.
class TOrderDelete
{
public:
    TOrderDelete(isc_db_handle db, TDatabase &trace) : m_db(db), m_trace(trace) {}
    ~TOrderDelete()
    {
        ISC_STATUS_ARRAY status;
        if (m_stmt)
            isc_dsql_free_statement(status, &m_stmt, DSQL_drop);
        if (m_tr)
            isc_rollback_transaction(status, &m_tr);
    }

    enum class TOutcome
    {
        Deleted,
        Refused, // the order is not there or not in a deletable status: reason says why
        Failed   // the database refused a step: reason holds its words
    };

    TOutcome run(qint32 key, const QStringList &allowed, int lockSeconds, QString &reason)
    {
        const QByteArray tpb = TFbCall::writeTpb(lockSeconds, true);
        m_trace.trace(QStringLiteral("Start transaction: DeleteOrder"));
        if (isc_start_transaction(m_status, &m_tr, 1, &m_db, short(tpb.size()), tpb.constData()))
            return failed(reason, lockSeconds);
        // The status as the database holds it now, the row locked: no client can move the order on
        // between this look and the delete.
        QString number, status;
        bool found = false;
        if (!readLocked(key, number, status, found))
            return failed(reason, lockSeconds);
        if (!found) {
            reason =
                QStringLiteral("Der Auftrag ist nicht mehr vorhanden (von einem anderen Programm gelöscht)");
            return TOutcome::Refused;
        }
        const bool deletable = std::any_of(allowed.begin(), allowed.end(),
                                           [&](const QString &s) { return sameLettersAZ(s, status); });
        if (!deletable) {
            reason = QStringLiteral("Der Auftrag %1 hat den Status \"%2\" und kann nicht gelöscht werden")
                         .arg(number, status);
            return TOutcome::Refused;
        }
        if (!exec(QStringLiteral("delete from MESSDATEN where AUFTRAGKEY = ?"), key) ||
            !exec(QStringLiteral("delete from AUFTRAEGE where AUFTRAGKEY = ?"), key))
            return failed(reason, lockSeconds);
        m_trace.trace(QStringLiteral("Commit: DeleteOrder"));
        if (isc_commit_transaction(m_status, &m_tr))
            return failed(reason, lockSeconds);
        m_tr = 0;
        return TOutcome::Deleted;
    }

private:
    TOutcome failed(QString &reason, int lockSeconds)
    {
        QString text = TFbCall::message(m_status, m_db).trimmed();
        if (text.isEmpty())
            text = QStringLiteral("Firebird-Fehler");
        // The engine words a row held through the whole wait as a conflict.
        if (m_status[1] == isc_deadlock || m_status[1] == isc_update_conflict ||
            m_status[1] == isc_lock_conflict)
            text = LockTimeoutText(lockSeconds, text);
        m_trace.trace(QStringLiteral("Error: ") + text);
        reason = text;
        return TOutcome::Failed;
    }

    XSQLDA *keyParam(qint32 key)
    {
        m_key = key;
        m_keyNull = 0;
        m_in.reset(static_cast<XSQLDA *>(std::calloc(1, XSQLDA_LENGTH(1))));
        m_in->version = SQLDA_VERSION1;
        m_in->sqln = m_in->sqld = 1;
        m_in->sqlvar[0].sqltype = SQL_LONG + 1;
        m_in->sqlvar[0].sqllen = sizeof m_key;
        m_in->sqlvar[0].sqldata = reinterpret_cast<char *>(&m_key);
        m_in->sqlvar[0].sqlind = &m_keyNull;
        return m_in.get();
    }

    bool prepare(const QString &sql, XSQLDA *out, qint32 key)
    {
        ISC_STATUS_ARRAY s2;
        if (m_stmt)
            isc_dsql_free_statement(s2, &m_stmt, DSQL_drop);
        m_stmt = 0;
        m_trace.trace(QStringLiteral("Execute: ") + sql + QStringLiteral(" [") + QString::number(key) +
                      QLatin1Char(']'));
        const QByteArray text = sql.toLatin1();
        return !isc_dsql_allocate_statement(m_status, &m_db, &m_stmt) &&
               !isc_dsql_prepare(m_status, &m_tr, &m_stmt, 0, text.constData(), SQL_DIALECT_V6, out);
    }

    bool exec(const QString &sql, qint32 key)
    {
        return prepare(sql, nullptr, key) &&
               !isc_dsql_execute(m_status, &m_tr, &m_stmt, SQLDA_VERSION1, keyParam(key));
    }

    bool readLocked(qint32 key, QString &number, QString &status, bool &found)
    {
        std::unique_ptr<XSQLDA, void (*)(void *)> out(static_cast<XSQLDA *>(std::calloc(1, XSQLDA_LENGTH(2))),
                                                      std::free);
        out->version = SQLDA_VERSION1;
        out->sqln = 2;
        if (!prepare(
                QStringLiteral("select VERSUCHSNR, STATUS from AUFTRAEGE where AUFTRAGKEY = ? with lock"),
                out.get(), key))
            return false;
        char data[2][512] = {};
        short nulls[2] = {};
        for (int i = 0; i < 2; ++i) {
            XSQLVAR &v = out->sqlvar[i];
            // Texts only, of the columns' sizes in any character set of the attachment.
            if ((v.sqltype & ~1) != SQL_VARYING || v.sqllen > 500) {
                m_status[0] = 1;
                m_status[1] = isc_dsql_error;
                m_status[2] = 0;
                return false;
            }
            v.sqldata = data[i];
            v.sqlind = &nulls[i];
        }
        if (isc_dsql_execute(m_status, &m_tr, &m_stmt, SQLDA_VERSION1, keyParam(key)))
            return false;
        const ISC_STATUS fetched = isc_dsql_fetch(m_status, &m_stmt, SQLDA_VERSION1, out.get());
        if (fetched != 0 && fetched != 100)
            return false;
        found = fetched == 0;
        auto text = [&](int i) {
            if (nulls[i] < 0)
                return QString();
            short length = 0;
            std::memcpy(&length, data[i], sizeof length);
            const QByteArray bytes(data[i] + 2, length);
            // The character set of the attachment: 4 is UTF8.
            return (out->sqlvar[i].sqlsubtype & 0xFF) == 4 ? QString::fromUtf8(bytes) : FromCp1252(bytes);
        };
        if (found) {
            number = text(0);
            status = text(1);
            // A select with a lock stays open until its last row is fetched.
            isc_dsql_fetch(m_status, &m_stmt, SQLDA_VERSION1, out.get());
        }
        return true;
    }

    isc_db_handle m_db;
    TDatabase &m_trace;
    isc_tr_handle m_tr = 0;
    isc_stmt_handle m_stmt = 0;
    std::unique_ptr<XSQLDA, void (*)(void *)> m_in{nullptr, std::free};
    ISC_LONG m_key = 0;
    short m_keyNull = 0;
    ISC_STATUS_ARRAY m_status = {};
};

} // namespace

QString TDMzARv::DeleteOrder(qint32 key, const QStringList &allowedStatuses)
{
    QString reason;
    for (int attempt = 0;; ++attempt) {
        try {
            Takolt.requireConnection();
        } catch (const EDatabaseError &e) {
            reason = e.text();
            break;
        }
        const QSqlDatabase db = Takolt.connection();
        const QVariant h = db.driver() ? db.driver()->handle() : QVariant();
        if (!h.isValid()) {
            reason = QStringLiteral("Keine Verbindung zur Datenbank");
            break;
        }
        TOrderDelete::TOutcome outcome;
        {
            TOrderDelete del(*static_cast<const isc_db_handle *>(h.constData()), ZARVDB);
            outcome = del.run(key, allowedStatuses, Takolt.lockTimeout(), reason);
        }
        if (outcome == TOrderDelete::TOutcome::Deleted)
            return QString();
        if (outcome == TOrderDelete::TOutcome::Refused)
            return reason;
        // A server that is back serves the very delete that found it gone; nothing was removed then.
        if (attempt == 0 && Takolt.reconnectIfLost())
            continue;
        break;
    }
    WriteLog(QStringLiteral("DB"), QStringLiteral("Auftrag %1 nicht gelöscht: ").arg(key) + reason);
    return QStringLiteral("Der Auftrag konnte nicht gelöscht werden: ") + reason;
}

void StartDMZARVEngineAhead()
{
    // Whatever fails here fails again in DataModuleCreate, which reports it.
    if (PrepareFirebirdEnvironment())
        StartEngineAhead(
            IniReadString(QStringLiteral("Path"), QStringLiteral("Server name"), defaultDatabaseName()));
}

TDMzARv *CreateDMZARV(QObject *parent, const std::function<void(TDMzARv &)> &setup)
{
    // The module's attachment comes after the engine's start, not beside it.
    WaitForEngineAhead();
    auto *module = new TDMzARv(parent);
    // A module the application owns goes when the event loop ends, not in the application's destructor:
    // there Qt's own clean-up of the SQL connections runs first and detaches them past our guard
    // (ClearErrnoForEngine), and the engine may never return.
    if (parent && parent == QCoreApplication::instance())
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, module,
                         [module] { delete module; });
    if (setup)
        setup(*module);
    try {
        module->DataModuleCreate();
    } catch (const std::exception &e) {
        module->CloseAllDatasets();
        module->ZARVDB.disconnect();
        // At start the box waits until the start's settings are in the file: an unattended station
        // whose database is away would otherwise never write them.
        IniAfterBatch([text = QString::fromStdString(e.what())] { ShowMessageBox(text, TMsgIcon::Warning); });
    }
    return module;
}
