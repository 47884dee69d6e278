// The queue worker of the batch mode (see runWorker in batchrun.h).
#include "app/batchargs.h"
#include "app/batchqueue.h"
#include "app/batchrun.h"
#include "app/program.h"
#include "browser/webenginesetup.h"
#include "crawler/fetcher.h"
#include "records/jobqueue.h"
#include "records/rowstore.h"
#include "session/crawlsession.h"
#include "session/queueworker.h"

#include <QCoreApplication>
#include <cstdio>

namespace qu {

int runWorker(const BatchOptions& options)
{
    // Brackets the construction of Program, which creates the hidden browser's pages, the same way
    // main does for the desktop program.
    watchBrowserStart();
    Program program(nullptr, ProgramWindows::None, options.store);
    browserStarted();
    CrawlSession& session = program.session();
    BatchConsole console(session);
    JobQueue queue(options.store, workerName(), options.leaseSeconds);
    // The callback reports from the fetch hub whether fetches are running; it reads program, which
    // is declared earlier and so outlives the worker.
    QueueWorker worker(session, queue, [&program] { return program.fetches().running(); });

    int status = 0;
    bool browserFailed = false;
    QObject::connect(&worker, &QueueWorker::line, [](const QString& text) { printStamped(text); });
    QObject::connect(&worker, &QueueWorker::problem, [](const QString& text) {
        std::fprintf(stderr, "quillon: %s\n", readableStoreError(text).toLocal8Bit().constData());
    });
    // Keeps the worker's end status and leaves the event loop, so exec below returns.
    QObject::connect(&worker, &QueueWorker::finished, [&status](int s) {
        status = s;
        QCoreApplication::quit();
    });
    // Any abnormal end of the page process, at start-up or later, stops the worker and makes the
    // exit status 1, whatever the worker reported.
    program.watchBrowser([&](const QString& message, bool) {
        std::fprintf(stderr, "quillon: %s\n", message.toLocal8Bit().constData());
        browserFailed = true;
        worker.stop();
    });
    InterruptWatch interrupt([&] {
        printStamped(QStringLiteral("停止（Ctrl-C）"));
        worker.stop();
    });

    printStamped(QStringLiteral("进程 %1 从 %2 领取任务（租约 %3 秒）")
                     .arg(workerName(), displayStoreAddress(options.store))
                     .arg(options.leaseSeconds));
    console.startStatusLines();
    worker.start();
    QCoreApplication::exec();
    // Ends the fetches before the objects they use are released; the destructor's second call then
    // finds nothing left to reset.
    program.shutdown();
    return browserFailed ? 1 : status;
}

} // namespace qu
