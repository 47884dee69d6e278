#pragma once
// The job queue's commands of the batch mode, which need no browser: --enqueue adds jobs,
// --status prints the queue. Both run under a QCoreApplication; the store must be a
// PostgreSQL URL (resolveStore checked it).
#include <QDateTime>
#include <QStringList>
#include <vector>

namespace qu {

struct BatchOptions;
struct JobInfo;

// Runs --enqueue or --status; returns the exit status (0; 1 when the server cannot be
// reached or refuses, after one line on standard error saying why).
int runQueueCommand(const BatchOptions& options);

// The listing --status prints: a count line, then one line per job in the order they
// were added. `now` dates the "since" column.
QStringList jobStatusLines(const std::vector<JobInfo>& jobs, const QDateTime& now);

// This process as workers appear in the listing: "<host name>:<process id>".
QString workerName();

} // namespace qu
