#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QVector>

#include <array>
#include <deque>

// The stand controller as the client sees it through the wire protocol: one registered order, its run
// through the phases, the records the stand keeps for it and the curve points it captures. No I/O here:
// `handleCommand` takes one command (letter and arguments, without the ";") and gives the reply frame,
// `advance` moves stand time on. Everything is in wire units (0.1 °C, 0.1 V, 0.0001 µA, seconds).
namespace standsim {

constexpr int ChannelCount = 18;

// Order status indices as the client names them.
enum OrderStatus : int
{
    StatusNone = 0,         // "Angelegt": nothing registered
    StatusRegistered = 1,   // "Freigegeben"
    StatusTest = 2,         // "Test aktiv"
    StatusPreRun = 3,       // "Vorlauf aktiv"
    StatusPositive = 4,     // "Versuch Positiv"
    StatusNegative = 5,     // "Versuch Negativ"
    StatusStopped = 6,      // "Versuch gestoppt"
    StatusEnded = 7,        // "Versuch beendet"
    StatusTempCurve = 8,    // "Temperatur-Kennlinie"
    StatusTransferCurve = 9 // "Übertragungs-Kennlinie"
};

enum StandState : int
{
    StateStandby = 0,
    StateRunning = 1,
    StateFault = 3
};

// Event numbers of the stand's records.
enum Event : int
{
    EventNone = 0,
    EventStart = 1,
    EventPreRunEnd = 2,
    EventStopUser = 3,
    EventStopFault = 4,
    EventNoDevices = 5,
    EventContinue = 6,
    EventStorage = 7,
    EventEnd = 8,
    EventPointsChanged = 9,
    EventPreMeasurement = 10,
    EventPostMeasurement = 11
};

// Error numbers the stand itself answers with.
constexpr int ErrorNotReady = 4;
constexpr int ErrorNoRecord = 5;

struct StandRecord
{
    int number = 0;
    qint64 timeMs = 0; // stand clock, ms since the epoch, local time
    int status = 0;
    int event = 0;
    int error = 0;
    int extra = 0;
    qint64 rest1 = 0;                            // s
    qint64 rest2 = 0;                            // s
    int temp = 0;                                // 0.1 °C
    std::array<qint64, ChannelCount> currents{}; // 0.0001 µA
    int u1 = 0;                                  // 0.1 V
    int u2 = 0;                                  // 0.1 V
};

struct RegisteredOrder
{
    int key = 0;
    int tSoll = 0; // 0.1 °C
    bool tempRegulation = false;
    int idleTemp = 250; // 0.1 °C
    int tMax = 0;       // 0.1 °C
    int uSoll = 0;      // 0.1 V
    qint64 iMaxPos = 0; // 0.0001 µA
    qint64 iMaxNeg = 0; // 0.0001 µA
    int storageSeconds = 0;
    QByteArray mask = QByteArray(ChannelCount, '0'); // 18 characters, '0' = channel unused
};

// One point of a curve for every channel: values A and B per channel, and the end-of-curve flag.
struct CurvePoint
{
    std::array<qint64, ChannelCount> a{};
    std::array<qint64, ChannelCount> b{};
    bool last = false;
    int target = 0; // temperature curves: the oven set value of the point, 0.1 °C
};

class StandModel
{
public:
    explicit StandModel(quint32 seed = 1);

    // One command as received, without its ";". Returns the whole reply frame including "#".
    QByteArray handleCommand(const QByteArray &command);

    // Moves the stand on by that many stand seconds (already scaled). Bounded work per call.
    void advance(double standSeconds);

    // Occasional errors: probability per periodic record that it carries a (non-stopping) error.
    void setErrorRate(double probability) { m_errorRate = probability; }
    // Occasional events: probability per periodic record that it reports event 9 instead of event 7.
    void setEventRate(double probability) { m_eventRate = probability; }
    // A stand fault: the running run or capture is interrupted and the stand reports state 3.
    void injectError(int number, int extra);
    void clearError();
    // A record with this event, now (only while an order is registered).
    bool addEventRecord(int event);

    QJsonObject toJson() const;
    bool fromJson(const QJsonObject &json);

