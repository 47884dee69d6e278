#pragma once
// Command line of the batch mode. Without batch options the program is the desktop
// program (other arguments, such as Qt's -platform, go to Qt).
//
//   quillon --city bj@北京 --city sh@上海 --keyword 火锅
//   quillon --export xlsx --rows-per-file 20000 --title-prefix P --out DIR/base
//   (both together: the export runs after the crawl)
//   quillon --store postgresql://u@host/db --enqueue --cities-file F --keyword 火锅
//   quillon --store postgresql://u@host/db --worker
//   quillon --store postgresql://u@host/db --status
#include <QString>
#include <QStringList>
#include <optional>

namespace qu {

struct BatchOptions {
    bool help = false;
    QStringList cities;      // CityEntry texts, code@name
    QString keyword;         // trimmed
    QString exportFormat;    // extension of a format of export/exportformats.h; empty: no export
    int rowsPerFile = 20000;
    QString titlePrefix;
    QString outBase;         // folder + base name of the export files
    bool skipBadRows = false; // export without the stored rows that cannot be read (listed)
    bool noContact = false;   // 不要没有联系方式的数据
    bool noLandline = false;  // 不要座机

    // Where rows are kept: a postgresql:// URL or a file; empty: [STORE] url= of
    // app/app.ini, else dwz.db beside the executable (see resolveStore).
    QString store;
    bool enqueue = false;  // add (city, keyword) jobs to the store's job queue
    bool worker = false;   // crawl jobs of the queue until none is left
    bool status = false;   // print the queue
    int leaseSeconds = 60; // a worker's lease on its job

    bool crawl() const { return !cities.isEmpty() && !enqueue; }
    // The queue's commands need a PostgreSQL store; the worker and the crawl a browser.
    bool queueCommand() const { return enqueue || status; }
    bool needsBrowser() const { return crawl() || worker; }
};

struct BatchParse {
    std::optional<BatchOptions> options;  // nothing: run the desktop program
    QString error;                        // not empty: print it and exit 2
    bool verbose = false;                 // --verbose (either program): Qt's and Chromium's own messages too
};

// `args` without the program name. Reads the file of --cities-file.
BatchParse parseBatchArgs(const QStringList& args);

// Fills options.store from `iniPath` ([STORE] url=) when the command line left it empty,
// and checks that the queue's commands and the worker have a PostgreSQL store. Returns
// an error message for exit status 2, or an empty text.
QString resolveStore(BatchOptions& options, const QString& iniPath);

QString batchUsage();

} // namespace qu
