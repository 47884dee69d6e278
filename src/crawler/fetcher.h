#pragma once
// Detail fetches: one worker thread per fetch, and the main-thread hub they hand their
// results to.
//
// FetchHub is the FetchLauncher the crawl tick uses. startFetch() starts a
// FetchMeituanThread on a detached std::thread and returns at once; the thread frees
// itself. A worker that has something to deliver posts it to the hub (queued call onto
// the hub's thread, the main thread) and waits until the main thread has run the
// bookkeeping (deliverResult or deliverError, fetchbook.h). Hand-overs therefore run one
// at a time, in the order the main thread takes them.
//
// Shutdown: the program calls shutdown() (the destructor does too) before its event loop
// goes away. Running transfers are aborted within about a second, waiting workers are
// released without delivering, new fetches are refused, and shutdown() waits up to its
// bound for every worker to end. Workers keep only a shared core alive, never the hub,
// so a worker that outlives the bound touches nothing freed.
//
// Thread safety: workers read qu::site() (fixed after start-up) and only the guarded
// members of qu::crawlState(): the proxy endpoint, the shared cookie, and
// CookieRefreshCounter.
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

    // Starts one fetch for a DetailQueue entry or exactly SiteHomeUrl. Returns at once;
    // does nothing after shutdown().
    void startFetch(const DetailEntry& entry) override;

    // Aborts running transfers, releases waiting workers and waits up to `waitMs` for
    // every worker to end. True when all ended. Idempotent. Main thread.
    bool shutdown(int waitMs = 5000);

    // Workers started and not yet ended.
    int running() const;

    struct Core;

private:
    CrawlEnv env_;
    std::shared_ptr<Core> core_;
};

// One detail fetch (field names as the crawl's bookkeeping knows them). Run by the hub;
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
