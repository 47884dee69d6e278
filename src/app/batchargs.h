#pragma once
// Command line of the program. Without batch options the program is the desktop program;
// with them it runs without windows (batch mode). Qt's own options (-platform, -style,
// ..., also written with two dashes) and Qt WebEngine's (--no-sandbox,
// --remote-debugging-port=N, everything after --webEngineArgs ...) pass through to Qt;
// any other argument is refused, so a mistyped option never silently starts the desktop
// program.
//
//   quillon --city bj@北京 --city sh@上海 --keyword 火锅
//   quillon --cities-file cities.txt --keyword 火锅 --no-landline --max-minutes 120 --report run.json
//   quillon --resume
//   quillon --export xlsx --rows-per-file 20000 --title-prefix P --out DIR/base
//   (a crawl and --export together: the export runs after the crawl)
//   quillon --store postgresql://u@host/db --enqueue --cities-file F --keyword 火锅
//   quillon --store postgresql://u@host/db --worker
//   quillon --store postgresql://u@host/db --status
#include <QString>
#include <QStringList>
#include <optional>

namespace qu {

// How much a batch run prints on standard output.
enum class BatchVerbosity {
    Quiet,    // nothing but errors (standard error); the report goes to --report only
    Normal,   // a line per city change and per proxy switch, a status line every 10 s, the report table at the end
    Verbose,  // also the run log (as the window's run log shows it), the second status line, Qt's and Chromium's messages
};

struct BatchOptions {
    bool help = false;
    QStringList cities;      // CityEntry texts, code@name (--city and --cities-file, in command-line order)
    QString keyword;         // trimmed
    bool noContact = false;   // --no-contact: 不要没有联系方式的数据
    bool noLandline = false;  // --no-landline: 不要座机
    std::optional<QString> proxyUrl;  // --proxy-url: the proxy page for this run (else the settings' proxyURL)
    double maxMinutes = 0;   // --max-minutes: stop like the stop button after this long; 0: no limit
    BatchVerbosity verbosity = BatchVerbosity::Normal;
    QString reportPath;      // --report: the run report as JSON; empty: none
    bool resume = false;     // --resume: continue the unfinished crawl kept in dwz.db
    QString exportFormat;    // extension of a format of export/exportformats.h; empty: no export
    int rowsPerFile = 20000;
    QString titlePrefix;
    QString outBase;         // folder + base name of the export files
    bool skipBadRows = false; // export without the stored rows that cannot be read (listed)

    // Where rows are kept: a postgresql:// URL or a file; empty: [STORE] url= of
    // app/app.ini, else dwz.db beside the executable (see resolveStore).
    QString store;
    bool enqueue = false;  // add (city, keyword) jobs to the store's job queue
    bool worker = false;   // crawl jobs of the queue until none is left
    bool status = false;   // print the queue
    int leaseSeconds = 60; // a worker's lease on its job

    // A crawl of this machine: cities given (not for the queue), or --resume.
    bool crawl() const { return (!cities.isEmpty() && !enqueue) || resume; }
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

// The cities of a --cities-file text: one code@name a line (trimmed, code lower-cased);
// blank lines and everything from "#" on are ignored; a UTF-8 byte-order mark is
// skipped. Sets `error` (naming the line) and returns nothing on a line that is not
// code@name.
QStringList parseCitiesText(const QString& text, QString* error);

// A --city value as a CityEntry ("code@name", trimmed, code lower-cased), or empty when
// it is not CODE@NAME with both halves given.
QString cityEntryFromArg(const QString& value);

QString batchUsage();

} // namespace qu
