// The tick of the crawl step machine: step handlers, the filter walk's bookkeeping,
// detail dispatch and the delayed city load of step 13.
#include "crawlfakes.h"
#include "sites/crawledsite.h"

#include <QTest>
#include <functional>

using namespace qu;
using namespace qu::test;

namespace {

QString js(const QString& s) { return QStringLiteral("js:") + s; }
QString load(const QString& u) { return QStringLiteral("load:") + u; }
const QString kClear = QStringLiteral("clear");

class StepMachine : public CrawlTest {};

// One tick at a given step: what reaches the browser and the step it leaves.
TEST_F(StepMachine, HandlerTable)
{
    const QString city = cityUrl("bj");
    const QString kw = QStringLiteral("火锅");
    struct Case {
        const char* name;
        Step step;
        std::function<void()> setup;
        QStringList events;
        Step stepAfter;
        std::function<void()> check;
    };
    const auto none = [] {};
    const Case cases[] = {
        {"search resets the per-city counters", Step::CityLoaded,
         [] {
             st().FilterTagIndex = 7;
             st().SubTagIndex = 5;
             st().ExpandedGroupPhase = true;
             st().FetchErrorCount = 3;
             st().GoodPathPrefixes = QStringLiteral("shop/");
         },
         {js(scripts::search(kw))}, Step::CityLoaded,
         [] {
             EXPECT_EQ(st().FilterTagIndex, 2);
             EXPECT_EQ(st().SubTagIndex, 1);
             EXPECT_FALSE(st().ExpandedGroupPhase);
             EXPECT_EQ(st().FetchErrorCount, 0);
             EXPECT_TRUE(st().GoodPathPrefixes.isEmpty());
         }},
        {"search after a step-13 reload keeps the counters", Step::CityReady,
         [] {
             st().KeepCountersOnReload = true;
             st().FilterTagIndex = 4;
             st().SubTagIndex = 3;
             st().ExpandedGroupPhase = true;
         },
         {js(scripts::search(kw))}, Step::CityReady,
         [] {
             EXPECT_EQ(st().FilterTagIndex, 4);
             EXPECT_EQ(st().SubTagIndex, 3);
             EXPECT_TRUE(st().ExpandedGroupPhase);
             EXPECT_TRUE(st().KeepCountersOnReload);
         }},
        {"search off the city page reloads it", Step::CityLoadedTwice,
         [this] {
             browser.url = QStringLiteral("about:blank");
             console.syslog = false;  // no heartbeat in the run log
         },
         {load(city)}, Step::CityLoading,
         [this, city] {
             EXPECT_EQ(console.sysLines,
                       QStringList({QStringLiteral("无法打开网页：") + city, QStringLiteral("正在尝试重新打开")}));
         }},
        {"city code in capitals still matches the shown address", Step::CityReady,
         [] { st().CrawlCityCode = QStringLiteral("BJ"); }, {js(scripts::search(kw))}, Step::CityReady, none},
        {"first result page clears the reload flag", Step::ResultsLoaded, [] { st().KeepCountersOnReload = true; },
         {js(scripts::resultSize())}, Step::ResultsLoaded, [] { EXPECT_FALSE(st().KeepCountersOnReload); }},
        {"first result page on another host", Step::ResultsLoaded,
         [this] {
             st().KeepCountersOnReload = true;
             browser.url = QStringLiteral("http://www.localhost:18080/s/x");
         },
         {load(city)}, Step::CityLoading, [] { EXPECT_TRUE(st().KeepCountersOnReload); }},
        {"filter tag", Step::ChooseFilterTag, [] { st().FilterTagIndex = 4; },
         {js(scripts::mapRemoval()), js(scripts::filterTag(4))}, Step::ChooseFilterTag, none},
        {"popover sub-tag", Step::ChoosePopoverTag, [] { st().SubTagIndex = 3; }, {js(scripts::popoverTag(3))}, Step::ChoosePopoverTag,
         [] { EXPECT_EQ(st().SubTagIndex, 4); }},
        {"sub-tags used up in the group phase end the city", Step::SubTagsUsedUp, [] { st().ExpandedGroupPhase = true; }, {}, Step::CityFinished,
         none},
        {"first error page", Step::SiteErrorPage, [] { st().ClearCookieTries = 0; }, {kClear, load(city)}, Step::CityLoading,
         [this] {
             EXPECT_EQ(st().ClearCookieTries, 1);
             EXPECT_TRUE(console.logLines.contains(QStringLiteral("Form1 ClearCookies0")));
         }},
        {"third error page chains into 15", Step::SiteErrorPage, [] { st().ClearCookieTries = 2; }, {kClear, kClear, load(city)}, Step::CityLoading,
         [this] {
             EXPECT_EQ(st().ClearCookieTries, 0);
             EXPECT_EQ(proxy.calls, QList<bool>({true}));
             EXPECT_TRUE(console.logLines.contains(QStringLiteral("Form1 ClearCookies2")));
             EXPECT_TRUE(console.logLines.contains(QStringLiteral("reloadShouye and ClearCookies")));
         }},
        {"recover", Step::Recover, [] { st().ClearCookieTries = 1; }, {kClear, load(city)}, Step::CityLoading,
         [this] {
             EXPECT_EQ(proxy.calls, QList<bool>({true}));
             EXPECT_EQ(st().ClearCookieTries, 0);
         }},
        {"expanded group", Step::ExpandedGroup, [] { st().SubTagIndex = 1; }, {js(scripts::expandedGroupTag(1))}, Step::ExpandedGroup,
         [] {
             EXPECT_TRUE(st().ExpandedGroupPhase);
             EXPECT_EQ(st().SubTagIndex, 2);
         }},
        {"collect", Step::CollectLinks, none, {js(scripts::collectLinks())}, Step::CollectLinks, none},
        {"next page", Step::NextPage, none, {js(scripts::nextPage())}, Step::NextPage, none},
        {"collect in a tag", Step::CollectLinksInTag, none, {js(scripts::collectLinksInTag())}, Step::CollectLinksInTag, none},
        {"next page in a tag", Step::NextPageInTag, none, {js(scripts::nextPageInTag())}, Step::NextPageInTag, none},
        {"city page loading", Step::CityLoading, none, {}, Step::CityLoading, none},
        {"search submitted", Step::SearchSubmitted, none, {}, Step::SearchSubmitted, none},
        {"unknown step", kUnnamedStep, none, {}, kUnnamedStep, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        st().CurrentStep = c.step;
        c.setup();
        ctl->process();
        EXPECT_EQ(browser.events, c.events);
        EXPECT_EQ(st().CurrentStep, c.stepAfter);
        c.check();
        if (c.step != Step::SiteErrorPage && c.step != Step::Recover) {
            EXPECT_TRUE(proxy.calls.isEmpty());
        }
    }
}

// A capped city's filter walk, with the page's answers fed in between ticks.
TEST_F(StepMachine, FilterWalkBookkeeping)
{
    // The steps that read a page get a new one, as the page a click led to.
    int pageNo = 0;
    const auto scriptsOf = [this, &pageNo](Step step) {
        if (step == Step::ResultsLoaded || step == Step::CollectLinks || step == Step::CollectLinksInTag)
            browser.pageLoaded(cityUrl("bj") + QStringLiteral("s/kw/pn%1/").arg(++pageNo));
        browser.events.clear();
        tickAt(step);
        return browser.events;
    };

    EXPECT_EQ(scriptsOf(Step::CityReady), QStringList({js(scripts::search(QStringLiteral("火锅")))}));
    EXPECT_EQ(scriptsOf(Step::ResultsLoaded), QStringList({js(scripts::resultSize())}));
    EXPECT_EQ(scriptsOf(Step::ChooseFilterTag), QStringList({js(scripts::mapRemoval()), js(scripts::filterTag(2))}));
    EXPECT_EQ(scriptsOf(Step::ChoosePopoverTag), QStringList({js(scripts::popoverTag(1))}));
    EXPECT_EQ(scriptsOf(Step::CollectLinksInTag), QStringList({js(scripts::collectLinksInTag())}));
    EXPECT_EQ(scriptsOf(Step::NextPageInTag), QStringList({js(scripts::nextPageInTag())}));
    // Last page of the sub-tag: the same filter tag again, the next sub-tag.
    EXPECT_EQ(scriptsOf(Step::ChooseFilterTag), QStringList({js(scripts::mapRemoval()), js(scripts::filterTag(2))}));
    EXPECT_EQ(scriptsOf(Step::ChoosePopoverTag), QStringList({js(scripts::popoverTag(2))}));
    EXPECT_EQ(scriptsOf(Step::SubTagsUsedUp), QStringList({load(QStringLiteral("about:blank"))}));
    EXPECT_EQ(st().FilterTagIndex, 3);
    EXPECT_EQ(st().SubTagIndex, 1);

    QTest::qWait(200);
    EXPECT_EQ(browser.events.last(), load(cityUrl("bj")));
    EXPECT_EQ(st().CurrentStep, Step::CityLoading);
    EXPECT_TRUE(st().KeepCountersOnReload);

    // The search again: counters kept; the next filter tag past the last one.
    EXPECT_EQ(scriptsOf(Step::CityLoaded), QStringList({js(scripts::search(QStringLiteral("火锅")))}));
    EXPECT_EQ(st().FilterTagIndex, 3);
    scriptsOf(Step::ResultsLoaded);
    EXPECT_FALSE(st().KeepCountersOnReload);
    EXPECT_EQ(scriptsOf(Step::ChooseFilterTag), QStringList({js(scripts::mapRemoval()), js(scripts::filterTag(3))}));
    EXPECT_EQ(scriptsOf(Step::ExpandedGroup), QStringList({js(scripts::expandedGroupTag(1))}));
    EXPECT_EQ(scriptsOf(Step::CollectLinks), QStringList({js(scripts::collectLinks())}));
    EXPECT_EQ(scriptsOf(Step::NextPage), QStringList({js(scripts::nextPage())}));
    // Group exhausted on a later pass: the city ends without a reload.
    EXPECT_EQ(scriptsOf(Step::ExpandedGroup), QStringList({js(scripts::expandedGroupTag(2))}));
    EXPECT_EQ(scriptsOf(Step::SubTagsUsedUp), QStringList());
    EXPECT_EQ(st().CurrentStep, Step::CityFinished);
}

// A page slower than a tick: the step that reads the page a script clicked towards
// waits for that page's load end. A late load end of the page shown at the click does
// not count; the wait has a limit.
TEST_F(StepMachine, ReadingStepsWaitForTheClickedPage)
{
    struct Case {
        const char* name;
        Step click, read;
        QString readScript;
    };
    const Case cases[] = {
        {"search, first result page", Step::CityReady, Step::ResultsLoaded, scripts::resultSize()},
        {"next page", Step::NextPage, Step::CollectLinks, scripts::collectLinks()},
        {"next page in a tag", Step::NextPageInTag, Step::CollectLinksInTag, scripts::collectLinksInTag()},
        {"popover sub-tag", Step::ChoosePopoverTag, Step::CollectLinksInTag, scripts::collectLinksInTag()},
        {"tag-empty filter tag", Step::ChooseFilterTag, Step::CollectLinksInTag, scripts::collectLinksInTag()},
        {"expanded group tag", Step::ExpandedGroup, Step::CollectLinks, scripts::collectLinks()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        browser.pageLoaded(cityUrl("bj") + QStringLiteral("s/kw/"));
        tickAt(c.click);
        for (int i = 0; i < 3; ++i) {
            if (i == 1)
                browser.pageLoaded(cityUrl("bj") + QStringLiteral("s/kw/"));  // late load end of the old page
            browser.events.clear();
            tickAt(c.read);
            EXPECT_TRUE(browser.scripts().isEmpty()) << "tick " << i;
        }
        EXPECT_EQ(st().SlowPageWaitTicks, 3);
        EXPECT_TRUE(console.logLines.contains(QStringLiteral("等待页面加载 3")));
        browser.pageLoaded(cityUrl("bj") + QStringLiteral("s/kw/pn2/"));
        tickAt(c.read);
        EXPECT_EQ(browser.scripts(), QStringList{c.readScript});
        browser.events.clear();
        tickAt(c.read);  // read again (the page reported nothing): no new wait
        EXPECT_EQ(browser.scripts(), QStringList{c.readScript});
    }

    // Fast pages keep the pace: the load end came before the next tick.
    SetUp();
    tickAt(Step::NextPage);
    browser.pageLoaded(cityUrl("bj") + QStringLiteral("s/kw/pn3/"));
    browser.events.clear();
    tickAt(Step::CollectLinks);
    EXPECT_EQ(browser.scripts(), QStringList{scripts::collectLinks()});
    EXPECT_EQ(st().SlowPageWaitTicks, 0);

    // A page whose load never ends is read as it stands after 30 ticks.
    SetUp();
    tickAt(Step::NextPage);
    int waited = 0;
    for (; waited < 40; ++waited) {
        browser.events.clear();
        tickAt(Step::CollectLinks);
        if (!browser.scripts().isEmpty())
            break;
    }
    EXPECT_EQ(waited, 30);
    EXPECT_EQ(browser.scripts(), QStringList{scripts::collectLinks()});
}

// A tag-empty tag whose list is done and that still shows tag-empty: the walk moves on
// to the next tag of the bar instead of collecting the same list again.
TEST_F(StepMachine, DoneTagEmptyTagMovesTheWalkOn)
{
    int pageNo = 0;
    const auto scriptsOf = [this, &pageNo](Step step) {
        if (step == Step::CollectLinksInTag)
            browser.pageLoaded(cityUrl("bj") + QStringLiteral("s/kw/?cat=4&p=%1").arg(++pageNo));
        browser.events.clear();
        tickAt(step);
        return browser.scripts();
    };
    st().FilterTagIndex = 4;
    st().SubTagIndex = 1;
    EXPECT_EQ(scriptsOf(Step::ChooseFilterTag), QStringList({scripts::mapRemoval(), scripts::filterTag(4)}));
    scriptsOf(Step::CollectLinksInTag);  // the page reported a tag-empty tag
    scriptsOf(Step::NextPageInTag);
    scriptsOf(Step::CollectLinksInTag);
    scriptsOf(Step::NextPageInTag);      // last page: back to the bar
    EXPECT_EQ(scriptsOf(Step::ChooseFilterTag), QStringList({scripts::mapRemoval(), scripts::filterTagAfterItsList(4)}));
    // Still tag-empty: the next tag, on the page shown.
    EXPECT_EQ(scriptsOf(Step::NextFilterTag), QStringList({scripts::mapRemoval(), scripts::filterTag(5)}));
    EXPECT_EQ(st().CurrentStep, Step::ChooseFilterTag);
    EXPECT_EQ(st().FilterTagIndex, 5);
    EXPECT_EQ(st().SubTagIndex, 1);
    // Tag 5 has sub-tags: its lists come from the popover, so their end goes back to it.
    scriptsOf(Step::ChoosePopoverTag);
    scriptsOf(Step::CollectLinksInTag);
    scriptsOf(Step::NextPageInTag);
    EXPECT_EQ(scriptsOf(Step::ChooseFilterTag), QStringList({scripts::mapRemoval(), scripts::filterTag(5)}));
    // A fresh first result page starts the check over.
    st().FilterTagIndex = 4;
    st().EmptyTagListIndex = 4;
    browser.pageLoaded(cityUrl("bj") + QStringLiteral("s/kw/"));
    scriptsOf(Step::ResultsLoaded);
    EXPECT_EQ(scriptsOf(Step::ChooseFilterTag), QStringList({scripts::mapRemoval(), scripts::filterTag(4)}));
}

// A new city (crawl start or hand-over) walks its tags from the first one, even when the
// previous city was reloading for its next tag.
TEST_F(StepMachine, NewCityStartsItsWalkFromTheFirstTag)
{
    for (const bool handOver : {false, true}) {
        SCOPED_TRACE(handOver ? "hand-over" : "crawl start");
        SetUp();
        st().KeepCountersOnReload = true;
        st().FilterTagIndex = 5;
        st().EmptyTagListIndex = 5;
        st().CityQueue = QStringList({QStringLiteral("sh@上海")});
        if (handOver)
            ctl->completedQuery();
        else
            ASSERT_TRUE(takeNextCity());
        EXPECT_FALSE(st().KeepCountersOnReload);
        EXPECT_EQ(st().EmptyTagListIndex, -1);
        EXPECT_EQ(st().LastProgressTick, clock.now());
        browser.pageLoaded(cityUrl("sh"));
        tickAt(Step::CityLoaded);
        EXPECT_EQ(st().FilterTagIndex, 2);
    }
}

TEST_F(StepMachine, DelayedCityLoadWaitsAndIsNotRepeated)
{
    tickAt(Step::SubTagsUsedUp);
    EXPECT_EQ(browser.loads(), QStringList({QStringLiteral("about:blank")}));
    // A tick during the pause leaves the step alone.
    ctl->process();
    EXPECT_EQ(st().FilterTagIndex, 1);  // from 0 once
    EXPECT_EQ(browser.loads().size(), 1);
    QTest::qWait(200);
    EXPECT_EQ(browser.loads(), QStringList({QStringLiteral("about:blank"), cityUrl("bj")}));
}

TEST_F(StepMachine, DelayedCityLoadIsDroppedAfterStopOrHandOver)
{
    // Stop: the console's reset moves the step to -2 and blanks the browser.
    tickAt(Step::SubTagsUsedUp);
    st().CurrentStep = Step::CityLoading;
    QTest::qWait(200);
    EXPECT_EQ(browser.loads(), QStringList({QStringLiteral("about:blank")}));
    EXPECT_FALSE(st().KeepCountersOnReload);

    // Hand-over to another city during the pause.
    browser.events.clear();
    st().CityQueue = QStringList({QStringLiteral("sh@上海")});
    tickAt(Step::SubTagsUsedUp);
    ctl->completedQuery();
    QTest::qWait(200);
    EXPECT_EQ(browser.loads(), QStringList({QStringLiteral("about:blank"), cityUrl("sh")}));

    // Controller destroyed during the pause: nothing loads, and a new one works.
    browser.events.clear();
    st().CurrentStep = Step::SubTagsUsedUp;
    ctl->process();
    ctl = std::make_unique<TOBJMeituan>(CrawlEnv{&browser, &console, &fetcher, &proxy});
    QTest::qWait(200);
    EXPECT_EQ(browser.loads(), QStringList({QStringLiteral("about:blank")}));
    ctl->process();
    EXPECT_EQ(browser.loads().size(), 2);
}

TEST_F(StepMachine, HeartbeatLine)
{
    st().DetailQueue = DetailList();
    for (int i = 0; i < 120; ++i)
        st().DetailQueue->append(DetailEntry{QStringLiteral("p%1").arg(i), {}, {}});
    tickAt(Step::CollectLinks);
    EXPECT_EQ(console.logLines.first(), QStringLiteral("心跳:3 120"));
    EXPECT_EQ(console.sysLines.first(), QStringLiteral("心跳:3 120"));

    SetUp();
    console.syslog = false;
    tickAt(Step::CityLoading);
    EXPECT_EQ(console.logLines.first(), QStringLiteral("心跳:-2 0"));
    EXPECT_TRUE(console.sysLines.isEmpty());
}

// With n <= 5 queued and one fetch per tick, an unfinished entry comes back every
// n + 1 ticks: the repetition that finds the cursor at the end only resets it.
TEST_F(StepMachine, ShortQueueRefetchCycle)
{
    st().DetailQueue = entriesFor({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    QStringList perTick;
    for (int i = 0; i < 8; ++i) {
        fetcher.starts.clear();
        tickAt(kUnnamedStep);
        clock.advance(1000);
        perTick.append(fetcher.starts.join(QLatin1Char(',')));
    }
    EXPECT_EQ(st().FetchesPerTick, 1);
    EXPECT_EQ(perTick, QStringList({"a", "b", "c", "", "a", "b", "c", ""}));
    EXPECT_TRUE(console.logLines.contains(QStringLiteral("正在处理 a")));
}

TEST_F(StepMachine, DispatchOrderWithFiveFetchesPerTick)
{
    QStringList q;
    for (int i = 1; i <= 7; ++i)
        q.append(QStringLiteral("e%1").arg(i));
    st().DetailQueue = entriesFor(q);
    tickAt(kUnnamedStep);
    EXPECT_EQ(fetcher.starts, QStringList({"e1", "e2", "e3", "e4", "e5"}));
    fetcher.starts.clear();
    tickAt(kUnnamedStep);
    EXPECT_EQ(fetcher.starts, QStringList({"e6", "e7", "e1", "e2"}));
    EXPECT_EQ(st().QueueCursor, 2);
}

TEST_F(StepMachine, FetchesCarryTheCityAndKeywordTheirPathWasQueuedFor)
{
    st().DetailQueue = DetailList{{QStringLiteral("deal/1"), QStringLiteral("厦门"), QStringLiteral("火锅")},
                                  {QStringLiteral("deal/2"), QStringLiteral("北京"), QStringLiteral("烧烤")}};
    tickAt(kUnnamedStep);  // a short queue: one fetch per tick
    tickAt(kUnnamedStep);
    EXPECT_EQ(fetcher.entries, *st().DetailQueue);
}

TEST_F(StepMachine, PruneRemovesFinishedPathsExactly)
{
    st().DetailQueue = entriesFor({"a", "b", "a", "B", "c"});
    st().DetailDoneList = QStringList({"a", "b", "zz"});
    tickAt(kUnnamedStep);
    EXPECT_EQ(detailPaths(*st().DetailQueue), QStringList({"B", "c"}));
    EXPECT_EQ(fetcher.starts, QStringList({"B"}));
}

TEST_F(StepMachine, CookieRefreshEveryElevenBusyTicks)
{
    st().DetailQueue = entriesFor({"a"});
    st().setSharedCookie(QStringLiteral("k=v"));
    const QString home = site().SiteHomeUrl();
    for (int i = 1; i <= 10; ++i)
        tickAt(kUnnamedStep);
    EXPECT_FALSE(fetcher.starts.contains(home));
    EXPECT_EQ(st().CookieRefreshCounter.load(), 10);
    tickAt(kUnnamedStep);
    EXPECT_EQ(fetcher.starts.count(home), 1);
    EXPECT_EQ(st().CookieRefreshCounter.load(), 0);
    EXPECT_EQ(st().sharedCookie(), QString());

    // An existing but empty queue does not count.
    st().DetailQueue->clear();
    tickAt(kUnnamedStep);
    EXPECT_EQ(st().CookieRefreshCounter.load(), 0);
}

TEST_F(StepMachine, DetailProxyChangesAfterFiveSecondsWithoutSuccess)
{
    st().DetailQueue = DetailList();
    tickAt(kUnnamedStep);
    EXPECT_EQ(st().LastFetchTick, clock.now());
    clock.advance(5000);
    tickAt(kUnnamedStep);
    EXPECT_TRUE(proxy.calls.isEmpty());
    clock.advance(1);
    tickAt(kUnnamedStep);
    EXPECT_EQ(proxy.calls, QList<bool>({false}));
    EXPECT_EQ(st().LastFetchTick, clock.now());
}

TEST_F(StepMachine, NoQueueNoDispatch)
{
    tickAt(kUnnamedStep);
    EXPECT_EQ(st().LastFetchTick, 0u);
    EXPECT_TRUE(fetcher.starts.isEmpty());
    EXPECT_EQ(st().FetchesPerTick, 1);
}

} // namespace
