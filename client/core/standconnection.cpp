#include "standconnection.h"

#include "measurementrecorder.h"
#include "orderrecords.h"
#include "standcommands.h"
#include "standhooks.h"
#include "xrinit.h"
#include "xrlib_ini.h"
#include "xrlib_str.h"

#include <QEventLoop>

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
    connect(&m_connTimer, &QTimer::timeout, this, [this] {
        try {
            ConnTimerTimer();
        } catch (...) {
        }
    });
    // Socket events are window messages: nothing may escape into the event loop.
    connect(&m_socket, &TTcpClient::dataAvailable, this, [this] { fndsocketDataAvailable(); });
    connect(&m_socket, &TTcpClient::connected, this, [this] {
        try {
            fndsocketConnected();
        } catch (...) {
        }
    });
    connect(&m_socket, &TTcpClient::closed, this, [this] {
        try {
            fndsocketClose();
        } catch (...) {
        }
    });
    connect(&m_socket, &TTcpClient::log, this, [this](const QString &message) {
        try {
            fndsocketLog(message);
        } catch (...) {
        }
    });
    connect(&m_socket, &TTcpClient::stateChange, this, [this](int o, int n) {
        try {
            fndsocketStateChange(o, n);
        } catch (...) {
        }
    });
    connect(&m_socket, &TTcpClient::connectFailed, this, [this] {
        try {
            fndsocketConnectFailed();
        } catch (...) {
        }
    });
    connect(&m_socket, &TTcpClient::socketStateChange, this, [this](int o, int n) {
        try {
            fndsocketSocketStateChange(o, n);
        } catch (...) {
        }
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

bool TStandConnection::SendRaw(const QString &text)
{
    if (ProgramClosing || !IsConnected())
        return false;
    try {
        m_socket.write(text);
        m_hooks.AddLogLine(3, text);
        ExpectedLetter = text.isEmpty() ? QChar() : text.at(0);
        return true;
    } catch (...) {
        return false;
    }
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
    m_inTick = true;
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
                m_socket.setActive(true);
                Busy = false;
            }
        }
    } catch (...) {
    }
    try {
        if (!ProgramClosing)
            m_recorder.Idle();
    } catch (...) {
    }
    m_inTick = false;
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
            m_hooks.AddLogLine(2, text);
            AppendReceived(ReceiveBuffer, text);
        }
        ParseReply();
        m_hooks.ShowStandStatus();
    } catch (...) {
    }
}

void TStandConnection::fndsocketConnected()
{
    if (ProgramClosing)
        return;
    LastActivityTicks = Ticks();
    m_hooks.ShowStandStatus();
}

void TStandConnection::fndsocketClose()
{
    LastActivityTicks = Ticks();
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

void TStandConnection::takeLateRecord()
{
    if (ExpectedLetter == QLatin1Char('D'))
        return;
    const qsizetype start = ReceiveBuffer.startsWith(QLatin1Char('#')) ? 1 : 0;
    if (ReceiveBuffer.size() <= start || ReceiveBuffer.at(start) != QLatin1Char('D'))
        return;
    const qsizetype end = ReceiveBuffer.indexOf(QLatin1Char('#'), start);
    if (end < 0)
        return;
    const TReplyFrame late = ReadFrame(ReceiveBuffer.mid(start, end - start));
    if (late.Empty || late.Marker != TReplyMarker::Normal)
        return;
    // Only a frame that is a whole record: anything else is left to the frame cutting, which drops it.
    const TRecordReply d = DecodeRecordReply(late.Payload);
    if (d.OrderKey <= 0 || d.StatusDigit < 0)
        return;
    ReceiveBuffer.remove(0, end + 1);
    m_hooks.AddLogLine(0, QStringLiteral("Verspäteter Datensatz ") + QString::number(d.RecordNumber));
    handleRecordReply(late);
}

void TStandConnection::ParseReply()
{
    // The stand hands each record out once: a record reply that comes after its wait timed out (the
    // next command is already outstanding) is stored all the same, not dropped as a stale frame.
    takeLateRecord();
    const QString frame = CutFrame(ReceiveBuffer, ExpectedLetter, Busy);
    if (frame.isEmpty())
        return;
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
            handleTempCurveReply(reply);
        break;
    case 'I':
        if (normal)
            handleTransferReply(reply);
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
    } catch (...) {
        failure = std::current_exception();
    }
    m_hooks.ShowStandStatus();
    if (failure)
        std::rethrow_exception(failure);
}

