#pragma once
// The export of the batch mode: all stored rows into files named from --out, after a
// crawl or on its own. On its own (--export without --city) it needs no browser and no
// windows: only a QCoreApplication, the store and the writers, so it starts in a fraction
// of the time, leaves no `cache` folder and never meets Chromium's sandbox.

#include <QString>

namespace qu {

class RowStore;
struct BatchOptions;

// Writes the export the options describe (making the folder of --out when missing),
// replacing files of the same names, and prints the files on standard output. Returns the exit status (0, or 1 after printing why).
// `shownStore`: the store as its errors name it (displayStoreAddress).
int exportStoredRows(RowStore& db, const BatchOptions& options, const QString& shownStore);

// The export-only run: the store beside the executable, the export. Needs a
// QCoreApplication and the run folder as working folder; returns the exit status.
int runExportOnly(const BatchOptions& options);

} // namespace qu