    // Changes that must survive a kill at once (records, delivery, order, status) raise the revision;
    // the remaining times and the oven drift only mark the state dirty.
    quint64 revision() const { return m_revision; }
    bool dirty() const { return m_dirty; }
    void clearDirty() { m_dirty = false; }

    int orderKey() const { return m_order.key; }
    int orderStatus() const { return m_status; }
    int standState() const { return m_standState; }
    int lastRecordNumber() const;
    int deliveredRecordNumber() const { return m_delivered; }
    int heldRecords() const { return int(m_records.size()); }
    double ovenTemp() const { return m_oven; }
    qint64 rest1() const { return qint64(m_rest1); }
    qint64 rest2() const { return qint64(m_rest2); }
    int tempPointsWaiting() const { return int(m_tempWaiting.size()); }
    int transferPointsWaiting() const { return int(m_transferWaiting.size()); }
    const RegisteredOrder &order() const { return m_order; }
    QString summary() const;

    // The controller clock as shown in the Z reply: the PC clock moved by the last "T".
    qint64 clockMs() const;

    static QByteArray stamp(qint64 msecsSinceEpoch);
    static bool parseStamp(const QByteArray &text, qint64 *msecsSinceEpoch);

private:
    QByteArray replyZ() const;
    QByteArray replyD();
    QByteArray replyCurve(char letter, std::deque<CurvePoint> &waiting);
    QByteArray commandV(const QList<QByteArray> &args);
    QByteArray commandF();
    QByteArray commandM();
    QByteArray commandA();
    QByteArray commandB();
    QByteArray commandK(const QList<QByteArray> &args);
    QByteArray commandL(const QList<QByteArray> &args);
    QByteArray commandP(const QList<QByteArray> &args);
    QByteArray commandT(const QList<QByteArray> &args);

    void step(double h);
    void addRecord(int event, int error = 0, int extra = 0);
    void changed()
    {
        ++m_revision;
        m_dirty = true;
    }
    bool channelUsed(int channel) const { return m_order.key > 0 && m_order.mask.at(channel) != '0'; }
    int appliedVoltage() const; // 0.1 V, signed
    qint64 leakage(int channel, double noise) const;
    std::array<qint64, ChannelCount> liveCurrents(bool withNoise) const;
    int ovenTarget() const; // 0.1 °C
    bool runActive() const;
    void beginRun(int event);
    void abortCurve();
    void finishCurve();
    void generateCurvePoint();

    mutable QRandomGenerator m_rng;
    quint32 m_seed;
    double m_errorRate = 0.0;
    double m_eventRate = 0.0;

    RegisteredOrder m_order;
    int m_status = StatusNone;
    int m_standState = StateStandby;
    int m_statusBefore = StatusNone; // status to return to after a test measurement or a capture
    bool m_started = false;          // the registered order has been started at least once
    double m_rest1 = 0.0;            // s
    double m_rest2 = 0.0;            // s
    double m_sinceRecord = 0.0;      // s since the last periodic record
    double m_testLeft = 0.0;         // s of the running test measurement
    double m_oven = 25.0;            // °C
    int m_idleTemp = 250;            // 0.1 °C, from P and V
    int m_offTemp = 400;             // 0.1 °C, from P
    int m_band = 20;                 // 0.1 K, from P
    int m_error = 0;
    int m_errorExtra = 0;
    qint64 m_clockOffsetMs = 0; // T command: controller clock minus PC clock
    double m_recordClockMs = 0; // stand time of the run (scaled), stamps the records

    std::deque<StandRecord> m_records; // the stand's record store for the order, oldest first
    int m_firstRecord = 1;             // number of m_records.front()
    int m_baseCount = 0;               // records the client had stored when it registered the order
    int m_delivered = 0;               // number of the last record given out with "D"

    // Curve capture: points still to be measured, and measured points waiting for "H;" / "I;".
    std::deque<CurvePoint> m_curvePlan;
    std::deque<CurvePoint> m_tempWaiting;
    std::deque<CurvePoint> m_transferWaiting;
    double m_curvePointSeconds = 0.0; // stand seconds each planned point takes
    double m_curveElapsed = 0.0;
    QByteArray m_curveMask = QByteArray(ChannelCount, '0');
    int m_curveCurrentMa = 0; // measuring current of a temperature curve

    quint64 m_revision = 0;
    bool m_dirty = false;
};

} // namespace standsim
