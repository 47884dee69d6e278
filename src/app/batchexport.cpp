#include "batchexport.h"

#include "app/batchargs.h"
#include "app/startup.h"
#include "export/exportjob.h"
#include "records/rowstore.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <exception>

namespace qu {
namespace {

// A progress line on standard output, as the rest of the batch mode prints them.
void printLine(const QString& line)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss"));
    std::fprintf(stdout, "%s %s\n", qPrintable(stamp), line.toLocal8Bit().constData());
    std::fflush(stdout);
}

// An error on standard error (lines of its own; the text is made readable by the caller).
void printProblem(const QString& text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

int exportStoredRows(RowStore& db, const BatchOptions& o, const QString& shownStore)
{
    const auto say = [&o](const QString& line) {
        if (o.verbosity != BatchVerbosity::Quiet)
            printLine(line);
    };
    ExportOptions e;
    const ExportFormatInfo* format = exportFormatByExtension(o.exportFormat);
    e.format = format ? format->format : exportFormats().front().format;
    e.rowsPerFile = o.rowsPerFile;
    e.titlePrefix = o.titlePrefix;
    e.basePath = o.outBase;
    e.overwrite = true;  // the command line names the files explicitly
    e.skipBadRows = o.skipBadRows;
    // The folder of --out is made when missing, as `mkdir -p` would.
    const QString folder = QFileInfo(QDir::current().absoluteFilePath(o.outBase)).absolutePath();
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "quillon: export failed: cannot create the folder %s\n", qPrintable(folder));
        return 1;
    }
    try {
        ExportJob job(db, e);
        const ExportJob::Result r = job.run();
        say(QStringLiteral("导出 %1 条数据到 %2 个文件：").arg(QString::number(r.rows), QString::number(r.files.size())));
        for (const QString& f : r.files)
            say(QStringLiteral("  ") + f);
        // Replaced without asking (the command line names the files): say which.
        if (!r.replaced.isEmpty()) {
            say(QStringLiteral("替换了已有的文件："));
            for (const QString& f : r.replaced)
                say(QStringLiteral("  ") + f);
        }
        if (!r.earlier.isEmpty()) {
            say(QStringLiteral("删除了之前导出留下的文件："));
            for (const QString& f : r.earlier)
                say(QStringLiteral("  ") + f);
        }
        if (!r.skipped.isEmpty())
            say(QStringLiteral("跳过了无法读取的数据（编号）：%1").arg(badRowIdText(r.skipped)));
        return 0;
    } catch (const BadRowError& ex) {
        printProblem(QStringLiteral("quillon: export failed, no file written: ") +
                     readableStoreError(QString::fromUtf8(ex.what()), shownStore) +
                     QStringLiteral("\nquillon: --skip-bad-rows exports the other rows"));
        return 1;
    } catch (const StoreError& ex) {
        printProblem(QStringLiteral("quillon: export failed: ") + readableStoreError(QString::fromUtf8(ex.what()), shownStore));
        return 1;
    } catch (const std::exception& ex) {
        printProblem(QStringLiteral("quillon: export failed: ") + readableStoreError(QString::fromUtf8(ex.what())));
        return 1;
    }
}

int runExportOnly(const BatchOptions& options)
{
    const QString address = options.store.isEmpty()
                                ? QDir(executableFolder()).absoluteFilePath(QStringLiteral("dwz.db"))
                                : options.store;
    std::unique_ptr<RowStore> db;
    try {
        db = openStore(address);
        db->initDB();  // a new run folder gets its empty store; an older store its indexes
    } catch (const std::exception& ex) {
        printProblem(QStringLiteral("quillon: cannot open the store %1: %2")
                         .arg(displayStoreAddress(address), readableStoreError(QString::fromUtf8(ex.what()))));
        return dynamic_cast<const StoreAddressError*>(&ex) ? 2 : 1;
    }
    return exportStoredRows(*db, options, displayStoreAddress(address));
}

} // namespace qu