void TStandConnection::handleRecordReply(const TReplyFrame &reply)
{
    // A record that cannot be read is dropped silently; the next status cycle asks again.
    try {
        const TRecordReply d = DecodeRecordReply(reply.Payload);
        StandOrderKey = qint32(d.OrderKey);
        if (StandOrderKey <= 0)
            return;
        TMessdaten m;
        m.AUFTRAGKEY = qint32(d.OrderKey);
        m.SATZNR = qint32(d.RecordNumber);
        m.ZEITPUNKT = d.Time;
        m.STATUS = d.Status;
        if (d.StatusDigit < 0)
            return;
        StandOrderStatus = ClampOrderStatus(d.StatusDigit);
        m.EventNumber = qint32(d.EventNumber);
        m.ErrorNumber = qint32(d.ErrorNumber);
        m.ExtraNumber = qint32(d.ExtraNumber);
        if (m.ErrorNumber > 0) {
            m.FEHLER = ErrorText(m.ErrorNumber, m.ExtraNumber);
            m.EREIGNIS = EventText(m.EventNumber, 0);
        } else {
            m.EREIGNIS = EventText(m.EventNumber, m.ExtraNumber);
        }
        m.ZEIT_STD = CurrentOrder.DAUER_POS + CurrentOrder.DAUER_NEG - double(d.RestPosSeconds) / 3600.0 -
                     double(d.RestNegSeconds) / 3600.0;
        m.TEMP = d.Temp;
        for (int i = 0; i < 18; ++i)
            m.I[i + 1] = d.Currents[i];
        m.U1 = d.U1;
        m.U2 = d.U2;

        m_recorder.InsertMeasurement(m, CurrentOrder);

        if (m.AUFTRAGKEY == CurrentOrder.AUFTRAGKEY) {
            if (m.SATZNR == 1)
                CurrentOrder.DATUM = m.ZEITPUNKT;
            CurrentOrder.Status = StandOrderStatus;
            CurrentOrder.ANZAHLDATENSAETZE = m.SATZNR;
            const QChar s = ListSeparator();
            m_hooks.AddLogLine(0, QStringLiteral("UPDA:") + QString::number(m.AUFTRAGKEY) + s +
                                      QString::number(m.SATZNR) + s +
                                      m.ZEITPUNKT.date().toString(QStringLiteral("dd.MM.yyyy")) + QLatin1Char(' ') +
                                      m.ZEITPUNKT.time().toString(QStringLiteral("HH:mm:ss")) + s +
                                      FloatToStrDec(m.TEMP, 1) + s + FloatToStrDec(CurrentOrder.RESTZEIT_POS, 4) +
                                      s + FloatToStrDec(CurrentOrder.RESTZEIT_NEG, 4) + s + m.EREIGNIS);
            m_recorder.UpdateOrder(CurrentOrder);
            m_hooks.ShowRecordCount(CurrentOrder.ANZAHLDATENSAETZE);
            m_hooks.ShowRemainingTotal(CurrentOrder.RESTZEIT_POS + CurrentOrder.RESTZEIT_NEG);
        } else {
            // Stored under its own key, but it does not move the order shown here on.
            m_hooks.AddLogLine(0, QStringLiteral("Datensatz ") + QString::number(m.SATZNR) +
                                      QStringLiteral(" gehört zu Auftrag ") + QString::number(m.AUFTRAGKEY) +
                                      QStringLiteral(", aktueller Auftrag ") +
                                      QString::number(CurrentOrder.AUFTRAGKEY));
        }
        FetchRecord = false;
    } catch (...) {
    }
}

void TStandConnection::handleTempCurveReply(const TReplyFrame &reply)
{
    FetchTempCurve = false;
    const TCurveReply c = DecodeCurveReply(reply.Payload, 10.0);
    std::exception_ptr failure;
    try {
        for (int i = 1; i <= 18; ++i)
            m_recorder.AddCurvePoint(i, c.A[i - 1], c.B[i - 1]);
        m_hooks.DrawTempSeries(CurveMode);
        // Only a temperature capture has a temperature file; points that come while none is running
        // (the client started in the middle of one) are kept in the store and drawn, not written.
        if (CurveMode == 1 || CurveMode == 2)
            m_recorder.SaveCurves(CurrentOrder.VERSUCHSNR, CurveMode, m_hooks.TempCurveIndex());
        m_hooks.RefreshTempChart();
    } catch (...) {
        failure = std::current_exception();
    }
    // The end of the curve is handled even when drawing or writing failed, so the next curve starts with
    // an empty store.
    if (c.EndOfCurve) {
        try {
            m_recorder.ClearCurves();
            CurveMode = 0;
            if (m_hooks.CompleteTempCurveChecks())
                CurveMode = 1;
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

void TStandConnection::handleTransferReply(const TReplyFrame &reply)
{
    FetchTransferCurve = false;
    const TCurveReply c = DecodeCurveReply(reply.Payload, 100.0);
    std::exception_ptr failure;
    try {
        for (int i = 1; i <= 18; ++i)
            m_recorder.AddCurvePoint(i, c.A[i - 1], c.B[i - 1]);
        m_hooks.DrawTransferSeries();
        m_recorder.SaveCurves(CurrentOrder.VERSUCHSNR, 3, m_hooks.TransferCurveIndex());
        m_hooks.RefreshTransferChart();
    } catch (...) {
        failure = std::current_exception();
    }
    if (c.EndOfCurve) {
        try {
            m_recorder.ClearCurves();
            CurveMode = 0;
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}
