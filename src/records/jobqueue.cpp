/*
 * Keeps a crawl job queue shared by workers in two PostgreSQL tables: quillon_jobs holds one row
 * per city code and keyword, and quillon_job_paths holds the paths each job has found and fetched.
 * A worker enqueues orders, claims the oldest queued or lapsed job, renews its lease while
 * working, records paths, and ends with finish, fail or release. State 0 is queued, 1 running, 2
 * finished and 3 failed, as the statements set them. Every claim raises the lease counter, and
 * every later write of that claim matches on it, so a worker whose job was taken over changes
 * nothing.
 */
#include "records/jobqueue.h"

#include "records/pgconn.h"

#include <utility>

namespace qu {

namespace {

// The transaction-scoped advisory lock makes concurrent workers create the schema one at a time;
// COMMIT releases it.
const char* const CreateSchema =
    "BEGIN;"
    "SELECT pg_advisory_xact_lock(hashtext('quillon:schema'));"
    "CREATE TABLE IF NOT EXISTS quillon_jobs ("
    " id BIGSERIAL PRIMARY KEY,"
    " city TEXT NOT NULL,"           // code@name
    " city_code TEXT NOT NULL,"      // lower case; with the keyword the job's identity
    " keyword TEXT NOT NULL,"
    " no_contact BOOLEAN NOT NULL DEFAULT false,"
    " no_landline BOOLEAN NOT NULL DEFAULT false,"
    " state SMALLINT NOT NULL DEFAULT 0,"  // JobState
    " worker TEXT,"
    " lease BIGINT NOT NULL DEFAULT 0,"    // raised by every claim
    " since TIMESTAMPTZ,"
    " lease_until TIMESTAMPTZ,"
    " attempts INTEGER NOT NULL DEFAULT 0,"
    " stored_rows BIGINT NOT NULL DEFAULT 0,"
    " error TEXT,"
    " enqueued TIMESTAMPTZ NOT NULL DEFAULT now(),"
    " UNIQUE (city_code, keyword));"
    "CREATE INDEX IF NOT EXISTS quillon_jobs_state ON quillon_jobs (state, id);"
    "CREATE TABLE IF NOT EXISTS quillon_job_paths ("
    " job_id BIGINT NOT NULL REFERENCES quillon_jobs(id) ON DELETE CASCADE,"
    " path TEXT NOT NULL,"
    " fetched BOOLEAN NOT NULL DEFAULT false,"
    " PRIMARY KEY (job_id, path));"
    "COMMIT;";

// RETURNING gives a row for an insert and for a failed job put back; xmax = 0 tells the
// first from the second.
const char* const Enqueue =
    "INSERT INTO quillon_jobs(city, city_code, keyword, no_contact, no_landline) VALUES($1,$2,$3,$4,$5) "
    "ON CONFLICT (city_code, keyword) DO UPDATE SET state=0, city=EXCLUDED.city, no_contact=EXCLUDED.no_contact,"
    " no_landline=EXCLUDED.no_landline, worker=NULL, since=NULL, lease_until=NULL, attempts=0, error=NULL "
    "WHERE quillon_jobs.state=3 "
    "RETURNING (xmax = 0) AS added";

// Runs before each claim, so a job whose lease lapsed after maxAttempts claims goes to failed
// instead of being claimed again. Example with maxAttempts 3: a lapsed job with 3 attempts fails,
// and one with 2 is claimed and becomes attempt 3.
const char* const GiveUpAbandoned =
    "UPDATE quillon_jobs SET state=3, since=now(), lease_until=NULL,"
    " error='worker lost ' || attempts || ' times (lease ran out)' "
    "WHERE state=1 AND lease_until < now() AND attempts >= $1";

// SKIP LOCKED lets concurrent workers each take a different row instead of waiting, and ORDER BY
// id gives the oldest first. Raising lease makes the previous holder's token stale, and attempts
// counts this claim.
const char* const Claim =
    "WITH next AS (SELECT id FROM quillon_jobs WHERE state=0 OR (state=1 AND lease_until < now())"
    " ORDER BY id LIMIT 1 FOR UPDATE SKIP LOCKED) "
    "UPDATE quillon_jobs j SET state=1, worker=$1, since=now(), lease_until=now() + make_interval(secs => $2),"
    " attempts=j.attempts+1, lease=j.lease+1 "
    "FROM next WHERE j.id=next.id "
    "RETURNING j.id, j.city, j.keyword, j.no_contact, j.no_landline, j.lease, j.attempts";

// $1 id, $2 lease token, $3 new rows; a claim taken over or ended matches nothing.
const char* const Renew =
    "UPDATE quillon_jobs SET lease_until=now() + make_interval(secs => $4), stored_rows=stored_rows+$3 "
    "WHERE id=$1 AND lease=$2 AND state=1";
// Matches only the current running claim; zero affected rows means the job was taken over or has
// already ended.
const char* const Finish =
    "UPDATE quillon_jobs SET state=2, since=now(), lease_until=NULL, stored_rows=stored_rows+$3 "
    "WHERE id=$1 AND lease=$2 AND state=1";
const char* const Fail =
    "UPDATE quillon_jobs SET state=3, since=now(), lease_until=NULL, stored_rows=stored_rows+$3, error=$4 "
    "WHERE id=$1 AND lease=$2 AND state=1";
// Returns the job to the queue without resetting attempts or its recorded paths, so a later claim
// loads those paths and resumes from them.
const char* const Release =
    "UPDATE quillon_jobs SET state=0, since=NULL, lease_until=NULL, stored_rows=stored_rows+$3 "
    "WHERE id=$1 AND lease=$2 AND state=1";

// Paths travel as one text, a path a line. Only the claim holding the job records them,
// so a worker whose job was taken over leaves nothing behind after it ended.
const char* const AddPaths =
    "INSERT INTO quillon_job_paths(job_id, path) SELECT $1, p FROM unnest(string_to_array($2, E'\\n')) AS p "
    "WHERE EXISTS (SELECT 1 FROM quillon_jobs WHERE id=$1 AND lease=$3 AND state=1) "
    "ON CONFLICT DO NOTHING";
// An upsert, so a path marked fetched without an earlier addPaths is recorded as fetched directly.
const char* const MarkFetched =
    "INSERT INTO quillon_job_paths(job_id, path, fetched) SELECT $1, p, true FROM unnest(string_to_array($2, E'\\n')) AS p "
    "WHERE EXISTS (SELECT 1 FROM quillon_jobs WHERE id=$1 AND lease=$3 AND state=1) "
    "ON CONFLICT (job_id, path) DO UPDATE SET fetched=true";

const char* const List =
    "SELECT j.id, j.city, j.keyword, j.no_contact, j.no_landline, j.state, j.worker,"
    " extract(epoch FROM j.since)::bigint, (j.lease_until < now()), j.attempts, j.stored_rows, j.error,"
    " (SELECT count(*) FROM quillon_job_paths p WHERE p.job_id=j.id AND NOT p.fetched) "
    "FROM quillon_jobs j ORDER BY j.id";

// Booleans are sent as the texts PostgreSQL parses as true and false; isTrue reads its text output
// form "t".
PgValue flag(bool b)
{
    return PgValue(b ? "true" : "false");
}

bool isTrue(const PgResult& r, int row, int column)
{
    return r.text(row, column) == QLatin1String("t");
}

// A newline separates the paths in the parameter, so empty paths and any path containing CR or LF
// are dropped. Example: "a", "", "b\nc", "d" gives "a\nd".
QString pathLines(const QStringList& paths)
{
    QStringList kept;
    for (const QString& p : paths)
        if (!p.isEmpty() && !p.contains(QLatin1Char('\n')) && !p.contains(QLatin1Char('\r')))
            kept << p;
    return kept.join(QLatin1Char('\n'));
}

} // namespace

// The text before the first '@', trimmed and lower-cased: " AB12@Name" gives "ab12"; a text
// without '@' is used whole.
QString jobCityCode(const QString& city)
{
    return city.section(QLatin1Char('@'), 0, 0).trimmed().toLower();
}

JobQueue::JobQueue(QString url, QString worker, int leaseSeconds, int maxAttempts)
    : session_(std::make_unique<PgSession>(std::move(url))), worker_(std::move(worker)), leaseSeconds_(leaseSeconds),
      maxAttempts_(maxAttempts)
{
}

JobQueue::~JobQueue() = default;

void JobQueue::init()
{
    // A failure other than a lost connection leaves the transaction open, so it is rolled back
    // before rethrowing; a lost connection is rethrown as is.
    session_->run([](PgConnection& db) {
        try {
            db.execScript(CreateSchema);
        } catch (const StoreUnavailable&) {
            throw;
        } catch (const StoreError&) {
            db.execScript("ROLLBACK");
            throw;
        }
    });
}

EnqueueResult JobQueue::enqueue(const std::vector<JobOrder>& jobs)
{
    return session_->run([&](PgConnection& db) {
        EnqueueResult result;
        // All orders go in one transaction, so a failure enqueues none of them.
        db.execScript("BEGIN");
        try {
            for (const JobOrder& j : jobs) {
                const PgResult r = db.execPrepared(
                    "enqueue", Enqueue,
                    {j.city.trimmed(), jobCityCode(j.city), j.keyword.trimmed(), flag(j.noContact), flag(j.noLandline)});
                // No row back means the job exists and has not failed, so the conflict update was
                // skipped; xmax = 0 marks a fresh insert, and any other row is a failed job put
                // back.
                if (r.rows() == 0)
                    ++result.kept;
                else if (isTrue(r, 0, 0))
                    ++result.added;
                else
                    ++result.requeued;
            }
            db.execScript("COMMIT");
        } catch (const StoreUnavailable&) {
            throw;
        } catch (...) {
            // A rollback error is swallowed so that the original exception is the one rethrown.
            try {
                db.execScript("ROLLBACK");
            } catch (const StoreError&) {
            }
            throw;
        }
        return result;
    });
}

std::optional<Job> JobQueue::claim()
{
    return session_->run([&](PgConnection& db) -> std::optional<Job> {
        db.execPrepared("give_up", GiveUpAbandoned, {maxAttempts_});
        const PgResult r = db.execPrepared("claim", Claim, {worker_, leaseSeconds_});
        if (r.rows() == 0)
            return std::nullopt;
        Job job;
        job.id = r.int64(0, 0);
        job.order.city = r.text(0, 1);
        job.order.keyword = r.text(0, 2);
        job.order.noContact = isTrue(r, 0, 3);
        job.order.noLandline = isTrue(r, 0, 4);
        job.lease = r.int64(0, 5);
        job.attempt = int(r.int64(0, 6));
        // Only later attempts load paths; these are split into fetched and still-open lists,
        // sorted by path.
        if (job.attempt > 1) {
            const PgResult paths =
                db.exec("SELECT path, fetched FROM quillon_job_paths WHERE job_id=$1 ORDER BY path", {job.id});
            for (int i = 0; i < paths.rows(); ++i)
                (isTrue(paths, i, 1) ? job.fetchedPaths : job.openPaths) << paths.text(i, 0);
        }
        return job;
    });
}

bool JobQueue::renew(const Job& job, qint64 newRows)
{
    return session_->run([&](PgConnection& db) {
        // False when the claim is no longer current; the new rows are then not added either.
        return db.execPrepared("renew", Renew, {job.id, job.lease, newRows, leaseSeconds_}).affected() == 1;
    });
}

void JobQueue::addPaths(const Job& job, const QStringList& paths)
{
    const QString lines = pathLines(paths);
    // When no valid path is left, the round trip is skipped.
    if (lines.isEmpty())
        return;
    session_->run([&](PgConnection& db) { db.execPrepared("add_paths", AddPaths, {job.id, lines, job.lease}); });
}

void JobQueue::markFetched(const Job& job, const QStringList& paths)
{
    const QString lines = pathLines(paths);
    if (lines.isEmpty())
        return;
    session_->run([&](PgConnection& db) { db.execPrepared("mark_fetched", MarkFetched, {job.id, lines, job.lease}); });
}

bool JobQueue::finish(const Job& job, qint64 newRows)
{
    return session_->run([&](PgConnection& db) {
        if (db.execPrepared("finish", Finish, {job.id, job.lease, newRows}).affected() != 1)
            return false;
        // Paths are deleted only after the finish matched, so a stale claim never clears the
        // current holder's paths.
        db.exec("DELETE FROM quillon_job_paths WHERE job_id=$1", {job.id});
        return true;
    });
}

bool JobQueue::fail(const Job& job, const QString& reason, qint64 newRows)
{
    return session_->run(
        [&](PgConnection& db) { return db.execPrepared("fail", Fail, {job.id, job.lease, newRows, reason}).affected() == 1; });
}

bool JobQueue::release(const Job& job, qint64 newRows)
{
    return session_->run(
        [&](PgConnection& db) { return db.execPrepared("release", Release, {job.id, job.lease, newRows}).affected() == 1; });
}

std::vector<JobInfo> JobQueue::list()
{
    const PgResult r = session_->run([](PgConnection& db) { return db.exec(List); });
    std::vector<JobInfo> jobs;
    jobs.reserve(size_t(r.rows()));
    for (int i = 0; i < r.rows(); ++i) {
        JobInfo j;
        j.id = r.int64(i, 0);
        j.order.city = r.text(i, 1);
        j.order.keyword = r.text(i, 2);
        j.order.noContact = isTrue(r, i, 3);
        j.order.noLandline = isTrue(r, i, 4);
        j.state = JobState(r.int64(i, 5));
        j.worker = r.text(i, 6);
        // A null since, as on a queued job, leaves the field at its default.
        if (!r.isNull(i, 7))
            j.since = QDateTime::fromSecsSinceEpoch(r.int64(i, 7));
        // lease_until < now() is null when no lease is set, and null does not read as "t"; only
        // running jobs can show an expired lease.
        j.leaseExpired = j.state == JobState::Running && isTrue(r, i, 8);
        j.attempts = int(r.int64(i, 9));
        j.rows = r.int64(i, 10);
        j.error = r.text(i, 11);
        j.openPaths = r.int64(i, 12);
        jobs.push_back(std::move(j));
    }
    return jobs;
}

qint64 JobQueue::unfinished()
{
    // Counts queued and running jobs, including running ones whose lease has lapsed.
    return session_->run(
        [](PgConnection& db) { return db.exec("SELECT count(*) FROM quillon_jobs WHERE state IN (0, 1)").int64(0, 0); });
}

} // namespace qu
