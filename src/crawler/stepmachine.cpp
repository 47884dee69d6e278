#include "stepmachine.h"

#include "crawler/crawlevents.h"
#include "crawler/crawlstate.h"
#include "crawler/steps.h"
#include "sites/crawledsite.h"
#include "util/textutil.h"
#include "util/tickclock.h"

#include <QObject>
#include <QSet>
#include <QTimer>

namespace qu {

namespace {

// Watchdog limits (ms of the tick counter; one idle tick is about one second).
constexpr Tick kNoProgressLimit = 600000;       // hand over whatever is queued
constexpr Tick kNoProgressShortQueue = 120000;  // hand over when almost nothing is left
constexpr int kShortQueue = 5;                  // "almost nothing": fewer entries than this
constexpr Tick kDetailProxyAfter = 5000;        // detail proxy changes after this without success
constexpr int kCookieRefreshAbove = 10;
constexpr int kIdleReloadFirst = 6;
constexpr int kIdleReloadSecond = 16;
constexpr int kIdleRecoverAbove = 30;
constexpr int kMaxClearCookieTries = 2;
constexpr int kBlankPauseMs = 100;
// Longest wait, in ticks, for the load end of a page a script clicked towards. A page
// whose load never ends (a sub-resource that hangs) is read as it stands after this.
constexpr int kPageWaitLimit = 30;

// SubTagsUsedUp leaves the page for "about:blank" and loads the city page again about
// 100 ms later. The pause runs on the event loop instead of blocking the main thread;
// while it runs the step stays SubTagsUsedUp and further ticks leave it alone. The
// delayed load happens only if nothing else took charge meanwhile: a stop, a hand-over
// or a reload all move the step away (and a hand-over also changes the city address),
// and a later SubTagsUsedUp starts a new generation. Module-wide like the rest of the crawl
// state: one crawl per process.
struct PendingCityLoad {
    bool active = false;
    quint64 generation = 0;
};

PendingCityLoad& pendingCityLoad()
{
    static PendingCityLoad pending;
    return pending;
}

QString exceptionText(const std::exception& e) { return QString::fromUtf8(e.what()); }

} // namespace

CityChoice splitCityEntry(const QString& entry)
{
    const QStringList pieces = splitText(entry, QStringLiteral("@"));
    if (pieces.size() < 2)
        throw CityEntryError("city entry without '@': " + entry.toStdString());
    CityChoice c;
    // Host names are case-insensitive and the browser shows them in lower case: a code
    // typed in capitals (BJ@北京, a hand-edited queue) would never pass the city-page
    // check otherwise.
    c.code = pieces.at(0).trimmed().toLower();
    c.name = pieces.at(1);
    c.url = site().cityUrl(c.code);
    return c;
}

bool takeNextCity()
{
    CrawlState& st = crawlState();
    if (!st.CityQueue || st.CityQueue->isEmpty())
        return false;
    const QString entry = st.CityQueue->takeFirst();
    const CityChoice c = splitCityEntry(entry);  // throws before any city variable changes
    st.CrawlCityName = c.name;
    st.CrawlCityUrl = c.url;
    st.CrawlCityCode = c.code;
    // A new city starts its filter walk from the first tag: a step-SubTagsUsedUp reload
    // of the previous city (or crawl) must not carry its tag index over.
    st.KeepCountersOnReload = false;
    st.TagListFromFilterBar = false;
    st.EmptyTagListIndex = -1;
    st.AwaitingClickedPage = false;
    st.PageWaitTicks = 0;
    // No progress is measured from the start of each city, so a first city that never
    // gets past its search is left like any other.
    st.LastProgressTick = tickNow();
    return true;
}

TOBJMeituan::TOBJMeituan(CrawlEnv env)
    : env_(env), timerContext_(std::make_unique<QObject>())
{
    Q_ASSERT(env_.browser && env_.console && env_.fetcher && env_.proxy);
}

TOBJMeituan::~TOBJMeituan()
{
    // The pending city load dies with timerContext_; forget it so a later controller
    // does not wait for it.
    PendingCityLoad& p = pendingCityLoad();
    p.active = false;
    ++p.generation;
}

void TOBJMeituan::process()
{
    try {
        tick();
    } catch (const std::exception& e) {
        const QString msg = exceptionText(e);
        env_.console->log(QStringLiteral("process() try except end") + msg);
        env_.console->logSysReg(QStringLiteral("遇到异常") + msg);
        try {
            env_.proxy->switchProxy(true);
        } catch (const std::exception& e2) {
            env_.console->log(QStringLiteral("switchProxy failed: ") + exceptionText(e2));
        }
    }
}

void TOBJMeituan::tick()
{
    CrawlState& st = crawlState();

    deadDetect();

    const int n = st.DetailQueue ? static_cast<int>(st.DetailQueue->size()) : 0;
    const QString heartbeat = QStringLiteral("心跳:") + QString::number(stepCode(st.CurrentStep))
                            + QLatin1Char(' ') + QString::number(n);
    env_.console->log(heartbeat);
    if (env_.console->syslogEnabled())
        env_.console->logSys(heartbeat);

    if (n <= 5)
        st.FetchesPerTick = 1;

    if (st.DetailQueue)
        dispatchDetails();

    runStepHandlers();
}

void TOBJMeituan::dispatchDetails()
{
    CrawlState& st = crawlState();
    DetailList& queue = *st.DetailQueue;

    if (st.LastFetchTick == 0)
        st.LastFetchTick = tickNow();

    // Prune finished paths (exact, case-sensitive). Same result as comparing every
    // finished path with every queued one, without the quadratic cost.
    if (st.DetailDoneList && !st.DetailDoneList->isEmpty() && !queue.isEmpty()) {
        const QSet<QString> done(st.DetailDoneList->cbegin(), st.DetailDoneList->cend());
        queue.removeIf([&done](const DetailEntry& e) { return done.contains(e.path); });
    }

    if (!queue.isEmpty()) {
        const int counter = st.CookieRefreshCounter.fetch_add(1) + 1;
        if (counter > kCookieRefreshAbove) {
            st.setSharedCookie(QString());
            st.CookieRefreshCounter.store(0);
            env_.fetcher->startFetch(DetailEntry{site().SiteHomeUrl(), {}, {}});
            emit crawlEvents().cookieRefreshed();
        }
    }

    if (ticksSince(st.LastFetchTick) > kDetailProxyAfter) {
        env_.proxy->switchProxy(false);
        st.LastFetchTick = tickNow();
    }

    // The cursor walks the queue; the repetition that finds it at the end only resets
    // it. Entries stay queued (and are fetched again on the next pass) until their
    // fetch has finished them.
    for (int i = 0; i < st.FetchesPerTick; ++i) {
        if (st.QueueCursor < queue.size()) {
            const DetailEntry entry = queue.at(st.QueueCursor);
            ++st.QueueCursor;
            env_.console->log(QStringLiteral("正在处理 ") + entry.path);
            env_.fetcher->startFetch(entry);
        } else {
            st.QueueCursor = 0;
        }
    }
}

bool TOBJMeituan::cityPageShown()
{
    CrawlState& st = crawlState();
    if (env_.browser->currentUrl().contains(st.CrawlCityCode, Qt::CaseInsensitive))
        return true;
    env_.console->logSys(QStringLiteral("无法打开网页：") + st.CrawlCityUrl);
    env_.console->logSys(QStringLiteral("正在尝试重新打开"));
    st.CurrentStep = Step::CityLoading;
    env_.browser->loadUrl(st.CrawlCityUrl);
    return false;
}

void TOBJMeituan::run(const QString& script) { env_.browser->executeJavaScript(script); }

void TOBJMeituan::markClick()
{
    CrawlState& st = crawlState();
    st.AwaitingClickedPage = true;
    st.LoadEndsAtClick = st.MainFrameLoadEnds;
    st.UrlAtClick = env_.browser->currentUrl();
    st.PageWaitTicks = 0;
}

bool TOBJMeituan::clickedPageLoaded()
{
    CrawlState& st = crawlState();
    if (!st.AwaitingClickedPage)
        return true;
    // A load end of the page shown at the click (a late one) does not count.
    const bool loaded = st.MainFrameLoadEnds > st.LoadEndsAtClick && st.LastLoadEndUrl != st.UrlAtClick;
    if (loaded || st.PageWaitTicks >= kPageWaitLimit) {
        if (!loaded)
            env_.console->log(QStringLiteral("页面未加载完，按现状读取 ") + env_.browser->currentUrl());
        st.AwaitingClickedPage = false;
        st.PageWaitTicks = 0;
        return true;
    }
    ++st.PageWaitTicks;
    ++st.SlowPageWaitTicks;
    env_.console->log(QStringLiteral("等待页面加载 ") + QString::number(st.PageWaitTicks));
    return false;
}

void TOBJMeituan::chooseFilterTag(bool afterItsList)
{
    CrawlState& st = crawlState();
    run(scripts::mapRemoval());
    markClick();
    st.TagListFromFilterBar = true;
    run(afterItsList ? scripts::filterTagAfterItsList(st.FilterTagIndex) : scripts::filterTag(st.FilterTagIndex));
}

void TOBJMeituan::runStepHandlers()
{
    CrawlState& st = crawlState();

    // The page moves the step between ticks; a handler that moves it itself only chains
    // on in the same tick from SiteErrorPage to Recover.
    switch (st.CurrentStep) {
    case Step::CityLoaded:
    case Step::CityLoadedTwice:
    case Step::CityReady:
        if (!st.KeepCountersOnReload) {
            st.FilterTagIndex = 2;
            st.SubTagIndex = 1;
            st.FetchErrorCount = 0;
            st.ExpandedGroupPhase = false;
            st.GoodPathPrefixes.clear();
        }
        if (cityPageShown()) {
            markClick();
            run(scripts::search(st.CrawlKeyword));
        }
        break;
    case Step::ResultsLoaded:
        // Any frame's load end moves SearchSubmitted on; the result page is read only
        // once its own load has ended.
        if (!clickedPageLoaded() || !cityPageShown())
            break;
        st.KeepCountersOnReload = false;
        st.EmptyTagListIndex = -1;
        run(scripts::resultSize());
        break;
    case Step::ChooseFilterTag:
        chooseFilterTag(st.EmptyTagListIndex == st.FilterTagIndex);
        break;
    case Step::NextFilterTag:
        ++st.FilterTagIndex;
        st.SubTagIndex = 1;
        st.EmptyTagListIndex = -1;
        st.CurrentStep = Step::ChooseFilterTag;
        chooseFilterTag(false);
        break;
    case Step::ChoosePopoverTag:
        markClick();
        st.TagListFromFilterBar = false;
        run(scripts::popoverTag(st.SubTagIndex));
        ++st.SubTagIndex;
        break;
    case Step::SubTagsUsedUp:
        if (st.ExpandedGroupPhase)
            st.CurrentStep = Step::CityFinished;
        else
            reloadCityForNextFilterTag();
        break;
    case Step::SiteErrorPage:
        env_.console->log(QStringLiteral("Form1 ClearCookies") + QString::number(st.ClearCookieTries));
        env_.browser->clearCookies();
        if (st.ClearCookieTries < kMaxClearCookieTries) {
            // The search runs again once the reloaded page has had a load end, not on
            // the error page still shown.
            st.CurrentStep = Step::CityLoading;
            ++st.ClearCookieTries;
            env_.browser->loadUrl(st.CrawlCityUrl);
            break;
        }
        st.CurrentStep = Step::Recover;
        [[fallthrough]];
    case Step::Recover:
        env_.proxy->switchProxy(true);
        reloadShouye();
        break;
    case Step::ExpandedGroup:
        st.ExpandedGroupPhase = true;
        markClick();
        run(scripts::expandedGroupTag(st.SubTagIndex));
        ++st.SubTagIndex;
        break;
    case Step::CollectLinks:
        if (clickedPageLoaded())
            run(scripts::collectLinks());
        break;
    case Step::NextPage:
        markClick();
        run(scripts::nextPage());
        break;
    case Step::CollectLinksInTag:
        if (!clickedPageLoaded())
            break;
        if (st.TagListFromFilterBar)
            st.EmptyTagListIndex = st.FilterTagIndex;
        run(scripts::collectLinksInTag());
        break;
    case Step::NextPageInTag:
        markClick();
        run(scripts::nextPageInTag());
        break;
    case Step::CityLoading:
    case Step::SearchSubmitted:
    case Step::CityFinished:
        break;  // waiting for a load end, or for the hand-over
    }
    // Any other value a page reported does nothing either.
}

void TOBJMeituan::reloadCityForNextFilterTag()
{
    CrawlState& st = crawlState();
    PendingCityLoad& pending = pendingCityLoad();
    if (pending.active)
        return;  // the city page load of this step is still due

    ++st.FilterTagIndex;
    st.SubTagIndex = 1;
    env_.browser->loadUrl(QStringLiteral("about:blank"));

    pending.active = true;
    const quint64 generation = ++pending.generation;
    const QString url = st.CrawlCityUrl;
    CrawlBrowser* browser = env_.browser;
    QTimer::singleShot(kBlankPauseMs, timerContext_.get(), [generation, url, browser] {
        PendingCityLoad& p = pendingCityLoad();
        if (!p.active || p.generation != generation)
            return;
        p.active = false;
        CrawlState& s = crawlState();
        if (s.CurrentStep != Step::SubTagsUsedUp || s.CrawlCityUrl != url)
            return;  // stopped, handed over or reloaded meanwhile
        s.CurrentStep = Step::CityLoading;
        s.KeepCountersOnReload = true;
        browser->loadUrl(url);
    });
}

void TOBJMeituan::deadDetect()
{
    CrawlState& st = crawlState();

    if ((st.CurrentStep == Step::Recover || st.CurrentStep == Step::CityFinished)
        && (!st.DetailQueue || st.DetailQueue->isEmpty())) {
        env_.console->log(QString::number(stepCode(st.CurrentStep)) + QStringLiteral("completedQuery111"));
        emit crawlEvents().cityHandOver(st.CurrentStep == Step::CityFinished ? CityEnd::Finished : CityEnd::GaveUp);
        completedQuery();
        st.LastProgressTick = tickNow();
        return;
    }

    // Idle: the city page is loading or ready, and no search has been submitted.
    if (st.CurrentStep <= Step::CityReady)
        ++st.IdleTicks;
    else
        st.IdleTicks = 0;

    if (st.IdleTicks == kIdleReloadFirst || st.IdleTicks == kIdleReloadSecond)
        reloadShouye();

    if (st.IdleTicks > kIdleRecoverAbove) {
        st.CurrentStep = Step::Recover;
        st.IdleTicks = 0;
    }

    if (st.LastProgressTick != 0) {
        const Tick d = ticksSince(st.LastProgressTick);
        // No queue yet (no link ever gathered) counts as a short one.
        const bool shortQueue = !st.DetailQueue || st.DetailQueue->size() < kShortQueue;
        if (d > kNoProgressLimit || (d > kNoProgressShortQueue && shortQueue)) {
            env_.console->log(QStringLiteral("completedQuery222"));
            emit crawlEvents().cityHandOver(CityEnd::NoProgress);
            completedQuery();
            st.LastProgressTick = tickNow();
        }
    }
}

void TOBJMeituan::completedQuery()
{
    CrawlState& st = crawlState();
    if (!takeNextCity()) {
        env_.console->stopCollecting();
        return;
    }
    env_.console->cityTaken();
    st.CurrentStep = Step::CityLoading;
    env_.console->log(QStringLiteral("changed to ") + st.CrawlCityName + QLatin1Char(' ') + st.CrawlKeyword);
    env_.console->setStatusLine(QStringLiteral("正在采集 ") + st.CrawlCityName + QLatin1Char(' ') + st.CrawlKeyword);
    env_.browser->loadUrl(st.CrawlCityUrl);
    if (st.DetailSeenList)
        st.DetailSeenList->clear();
}

void TOBJMeituan::reloadShouye()
{
    CrawlState& st = crawlState();
    env_.console->log(QStringLiteral("reloadShouye and ClearCookies"));
    env_.browser->clearCookies();
    st.ClearCookieTries = 0;
    st.CurrentStep = Step::CityLoading;
    env_.browser->loadUrl(st.CrawlCityUrl);
}

} // namespace qu
