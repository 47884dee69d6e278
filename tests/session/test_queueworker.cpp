// The batch worker against a real PostgreSQL server: jobs taken from the queue and crawled
// by the crawl session (fakes for the browser, fetch launcher and proxy pool; the test
// plays the pages: links gathered, fetches delivered, the city's end), a job taken over
// with the paths of a lost worker, a lease lost to another worker, and a server that goes
// away (a cluster of the test's own, stopped and started again).
#include "crawlfakes.h"
#include "crawler/crawlstate.h"
#include "crawler/fetchbook.h"
#include "crawler/linkintake.h"
#include "pgtest.h"
#include "records/bufferedstore.h"
#include "records/pgconn.h"
#include "session/crawlsession.h"
#include "session/queueworker.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>

using namespace qu;
using namespace qu::test;

namespace {

class QueueWorkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        crawlState().resetForTests();
        test::installJqlite(test::workDir());  // the session refuses to start without it
        site() = Site{};
        site().SiteDomain = QStringLiteral("localhost:9");
        site().SiteHost = QStringLiteral("www.localhost:9");
    }
    void TearDown() override
    {
        worker.reset();
        queue.reset();
        session.reset();
        crawlState().resetForTests();
        site() = Site{};
    }

    void make(const QString& storeUrl, int leaseSeconds = 60)
    {
        url = storeUrl;
        session = std::make_unique<CrawlSession>(url);
        session->wire(CrawlEnv{&browser, nullptr, &fetcher, &proxy}, nullptr);
        queue = std::make_unique<JobQueue>(url, QStringLiteral("tested:1"), leaseSeconds);
        QueueWorker::Options o;
        o.syncMs = 50;
        o.pollMs = 50;
        o.maxBackoffMs = 400;
        o.drainMs = 200;
        worker = std::make_unique<QueueWorker>(*session, *queue, [] { return 0; }, o);
        QObject::connect(worker.get(), &QueueWorker::line, [this](const QString& t) { lines << t; });
        QObject::connect(worker.get(), &QueueWorker::problem, [this](const QString& t) { problems << t; });
        QObject::connect(worker.get(), &QueueWorker::jobClaimed, [this](const Job& j) { claims << j; });
        QObject::connect(worker.get(), &QueueWorker::finished, [this](int s) { status = s; });
    }

    static bool waitFor(const std::function<bool()>& done, int ms = 20000)
    {
        QDeadlineTimer deadline(ms);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        return true;
    }
    // Waits for the n-th claim and keeps the crawl's own tick off: the test plays the pages.
    bool claimed(int n)
    {
        if (!waitFor([&] { return claims.size() >= n && session->collecting(); }))
            return false;
        session->timer().stop();
        return true;
    }
    bool linesHave(const QString& part) const
    {
        for (const QString& l : lines)
            if (l.contains(part))
                return true;
        return false;
    }
    // The page of a merchant comes back from its fetch.
    void deliver(const QString& path, int n)
    {
        const CrawlState& s = crawlState();
        handOverFetch(CrawlEnv{&browser, session.get(), &fetcher, &proxy},
                      FetchResult{path, QStringLiteral("店%1").arg(n), QStringLiteral("路%1号").arg(n),
                                  QStringLiteral("1380000%1").arg(n, 4, 10, QLatin1Char('0')), s.CrawlCityName,
                                  s.CrawlKeyword},
                      QString());
    }
    void endCity() { session->stopCollecting(); }
    qint64 count(const char* sql) const { return PgConnection(url).exec(sql).int64(0, 0); }
    std::vector<JobInfo> jobs() const { return JobQueue(url, QStringLiteral("look")).list(); }

    ManualTickClock clock{10'000'000};
    FakeBrowser browser;
    FakeFetcher fetcher;
    FakeProxy proxy;
    QString url;
    std::unique_ptr<CrawlSession> session;
    std::unique_ptr<JobQueue> queue;
    std::unique_ptr<QueueWorker> worker;
    QStringList lines, problems;
    QList<Job> claims;
    int status = -1;
};

