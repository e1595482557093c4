#include "standconnection.h"

#include "errguard.h"
#include "measurementrecorder.h"
#include "orderrecords.h"
#include "standcommands.h"
#include "standhooks.h"
#include "xrinit.h"
#include "xrlib_ini.h"
#include "xrlib_log.h"
#include "xrlib_str.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QScopedValueRollback>

#include <chrono>
#include <exception>
#include <stdexcept>

namespace {

const QString kSection = QStringLiteral("ZARVClient");

// A Z reply whose channel field is neither a number nor "i" ends its handling there.
class EReplyError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

QString safeMid(const QString &text, qsizetype pos, qsizetype len)
{
    if (pos < 0) {
        len += pos;
        pos = 0;
    }
    if (len <= 0 || pos >= text.size())
        return QString();
    return text.mid(pos, len);
}

} // namespace

TConnectionSettings TConnectionSettings::ReadFromIni()
{
    TConnectionSettings s;
    s.StatusFrequenz = IniReadInteger(kSection, QStringLiteral("StatusFrequenz"), s.StatusFrequenz);
    s.Timeout = IniReadInteger(kSection, QStringLiteral("Timeout"), s.Timeout);
    s.Ruhetemp = IniReadInteger(kSection, QStringLiteral("Ruhetemp"), s.Ruhetemp);
    s.Abschalttemp = IniReadInteger(kSection, QStringLiteral("Abschalttemp"), s.Abschalttemp);
    s.Reconnect_after = IniReadInteger(kSection, QStringLiteral("Reconnect_after"), s.Reconnect_after);
    s.Temp_Band = IniReadFloat(kSection, QStringLiteral("Temp_Band"), s.Temp_Band);
    s.IPAdresse = IniReadString(kSection, QStringLiteral("IPAdresse"), s.IPAdresse);
    s.Port = IniReadString(kSection, QStringLiteral("Port"), s.Port);
    return s;
}

TStandConnection::TStandConnection(TStandHooks &hooks, TMeasurementRecorder &recorder, QObject *parent)
    : QObject(parent), m_hooks(hooks), m_recorder(recorder)
{
    m_connTimer.setSingleShot(true);
    m_connTimer.setInterval(5000);
    connect(&m_connTimer, &QTimer::timeout, this,
            [this] { SwallowErrors("ConnTimerTimer", [this] { ConnTimerTimer(); }); });
    // Socket events are window messages: nothing may escape into the event loop.
    connect(&m_socket, &TTcpClient::dataAvailable, this, [this] { fndsocketDataAvailable(); });
    connect(&m_socket, &TTcpClient::connected, this,
            [this] { SwallowErrors("fndsocketConnected", [this] { fndsocketConnected(); }); });
    connect(&m_socket, &TTcpClient::closed, this,
            [this] { SwallowErrors("fndsocketClose", [this] { fndsocketClose(); }); });
    connect(&m_socket, &TTcpClient::log, this, [this](const QString &message) {
        SwallowErrors("fndsocketLog", [&, this] { fndsocketLog(message); });
    });
    connect(&m_socket, &TTcpClient::stateChange, this, [this](int o, int n) {
        SwallowErrors("fndsocketStateChange", [&, this] { fndsocketStateChange(o, n); });
    });
    connect(&m_socket, &TTcpClient::connectFailed, this,
            [this] { SwallowErrors("fndsocketConnectFailed", [this] { fndsocketConnectFailed(); }); });
    connect(&m_socket, &TTcpClient::socketStateChange, this, [this](int o, int n) {
        SwallowErrors("fndsocketSocketStateChange", [&, this] { fndsocketSocketStateChange(o, n); });
    });
    LastActivityTicks = Ticks();
}

TStandConnection::~TStandConnection() = default;

qint64 TStandConnection::Ticks()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void TStandConnection::applySettings(const TConnectionSettings &settings)
{
    m_settings = settings;
    m_socket.setHost(settings.IPAdresse);
    m_socket.setPort(settings.Port);
}

