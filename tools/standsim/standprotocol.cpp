/*
 * Takes one command body, checks its arguments, changes the model's state and builds the reply
 * frame in wire units. handleCommand skips leading blanks, takes the first character as the
 * command letter, splits the rest at commas and dispatches to the reply and command methods. These
 * share the order, the status and stand state, the record store with its delivery counter, and the
 * curve queues. "D", "H" and "I" each hand out one queued item per call and remove it. Refusals
 * are frames of the letter, "E" and an error number, mostly ErrorNotReady when the status does not
 * allow the command.
 */
#include "standmodel.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

// The stand's side of the wire: a command read and checked, the state changed through the model, and the
// reply frame built in wire units. The stand's behaviour over time is in standmodel.cpp.

namespace standsim {

namespace {

// Loaded into m_testLeft by commandB.
constexpr double TestMeasurementSeconds = 60.0;
// Used by commandL as the stand time of each planned transfer point.
constexpr double TransferPointSeconds = 5.0;
constexpr int MaxCurvePoints = 400; // the client's curve store holds no more per channel

QByteArray num(qint64 v)
{
    return QByteArray::number(v);
}

// Accepts an optional leading "-" followed by digits only, so "+5", " 5", "" and a lone "-" fail.
// The limit of 18 characters keeps every accepted value, at most 999999999999999999, inside
// qint64.
bool parseNumber(const QByteArray &text, qint64 *value)
{
    if (text.isEmpty() || text.size() > 18)
        return false;
    int i = text.at(0) == '-' ? 1 : 0;
    if (i == text.size())
        return false;
    for (int k = i; k < text.size(); ++k)
        if (text.at(k) < '0' || text.at(k) > '9')
            return false;
    *value = text.toLongLong();
    return true;
}

// Reads the numeric arguments 0..count-1; false when one is missing or not a plain integer.
bool parseNumbers(const QList<QByteArray> &args, int count, QVector<qint64> *out)
{
    // Arguments beyond count are not looked at, so callers check any further arguments themselves.
    if (args.size() < count)
        return false;
    out->resize(count);
    for (int i = 0; i < count; ++i)
        if (!parseNumber(args.at(i), &(*out)[i]))
            return false;
    return true;
}

// "b" and 18 characters; gives the 18 characters.
bool parseMask(const QByteArray &text, QByteArray *mask)
{
    // For example, "b110000000000000000" gives "110000000000000000". Only the length and the "b"
    // are checked here; channelUsed counts any character other than '0' as used.
    if (text.size() != ChannelCount + 1 || text.at(0) != 'b')
        return false;
    *mask = text.mid(1);
    return true;
}

// For example, frame('T', "0") gives "T0#".
QByteArray frame(char letter, const QByteArray &payload)
{
    return QByteArray(1, letter) + payload + '#';
}

QByteArray errorFrame(char letter, int number)
{
    // For example, errorFrame('D', 5) gives "DE5#".
    return QByteArray(1, letter) + 'E' + num(number) + '#';
}

QByteArray ack(char letter)
{
    return frame(letter, "0");
}

} // namespace

// Formats in local time with a two-digit year, always 12 digits.
QByteArray StandModel::stamp(qint64 msecsSinceEpoch)
{
    return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch)
        .toString(QStringLiteral("yyMMddHHmmss"))
        .toLatin1();
}

// Twelve digits carry a two-digit year that is taken as 2000 plus its value; fourteen digits carry
// the full year. The ten digits that follow are month, day, hour, minute and second. Out-of-range
// values such as month 13 or minute 60 fail the QDate and QTime checks. The result is read as
// local time.
bool StandModel::parseStamp(const QByteArray &text, qint64 *msecsSinceEpoch)
{
    if (text.size() != 12 && text.size() != 14)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    const int yearDigits = text.size() - 10;
    int year = text.left(yearDigits).toInt();
    if (yearDigits == 2)
        year += 2000;
    const QByteArray rest = text.mid(yearDigits);
    const QDate date(year, rest.mid(0, 2).toInt(), rest.mid(2, 2).toInt());
    const QTime time(rest.mid(4, 2).toInt(), rest.mid(6, 2).toInt(), rest.mid(8, 2).toInt());
    if (!date.isValid() || !time.isValid())
        return false;
    *msecsSinceEpoch = QDateTime(date, time).toMSecsSinceEpoch();
    return true;
}

