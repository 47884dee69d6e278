// Start-up cost of the main window with 100 000 stored rows (5000 reloaded into the
// grid) against an empty store: the main window's creation, store steps included.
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
    {
        qu::DBconn db(full);
        db.initDB();
        std::vector<qu::MerchantRecord> rows;
        for (int i = 0; i < 100000; ++i)
            rows.push_back(qu::bench::sampleRecord(i));
        db.addRows(rows);
    }
    const double e = medianStartMs(empty, 7);
    const double f = medianStartMs(full, 7);
    std::printf("main window start-up (median of 7): empty store %.1f ms, 100000 stored rows (5000 reloaded) %.1f ms\n", e, f);
    return 0;
}
