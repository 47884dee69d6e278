// PostgreSQL figures: the cost of one row insert into the server store against the
// SQLite file (single inserts as a crawl makes them, and a batch), and the latency of a
// job claim, alone and with three workers claiming at once. Starts its own throwaway
// cluster (tests/support/pgcluster.sh) twice: without fsync, as the tests run it, and
// durable (fsync on, the server's defaults), as a real server runs.
#include "samplerows.h"
#include "records/jobqueue.h"
#include "records/pgconn.h"
#include "records/pgstore.h"
#include "records/store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <thread>

namespace {

class Cluster {
public:
    explicit Cluster(bool durable)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUILLON_PG_DURABLE"), durable ? QStringLiteral("1") : QStringLiteral("0"));
        run(QStringLiteral("start"), env);
        QFile f(state_.filePath(QStringLiteral("url")));
        if (!f.open(QIODevice::ReadOnly))
            std::abort();
        url_ = QString::fromUtf8(f.readAll()).trimmed();
    }
    ~Cluster() { run(QStringLiteral("stop"), QProcessEnvironment::systemEnvironment()); }
    const QString& url() const { return url_; }

private:
    void run(const QString& what, const QProcessEnvironment& env)
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral("bash"), {QStringLiteral(QUILLON_SOURCE_DIR "/tests/support/pgcluster.sh"), what, state_.path()});
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            std::fprintf(stderr, "pgcluster.sh %s failed\n", qPrintable(what));
            std::abort();
        }
    }
    QTemporaryDir state_;
    QString url_;
};

// Microseconds per row of `count` single inserts, then of one batch of `count`.
std::pair<double, double> insertCost(qu::RowStore& store, int count)
{
    store.initDB();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < count; ++i)
        store.addRecord(qu::bench::sampleRecord(i));
    const double single = t.nsecsElapsed() / 1e3 / count;
    std::vector<qu::MerchantRecord> batch;
    for (int i = count; i < 2 * count; ++i)
        batch.push_back(qu::bench::sampleRecord(i));
    t.restart();
    store.addRows(batch);
    const double batched = t.nsecsElapsed() / 1e3 / count;
    if (store.getTotalCountDitudata() != 2 * count)
        std::abort();
    return {single, batched};
}

struct Latency {
    double median = 0, p95 = 0, max = 0;
};

Latency summary(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[ms.size() * 95 / 100], ms.back()};
}

// Claim latencies (ms) of `workers` threads claiming and finishing `jobs` jobs.
Latency claimLatency(const QString& url, int workers, int jobs)
{
    {
        qu::PgConnection(url).execScript("DROP TABLE IF EXISTS quillon_job_paths; DROP TABLE IF EXISTS quillon_jobs;");
        qu::JobQueue q(url, QStringLiteral("enqueue"));
        q.init();
        std::vector<qu::JobOrder> orders;
        for (int i = 0; i < jobs; ++i)
            orders.push_back({QStringLiteral("c%1@城%1").arg(i), QStringLiteral("火锅"), false, false});
        q.enqueue(orders);
    }
    std::vector<std::vector<double>> times(static_cast<size_t>(workers));
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
        threads.emplace_back([&, w] {
            qu::JobQueue q(url, QStringLiteral("w%1").arg(w));
            q.unfinished();  // connect before timing
            for (;;) {
                QElapsedTimer t;
                t.start();
                std::optional<qu::Job> job = q.claim();
                times[size_t(w)].push_back(t.nsecsElapsed() / 1e6);
                if (!job)
                    break;
                q.finish(*job, 1);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    std::vector<double> all;
    for (const auto& v : times)
        all.insert(all.end(), v.begin(), v.end());
    return summary(all);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    constexpr int Rows = 5000;
    QTemporaryDir dir;
    qu::DBconn sqlite(dir.filePath(QStringLiteral("dwz.db")));
    const auto [sqliteSingle, sqliteBatch] = insertCost(sqlite, Rows);
    std::printf("row insert, SQLite file (WAL, synchronous=NORMAL): %.1f us single, %.1f us in a batch\n", sqliteSingle,
                sqliteBatch);
    for (const bool durable : {false, true}) {
        Cluster cluster(durable);
        qu::PgStore pg(cluster.url());
        const auto [pgSingle, pgBatch] = insertCost(pg, Rows);
        const char* kind = durable ? "durable (fsync on)" : "fsync off";
        std::printf("row insert, PostgreSQL 15 on loopback, %s: %.1f us single, %.1f us in a batch\n", kind, pgSingle,
                    pgBatch);
        for (const int workers : {1, 3}) {
            const Latency l = claimLatency(cluster.url(), workers, 600);
            std::printf("job claim, %s, %d worker(s), 600 jobs: median %.2f ms, p95 %.2f ms, max %.2f ms\n", kind,
                        workers, l.median, l.p95, l.max);
        }
    }
    return 0;
}
