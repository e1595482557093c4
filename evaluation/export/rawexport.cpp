#include "rawexport.h"

#include "dataset.h"
#include "xlsxlib.h"
#include "xrlib_str.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <zlib.h>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

QString nativeName(const QString &fileName)
{
    return QDir::toNativeSeparators(fileName);
}

[[noreturn]] void fail(const QString &fileName, const QString &reason)
{
    throw ERawExportError(QStringLiteral("Die Datei ") + nativeName(fileName) +
                          QStringLiteral(" konnte nicht geschrieben werden: ") + reason);
}

// Appends the field, quoted when it holds the separator, a quote or a line break.
void appendField(QByteArray &line, const char *text, qsizetype size, char separator)
{
    bool quote = false;
    for (qsizetype i = 0; i < size && !quote; ++i) {
        const char c = text[i];
        quote = c == separator || c == '"' || c == '\r' || c == '\n';
    }
    if (!quote) {
        line.append(text, size);
        return;
    }
    line.append('"');
    for (qsizetype i = 0; i < size; ++i) {
        if (text[i] == '"')
            line.append('"');
        line.append(text[i]);
    }
    line.append('"');
}

// Writes a chunk; every write is checked, since a full disk shows up here first.
void writeChunk(QSaveFile &file, QByteArray &chunk)
{
    if (chunk.isEmpty())
        return;
    errno = 0;
    if (file.write(chunk) != chunk.size()) {
        const int error = errno;
        fail(file.fileName(), WriteFailureReason(file.fileName(), error, file.errorString()));
    }
    chunk.clear();
}

} // namespace

void TDatasetRawRows::forEach(const std::function<void(const QVariant *values)> &row) const
{
    const QVector<TRawColumn> &columns = RohdatenColumns();
    std::vector<int> index;
    for (const TRawColumn &c : columns)
        index.push_back(m_dataset.fieldByName(c.FieldName)->index());
    std::vector<QVariant> values(columns.size());
    for (int r = 0; r < m_dataset.recordCount(); ++r) {
        for (std::size_t i = 0; i < index.size(); ++i)
            values[i] = m_dataset.value(r, index[i]);
        row(values.data());
    }
}

void ExportRawCsv(const TRawRows &rows, const QString &fileName, QChar separator)
{
    const QVector<TRawColumn> &columns = RohdatenColumns();
    const int code = Cp1252Code(separator);
    const char sep = code < 0 ? ';' : char(code);
    // QSaveFile writes beside the target and renames over it in commit(): a failure keeps the old file.
    // Unbuffered, so that every write reports what really reached the file: through its buffer a disk
    // that fills up in the middle of a chunk leaves a cut file that commit() still takes for complete.
    QSaveFile file(fileName);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        const int error = errno;
        fail(fileName, WriteFailureReason(fileName, error, file.errorString()));
    }
    // One buffer the texts are written straight into; it goes to the file whenever a chunk's worth is in.
    constexpr qsizetype ChunkSize = 1 << 20;
    QByteArray chunk;
    chunk.reserve(ChunkSize + (1 << 16));
    for (int i = 0; i < columns.size(); ++i) {
        if (i)
            chunk.append(sep);
        const QByteArray caption = ToCp1252(columns[i].Caption);
        appendField(chunk, caption.constData(), caption.size(), sep);
    }
    chunk.append("\r\n");
    std::vector<int> room;
    for (const TRawColumn &c : columns)
        room.push_back(c.Kind == TRawKind::Text ? 0 : RawCellRoom(c) + 1);
    QByteArray cell;
    rows.forEach([&](const QVariant *values) {
        for (int i = 0; i < columns.size(); ++i) {
            const TRawColumn &column = columns[i];
            const qsizetype at = chunk.size() + (i ? 1 : 0);
            if (column.Kind == TRawKind::Text) {
                if (i)
                    chunk.append(sep);
                AppendRawDisplayText(chunk, column, values[i]);
            } else {
                // room for the separator and the longest text of the column, then cut to what was written
                chunk.resize(at + room[std::size_t(i)]);
                char *p = chunk.data();
                if (i)
                    p[at - 1] = sep;
                chunk.resize(at + PutRawDisplayText(p + at, column, values[i]));
            }
            // only a field that needs quotes is written again
            const char *text = chunk.constData() + at;
            const qsizetype size = chunk.size() - at;
            bool quote = false;
            for (qsizetype k = 0; k < size && !quote; ++k)
                quote = text[k] == sep || text[k] == '"' || text[k] == '\r' || text[k] == '\n';
            if (quote) {
                cell = chunk.mid(at);
                chunk.truncate(at);
                appendField(chunk, cell.constData(), cell.size(), sep);
            }
        }
        chunk.append("\r\n");
        if (chunk.size() >= ChunkSize)
            writeChunk(file, chunk);
    });
    writeChunk(file, chunk);
    errno = 0;
    if (!file.commit()) {
        const int error = errno;
        fail(fileName, WriteFailureReason(fileName, error, file.errorString()));
    }
}

