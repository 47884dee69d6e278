#pragma once
// One writer per output file, for each export format (the formats are listed in
// exportformats.h). The columns of the Excel sheet and of the CSV file are the grid's
// data columns without the row number: 标题名称, 手机, 座机, 地址, 城市, 关键字, 来源网址.
// A writer receives records with their final title (any prefix already applied) and
// plain mobiles.
#include "records/merchantrecord.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <stdexcept>

namespace qu {

// Header of the Excel sheet and the CSV file.
QStringList exportColumnHeaders();
// The record's values in header order.
QStringList exportColumnValues(const MerchantRecord& record);

class ExportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes one file. Rows go in with writeRow; finish() completes and closes the file and
// throws ExportError when anything failed on the way. A writer destroyed without
// finish() abandons its file (the caller deletes it).
class RowWriter {
public:
    virtual ~RowWriter() = default;
    virtual void writeRow(const MerchantRecord& record) = 0;
    // The same row read as UTF-8 bytes (final title, plain mobiles). The default decodes
    // it into a record for writeRow; a writer that writes UTF-8 takes the bytes as they
    // are (the formats table says which do: ExportFormatInfo::takesUtf8Rows).
    virtual void writeUtf8Row(const MerchantRowUtf8& row);
    virtual void finish() = 0;
};

// Each creates (truncates) `path` and returns its writer; they throw ExportError when
// the file cannot be created.
//  - Excel: one sheet, bold header row, every cell as text.
//  - CSV: UTF-8 with a byte order mark, CRLF.
//  - vCard 3.0: one entry per row.
std::unique_ptr<RowWriter> openExcelWriter(const QString& path);
std::unique_ptr<RowWriter> openCsvWriter(const QString& path);
std::unique_ptr<RowWriter> openVCardWriter(const QString& path);

} // namespace qu
