// Store figures: addRow rows per second (each call opens and closes the file, as a
// writer during a crawl would), the batch insert, the start-up cost (initDB, reload
// of 5000 rows, count) with an empty store and with 100 000 stored rows, and the
// in-place upgrade of a 100 000-row store written by an earlier version (the first
// start after the update creates the missing indexes).
#include "samplerows.h"
#include "records/resultgrid.h"
#include "records/sqlconn.h"
#include "records/store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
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

double mib(const QString& path) { return QFileInfo(path).size() / (1024.0 * 1024.0); }

// A store as an earlier version left it: the table, `extraSql` (its indexes), and
// 100 000 rows inserted in one transaction.
void writeEarlierStore(const QString& path, const char* extraSql)
{
    {
        qu::SqlConnection raw(path);
        raw.exec(QStringLiteral(
            "CREATE TABLE ditudata ([id] INTEGER PRIMARY KEY AUTOINCREMENT , [title] VARCHAR (100),[mobile] VARCHAR "
            "(60),[phone] VARCHAR (60),[qq] VARCHAR (60),[address] VARCHAR (100),[url] VARCHAR (60),[city] VARCHAR "
            "(60),[keyword] VARCHAR (60),[datasource] VARCHAR (20));"
            "CREATE TABLE keywordMeta ([id] INTEGER PRIMARY KEY AUTOINCREMENT,[ditu_type] INTEGER (3),[keyword] VARCHAR "
            "(60),[status] INTEGER (3),[type] INTEGER (3));") + QString::fromUtf8(extraSql));
        raw.exec("BEGIN;");
        qu::SqlStatement insert = raw.prepare(QStringLiteral(
            "INSERT INTO ditudata(title,mobile,phone,qq,address,url,city,keyword,datasource) VALUES(?1,?2,?3,'',?4,?5,?6,?7,'')"));
        for (int i = 0; i < 100000; ++i) {
            const qu::MerchantRecord r = row(i);
            insert.bind(1, r.title);
            insert.bind(2, qu::scrambleText(r.mobile));
            insert.bind(3, r.phone);
            insert.bind(4, r.address);
            insert.bind(5, r.url);
            insert.bind(6, r.city);
            insert.bind(7, r.keyword);
            insert.execute();
            insert.reset();
        }
        raw.exec("COMMIT;");
    }
}

void upgradeFigures(const QTemporaryDir& dir, const char* name, const char* extraSql)
{
    const QString path = dir.filePath(QString::fromUtf8(name) + ".db");
    writeEarlierStore(path, extraSql);
    const double before = mib(path);
    qu::DBconn db(path);
    QElapsedTimer t;
    t.start();
    db.initDB();
    const double ms = t.nsecsElapsed() / 1e6;
    std::printf("upgrade, 100000 rows, %-16s %8.1f ms, file %.1f MiB -> %.1f MiB, rows %lld\n", name, ms, before,
                mib(path), static_cast<long long>(db.getTotalCountDitudata()));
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
    std::printf("addRow, empty store:              %8.0f rows/s (one row per call, as during a crawl)\n",
                addRowRate(empty, 0, 2000));
    {
        qu::SqlConnection raw(empty.path());
        qu::SqlStatement mode = raw.prepare(QStringLiteral("PRAGMA journal_mode"));
        std::printf("journal mode of the store:        %s\n", mode.next() ? qPrintable(mode.text(0)) : "?");
    }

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
    std::printf("addRow, 100000 stored rows:       %8.0f rows/s (duplicate test through the index; a crawl's writes)\n",
                addRowRate(big, 100000, 5000));
    {
        qu::SqlConnection raw(big.path());
        raw.exec("DROP INDEX ditudata_dup");
    }
    std::printf("addRow, 102000 stored, no index:  %8.0f rows/s (full scan per duplicate test)\n",
                addRowRate(big, 102000, 300));

    upgradeFigures(dir, "first version:", "");
    upgradeFigures(dir, "previous version:",
                   "CREATE INDEX ditudata_dup ON ditudata(title, address, mobile, phone);");
    return 0;
}
