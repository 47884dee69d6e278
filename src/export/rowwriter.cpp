#include "export/rowwriter.h"

#include "export/textformats.h"
#include "export/xlsxsheet.h"
#include "util/textutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <iterator>
#include <utility>

namespace qu {

namespace {

// Bytes collected before one write to the file.
constexpr qsizetype FlushBytes = 256 * 1024;

// Excel limits: rows per sheet (with the header row) and characters per cell.
constexpr qint64 ExcelMaxRows = 1048576;
constexpr qsizetype ExcelMaxCellChars = 32767;

// A buffered text file for the CSV and vCard writers.
class TextFileWriter : public RowWriter {
public:
    explicit TextFileWriter(const QString& path) : file_(path)
    {
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw ExportError(QStringLiteral("Cannot create \"%1\": %2").arg(path, file_.errorString()).toStdString());
        buffer_.reserve(FlushBytes + 64 * 1024);
    }

    void finish() override
    {
        flush();
        if (!file_.flush() || file_.error() != QFileDevice::NoError)
            fail();
        file_.close();
    }

protected:
    void append(const QByteArray& bytes)
    {
        buffer_ += bytes;
        flushIfFull();
    }

    // The pending bytes, for writers that encode into them directly (then flushIfFull).
    QByteArray& buffer() { return buffer_; }
    void flushIfFull()
    {
        if (buffer_.size() >= FlushBytes)
            flush();
    }

private:
    void flush()
    {
        if (!buffer_.isEmpty() && file_.write(buffer_) != buffer_.size())
            fail();
        buffer_.resize(0);  // keeps the reserved room (clear() would free it and regrow it each time)
    }

    [[noreturn]] void fail()
    {
        throw ExportError(
            QStringLiteral("Cannot write \"%1\": %2").arg(file_.fileName(), file_.errorString()).toStdString());
    }

    QFile file_;
    QByteArray buffer_;
};

// UTF-8 with a byte order mark (so spreadsheet programs detect the encoding), CRLF.
class CsvWriter : public TextFileWriter {
public:
    explicit CsvWriter(const QString& path) : TextFileWriter(path)
    {
        append(QByteArray("\xEF\xBB\xBF"));
        append(csvRecord(exportColumnHeaders()));
    }
    void writeRow(const MerchantRecord& record) override
    {
        // Straight into the buffer, in the order of exportColumnValues: room for the
        // longest form first, then cut to what was written.
        const QString* fields[] = {&record.title, &record.mobile, &record.phone, &record.address,
                                   &record.city,  &record.keyword, &record.url};
        qsizetype room = static_cast<qsizetype>(std::size(fields)) + 2;
        for (const QString* f : fields)
            room += csvFieldMaxBytes(*f);
        QByteArray& out = buffer();
        const qsizetype start = out.size();
        out.resize(start + room);
        char* p = out.data() + start;
        for (size_t i = 0; i < std::size(fields); ++i) {
            if (i > 0)
                *p++ = ',';
            p = writeCsvField(p, *fields[i]);
        }
        *p++ = '\r';
        *p++ = '\n';
        out.resize(p - out.constData());
        flushIfFull();
    }

    void writeUtf8Row(const MerchantRowUtf8& row) override
    {
        const std::string_view fields[] = {row.title, row.mobile, row.phone, row.address,
                                           row.city,  row.keyword, row.url};
        size_t room = std::size(fields) + 2;
        for (const std::string_view f : fields)
            room += csvUtf8FieldMaxBytes(f);
        QByteArray& out = buffer();
        const qsizetype start = out.size();
        out.resize(start + static_cast<qsizetype>(room));
        char* p = out.data() + start;
        for (size_t i = 0; i < std::size(fields); ++i) {
            if (i > 0)
                *p++ = ',';
            p = writeCsvUtf8Field(p, fields[i]);
        }
        *p++ = '\r';
        *p++ = '\n';
        out.resize(p - out.constData());
        flushIfFull();
    }
};

class VCardWriter : public TextFileWriter {
public:
    using TextFileWriter::TextFileWriter;
    void writeRow(const MerchantRecord& record) override { append(vcardEntry(record)); }
};

// One sheet, a bold header row, every cell written as text (phone numbers keep their
// leading zeros and are never turned into numbers or formulas). Rows stream into the
// compressed file (XlsxSheet), so memory stays flat for any number of rows.
class ExcelWriter : public RowWriter {
public:
    explicit ExcelWriter(const QString& path) : sheet_(path, {40, 28, 22, 50, 10, 12, 45})
    {
        const QStringList headers = exportColumnHeaders();
        const QString* cells[7];
        for (qsizetype c = 0; c < 7; ++c)
            cells[c] = &headers.at(c);
        addRow(cells, true);
    }

    void writeRow(const MerchantRecord& record) override
    {
        // In the order of exportColumnValues, without building the list.
        const QString* cells[] = {&record.title, &record.mobile,  &record.phone, &record.address,
                                  &record.city,  &record.keyword, &record.url};
        addRow(cells, false);
    }

    void finish() override { sheet_.finish(); }

private:
    void addRow(const QString* const (&cells)[7], bool bold)
    {
        if (sheet_.rows() >= ExcelMaxRows)
            throw ExportError("An Excel sheet holds at most 1048576 rows");
        // A store may hold characters intake now drops (rows of earlier versions): NUL,
        // U+FFFE, U+FFFF and lone surrogates are left out (no copy for a clean text).
        // Longer texts than a cell can hold are cut rather than failing the export,
        // never inside a surrogate pair.
        QString clean[7];
        QStringView cut[7];
        for (int c = 0; c < 7; ++c) {
            clean[c] = stripNonTextChars(*cells[c]);
            qsizetype length = std::min(clean[c].size(), ExcelMaxCellChars);
            if (length < clean[c].size() && length > 0 && clean[c].at(length - 1).isHighSurrogate())
                --length;
            cut[c] = QStringView(clean[c]).left(length);
        }
        sheet_.addRow(cut, 7, bold);
    }

    XlsxSheet sheet_;
};

} // namespace

void RowWriter::writeUtf8Row(const MerchantRowUtf8& row)
{
    MerchantRecord record;
    record.id = row.id;
    for (const MerchantTextField& f : MerchantTextFields) {
        const std::string_view bytes = row.*f.bytes;
        record.*f.text = utf8ValueText(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    }
    writeRow(record);
}

QStringList exportColumnHeaders()
{
    return {QStringLiteral("标题名称"), QStringLiteral("手机"), QStringLiteral("座机"), QStringLiteral("地址"),
            QStringLiteral("城市"),     QStringLiteral("关键字"), QStringLiteral("来源网址")};
}

QStringList exportColumnValues(const MerchantRecord& r)
{
    return {r.title, r.mobile, r.phone, r.address, r.city, r.keyword, r.url};
}

std::unique_ptr<RowWriter> openExcelWriter(const QString& path)
{
    return std::make_unique<ExcelWriter>(path);
}

std::unique_ptr<RowWriter> openCsvWriter(const QString& path)
{
    return std::make_unique<CsvWriter>(path);
}

std::unique_ptr<RowWriter> openVCardWriter(const QString& path)
{
    return std::make_unique<VCardWriter>(path);
}

} // namespace qu
