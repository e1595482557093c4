#pragma once

// The header-info file beside a raw-data export and the names the export's save dialog proposes.

#include "orderrecords.h"

#include <QString>
#include <QStringList>

// The export's name with its extension replaced by the header-info extension (a missing leading "."
// added). When that would be the export's own name, the extension is appended instead, so the header
// never replaces the export it describes.
QString HeaderInfoFileName(const QString &exportFileName, const QString &headerInfoExt);

// The lines of the header-info file, without their line ends.
QStringList HeaderInfoLines(const TVersuchskopf &order, const QString &exportFileName, const QDate &today);

// Writes the lines, each ended by CR LF, Windows-1252, under HeaderInfoFileName (beside itself first,
// then renamed over an existing file). Raises ERawExportError.
void WriteHeaderInfoFile(const TVersuchskopf &order, const QString &exportFileName,
                         const QString &headerInfoExt);

// Where the save dialog starts and what it proposes: the safe name S of the order number (the order's
// key when the number leaves no safe name), the folder Exportpath/S/ and the file Datapath/S/S + ext.
struct TExportProposal
{
    QString SafeName;
    QString StartFolder;
    QString FileName;
};
TExportProposal ProposeExport(const QString &orderNumber, qint32 orderKey, const QString &extension);

class TRawRows;
enum class TRawExportKind
{
    Excel,
    Csv
};
// One export as the view runs it: the rows to the file (CSV with the program's list separator), then the
// header-info file beside it. A failed export raises before the header-info file is touched.
void ExportRawWithHeaderInfo(TRawExportKind kind, const TRawRows &rows, const QString &fileName,
                             const TVersuchskopf &order, const QString &headerInfoExt);
