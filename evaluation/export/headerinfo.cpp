#include "headerinfo.h"

#include "rawexport.h"
#include "xrinit.h"
#include "xrlib_str.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <cerrno>

QString HeaderInfoFileName(const QString &exportFileName, const QString &headerInfoExt)
{
    QString ext = headerInfoExt.trimmed();
    if (!ext.isEmpty() && !ext.startsWith(QLatin1Char('.')))
        ext.prepend(QLatin1Char('.'));
    // The extension is what follows the last "." of the file's own name ("lauf.v2.csv" has ".csv"); a
    // "." in a folder name is no extension, so "Export/A.1/lauf" gets the extension appended.
    const int slash = int(exportFileName.lastIndexOf(QLatin1Char('/')));
    const int dot = int(exportFileName.lastIndexOf(QLatin1Char('.')));
    const QString stem = dot > slash ? exportFileName.left(dot) : exportFileName;
    QString name = stem + ext;
    if (name.compare(exportFileName, Qt::CaseInsensitive) == 0)
        name = exportFileName + (ext.isEmpty() ? QStringLiteral(".txt") : ext);
    return name;
}

QStringList HeaderInfoLines(const TVersuchskopf &order, const QString &exportFileName, const QDate &today)
{
    QStringList lines;
    lines << QStringLiteral("TeileNr.    : ") + order.TEILENR;
    lines << QStringLiteral("VersuchsNr. : ") + order.VERSUCHSNR;
    lines << QStringLiteral("Dateiname   : ") + QDir::toNativeSeparators(exportFileName);
    lines << QStringLiteral("Datum       : ") + today.toString(QStringLiteral("dd.MM.yyyy"));
    lines << QStringLiteral("Bediener    : ") + order.BEDIENER;
    lines << QStringLiteral("Spei.zyklus : ") + QString::number(order.SPEICHERFREQ) + QStringLiteral("min");
    // The planned duration of both phases in hours: the order's own Messdauer is never filled when the
    // evaluation program loads an order, so it would always read 0,00.
    lines << QStringLiteral("Messdauer   : ") + FloatToStrDec(order.DAUER_POS + order.DAUER_NEG, 2);
    lines << QStringLiteral("Kommentar   : ");
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    lines << order.KOMMENTAR.split(breaks);
    return lines;
}

void WriteHeaderInfoFile(const TVersuchskopf &order, const QString &exportFileName,
                         const QString &headerInfoExt)
{
    const QString name = HeaderInfoFileName(exportFileName, headerInfoExt);
    QByteArray bytes;
    for (const QString &line :
         HeaderInfoLines(order, QFileInfo(exportFileName).absoluteFilePath(), QDate::currentDate()))
        bytes += ToCp1252(line) + "\r\n";
    QSaveFile file(name);
    const auto failed = [&] {
        const int error = errno;
        throw ERawExportError(QStringLiteral("Die Datei ") + QDir::toNativeSeparators(name) +
                              QStringLiteral(" konnte nicht geschrieben werden: ") +
                              WriteFailureReason(name, error, file.errorString()));
    };
    // Unbuffered: a write cut short by a full disk shows in its count, not only as a cut file.
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        failed();
    if (file.write(bytes) != bytes.size())
        failed();
    if (!file.commit())
        failed();
}

TExportProposal ProposeExport(const QString &orderNumber, qint32 orderKey, const QString &extension)
{
    TExportProposal p;
    p.SafeName = MakeSafeName(orderNumber);
    if (p.SafeName.isEmpty())
        p.SafeName = QString::number(orderKey);
    p.StartFolder = Exportpath + QLatin1Char('/') + p.SafeName + QLatin1Char('/');
    p.FileName = Datapath + QLatin1Char('/') + p.SafeName + QLatin1Char('/') + p.SafeName + extension;
    return p;
}

void ExportRawWithHeaderInfo(TRawExportKind kind, const TRawRows &rows, const QString &fileName,
                             const TVersuchskopf &order, const QString &headerInfoExt)
{
    if (kind == TRawExportKind::Excel)
        ExportRawXlsx(rows, fileName);
    else
        ExportRawCsv(rows, fileName, ListSeparator());
    WriteHeaderInfoFile(order, fileName, headerInfoExt);
}
