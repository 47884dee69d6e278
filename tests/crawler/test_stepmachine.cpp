// The tick of the crawl step machine: step handlers, the filter walk's bookkeeping,
// detail dispatch and the delayed city load of step 13.
#include "crawlfakes.h"
#include "crawler/crawlscripts.h"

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
        int step;
        std::function<void()> setup;
        QStringList events;
        int stepAfter;
        std::function<void()> check;
    };
    const auto none = [] {};
    const Case cases[] = {
        {"search resets the per-city counters", -1,
         [] {
             st().FilterTagIndex = 7;
             st().SubTagIndex = 5;
             st().ExpandedGroupPhase = true;
             st().FetchErrorCount = 3;
             st().GoodPathPrefixes = QStringLiteral("shop/");
         },
         {js(scripts::search(kw))}, -1,
         [] {
             EXPECT_EQ(st().FilterTagIndex, 2);
             EXPECT_EQ(st().SubTagIndex, 1);
             EXPECT_FALSE(st().ExpandedGroupPhase);
             EXPECT_EQ(st().FetchErrorCount, 0);
             EXPECT_TRUE(st().GoodPathPrefixes.isEmpty());
         }},
        {"search after a step-13 reload keeps the counters", 1,
         [] {
             st().KeepCountersOnReload = true;
             st().FilterTagIndex = 4;
             st().SubTagIndex = 3;
             st().ExpandedGroupPhase = true;
         },
         {js(scripts::search(kw))}, 1,
         [] {
             EXPECT_EQ(st().FilterTagIndex, 4);
             EXPECT_EQ(st().SubTagIndex, 3);
             EXPECT_TRUE(st().ExpandedGroupPhase);
             EXPECT_TRUE(st().KeepCountersOnReload);
         }},
        {"search off the city page reloads it", 0,
         [this] {
             browser.url = QStringLiteral("about:blank");
             console.syslog = false;  // no heartbeat in the run log
         },
         {load(city)}, -2,
         [this, city] {
             EXPECT_EQ(console.sysLines,
                       QStringList({QStringLiteral("无法打开网页：") + city, QStringLiteral("正在尝试重新打开")}));
         }},
        {"first result page clears the reload flag", 10, [] { st().KeepCountersOnReload = true; },
         {js(scripts::resultSize())}, 10, [] { EXPECT_FALSE(st().KeepCountersOnReload); }},
        {"first result page on another host", 10,
         [this] {
             st().KeepCountersOnReload = true;
             browser.url = QStringLiteral("http://www.localhost:18080/s/x");
         },
         {load(city)}, -2, [] { EXPECT_TRUE(st().KeepCountersOnReload); }},
        {"filter tag", 11, [] { st().FilterTagIndex = 4; },
         {js(scripts::mapRemoval()), js(scripts::filterTag(4))}, 11, none},
        {"popover sub-tag", 12, [] { st().SubTagIndex = 3; }, {js(scripts::popoverTag(3))}, 12,
         [] { EXPECT_EQ(st().SubTagIndex, 4); }},
        {"sub-tags used up in the group phase end the city", 13, [] { st().ExpandedGroupPhase = true; }, {}, 16,
         none},
        {"first error page", 14, [] { st().ClearCookieTries = 0; }, {kClear, load(city)}, 0,
         [this] {
             EXPECT_EQ(st().ClearCookieTries, 1);
             EXPECT_TRUE(console.logLines.contains(QStringLiteral("Form1 ClearCookies0")));
         }},
        {"third error page chains into 15", 14, [] { st().ClearCookieTries = 2; }, {kClear, kClear, load(city)},
         -2,
         [this] {
             EXPECT_EQ(st().ClearCookieTries, 0);
             EXPECT_EQ(proxy.calls, QList<bool>({true}));
             EXPECT_TRUE(console.logLines.contains(QStringLiteral("Form1 ClearCookies2")));
             EXPECT_TRUE(console.logLines.contains(QStringLiteral("reloadShouye and ClearCookies")));
         }},
        {"recover", 15, [] { st().ClearCookieTries = 1; }, {kClear, load(city)}, -2,
         [this] {
             EXPECT_EQ(proxy.calls, QList<bool>({true}));
             EXPECT_EQ(st().ClearCookieTries, 0);
         }},
        {"expanded group", 5, [] { st().SubTagIndex = 1; }, {js(scripts::expandedGroupTag(1))}, 5,
         [] {
             EXPECT_TRUE(st().ExpandedGroupPhase);
             EXPECT_EQ(st().SubTagIndex, 2);
         }},
        {"collect", 3, none, {js(scripts::collectLinks())}, 3, none},
        {"next page", 4, none, {js(scripts::nextPage())}, 4, none},
        {"collect in a tag", 33, none, {js(scripts::collectLinksInTag())}, 33, none},
        {"next page in a tag", 44, none, {js(scripts::nextPageInTag())}, 44, none},
        {"city page loading", -2, none, {}, -2, none},
        {"search submitted", 2, none, {}, 2, none},
        {"unknown step", 7, none, {}, 7, none},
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
        if (c.step != 14 && c.step != 15) {
            EXPECT_TRUE(proxy.calls.isEmpty());
        }
    }
}