// Leading bytes up to and including the space, such as CR or LF left over from the previous frame,
// are skipped. An empty or blank command gives an empty reply, not a frame. Arguments are not
// trimmed, so trailing blanks make numeric parsing fail. An unknown letter is answered with the
// letter and "?".
QByteArray StandModel::handleCommand(const QByteArray &command)
{
    int start = 0;
    while (start < command.size() && uchar(command.at(start)) <= ' ')
        ++start;
    if (start == command.size())
        return {};
    const char letter = command.at(start);
    const QByteArray rest = command.mid(start + 1);
    // An empty rest gives no arguments rather than one empty argument, which the isEmpty checks
    // rely on.
    const QList<QByteArray> args = rest.isEmpty() ? QList<QByteArray>() : rest.split(',');

    switch (letter) {
    case 'Z':
        return replyZ();
    case 'D':
        return replyD();
    case 'H':
        return replyCurve('H', m_tempWaiting);
    case 'I':
        return replyCurve('I', m_transferWaiting);
    case 'T':
        return commandT(args);
    case 'P':
        return commandP(args);
    case 'V':
        return commandV(args);
    case 'F':
        return commandF();
    case 'M':
        return commandM();
    case 'A':
        return commandA();
    case 'B':
        return commandB();
    case 'K':
        return commandK(args);
    case 'L':
        return commandL(args);
    default:
        return frame(letter, "?");
    }
}

QByteArray StandModel::replyZ() const
{
    QList<QByteArray> f;
    f << stamp(clockMs());
    f << num(m_standState) << num(m_status) << num(m_order.key);
    // Remaining times are rounded and never reported below 0.
    f << num(std::max<qint64>(0, std::llround(m_rest1))) << num(std::max<qint64>(0, std::llround(m_rest2)));
    f << num(m_error) << num(m_errorExtra);
    f << (m_standState == StateFault ? "Stoerung" : m_standState == StateRunning ? "Betrieb" : "Standby");
    f << num(m_order.key > 0 ? lastRecordNumber() : 0);
    f << num(qint64(m_tempWaiting.size())) << num(qint64(m_transferWaiting.size()));
    const int target = ovenTarget();
    const int oven = int(std::lround(m_oven * 10.0));
    f << num(target) << num(m_idleTemp) << num(oven);
    // In-band flag: for example, target 600 and an oven at 61.5 °C (615) differ by 15, which is
    // within a band of 20, so the flag is "1".
    f << (std::abs(oven - target) <= m_band ? "1" : "0");
    const auto currents = liveCurrents(true);
    bool group1 = false, group2 = false;
    // Channels 0 to 8 form group 1 and 9 to 17 form group 2. A group's voltage is reported only
    // when one of its channels is used; otherwise the field is "i".
    for (int ch = 0; ch < ChannelCount; ++ch) {
        const bool used = channelUsed(ch);
        (ch < 9 ? group1 : group2) |= used;
        f << (used ? num(currents[ch]) : QByteArray("i"));
    }
    const int u = appliedVoltage();
    f << (group1 ? num(u) : QByteArray("i")) << (group2 ? num(u) : QByteArray("i"));
    // "0" while a run with temperature regulation is active or a temperature curve is being
    // captured, otherwise "1".
    const bool heating = (runActive() && m_order.tempRegulation) || m_status == StatusTempCurve;
    f << (heating ? "0" : "1");
    f << (m_standState == StateFault ? "1000" : "0000");
    return frame('Z', f.join(','));
}

