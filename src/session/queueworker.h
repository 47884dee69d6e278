#pragma once
// QueueWorker: one batch worker of a shared harvest. It takes jobs from the job queue
// (records/jobqueue.h), crawls each with the crawl session, and stores the rows in the
// session's server store, until no job is left.
//
// A job's life in the worker:
//   claim -> the session crawls the job's city with its keyword and filter choices; a job
//   taken over from a lost worker starts with that worker's open paths queued and its
//   fetched paths counted as done (the city is walked again from its first page, the
//   fetched merchants are not fetched again);
//   while crawling: the lease is renewed every third of its length (with the rows stored
//   since the last renewal), and the gathered and fetched paths are recorded every
//   `syncMs`;
//   the session stops at the end of the city -> running fetches are awaited (bounded),
//   waiting rows written, the job marked done.
// A job taken over by another worker (the renewal says so) is stopped and left to it;
// the worker takes the next one.
//
// The server away: rows wait in the session's BufferedStore and are written with a
// back-off (1 s doubling to `maxBackoffMs`); lease renewals and path records are tried
// again at their next turn. At the buffer's bound the crawl pauses: the job is handed
// back once the rows are written, and claimed again. A worker started while the server is
// down waits for it, saying so, and goes on when it answers.
//
// The worker ends (finished) with 0 when no job is waiting or running (a job running
// elsewhere may still be given back by a lost worker, so the worker waits for those), 1
// when the store refuses it (password, database, a failed statement) or the session
// cannot start any crawl here (the job goes back to the queue), or 2 for a store address
// that cannot be read. A job whose city or keyword cannot be crawled is marked failed. stop() (Ctrl-C) hands the current job back and ends with 0.
//
// Every progress line goes out as `line` (Chinese, as the batch console prints them),
// problems as `problem`. Main thread only.
#include "records/jobqueue.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <functional>
#include <optional>

namespace qu {

class BufferedStore;
class CrawlSession;

class QueueWorker : public QObject {
    Q_OBJECT
public:
    struct Options {
        int syncMs = 2000;          // path records and row flushes
        int pollMs = 5000;          // the queue again while jobs run elsewhere
        int maxBackoffMs = 30000;   // longest wait between two tries of an away server
        int drainMs = 30000;        // longest wait for running fetches after a city
    };

    // The session's store must be a server store (its bufferedStore() not null) in the
    // queue's database. `fetchesRunning` tells how many detail fetches are under way.
    QueueWorker(CrawlSession& session, JobQueue& queue, std::function<int()> fetchesRunning, Options options);
    QueueWorker(CrawlSession& session, JobQueue& queue, std::function<int()> fetchesRunning);
    ~QueueWorker() override;

    // Connects (waiting for the server) and works through the queue. Returns at once.
    void start();
    // Stops the crawl, writes the waiting rows, hands the job back, ends with 0.
    void stop();

    const std::optional<Job>& job() const { return job_; }
    int jobsDone() const { return jobsDone_; }

signals:
    void line(const QString& text);
    void problem(const QString& text);
    void jobClaimed(const qu::Job& job);
    // How the job ended here: "done", "taken over", "handed back".
    void jobLeft(const qu::Job& job, const QString& how, qint64 rows);
    void finished(int status);

private:
    enum class Ending { CityDone, LeaseLost, StoreFull, Stopping };

    void connectToServer();
    void next();
    void runJob(const Job& job);
    void seedPaths(const Job& job);
    void onCrawlStopped();
    void drain();
    void endJob();
    void renewLease();
    void syncTick();
    void syncPaths();
    void stopCrawl(Ending why);
    void end(int status);

    void serverAway(const QString& what, const StoreUnavailable& e);
    void serverBack();
    int backoffMs();
    // Writes the waiting rows unless the back-off says wait; true when none waits.
    bool flushRows();
    qint64 unreportedRows();  // rows written since the last report to the queue
    qint64 jobRows() const;   // rows written for the current job

    CrawlSession& session_;
    JobQueue& queue_;
    BufferedStore* store_;
    std::function<int()> fetchesRunning_;
    Options options_;

    QTimer leaseTimer_;
    QTimer syncTimer_;
    std::optional<Job> job_;
    Ending ending_ = Ending::CityDone;
    bool stopping_ = false;
    bool crawling_ = false;
    bool ended_ = false;
    int jobsDone_ = 0;
    qint64 rowsSeen_ = 0;        // the store's inserted() when last looked at
    qint64 rowsAtJobStart_ = 0;
    qint64 rowsUnreported_ = 0;
    QSet<QString> pathsRecorded_;  // known to the queue, or about to be
    QStringList gatheredToRecord_;
    QStringList fetchedToRecord_;
    qsizetype doneSynced_ = 0;  // DetailDoneList entries already collected
    bool waitingForOthersSaid_ = false;
    bool stopLineSaid_ = false;
    QElapsedTimer drainDeadline_;

    // The server away.
    bool away_ = false;
    int backoffStep_ = 0;
    QElapsedTimer awaySince_;
    QElapsedTimer lastAwayLine_;
    QElapsedTimer flushWait_;  // since the last failed flush
    int flushDelayMs_ = 0;
};

} // namespace qu