QString WriteFailureReason(const QString &fileName, int error, const QString &reason)
{
    bool full = error == ENOSPC || error == EDQUOT;
    if (!full) {
        struct statvfs room
        {
        };
        const QByteArray folder = QFile::encodeName(QFileInfo(fileName).absolutePath());
        // less room left than one block: the write that failed wanted more
        full = ::statvfs(folder.constData(), &room) == 0 && room.f_bavail == 0;
    }
    if (full)
        return QStringLiteral("Der Datenträger ist voll");
    if (!reason.isEmpty())
        return reason;
    return error ? QString::fromLocal8Bit(std::strerror(error)) : QStringLiteral("Schreibfehler");
}

namespace {

// A workbook under construction; closes (and so frees) itself when an error ends the export early.
struct TWorkbook
{
    explicit TWorkbook(const TXlsxLib &lib) : Lib(lib) {}
    ~TWorkbook()
    {
        if (Book)
            Lib.workbook_close(Book);
    }
    const TXlsxLib &Lib;
    lxw_workbook *Book = nullptr;
};

double excelSerial(const QDateTime &t)
{
    static const QDate base(1899, 12, 30);
    return double(base.daysTo(t.date())) + t.time().msecsSinceStartOfDay() / 86400000.0;
}

quint32 le32(const uchar *p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}
quint16 le16(const uchar *p)
{
    return quint16(p[0] | p[1] << 8);
}

// libxlsxwriter does not look at the results of its own file writes: a full disk leaves a cut workbook
// behind a successful close. So the written file is read back before it may take the chosen name: every
// part must inflate to its recorded checksum, and every worksheet must end with its closing tag (a cut
// temporary sheet file still packs into a sound archive). Read in pieces, so memory stays flat.
QString workbookFault(const QString &name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    const qint64 size = file.size();
    const qint64 tailStart = qMax<qint64>(0, size - 22 - 65535);
    if (!file.seek(tailStart))
        return file.errorString();
    const QByteArray tail = file.read(size - tailStart);
    const auto *t = reinterpret_cast<const uchar *>(tail.constData());
    qsizetype end = -1;
    for (qsizetype i = tail.size() - 22; i >= 0; --i)
        if (le32(t + i) == 0x06054b50u) {
            end = i;
            break;
        }
    if (end < 0)
        return QStringLiteral("Arbeitsmappe unvollständig");
    const int entries = le16(t + end + 10);
    const qint64 dirSize = le32(t + end + 12);
    const qint64 dirStart = le32(t + end + 16);
    if (dirStart + dirSize > size || !file.seek(dirStart))
        return QStringLiteral("Inhaltsverzeichnis der Arbeitsmappe beschädigt");
    const QByteArray dir = file.read(dirSize);
    const auto *d = reinterpret_cast<const uchar *>(dir.constData());
    QByteArray in(1 << 18, Qt::Uninitialized);
    QByteArray out(1 << 18, Qt::Uninitialized);
    qsizetype at = 0;
    for (int e = 0; e < entries; ++e) {
        if (at + 46 > dir.size() || le32(d + at) != 0x02014b50u)
            return QStringLiteral("Inhaltsverzeichnis der Arbeitsmappe beschädigt");
        const quint16 method = le16(d + at + 10);
        const quint32 crc = le32(d + at + 16);
        const qint64 packed = le32(d + at + 20);
        const qint64 plain = le32(d + at + 24);
        const quint16 nameLength = le16(d + at + 28);
        const QString part = QString::fromLatin1(reinterpret_cast<const char *>(d + at + 46), nameLength);
        const qint64 local = le32(d + at + 42);
        at += 46 + nameLength + le16(d + at + 30) + le16(d + at + 32);
        const QString broken =
            QStringLiteral("Teil ") + part + QStringLiteral(" der Arbeitsmappe beschädigt");
        uchar header[30];
        if (!file.seek(local) || file.read(reinterpret_cast<char *>(header), 30) != 30 ||
            le32(header) != 0x04034b50u)
            return broken;
        const qint64 start = local + 30 + le16(header + 26) + le16(header + 28);
        if (start + packed > size || !file.seek(start))
            return broken;
        z_stream z{};
        if (method != 0 && inflateInit2(&z, -MAX_WBITS) != Z_OK)
            return broken;
        uLong sum = crc32(0, nullptr, 0);
        qint64 left = packed, produced = 0;
        QByteArray last;
        int r = Z_OK;
        while (left > 0 || (method != 0 && r != Z_STREAM_END)) {
            const qint64 n = file.read(in.data(), qMin<qint64>(left, in.size()));
            if (n < 0 || (n == 0 && left > 0))
                break;
            left -= n;
            if (method == 0) {
                sum = crc32(sum, reinterpret_cast<const Bytef *>(in.constData()), uInt(n));
                produced += n;
                last = (last + in.left(n)).right(64);
                continue;
            }
            z.next_in = reinterpret_cast<Bytef *>(in.data());
            z.avail_in = uInt(n);
            do {
                z.next_out = reinterpret_cast<Bytef *>(out.data());
                z.avail_out = uInt(out.size());
                r = inflate(&z, Z_NO_FLUSH);
                const qsizetype got = out.size() - qsizetype(z.avail_out);
                sum = crc32(sum, reinterpret_cast<const Bytef *>(out.constData()), uInt(got));
                produced += got;
                last = (last + out.left(got)).right(64);
            } while (r == Z_OK && z.avail_out == 0);
            if (r != Z_OK && r != Z_STREAM_END)
                break;
            if (n == 0)
                break;
        }
        if (method != 0)
            inflateEnd(&z);
        if ((method != 0 && r != Z_STREAM_END) || produced != plain || sum != crc)
            return broken;
        if (part.startsWith(QStringLiteral("xl/worksheets/sheet")) &&
            !last.trimmed().endsWith("</worksheet>"))
            return QStringLiteral("Tabellenblatt ") + part + QStringLiteral(" abgeschnitten");
    }
    return QString();
}

} // namespace

