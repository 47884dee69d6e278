// The batch mode (see batchrun.h): the program without a main window, a console printer
// of the crawl session's events, Ctrl-C as the stop button.
#include "batchrun.h"

#include "app/batchargs.h"
#include "app/batchexport.h"
#include "app/program.h"
#include "app/startup.h"
#include "browser/webenginesetup.h"
#include "crawler/crawlstate.h"
#include "crawler/fetcher.h"
#include "records/bufferedstore.h"
#include "records/rowstore.h"
#include "session/crawlsession.h"
#include "session/proxyhealth.h"
#include "session/resumerecorder.h"
#include "session/runreportcollector.h"
#include "session/sqlitecrawlkeeper.h"
#include "util/textutil.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace qu {
namespace {

// A connected socket pair: the signal handler writes one byte into [0] and the notifier reads it
// from [1]. Both are -1 while no InterruptWatch lives.
int g_signalFd[2] = {-1, -1};
// Counts the signals since the current InterruptWatch was made; it is a sig_atomic_t so the
// handler may change it.
volatile std::sig_atomic_t g_interrupts = 0;

// Runs in signal context, so it only bumps the counter, calls _exit or write. The byte it writes
// wakes the main loop, where the `first` callback does the actual stopping.
void onInterrupt(int)
{
    g_interrupts = g_interrupts + 1;
    if (g_interrupts > 1)
        _exit(130);  // a second Ctrl-C does not wait for anything
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_signalFd[0], &c, 1);
}

void printError(const QString& line) { std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData()); }

// The report as JSON into `path` (its folder made when missing). False after printing why.
bool writeReport(const RunReport& report, const QString& path)
{
    const QString file = QDir::current().absoluteFilePath(path);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves an earlier report in place.
    QSaveFile out(file);
    // The steps run in order, folder, open, write, commit, and the first one that fails stops the
    // rest and prints the reason.
    if (!QDir().mkpath(QFileInfo(file).absolutePath()) || !out.open(QIODevice::WriteOnly) ||
        out.write(QJsonDocument(report.toJson()).toJson(QJsonDocument::Indented)) < 0 || !out.commit()) {
        printError(QStringLiteral("quillon: cannot write the report %1: %2").arg(file, out.errorString()));
        return false;
    }
    return true;
}

} // namespace

// The default `out` sink of BatchConsole, also used by RowFlusher and runBatch; it flushes each
// line so a pipe sees it at once.
void printStamped(const QString& line)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss"));
    std::fprintf(stdout, "%s %s\n", qPrintable(stamp), line.toLocal8Bit().constData());
    std::fflush(stdout);
}

// Empty sinks fall back to the defaults, so a caller can capture lines by passing its own
// functions.
BatchConsole::BatchConsole(CrawlSession& session, Sink out, Sink err)
    : session_(session), out_(out ? std::move(out) : Sink(printStamped)), err_(err ? std::move(err) : Sink(printError))
{
    connect(&session, &CrawlSession::cityStarted, this,
            [this](const QString&, const QString& name, const QString& keyword) {
                say(QStringLiteral("正在采集 ") + name + QLatin1Char(' ') + keyword);
            });
    connect(&session, &CrawlSession::cityEnded, this, [this](const QString&, const QString& name, CityEnd end) {
        // Other ways a city can end print nothing here; the "正在采集" line already marked the city.
        if (end == CityEnd::NoProgress || end == CityEnd::GaveUp)
            say(QStringLiteral("%1：%2").arg(name, cityEndText(end)));
    });
    // Connects to the session's ProxyHealth object, not to the session itself, which has no switch
    // signal of its own.
    connect(&session.proxyHealth(), &ProxyHealth::switched, this,
            [this](bool toBrowser, const QString& endpoint, int failuresBefore, int switches) {
                say(QStringLiteral("切换代理（%1）到 %2 · 切换前失败 %3 次 · 本次第 %4 次切换")
                        .arg(toBrowser ? QStringLiteral("浏览器") : QStringLiteral("详情"), endpoint)
                        .arg(failuresBefore)
                        .arg(switches));
            });
    connect(&session, &CrawlSession::runLogLine, this, [this](const QString& line) {
        if (verbosity_ == BatchVerbosity::Verbose)
            say(QStringLiteral("日志 ") + line);
    });
    connect(&session, &CrawlSession::statusLine2, this, [this](const QString& line) {
        if (verbosity_ == BatchVerbosity::Verbose && !trimText(line).isEmpty())
            say(QStringLiteral("状态 ") + line);
    });
    // Counts rows accepted while this console lives; it feeds rows= in the status line and the
    // closing line.
    connect(&session, &CrawlSession::rowAccepted, this, [this] { ++rowsStored_; });
    connect(&session, &CrawlSession::storeError, this, [this](const QString& message) {
        // A non-zero storeErrors_ later makes runBatch exit with 1.
        ++storeErrors_;
        err_(QStringLiteral("error: ") + readableStoreError(message, displayStoreAddress(session_.storeAddress())));
    });
}

