// The batch mode: the crawl of the desktop program without windows on screen. The main
// window and the crawler browser exist (never shown); the cities and the keyword come
// from the command line instead of the picker and the keyword box.
#include "app/batchargs.h"
#include "app/batchexport.h"
#include "app/program.h"
#include "app/startup.h"
#include "browser/webenginesetup.h"
#include "console/tform2.h"
#include "crawler/crawlstate.h"
#include "crawler/fetcher.h"
#include "util/notifier.h"
#include "records/store.h"
#include "session/crawlsession.h"

#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace qu {
namespace {

int g_signalFd[2] = {-1, -1};
volatile std::sig_atomic_t g_interrupts = 0;

void onInterrupt(int)
{
    g_interrupts = g_interrupts + 1;
    if (g_interrupts > 1)
        _exit(130);  // a second Ctrl-C does not wait for anything
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_signalFd[0], &c, 1);
}

void say(const QString& line)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss"));
    std::fprintf(stdout, "%s %s\n", qPrintable(stamp), line.toLocal8Bit().constData());
    std::fflush(stdout);
}

// Messages of the windows go to standard error instead of boxes.
class PrintingNotifier : public Notifier {
public:
    int errors = 0;
    void information(QWidget*, const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    void error(QWidget*, const QString& text) override
    {
        ++errors;
        std::fprintf(stderr, "error: %s\n", qPrintable(text));
    }
    bool question(QWidget*, const QString&) override { return false; }
};

} // namespace

int runBatch(const BatchOptions& options)
{
    PrintingNotifier notifier;
    watchBrowserStart();
    Program program(&notifier, false);
    browserStarted();
    TForm2& console = program.main();
    if (console.terminateRequested()) {
        std::fprintf(stderr, "%s\n", runFolderHint().toLocal8Bit().constData());
        return 1;
    }
    int status = 0;

    if (options.crawl()) {
        bool browserFailed = false;
        program.watchBrowser([&](const QString& message, bool) {
            std::fprintf(stderr, "quillon: %s\n", message.toLocal8Bit().constData());
            browserFailed = true;
            if (console.collecting())
                console.stopBtnClick();
            else
                QCoreApplication::quit();
        });
        qint64 accepted = 0;
        QObject::connect(&program.session(), &CrawlSession::rowAccepted, [&accepted] { ++accepted; });
        QString lastStatus;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const QString status = console.statusLabel->text();
            if (status != lastStatus && status.startsWith(QStringLiteral("正在采集"))) {
                lastStatus = status;
                say(status.trimmed());
            }
        });
        watch.start(200);
        QTimer progress;
        QObject::connect(&progress, &QTimer::timeout, [&] {
            const CrawlState& s = crawlState();
            say(QStringLiteral("step=%1 queue=%2 rows=%3 total=%4 city=%5")
                    .arg(stepCode(s.CurrentStep))
                    .arg(s.DetailQueue ? s.DetailQueue->size() : 0)
                    .arg(accepted)
                    .arg(console.dataCountLabel->text(), s.CrawlCityName));
        });
        progress.start(10000);

        ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalFd);
        QSocketNotifier interrupt(g_signalFd[1], QSocketNotifier::Read);
        QObject::connect(&interrupt, &QSocketNotifier::activated, [&] {
            char c;
            [[maybe_unused]] const auto n = ::read(g_signalFd[1], &c, 1);
            say(QStringLiteral("停止采集（Ctrl-C）"));
            if (console.collecting())
                console.stopBtnClick();
        });
        std::signal(SIGINT, onInterrupt);
        std::signal(SIGTERM, onInterrupt);

        QObject::connect(&console, &TForm2::crawlStopped, [&] {
            // Fetches already running still deliver their rows; wait for them, bounded
            // by their own time-outs.
            QTimer* drain = new QTimer(&console);
            QDeadlineTimer deadline(30000);
            QObject::connect(drain, &QTimer::timeout, [&program, drain, deadline] {
                if (program.fetches().running() == 0 || deadline.hasExpired()) {
                    drain->stop();
                    QCoreApplication::quit();
                }
            });
            drain->start(50);
        });

        crawlState().CityQueue = options.cities;
        console.keywordEdit->setText(options.keyword);
        say(QStringLiteral("开始采集：%1 个城市，关键词 %2").arg(options.cities.size()).arg(options.keyword));
        console.caijiClick();
        if (!console.collecting())
            return 2;
        QApplication::exec();
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        say(QStringLiteral("已完成：本次采集 %1 条，库中共 %2 条").arg(accepted).arg(console.dbconn().getTotalCountDitudata()));
        if (notifier.errors > 0 || browserFailed)
            status = 1;
    }
    if (!options.exportFormat.isEmpty()) {
        const int rc = exportStoredRows(console.dbconn(), options);
        if (rc != 0)
            status = rc;
    }
    program.shutdown();
    return status;
}

} // namespace qu
