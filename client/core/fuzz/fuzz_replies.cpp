#include "fuzz_replies.h"

#include "measurementrecorder.h"
#include "orderrecords.h"
#include "standconnection.h"
#include "standhooks.h"
#include "xrlib_str.h"

#include <QByteArray>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

namespace {

// Answers the curve checks alternately, so both the rising-then-falling and the single-curve paths run.
class TNullHooks final : public TSilentHooks
{
public:
    bool CompleteTempCurveChecks() override { return m_toggle = !m_toggle; }

private:
    bool m_toggle = false;
};

[[noreturn]] void fail(const char *what, const TMessdaten *r = nullptr)
{
    if (r)
        std::fprintf(stderr, "fuzz_replies: %s (order %d, record %d)\n", what, r->AUFTRAGKEY, r->SATZNR);
    else
        std::fprintf(stderr, "fuzz_replies: %s\n", what);
    std::abort();
}

// A decimal integer as the stand writes it (an optional sign, digits, within 32 bits); read here on its
// own, not with the client's helpers, so that the check does not share their faults.
bool readInt(const QString &text, qint64 &value)
{
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == QLatin1Char('-') || text[0] == QLatin1Char('+'))) {
        negative = text[0] == QLatin1Char('-');
        i = 1;
    }
    if (i >= text.size() || text.size() - i > 11)
        return false;
    qint64 v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return false;
        v = v * 10 + (text[i].unicode() - '0');
    }
    v = negative ? -v : v;
    if (v < -2147483648LL || v > 2147483647LL)
        return false;
    value = v;
    return true;
}

// Does the payload of a "D...#" frame of the received text hold exactly this record?
bool recordFromFrame(const QString &payload, const TMessdaten &r)
{
    const QStringList f = payload.split(QLatin1Char(','));
    if (f.size() != 30)
        return false;
    qint64 n[31] = {};
    for (int i = 1; i <= 30; ++i) {
        if (i == 3 || i == 4)
            continue;
        if (!readInt(f[i - 1], n[i]))
            return false;
    }
    if (n[1] <= 0 || n[2] <= 0 || f[3].size() < 2 || f[3][1] < QLatin1Char('0') || f[3][1] > QLatin1Char('9'))
        return false;
    if (r.AUFTRAGKEY != n[1] || r.SATZNR != n[2] || r.STATUS != f[3] || r.TEMP != double(n[10]) / 10.0 ||
        r.U1 != double(n[29]) / 10.0 || r.U2 != double(n[30]) / 10.0)
        return false;
    for (int i = 1; i <= 18; ++i)
        if (r.I[i] != double(n[10 + i]) / 10000.0)
            return false;
    return true;
}

// Keeps what the database would hold (the first record of an order and number, never replaced) and
// checks every record it is handed against the text the client received.
class TCheckingRecorder final : public TMeasurementRecorder
{
public:
    explicit TCheckingRecorder(const QString &received) : m_received(received) {}

    TStoreResult InsertMeasurement(const TMessdaten &r, const TVersuchskopf &) override
    {
        if (!cameFromAWellFormedFrame(r))
            fail("a record was stored that no well-formed record frame carried", &r);
        // A true record is one of the registered order, among the records the stand reported.
        if (Connection &&
            (r.AUFTRAGKEY != Connection->StandOrderKey || r.SATZNR > Connection->StandRecordCount))
            fail("a record was stored that is not of the registered order or beyond the stand's count", &r);
        const auto key = std::make_pair(r.AUFTRAGKEY, r.SATZNR);
        if (m_stored.count(key))
            return TStoreResult::AlreadyStored;
        m_stored.emplace(key, r);
        if (r.AUFTRAGKEY == CurrentOrder.AUFTRAGKEY && r.SATZNR > m_highest)
            m_highest = r.SATZNR;
        return TStoreResult::Stored;
    }
    bool UpdateOrder(const TVersuchskopf &) override { return true; }
    void AddCurvePoint(int, double, double) override {}
    void ClearCurves() override {}
    bool SaveCurves(const QString &, int, int) override { return true; }

    qint32 highest() const { return m_highest; }
    const TStandConnection *Connection = nullptr;

private:
    bool cameFromAWellFormedFrame(const TMessdaten &r) const
    {
        for (qsizetype d = m_received.indexOf(QLatin1Char('D')); d >= 0;
             d = m_received.indexOf(QLatin1Char('D'), d + 1)) {
            const qsizetype h = m_received.indexOf(QLatin1Char('#'), d);
            if (h < 0)
                return false;
            if (recordFromFrame(m_received.mid(d + 1, h - d - 1), r))
                return true;
        }
        return false;
    }

    const QString &m_received;
    std::map<std::pair<qint32, qint32>, TMessdaten> m_stored;
    qint32 m_highest = 0;
};

const char kLetters[] = "ZDHIAFMTPVBKL";

} // namespace

int FuzzReplies(const uint8_t *data, size_t size)
{
    QString received; // everything the client received, in order
    TNullHooks hooks;
    TCheckingRecorder recorder(received);
    TStandConnection connection(hooks, recorder);
    recorder.Connection = &connection;
    CurrentOrder = TVersuchskopf();
    CurrentOrder.AUFTRAGKEY = 17;
    CurrentOrder.VERSUCHSNR = QStringLiteral("F1");
    qint32 count = CurrentOrder.ANZAHLDATENSAETZE;
    size_t pos = 0;
    while (pos < size) {
        const uint8_t selector = data[pos++];
        if (selector % 16 < sizeof(kLetters) - 1) {
            connection.ExpectedLetter = QChar(QLatin1Char(kLetters[selector % 16]));
            connection.Busy = true;
        } else if (selector % 16 == 15) {
            // A new connection: nothing of the old one may complete a frame on it.
            connection.fndsocketConnected();
            connection.Busy = false;
        }
        connection.CurveMode = (selector >> 4) % 4;
        size_t length = pos < size ? data[pos++] : 0;
        // Length byte 255 stands for "the rest": long runs exercise the buffer cap.
        if (length == 255 || pos + length > size)
            length = size - pos;
        const QByteArray chunk(reinterpret_cast<const char *>(data + pos), qsizetype(length));
        pos += length;
        const QString text = FromCp1252(chunk);
        received += text;
        AppendReceived(connection.ReceiveBuffer, text);
        connection.ParseReceived();
        if (connection.ReceiveBuffer.size() > MaxReceiveBuffer)
            fail("the receive buffer outgrew its cap");
        if (CurrentOrder.ANZAHLDATENSAETZE < count)
            fail("the order's record count went down");
        count = CurrentOrder.ANZAHLDATENSAETZE;
        // The order counts exactly up to its highest stored record: it neither claims records that were
        // not stored nor lags behind them (which would fetch them again and again).
        if (count != recorder.highest())
            fail("the order's record count is not its highest stored record number");
    }
    return 0;
}
