/*
 * Runs the two queue commands against a JobQueue and prints their results as lines.
 * runQueueCommand opens the queue under this process's workerName and calls init first. With
 * --enqueue it builds one JobOrder per city, all sharing the keyword and the two filters, and
 * reports how many orders were added, requeued or kept. Otherwise it lists every job through
 * jobStatusLines, a summary line followed by one line per job. An unreadable store address ends
 * with status 2 and any other failure with 1, each as one line on standard error.
 */
#include "batchqueue.h"

#include "app/batchargs.h"
#include "records/jobqueue.h"
#include "records/rowstore.h"

#include <QCoreApplication>
#include <QSysInfo>
#include <cstdio>

namespace qu {

namespace {

// The state as the listing shows it; a value outside the four cases gives an empty text.
QString stateText(JobState state)
{
    switch (state) {
    case JobState::Waiting:
        return QStringLiteral("等待");
    case JobState::Running:
        return QStringLiteral("运行中");
    case JobState::Done:
        return QStringLiteral("完成");
    case JobState::Failed:
        return QStringLiteral("失败");
    }
    return QString();
}

// Shows only the time when `when` falls on the same local day as `now`, else the date and minutes;
// for example 09:15:02 today, but 2024-03-01 09:15 for an older day. An invalid time gives an
// empty text.
QString whenText(const QDateTime& when, const QDateTime& now)
{
    if (!when.isValid())
        return QString();
    const QDateTime local = when.toLocalTime();
    // Both sides are taken in local time, so a UTC stamp near midnight is compared against the
    // right day.
    return local.date() == now.toLocalTime().date() ? local.toString(QStringLiteral("HH:mm:ss"))
                                                    : local.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

void printLine(FILE* to, const QString& line)
{
    std::fprintf(to, "%s\n", line.toLocal8Bit().constData());
    std::fflush(to);
}

} // namespace

QString workerName()
{
    // For example "build01:4312"; the queue is opened under this name, and the listing shows it as
    // the worker of a running job.
    return QStringLiteral("%1:%2").arg(QSysInfo::machineHostName()).arg(QCoreApplication::applicationPid());
}

QStringList jobStatusLines(const std::vector<JobInfo>& jobs, const QDateTime& now)
{
    // Indexed by the state's integer value; the summary line reads the four slots back with the
    // same casts.
    int counts[4] = {0, 0, 0, 0};
    // Sums the rows of every job whatever its state, so partial rows of running and failed jobs
    // count too.
    qint64 rows = 0;
    for (const JobInfo& j : jobs) {
        ++counts[int(j.state)];
        rows += j.rows;
    }
    QStringList lines;
    lines << QStringLiteral("任务 %1 个：等待 %2，运行中 %3，完成 %4，失败 %5；共存入 %6 条")
                 .arg(jobs.size())
                 .arg(counts[int(JobState::Waiting)])
                 .arg(counts[int(JobState::Running)])
                 .arg(counts[int(JobState::Done)])
                 .arg(counts[int(JobState::Failed)])
                 .arg(rows);
    for (const JobInfo& j : jobs) {
        // The base of each job line is "#<id> <city> <keyword> <state>", and the filters and state
        // details are appended to it.
        QString line = QStringLiteral("#%1 %2 %3 %4").arg(j.id).arg(j.order.city, j.order.keyword, stateText(j.state));
        if (j.order.noContact)
            line += QStringLiteral(" [不要没有联系方式的数据]");
        if (j.order.noLandline)
            line += QStringLiteral(" [不要座机]");
        switch (j.state) {
        case JobState::Waiting:
            // A waiting job that has already been claimed before shows how many times.
            if (j.attempts > 0)
                line += QStringLiteral(" 已领取 %1 次").arg(j.attempts);
            break;
        case JobState::Running:
            line += QStringLiteral(" 进程 %1 自 %2").arg(j.worker, whenText(j.since, now));
            // The job still shows as running, but its worker's lease has run out, so the next
            // worker to claim a job takes it over.
            if (j.leaseExpired)
                line += QStringLiteral(" （租约已过期，进程可能已中断；下一个领取的进程接手）");
            break;
        case JobState::Done:
            line += QStringLiteral(" %1 条 %2").arg(j.rows).arg(whenText(j.since, now));
            break;
        case JobState::Failed:
            line += QStringLiteral(" %1 %2").arg(j.error, whenText(j.since, now));
            break;
        }
        // Done jobs already print their rows in the switch; unfinished jobs show their partial
        // rows only when there are some.
        if (j.state == JobState::Running || j.state == JobState::Waiting) {
            if (j.rows > 0)
                line += QStringLiteral(" 已存入 %1 条").arg(j.rows);
        }
        if (j.openPaths > 0)
            line += QStringLiteral(" 未采详情页 %1 个").arg(j.openPaths);
        lines << line;
    }
    return lines;
}

int runQueueCommand(const BatchOptions& o)
{
    const QString where = displayStoreAddress(o.store);
    try {
        JobQueue queue(o.store, workerName());
        queue.init();
        if (o.enqueue) {
            std::vector<JobOrder> orders;
            // One order per city, all with the same keyword and filters, in command-line order.
            for (const QString& city : o.cities)
                orders.push_back(JobOrder{city, o.keyword, o.noContact, o.noLandline});
            const EnqueueResult r = queue.enqueue(orders);
            printLine(stdout, QStringLiteral("加入 %1 个任务（关键词 %2）到 %3").arg(r.added).arg(o.keyword, where));
            if (r.requeued > 0)
                printLine(stdout, QStringLiteral("%1 个失败的任务重新等待").arg(r.requeued));
            if (r.kept > 0)
                printLine(stdout, QStringLiteral("%1 个已在队列中（等待、运行中或完成），未重复加入").arg(r.kept));
            return 0;
        }
        // `now` is taken once, so every line dates its jobs against the same moment.
        for (const QString& line : jobStatusLines(queue.list(), QDateTime::currentDateTime()))
            printLine(stdout, line);
        return 0;
    } catch (const StoreAddressError& e) {
        printLine(stderr, QStringLiteral("quillon: %1").arg(QString::fromUtf8(e.what())));
        return 2;
    } catch (const std::exception& e) {
        printLine(stderr, QStringLiteral("quillon: store %1: %2").arg(where, readableStoreError(QString::fromUtf8(e.what()))));
        return 1;
    }
}

} // namespace qu