BatchConsole::~BatchConsole() = default;

void BatchConsole::setVerbosity(BatchVerbosity verbosity)
{
    verbosity_ = verbosity;
    CrawlSettings s = session_.settings();
    s.cities.clear();  // leave the queue alone
    // The session produces run-log lines only in Verbose, the only level whose handler prints
    // them.
    s.runLog = verbosity == BatchVerbosity::Verbose;
    session_.setSettings(s);
}

void BatchConsole::say(const QString& line) const
{
    if (verbosity_ != BatchVerbosity::Quiet)
        out_(line);
}

QString BatchConsole::reportTable() const { return session_.report().report().toTable(); }

void BatchConsole::startStatusLines(int intervalMs)
{
    // The timer is made once and owned by the console; a second call only restarts it with the new
    // interval.
    if (!status_) {
        status_ = new QTimer(this);
        connect(status_, &QTimer::timeout, this, [this] { say(statusLine()); });
    }
    status_->start(intervalMs);
}

QString BatchConsole::statusLine() const
{
    // For example "step=<code> queue=12 rows=40 total=1250 waits=7 city=北京"; queue is 0 while no
    // detail queue exists.
    const CrawlState& s = crawlState();
    return QStringLiteral("step=%1 queue=%2 rows=%3 total=%4 waits=%5 city=%6")
        .arg(stepCode(s.CurrentStep))
        .arg(s.DetailQueue ? s.DetailQueue->size() : 0)
        .arg(rowsStored_)
        .arg(session_.successCount())
        .arg(s.SlowPageWaitTicks)
        .arg(s.CrawlCityName);
}

InterruptWatch::InterruptWatch(std::function<void()> first)
{
    // Reset so that a count left by an earlier watch cannot make the first signal exit at once.
    g_interrupts = 0;
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalFd);
    // Watches the read end, so the callback runs in the main loop rather than in the signal
    // handler.
    notifier_ = new QSocketNotifier(g_signalFd[1], QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, [first = std::move(first)] {
        char c;
        // Reads the byte so the notifier does not fire again for the same signal.
        [[maybe_unused]] const auto n = ::read(g_signalFd[1], &c, 1);
        first();
    });
    // Handlers are installed last, once the sockets and the notifier exist, so a signal always has
    // a socket to write to.
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
}

InterruptWatch::~InterruptWatch()
{
    // Default handling comes back before the sockets close, so no signal can write into a closed
    // descriptor.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    delete notifier_;
    ::close(g_signalFd[0]);
    ::close(g_signalFd[1]);
    g_signalFd[0] = g_signalFd[1] = -1;
}

namespace {

// Writes the rows that wait for a PostgreSQL store, at most every `delayMs` (doubling to
// 30 s while the server stays away), saying when the server went away and came back.
class RowFlusher {
public:
    // `store` may be null; tryNow then reports that nothing waits.
    RowFlusher(BufferedStore* store, QString address) : store_(store), address_(std::move(address)) {}

    // One try when due; true when no row waits.
    bool tryNow()
    {
        if (!store_ || store_->waiting() == 0)
            return true;
        // While a delay runs no try is made; wait_ counts from the last failed try.
        if (wait_.isValid() && wait_.elapsed() < delayMs_)
            return false;
        bool written = false;
        try {
            written = store_->flush();
        } catch (const std::exception& e) {
            printError(QStringLiteral("error: ") + readableStoreError(QString::fromUtf8(e.what()), address_));
        }
        // A success resets the delay and invalidates wait_, so the next failure is retried without
        // waiting.
        if (written) {
            if (away_)
                printStamped(QStringLiteral("数据库服务器已恢复，暂存的数据已写入"));
            away_ = false;
            wait_.invalidate();
            delayMs_ = 1000;
            return true;
        }
        // Only the first failure of an outage prints; later ones double the delay: 1 s, 2 s, 4 s,
        // 8 s, 16 s, then 30 s from then on.
        if (!away_) {
            away_ = true;
            printError(QStringLiteral("quillon: 无法连接数据库服务器：%1").arg(readableStoreError(store_->lastError(), address_)));
            printStamped(QStringLiteral("等待数据库服务器，数据暂存内存（%1 条）").arg(store_->waiting()));
        } else {
            delayMs_ = std::min(30000, delayMs_ * 2);
        }
        wait_.start();
        return false;
    }