QByteArray StandModel::replyD()
{
    // With no order registered the reply is "D0#", not an error.
    if (m_order.key <= 0)
        return frame('D', "0");
    // Gives the record after the last delivered one, but never one older than the front of the
    // store. For example, with 3 delivered and the front numbered 6, record 6 comes next.
    int next = std::max(m_delivered + 1, m_firstRecord);
    if (next > lastRecordNumber())
        return errorFrame('D', ErrorNoRecord);
    const StandRecord &r = m_records.at(size_t(next - m_firstRecord));
    // Delivery is counted as a revision so that a restart does not hand the same record out twice.
    m_delivered = next;
    changed();
    QList<QByteArray> f;
    // The status field carries an "S" prefix.
    f << num(m_order.key) << num(r.number) << stamp(r.timeMs) << "S" + num(r.status);
    f << num(r.event) << num(r.error) << num(r.extra) << num(r.rest1) << num(r.rest2) << num(r.temp);
    for (qint64 c : r.currents)
        f << num(c);
    f << num(r.u1) << num(r.u2);
    return frame('D', f.join(','));
}

QByteArray StandModel::replyCurve(char letter, std::deque<CurvePoint> &waiting)
{
    if (waiting.empty())
        return errorFrame(letter, ErrorNoRecord);
    // Points leave in the order they were measured, oldest first. Each reply lists A and B
    // interleaved per channel, 36 values, then the end flag.
    const CurvePoint p = waiting.front();
    waiting.pop_front();
    changed();
    QList<QByteArray> f;
    for (int ch = 0; ch < ChannelCount; ++ch)
        f << num(p.a[ch]) << num(p.b[ch]);
    f << (p.last ? "1" : "0");
    return frame(letter, f.join(','));
}

QByteArray StandModel::commandT(const QList<QByteArray> &args)
{
    qint64 t = 0;
    if (args.isEmpty() || !parseStamp(args.at(0), &t))
        return errorFrame('T', ErrorNotReady);
    // clockMs adds this offset to the PC clock. For example, a stamp 90 s ahead of the PC clock
    // stores 90000.
    m_clockOffsetMs = t - QDateTime::currentMSecsSinceEpoch();
    changed();
    return ack('T');
}

QByteArray StandModel::commandP(const QList<QByteArray> &args)
{
    QVector<qint64> v;
    // Fields are idle temperature, switch-off temperature and band. Any further arguments are
    // ignored.
    if (!parseNumbers(args, 3, &v))
        return errorFrame('P', ErrorNotReady);
    m_idleTemp = int(v[0]);
    m_offTemp = int(v[1]);
    // A negative band becomes 0, which makes the in-band flag need an exact match.
    m_band = int(std::max<qint64>(0, v[2]));
    changed();
    return ack('P');
}

QByteArray StandModel::commandV(const QList<QByteArray> &args)
{
    QVector<qint64> v;
    QByteArray mask;
    // Needs 13 integers and the mask as argument 13. The key (0) must be positive and the client's
    // record count (12) must not be negative.
    if (!parseNumbers(args, 13, &v) || args.size() < 14 || !parseMask(args.at(13), &mask) || v[0] <= 0 ||
        v[12] < 0)
        return errorFrame('V', ErrorNotReady);
    // A stand busy with an order (running, stopped or ended) must be logged off first.
    if (m_status > StatusRegistered)
        return errorFrame('V', ErrorNotReady);

    const int key = int(v[0]);
    const int clientCount = int(v[12]);
    // Re-registering the same key keeps the store whenever the client holds no record the stand
    // does not know. The next "D" then gives clientCount + 1, but not less than the front record.
    // For example, a client holding 7 with the front at 10 gets 10 next.
    if (key == m_order.key && clientCount <= lastRecordNumber()) {
        // The same order again: the stand keeps its records and hands out those the client lacks.
        m_delivered = std::max(clientCount, m_firstRecord - 1);
    } else {
        m_records.clear();
        // A new store continues the client's numbering: a client holding 12 records gets record 13
        // next.
        m_baseCount = clientCount;
        m_firstRecord = clientCount + 1;
        m_delivered = clientCount;
        m_started = false;
    }
    m_order.key = key;
    m_order.tSoll = int(v[2]);
    m_order.tempRegulation = v[3] != 0;
    m_order.idleTemp = int(v[4]);
    m_order.tMax = int(v[5]);
    m_order.uSoll = int(v[6]);
    m_order.iMaxPos = v[7];
    m_order.iMaxNeg = v[8];
    m_order.storageSeconds = int(v[9]);
    m_order.mask = mask;
    m_idleTemp = m_order.idleTemp;
    // Negative remaining times from the client are treated as 0.
    m_rest1 = double(std::max<qint64>(0, v[10]));
    m_rest2 = double(std::max<qint64>(0, v[11]));
    m_status = StatusRegistered;
    m_standState = StateStandby;
    m_error = m_errorExtra = 0;
    changed();
    return ack('V');
}