TEST_F(QueueWorkerTest, CrawlsEveryJobAndFinishesTheCityOfALostWorker)
{
    make(pgFreshUrl());
    {
        JobQueue other(url, QStringLiteral("lost:9"));
        other.init();
        other.enqueue({JobOrder{QStringLiteral("xm@厦门"), QStringLiteral("火锅"), false, true},
                       JobOrder{QStringLiteral("bj@北京"), QStringLiteral("火锅"), false, false}});
        // A worker took 厦门, gathered four paths, fetched one, and died.
        const Job xm = *other.claim();
        other.addPaths(xm, {"deal/1", "deal/2", "deal/3", "shop/4"});
        other.markFetched(xm, {"deal/1"});
        PgConnection(url).exec("UPDATE quillon_jobs SET lease_until = now() - interval '1 second' WHERE state=1");
    }
    worker->start();

    // 厦门, taken over: the open paths queued, the fetched one done, the filter choice kept.
    ASSERT_TRUE(claimed(1));
    EXPECT_EQ(claims[0].order.city, "xm@厦门");
    EXPECT_EQ(claims[0].attempt, 2);
    EXPECT_EQ(crawlState().CrawlCityName, "厦门");
    EXPECT_TRUE(session->settings().dropLandlineOnly);
    EXPECT_EQ(detailPaths(*crawlState().DetailQueue), QStringList({"deal/2", "deal/3", "shop/4"}));
    EXPECT_EQ(*crawlState().DetailDoneList, QStringList{"deal/1"});
    EXPECT_TRUE(linesHave(QStringLiteral("接手任务 #1 xm@厦门 火锅 [不要座机]（第 2 次领取；已采详情页 1 个，待采 3 个）")))
        << lines.join('\n').toStdString();
    // The walk from the first page meets the paths again: none is queued twice.
    for (const char* link : {"http://www.localhost:9/deal/1", "http://www.localhost:9/deal/2", "http://www.localhost:9/deal/5"})
        takeDetailLink(QString::fromLatin1(link));
    EXPECT_EQ(detailPaths(*crawlState().DetailQueue), QStringList({"deal/2", "deal/3", "shop/4", "deal/5"}));
    for (const QString& p : detailPaths(*crawlState().DetailQueue))
        deliver(p, p.section('/', 1).toInt());
    endCity();

    // 北京, fresh: two links gathered and recorded as they are fetched, the city ends.
    ASSERT_TRUE(claimed(2));
    EXPECT_EQ(claims[1].order.city, "bj@北京");
    EXPECT_EQ(claims[1].attempt, 1);
    EXPECT_FALSE(session->settings().dropLandlineOnly);
    EXPECT_TRUE(crawlState().DetailDoneList->isEmpty());
    ASSERT_TRUE(takeDetailLink(QStringLiteral("https://www.localhost:9/deal/10")));
    ASSERT_TRUE(takeDetailLink(QStringLiteral("https://www.localhost:9/deal/11")));
    deliver(QStringLiteral("deal/10"), 10);
    ASSERT_TRUE(waitFor([&] { return count("select count(*) from quillon_job_paths where fetched") == 1; }));
    EXPECT_EQ(count("select count(*) from quillon_job_paths where not fetched"), 1);  // deal/11
    deliver(QStringLiteral("deal/11"), 11);
    endCity();

    ASSERT_TRUE(waitFor([&] { return status >= 0; }));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(worker->jobsDone(), 2);
    const std::vector<JobInfo> all = jobs();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].state, JobState::Done);
    EXPECT_EQ(all[0].rows, 4);
    EXPECT_EQ(all[0].worker, "tested:1");
    EXPECT_EQ(all[0].openPaths, 0);
    EXPECT_EQ(all[1].state, JobState::Done);
    EXPECT_EQ(all[1].rows, 2);
    EXPECT_EQ(count("select count(*) from ditudata"), 6);
    EXPECT_EQ(count("select count(*) from ditudata where city='厦门' and keyword='火锅'"), 4);
    EXPECT_TRUE(linesHave(QStringLiteral("任务 #2 bj@北京 火锅 完成：本进程存入 2 条")));
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
}

TEST_F(QueueWorkerTest, ALeaseTakenOverStopsTheCityAndLeavesTheJobToTheOtherWorker)
{
    make(pgFreshUrl(), 3);
    JobQueue other(url, QStringLiteral("other:2"));
    other.init();
    other.enqueue({JobOrder{QStringLiteral("zhoushan@舟山"), QStringLiteral("火锅"), false, false}});
    worker->start();
    ASSERT_TRUE(claimed(1));
    ASSERT_TRUE(takeDetailLink(QStringLiteral("https://www.localhost:9/deal/1")));
    ASSERT_TRUE(takeDetailLink(QStringLiteral("https://www.localhost:9/deal/2")));
    deliver(QStringLiteral("deal/1"), 1);
    ASSERT_TRUE(waitFor([&] { return count("select count(*) from quillon_job_paths where fetched") == 1; }));

    // The tested worker seemed dead (its lease ran out) and the other one took the job.
    PgConnection(url).exec("UPDATE quillon_jobs SET lease_until = now() - interval '1 second'");
    const std::optional<Job> taken = other.claim();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->openPaths, QStringList{"deal/2"});
    ASSERT_TRUE(waitFor([&] { return !session->collecting(); }));
    EXPECT_TRUE(linesHave(QStringLiteral("已由其他进程接手，停止本城市")));

    // It waits while the other worker runs the job, and ends once that one is done.
    QCoreApplication::processEvents();
    EXPECT_EQ(status, -1);
    ASSERT_TRUE(other.finish(*taken, 0));
    ASSERT_TRUE(waitFor([&] { return status >= 0; }));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(worker->jobsDone(), 0);
    EXPECT_EQ(jobs()[0].worker, "other:2");
}

