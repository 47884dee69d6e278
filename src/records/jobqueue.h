#pragma once
// JobQueue: the crawl jobs that batch workers on several machines share, kept in the same
// PostgreSQL database as the rows (records/pgstore.h).
//
// A job is one (city, keyword) pair with the filter choices of its crawl. Its life:
//   waiting --claim--> running --finish--> done
//                         |  \---fail----> failed (enqueue puts it back to waiting)
//                         \--lease runs out or release--> taken again by claim
// claim takes the oldest free job with SELECT ... FOR UPDATE SKIP LOCKED, so workers
// claiming at the same moment never get the same job and never wait for each other. The
// claim holds a lease of `leaseSeconds` (server clock) that the worker renews while it
// crawls; a worker that dies stops renewing and, once the lease has run out, the next
// claim takes the job over. Every claim raises the job's lease token: a worker whose job
// was taken over finds out at its next renew, finish or fail (they return false) and
// stops. A job taken over `maxAttempts` times without ending is marked failed instead.
//
// The worker records the detail paths it gathers for the job and which of them it has
// fetched (quillon_job_paths). The worker that takes a job over gets them with the claim:
// it fetches the paths still open and none of the fetched ones again.
//
// Tables (made by init when missing): quillon_jobs, quillon_job_paths. Failures throw
// StoreError / StoreUnavailable like the store; the object reconnects on the next call.
// Main-thread use; calls are serialised.
#include "records/storeerror.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace qu {

class PgSession;

// Stored in quillon_jobs.state: never renumber.
enum class JobState {
    Waiting = 0,
    Running = 1,
    Done = 2,
    Failed = 3,
};

// What one job asks for: a city and a keyword, with the two filter choices.
struct JobOrder {
    QString city;  // code@name, as --city takes it
    QString keyword;
    bool noContact = false;   // 不要没有联系方式的数据
    bool noLandline = false;  // 不要座机
};

// A claimed job.
struct Job {
    qint64 id = 0;
    JobOrder order;
    qint64 lease = 0;  // the token of this claim
    int attempt = 0;   // 1 for the first claim, more when taken over
    QStringList openPaths;     // gathered by earlier claims, not fetched yet
    QStringList fetchedPaths;  // fetched by earlier claims
};

// One line of the status listing.
struct JobInfo {
    qint64 id = 0;
    JobOrder order;
    JobState state = JobState::Waiting;
    QString worker;         // running: the claiming worker; else the last one
    QDateTime since;        // running: claimed at; done/failed: ended at
    bool leaseExpired = false;  // running, but the worker stopped renewing
    int attempts = 0;
    qint64 rows = 0;        // rows the job's workers stored
    qint64 openPaths = 0;   // detail paths gathered and not fetched
    QString error;          // failed: why
};

struct EnqueueResult {
    int added = 0;
    int requeued = 0;  // failed jobs waiting again
    int kept = 0;      // already waiting, running or done: not added again
};

class JobQueue {
public:
    // `worker`: how this process appears in the listing, e.g. "host:pid".
    JobQueue(QString url, QString worker, int leaseSeconds = 60, int maxAttempts = 3);
    ~JobQueue();

    const QString& worker() const { return worker_; }
    int leaseSeconds() const { return leaseSeconds_; }

    // Creates the tables when missing.
    void init();

    // Adds the jobs in order. A pair (city code without regard to letter case, keyword)
    // that is waiting, running or done is kept as it is; a failed one waits again with the
    // new filter choices.
    EnqueueResult enqueue(const std::vector<JobOrder>& jobs);

    // The oldest waiting job, or one whose lease ran out; nothing when every job is done,
    // failed or held by a live lease.
    std::optional<Job> claim();

    // Extends the lease and adds `newRows` to the job's row count. False when the job is
    // no longer this claim's (taken over, or ended): the worker must stop crawling it.
    bool renew(const Job& job, qint64 newRows = 0);

    // Detail paths gathered for the job, and paths fetched (gathered or not), recorded
    // while this claim holds the job (else nothing happens). Paths hold no line breaks;
    // one that does is skipped.
    void addPaths(const Job& job, const QStringList& paths);
    void markFetched(const Job& job, const QStringList& paths);

    // Ends the claim: done (its recorded paths are dropped), failed with a reason, or
    // handed back to waiting (a worker stopped by the user). False when the job was no
    // longer this claim's.
    bool finish(const Job& job, qint64 newRows);
    bool fail(const Job& job, const QString& reason, qint64 newRows = 0);
    bool release(const Job& job, qint64 newRows = 0);

    // Every job in the order they were added.
    std::vector<JobInfo> list();

    // Jobs that are waiting or running.
    qint64 unfinished();

private:
    std::unique_ptr<PgSession> session_;
    QString worker_;
    int leaseSeconds_;
    int maxAttempts_;
};

// The city code of a code@name text: before the first "@", trimmed, lower case.
QString jobCityCode(const QString& city);

} // namespace qu
