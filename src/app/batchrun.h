#pragma once
// The batch mode: the crawl without any window. The hidden crawler browser, the detail
// fetches, the proxy pool and the crawl session run as in the desktop program; the
// cities and the keyword come from the command line, and a console printer shows the
// session's events on standard output instead of a main window.
//
// Output (standard output, each line stamped HH:mm:ss): one line per city as the crawl
// takes it ("正在采集 <city> <keyword>", every city however short its crawl), a status
// line every 10 s (step, detail queue, rows stored by this run, rows in the store,
// city), and a closing line. Store errors and a failed browser go to standard error.
// Exit status: 0 when the crawl ended (by itself or by Ctrl-C), 1 after a store error,
// a browser failure or outside the run folder, 2 when the crawl cannot start.
#include <QObject>
#include <QString>
#include <functional>

class QTimer;

namespace qu {

class CrawlSession;
struct BatchOptions;

// Runs the batch mode (crawl, then the export when asked); returns the exit status.
int runBatch(const BatchOptions& options);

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

    // Starts the periodic status line.
    void startStatusLines(int intervalMs = StatusIntervalMs);
    // "step=<n> queue=<n> rows=<n> total=<n> city=<name>".
    QString statusLine() const;

    qint64 rowsStored() const { return rowsStored_; }  // rows the store inserted while watched
    int storeErrors() const { return storeErrors_; }

private:
    CrawlSession& session_;
    Sink out_;
    Sink err_;
    QTimer* status_ = nullptr;
    qint64 rowsStored_ = 0;
    int storeErrors_ = 0;
};

// A line on standard output, stamped with the local time (HH:mm:ss).
void printStamped(const QString& line);

} // namespace qu
