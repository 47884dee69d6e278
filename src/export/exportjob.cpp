#include "export/exportjob.h"

#include "records/rowstore.h"

#include <QDir>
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
    for (qint64 i = 1; i <= files; ++i) {
        // One arg call: a "%1" or "%2B" in the folder or base name stays as it is.
        names << QStringLiteral("%1_%2.%3").arg(basePath, QString::number(i), ext);
    }
    return names;
}

QStringList ExportJob::earlierFiles(const QString& basePath, ExportFormat format, qint64 fileCount)
{
    const QFileInfo base(basePath);
    const QString prefix = base.fileName() + QLatin1Char('_');
    const QString suffix = QLatin1Char('.') + exportExtension(format);
    QList<std::pair<qint64, QString>> found;
    // Compared by hand, not by a name filter: the base name may hold wildcard characters.
    const QStringList candidates = QDir(base.absolutePath()).entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : candidates) {
        if (!name.startsWith(prefix) || !name.endsWith(suffix) || name.size() <= prefix.size() + suffix.size())
            continue;
        const QString number = name.mid(prefix.size(), name.size() - prefix.size() - suffix.size());
        if (number.startsWith(QLatin1Char('0')) ||
            !std::all_of(number.begin(), number.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            continue;
        bool ok = false;
        const qint64 n = number.toLongLong(&ok);
        if (ok && n > fileCount)
            found.append({n, base.dir().filePath(name)});
    }
    std::sort(found.begin(), found.end());
    QStringList out;
    for (const auto& f : found)
        out << f.second;
    return out;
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

    // The rows present now: rows added later (higher ids) are not part of this export.
    const RowStore::Extent extent = db_.extent();
    const qint64 total = extent.rows;
    const QStringList names = fileNames(o.basePath, o.format, total, o.rowsPerFile);
    const QStringList earlier = earlierFiles(o.basePath, o.format, names.size());
    QStringList existing;
    for (const QString& name : names) {
        if (QFileInfo::exists(name))
            existing << name;
    }

    Result result;
    if (!o.overwrite && !(existing.isEmpty() && earlier.isEmpty())) {
        result.outcome = Outcome::WouldOverwrite;
        result.files = existing;
        result.earlier = earlier;
        return result;
    }

    TempFiles temps;
    std::unique_ptr<RowWriter> writer;  // destroyed before the temporary files are removed
    qint64 inFile = 0;
    qint64 done = 0;
    bool beyond = false;           // met a row stored after the export started
    std::optional<qint64> lastId;  // keyset paging: each page starts after the last id read
    const qint64 pageRows = std::max<qint64>(1, o.pageRows);
    qint64 skippedRows = 0;        // rows passed over whose ids are known
    bool skippedUnknown = false;   // passed over a damaged part whose rows are not known
    // Whether the row with this id belongs to the export; opens the file it goes into.
    const auto admit = [&](qint64 id) {
        lastId = id;
        if (id > extent.lastId) {
            beyond = true;
            return false;
        }
        if (!writer) {
            writer = openRowWriter(o.format, temps.reserve(names.at(done / o.rowsPerFile)));
            inFile = 0;
        }
        return true;
    };
    const auto rowWritten = [&] {
        ++done;
        if (++inFile == o.rowsPerFile) {
            writer->finish();
            writer.reset();
        }
    };
    // Each row goes to the writer as it is read; no page of rows is held. A writer that
    // writes UTF-8 gets the store's bytes, without a round trip through QString.
    const RowStore::RowVisitor writeRecord = [&](MerchantRecord& record) {
        if (!admit(record.id))
            return;
        if (!o.titlePrefix.isEmpty())
            record.title.prepend(o.titlePrefix);
        writer->writeRow(record);
        rowWritten();
    };
    const std::string titlePrefix = o.titlePrefix.toStdString();
    std::string title;  // a UTF-8 row's title behind the prefix
    const RowStore::Utf8RowVisitor writeUtf8Row = [&](const MerchantRowUtf8& row) {
        if (!admit(row.id))
            return;
        if (titlePrefix.empty()) {
            writer->writeUtf8Row(row);
        } else {
            title.assign(titlePrefix).append(row.title);
            MerchantRowUtf8 named = row;
            named.title = title;
            writer->writeUtf8Row(named);
        }
        rowWritten();
    };
    const bool utf8Rows = exportFormatInfo(o.format).takesUtf8Rows;
    const auto visitPage = [&]() -> qint64 {
        for (;;) {
            try {
                const qint64 count = std::min(pageRows, std::max<qint64>(1, total - done - skippedRows));
                return utf8Rows ? db_.visitUtf8RowsAfter(lastId, count, writeUtf8Row)
                                : db_.visitRowsAfter(lastId, count, writeRecord);
            } catch (const BadRowError& e) {
                if (!o.skipBadRows)
                    throw;
                // The rows before the bad ones were visited; read on after them.
                result.skipped << e.rows();
                skippedRows += e.rows().ids.size();
                skippedUnknown = skippedUnknown || e.rows().ids.isEmpty();
                lastId = e.rows().lastId;
                if (lastId >= extent.lastId)
                    return 0;
            }
        }
    };
    while (done + skippedRows < total && !beyond) {
        const qint64 read = visitPage();
        if (read == 0)
            break;
        if (progress && !progress(done, total)) {
            result.outcome = Outcome::Cancelled;
            result.rows = done;
            return result;
        }
    }
    // Rows deleted while the export ran (the store cleared) before it wrote them: the
    // files would miss them, so nothing is written. (Past a damaged part whose rows are
    // not known, the count cannot tell.)
    if (done + skippedRows < total && !skippedUnknown)
        throw ExportError(QStringLiteral("导出期间有%1条数据被删除（数据被清空？），没有写入任何文件。")
                              .arg(total - done - skippedRows)
                              .toStdString());
    if (writer) {
        writer->finish();
        writer.reset();
    }
    // Rows passed over may leave the last names unused; a file of that name from an
    // earlier export would look like part of this one, like the earlier files below.
    const qint64 written = filesFor(done, o.rowsPerFile);
    QStringList unused = names.mid(written);
    unused.removeIf([](const QString& name) { return !QFileInfo::exists(name); });
    const QStringList finalNames = names.mid(0, written);
    temps.commit(finalNames);
    result.files = finalNames;
    result.replaced = existing;
    result.replaced.removeIf([&unused](const QString& name) { return unused.contains(name); });
    result.rows = done;
    // The higher-numbered files of an earlier, longer export under the same name would
    // look like part of this one.
    for (const QString& name : unused + earlier) {
        if (!QFile::remove(name) && QFileInfo::exists(name))
            throw ExportError(QStringLiteral("The new files are written, but \"%1\" of an earlier export could not be "
                                             "removed.")
                                  .arg(name)
                                  .toStdString());
        result.earlier << name;
    }
    return result;
}

} // namespace qu
