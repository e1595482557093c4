/*
 * Keeps curve points per channel in the global CurveStore, and saves them to or loads them from
 * CSV files named by order number, curve kind and index. Storage is 1-based: channels 1 to
 * ChannelCount and points 1 to count, with slot 0 unused. SaveCurves writes the points of every
 * channel as lines of channel, A and B. LoadCurves and LoadCurveFile clear the store and read such
 * lines back through AddCurvePoint. FindCurveFile looks for an existing file under two naming
 * schemes and creates no folders.
 */
#include "curvestore.h"

#include "xrinit.h"
#include "xrlib_str.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

std::array<TCurveChannel, ChannelCount + 1> CurveStore;

namespace {

QString kindSuffix(TCurveKind kind)
{
    // Kinds 1 to 3 each have a file suffix; any other kind has none, and so gets no file name.
    switch (kind) {
    case 1:
        return QStringLiteral("_Temp_falling");
    case 2:
        return QStringLiteral("_Temp_rising");
    case 3:
        return QStringLiteral("_Transfer");
    default:
        return QString();
    }
}

} // namespace

bool ChannelUsed(int channel)
{
    // Needs a current order with a positive key, and a channel in range whose flag is set.
    return CurrentOrder.AUFTRAGKEY > 0 && channel >= 1 && channel <= ChannelCount &&
           CurrentOrder.ChannelUsedFlags[channel];
}

void AddCurvePoint(int channel, double a, double b)
{
    if (channel < 1 || channel > ChannelCount)
        return;
    TCurveChannel &c = CurveStore[channel];
    // A negative count is treated as empty.
    if (c.count < 0)
        c.count = 0;
    // A longer curve than the store holds keeps its first 400 points.
    if (c.count >= MaxCurvePoints)
        return;
    // The count is raised before the point is stored, so the first point lands at index 1.
    ++c.count;
    c.A[c.count] = a;
    c.B[c.count] = b;
}

void ClearCurves()
{
    for (TCurveChannel &c : CurveStore) {
        c.A.fill(0);
        c.B.fill(0);
        c.count = 0;
    }
}

QString CurveFileName(const QString &orderNumber, TCurveKind kind, int index)
{
    const QString suffix = kindSuffix(kind);
    if (suffix.isEmpty())
        return QString();
    const QString safe = MakeSafeName(orderNumber);
    // Without a safe name every such order would write straight into Datapath and overwrite the others.
    if (safe.isEmpty())
        return QString();
    const QString folder = Datapath + QLatin1Char('/') + safe;
    // The order's folder is created here, so a load also creates it.
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + safe + suffix + QLatin1Char('_') + IntToStrZero(index, 3) +
           QStringLiteral(".csv");
}

bool SaveCurves(const QString &orderNumber, TCurveKind kind, int index)
{
    if (TrimText(orderNumber).isEmpty())
        return false;
    const QString fileName = CurveFileName(orderNumber, kind, index);
    if (fileName.isEmpty())
        return false;
    // Writes one CRLF-ended line per point: the channel, A and B, joined by the list separator.
    const QChar sep = ListSeparator();
    QString text;
    text.reserve(ChannelCount * 64);
    for (int ch = 1; ch <= ChannelCount; ++ch) {
        const TCurveChannel &c = CurveStore[ch];
        for (int j = 1; j <= qMin(c.count, MaxCurvePoints); ++j)
            text += QString::number(ch) + sep + FloatToStrDec(c.A[j], 3) + sep + FloatToStrDec(c.B[j], 3) +
                    QStringLiteral("\r\n");
    }
    // Written beside the old file and renamed over it, so a failed write never leaves half a curve.
    QSaveFile file(fileName);
    // A failed write throws rather than returning false; false is returned only for an empty order
    // number or a missing file name.
    if (!file.open(QIODevice::WriteOnly) || file.write(ToCp1252(text)) < 0 || !file.commit())
        throw ECurveFileError(QStringLiteral("Kurvendatei kann nicht geschrieben werden: ") + fileName +
                              QStringLiteral(" (") + file.errorString() + QLatin1Char(')'));
    return true;
}

bool LoadCurves(const QString &orderNumber, TCurveKind kind, int index)
{
    if (TrimText(orderNumber).isEmpty())
        return false;
    // The store is cleared before the name is checked, so a failed load leaves it empty.
    ClearCurves();
    const QString fileName = CurveFileName(orderNumber, kind, index);
    if (fileName.isEmpty())
        return false;
    return LoadCurveFile(fileName);
}

QString FindCurveFile(const QString &orderNumber, TCurveKind kind, int index)
{
    const QString suffix = kindSuffix(kind);
    if (suffix.isEmpty() || TrimText(orderNumber).isEmpty())
        return QString();
    // The two names are tried in this order, and the first file that exists wins.
    for (const QString &safe : {MakeSafeNameStandard(orderNumber), MakeSafeNameEvaluation(orderNumber)}) {
        if (safe.isEmpty())
            continue;
        const QString name = Datapath + QLatin1Char('/') + safe + QLatin1Char('/') + safe + suffix +
                             QLatin1Char('_') + IntToStrZero(index, 3) + QStringLiteral(".csv");
        if (QFile::exists(name))
            return name;
    }
    return QString();
}

bool LoadCurveFile(const QString &fileName)
{
    ClearCurves();
    QFile file(fileName);
    if (fileName.isEmpty() || !file.exists() || !file.open(QIODevice::ReadOnly))
        return false;
    const QString text = FromCp1252(file.readAll());
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Returns true once the file has opened, whatever its lines held; every line, including any
    // empty one, passes to AddCurvePoint.
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const int channel = ListFieldInt(line, 1);
        const double a = ListFieldFloat(line, 2);
        const double b = ListFieldFloat(line, 3);
        AddCurvePoint(channel, a, b); // channels outside 1..18 add nothing
    }
    return true;
}
