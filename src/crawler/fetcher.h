#pragma once
// Detail fetches: a bounded pool of worker threads, and the main-thread hub they hand
// their results to.
//
// FetchHub is the FetchLauncher the crawl tick uses. startFetch() queues the fetch and
// returns at once. At most MaxTransfers fetches run at a time, each on a worker thread
// of the hub's (started on demand, detached, ended after WorkerIdleMs without work);
// the rest wait in order, at most MaxWaiting of them. A fetch beyond that is refused
// (a trace line): its path stays in the detail queue and the crawl's next pass over
// the queue starts it again. So a slow site holds at most MaxTransfers threads and
// their transfers, however long each takes (every fetch has its own 30 s deadline).
// A path whose fetch is accepted and not ended is not accepted again (a trace line): the
// crawl's passes over a short queue come round to it while it is still being fetched.
//
// A worker that has something to deliver posts it to the hub (queued call onto the
// hub's thread, the main thread) and waits until the main thread has run the
// bookkeeping (deliverResult or deliverError, fetchbook.h); its slot stays taken until
// then. Hand-overs therefore run one at a time, in the order the main thread takes them.
//
// Shutdown: the program calls shutdown() (the destructor does too) before its event loop
// goes away. Waiting fetches are dropped, running transfers are aborted within about a
// second, workers waiting for a hand-over are released without delivering, new fetches
// are refused, and shutdown() waits up to its
// bound for every worker to end. Workers keep only a shared core alive, never the hub,
// so a worker that outlives the bound touches nothing freed.
//
// Thread safety: workers read qu::site() (fixed after start-up) and only the guarded
// members of qu::crawlState(): the proxy endpoint, the shared cookie, and
// CookieRefreshCounter.
#include "crawler/crawlevents.h"
#include "crawler/crawlstate.h"
#include "crawler/fetchbook.h"
#include "crawler/ports.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <memory>

namespace qu {

class FetchHub : public QObject, public FetchLauncher {
    Q_OBJECT
public:
    // console and proxy: the bookkeeping's calls out (the fetcher pointer is not used).
    explicit FetchHub(CrawlEnv env, QObject* parent = nullptr);
    ~FetchHub() override;

    static constexpr int MaxTransfers = 16;
    static constexpr int MaxWaiting = 16;
    static constexpr int WorkerIdleMs = 3000;

    // Queues one fetch for a DetailQueue entry or exactly SiteHomeUrl (see above for
    // when it is refused). Returns at once; does nothing after shutdown().
    void startFetch(const DetailEntry& entry) override;

    // Drops the waiting fetches, aborts running transfers, releases workers waiting for
    // their hand-over and waits up to `waitMs` for every worker to end. True when all ended. Idempotent. Main thread.
    bool shutdown(int waitMs = 5000);

    // Fetches accepted and not yet ended, waiting ones included.
    int running() const;
    // Fetches running on a worker now (at most MaxTransfers), and worker threads alive.
    int transfers() const;
    int workers() const;

    struct Core;

private:
    CrawlEnv env_;
    std::shared_ptr<Core> core_;
};

// One detail fetch (field names as the crawl's bookkeeping knows them). Run by a worker;
// constructing one does not start anything.
class FetchMeituanThread {
public:
    // `entry`: the path and the city and keyword its row is delivered under.
    FetchMeituanThread(std::shared_ptr<FetchHub::Core> core, const DetailEntry& entry);

    // The fetch, on the worker thread: request, cookie renewal, blocked/short/home page
    // checks, extraction, then the hand-over (blocking until the main thread ran it or
    // the hub shut down).
    void Execute();

    QString murl;
    QString mtitle;
    QString maddr;
    QString mphone;
    QString msg;
    QString mcity;
    QString mkeyword;
    bool unusable = false;  // the failure in msg is for good (FetchResult::unusable)
    FetchOutcome outcome = FetchOutcome::Ok;  // how the fetch ended, for crawlEvents()

private:
    // False: the fetch ends without hand-over (blocked, short or home page).
    bool fetchAndParse();

    std::shared_ptr<FetchHub::Core> core_;
};

using CookiePair = QPair<QByteArray, QByteArray>;

// The shared cookie text ("a=1; b=2") as name/value pairs; pieces without a name are
// left out.
QList<CookiePair> cookiePairs(const QString& cookieText);

// The shared cookie after a fetch whose answers set cookies: the cookies it sent, in
// their order, with the values the fetch's store now holds (a cookie the site deleted
// or let expire drops out), then the new ones in store order.
QString renewedCookie(const QList<CookiePair>& sent, const QList<CookiePair>& jar);

} // namespace qu
