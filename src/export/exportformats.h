#pragma once
// The table of export formats: the one place that lists them. The export wizard builds
// its format choice from it, the command line (--export) accepts its extensions, and
// the export job takes file names, row limits and writers from it. A new format is one
// more entry here (with its writer in rowwriter.h and its id below).
#include "export/rowwriter.h"

#include <QString>
#include <memory>
#include <vector>

namespace qu {

enum class ExportFormat { Excel, Csv, VCard };

struct ExportFormatInfo {
    ExportFormat format;
    QString extension;       // file suffix and the --export value, lower case: "xlsx"
    QString wizardLabel;     // the wizard's radio button: "导出到Excel"
    qint64 maxRowsPerFile;   // the most rows one file takes
    std::unique_ptr<RowWriter> (*openWriter)(const QString& path);  // creates (truncates) the file
    bool takesUtf8Rows;      // the writer writes rows read as UTF-8 bytes as they are (writeUtf8Row)
};

// Every format, in the wizard's order; the first is the default.
const std::vector<ExportFormatInfo>& exportFormats();

const ExportFormatInfo& exportFormatInfo(ExportFormat format);

// The format with this extension (trimmed, any case); nullptr when none has it.
const ExportFormatInfo* exportFormatByExtension(const QString& extension);

// The extensions for a message: "xlsx, csv or vcf".
QString exportExtensionList();

// "xlsx", "csv" or "vcf".
QString exportExtension(ExportFormat format);

// Creates (truncates) `path` and returns the format's writer. Throws ExportError when
// the file cannot be created.
std::unique_ptr<RowWriter> openRowWriter(ExportFormat format, const QString& path);

} // namespace qu
