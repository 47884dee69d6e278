// Store figures: addRow rows per second (each call opens and closes the file, as a
// writer during a crawl would), the batch insert, and the start-up cost (initDB, reload
// of 5000 rows, count) with an empty store and with 100 000 stored rows.
#include "samplerows.h"
#include "records/resultgrid.h"
#include "records/sqlconn.h"
#include "records/store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

qu::MerchantRecord row(int i) { return qu::bench::sampleRecord(i); }

double addRowRate(qu::DBconn& db, int first, int count)
{
    QElapsedTimer t;
    t.start();
    for (int i = first; i < first + count; ++i)
        db.addRecord(row(i));
    return count / (t.nsecsElapsed() / 1e9);
}

// Median of five start-ups, in milliseconds.
double startUpMs(qu::DBconn& db)
{
    std::vector<double> runs;
    for (int k = 0; k < 5; ++k) {
        QElapsedTimer t;
        t.start();
        qu::ResultGrid grid;
        db.initDB();
        db.recoverData(0, 5000, grid);
        const qint64 total = db.getTotalCountDitudata();
        runs.push_back(t.nsecsElapsed() / 1e6);
        if (total < 0)
            std::abort();
    }
    std::sort(runs.begin(), runs.end());
    return runs[2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir(QDir::currentPath() + "/bench-store-XXXXXX");
    qu::DBconn empty(dir.filePath("empty.db"));
    empty.initDB();
    std::printf("start-up, empty store:            %8.2f ms (initDB + recoverData(0,5000) + count)\n",
                startUpMs(empty));
    std::printf("addRow, empty store:              %8.0f rows/s (open/close per row)\n", addRowRate(empty, 0, 2000));

    qu::DBconn big(dir.filePath("big.db"));
    big.initDB();
    std::vector<qu::MerchantRecord> rows;
    for (int i = 0; i < 100000; ++i)
        rows.push_back(row(i));
    QElapsedTimer t;
    t.start();
    big.addRows(rows);
    std::printf("addRows, 100000 rows in one transaction: %8.0f rows/s\n", 100000 / (t.nsecsElapsed() / 1e9));
    std::printf("start-up, 100000 stored rows:     %8.2f ms\n", startUpMs(big));
    std::printf("addRow, 100000 stored rows:       %8.0f rows/s (duplicate test through the index)\n",
                addRowRate(big, 100000, 2000));
    {
        qu::SqlConnection raw(big.path());
        raw.exec("DROP INDEX ditudata_dup");
    }
    std::printf("addRow, 102000 stored, no index:  %8.0f rows/s (full scan per duplicate test)\n",
                addRowRate(big, 102000, 300));
    return 0;
}
