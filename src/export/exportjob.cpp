#include "export/exportjob.h"

#include "records/rowstore.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>

namespace qu {

namespace {

// Temporary files of an export; removed unless the export completed.
class TempFiles {
public:
    ~TempFiles()
    {
        for (const QString& name : names_)
            QFile::remove(name);
    }

    // A fresh unused name beside `finalName` (hidden, random part). The file itself is
    // created by the writer, with the usual permissions.
    QString reserve(const QString& finalName)
    {
        const QFileInfo info(finalName);
        QTemporaryFile probe(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
        probe.setAutoRemove(false);
        if (!probe.open())
            throw ExportError(QStringLiteral("Cannot create a file in \"%1\": %2")
                                  .arg(info.absolutePath(), probe.errorString())
                                  .toStdString());
        const QString name = probe.fileName();
        probe.close();
        QFile::remove(name);
        names_ << name;
        return name;
    }

    // Gives every temporary file its final name (replacing an existing file).
    void commit(const QStringList& finalNames)
    {
        while (!names_.isEmpty()) {
            const QString from = names_.takeFirst();
            const QString to = finalNames.at(finalNames.size() - names_.size() - 1);
            std::error_code ec;
            std::filesystem::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData(), ec);
            if (ec) {
                QFile::remove(from);
                throw ExportError(QStringLiteral("Cannot rename \"%1\" to \"%2\": %3")
                                      .arg(from, to, QString::fromStdString(ec.message()))
                                      .toStdString());
            }
        }
    }

private:
    QStringList names_;
};

// Files needed for `rows` rows (without the overflow of rows + rowsPerFile - 1 when
// rowsPerFile is near the largest number).
qint64 filesFor(qint64 rows, qint64 rowsPerFile)
{
    return rows / rowsPerFile + (rows % rowsPerFile != 0 ? 1 : 0);
}

} // namespace

ExportJob::ExportJob(RowStore& db, ExportOptions options) : db_(db), options_(std::move(options)) {}

QStringList ExportJob::fileNames(const QString& basePath, ExportFormat format, qint64 total, qint64 rowsPerFile)
{
    QStringList names;
    if (rowsPerFile <= 0)
        return names;
    const qint64 files = filesFor(total, rowsPerFile);
    const QString ext = exportExtension(format);
    for (qint64 i = 1; i <= files; ++i)
        names << QStringLiteral("%1_%2.%3").arg(basePath).arg(i).arg(ext);
    return names;
}

qint64 ExportJob::maxRowsPerFile(ExportFormat format)
{
    return exportFormatInfo(format).maxRowsPerFile;
}

ExportJob::Result ExportJob::run(const Progress& progress)
{
    const ExportOptions& o = options_;
    if (o.rowsPerFile <= 0 || o.rowsPerFile > maxRowsPerFile(o.format))
        throw ExportError(QStringLiteral("Rows per file out of range: %1").arg(o.rowsPerFile).toStdString());
    if (o.basePath.isEmpty())
        throw ExportError("No output file name");

    const qint64 total = db_.getTotalCountDitudata();
    QStringList names = fileNames(o.basePath, o.format, total, o.rowsPerFile);

    Result result;
    if (!o.overwrite) {
        for (const QString& name : names) {
            if (QFileInfo::exists(name))
                result.files << name;
        }
        if (!result.files.isEmpty()) {
            result.outcome = Outcome::WouldOverwrite;
            return result;
        }
    }

    TempFiles temps;
    std::unique_ptr<RowWriter> writer;  // destroyed before the temporary files are removed
    qint64 inFile = 0;
    qint64 done = 0;
    std::optional<qint64> lastId;  // keyset paging: each page starts after the last id read
    const qint64 pageRows = std::max<qint64>(1, o.pageRows);
    while (done < total) {
        // Each row goes to the writer as it is read; no page of rows is held.
        const qint64 read = db_.visitRowsAfter(lastId, std::min(pageRows, total - done), [&](MerchantRecord& record) {
            lastId = record.id;
            if (!writer) {
                writer = openRowWriter(o.format, temps.reserve(names.at(done / o.rowsPerFile)));
                inFile = 0;
            }
            if (!o.titlePrefix.isEmpty())
                record.title.prepend(o.titlePrefix);
            writer->writeRow(record);
            ++done;
            if (++inFile == o.rowsPerFile) {
                writer->finish();
                writer.reset();
            }
        });
        if (read == 0)
            break;  // rows were deleted since the count
        if (progress && !progress(done, total)) {
            result.outcome = Outcome::Cancelled;
            result.rows = done;
            return result;
        }
    }
    if (writer) {
        writer->finish();
        writer.reset();
    }
    names = names.mid(0, filesFor(done, o.rowsPerFile));
    temps.commit(names);
    result.files = names;
    result.rows = done;
    return result;
}

} // namespace qu
