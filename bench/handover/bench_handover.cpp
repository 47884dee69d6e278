// Latency of one row from its hand-over on the main thread (what a detail fetch's
// worker waits for) to the end of its store write: fetch bookkeeping, intake against a
// full grid (5000 rows reloaded from a store of 20 000), the store insert and the
// counters, with the main window showing the results as in the desktop program, and
// (where the crawl session exists) once more without a window, as in batch mode.
// Median, 10th and 95th percentile and mean of 2000 distinct rows, in microseconds (the
// 10th percentile is the least disturbed by other load on the machine).
//
// The same file builds on earlier versions of the program (before the crawl session),
// so the figure can be measured before and after a change.
#include "browser/webenginesetup.h"
#include "console/tform2.h"
#include "crawler/crawlstate.h"
#include "crawler/fetchbook.h"
#include "records/store.h"
#include "samplerows.h"
#if __has_include("session/crawlsession.h")
#define QU_HAS_SESSION 1
#include "session/crawlsession.h"
#endif
#if __has_include("util/notifier.h")
#include "util/notifier.h"
#else
#include "export/gui/notifier.h"
#endif

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <numeric>
#include <vector>

namespace {

constexpr int StoredRows = 20000;
constexpr int Rows = 2000;

class QuietNotifier : public qu::Notifier {
public:
    void information(QWidget*, const QString&) override {}
    void error(QWidget*, const QString& t) override { std::fprintf(stderr, "%s\n", qPrintable(t)); }
    bool question(QWidget*, const QString&) override { return false; }
};

// The row of a detail page as the fetcher parses it.
qu::FetchResult pageRow(int i)
{
    const qu::MerchantRecord r = qu::bench::sampleRecord(i);
    qu::FetchResult f;
    f.murl = QStringLiteral("shop/%1").arg(i);
    f.mtitle = r.title;
    f.maddr = r.address;
    f.mphone = r.mobile + QLatin1Char('/') + r.phone;
#ifdef QU_HAS_SESSION
    f.city = r.city;
    f.keyword = r.keyword;
#endif
    return f;
}

void report(const char* what, std::vector<double> us)
{
    std::sort(us.begin(), us.end());
    const double mean = std::accumulate(us.begin(), us.end(), 0.0) / us.size();
    std::printf("%s: median %.1f us, p10 %.1f us, p95 %.1f us, mean %.1f us (%zu rows)\n", what,
                us[us.size() / 2], us[us.size() / 10], us[us.size() * 95 / 100], mean, us.size());
}

void fillStore(const QString& path)
{
    QFile::remove(path);
    qu::DBconn db(path);
    db.initDB();
    std::vector<qu::MerchantRecord> rows;
    for (int i = 0; i < StoredRows; ++i)
        rows.push_back(qu::bench::sampleRecord(i));
    db.addRows(rows);
}

// Hands over Rows new rows to `console`, each timed; checks they all reached the store.
std::vector<double> handOver(qu::CrawlConsole* console, const QString& store)
{
    qu::CrawlState& st = qu::crawlState();
    st.CrawlCityName = QStringLiteral("北京");
    st.CrawlKeyword = QStringLiteral("火锅");
    qu::CrawlEnv env;
    env.console = console;
    std::vector<double> us;
    us.reserve(Rows);
    for (int i = 0; i < Rows; ++i) {
        const qu::FetchResult row = pageRow(StoredRows + i);
        QElapsedTimer t;
        t.start();
        qu::handOverFetch(env, row, QString());
        us.push_back(t.nsecsElapsed() / 1e3);
    }
    const qint64 total = qu::DBconn(store).getTotalCountDitudata();
    if (total != StoredRows + Rows) {
        std::fprintf(stderr, "expected %d stored rows, found %lld\n", StoredRows + Rows, total);
        std::exit(1);
    }
    return us;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qu::prepareWebEngine();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    const QString store = dir.filePath(QStringLiteral("dwz.db"));
    QuietNotifier notifier;

    fillStore(store);
    {
        qu::TForm2::Options o;
        o.notifier = &notifier;
        o.storePath = store;
        o.updateCheck = false;
        o.terminate = [] {};
        qu::TForm2 form(o);
#ifdef QU_HAS_SESSION
        qu::CrawlConsole* console = &form.session();
#else
        qu::CrawlConsole* console = &form;
#endif
        report("hand-over to store write, desktop program", handOver(console, store));
    }
#ifdef QU_HAS_SESSION
    fillStore(store);
    {
        qu::CrawlSession session(store);
        session.openStore();
        report("hand-over to store write, no window (batch)", handOver(&session, store));
    }
#endif
    return 0;
}
