#include "crawlstate.h"

#include <QMutexLocker>

namespace qu {

QStringList detailPaths(const DetailList& list)
{
    QStringList paths;
    paths.reserve(list.size());
    for (const DetailEntry& e : list)
        paths.append(e.path);
    return paths;
}

QString CrawlState::sharedCookie() const
{
    QMutexLocker lock(&guard_);
    return sharedCookie_;
}

void CrawlState::setSharedCookie(const QString& cookie)
{
    QMutexLocker lock(&guard_);
    sharedCookie_ = cookie;
}

CrawlState::Endpoint CrawlState::httpProxy() const
{
    QMutexLocker lock(&guard_);
    return {httpProxyHost_, httpProxyPort_};
}

void CrawlState::setHttpProxy(const QString& host, const QString& port)
{
    QMutexLocker lock(&guard_);
    httpProxyHost_ = host;
    httpProxyPort_ = port;
}

void CrawlState::resetForTests()
{
    CurrentStep = Step::CityLoading;
    CrawlKeyword.clear();
    CityQueue.reset();
    CrawlCityCode.clear();
    CrawlCityName.clear();
    CrawlCityUrl.clear();
    CrawlSource.clear();
    FilterTagIndex = 0;
    SubTagIndex = 0;
    ExpandedGroupPhase = false;
    KeepCountersOnReload = false;
    ClearCookieTries = 0;
    TagListFromFilterBar = false;
    EmptyTagListIndex = -1;
    MainFrameLoadEnds = 0;
    LastLoadEndUrl.clear();
    AwaitingClickedPage = false;
    LoadEndsAtClick = 0;
    UrlAtClick.clear();
    PageWaitTicks = 0;
    SlowPageWaitTicks = 0;
    DetailQueue.reset();
    DetailSeenList.reset();
    DetailDoneList.reset();
    QueueCursor = 0;
    FetchesPerTick = NormalFetchesPerTick;
    LastFetchTick = 0;
    FetchErrorCount = 0;
    GoodPathPrefixes.clear();
    LastProgressTick = 0;
    IdleTicks = 0;
    ProxyList.reset();
    LastProxySwitchTick = 0;
    SystemProxyEngaged = false;
    CookieRefreshCounter = 0;
    setSharedCookie(QString());
    setHttpProxy(QString(), QString());
}

CrawlState& crawlState()
{
    static CrawlState state;
    return state;
}

} // namespace qu
