// Start-up cost of the main window with a large store (default 1 000 000 stored rows,
// 5000 reloaded into the grid) against an empty store: the main window's creation,
// store steps included (table checks, indexes, the reload, the count). The goal: at
// most 1.5 times the empty store's.
//
// Usage: bench_startup [ROWS]
#include "browser/webenginesetup.h"
#include "console/tform2.h"
#include "util/notifier.h"
#include "records/store.h"
#include "samplerows.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

class QuietNotifier : public qu::Notifier {
public:
    void information(QWidget*, const QString&) override {}
    void error(QWidget*, const QString& t) override { std::fprintf(stderr, "%s\n", qPrintable(t)); }
    bool question(QWidget*, const QString&) override { return false; }
};

double medianStartMs(const QString& store, int runs)
{
    QuietNotifier notifier;
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        qu::TForm2::Options o;
        o.notifier = &notifier;
        o.storePath = store;
        o.updateCheck = false;
        o.terminate = [] {};
        QElapsedTimer t;
        t.start();
        {
            qu::TForm2 form(o);
            ms.push_back(t.nsecsElapsed() / 1e6);
        }
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qu::prepareWebEngine();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    const QString empty = dir.filePath(QStringLiteral("empty/dwz.db"));
    const QString full = dir.filePath(QStringLiteral("full/dwz.db"));
    QDir().mkpath(dir.filePath(QStringLiteral("empty")));
    QDir().mkpath(dir.filePath(QStringLiteral("full")));
    const int total = argc > 1 ? std::atoi(argv[1]) : 1000000;
    {
        qu::DBconn db(full);
        db.initDB();
        std::vector<qu::MerchantRecord> rows;
        for (int i = 0; i < total; i += 100000) {
            rows.clear();
            for (int j = i; j < std::min(total, i + 100000); ++j)
                rows.push_back(qu::bench::sampleRecord(j));
            db.addRows(rows);
        }
    }
    // One start each first: the file cache holds both stores, as after any earlier run.
    medianStartMs(empty, 1);
    medianStartMs(full, 1);
    const double e = medianStartMs(empty, 7);
    const double f = medianStartMs(full, 7);
    std::printf("main window start-up (median of 7): empty store %.1f ms, %d stored rows (5000 reloaded) %.1f ms; "
                "ratio %.2f (goal <= 1.5)\n",
                e, total, f, f / e);
    return 0;
}
