#pragma once
// The crawl state: module-wide, one crawl per process. Everything here is touched on
// the main thread only, except the guarded members at the end, which detail-fetch
// worker threads read or write (shared cookie text, cookie-refresh counter and the
// detail-fetch proxy endpoint).
//
// Lists that the crawl creates "on first need" are optionals: absent and empty are
// different states (the heartbeat counts an absent queue as 0, the two-minute
// hand-over rule only acts on an existing queue).
#include "crawler/steps.h"
#include "util/tickclock.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <atomic>
#include <optional>

namespace qu {

// A detail path as queued, with the city and keyword of the crawl it was collected for.
// They travel with the path to its fetch and into the row, so a path fetched after the
// hand-over to the next city, or after a stop, is stored under its own city and keyword.
struct DetailEntry {
    QString path;     // below the site root ("deal/42"); exact, case-sensitive
    QString city;     // CrawlCityName when the link was taken
    QString keyword;  // CrawlKeyword when the link was taken
    bool operator==(const DetailEntry&) const = default;
};
using DetailList = QList<DetailEntry>;

// The paths of a list, in order.
QStringList detailPaths(const DetailList& list);

class CrawlState {
public:
    static constexpr int NormalFetchesPerTick = 5;

    Step CurrentStep = Step::CityLoading;  // any value a page reports
    QString CrawlKeyword;
    std::optional<QStringList> CityQueue;
    QString CrawlCityCode;
    QString CrawlCityName;
    QString CrawlCityUrl;
    QString CrawlSource;  // the site's SourceTag from the first crawl start on; never cleared

    // Filter-tag walk of the current city.
    int FilterTagIndex = 0;
    int SubTagIndex = 0;
    bool ExpandedGroupPhase = false;
    bool KeepCountersOnReload = false;
    int ClearCookieTries = 0;
    // The tag list being collected was opened from the second filter bar (a tag-empty
    // tag), not from a popover; EmptyTagListIndex is then that tag's index, -1 otherwise.
    // On its return to ChooseFilterTag the walk moves on past a tag that still shows
    // tag-empty instead of collecting it again.
    bool TagListFromFilterBar = false;
    int EmptyTagListIndex = -1;

    // Page loads. The crawler window counts the main frame's load ends and keeps the
    // committed address at the latest one. A script that clicks towards a new page
    // (search, next page, a tag) marks the count and the address shown; the step that
    // reads the new page waits until a load end of another address has come, at most
    // PageWaitLimit ticks, so a page slower than a tick is never read as the old one.
    quint64 MainFrameLoadEnds = 0;
    QString LastLoadEndUrl;
    bool AwaitingClickedPage = false;
    quint64 LoadEndsAtClick = 0;
    QString UrlAtClick;
    int PageWaitTicks = 0;       // ticks waited for the page now awaited
    qint64 SlowPageWaitTicks = 0;  // ticks waited for pages since program start (figures)

    // Detail paths.
    std::optional<DetailList> DetailQueue;
    std::optional<QStringList> DetailSeenList;
    std::optional<QStringList> DetailDoneList;
    int QueueCursor = 0;
    int FetchesPerTick = NormalFetchesPerTick;

    // Fetch bookkeeping (main thread).
    Tick LastFetchTick = 0;
    int FetchErrorCount = 0;
    QString GoodPathPrefixes;

    // Watchdog.
    Tick LastProgressTick = 0;
    int IdleTicks = 0;

    // Proxy pool (main thread).
    std::optional<QStringList> ProxyList;
    Tick LastProxySwitchTick = 0;
    bool SystemProxyEngaged = false;

    // Raised by fetch threads (+2 per blocked or short page) and by the tick.
    std::atomic<int> CookieRefreshCounter{0};

    // Guarded: the cookie text every detail fetch sends.
    QString sharedCookie() const;
    void setSharedCookie(const QString& cookie);

    // Guarded: the detail-fetch proxy endpoint; empty host means direct connections.
    // Kept across crawls.
    struct Endpoint {
        QString host;
        QString port;
    };
    Endpoint httpProxy() const;
    void setHttpProxy(const QString& host, const QString& port);

    // Back to the values at program start (tests, and nothing else).
    void resetForTests();

private:
    mutable QMutex guard_;
    QString sharedCookie_;
    QString httpProxyHost_;
    QString httpProxyPort_;
};

// The one crawl state of the process.
CrawlState& crawlState();

} // namespace qu
