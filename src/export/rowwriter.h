#pragma once
// The export file formats and one writer per output file. The columns of the Excel
// sheet and of the CSV file are the grid's data columns without the row number:
// 标题名称, 手机, 座机, 地址, 城市, 关键字, 来源网址. A writer receives records with their
// final title (any prefix already applied) and plain mobiles.
#include "records/merchantrecord.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <stdexcept>

namespace qu {

enum class ExportFormat { Excel, Csv, VCard };

// "xlsx", "csv" or "vcf".
QString exportExtension(ExportFormat format);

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
    virtual void finish() = 0;
};

// Creates (truncates) `path` and returns its writer. Throws ExportError when the file
// cannot be created.
std::unique_ptr<RowWriter> openRowWriter(ExportFormat format, const QString& path);

} // namespace qu
