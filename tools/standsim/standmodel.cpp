/*
 * advance() moves the model forward in stand seconds by cutting the span into steps. step() moves
 * the oven toward ovenTarget() and drives the status machine through test measurements,
 * temperature or transfer curves, and a run's pre-run, positive, negative and ended phases.
 * addRecord() appends records numbered on from m_firstRecord and drops old ones from the front
 * once they are delivered far enough back or the store is full. Curve points are taken from
 * m_curvePlan into one waiting queue per curve kind. toJson() and fromJson() save and restore the
 * whole state, and fromJson() refuses another version or a gap in the record numbers.
 */
#include "standmodel.h"

#include <QDateTime>
#include <QJsonArray>

#include <algorithm>
#include <cmath>

// The stand over time: the oven, the phases of a run, the records it keeps, the curve points it measures,
// its faults, and its state kept in a file across a restart. What goes over the wire is in standprotocol.cpp.

namespace standsim {

namespace {

// The oven follows its set value at this rate; a pre-run from 25 °C to 150 °C thus takes about an hour.
constexpr double OvenRatePerSecond = 2.0 / 60.0; // °C/s
// A step is also cut to the storage interval in advance(), so that no step spans more than one
// storage interval.
constexpr double MaxStep = 10.0;                 // s of stand time per simulation step
// Caps the work of one advance() call; past it, steps grow longer instead of more numerous.
constexpr int MaxStepsPerAdvance = 200000;
// Records the client has fetched are kept this long (a re-registration may ask for them again) ...
constexpr int KeptDeliveredRecords = 1000;
// ... and the stand's memory is finite: past this the oldest records go, fetched or not.
constexpr size_t MaxHeldRecords = 100000;

// The error numbers a random fault draws from, each with equal chance.
const int RandomErrors[] = {2, 3, 4, 11, 13, 14};

QJsonArray int64Array(const std::array<qint64, ChannelCount> &values)
{
    QJsonArray a;
    for (qint64 v : values)
        a.append(double(v));
    return a;
}

void readInt64Array(const QJsonArray &a, std::array<qint64, ChannelCount> *values)
{
    for (int i = 0; i < ChannelCount; ++i)
        (*values)[i] = i < a.size() ? qint64(a.at(i).toDouble()) : 0;
}

QJsonArray pointsToJson(const std::deque<CurvePoint> &points)
{
    QJsonArray list;
    for (const CurvePoint &p : points) {
        QJsonObject o;
        o[QStringLiteral("a")] = int64Array(p.a);
        o[QStringLiteral("b")] = int64Array(p.b);
        o[QStringLiteral("last")] = p.last;
        o[QStringLiteral("target")] = p.target;
        list.append(o);
    }
    return list;
}

std::deque<CurvePoint> pointsFromJson(const QJsonArray &list)
{
    std::deque<CurvePoint> points;
    for (const QJsonValue &v : list) {
        const QJsonObject o = v.toObject();
        CurvePoint p;
        readInt64Array(o.value(QStringLiteral("a")).toArray(), &p.a);
        readInt64Array(o.value(QStringLiteral("b")).toArray(), &p.b);
        p.last = o.value(QStringLiteral("last")).toBool();
        p.target = o.value(QStringLiteral("target")).toInt();
        points.push_back(p);
    }
    return points;
}

} // namespace

StandModel::StandModel(quint32 seed) : m_rng(seed), m_seed(seed)
{
    // The record clock starts at wall-clock time and from then on moves only in stand time (see
    // step).
    m_recordClockMs = double(QDateTime::currentMSecsSinceEpoch());
}

qint64 StandModel::clockMs() const
{
    return QDateTime::currentMSecsSinceEpoch() + m_clockOffsetMs;
}

int StandModel::lastRecordNumber() const
{
    // With an empty store this is m_firstRecord - 1; for example, firstRecord 1 gives 0, so the
    // next record gets number 1.
    return m_firstRecord + int(m_records.size()) - 1;
}

int StandModel::appliedVoltage() const
{
    // Without an order (key <= 0), no voltage is applied.
    if (m_order.key <= 0)
        return 0;
    switch (m_status) {
    case StatusTest:
    case StatusPositive:
        return m_order.uSoll;
    case StatusNegative:
        return -m_order.uSoll;
    default:
        return 0;
    }
}

// Reverse current of a device under test voltage: small, doubling every 10 K, a little different per
// channel, with a couple of percent of noise.
qint64 StandModel::leakage(int channel, double noise) const
{
    const int u = appliedVoltage();
    if (u == 0 || !channelUsed(channel))
        return 0;
    // Bounded so that an absurd set temperature cannot push the value out of the wire's integer range.
    const double doublings = std::clamp((m_oven - 25.0) / 10.0, -20.0, 30.0);
    const double microAmps = (0.004 + 0.0007 * channel) * std::pow(2.0, doublings) * (1.0 + noise);
    const qint64 wire = std::llround(microAmps * 10000.0);
    return u > 0 ? wire : -wire;
}

std::array<qint64, ChannelCount> StandModel::liveCurrents(bool withNoise) const
{
    std::array<qint64, ChannelCount> values{};
    for (int ch = 0; ch < ChannelCount; ++ch)
        values[ch] = leakage(ch, withNoise ? (m_rng.generateDouble() - 0.5) * 0.04 : 0.0);
    return values;
}

bool StandModel::runActive() const
{
    return m_status == StatusPreRun || m_status == StatusPositive || m_status == StatusNegative;
}

int StandModel::ovenTarget() const
{
    // Targets are in tenths of a degree, since step() divides them by 10 before comparing with
    // m_oven.
    if (m_status == StatusTempCurve && !m_curvePlan.empty())
        return m_curvePlan.front().target;
    if (runActive() && m_order.tempRegulation)
        return m_order.tSoll;
    return m_idleTemp;
}

void StandModel::beginRun(int event)
{
    m_status = StatusPreRun;
    m_standState = StateRunning;
    m_error = m_errorExtra = 0;
    m_sinceRecord = 0.0;
    // A fresh run starts at the controller's clock; a continued one never goes back in time.
    m_recordClockMs = m_started ? std::max(m_recordClockMs, double(clockMs())) : double(clockMs());
    m_started = true;
    addRecord(event);
}

void StandModel::abortCurve()
{
    m_curvePlan.clear();
    // The client closes a curve only on a point marked as the last one.
    std::deque<CurvePoint> &waiting = m_status == StatusTempCurve ? m_tempWaiting : m_transferWaiting;
    if (!waiting.empty())
        waiting.back().last = true;
    m_status = m_statusBefore;
    m_curveElapsed = 0.0;
}

void StandModel::generateCurvePoint()
{
    CurvePoint p = m_curvePlan.front();
    m_curvePlan.pop_front();
    CurvePoint out;
    out.last = p.last;
    out.target = p.target;
    for (int ch = 0; ch < ChannelCount; ++ch) {
        // A channel marked '0' in the curve mask is skipped and keeps out's initial values.
        if (m_curveMask.at(ch) == '0')
            continue;
        const double noise = m_rng.generateDouble() - 0.5;
        if (m_status == StatusTempCurve) {
            // Forward voltage of the body diode at the measuring current: about -2 mV/K.
            const double temp = m_oven + noise * 0.2;
            // Example at 25 °C for channel 0, with no current and no noise: 650 mV, stored as b =
            // 6500 and a = 250.
            const double mv = 650.0 - 2.1 * (temp - 25.0) + 4.0 * ch + 0.05 * m_curveCurrentMa + noise;
            out.a[ch] = std::lround(temp * 10.0);
            out.b[ch] = std::llround(mv * 10.0);
        } else {
            // Gate threshold: the gate voltage that lets the device conduct the sweep current.
            const double microAmps = std::max(0.01, double(p.a[ch]) / 100.0);
            const double mv =
                4800.0 + 25.0 * ch + 180.0 * std::log10(microAmps) - 5.0 * (m_oven - 25.0) + noise;
            out.a[ch] = p.a[ch];
            out.b[ch] = std::llround(mv * 10.0);
        }
    }
    (m_status == StatusTempCurve ? m_tempWaiting : m_transferWaiting).push_back(out);
    changed();
    // The point just made emptied the plan, so the curve ends here.
    if (m_curvePlan.empty())
        finishCurve();
}

void StandModel::finishCurve()
{
    m_status = m_statusBefore;
    m_standState = StateStandby;
    m_curveElapsed = 0.0;
    changed();
}

void StandModel::addRecord(int event, int error, int extra)
{
    StandRecord r;
    // Numbers run on without a gap from the last held record, which fromJson relies on.
    r.number = lastRecordNumber() + 1;
    r.timeMs = qint64(m_recordClockMs);
    r.status = m_status;
    r.event = event;
    r.error = error;
    r.extra = extra;
    // The remaining times are rounded to whole seconds and never go below 0.
    r.rest1 = std::max<qint64>(0, std::llround(m_rest1));
    r.rest2 = std::max<qint64>(0, std::llround(m_rest2));
    // Temperature in tenths of a degree, with up to ±0.1 °C of noise.
    r.temp = int(std::lround((m_oven + (m_rng.generateDouble() - 0.5) * 0.2) * 10.0));
    r.currents = liveCurrents(true);
    const int u = appliedVoltage();
    bool group1 = false, group2 = false;
    for (int ch = 0; ch < ChannelCount; ++ch)
        (ch < 9 ? group1 : group2) |= channelUsed(ch);
    r.u1 = group1 ? u : 0;
    r.u2 = group2 ? u : 0;
    m_records.push_back(r);
    // Drops from the front while the store is over MaxHeldRecords, or while the first record lies
    // KeptDeliveredRecords or more behind the delivered one. With delivered = 1500, records up to
    // 500 go and firstRecord becomes 501.
    while (!m_records.empty() &&
           (m_records.size() > MaxHeldRecords || m_firstRecord <= m_delivered - KeptDeliveredRecords)) {
        m_records.pop_front();
        ++m_firstRecord;
    }
    changed();
}

void StandModel::step(double h)
{
    // The records carry stand time: it runs (scaled) while the stand works, so their stamps lie one
    // storage interval apart whatever the time scale.
    if (m_status != StatusNone && m_status != StatusRegistered)
        m_recordClockMs += h * 1000.0;
    const double target = ovenTarget() / 10.0;
    const double move = OvenRatePerSecond * h;
    // The oven moves at most OvenRatePerSecond * h toward its target; a 10 s step moves it by up
    // to about 0.33 °C.
    m_oven += std::clamp(target - m_oven, -move, move);

    if (m_status == StatusTest) {
        m_testLeft -= h;
        // When the test time runs out, a record is written: post-measurement if a run has already
        // started, pre-measurement otherwise.
        if (m_testLeft <= 0.0) {
            addRecord(m_started ? EventPostMeasurement : EventPreMeasurement);
            m_status = m_statusBefore;
            m_standState = StateStandby;
            changed();
        }
        return;
    }
    if (m_status == StatusTempCurve) {
        // The dwell time counts only while the oven is within 0.5 °C (5 tenths) of the point's
        // target. Leaving that band starts the dwell over.
        if (!m_curvePlan.empty() && std::abs(m_oven * 10.0 - m_curvePlan.front().target) <= 5.0) {
            m_curveElapsed += h;
            if (m_curveElapsed >= m_curvePointSeconds) {
                m_curveElapsed = 0.0;
                generateCurvePoint();
            }
        } else {
            m_curveElapsed = 0.0;
        }
        return;
    }
    if (m_status == StatusTransferCurve) {
        m_curveElapsed += h;
        // A transfer curve does not wait for temperature; a point is made whenever the dwell time
        // has passed.
        if (m_curveElapsed >= m_curvePointSeconds && !m_curvePlan.empty()) {
            m_curveElapsed = 0.0;
            generateCurvePoint();
        }
        return;
    }
    // Ended, stopped and the idle statuses do nothing more in a step.
    if (!runActive())
        return;

    if (m_status == StatusPositive)
        m_rest1 = std::max(0.0, m_rest1 - h);
    else if (m_status == StatusNegative)
        m_rest2 = std::max(0.0, m_rest2 - h);

    m_sinceRecord += h;
    // A step never spans more than one storage interval (see advance), so one record per step suffices.
    if (m_order.storageSeconds > 0 && m_sinceRecord >= m_order.storageSeconds) {
        // fmod keeps the overshoot; with storage 60 s and 65 s elapsed, 5 s carry over to the next
        // interval.
        m_sinceRecord = std::fmod(m_sinceRecord, double(m_order.storageSeconds));
        // In the fault state, the injected error stays in the records instead of being replaced by
        // random errors.
        if (m_standState != StateFault) {
            m_error = m_errorExtra = 0;
            if (m_errorRate > 0.0 && m_rng.generateDouble() < m_errorRate) {
                m_error = RandomErrors[m_rng.bounded(int(std::size(RandomErrors)))];
                m_errorExtra = int(m_rng.bounded(200));
            }
        }
        const bool pointsChanged = m_eventRate > 0.0 && m_rng.generateDouble() < m_eventRate;
        addRecord(pointsChanged ? EventPointsChanged : EventStorage, m_error, m_errorExtra);
    }

    if (m_status == StatusPreRun &&
        (!m_order.tempRegulation || std::abs(m_oven * 10.0 - m_order.tSoll) <= std::max(m_band, 1))) {
        m_status = m_rest1 > 0.0 ? StatusPositive : m_rest2 > 0.0 ? StatusNegative : StatusEnded;
        addRecord(EventPreRunEnd);
    }
    // These checks are chained, so one step can go from positive to negative to ended.
    if (m_status == StatusPositive && m_rest1 <= 0.0)
        m_status = m_rest2 > 0.0 ? StatusNegative : StatusEnded;
    if (m_status == StatusNegative && m_rest2 <= 0.0)
        m_status = StatusEnded;
    if (m_status == StatusEnded) {
        m_standState = StateStandby;
        // Ended is not runActive, so later steps return early and this end record is written once.
        addRecord(EventEnd);
    }
}

void StandModel::advance(double standSeconds)
{
    // The negated test also rejects NaN.
    if (!(standSeconds > 0.0))
        return;
    double h = MaxStep;
    if (m_order.storageSeconds > 0)
        h = std::min(h, double(m_order.storageSeconds));
    // Example: 4,000,000 s at h = 10 needs 400000 steps, over the cap, so h becomes 20 s.
    if (standSeconds / h > MaxStepsPerAdvance)
        h = standSeconds / MaxStepsPerAdvance;
    double left = standSeconds;
    for (int i = 0; i < MaxStepsPerAdvance && left > 0.0; ++i) {
        const double dt = std::min(h, left);
        step(dt);
        left -= dt;
    }
    // Marks the state as changed since the last load; fromJson clears the mark.
    m_dirty = true;
}

void StandModel::injectError(int number, int extra)
{
    m_error = number;
    m_errorExtra = extra;
    if (runActive()) {
        // A running run stops with a stop-fault record carrying the error.
        m_status = StatusStopped;
        addRecord(EventStopFault, number, extra);
    } else if (m_status == StatusTest) {
        // A test measurement is abandoned without a record.
        m_status = m_statusBefore;
    } else if (m_status == StatusTempCurve || m_status == StatusTransferCurve) {
        abortCurve();
    }
    m_standState = StateFault;
    changed();
}

void StandModel::clearError()
{
    m_error = m_errorExtra = 0;
    // Only the fault state is left; the status is not touched.
    if (m_standState == StateFault)
        m_standState = StateStandby;
    changed();
}

bool StandModel::addEventRecord(int event)
{
    // Without an order there is no record store to add to.
    if (m_order.key <= 0)
        return false;
    addRecord(event);
    return true;
}

QString StandModel::summary() const
{
    // records reads 0 while there is no order.
    return QStringLiteral("key=%1 status=%2 state=%3 records=%4 delivered=%5 rest1=%6 rest2=%7 oven=%8 "
                          "temp_waiting=%9 transfer_waiting=%10 error=%11")
        .arg(m_order.key)
        .arg(m_status)
        .arg(m_standState)
        .arg(m_order.key > 0 ? lastRecordNumber() : 0)
        .arg(m_delivered)
        .arg(qint64(std::llround(m_rest1)))
        .arg(qint64(std::llround(m_rest2)))
        .arg(m_oven, 0, 'f', 1)
        .arg(m_tempWaiting.size())
        .arg(m_transferWaiting.size())
        .arg(m_error);
}

QJsonObject StandModel::toJson() const
{
    QJsonObject o;
    o[QStringLiteral("version")] = 1;
    QJsonObject order;
    order[QStringLiteral("key")] = m_order.key;
    order[QStringLiteral("tSoll")] = m_order.tSoll;
    order[QStringLiteral("tempRegulation")] = m_order.tempRegulation;
    order[QStringLiteral("idleTemp")] = m_order.idleTemp;
    order[QStringLiteral("tMax")] = m_order.tMax;
    order[QStringLiteral("uSoll")] = m_order.uSoll;
    // 64-bit currents are stored as doubles.
    order[QStringLiteral("iMaxPos")] = double(m_order.iMaxPos);
    order[QStringLiteral("iMaxNeg")] = double(m_order.iMaxNeg);
    order[QStringLiteral("storageSeconds")] = m_order.storageSeconds;
    order[QStringLiteral("mask")] = QString::fromLatin1(m_order.mask);
    o[QStringLiteral("order")] = order;
    o[QStringLiteral("status")] = m_status;
    o[QStringLiteral("standState")] = m_standState;
    o[QStringLiteral("statusBefore")] = m_statusBefore;
    o[QStringLiteral("started")] = m_started;
    o[QStringLiteral("rest1")] = m_rest1;
    o[QStringLiteral("rest2")] = m_rest2;
    o[QStringLiteral("sinceRecord")] = m_sinceRecord;
    o[QStringLiteral("testLeft")] = m_testLeft;
    o[QStringLiteral("oven")] = m_oven;
    o[QStringLiteral("idleTemp")] = m_idleTemp;
    o[QStringLiteral("offTemp")] = m_offTemp;
    o[QStringLiteral("band")] = m_band;
    o[QStringLiteral("error")] = m_error;
    o[QStringLiteral("errorExtra")] = m_errorExtra;
    o[QStringLiteral("clockOffsetMs")] = double(m_clockOffsetMs);
    o[QStringLiteral("recordClockMs")] = m_recordClockMs;
    o[QStringLiteral("firstRecord")] = m_firstRecord;
    o[QStringLiteral("baseCount")] = m_baseCount;
    o[QStringLiteral("delivered")] = m_delivered;
    QJsonArray records;
    for (const StandRecord &r : m_records) {
        // Each record is a fixed-order array of 11 scalars followed by one current per channel;
        // fromJson reads the same positions.
        QJsonArray a{r.number,        double(r.timeMs), r.status, r.event, r.error, r.extra,
                     double(r.rest1), double(r.rest2),  r.temp,   r.u1,    r.u2};
        for (qint64 c : r.currents)
            a.append(double(c));
        records.append(a);
    }
    o[QStringLiteral("records")] = records;
    o[QStringLiteral("curvePlan")] = pointsToJson(m_curvePlan);
    o[QStringLiteral("tempWaiting")] = pointsToJson(m_tempWaiting);
    o[QStringLiteral("transferWaiting")] = pointsToJson(m_transferWaiting);
    o[QStringLiteral("curvePointSeconds")] = m_curvePointSeconds;
    o[QStringLiteral("curveElapsed")] = m_curveElapsed;
    o[QStringLiteral("curveMask")] = QString::fromLatin1(m_curveMask);
    o[QStringLiteral("curveCurrentMa")] = m_curveCurrentMa;
    return o;
}

bool StandModel::fromJson(const QJsonObject &o)
{
    // Only version 1 is accepted, matching what toJson writes.
    if (o.value(QStringLiteral("version")).toInt() != 1)
        return false;
    auto maskOf = [](const QJsonValue &v) {
        const QByteArray m = v.toString().toLatin1();
        // A mask of the wrong length becomes all '0', so no channel counts as used.
        return m.size() == ChannelCount ? m : QByteArray(ChannelCount, '0');
    };
    const QJsonObject order = o.value(QStringLiteral("order")).toObject();
    m_order.key = order.value(QStringLiteral("key")).toInt();
    m_order.tSoll = order.value(QStringLiteral("tSoll")).toInt();
    m_order.tempRegulation = order.value(QStringLiteral("tempRegulation")).toBool();
    m_order.idleTemp = order.value(QStringLiteral("idleTemp")).toInt(250);
    m_order.tMax = order.value(QStringLiteral("tMax")).toInt();
    m_order.uSoll = order.value(QStringLiteral("uSoll")).toInt();
    m_order.iMaxPos = qint64(order.value(QStringLiteral("iMaxPos")).toDouble());
    m_order.iMaxNeg = qint64(order.value(QStringLiteral("iMaxNeg")).toDouble());
    m_order.storageSeconds = order.value(QStringLiteral("storageSeconds")).toInt();
    m_order.mask = maskOf(order.value(QStringLiteral("mask")));
    // Status numbers are clamped into 0..9.
    m_status = std::clamp(o.value(QStringLiteral("status")).toInt(), 0, 9);
    m_standState = o.value(QStringLiteral("standState")).toInt();
    m_statusBefore = std::clamp(o.value(QStringLiteral("statusBefore")).toInt(), 0, 9);
    m_started = o.value(QStringLiteral("started")).toBool();
    m_rest1 = o.value(QStringLiteral("rest1")).toDouble();
    m_rest2 = o.value(QStringLiteral("rest2")).toDouble();
    m_sinceRecord = o.value(QStringLiteral("sinceRecord")).toDouble();
    m_testLeft = o.value(QStringLiteral("testLeft")).toDouble();
    m_oven = o.value(QStringLiteral("oven")).toDouble(25.0);
    m_idleTemp = o.value(QStringLiteral("idleTemp")).toInt(250);
    m_offTemp = o.value(QStringLiteral("offTemp")).toInt(400);
    m_band = o.value(QStringLiteral("band")).toInt(20);
    m_error = o.value(QStringLiteral("error")).toInt();
    m_errorExtra = o.value(QStringLiteral("errorExtra")).toInt();
    m_clockOffsetMs = qint64(o.value(QStringLiteral("clockOffsetMs")).toDouble());
    // The restored clock never goes behind the wall time set in the constructor.
    m_recordClockMs = std::max(o.value(QStringLiteral("recordClockMs")).toDouble(), m_recordClockMs);
    // firstRecord is at least 1.
    m_firstRecord = std::max(1, o.value(QStringLiteral("firstRecord")).toInt(1));
    m_baseCount = o.value(QStringLiteral("baseCount")).toInt();
    m_records.clear();
    for (const QJsonValue &v : o.value(QStringLiteral("records")).toArray()) {
        const QJsonArray a = v.toArray();
        // A record shorter than 11 scalars plus the channel currents rejects the whole file.
        if (a.size() < 11 + ChannelCount)
            return false;
        StandRecord r;
        r.number = a.at(0).toInt();
        r.timeMs = qint64(a.at(1).toDouble());
        r.status = a.at(2).toInt();
        r.event = a.at(3).toInt();
        r.error = a.at(4).toInt();
        r.extra = a.at(5).toInt();
        r.rest1 = qint64(a.at(6).toDouble());
        r.rest2 = qint64(a.at(7).toDouble());
        r.temp = a.at(8).toInt();
        r.u1 = a.at(9).toInt();
        r.u2 = a.at(10).toInt();
        for (int ch = 0; ch < ChannelCount; ++ch)
            r.currents[ch] = qint64(a.at(11 + ch).toDouble());
        // For example, with firstRecord 5 the stored numbers must run 5, 6, 7 and so on.
        if (r.number != m_firstRecord + int(m_records.size()))
            return false; // the store must be gapless
        m_records.push_back(r);
    }
    // The delivered count is clamped into 0..lastRecordNumber(), so it never lies past the newest
    // held record.
    m_delivered = std::clamp(o.value(QStringLiteral("delivered")).toInt(), 0, lastRecordNumber());
    m_curvePlan = pointsFromJson(o.value(QStringLiteral("curvePlan")).toArray());
    m_tempWaiting = pointsFromJson(o.value(QStringLiteral("tempWaiting")).toArray());
    m_transferWaiting = pointsFromJson(o.value(QStringLiteral("transferWaiting")).toArray());
    m_curvePointSeconds = o.value(QStringLiteral("curvePointSeconds")).toDouble();
    m_curveElapsed = o.value(QStringLiteral("curveElapsed")).toDouble();
    m_curveMask = maskOf(o.value(QStringLiteral("curveMask")));
    m_curveCurrentMa = o.value(QStringLiteral("curveCurrentMa")).toInt();
    // A new seed per restart keeps the noise from repeating the values of the first life.
    m_rng.seed(m_seed ^ quint32(lastRecordNumber() * 2654435761u));
    // A freshly loaded state matches its file, so it does not count as changed.
    m_dirty = false;
    return true;
}

} // namespace standsim
