#pragma once
// The batch mode: the crawl without any window. The hidden crawler browser, the detail
// fetches, the proxy pool and the crawl session run as in the desktop program; the
// cities and the keyword come from the command line, and a console printer shows the
// session's events on standard output instead of a main window.
//
// Output (standard output, each line stamped HH:mm:ss): one line per city as the crawl
// takes it ("正在采集 <city> <keyword>", every city however short its crawl), a line per
// proxy switch, a status line every 10 s (step, detail queue, rows stored by this run,
// rows in the store, city), a closing line and the run report as a table. --verbose adds
// the run log and the second status line; --quiet prints nothing on standard output.
// Store errors and a failed browser go to standard error. --report writes the report as
// JSON; --max-minutes stops like the stop button; --resume continues the kept crawl.
// Exit status: 0 when the crawl ended (by itself, by Ctrl-C or by the time limit), 1
// after a store error, a browser failure, a report that cannot be written, nothing to
// resume, or outside the run folder; 2 when the crawl cannot start.
//
// With a PostgreSQL store (--store URL) rows that meet the server away wait in memory
// and are written every 2 s once it is back (a line says so); at the end of the crawl
// the run waits for the server until they are written (a second Ctrl-C gives them up).
#include "app/batchargs.h"

#include <QObject>
#include <QString>
#include <functional>

class QSocketNotifier;
class QTimer;

namespace qu {

class CrawlSession;
struct BatchOptions;

// Runs the batch mode (crawl, then the export when asked; or a queue worker, see
// runWorker); returns the exit status.
int runBatch(const BatchOptions& options);

// The queue worker of --worker (session/queueworker.h) in a program without a main
// window: progress lines stamped on standard output like the crawl's, problems on
// standard error. Ctrl-C hands the current job back (a second one ends at once).
// Exit status: 0 when the queue has nothing left to do, 1 when the server refuses the
// log-in or the browser fails, 2 for a store URL that cannot be read.
int runWorker(const BatchOptions& options);

// Ctrl-C and SIGTERM as an event of the main loop while the object lives: `first` runs
// for the first signal; a second one ends the process at once with status 130.
class InterruptWatch {
public:
    explicit InterruptWatch(std::function<void()> first);
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

private:
    QSocketNotifier* notifier_;
};

// Prints a crawl session's events as the batch mode shows them. Lines go to `out` and
// errors to `err` (defaults: standard output with a time stamp, standard error). It
// touches no widget and reads nothing but the session and the crawl state.
class BatchConsole : public QObject {
    Q_OBJECT
public:
    using Sink = std::function<void(const QString& line)>;
    static constexpr int StatusIntervalMs = 10000;

    explicit BatchConsole(CrawlSession& session, Sink out = {}, Sink err = {});
    ~BatchConsole() override;

    // Quiet: nothing on `out` (errors still go to `err`). Verbose: also the run log
    // ("日志 ..." lines; turns the session's run log on) and the second status line.
    void setVerbosity(BatchVerbosity verbosity);

    // Starts the periodic status line.
    void startStatusLines(int intervalMs = StatusIntervalMs);
    // "step=<n> queue=<n> rows=<n> total=<n> city=<name>".
    QString statusLine() const;

    qint64 rowsStored() const { return rowsStored_; }  // rows the store inserted while watched
    int storeErrors() const { return storeErrors_; }

    // The session's run report as a table (RunReport::toTable), for the end of the run.
    QString reportTable() const;

private:
    void say(const QString& line) const;

    CrawlSession& session_;
    BatchVerbosity verbosity_ = BatchVerbosity::Normal;
    Sink out_;
    Sink err_;
    QTimer* status_ = nullptr;
    qint64 rowsStored_ = 0;
    int storeErrors_ = 0;
};

// A line on standard output, stamped with the local time (HH:mm:ss).
void printStamped(const QString& line);

} // namespace qu
