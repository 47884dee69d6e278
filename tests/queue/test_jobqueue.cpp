// The job queue on a real PostgreSQL server (the test cluster): enqueue without repeats,
// claims that never hand one job to two workers, leases that run out, the paths that go
// back with a job taken over, and the status listing.
#include "pgtest.h"
#include "records/jobqueue.h"
#include "records/pgconn.h"

#include <QSet>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

using qu::Job;
using qu::JobQueue;
using qu::JobOrder;
using qu::JobState;

JobOrder order(const QString& city, const QString& keyword = QStringLiteral("火锅"))
{
    return JobOrder{city, keyword, false, false};
}

class JobQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        url = qu::test::pgFreshUrl();
        ASSERT_FALSE(url.isEmpty());
        JobQueue(url, QStringLiteral("setup")).init();
    }
    // Lets every running lease run out, as when their workers died long ago.
    void expireLeases()
    {
        qu::PgConnection(url).exec("UPDATE quillon_jobs SET lease_until = now() - interval '1 second' WHERE state=1");
    }
    const qu::JobInfo& info(const std::vector<qu::JobInfo>& jobs, const QString& city)
    {
        for (const qu::JobInfo& j : jobs)
            if (j.order.city == city)
                return j;
        static const qu::JobInfo none;
        ADD_FAILURE() << "no job for " << city.toStdString();
        return none;
    }

    QString url;
};

TEST_F(JobQueueTest, EnqueueAddsEachPairOnceAndPutsFailedOnesBack)
{
    JobQueue q(url, QStringLiteral("w1"));
    qu::EnqueueResult r = q.enqueue({order("bj@北京"), order("sh@上海"), order("bj@北京", "烧烤"), order("bj@北京")});
    EXPECT_EQ(r.added, 3);
    EXPECT_EQ(r.kept, 1);  // the same pair twice in one call

    // Waiting, running, done: kept. The code in other letter case is the same city.
    std::optional<Job> bj = q.claim();
    ASSERT_TRUE(bj);
    EXPECT_EQ(bj->order.city, "bj@北京");
    std::optional<Job> sh = q.claim();
    ASSERT_TRUE(sh);
    ASSERT_TRUE(q.finish(*sh, 12));
    r = q.enqueue({order(" BJ@北京 "), order("sh@上海"), order("bj@北京", "烧烤"), order("xm@厦门")});
    EXPECT_EQ(r.added, 1);
    EXPECT_EQ(r.kept, 3);
    EXPECT_EQ(r.requeued, 0);

    // Failed: waits again, with the filter choices of the new enqueue.
    ASSERT_TRUE(q.fail(*bj, QStringLiteral("城市页面打不开")));
    JobOrder again = order("bj@北京");
    again.noLandline = true;
    r = q.enqueue({again});
    EXPECT_EQ(r.requeued, 1);
    const std::vector<qu::JobInfo> jobs = q.list();
    ASSERT_EQ(jobs.size(), 4u);
    EXPECT_EQ(jobs[0].state, JobState::Waiting);
    EXPECT_TRUE(jobs[0].order.noLandline);
    EXPECT_FALSE(jobs[0].order.noContact);
    EXPECT_EQ(jobs[0].error, "");
    EXPECT_EQ(jobs[1].state, JobState::Done);
    EXPECT_EQ(jobs[1].rows, 12);
    EXPECT_EQ(q.unfinished(), 3);
}

// Six workers claim 40 jobs at once until the queue is empty: each job is claimed once.
TEST_F(JobQueueTest, WorkersClaimingAtOnceNeverShareAJob)
{
    std::vector<JobOrder> orders;
    for (int i = 0; i < 40; ++i)
        orders.push_back(order(QStringLiteral("c%1@城%1").arg(i)));
    JobQueue(url, QStringLiteral("enqueue")).enqueue(orders);

    std::mutex lock;
    std::vector<qint64> claimed;
    std::vector<std::string> errors;
    std::vector<std::thread> workers;
    for (int w = 0; w < 6; ++w) {
        workers.emplace_back([&, w] {
            try {
                JobQueue q(url, QStringLiteral("w%1").arg(w));
                while (std::optional<Job> job = q.claim()) {
                    {
                        std::lock_guard g(lock);
                        claimed.push_back(job->id);
                    }
                    if (!q.finish(*job, 1))
                        throw std::runtime_error("finish refused");
                }
            } catch (const std::exception& e) {
                std::lock_guard g(lock);
                errors.push_back(e.what());
            }
        });
    }
    for (std::thread& t : workers)
        t.join();
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(claimed.size(), 40u);
    EXPECT_EQ(QSet<qint64>(claimed.begin(), claimed.end()).size(), 40);
    JobQueue q(url, QStringLiteral("check"));
    EXPECT_EQ(q.unfinished(), 0);
    for (const qu::JobInfo& j : q.list()) {
        EXPECT_EQ(j.state, JobState::Done);
        EXPECT_EQ(j.attempts, 1);
    }
}

