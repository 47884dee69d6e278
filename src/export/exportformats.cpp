/*
 * Keeps the format table as a function-local static built on first use and answers lookups by
 * walking it in order, by id or by extension. Callers get the row limit, label, UTF-8 flag and
 * writer factory from the entry they find, so nothing else needs to switch on the format.
 */
#include "export/exportformats.h"

#include <limits>

namespace qu {

const std::vector<ExportFormatInfo>& exportFormats()
{
    static const std::vector<ExportFormatInfo> formats = {
        // An Excel sheet has 1048576 rows, one of them the header.
        {ExportFormat::Excel, QStringLiteral("xlsx"), QStringLiteral("导出到Excel"), 1048575, &openExcelWriter, false},
        {ExportFormat::Csv, QStringLiteral("csv"), QStringLiteral("导出到CSV"), std::numeric_limits<qint64>::max(),
         &openCsvWriter, true},
        {ExportFormat::VCard, QStringLiteral("vcf"), QStringLiteral("导出到VCF (VCard)"),
         std::numeric_limits<qint64>::max(), &openVCardWriter, false},
    };
    return formats;
}

const ExportFormatInfo& exportFormatInfo(ExportFormat format)
{
    for (const ExportFormatInfo& info : exportFormats()) {
        if (info.format == format)
            return info;
    }
    // Reached only for an id that has no table entry.
    throw ExportError("Unknown export format");
}

const ExportFormatInfo* exportFormatByExtension(const QString& extension)
{
    // The stored extensions are lower case, so " CSV " finds the csv entry.
    const QString wanted = extension.trimmed().toLower();
    for (const ExportFormatInfo& info : exportFormats()) {
        if (info.extension == wanted)
            return &info;
    }
    return nullptr;
}

QString exportExtensionList()
{
    const std::vector<ExportFormatInfo>& formats = exportFormats();
    QString text;
    for (size_t i = 0; i < formats.size(); ++i) {
        if (i > 0)
            text += i + 1 == formats.size() ? QStringLiteral(" or ") : QStringLiteral(", ");
        text += formats[i].extension;
    }
    return text;
}

QString exportExtension(ExportFormat format)
{
    return exportFormatInfo(format).extension;
}

std::unique_ptr<RowWriter> openRowWriter(ExportFormat format, const QString& path)
{
    return exportFormatInfo(format).openWriter(path);
}

} // namespace qu