// A capped city's filter walk, with the page's answers fed in between ticks.
TEST_F(StepMachine, FilterWalkBookkeeping)
{
    const auto scriptsOf = [this](int step) {
        browser.events.clear();
        tickAt(step);
        return browser.events;
    };

    EXPECT_EQ(scriptsOf(1), QStringList({js(scripts::search(QStringLiteral("火锅")))}));
    EXPECT_EQ(scriptsOf(10), QStringList({js(scripts::resultSize())}));
    EXPECT_EQ(scriptsOf(11), QStringList({js(scripts::mapRemoval()), js(scripts::filterTag(2))}));
    EXPECT_EQ(scriptsOf(12), QStringList({js(scripts::popoverTag(1))}));
    EXPECT_EQ(scriptsOf(33), QStringList({js(scripts::collectLinksInTag())}));
    EXPECT_EQ(scriptsOf(44), QStringList({js(scripts::nextPageInTag())}));
    // Last page of the sub-tag: the same filter tag again, the next sub-tag.
    EXPECT_EQ(scriptsOf(11), QStringList({js(scripts::mapRemoval()), js(scripts::filterTag(2))}));
    EXPECT_EQ(scriptsOf(12), QStringList({js(scripts::popoverTag(2))}));
    EXPECT_EQ(scriptsOf(13), QStringList({load(QStringLiteral("about:blank"))}));
    EXPECT_EQ(st().FilterTagIndex, 3);
    EXPECT_EQ(st().SubTagIndex, 1);

    QTest::qWait(200);
    EXPECT_EQ(browser.events.last(), load(cityUrl("bj")));
    EXPECT_EQ(st().CurrentStep, -2);
    EXPECT_TRUE(st().KeepCountersOnReload);

    // The search again: counters kept; the next filter tag past the last one.
    EXPECT_EQ(scriptsOf(-1), QStringList({js(scripts::search(QStringLiteral("火锅")))}));
    EXPECT_EQ(st().FilterTagIndex, 3);
    scriptsOf(10);
    EXPECT_FALSE(st().KeepCountersOnReload);
    EXPECT_EQ(scriptsOf(11), QStringList({js(scripts::mapRemoval()), js(scripts::filterTag(3))}));
    EXPECT_EQ(scriptsOf(5), QStringList({js(scripts::expandedGroupTag(1))}));
    EXPECT_EQ(scriptsOf(3), QStringList({js(scripts::collectLinks())}));
    EXPECT_EQ(scriptsOf(4), QStringList({js(scripts::nextPage())}));
    // Group exhausted on a later pass: the city ends without a reload.
    EXPECT_EQ(scriptsOf(5), QStringList({js(scripts::expandedGroupTag(2))}));
    EXPECT_EQ(scriptsOf(13), QStringList());
    EXPECT_EQ(st().CurrentStep, 16);
}

