#include "fuzz_replies.h"

#include "measurementrecorder.h"
#include "orderrecords.h"
#include "standconnection.h"
#include "standhooks.h"
#include "xrlib_str.h"

#include <QByteArray>

namespace {

// Answers the curve checks alternately, so both the rising-then-falling and the single-curve paths run.
class TNullHooks final : public TSilentHooks
{
public:
    bool CompleteTempCurveChecks() override { return m_toggle = !m_toggle; }

private:
    bool m_toggle = false;
};

class TNullRecorder final : public TMeasurementRecorder
{
public:
    void InsertMeasurement(const TMessdaten &, const TVersuchskopf &) override {}
    bool UpdateOrder(const TVersuchskopf &) override { return true; }
    void AddCurvePoint(int, double, double) override {}
    void ClearCurves() override {}
    bool SaveCurves(const QString &, int, int) override { return true; }
};

const char kLetters[] = "ZDHIAFMTPVBKL";

} // namespace

int FuzzReplies(const uint8_t *data, size_t size)
{
    TNullHooks hooks;
    TNullRecorder recorder;
    TStandConnection connection(hooks, recorder);
    CurrentOrder = TVersuchskopf();
    CurrentOrder.AUFTRAGKEY = 17;
    CurrentOrder.VERSUCHSNR = QStringLiteral("F1");
    size_t pos = 0;
    while (pos < size) {
        const uint8_t selector = data[pos++];
        if (selector % 16 < sizeof(kLetters) - 1) {
            connection.ExpectedLetter = QChar(QLatin1Char(kLetters[selector % 16]));
            connection.Busy = true;
        }
        connection.CurveMode = (selector >> 4) % 4;
        size_t length = pos < size ? data[pos++] : 0;
        // Length byte 255 stands for "the rest": long runs exercise the buffer cap.
        if (length == 255 || pos + length > size)
            length = size - pos;
        const QByteArray chunk(reinterpret_cast<const char *>(data + pos), qsizetype(length));
        pos += length;
        AppendReceived(connection.ReceiveBuffer, FromCp1252(chunk));
        try {
            connection.ParseReply();
        } catch (...) {
            // The data event swallows what the handling raises; so does the harness.
        }
        if (connection.ReceiveBuffer.size() > MaxReceiveBuffer)
            __builtin_trap();
    }
    return 0;
}