void TStandConnection::start(int firstTickMs)
{
    m_connTimer.setInterval(firstTickMs);
    enableConnTimer();
}

void TStandConnection::enableConnTimer()
{
    // Enabling a running timer changes nothing; enabling a stopped one starts a full interval.
    if (!m_connTimer.isActive())
        m_connTimer.start();
}

bool TStandConnection::IsConnected() const { return m_socket.hasSocket() && m_socket.socketConnected(); }

void TStandConnection::AwaitRecordInFlight()
{
    m_connTimer.stop();
    QElapsedTimer waited;
    waited.start();
    while (!ProgramClosing && Busy && ExpectedLetter == QLatin1Char('D') && IsConnected() &&
           waited.elapsed() < m_settings.Timeout)
        waitStep(10);
}

bool TStandConnection::SendRaw(const QString &text)
{
    if (ProgramClosing || !IsConnected())
        return false;
    try {
        if (ExpectedLetter.isNull())
            dropUnasked();
        m_socket.write(text);
        m_hooks.AddLogLine(3, CutLogText(text, LoggedTextChars));
        ExpectedLetter = text.isEmpty() ? QChar() : text.at(0);
        return true;
    } catch (...) {
        NoteSwallowedError("SendRaw");
        return false;
    }
}

void TStandConnection::dropUnasked()
{
    // The reply to the command about to go out begins at its letter. What waits in the buffer now came
    // while no command was outstanding (or behind the last reply): no reply to anything, and taken as the
    // next one it would be a stray frame stored as a record, or garbage that swallows the true reply.
    if (ReceiveBuffer.isEmpty())
        return;
    m_hooks.AddLogLine(0, QStringLiteral("Ohne ausstehenden Befehl empfangen, verworfen: ") +
                              CutLogText(ReceiveBuffer, LoggedTextChars));
    ReceiveBuffer.clear();
}