void ExportRawXlsx(const TRawRows &rows, const QString &fileName, int sheetRows)
{
    if (sheetRows < 2)
        sheetRows = 2;
    const QVector<TRawColumn> &columns = RohdatenColumns();
    const QFileInfo target(fileName);
    // libxlsxwriter writes the whole file at close: let it write a temporary name in the same folder,
    // which is renamed over the chosen one only when the close succeeded.
    QTemporaryFile temporary(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                             QStringLiteral(".XXXXXX"));
    errno = 0;
    if (!temporary.open()) {
        const int error = errno;
        fail(fileName, WriteFailureReason(fileName, error, temporary.errorString()));
    }
    temporary.close();
    const QByteArray tempName = QFile::encodeName(temporary.fileName());

    QString missing;
    const TXlsxLib *lib = XlsxLib(&missing);
    if (!lib)
        fail(fileName, missing);
    const TXlsxLib &x = *lib;
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    TWorkbook book(x);
    book.Book = x.workbook_new_opt(tempName.constData(), &options);
    if (!book.Book)
        fail(fileName, QStringLiteral("Arbeitsmappe nicht angelegt"));
    lxw_format *bold = x.workbook_add_format(book.Book);
    x.format_set_bold(bold);
    std::vector<lxw_format *> formats;
    for (const TRawColumn &c : columns) {
        lxw_format *f = nullptr;
        if (!c.ExcelFormat.isEmpty()) {
            f = x.workbook_add_format(book.Book);
            x.format_set_num_format(f, c.ExcelFormat.constData());
        }
        formats.push_back(f);
    }
    std::vector<QByteArray> captions;
    for (const TRawColumn &c : columns)
        captions.push_back(c.Caption.toUtf8());

    lxw_worksheet *sheet = nullptr;
    int sheetNumber = 0;
    lxw_row_t row = 0;
    auto check = [&](lxw_error error) {
        if (error != LXW_NO_ERROR) {
            const int saved = errno;
            // the library's own texts are English and name its zip layer; a full disk is said as such
            fail(fileName, WriteFailureReason(temporary.fileName(), saved, QString::fromUtf8(x.lxw_strerror(error))));
        }
    };
    auto newSheet = [&] {
        ++sheetNumber;
        const QByteArray name =
            sheetNumber == 1 ? QByteArray("Rohdaten") : "Rohdaten " + QByteArray::number(sheetNumber);
        sheet = x.workbook_add_worksheet(book.Book, name.constData());
        if (!sheet)
            fail(fileName, QStringLiteral("Tabellenblatt nicht angelegt"));
        for (int i = 0; i < columns.size(); ++i) {
            const double width = columns[i].Kind == TRawKind::DateTime ? 19
                                 : columns[i].Kind == TRawKind::Text   ? 24
                                                                       : 11;
            check(x.worksheet_set_column(sheet, lxw_col_t(i), lxw_col_t(i), width, nullptr));
        }
        for (int i = 0; i < columns.size(); ++i)
            check(x.worksheet_write_string(sheet, 0, lxw_col_t(i), captions[std::size_t(i)].constData(), bold));
        row = 1;
    };
    newSheet();
    rows.forEach([&](const QVariant *values) {
        if (row >= lxw_row_t(sheetRows))
            newSheet();
        for (int i = 0; i < columns.size(); ++i) {
            const QVariant &v = values[i];
            if (v.isNull() || !v.isValid())
                continue;
            const lxw_col_t col = lxw_col_t(i);
            lxw_format *f = formats[std::size_t(i)];
            switch (columns[i].Kind) {
            case TRawKind::Integer:
            case TRawKind::Float:
                check(x.worksheet_write_number(sheet, row, col, v.toDouble(), f));
                break;
            case TRawKind::DateTime: {
                const QDateTime t = v.toDateTime();
                if (t.isValid())
                    check(x.worksheet_write_number(sheet, row, col, excelSerial(t), f));
                break;
            }
            case TRawKind::Text: {
                // Excel breaks a line in a cell at a line feed; a carriage return would show as a code.
                QString s = v.toString();
                if (s.contains(QLatin1Char('\r')))
                    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                        .replace(QLatin1Char('\r'), QLatin1Char('\n'));
                const QByteArray text = s.toUtf8();
                if (!text.isEmpty())
                    check(x.worksheet_write_string(sheet, row, col, text.constData(), f));
                break;
            }
            }
        }
        ++row;
    });
    lxw_workbook *done = book.Book;
    book.Book = nullptr;
    errno = 0;
    check(x.workbook_close(done));
    const QString fault = workbookFault(temporary.fileName());
    if (!fault.isEmpty())
        fail(fileName, WriteFailureReason(temporary.fileName(), 0, fault));
    // The temporary file was made private; the workbook is read by others in the lab, so it gets the
    // mode of the file it replaces, or that of a newly made file, as the CSV export does.
    const QByteArray targetName = QFile::encodeName(target.absoluteFilePath());
    struct stat existing
    {
    };
    mode_t mode = 0;
    if (::stat(targetName.constData(), &existing) == 0) {
        mode = existing.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::chmod(tempName.constData(), mode) != 0)
        fail(fileName, QString::fromLocal8Bit(std::strerror(errno)));
    if (std::rename(tempName.constData(), targetName.constData()) != 0)
        fail(fileName, QString::fromLocal8Bit(std::strerror(errno)));
}
