#pragma once

// The raw-data exports: every row of a run as a CSV text or as an Excel workbook, with the columns of
// rawcolumns.h. Both write beside the chosen file and rename over it only when everything was written,
// so a failed export leaves the old file (or none) under the name, never half a file.

#include "rawcolumns.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <stdexcept>

class TDataset;

// Why an export failed, in words for the operator (file name and reason).
class ERawExportError : public std::runtime_error
{
public:
    explicit ERawExportError(const QString &text) : std::runtime_error(text.toStdString()), m_text(text) {}
    QString text() const { return m_text; }

private:
    QString m_text;
};

// Why writing fileName failed, in the operator's words: "Der Datenträger ist voll" when the write failed
// for want of room (error: the errno of the failed call, or 0; the free room of the file's folder is
// looked at as well, since a write cut short sets no error), else reason.
QString WriteFailureReason(const QString &fileName, int error, const QString &reason);

// Where the rows come from: each row is handed over as the values of RohdatenColumns(), in that order.
class TRawRows
{
public:
    virtual ~TRawRows() = default;
    virtual void forEach(const std::function<void(const QVariant *values)> &row) const = 0;
};

// The rows a dataset holds (the grid's rows), in the dataset's order.
class TDatasetRawRows final : public TRawRows
{
public:
    explicit TDatasetRawRows(const TDataset &dataset) : m_dataset(dataset) {}
    void forEach(const std::function<void(const QVariant *values)> &row) const override;

private:
    const TDataset &m_dataset;
};

// One line of captions, then one line per row: the display texts separated by the separator, nothing
// added at the start or end of a line, Windows-1252, CR LF. A field holding the separator, a quote or a
// line break is quoted, its quotes doubled. Raises ERawExportError (the database's EDatabaseError passes).
void ExportRawCsv(const TRawRows &rows, const QString &fileName, QChar separator);

// The rows of one worksheet, the caption row included (Excel's limit).
constexpr int XlsxSheetRows = 1048576;
// An Excel workbook (constant memory): captions in the first row, numbers as numeric cells in the
// columns' number formats, time stamps as date cells; past sheetRows rows a further sheet with the
// captions again. Raises ERawExportError.
void ExportRawXlsx(const TRawRows &rows, const QString &fileName, int sheetRows = XlsxSheetRows);
