#pragma once
// Command line of the batch mode. Without batch options the program is the desktop
// program (other arguments, such as Qt's -platform, go to Qt).
//
//   quillon --city bj@北京 --city sh@上海 --keyword 火锅
//   quillon --export xlsx --rows-per-file 20000 --title-prefix P --out DIR/base
//   (both together: the export runs after the crawl)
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

    bool crawl() const { return !cities.isEmpty(); }
};

struct BatchParse {
    std::optional<BatchOptions> options;  // nothing: run the desktop program
    QString error;                        // not empty: print it and exit 2
    bool verbose = false;                 // --verbose (either program): Qt's and Chromium's own messages too
};

// `args` without the program name.
BatchParse parseBatchArgs(const QStringList& args);

QString batchUsage();

} // namespace qu
