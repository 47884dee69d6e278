#include "export/rowwriter.h"

#include "export/textformats.h"
#include "util/textutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <iterator>
#include <utility>
#include <xlsxwriter.h>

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
        buffer_.clear();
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
};

class VCardWriter : public TextFileWriter {
public:
    using TextFileWriter::TextFileWriter;
    void writeRow(const MerchantRecord& record) override { append(vcardEntry(record)); }
};

// One sheet, a bold header row, every cell written as text (phone numbers keep their
// leading zeros and are never turned into numbers or formulas). Constant-memory mode:
// rows stream to a temporary file in the output folder, so memory stays flat for any
// number of rows.
class ExcelWriter : public RowWriter {
public:
    explicit ExcelWriter(const QString& path) : path_(path)
    {
        tmpDir_ = QFile::encodeName(QFileInfo(path).absolutePath());
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        options.tmpdir = tmpDir_.data();
        workbook_ = workbook_new_opt(QFile::encodeName(path).constData(), &options);
        if (!workbook_)
            throw ExportError(QStringLiteral("Cannot create \"%1\"").arg(path).toStdString());
        sheet_ = workbook_add_worksheet(workbook_, nullptr);
        lxw_format* bold = workbook_add_format(workbook_);
        if (!sheet_ || !bold) {
            lxw_workbook_free(workbook_);
            throw ExportError(QStringLiteral("Cannot create \"%1\"").arg(path).toStdString());
        }
        format_set_bold(bold);
        const double widths[] = {40, 28, 22, 50, 10, 12, 45};
        for (lxw_col_t c = 0; c < 7; ++c)
            worksheet_set_column(sheet_, c, c, widths[c], nullptr);
        writeCells(exportColumnHeaders(), bold);
    }

    ~ExcelWriter() override
    {
        if (workbook_)
            lxw_workbook_free(workbook_);
    }

    void writeRow(const MerchantRecord& record) override
    {
        // In the order of exportColumnValues, without building the list.
        const QString* fields[] = {&record.title, &record.mobile, &record.phone, &record.address,
                                   &record.city,  &record.keyword, &record.url};
        startRow();
        for (size_t c = 0; c < std::size(fields); ++c)
            writeCell(c, *fields[c], nullptr);
        ++row_;
    }

    void finish() override
    {
        lxw_workbook* workbook = std::exchange(workbook_, nullptr);
        const lxw_error rc = workbook_close(workbook);  // frees the workbook in every case
        if (rc != LXW_NO_ERROR)
            throw ExportError(QStringLiteral("Cannot write \"%1\": %2")
                                  .arg(path_, QString::fromUtf8(lxw_strerror(rc)))
                                  .toStdString());
    }

private:
    void writeCells(const QStringList& values, lxw_format* format)
    {
        startRow();
        for (qsizetype c = 0; c < values.size(); ++c)
            writeCell(static_cast<size_t>(c), values.at(c), format);
        ++row_;
    }

    void startRow()
    {
        if (row_ >= ExcelMaxRows)
            throw ExportError("An Excel sheet holds at most 1048576 rows");
    }

    void writeCell(size_t column, const QString& value, lxw_format* format)
    {
        // Longer texts than a cell can hold are cut rather than failing the export. The
        // UTF-8 text goes through one reused buffer (kept NUL-terminated by QByteArray).
        cell_.clear();
        // A store may hold characters intake now drops (rows of earlier versions): a NUL
        // would cut the cell, U+FFFE / U+FFFF would make the sheet unreadable.
        const QString text = stripNonTextChars(value);
        qsizetype length = std::min(text.size(), ExcelMaxCellChars);
        if (length < text.size() && length > 0 && text.at(length - 1).isHighSurrogate())
            --length;  // never cut a surrogate pair in two
        appendUtf8(cell_, QStringView(text).left(length));
        const lxw_error rc = worksheet_write_string(sheet_, static_cast<lxw_row_t>(row_),
                                                    static_cast<lxw_col_t>(column), cell_.constData(), format);
        if (rc != LXW_NO_ERROR)
            throw ExportError(QStringLiteral("Cannot write \"%1\": %2")
                                  .arg(path_, QString::fromUtf8(lxw_strerror(rc)))
                                  .toStdString());
    }

    QString path_;
    QByteArray tmpDir_;
    lxw_workbook* workbook_ = nullptr;
    lxw_worksheet* sheet_ = nullptr;
    qint64 row_ = 0;
    QByteArray cell_;
};

} // namespace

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