QByteArray StandModel::commandF()
{
    if (m_order.key <= 0)
        return errorFrame('F', ErrorNotReady);
    // Ended and curve captures refuse a start; a run that is already going is simply acknowledged.
    switch (m_status) {
    case StatusPreRun:
    case StatusPositive:
    case StatusNegative:
        return ack('F'); // already running
    case StatusEnded:
    case StatusTempCurve:
    case StatusTransferCurve:
        return errorFrame('F', ErrorNotReady);
    case StatusTest:
        // Leaving the test measurement first means the start event below depends on m_started, not
        // on the test.
        m_status = m_statusBefore; // the run takes over from the test measurement
        break;
    default:
        break;
    }
    bool anyChannel = false;
    for (int ch = 0; ch < ChannelCount; ++ch)
        anyChannel |= channelUsed(ch);
    if (!anyChannel) {
        // Nothing to test: the stand reports the interruption instead of running empty.
        m_recordClockMs = m_started ? std::max(m_recordClockMs, double(clockMs())) : double(clockMs());
        m_started = true;
        m_status = StatusStopped;
        addRecord(EventNoDevices);
        return ack('F');
    }
    // Event 1 on the first start of the order, event 6 on each later one.
    beginRun(m_started ? EventContinue : EventStart);
    return ack('F');
}

QByteArray StandModel::commandM()
{
    // Log-off is refused while anything is measuring. Stopped and ended orders may log off.
    if (runActive() || m_status == StatusTest || m_status == StatusTempCurve ||
        m_status == StatusTransferCurve)
        return errorFrame('M', ErrorNotReady);
    // Idle and switch-off temperature, band and clock offset are kept across a log-off; the order,
    // the records and the curve queues are not.
    m_order = RegisteredOrder();
    m_status = StatusNone;
    m_standState = StateStandby;
    m_started = false;
    m_rest1 = m_rest2 = 0.0;
    m_records.clear();
    m_firstRecord = 1;
    m_baseCount = 0;
    m_delivered = 0;
    m_curvePlan.clear();
    m_tempWaiting.clear();
    m_transferWaiting.clear();
    m_error = m_errorExtra = 0;
    changed();
    return ack('M');
}

QByteArray StandModel::commandA()
{
    // Every path acknowledges and returns the stand to standby with its error cleared, even when
    // nothing was running.
    if (runActive()) {
        m_status = StatusStopped;
        addRecord(EventStopUser);
    } else if (m_status == StatusTest) {
        m_status = m_statusBefore;
    } else if (m_status == StatusTempCurve || m_status == StatusTransferCurve) {
        abortCurve();
    }
    m_standState = StateStandby;
    m_error = m_errorExtra = 0;
    changed();
    return ack('A');
}

QByteArray StandModel::commandB()
{
    // Test measurements start only from registered, stopped or ended, and commandA or commandF
    // return to the remembered status.
    if (m_order.key <= 0 ||
        (m_status != StatusRegistered && m_status != StatusStopped && m_status != StatusEnded))
        return errorFrame('B', ErrorNotReady);
    m_statusBefore = m_status;
    m_status = StatusTest;
    m_standState = StateRunning;
    m_testLeft = TestMeasurementSeconds;
    changed();
    return ack('B');
}

