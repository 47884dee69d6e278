// The queue listing of --status: a count line, then a line per job with what its state
// calls for (worker and since, rows, the reason of a failure, paths never fetched).
#include "app/batchqueue.h"
#include "records/jobqueue.h"

#include <gtest/gtest.h>

using namespace qu;

TEST(JobStatus, OneLinePerJobWithWhatItsStateCallsFor)
{
    // A fixed clock. A since on the same day as now prints as a time only, while job 3's since on
    // the day before prints with date and minutes.
    const QDateTime now(QDate(2026, 5, 4), QTime(12, 0, 0));
    // Builds a job with the given id, city and state, keyword 火锅 and both order flags false. Each
    // job then gets only the fields its line should show.
    const auto job = [](qint64 id, const char* city, JobState state) {
        JobInfo j;
        j.id = id;
        j.order = JobOrder{QString::fromUtf8(city), QStringLiteral("火锅"), false, false};
        j.state = state;
        return j;
    };
    std::vector<JobInfo> jobs;
    jobs.push_back(job(1, "bj@北京", JobState::Done));
    jobs.back().rows = 120;
    jobs.back().since = QDateTime(QDate(2026, 5, 4), QTime(11, 30, 5));
    // openPaths on a done job adds the count of paths never fetched.
    jobs.back().openPaths = 3;
    jobs.push_back(job(2, "xm@厦门", JobState::Running));
    jobs.back().worker = "host-b:4242";
    jobs.back().since = QDateTime(QDate(2026, 5, 4), QTime(11, 58, 0));
    jobs.back().rows = 7;
    jobs.push_back(job(3, "zs@舟山", JobState::Running));
    jobs.back().worker = "host-c:77";
    jobs.back().since = QDateTime(QDate(2026, 5, 3), QTime(23, 0, 0));
    // An expired lease adds the bracketed note after worker and since.
    jobs.back().leaseExpired = true;
    jobs.push_back(job(4, "lj@丽江", JobState::Waiting));
    // Each of the two order flags adds its own bracketed tag.
    jobs.back().order.noContact = true;
    jobs.back().order.noLandline = true;
    jobs.push_back(job(5, "sy@三亚", JobState::Failed));
    jobs.back().error = "worker lost 3 times (lease ran out)";
    jobs.back().since = QDateTime(QDate(2026, 5, 4), QTime(10, 0, 0));
    jobs.push_back(job(6, "dl@大理", JobState::Waiting));
    // A waiting job with attempts adds how many times it was claimed.
    jobs.back().attempts = 1;

    // The count line sums rows over all jobs: 120 + 7 = 127, since the others leave rows at 0.
    EXPECT_EQ(jobStatusLines(jobs, now),
              QStringList({
                  "任务 6 个：等待 2，运行中 2，完成 1，失败 1；共存入 127 条",
                  "#1 bj@北京 火锅 完成 120 条 11:30:05 未采详情页 3 个",
                  "#2 xm@厦门 火锅 运行中 进程 host-b:4242 自 11:58:00 已存入 7 条",
                  "#3 zs@舟山 火锅 运行中 进程 host-c:77 自 2026-05-03 23:00 （租约已过期，进程可能已中断；下一个领取的进程接手）",
                  "#4 lj@丽江 火锅 等待 [不要没有联系方式的数据] [不要座机]",
                  "#5 sy@三亚 火锅 失败 worker lost 3 times (lease ran out) 10:00:00",
                  "#6 dl@大理 火锅 等待 已领取 1 次",
              }));
    // An empty list still gives the count line, with every count at zero.
    EXPECT_EQ(jobStatusLines({}, now), QStringList{"任务 0 个：等待 0，运行中 0，完成 0，失败 0；共存入 0 条"});
}