// A worker dies in the middle of a city: while its lease lives nobody takes the job;
// once it ran out, the next claim gets the job with the paths still to fetch, and the
// dead worker's claim can no longer renew, record or end it.
TEST_F(JobQueueTest, ALostLeaseGivesTheJobBackWithItsOpenPaths)
{
    JobQueue a(url, QStringLiteral("host-a:100")), b(url, QStringLiteral("host-b:200"));
    a.enqueue({order("xm@厦门")});
    std::optional<Job> first = a.claim();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->attempt, 1);
    EXPECT_TRUE(first->openPaths.isEmpty());
    a.addPaths(*first, {"deal/1", "deal/2", "deal/3", "deal/4", "bad\npath"});
    a.markFetched(*first, {"deal/1", "deal/3", "deal/9"});  // deal/9: fetched before it was recorded
    ASSERT_TRUE(a.renew(*first, 2));
    EXPECT_FALSE(b.claim());  // the lease is alive

    std::vector<qu::JobInfo> jobs = b.list();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].state, JobState::Running);
    EXPECT_EQ(jobs[0].worker, "host-a:100");
    EXPECT_FALSE(jobs[0].leaseExpired);
    EXPECT_LE(std::abs(jobs[0].since.secsTo(QDateTime::currentDateTime())), 60);
    EXPECT_EQ(jobs[0].openPaths, 2);

    expireLeases();
    jobs = b.list();
    EXPECT_TRUE(jobs[0].leaseExpired);
    std::optional<Job> second = b.claim();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->id, first->id);
    EXPECT_EQ(second->attempt, 2);
    EXPECT_EQ(second->openPaths, QStringList({"deal/2", "deal/4"}));
    EXPECT_EQ(second->fetchedPaths, QStringList({"deal/1", "deal/3", "deal/9"}));

    // The first claim is over: nothing it does counts.
    EXPECT_FALSE(a.renew(*first, 5));
    a.addPaths(*first, {"deal/7"});
    a.markFetched(*first, {"deal/2"});
    EXPECT_FALSE(a.finish(*first, 5));
    EXPECT_FALSE(a.fail(*first, "x"));
    EXPECT_FALSE(a.release(*first));
    jobs = b.list();
    EXPECT_EQ(jobs[0].worker, "host-b:200");
    EXPECT_EQ(jobs[0].openPaths, 2);

    b.markFetched(*second, {"deal/2", "deal/4"});
    ASSERT_TRUE(b.renew(*second, 1));
    ASSERT_TRUE(b.finish(*second, 3));
    jobs = b.list();
    EXPECT_EQ(jobs[0].state, JobState::Done);
    EXPECT_EQ(jobs[0].rows, 2 + 1 + 3);
    EXPECT_EQ(jobs[0].worker, "host-b:200");
    EXPECT_EQ(qu::PgConnection(url).exec("select count(*) from quillon_job_paths").int64(0, 0), 0);
    EXPECT_FALSE(b.claim());
}

TEST_F(JobQueueTest, AJobLostTooOftenFailsAndAReleasedOneWaitsWithItsPaths)
{
    JobQueue q(url, QStringLiteral("w"), 60, 2);
    q.enqueue({order("lj@丽江"), order("zs@舟山")});
    std::optional<Job> lj = q.claim();
    ASSERT_TRUE(lj);
    expireLeases();
    lj = q.claim();
    ASSERT_TRUE(lj);
    EXPECT_EQ(lj->order.city, "lj@丽江");
    EXPECT_EQ(lj->attempt, 2);
    expireLeases();

    // The second loss was the last: the next claim marks the job failed and takes the next.
    std::optional<Job> zs = q.claim();
    ASSERT_TRUE(zs);
    EXPECT_EQ(zs->order.city, "zs@舟山");
    q.addPaths(*zs, {"deal/5", "deal/6"});
    q.markFetched(*zs, {"deal/5"});
    ASSERT_TRUE(q.release(*zs, 4));  // a worker stopped by the user
    std::vector<qu::JobInfo> jobs = q.list();
    EXPECT_EQ(info(jobs, "lj@丽江").state, JobState::Failed);
    EXPECT_EQ(info(jobs, "lj@丽江").error, "worker lost 2 times (lease ran out)");
    EXPECT_EQ(info(jobs, "zs@舟山").state, JobState::Waiting);
    EXPECT_EQ(info(jobs, "zs@舟山").rows, 4);

    zs = q.claim();
    ASSERT_TRUE(zs);
    EXPECT_EQ(zs->openPaths, QStringList({"deal/6"}));
    EXPECT_EQ(zs->fetchedPaths, QStringList({"deal/5"}));
    EXPECT_FALSE(q.claim());
    EXPECT_EQ(q.unfinished(), 1);
}

// The server ends the queue's session between two calls: the call that meets it says
// the store is unavailable, the next one reconnects and the claim still holds.
TEST_F(JobQueueTest, ReconnectsAfterTheSessionWasCut)
{
    JobQueue q(url + QStringLiteral("&application_name=queue_victim"), QStringLiteral("w"));
    q.enqueue({order("bj@北京")});
    std::optional<Job> job = q.claim();
    ASSERT_TRUE(job);
    qu::PgConnection(qu::test::pgServerUrl())
        .exec("select pg_terminate_backend(pid) from pg_stat_activity where application_name = 'queue_victim'");
    EXPECT_THROW(q.renew(*job), qu::StoreUnavailable);
    EXPECT_TRUE(q.renew(*job));
    EXPECT_TRUE(q.finish(*job, 0));
}

} // namespace