QByteArray StandModel::commandK(const QList<QByteArray> &args)
{
    QVector<qint64> v;
    QByteArray mask;
    // Uses arguments 0 to 5 and the mask at 8. Directions 9 and 10 count as set only when they are
    // exactly "1".
    if (!parseNumbers(args, 8, &v) || args.size() < 11 || !parseMask(args.at(8), &mask))
        return errorFrame('K', ErrorNotReady);
    const bool rising = args.at(9) == "1";
    const bool falling = args.at(10) == "1";
    if (m_order.key <= 0 || v[0] != m_order.key || v[2] <= 0 || (!rising && !falling) ||
        (m_status != StatusRegistered && m_status != StatusStopped && m_status != StatusEnded))
        return errorFrame('K', ErrorNotReady);

    const qint64 lo = std::min(v[1], v[3]);
    const qint64 hi = std::max(v[1], v[3]);
    // The two ends may come in either order. For example, ends 300 and 800 with step 100 give 6
    // points; ends 300 and 550 give 3 points, 300 to 500. The plan is capped at MaxCurvePoints per
    // direction.
    const qint64 count = std::min<qint64>((hi - lo) / v[2] + 1, MaxCurvePoints);
    m_curvePlan.clear();
    // Rising runs from the lower end and falling from the upper end. Each direction marks its own
    // final point as last, so a two-way curve carries the flag twice.
    auto plan = [&](bool up) {
        for (qint64 k = 0; k < count; ++k) {
            CurvePoint p;
            p.target = int(up ? lo + k * v[2] : hi - k * v[2]);
            p.last = k == count - 1;
            m_curvePlan.push_back(p);
        }
    };
    if (rising)
        plan(true);
    if (falling)
        plan(false);
    m_curveMask = mask;
    m_curveCurrentMa = int(v[5]);
    // Each point waits five time constants at its temperature before it is measured.
    m_curvePointSeconds = std::max(10.0, 5.0 * double(v[4]) / 10.0);
    m_curveElapsed = 0.0;
    // Points still waiting from an earlier temperature curve are dropped.
    m_tempWaiting.clear();
    m_statusBefore = m_status;
    m_status = StatusTempCurve;
    m_standState = StateRunning;
    changed();
    return ack('K');
}

QByteArray StandModel::commandL(const QList<QByteArray> &args)
{
    QVector<qint64> v;
    QByteArray mask;
    if (!parseNumbers(args, 5, &v) || args.size() < 6 || !parseMask(args.at(5), &mask))
        return errorFrame('L', ErrorNotReady);
    // The two current ends must not be negative, and may come in either order.
    if (m_order.key <= 0 || v[0] != m_order.key || v[1] < 0 || v[2] < 0 ||
        (m_status != StatusRegistered && m_status != StatusStopped && m_status != StatusEnded))
        return errorFrame('L', ErrorNotReady);

    double lower = double(std::min(v[1], v[2]));
    const double upper = double(std::max(v[1], v[2]));
    const bool logarithmic = v[4] != 0;
    // Steps are kept to 1 to 399, so the plan never exceeds 400 points. For example, 0 steps gives
    // two points, the two ends.
    const qint64 steps = std::clamp<qint64>(v[3], 1, MaxCurvePoints - 1);
    if (logarithmic && lower <= 0.0)
        lower = std::min(1.0, upper); // a log sweep cannot start at 0: begin at 0.01 µA
    m_curvePlan.clear();
    for (qint64 k = 0; k <= steps; ++k) {
        const double f = double(k) / double(steps);
        // Log example: 100 to 10000 in 2 steps gives 100, 1000, 10000. Linear example: 0 to 1000
        // in 4 steps gives 0, 250, 500, 750, 1000. When both ends are 0 the log sweep falls back
        // to the linear formula.
        const double current =
            logarithmic && lower > 0.0 ? lower * std::pow(upper / lower, f) : lower + (upper - lower) * f;
        CurvePoint p;
        p.a.fill(std::llround(current)); // replaced by zero for unused channels at generation
        p.last = k == steps;
        m_curvePlan.push_back(p);
    }
    m_curveMask = mask;
    m_curvePointSeconds = TransferPointSeconds;
    m_curveElapsed = 0.0;
    // Transfer points still waiting from an earlier curve are dropped.
    m_transferWaiting.clear();
    m_statusBefore = m_status;
    m_status = StatusTransferCurve;
    m_standState = StateRunning;
    changed();
    return ack('L');
}

} // namespace standsim
