#pragma once

// The client window's side of the stand dialogue: the connection timer and its ticks, the one send
// routine with its wait, the data and connection events of the TCP client, and the reply handling that
// turns Z, D, H and I replies into the window's picture of the stand, database records and curve points.
// The window owns one instance and implements TStandHooks; everything runs on the GUI thread.

#include "standreplies.h"
#include "tcpclient.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <map>

class TStandHooks;
class TMeasurementRecorder;

// Settings of section ZARVClient used here.
struct TConnectionSettings
{
    QString IPAdresse = QStringLiteral("192.168.1.10");
    QString Port = QStringLiteral("1209");
    int StatusFrequenz = 500;   // ms between polls
    int Timeout = 5000;         // ms a command waits for the previous reply; ms of silence before a drop
    int Reconnect_after = 2000; // ms of silence before a new connection attempt
    int Ruhetemp = 25;          // °C
    int Abschalttemp = 40;      // °C
    double Temp_Band = 2.0;     // K

    // Reads the keys (a missing key is written back with its default). The settings file must be open or
    // openable (IniOpen).
    static TConnectionSettings ReadFromIni();
};

class TStandConnection : public QObject
{
    Q_OBJECT
public:
    TStandConnection(TStandHooks &hooks, TMeasurementRecorder &recorder, QObject *parent = nullptr);
    ~TStandConnection() override;

    // Takes host and port into the TCP client and the timings into the ticks.
    void applySettings(const TConnectionSettings &settings);
    const TConnectionSettings &settings() const { return m_settings; }

    TTcpClient &fndsocket() { return m_socket; }
    QTimer &ConnTimer() { return m_connTimer; }

    // Enables ConnTimer at the end of the window's creation; its first tick comes firstTickMs later.
    void start(int firstTickMs = 5000);

    bool IsConnected() const;
    // At the end of the program, before the closing flag is set: stops the polling and lets a record reply
    // that is on its way arrive and be stored (at most Timeout ms). The stand hands every record out once,
    // so a record left on the wire would be lost for good.
    void AwaitRecordInFlight();
    bool SendRaw(const QString &text);
    bool SendCommand(const QString &text);
    void SendTempParams();
    void RestartConnTimer();
    void ConnTimerTimer();

    // Cuts at most one frame for the outstanding command from ReceiveBuffer and handles it; true when a
    // frame was cut. Exceptions of the handling are passed on (the data event swallows them).
    bool ParseReply();
    // What the data event does with the buffer: ParseReply, and after a frame was cut every complete
    // frame left behind it, each handled by its letter (a record by the rules of a late one), so that a
    // burst is worked off in one event. Raises nothing.
    void ParseReceived();

    // Longest received or sent text that goes into the log in full; longer ones are cut there.
    static constexpr qsizetype LoggedTextChars = 300;

    // Events of the TCP client (bound at construction).
    void fndsocketDataAvailable();
    void fndsocketConnected();
    void fndsocketClose();
    void fndsocketLog(const QString &message);
    void fndsocketStateChange(int oldState, int newState);
    void fndsocketConnectFailed();
    void fndsocketSocketStateChange(int oldState, int newState);

    // Milliseconds of a steady clock; LastPollTicks and LastActivityTicks are such values.
    static qint64 Ticks();

    // State of the dialogue. The window reads all of it and writes StatusText, StandOrderKey (development
    // registration) and CurveMode (start of a capture).
    QString ReceiveBuffer;
    QChar ExpectedLetter;          // QChar() = none outstanding
    bool Busy = false;
    bool PollNow = false;
    bool ClockSyncDue = false;
    bool FetchTempCurve = false;
    bool FetchTransferCurve = false;
    bool FetchRecord = false;
    qint64 LastPollTicks = 0;
    qint64 LastActivityTicks = 0;
    quint8 StandState = 0;
    quint8 StandOrderStatus = 0;
    qint32 StandOrderKey = 0;
    qint64 StandRecordCount = 0;
    QString StatusText;
    int CurveMode = 0;             // 0 none, 1 falling, 2 rising, 3 transfer
    QDateTime StandClock;          // from the latest Z reply
    TStatusReply LatestStatus;     // the latest Z reply's fields

private:
    void handleStatusReply(const TReplyFrame &reply);
    void handleFrame(const QString &frame, bool late);
    void handleRecordReply(const TReplyFrame &reply);
    void takeLateRecord(const QString &frame);
    // The record count the client holds for that order: the current order's, else what was stored for
    // it before it could be loaded.
    qint32 countOf(qint32 key) const;
    // Whether a readable record reply is a true record to store now; else it is logged with the reason.
    bool recordIsTrue(const TRecordReply &d, const QString &why, const QString &frame);
    // Drops what the buffer holds when a command goes out while none is outstanding (logged, cut).
    void dropUnasked();
    void dropLateFrames();
    void storeRecord(const TRecordReply &d);
    void takeHeldBackRecords();
    void logFaultyRecord(const QString &why, const QString &frame);
    // An H reply (temperature curve) or, with transfer, an I reply.
    void handleCurveReply(const TReplyFrame &reply, bool transfer);
    void enableConnTimer();
    void waitStep(int ms);

    TStandHooks &m_hooks;
    TMeasurementRecorder &m_recorder;
    TConnectionSettings m_settings;
    TTcpClient m_socket;
    QTimer m_connTimer;
    bool m_inTick = false;

    // The run state of records stored while their order was not the current one (the database could not
    // give the order when they came, at a start during an outage, say): handed to the order once it is
    // loaded, or the order would count fewer records than it holds.
    struct THeldBack
    {
        qint32 Count = 0;
        quint8 Status = 0;
        QDateTime FirstRecordTime; // of record 1, when it was among them
    };
    std::map<qint32, THeldBack> m_heldBack;
};
