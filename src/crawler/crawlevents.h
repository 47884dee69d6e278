#pragma once
// What happens inside the crawl core, told to whoever keeps count or keeps state: the
// run report, the resume keeper, the proxy-health line. The core only emits; it never
// depends on an observer being there. Module-wide like the crawl state (one crawl per
// process): crawlEvents() is the one instance.
//
// Threads: every signal is emitted on the main thread. reportFetch() may be called from a
// fetch worker; it posts the signal to the main thread (queued, in call order), so a
// worker's outcome arrives before the hand-over that the same worker posts after it.
#include "crawler/crawlstate.h"

#include <QObject>
#include <QString>

namespace qu {

// How one detail fetch ended, as the worker saw it (the home-page fetch of a cookie
// refresh is not a detail fetch and is not reported).
enum class FetchOutcome {
    Ok,            // a page with a merchant name: a row goes to intake
    NoName,        // a page without a merchant name
    Blocked,       // the site's block notice (页面暂时无法访问)
    Short,         // a page under 60 characters
    NotFound,      // HTTP 404
    Timeout,       // no answer in time (connection, or no data for the read time-out)
    NetworkError,  // any other failure: connection, proxy, TLS, an HTTP error status
};

// Why a city's walk was handed over to the next city (or ended the crawl).
enum class CityEnd {
    Finished,    // the walk reached its last page and every queued path was finished
    NoProgress,  // the watchdog's rule: no row for 10 minutes, or 2 with almost nothing queued
    GaveUp,      // handed over while recovering from the site's error page
    Stopped,     // the stop button, Ctrl-C, --max-minutes, a browser failure
};

class CrawlEvents : public QObject {
    Q_OBJECT
public:
    // Thread-safe: the signal detailFetched, on the main thread.
    void reportFetch(const DetailEntry& entry, FetchOutcome outcome);

signals:
    // A search's first result page has loaded (also each filter tag's, which the walk
    // reaches by searching again).
    void resultPageLoaded();
    // A page of a result list had its links collected.
    void listPageCollected();
    // A detail path joined the DetailQueue, with the city and keyword it was taken for.
    void detailGathered(const qu::DetailEntry& entry);
    void detailFetched(const qu::DetailEntry& entry, qu::FetchOutcome outcome);
    // A path reached DetailDoneList: it will not be fetched again in this crawl.
    void detailFinished(const QString& path);
    // The tick dropped the shared cookie and fetched the home page for a new one.
    void cookieRefreshed();
    // The proxy pool applied an endpoint ("host:port") to the browser or to detail fetches.
    void proxySwitched(bool toBrowser, const QString& endpoint);
    // The watchdog is about to hand the current city over, for this reason.
    void cityHandOver(qu::CityEnd reason);
};

CrawlEvents& crawlEvents();

// Short Chinese labels for reports and status lines.
QString fetchOutcomeText(FetchOutcome outcome);
QString cityEndText(CityEnd end);

} // namespace qu