TEST_F(StepMachine, DelayedCityLoadWaitsAndIsNotRepeated)
{
    tickAt(13);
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
    tickAt(13);
    st().CurrentStep = -2;
    QTest::qWait(200);
    EXPECT_EQ(browser.loads(), QStringList({QStringLiteral("about:blank")}));
    EXPECT_FALSE(st().KeepCountersOnReload);

    // Hand-over to another city during the pause.
    browser.events.clear();
    st().CityQueue = QStringList({QStringLiteral("sh@上海")});
    tickAt(13);
    ctl->completedQuery();
    QTest::qWait(200);
    EXPECT_EQ(browser.loads(), QStringList({QStringLiteral("about:blank"), cityUrl("sh")}));

    // Controller destroyed during the pause: nothing loads, and a new one works.
    browser.events.clear();
    st().CurrentStep = 13;
    ctl->process();
    ctl = std::make_unique<TOBJMeituan>(CrawlEnv{&browser, &console, &fetcher, &proxy});
    QTest::qWait(200);
    EXPECT_EQ(browser.loads(), QStringList({QStringLiteral("about:blank")}));
    ctl->process();
    EXPECT_EQ(browser.loads().size(), 2);
}

TEST_F(StepMachine, HeartbeatLine)
{
    st().DetailQueue = QStringList();
    for (int i = 0; i < 120; ++i)
        st().DetailQueue->append(QStringLiteral("p%1").arg(i));
    tickAt(3);
    EXPECT_EQ(console.logLines.first(), QStringLiteral("心跳:3 120"));
    EXPECT_EQ(console.sysLines.first(), QStringLiteral("心跳:3 120"));

    SetUp();
    console.syslog = false;
    tickAt(-2);
    EXPECT_EQ(console.logLines.first(), QStringLiteral("心跳:-2 0"));
    EXPECT_TRUE(console.sysLines.isEmpty());
}

// With n <= 5 queued and one fetch per tick, an unfinished entry comes back every
// n + 1 ticks: the repetition that finds the cursor at the end only resets it.
TEST_F(StepMachine, ShortQueueRefetchCycle)
{
    st().DetailQueue = QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    QStringList perTick;
    for (int i = 0; i < 8; ++i) {
        fetcher.starts.clear();
        tickAt(7);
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
    st().DetailQueue = q;
    tickAt(7);
    EXPECT_EQ(fetcher.starts, QStringList({"e1", "e2", "e3", "e4", "e5"}));
    fetcher.starts.clear();
    tickAt(7);
    EXPECT_EQ(fetcher.starts, QStringList({"e6", "e7", "e1", "e2"}));
    EXPECT_EQ(st().QueueCursor, 2);
}

TEST_F(StepMachine, PruneRemovesFinishedPathsExactly)
{
    st().DetailQueue = QStringList({"a", "b", "a", "B", "c"});
    st().DetailDoneList = QStringList({"a", "b", "zz"});
    tickAt(7);
    EXPECT_EQ(*st().DetailQueue, QStringList({"B", "c"}));
    EXPECT_EQ(fetcher.starts, QStringList({"B"}));
}

TEST_F(StepMachine, CookieRefreshEveryElevenBusyTicks)
{
    st().DetailQueue = QStringList({"a"});
    st().setSharedCookie(QStringLiteral("k=v"));
    const QString home = site().SiteHomeUrl();
    for (int i = 1; i <= 10; ++i)
        tickAt(7);
    EXPECT_FALSE(fetcher.starts.contains(home));
    EXPECT_EQ(st().CookieRefreshCounter.load(), 10);
    tickAt(7);
    EXPECT_EQ(fetcher.starts.count(home), 1);
    EXPECT_EQ(st().CookieRefreshCounter.load(), 0);
    EXPECT_EQ(st().sharedCookie(), QString());

    // An existing but empty queue does not count.
    st().DetailQueue->clear();
    tickAt(7);
    EXPECT_EQ(st().CookieRefreshCounter.load(), 0);
}

TEST_F(StepMachine, DetailProxyChangesAfterFiveSecondsWithoutSuccess)
{
    st().DetailQueue = QStringList();
    tickAt(7);
    EXPECT_EQ(st().LastFetchTick, clock.now());
    clock.advance(5000);
    tickAt(7);
    EXPECT_TRUE(proxy.calls.isEmpty());
    clock.advance(1);
    tickAt(7);
    EXPECT_EQ(proxy.calls, QList<bool>({false}));
    EXPECT_EQ(st().LastFetchTick, clock.now());
}

TEST_F(StepMachine, NoQueueNoDispatch)
{
    tickAt(7);
    EXPECT_EQ(st().LastFetchTick, 0u);
    EXPECT_TRUE(fetcher.starts.isEmpty());
    EXPECT_EQ(st().FetchesPerTick, 1);
}

} // namespace
