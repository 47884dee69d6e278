#pragma once
// One export of all stored rows into files of at most `rowsPerFile` rows each:
// <basePath>_1.<ext>, <basePath>_2.<ext>, ... Rows are read from the store page by
// page in ascending id, so memory does not grow with the number of rows.
//
// All or nothing: files are written under temporary names in the output folder and
// renamed to their final names only after every file is complete. A cancelled or
// failed export removes its temporary files and leaves existing files as they were.
//
// Existing files are not replaced unless `overwrite` is set: without it, run() writes
// nothing and reports the names that already exist, so the caller can ask. Files of an
// earlier, longer export under the same base name and format (<base>_4.<ext>, _5 ...
// beyond this export's last file) count the same way: without `overwrite` they are
// reported, with it they are removed once the new files are in place, so the folder
// holds exactly this export.
//
// The export takes the rows stored when it starts; rows deleted while it runs (the
// store cleared) make it fail without writing anything.
//
// A stored row the store cannot deliver (a mobile that is not hexadecimal, a damaged part
// of the file) fails the export with the store's BadRowError, which names the row and
// the column; nothing is written. With `skipBadRows` the export passes over such rows,
// writes all the others and lists the rows it passed over in the result.
//
// Runs on the calling thread; the progress callback is called after every page and
// may cancel by returning false.
#include "export/exportformats.h"
#include "records/storeerror.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace qu {

class RowStore;

struct ExportOptions {
    ExportFormat format = ExportFormat::Excel;
    qint64 rowsPerFile = 20000;
    QString titlePrefix;   // put before every title; empty for none
    QString basePath;      // output folder + base name, without "_<n>.<ext>"
    bool overwrite = false;
    bool skipBadRows = false;  // pass over rows the store cannot deliver (Result::skipped)
    qint64 pageRows = 2000;  // rows read from the store at a time
};

class ExportJob {
public:
    enum class Outcome { Written, Cancelled, WouldOverwrite };
    struct Result {
        Outcome outcome = Outcome::Written;
        // Written: the files written, in order. WouldOverwrite: those of them that exist.
        QStringList files;
        // Written: the files that existed and were replaced.
        QStringList replaced;
        // Files of an earlier export beyond this one's last file: removed (Written) or
        // found (WouldOverwrite).
        QStringList earlier;
        qint64 rows = 0;  // rows written
        // Written with skipBadRows: the rows passed over, in id order (badRowIdText).
        QList<BadRows> skipped;
    };
    // `done` rows of `total` written so far; return false to cancel.
    using Progress = std::function<bool(qint64 done, qint64 total)>;

    ExportJob(RowStore& db, ExportOptions options);

    // The names an export of `total` rows writes.
    static QStringList fileNames(const QString& basePath, ExportFormat format, qint64 total, qint64 rowsPerFile);

    // Files named <base>_<n>.<ext> with n above `fileCount` (written as a plain number),
    // in the order of n: what an earlier export with more files left.
    static QStringList earlierFiles(const QString& basePath, ExportFormat format, qint64 fileCount);

    // The largest rows-per-file number the format takes (its table entry).
    static qint64 maxRowsPerFile(ExportFormat format);

    // Throws ExportError (bad options, a file that cannot be written or renamed, rows
    // deleted during the export) and StoreError (BadRowError for a row the store cannot
    // deliver, unless skipBadRows) from the store.
    Result run(const Progress& progress = {});

private:
    RowStore& db_;
    ExportOptions options_;
};

} // namespace qu