void TStandConnection::waitStep(int ms)
{
    // A nested loop that sleeps in the event dispatcher until the step is over: socket events, ticks and
    // clicks run meanwhile, and nested waits unwind last-in-first-out.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool TStandConnection::SendCommand(const QString &text)
{
    if (ProgramClosing || !IsConnected())
        return true;
    try {
        const qint64 start = Ticks();
        bool timedOut = false;
        while (Busy && !timedOut && !ProgramClosing) {
            timedOut = Ticks() - start > m_settings.Timeout;
            waitStep(100);
        }
        if (ProgramClosing)
            return false;
        bool result = true;
        if (timedOut) {
            StatusText = QStringLiteral("Timeout");
            result = false;
        }
        SendRaw(text);
        Busy = true;
        return result;
    } catch (...) {
        NoteSwallowedError("SendCommand");
        return false;
    }
}

void TStandConnection::SendTempParams()
{
    SendCommand(TempParamsCommand(m_settings.Ruhetemp, m_settings.Abschalttemp, m_settings.Temp_Band));
}

void TStandConnection::RestartConnTimer()
{
    if (ProgramClosing)
        return;
    m_connTimer.setInterval(100);
    enableConnTimer();
}

void TStandConnection::ConnTimerTimer()
{
    if (m_inTick) {
        // A close event inside this tick's wait restarted the timer: the running tick goes on, this one
        // only keeps the timer armed.
        RestartConnTimer();
        return;
    }
    m_connTimer.stop();
    m_connTimer.setInterval(100);
    if (ProgramClosing)
        return;
    // Reset also when the tick's work raises: a flag left set would keep every later tick from polling.
    const QScopedValueRollback inTick(m_inTick, true);
    const qint64 now = Ticks();
    try {
        if (IsConnected()) {
            if (PollNow || now - LastPollTicks > m_settings.StatusFrequenz) {
                SendCommand(StatusCommand());
                LastPollTicks = now;
            }
            if (ClockSyncDue) {
                SendCommand(ClockCommand(QDateTime::currentDateTime()));
                ClockSyncDue = false;
            }
            if (FetchTempCurve) {
                SendCommand(TempCurvePointsCommand());
                FetchTempCurve = false;
            }
            if (FetchTransferCurve) {
                SendCommand(TransferPointsCommand());
                FetchTransferCurve = false;
            }
            if (FetchRecord) {
                SendCommand(RecordCommand());
                FetchRecord = false;
            }
        } else {
            const qint64 silence = now - LastActivityTicks;
            if (silence > m_settings.Timeout && m_socket.active()) {
                Busy = false;
                m_socket.setActive(false);
            } else if (silence > m_settings.Reconnect_after && !m_socket.active()) {
                ReceiveBuffer.clear();
                m_socket.setActive(true);
                Busy = false;
            }
        }
    } catch (...) {
        NoteSwallowedError("ConnTimerTimer");
    }
    SwallowErrors("Idle", [this] {
        if (!ProgramClosing)
            m_recorder.Idle();
    });
    if (!ProgramClosing)
        enableConnTimer();
}

void TStandConnection::fndsocketDataAvailable()
{
    if (ProgramClosing)
        return;
    try {
        const QString text = m_socket.readAll();
        LastActivityTicks = Ticks();
        if (!text.isEmpty()) {
            m_hooks.AddLogLine(2, CutLogText(text, LoggedTextChars));
            AppendReceived(ReceiveBuffer, text);
        }
        ParseReceived();
        m_hooks.ShowStandStatus();
    } catch (...) {
        NoteSwallowedError("fndsocketDataAvailable");
    }
}

void TStandConnection::fndsocketConnected()
{
    if (ProgramClosing)
        return;
    LastActivityTicks = Ticks();
    // A frame cannot span two connections: what the last one left unfinished would be completed by the
    // first reply on this one and read as something it is not. Nor is a command of the last one answered
    // on this one.
    ReceiveBuffer.clear();
    ExpectedLetter = QChar();
    m_hooks.ShowStandStatus();
}

void TStandConnection::fndsocketClose()
{
    LastActivityTicks = Ticks();
    if (!ProgramClosing && ExpectedLetter == QLatin1Char('D') && Busy) {
        // The stand hands a record out once: the one on its way is lost with the connection. The next
        // record stored names the hole.
        m_hooks.AddLogLine(0, QStringLiteral("Verbindung verloren, während \"D;\" ausstand: der nächste "
                                             "Datensatz von Auftrag %1 nach %2 kann verloren sein")
                                  .arg(StandOrderKey)
                                  .arg(countOf(StandOrderKey)));
    }
    m_connTimer.stop();
    if (ProgramClosing)
        return;
    RestartConnTimer();
    m_hooks.ShowStandStatus();
}

void TStandConnection::fndsocketLog(const QString &message)
{
    if (ProgramClosing)
        return;
    LastActivityTicks = Ticks();
    if (!message.isEmpty())
        m_hooks.AddLogLine(1, message);
    m_hooks.ShowStandStatus();
}

void TStandConnection::fndsocketStateChange(int, int newState)
{
    if (newState >= 0 && newState < 3)
        m_hooks.AddLogLine(1, QStringLiteral("TCP ") + QLatin1String(TTcpClient::TCPStateNames[newState]));
}

void TStandConnection::fndsocketConnectFailed()
{
    m_hooks.AddLogLine(1, QStringLiteral("Connection failed : ") + m_socket.errorText());
}

void TStandConnection::fndsocketSocketStateChange(int, int newState)
{
    if (newState >= 0 && newState < 7)
        m_hooks.AddLogLine(1, QStringLiteral("Socket ") + QString::number(m_socket.socketHandle()) +
                                  QLatin1Char(' ') + QLatin1String(TTcpClient::SocketStateNames[newState]));
}

void TStandConnection::logFaultyRecord(const QString &why, const QString &frame)
{
    m_hooks.AddLogLine(0, why + QStringLiteral(": ") + CutLogText(frame, LoggedTextChars));
}

qint32 TStandConnection::countOf(qint32 key) const
{
    if (key == CurrentOrder.AUFTRAGKEY)
        return CurrentOrder.ANZAHLDATENSAETZE;
    const auto held = m_heldBack.find(key);
    return held == m_heldBack.end() ? 0 : held->second.Count;
}

bool TStandConnection::recordIsTrue(const TRecordReply &d, const QString &why, const QString &frame)
{
    // A true record is one the stand can hand out now: of the order registered at the stand, newer than
    // what the order holds, and among the records the stand reported in its latest status reply. Anything
    // else (a stray frame, a record of another order, one sent again) would put wrong values or a wrong
    // count into the order, and a count that jumped would stop the fetching until the stand catches up.
    QString reason;
    const qint32 count = countOf(qint32(d.OrderKey));
    if (d.OrderKey != StandOrderKey)
        reason = QStringLiteral("Auftrag %1, angemeldet %2").arg(d.OrderKey).arg(StandOrderKey);
    else if (d.RecordNumber <= count)
        reason = QStringLiteral("Satznummer %1, gespeichert bis %2").arg(d.RecordNumber).arg(count);
    else if (d.RecordNumber > StandRecordCount)
        reason = QStringLiteral("Satznummer %1, der Stand meldet %2").arg(d.RecordNumber).arg(StandRecordCount);
    else if (d.StatusDigit < 0)
        reason = QStringLiteral("Status ohne Ziffer");
    if (reason.isEmpty())
        return true;
    logFaultyRecord(why + QStringLiteral(" (") + reason + QLatin1Char(')'), frame);
    return false;
}

void TStandConnection::takeLateRecord(const QString &frame)
{
    // The stand hands each record out once, so a record reply that comes after its wait timed out is
    // stored all the same, by the rules of an awaited one. Anything else at this place (the tail of a
    // reply cut off by a lost connection and completed by another reply, a stray frame) is dropped.
    const QString why = QStringLiteral("Verspäteter Datensatz verworfen");
    const TReplyFrame late = ReadFrame(frame);
    if (late.Empty || late.Marker != TReplyMarker::Normal) {
        logFaultyRecord(why, frame);
        return;
    }
    const TRecordReply d = DecodeRecordReply(late.Payload);
    if (!d.Fault.isEmpty()) {
        logFaultyRecord(why + QStringLiteral(" (") + d.Fault + QLatin1Char(')'), frame);
        return;
    }
    if (d.OrderKey <= 0 || !recordIsTrue(d, why, frame))
        return;
    m_hooks.AddLogLine(0, QStringLiteral("Verspäteter Datensatz ") + QString::number(d.RecordNumber));
    StandOrderStatus = ClampOrderStatus(d.StatusDigit);
    storeRecord(d);
}

void TStandConnection::dropLateFrames()
{
    // Whole frames of other commands at the head are late replies to earlier ones; their free text (the
    // oven text of a Z reply, say) may hold the expected letter, so they go as a whole. A late record is
    // looked at before it goes.
    for (;;) {
        if (ReceiveBuffer.startsWith(QLatin1Char('#')))
            ReceiveBuffer.remove(0, 1);
        if (ReceiveBuffer.isEmpty() || ReceiveBuffer.at(0) == ExpectedLetter ||
            !IsCommandLetter(ReceiveBuffer.at(0)))
            return;
        const qsizetype end = ReceiveBuffer.indexOf(QLatin1Char('#'));
        if (end < 0)
            return;
        const QString frame = ReceiveBuffer.left(end);
        ReceiveBuffer.remove(0, end + 1);
        if (frame.at(0) == QLatin1Char('D'))
            takeLateRecord(frame);
    }
}

bool TStandConnection::ParseReply()
{
    if (ReceiveBuffer.startsWith(QLatin1Char('#')))
        ReceiveBuffer.remove(0, 1);
    if (ExpectedLetter.isNull())
        return false;
    dropLateFrames();
    const QString frame = CutFrame(ReceiveBuffer, ExpectedLetter, Busy);
    if (frame.isEmpty())
        return false;
    handleFrame(frame, false);
    return true;
}

void TStandConnection::ParseReceived()
{
    bool cut = false;
    try {
        cut = ParseReply();
    } catch (...) {
        NoteSwallowedError("ParseReply");
        cut = true;
    }
    if (!cut)
        return;
    // A record frame that was no true record leaves the reply awaited (Busy cleared): one behind it in
    // the same read is looked at now.
    while (cut && ExpectedLetter == QLatin1Char('D') && !Busy && !ProgramClosing) {
        try {
            cut = ParseReply();
        } catch (...) {
            NoteSwallowedError("ParseReply");
        }
    }
    // Complete frames behind the awaited one answer earlier commands or came unasked (two replies in one
    // read, a burst). Left in the buffer they would be taken one per later reply, and the display and the
    // fetching would lag behind the stand for good; so they are handled now, the newest last.
    // A record frame among them is none: the stand answers one "D;" with one record, and that came
    // before; a frame behind it is a stray (a true record of the stand is handed out to a later "D;").
    while (ExpectedLetter.isNull() && !ProgramClosing) {
        const QString frame = CutLeftOverFrame(ReceiveBuffer);
        if (frame.isEmpty())
            break;
        if (frame.at(0) == QLatin1Char('D')) {
            logFaultyRecord(QStringLiteral("Datensatz ohne Anfrage verworfen"), frame);
            continue;
        }
        SwallowErrors("ParseReply", [&] { handleFrame(frame, true); });
    }
}

void TStandConnection::handleFrame(const QString &frame, bool late)
{
    if (late && frame.at(0) == QLatin1Char('D')) {
        takeLateRecord(frame);
        return;
    }
    const TReplyFrame reply = ReadFrame(frame);
    if (reply.Empty)
        return;
    if (reply.Marker != TReplyMarker::Normal)
        StatusText = MarkerStatusText(reply);
    const bool normal = reply.Marker == TReplyMarker::Normal;
    switch (reply.Letter.unicode()) {
    case 'A':
    case 'F':
    case 'M':
        PollNow = true;
        break;
    case 'Z':
        if (normal)
            handleStatusReply(reply);
        else
            m_hooks.ShowStandStatus();
        break;
    case 'D':
        if (normal)
            handleRecordReply(reply);
        break;
    case 'H':
        if (normal)
            handleCurveReply(reply, false);
        break;
    case 'I':
        if (normal)
            handleCurveReply(reply, true);
        break;
    default:
        break;
    }
}

void TStandConnection::handleStatusReply(const TReplyFrame &reply)
{
    std::exception_ptr failure;
    try {
        LatestStatus = DecodeStatusReply(reply.Payload);
        const TStatusReply &z = LatestStatus;
        PollNow = false;
        LastPollTicks = Ticks();

        const QString &stamp = z.Stamp;
        m_hooks.ShowStandClock(safeMid(stamp, stamp.size() - 6, 2) + QLatin1Char(':') +
                               safeMid(stamp, stamp.size() - 4, 2));
        StandClock = z.standClock();
        // Both clocks as wall-clock readings, as the stand and the PC show them (no zone in between).
        const QDateTime now = QDateTime::currentDateTime();
        ClockSyncDue = WholeMinutesBetween(now.date(), now.time(), z.StandDate, z.StandTime) > 2;

        StandState = ClampStandState(z.StandState);
        StandOrderStatus = ClampOrderStatus(z.OrderStatus);
        StandOrderKey = qint32(z.OrderKey);
        if (DevelopmentMode)
            StandOrderKey = CurrentOrder.AUFTRAGKEY;

        m_hooks.ShowRecordCount(CurrentOrder.ANZAHLDATENSAETZE);
        CurrentOrder.RESTZEIT_POS = double(z.RestPosSeconds) / 3600.0;
        CurrentOrder.RESTZEIT_NEG = double(z.RestNegSeconds) / 3600.0;
        m_hooks.ShowRemainingPhases(CurrentOrder.RESTZEIT_POS, CurrentOrder.RESTZEIT_NEG);

        StatusText = ErrorText(int(z.ErrorNumber), int(z.ExtraNumber));
        StandRecordCount = z.RecordCount;
        FetchTempCurve = z.TempCurvePoints > 0;
        FetchTransferCurve = z.TransferPoints > 0;
        // The comparison uses the order as it is now; ShowOrder below may load another one.
        FetchRecord = StandOrderKey > 0 && StandRecordCount > CurrentOrder.ANZAHLDATENSAETZE;

        m_hooks.ShowStandTemperatures(double(z.SetTemp10) / 10.0, double(z.IdleTemp10) / 10.0,
                                      double(z.OvenTemp10) / 10.0);

        for (int i = 0; i < 20; ++i) {
            if (i >= z.ValidChannels)
                throw EReplyError("channel field is no number");
            const TChannelField &c = z.Channels[i];
            m_hooks.ShowChannelValue(i + 1, c.Inactive ? QStringLiteral("i") : QString::number(c.Value));
        }

        const QString state = z.OvenHeating == 1 ? QStringLiteral("AUS") : QStringLiteral("EIN");
        m_hooks.ShowOvenStatus(state + QStringLiteral("  ") + z.OvenText, z.OvenText.contains(QLatin1Char('1')));

        if (StandOrderStatus == 0 && StandOrderKey == 0)
            m_hooks.ClearOrderDisplay();
        if (StandOrderStatus > 1)
            CurrentOrder.Status = StandOrderStatus;
        m_hooks.ShowOrder(false);
        takeHeldBackRecords();
    } catch (...) {
        failure = std::current_exception();
    }
    m_hooks.ShowStandStatus();
    if (failure)
        std::rethrow_exception(failure);
}

void TStandConnection::handleRecordReply(const TReplyFrame &reply)
{
    // A record that cannot be read is not stored; the next status cycle asks for it again. A frame that
    // is no true record may have been a stray in front of the stand's reply: a record frame that follows
    // is still taken as the reply, by the same rules, but the next command is not held up for it.
    bool answered = false;
    try {
        const QString frame = QLatin1Char('D') + reply.Payload;
        const TRecordReply d = DecodeRecordReply(reply.Payload);
        if (d.KeyReadable && d.OrderKey <= 0) {
            // The stand holds no record to hand out.
            StandOrderKey = qint32(d.OrderKey);
            answered = true;
            return;
        }
        const QString why = QStringLiteral("Fehlerhafter Datensatz verworfen");
        if (!d.Fault.isEmpty()) {
            logFaultyRecord(why + QStringLiteral(" (") + d.Fault + QLatin1Char(')'), frame);
        } else if (d.RecordNumber <= 0) {
            logFaultyRecord(why + QStringLiteral(" (Satznummer %1)").arg(d.RecordNumber), frame);
        } else if (recordIsTrue(d, QStringLiteral("Datensatz verworfen"), frame)) {
            answered = true;
            StandOrderKey = qint32(d.OrderKey);
            StandOrderStatus = ClampOrderStatus(d.StatusDigit);
            storeRecord(d);
        }
    } catch (...) {
        NoteSwallowedError("Datensatz");
    }
    if (!answered && ExpectedLetter.isNull())
        ExpectedLetter = QLatin1Char('D');
}

void TStandConnection::storeRecord(const TRecordReply &d)
{
    TMessdaten m;
    m.AUFTRAGKEY = qint32(d.OrderKey);
    m.SATZNR = qint32(d.RecordNumber);
    m.ZEITPUNKT = d.Time;
    m.STATUS = d.Status;
    m.EventNumber = qint32(d.EventNumber);
    m.ErrorNumber = qint32(d.ErrorNumber);
    m.ExtraNumber = qint32(d.ExtraNumber);
    if (m.ErrorNumber > 0) {
        m.FEHLER = ErrorText(m.ErrorNumber, m.ExtraNumber);
        m.EREIGNIS = EventText(m.EventNumber, 0);
    } else {
        m.EREIGNIS = EventText(m.EventNumber, m.ExtraNumber);
    }
    m.TEMP = d.Temp;
    for (int i = 0; i < 18; ++i)
        m.I[i + 1] = d.Currents[i];
    m.U1 = d.U1;
    m.U2 = d.U2;

    const bool current = m.AUFTRAGKEY == CurrentOrder.AUFTRAGKEY;
    const qint32 count = CurrentOrder.ANZAHLDATENSAETZE;
    if (current && m.SATZNR > count + 1) {
        // The stand holds the records in between; nothing is made up for them, but the log says which.
        const qint32 first = count + 1;
        const qint32 last = m.SATZNR - 1;
        m_hooks.AddLogLine(
            0, first == last
                   ? QStringLiteral("Datensatz %1 von Auftrag %2 fehlt").arg(first).arg(m.AUFTRAGKEY)
                   : QStringLiteral("Datensätze %1 bis %2 von Auftrag %3 fehlen")
                         .arg(first)
                         .arg(last)
                         .arg(m.AUFTRAGKEY));
    }

    // ZEIT_STD is the recorder's: from the order as loaded, never from one that is not.
    const TStoreResult stored = m_recorder.InsertStandRecord({m, d.RestPosSeconds, d.RestNegSeconds}, CurrentOrder);
    if (stored == TStoreResult::AlreadyStored)
        m_hooks.AddLogLine(0, QStringLiteral("Datensatz %1 von Auftrag %2 ist schon gespeichert, der erneut "
                                             "gesendete wird verworfen: ")
                                      .arg(m.SATZNR)
                                      .arg(m.AUFTRAGKEY) +
                                  QStringLiteral("TEMP ") + FloatToStrDec(m.TEMP, 1));

    if (!current) {
        THeldBack &held = m_heldBack[m.AUFTRAGKEY];
        if (m.SATZNR > held.Count) {
            held.Count = m.SATZNR;
            held.Status = StandOrderStatus;
        }
        if (m.SATZNR == 1)
            held.FirstRecordTime = m.ZEITPUNKT;
        // Stored under its own key, but it does not move the order shown here on.
        m_hooks.AddLogLine(0, QStringLiteral("Datensatz ") + QString::number(m.SATZNR) +
                                  QStringLiteral(" gehört zu Auftrag ") + QString::number(m.AUFTRAGKEY) +
                                  QStringLiteral(", aktueller Auftrag ") +
                                  QString::number(CurrentOrder.AUFTRAGKEY));
    } else if (m.SATZNR <= count) {
        // An older record sent again: the order has counted it, its count does not go back.
        if (stored != TStoreResult::AlreadyStored)
            m_hooks.AddLogLine(0, QStringLiteral("Datensatz %1 von Auftrag %2 nachgetragen, Stand bleibt %3")
                                      .arg(m.SATZNR)
                                      .arg(m.AUFTRAGKEY)
                                      .arg(count));
    } else {
        if (stored != TStoreResult::AlreadyStored) {
            if (m.SATZNR == 1)
                CurrentOrder.DATUM = m.ZEITPUNKT;
            CurrentOrder.Status = StandOrderStatus;
        }
        CurrentOrder.ANZAHLDATENSAETZE = m.SATZNR;
        if (stored != TStoreResult::AlreadyStored) {
            const QChar s = ListSeparator();
            m_hooks.AddLogLine(
                0, QStringLiteral("UPDA:") + QString::number(m.AUFTRAGKEY) + s + QString::number(m.SATZNR) +
                       s + m.ZEITPUNKT.date().toString(QStringLiteral("dd.MM.yyyy")) + QLatin1Char(' ') +
                       m.ZEITPUNKT.time().toString(QStringLiteral("HH:mm:ss")) + s +
                       FloatToStrDec(m.TEMP, 1) + s + FloatToStrDec(CurrentOrder.RESTZEIT_POS, 4) + s +
                       FloatToStrDec(CurrentOrder.RESTZEIT_NEG, 4) + s + m.EREIGNIS);
        }
        m_recorder.UpdateOrder(CurrentOrder);
        m_hooks.ShowRecordCount(CurrentOrder.ANZAHLDATENSAETZE);
        m_hooks.ShowRemainingTotal(CurrentOrder.RESTZEIT_POS + CurrentOrder.RESTZEIT_NEG);
    }
    FetchRecord = false;
}

void TStandConnection::takeHeldBackRecords()
{
    const auto held = m_heldBack.find(CurrentOrder.AUFTRAGKEY);
    if (CurrentOrder.AUFTRAGKEY <= 0 || held == m_heldBack.end())
        return;
    const THeldBack h = held->second;
    m_heldBack.erase(held);
    if (h.Count <= CurrentOrder.ANZAHLDATENSAETZE)
        return;
    m_hooks.AddLogLine(
        0, QStringLiteral("Auftrag %1 übernimmt die Datensätze bis %2, gespeichert bevor er geladen war")
               .arg(CurrentOrder.AUFTRAGKEY)
               .arg(h.Count));
    CurrentOrder.ANZAHLDATENSAETZE = h.Count;
    CurrentOrder.Status = h.Status;
    if (h.FirstRecordTime.isValid())
        CurrentOrder.DATUM = h.FirstRecordTime;
    m_recorder.UpdateOrder(CurrentOrder);
    m_hooks.ShowRecordCount(CurrentOrder.ANZAHLDATENSAETZE);
    FetchRecord = StandOrderKey > 0 && StandRecordCount > CurrentOrder.ANZAHLDATENSAETZE;
}

void TStandConnection::handleCurveReply(const TReplyFrame &reply, bool transfer)
{
    // H and I replies differ only in the scale of their A values, the series drawn, the file's kind
    // and index, and what the end of a curve leaves checked.
    (transfer ? FetchTransferCurve : FetchTempCurve) = false;
    const TCurveReply c = DecodeCurveReply(reply.Payload, transfer ? 100.0 : 10.0);
    std::exception_ptr failure;
    try {
        for (int i = 1; i <= 18; ++i)
            m_recorder.AddCurvePoint(i, c.A[i - 1], c.B[i - 1]);
        if (transfer) {
            m_hooks.DrawTransferSeries();
            m_recorder.SaveCurves(CurrentOrder.VERSUCHSNR, 3, m_hooks.TransferCurveIndex());
            m_hooks.RefreshTransferChart();
        } else {
            m_hooks.DrawTempSeries(CurveMode);
            // Only a temperature capture has a temperature file; points that come while none is running
            // (the client started in the middle of one) are kept in the store and drawn, not written.
            if (CurveMode == 1 || CurveMode == 2)
                m_recorder.SaveCurves(CurrentOrder.VERSUCHSNR, CurveMode, m_hooks.TempCurveIndex());
            m_hooks.RefreshTempChart();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The end of the curve is handled even when drawing or writing failed, so the next curve starts with
    // an empty store.
    if (c.EndOfCurve) {
        try {
            m_recorder.ClearCurves();
            CurveMode = 0;
            // A rising temperature curve is followed by the falling one when both were asked for.
            if (!transfer && m_hooks.CompleteTempCurveChecks())
                CurveMode = 1;
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}