// The server is down when the worker starts, and goes down again in the middle of a city:
// the worker waits and says so, the rows of the outage wait in memory and are written once
// the server is back; at the bound the crawl pauses and the job goes back to the queue.
TEST_F(QueueWorkerTest, AServerThatIsAwayIsWaitedForAndNoRowIsLost)
{
    OwnPgCluster server;
    ASSERT_FALSE(server.url().isEmpty());
    {
        JobQueue q(server.url(), QStringLiteral("enqueue"));
        q.init();
        q.enqueue({JobOrder{QStringLiteral("lijiang@丽江"), QStringLiteral("火锅"), false, false}});
    }
    server.pause();
    make(server.url(), 60);
    session->bufferedStore()->setBound(3);
    worker->start();
    ASSERT_TRUE(waitFor([&] { return linesHave(QStringLiteral("等待数据库服务器")); }));
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].startsWith(QStringLiteral("连接：无法连接数据库服务器：PostgreSQL: connection to server at")))
        << problems[0].toStdString();
    EXPECT_TRUE(problems[0].contains(QStringLiteral("refused"))) << problems[0].toStdString();
    QCoreApplication::processEvents();
    EXPECT_TRUE(claims.isEmpty());
    server.resume();
    ASSERT_TRUE(claimed(1));
    EXPECT_TRUE(linesHave(QStringLiteral("数据库服务器已恢复")));

    for (int i = 1; i <= 4; ++i)
        ASSERT_TRUE(takeDetailLink(QStringLiteral("https://www.localhost:9/deal/%1").arg(i)));
    deliver(QStringLiteral("deal/1"), 1);
    ASSERT_TRUE(waitFor([&] { return count("select count(*) from quillon_job_paths") == 4; }));

    // Down in the middle of the city: rows wait, three of them fill the buffer.
    server.pause();
    for (int i = 2; i <= 4; ++i)
        deliver(QStringLiteral("deal/%1").arg(i), i);
    EXPECT_EQ(session->bufferedStore()->waiting(), 3u);
    EXPECT_EQ(session->successCount(), 4);
    ASSERT_TRUE(waitFor([&] { return !session->collecting(); }));
    EXPECT_TRUE(linesHave(QStringLiteral("暂存数据已达上限（3 条），暂停采集")));
    QThread::msleep(300);
    QCoreApplication::processEvents();
    EXPECT_EQ(session->bufferedStore()->waiting(), 3u);  // kept while the server is away

    // Back: the rows are written, the job goes back to the queue and is claimed again.
    server.resume();
    ASSERT_TRUE(claimed(2));
    EXPECT_EQ(session->bufferedStore()->waiting(), 0u);
    EXPECT_TRUE(linesHave(QStringLiteral("已交还队列；本进程存入 4 条")));
    EXPECT_EQ(claims[1].attempt, 2);
    EXPECT_EQ(claims[1].fetchedPaths.size(), 4);  // recorded once their rows were written
    endCity();
    ASSERT_TRUE(waitFor([&] { return status >= 0; }));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(count("select count(*) from ditudata"), 4);
    EXPECT_EQ(jobs()[0].state, JobState::Done);
    EXPECT_EQ(jobs()[0].rows, 4);
}

TEST_F(QueueWorkerTest, AWrongPasswordEndsTheWorkerWithOneLine)
{
    make(pgUrlWithPassword(pgFreshUrl(), QStringLiteral("not-the-password")));
    worker->start();
    ASSERT_TRUE(waitFor([&] { return status >= 0; }));
    EXPECT_EQ(status, 1);
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].contains(QStringLiteral("password authentication failed"))) << problems[0].toStdString();
    EXPECT_FALSE(problems[0].contains(QStringLiteral("not-the-password")));
    EXPECT_TRUE(claims.isEmpty());
}

} // namespace