    // Until every waiting row is written (a second Ctrl-C ends the process instead).
    void untilWritten()
    {
        if (!store_ || store_->waiting() == 0)
            return;
        printStamped(QStringLiteral("写入暂存的 %1 条数据（等待数据库服务器；再按 Ctrl-C 放弃这些数据）").arg(store_->waiting()));
        // tryNow already limits the tries; the loop keeps events served and sleeps 100 ms so it
        // does not spin.
        while (!tryNow()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
            QThread::msleep(100);
        }
    }

private:
    BufferedStore* store_;
    QString address_;  // shown in messages (no password)
    bool away_ = false;
    QElapsedTimer wait_;
    // Between 1000 and 30000 ms.
    int delayMs_ = 1000;
};

} // namespace

int runBatch(const BatchOptions& options)
{
    if (options.worker)
        return runWorker(options);
    // Nothing to continue: say so before the browser starts.
    std::optional<KeptCrawl> kept;
    // Checked before Program starts the browser, so a missing kept crawl fails quickly; the
    // default store is dwz.db beside the executable.
    if (options.resume) {
        const QString store = options.store.isEmpty()
                                  ? QDir(executableFolder()).absoluteFilePath(QStringLiteral("dwz.db"))
                                  : options.store;
        try {
            kept = SqliteCrawlKeeper(store).load();
        } catch (const std::exception& e) {
            printError(QStringLiteral("quillon: cannot read the kept crawl: ") + QString::fromUtf8(e.what()));
            return 1;
        }
        if (!kept) {
            printError(QStringLiteral("quillon: --resume: no unfinished crawl is kept in %1").arg(store));
            return 1;
        }
    }
    watchBrowserStart();
    Program program(nullptr, ProgramWindows::None, options.store);
    browserStarted();
    CrawlSession& session = program.session();
    BatchConsole console(session);
    // With a server store the flush timer runs and the run-folder check is skipped.
    const bool serverStore = isServerStoreUrl(options.store);
    console.setVerbosity(options.verbosity);
    const bool quiet = options.verbosity == BatchVerbosity::Quiet;
    const auto say = [quiet](const QString& line) {
        if (!quiet)
            printStamped(line);
    };
    // The store beside the executable must be the one in the working folder (main()
    // checked the run folder; a store that cannot be opened ends the run here).
    if (!session.openStore())
        return 1;
    // With the default store, the working folder must hold dwz.db; otherwise print the hint and
    // exit with 1.
    if (!serverStore && options.store.isEmpty() && !QFile::exists(QDir::current().absoluteFilePath(QStringLiteral("dwz.db")))) {
        printError(runFolderHint());
        return 1;
    }
    const QString shownStore = displayStoreAddress(session.storeAddress());
    RowFlusher flusher(session.bufferedStore(), shownStore);
    int status = 0;

    if (options.crawl()) {
        bool browserFailed = false;
        // A browser failure stops a running crawl as the stop button would; with nothing
        // collecting it ends the event loop at once.
        program.watchBrowser([&](const QString& message, bool) {
            printError(QStringLiteral("quillon: ") + message);
            browserFailed = true;
            if (session.collecting())
                session.stop();
            else
                QCoreApplication::quit();
        });
        console.startStatusLines();
        QObject::connect(&session.resumeRecorder(), &ResumeRecorder::failed, [](const QString& message) {
            printError(QStringLiteral("quillon: the crawl cannot be kept for --resume: ") + message);
        });

        // The first Ctrl-C works like the stop button; a second one exits through onInterrupt.
        InterruptWatch interrupt([&] {
            say(QStringLiteral("停止采集（Ctrl-C）"));
            if (session.collecting())
                session.stop();
        });
        QTimer flushTimer;
        // Every 2 s: one flush try, then a crawl stop once the in-memory buffer is full, which
        // keeps memory bounded while the server is away.
        QObject::connect(&flushTimer, &QTimer::timeout, [&] {
            flusher.tryNow();
            BufferedStore* waiting = session.bufferedStore();
            if (waiting && waiting->full() && session.collecting()) {
                printStamped(QStringLiteral("暂存数据已达上限（%1 条），停止采集").arg(waiting->waiting()));
                session.stop();
            }
        });
        if (serverStore)
            flushTimer.start(2000);

        QTimer drain;
        // After a stop, a 50 ms poll quits the loop once no fetch is running or 30 s have passed
        // since the stop.
        QObject::connect(&session, &CrawlSession::crawlStopped, [&] {
            // Fetches already running still deliver their rows; wait for them, bounded
            // by their own time-outs.
            const QDeadlineTimer deadline(30000);
            QObject::connect(&drain, &QTimer::timeout, [&program, &drain, deadline] {
                if (program.fetches().running() == 0 || deadline.hasExpired()) {
                    drain.stop();
                    QCoreApplication::quit();
                }
            });
            drain.start(50);
        });

        // Stops like the stop button once the time is up (the crawl is kept for --resume).
        QTimer timeLimit;
        timeLimit.setSingleShot(true);
        timeLimit.setTimerType(Qt::PreciseTimer);  // a coarse timer may fire 5 % early
        QObject::connect(&timeLimit, &QTimer::timeout, [&] {
            say(QStringLiteral("已到 --max-minutes %1 分钟，停止采集").arg(options.maxMinutes));
            if (session.collecting())
                session.stop();
        });

        // Starts from the session's saved settings and overwrites only what the command line
        // gives; the proxy page changes only with --proxy-url.
        CrawlSettings settings = session.settings();
        settings.cities = options.cities;
        settings.keyword = options.keyword;
        settings.dropNoContact = options.noContact;
        settings.dropLandlineOnly = options.noLandline;
        if (options.proxyUrl)
            settings.proxyPageUrl = *options.proxyUrl;
        session.setSettings(settings);
        CrawlSession::StartResult started;
        if (kept) {
            say(QStringLiteral("继续上次未完成的采集：%1，关键词 %2（%3 条链接待采集，%4 条已采集）")
                    .arg(kept->cityNames(), kept->keyword)
                    .arg(kept->unfinished.size())
                    .arg(kept->finished.size()));
            started = session.resume(*kept);
        } else {
            say(QStringLiteral("开始采集：%1 个城市，关键词 %2").arg(options.cities.size()).arg(options.keyword));
            started = session.start();
        }
        // A refusal without text exits with 2; one with text is printed and exits with 1.
        if (started != CrawlSession::StartResult::Started) {
            if (session.startRefusal().isEmpty())
                return 2;
            printError(QStringLiteral("quillon: ") + session.startRefusal());
            return 1;
        }
        if (options.maxMinutes > 0)
            timeLimit.start(std::chrono::milliseconds(qint64(options.maxMinutes * 60000.0)));
        // Blocks until the drain poll or a browser failure ends the loop.
        QCoreApplication::exec();
        // The timer stops first, so from here only untilWritten tries to write; the rows are
        // written before the resume data is flushed.
        flushTimer.stop();
        flusher.untilWritten();
        session.resumeRecorder().flush();
        QString total;
        try {
            // Read after the waiting rows are written, so the total includes them.
            total = QString::number(session.store().getTotalCountDitudata());
        } catch (const std::exception& e) {
            total = QStringLiteral("?");
            printError(QStringLiteral("error: ") + readableStoreError(QString::fromUtf8(e.what()), shownStore));
            status = 1;
        }
        say(QStringLiteral("已完成：本次采集 %1 条，库中共 %2 条").arg(console.rowsStored()).arg(total));
        say(QStringLiteral("等待页面加载共 %1 个节拍").arg(crawlState().SlowPageWaitTicks));
        // The table is skipped in Quiet, but --report is still written.
        if (!quiet) {
            std::fputs(console.reportTable().toLocal8Bit().constData(), stdout);
            std::fflush(stdout);
        }
        if (!options.reportPath.isEmpty() && !writeReport(session.report().report(), options.reportPath))
            status = 1;
        // The crawl ended, yet a store error or a browser failure still makes the exit status 1.
        if (console.storeErrors() > 0 || browserFailed)
            status = 1;
    }
    // Runs after a crawl or on its own, on the same store, and its failure status replaces 0.
    if (!options.exportFormat.isEmpty()) {
        const int rc = exportStoredRows(session.store(), options, shownStore);
        if (rc != 0)
            status = rc;
    }
    program.shutdown();
    return status;
}

} // namespace qu
