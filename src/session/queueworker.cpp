/*
 * Works through jobs from a shared server queue one at a time, crawling each through the session,
 * whose store must be a buffered server store. start() leads to connectToServer(), which readies
 * the queue and the store and then calls next() to claim a job; runJob() starts the crawl. While
 * it runs, the lease timer renews the lease and reports new rows, and the sync timer flushes
 * waiting rows and records gathered and fetched paths. When the crawl stops, drain() waits for
 * running fetches and endJob() finishes or hands back the job before the next claim. A server that
 * is away causes retries with back-off rather than an end.
 */
#include "queueworker.h"

#include "crawler/crawlstate.h"
#include "records/bufferedstore.h"
#include "session/crawlsession.h"

#include <algorithm>
#include <utility>

namespace qu {

namespace {

// drain() polls the running fetches at this interval, and endJob() never waits less than this
// before trying again.
constexpr int DrainPollMs = 100;
constexpr int AwayLineEveryMs = 60000;  // "still waiting" at most once a minute

// For example, job 7 with both filters set reads "#7 <city> <keyword> [不要没有联系方式的数据] [不要座机]".
QString jobText(const Job& job)
{
    QString text = QStringLiteral("#%1 %2 %3").arg(job.id).arg(job.order.city, job.order.keyword);
    if (job.order.noContact)
        text += QStringLiteral(" [不要没有联系方式的数据]");
    if (job.order.noLandline)
        text += QStringLiteral(" [不要座机]");
    return text;
}

QString whatOf(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// Runs a step that talks to the server: true when it went through. A server that is away
// goes to `away` (which may schedule a retry); one that refuses the worker, or an address
// that cannot be read, to `refused` with the exit status it calls for.
template <class Op>
bool tryStep(Op&& op, const std::function<void(const StoreUnavailable&)>& away,
             const std::function<void(int status, const QString&)>& refused)
{
    // The handlers are tried in this order: an address error gives status 2, an unavailable server
    // goes to `away`, and any other StoreError gives status 1. An exception of any other type
    // passes on to the caller.
    try {
        op();
        return true;
    } catch (const StoreAddressError& e) {
        refused(2, whatOf(e));
    } catch (const StoreUnavailable& e) {
        away(e);
    } catch (const StoreError& e) {
        refused(1, whatOf(e));
    }
    return false;
}

} // namespace

QueueWorker::QueueWorker(CrawlSession& session, JobQueue& queue, std::function<int()> fetchesRunning)
    : QueueWorker(session, queue, std::move(fetchesRunning), Options{})
{
}

QueueWorker::QueueWorker(CrawlSession& session, JobQueue& queue, std::function<int()> fetchesRunning,
                         Options options)
    : session_(session), queue_(queue), store_(session.bufferedStore()), fetchesRunning_(std::move(fetchesRunning)),
      options_(options)
{
    // bufferedStore() is null for a file store, so the worker needs a session opened on a server
    // address.
    Q_ASSERT(store_);
    // The lease is renewed three times per lease period, but no more often than once a second: a
    // 30 s lease gives 10000 ms, and a 2 s lease gives 666, which is raised to 1000.
    leaseTimer_.setInterval(std::max(1000, queue_.leaseSeconds() * 1000 / 3));
    syncTimer_.setInterval(options_.syncMs);
    connect(&leaseTimer_, &QTimer::timeout, this, &QueueWorker::renewLease);
    connect(&syncTimer_, &QTimer::timeout, this, &QueueWorker::syncTick);
    // The end of every job is driven by this signal, whatever stopped the crawl.
    connect(&session_, &CrawlSession::crawlStopped, this, &QueueWorker::onCrawlStopped);
}

QueueWorker::~QueueWorker() = default;

void QueueWorker::start()
{
    // The first connection runs from the event loop, after start() has returned.
    QTimer::singleShot(0, this, &QueueWorker::connectToServer);
}

void QueueWorker::stop()
{
    if (stopping_ || ended_)
        return;
    stopping_ = true;
    // While crawling, the crawl is stopped and the job handed back when it ends. With no job, the
    // worker ends now. Otherwise stopping_ makes endJob() end the worker after the job.
    if (job_ && crawling_) {
        emit line(QStringLiteral("停止：交还任务 %1").arg(jobText(*job_)));
        stopCrawl(Ending::Stopping);
    } else if (!job_) {
        end(0);
    }
    // Otherwise the job is ending already; the worker stops after it.
}

void QueueWorker::end(int status)
{
    if (ended_)
        return;
    // The ended_ flag makes end() run only once, so finished() is emitted once even when several
    // paths reach it.
    ended_ = true;
    leaseTimer_.stop();
    syncTimer_.stop();
    emit finished(status);
}

// ---------------------------------------------------------------------------------------
// The server

int QueueWorker::backoffMs()
{
    // The delay doubles from 1 s with each call (1000, 2000, 4000 ...) until maxBackoffMs caps it.
    // Limiting the shift to 16 keeps the shifted value within an int.
    const int ms = std::min(options_.maxBackoffMs, 1000 << std::min(backoffStep_, 16));
    ++backoffStep_;
    return ms;
}

void QueueWorker::serverAway(const QString& what, const StoreUnavailable& e)
{
    // The first failure of an outage resets the back-off, starts both clocks and reports the
    // problem. Later failures repeat the waiting line at most once a minute, with the seconds away
    // and the rows held in memory.
    if (!away_) {
        away_ = true;
        backoffStep_ = 0;
        awaySince_.start();
        lastAwayLine_.start();
        emit problem(QStringLiteral("%1：无法连接数据库服务器：%2").arg(what, whatOf(e)));
        emit line(QStringLiteral("等待数据库服务器，恢复后继续（暂存 %1 条数据）").arg(store_->waiting()));
    } else if (lastAwayLine_.elapsed() >= AwayLineEveryMs) {
        lastAwayLine_.restart();
        emit line(QStringLiteral("仍在等待数据库服务器（已 %1 秒，暂存 %2 条数据）")
                      .arg(awaySince_.elapsed() / 1000)
                      .arg(store_->waiting()));
    }
}

void QueueWorker::serverBack()
{
    // This is only reported after an outage; the back-off then starts again from 1 s.
    if (!away_)
        return;
    away_ = false;
    backoffStep_ = 0;
    emit line(QStringLiteral("数据库服务器已恢复（中断 %1 秒）").arg(awaySince_.elapsed() / 1000));
}

void QueueWorker::connectToServer()
{
    if (ended_)
        return;
    const bool ok = tryStep(
        [this] {
            queue_.init();
            store_->initDB();
        },
        [this](const StoreUnavailable& e) {
            serverAway(QStringLiteral("连接"), e);
            // A stop during an outage ends the worker instead of retrying.
            if (stopping_)
                return end(0);
            QTimer::singleShot(backoffMs(), this, &QueueWorker::connectToServer);
        },
        [this](int status, const QString& why) {
            emit problem(why);
            end(status);
        });
    if (!ok)
        return;
    serverBack();
    // The session's store is opened only once the server has answered.
    if (!session_.openStore())
        return end(1);  // the session said why (storeError)
    next();
}

void QueueWorker::next()
{
    if (ended_)
        return;
    if (stopping_)
        return end(0);
    std::optional<Job> claimed;
    qint64 unfinished = 0;
    const bool ok = tryStep(
        [&] {
            // Unfinished jobs are counted only when nothing was claimed, to tell an empty queue
            // from one whose jobs run in other processes.
            claimed = queue_.claim();
            if (!claimed)
                unfinished = queue_.unfinished();
        },
        [this](const StoreUnavailable& e) {
            serverAway(QStringLiteral("领取任务"), e);
            QTimer::singleShot(backoffMs(), this, &QueueWorker::next);
        },
        [this](int status, const QString& why) {
            emit problem(why);
            end(status);
        });
    if (!ok)
        return;
    serverBack();
    if (claimed) {
        waitingForOthersSaid_ = false;
        runJob(*claimed);
        return;
    }
    if (unfinished == 0) {
        emit line(QStringLiteral("队列中已没有等待或运行中的任务，结束（本进程完成 %1 个）").arg(jobsDone_));
        return end(0);
    }
    // The waiting line is said once per stretch of waiting; a claimed job allows it again.
    if (!waitingForOthersSaid_) {
        waitingForOthersSaid_ = true;
        emit line(QStringLiteral("还有 %1 个任务在其他进程运行；等待（其进程中断时，租约到期后接手）").arg(unfinished));
    }
    QTimer::singleShot(options_.pollMs, this, &QueueWorker::next);
}

// ---------------------------------------------------------------------------------------
// One job

void QueueWorker::runJob(const Job& job)
{
    job_ = job;
    ending_ = Ending::CityDone;
    // Both counters start from the store's running insert count, so rows from earlier jobs count
    // for neither the lease reports nor this job's total.
    rowsSeen_ = store_->inserted();
    rowsAtJobStart_ = rowsSeen_;
    rowsUnreported_ = 0;
    pathsRecorded_.clear();
    gatheredToRecord_.clear();
    fetchedToRecord_.clear();
    doneSynced_ = 0;
    emit jobClaimed(job);
    if (job.attempt > 1)
        emit line(QStringLiteral("接手任务 %1（第 %2 次领取；已采详情页 %3 个，待采 %4 个）")
                      .arg(jobText(job))
                      .arg(job.attempt)
                      .arg(job.fetchedPaths.size())
                      .arg(job.openPaths.size()));
    else
        emit line(QStringLiteral("领取任务 %1").arg(jobText(job)));

    // Only the city, keyword and filters are replaced; the other settings stay. A non-empty cities
    // list becomes the whole city queue.
    CrawlSettings s = session_.settings();
    s.cities = QStringList{job.order.city};
    s.keyword = job.order.keyword;
    s.dropNoContact = job.order.noContact;
    s.dropLandlineOnly = job.order.noLandline;
    session_.setSettings(s);
    const CrawlSession::StartResult started = session_.start();
    // A refusal with a reason the user must fix means this process cannot crawl at all: the job
    // goes back to the queue and the worker ends with status 1. Any other refusal fails the job
    // itself, and the next one is claimed.
    if (started != CrawlSession::StartResult::Started && !session_.startRefusal().isEmpty()) {
        // Nothing this worker could crawl (its run folder lacks a file): the job waits
        // for another worker.
        emit problem(session_.startRefusal());
        try {
            queue_.release(job);
        } catch (const StoreError& e) {
            emit problem(whatOf(e));
        }
        job_.reset();
        return end(1);
    }
    if (started != CrawlSession::StartResult::Started) {
        const QString why = started == CrawlSession::StartResult::BadCity     ? QStringLiteral("城市格式错误（应为 代码@名称）")
                            : started == CrawlSession::StartResult::NoKeyword ? QStringLiteral("没有关键词")
                                                                               : QStringLiteral("采集无法开始");
        emit problem(QStringLiteral("任务 %1 失败：%2").arg(jobText(job), why));
        try {
            queue_.fail(job, why);
        } catch (const StoreError& e) {
            emit problem(whatOf(e));  // the lease runs out; the queue gives up on it later
        }
        job_.reset();
        QTimer::singleShot(0, this, &QueueWorker::next);
        return;
    }
    // The paths are seeded only after start(), because the start sequence empties the crawl's
    // lists and sets the city name and keyword that seeded entries take.
    seedPaths(job);
    crawling_ = true;
    leaseTimer_.start();
    syncTimer_.start();
}

void QueueWorker::seedPaths(const Job& job)
{
    // Open paths join the detail queue, and fetched ones join the done list, so they are not
    // fetched again. All are marked as recorded and doneSynced_ skips them, so syncPaths() does
    // not send them back to the queue.
    CrawlState& st = crawlState();
    if (!st.DetailQueue)
        st.DetailQueue.emplace();
    if (!st.DetailSeenList)
        st.DetailSeenList.emplace();
    if (!st.DetailDoneList)
        st.DetailDoneList.emplace();
    for (const QString& p : job.openPaths) {
        st.DetailQueue->append(DetailEntry{p, st.CrawlCityName, st.CrawlKeyword});
        st.DetailSeenList->append(p);
        pathsRecorded_.insert(p);
    }
    for (const QString& p : job.fetchedPaths) {
        st.DetailDoneList->append(p);
        st.DetailSeenList->append(p);
        pathsRecorded_.insert(p);
    }
    doneSynced_ = st.DetailDoneList->size();
}

qint64 QueueWorker::unreportedRows()
{
    // New inserts add to the rows not yet reported. For example, inserted 120, seen 100 and
    // unreported 5 give 25. Callers zero the total only after the server took it, so a failed
    // report carries the rows into the next one.
    const qint64 inserted = store_->inserted();
    rowsUnreported_ += inserted - rowsSeen_;
    rowsSeen_ = inserted;
    return rowsUnreported_;
}

qint64 QueueWorker::jobRows() const
{
    return store_->inserted() - rowsAtJobStart_;
}

void QueueWorker::renewLease()
{
    if (!job_ || ended_)
        return;
    const qint64 rows = unreportedRows();
    bool held = true;
    const bool ok = tryStep(
        [&] { held = queue_.renew(*job_, rows); },
        [this](const StoreUnavailable& e) { serverAway(QStringLiteral("续租"), e); },
        [this](int, const QString& why) { emit problem(why); });
    if (!ok)
        return;
    rowsUnreported_ = 0;
    serverBack();
    // When another process holds the lease, the crawl stops once. If it has stopped already,
    // ending_ alone makes endJob() report the job as taken over and neither finish nor release it.
    if (!held && ending_ != Ending::LeaseLost) {
        emit line(QStringLiteral("任务 %1 已由其他进程接手，停止本城市").arg(jobText(*job_)));
        if (crawling_)
            stopCrawl(Ending::LeaseLost);
        else
            ending_ = Ending::LeaseLost;
    }
}

bool QueueWorker::flushRows()
{
    if (store_->waiting() == 0)
        return true;
    // Within the back-off window after a failed flush, the flush is not tried again.
    if (flushWait_.isValid() && flushWait_.elapsed() < flushDelayMs_)
        return false;
    bool written = false;
    try {
        written = store_->flush();
    } catch (const StoreError& e) {
        emit problem(QStringLiteral("写入暂存数据失败：%1").arg(whatOf(e)));
    }
    if (written) {
        serverBack();
        flushWait_.invalidate();
        return true;
    }
    // A flush that wrote nothing is treated as an outage with the store's last error, and the next
    // attempt waits for the back-off.
    serverAway(QStringLiteral("写入数据"), StoreUnavailable(store_->lastError().toStdString()));
    flushDelayMs_ = backoffMs();
    flushWait_.start();
    return false;
}

void QueueWorker::syncTick()
{
    if (!job_ || ended_)
        return;
    flushRows();
    // A full memory buffer pauses the crawl only while no other ending is under way. The job is
    // then handed back, so the rows can wait for the server.
    if (crawling_ && store_->full() && ending_ == Ending::CityDone) {
        emit line(QStringLiteral("暂存数据已达上限（%1 条），暂停采集，等待数据库服务器").arg(store_->waiting()));
        stopCrawl(Ending::StoreFull);
        return;
    }
    syncPaths();
}

void QueueWorker::syncPaths()
{
    if (!job_)
        return;
    // Collect what the crawl's lists hold now (a stop empties them) ...
    const CrawlState& st = crawlState();
    if (st.DetailQueue) {
        for (const DetailEntry& e : *st.DetailQueue) {
            if (!pathsRecorded_.contains(e.path)) {
                pathsRecorded_.insert(e.path);
                gatheredToRecord_ << e.path;
            }
        }
    }
    if (st.DetailDoneList) {
        // A done list shorter than what was already read means a stop emptied it, so reading
        // starts again from its head.
        if (doneSynced_ > st.DetailDoneList->size())
            doneSynced_ = 0;
        fetchedToRecord_ << st.DetailDoneList->mid(doneSynced_);
        doneSynced_ = st.DetailDoneList->size();
    }
    // ... and record it. A path counts as fetched only once its row is written.
    const bool rowsWritten = store_->waiting() == 0;
    if (gatheredToRecord_.isEmpty() && (fetchedToRecord_.isEmpty() || !rowsWritten))
        return;
    const bool ok = tryStep(
        [&] {
            queue_.addPaths(*job_, gatheredToRecord_);
            if (rowsWritten)
                queue_.markFetched(*job_, fetchedToRecord_);
        },
        [this](const StoreUnavailable& e) { serverAway(QStringLiteral("记录详情页"), e); },
        [this](int, const QString& why) { emit problem(why); });
    if (!ok)
        return;
    gatheredToRecord_.clear();
    // After a failure both lists are kept for the next try. pathsRecorded_ already holds the
    // gathered paths, so they are not collected twice.
    if (rowsWritten)
        fetchedToRecord_.clear();
}

void QueueWorker::stopCrawl(Ending why)
{
    ending_ = why;
    // The paths are synced before stop(), because the stop sequence empties the lists they are
    // read from.
    syncPaths();  // the stop empties the crawl's lists
    session_.stop();
}

void QueueWorker::onCrawlStopped()
{
    // Only a stop of a crawl this worker started leads to the end of its job.
    if (!job_ || !crawling_)
        return;
    crawling_ = false;
    doneSynced_ = 0;  // the list was emptied; fetches still running add to it again
    drainDeadline_.start();
    drain();
}

void QueueWorker::drain()
{
    if (ended_)
        return;
    // The job waits until no fetch is running or drainMs has passed, so rows from late fetches
    // still belong to it.
    if (fetchesRunning_() > 0 && drainDeadline_.elapsed() < options_.drainMs) {
        QTimer::singleShot(DrainPollMs, this, &QueueWorker::drain);
        return;
    }
    endJob();
}

void QueueWorker::endJob()
{
    if (ended_ || !job_)
        return;
    // Rows must be written before the job ends. The next attempt waits out the rest of the
    // back-off, but at least 100 ms; for example, a 4000 ms delay with 1500 ms gone waits 2500 ms.
    if (!flushRows()) {
        if (stopping_ && !stopLineSaid_) {
            stopLineSaid_ = true;
            emit line(QStringLiteral("等待数据库服务器以写入暂存的 %1 条数据（再按 Ctrl-C 放弃这些数据）").arg(store_->waiting()));
        }
        QTimer::singleShot(std::max(DrainPollMs, flushDelayMs_ - int(flushWait_.elapsed())), this, &QueueWorker::endJob);
        return;
    }
    syncPaths();
    const qint64 rows = unreportedRows();
    bool held = true;
    const Ending ending = ending_;
    const bool ok = tryStep(
        [&] {
            // A lost lease calls neither finish nor release, so held stays true, and the job ends
            // locally only.
            if (ending == Ending::CityDone)
                held = queue_.finish(*job_, rows);
            else if (ending == Ending::StoreFull || ending == Ending::Stopping)
                held = queue_.release(*job_, rows);
        },
        [this](const StoreUnavailable& e) {
            serverAway(QStringLiteral("结束任务"), e);
            QTimer::singleShot(backoffMs(), this, &QueueWorker::endJob);
        },
        [this](int status, const QString& why) {
            emit problem(why);
            end(status);
        });
    if (!ok)
        return;
    rowsUnreported_ = 0;
    serverBack();
    const Job job = *job_;
    const qint64 stored = jobRows();
    QString how;
    // Done needs a normal city end with the lease still held. A lost lease, or a finish the queue
    // refused, counts as taken over; a full buffer or a stop counts as handed back.
    if (ending == Ending::CityDone && held) {
        ++jobsDone_;
        how = QStringLiteral("done");
        emit line(QStringLiteral("任务 %1 完成：本进程存入 %2 条").arg(jobText(job)).arg(stored));
    } else if (ending == Ending::CityDone || ending == Ending::LeaseLost) {
        how = QStringLiteral("taken over");
        emit line(QStringLiteral("任务 %1 由其他进程完成；本进程存入 %2 条").arg(jobText(job)).arg(stored));
    } else {
        how = QStringLiteral("handed back");
        emit line(QStringLiteral("任务 %1 已交还队列；本进程存入 %2 条").arg(jobText(job)).arg(stored));
    }
    job_.reset();
    leaseTimer_.stop();
    syncTimer_.stop();
    emit jobLeft(job, how, stored);
    // After each job a pending stop ends the worker; otherwise the next claim runs from the event
    // loop.
    if (stopping_)
        return end(0);
    QTimer::singleShot(0, this, &QueueWorker::next);
}

} // namespace qu
