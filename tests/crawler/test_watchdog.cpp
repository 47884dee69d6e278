// The watchdog (deadDetect), the hand-over to the next city and the city split.
#include "crawlfakes.h"

using namespace qu;
using namespace qu::test;

namespace {

class Watchdog : public CrawlTest {};

// Runs 31 ticks at CityLoading with no page ever finishing, and notes on which ticks the fake
// browser gets a new load and which ticks the proxy is called. The expected ticks 6, 16 and 31 pin
// the reload schedule. The single proxy call, with true, at tick 31 pins the recovery. After the
// recovery IdleTicks is back at 0, the step is still CityLoading and the default bj city page is
// loaded again.
TEST_F(Watchdog, IdleSearchStageReloadsThenRecovers)
{
    st().CurrentStep = Step::CityLoading;
    QList<int> reloadTicks, proxyTicks;
    for (int t = 1; t <= 31; ++t) {
        // Sizes are taken before process() so that any growth afterwards marks a tick that
        // reloaded or called the proxy.
        const qsizetype loadsBefore = browser.loads().size();
        const qsizetype proxyBefore = proxy.calls.size();
        ctl->process();
        if (browser.loads().size() > loadsBefore)
            reloadTicks.append(t);
        if (proxy.calls.size() > proxyBefore)
            proxyTicks.append(t);
    }
    EXPECT_EQ(reloadTicks, QList<int>({6, 16, 31}));
    EXPECT_EQ(proxyTicks, QList<int>({31}));  // step 15 ran in the same tick
    EXPECT_EQ(proxy.calls, QList<bool>({true}));
    EXPECT_EQ(st().IdleTicks, 0);
    EXPECT_EQ(st().CurrentStep, Step::CityLoading);
    // There are as many clear events as reloads, three.
    EXPECT_EQ(browser.events.count(QStringLiteral("clear")), 3);
    EXPECT_EQ(browser.loads().last(), cityUrl("bj"));
}

// At CityReady, deadDetect counts the idle tick (5 becomes 6) and moves the step back to
// CityLoading. The kUnnamedStep call then shows that leaving the search stage resets the count to
// 0.
TEST_F(Watchdog, IdleCountOnlyAtTheSearchStage)
{
    st().IdleTicks = 5;
    st().CurrentStep = Step::CityReady;
    ctl->deadDetect();
    EXPECT_EQ(st().IdleTicks, 6);
    EXPECT_EQ(st().CurrentStep, Step::CityLoading);  // reloaded
    st().CurrentStep = kUnnamedStep;
    ctl->deadDetect();
    EXPECT_EQ(st().IdleTicks, 0);
}

// Table of the no-progress rules. A hand-over needs more than 120000 ms since the last progress
// together with fewer than 5 queued entries or no DetailQueue at all, or more than 600000 ms
// whatever the queue holds. Exactly 120000 ms or 600000 ms never hands over, and a
// LastProgressTick of 0 never does either. For example, 120001 ms with 4 queued hands over, but
// with 5 queued it does not.
TEST_F(Watchdog, NoProgressRules)
{
    const struct {
        const char* name;
        Tick since;  // ms since LastProgressTick; 0: not set
        int queued;  // -1: no DetailQueue
        bool handOver;
    } cases[] = {
        {"2 min, 4 queued", 120001, 4, true},
        {"2 min, 5 queued", 120001, 5, false},
        {"exactly 2 min", 120000, 0, false},
        {"2 min, no queue yet", 120001, -1, true},
        {"10 min, 5 queued", 600001, 5, true},
        {"10 min, no queue", 600001, -1, true},
        {"exactly 10 min", 600000, 50, false},
        {"never progressed", 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp is called again for each case because the cases share one test, so the fakes and
        // the state start fresh every time.
        SetUp();
        st().CityQueue = QStringList({QStringLiteral("sh@上海")});
        st().CurrentStep = Step::CollectLinks;
        // A since of 0 leaves LastProgressTick at 0, the never-progressed case. Otherwise the tick
        // is set that many ms before the fake clock's now.
        st().LastProgressTick = c.since ? clock.now() - c.since : 0;
        // A queued value of -1 leaves DetailQueue unset, which differs from an empty queue.
        if (c.queued >= 0) {
            st().DetailQueue = DetailList();
            for (int i = 0; i < c.queued; ++i)
                st().DetailQueue->append(DetailEntry{QStringLiteral("p%1").arg(i), {}, {}});
        }
        ctl->deadDetect();
        // A hand-over shows as the log line completedQuery222 and switches the city from the
        // default bj to sh, the head of CityQueue.
        EXPECT_EQ(console.logLines.contains(QStringLiteral("completedQuery222")), c.handOver);
        EXPECT_EQ(st().CrawlCityCode, c.handOver ? QStringLiteral("sh") : QStringLiteral("bj"));
        if (c.handOver) {
            // A hand-over restarts the progress clock, so the new city gets its own time limits.
            EXPECT_EQ(st().LastProgressTick, clock.now());
        }
    }
}

// A first city that never gets past its search (its page never loads): the reloads and
// recoveries run, and two minutes after the start the crawl goes on with the next city.
TEST_F(Watchdog, FirstCityThatNeverLoadsIsLeftAfterTwoMinutes)
{
    st().CityQueue = QStringList({QStringLiteral("xx@坏城"), QStringLiteral("sh@上海")});
    // takeNextCity makes xx the current city and leaves only sh in the queue. The progress clock
    // then starts from this moment.
    ASSERT_TRUE(takeNextCity());  // the crawl start
    st().CurrentStep = Step::CityLoading;
    int ticks = 0;
    // The cap of 200 ticks makes a watchdog that never hands over fail the test instead of looping
    // forever.
    while (st().CrawlCityCode == QStringLiteral("xx") && ticks < 200) {
        // Each tick is 1000 ms on the fake clock, so 121 ticks give 121000 ms, the first whole
        // second past the 120000 ms limit.
        clock.advance(1000);
        ctl->process();
        ++ticks;
    }
    EXPECT_EQ(ticks, 121);
    EXPECT_EQ(st().CrawlCityCode, QStringLiteral("sh"));
    EXPECT_TRUE(console.logLines.contains(QStringLiteral("completedQuery222")));
    EXPECT_EQ(proxy.calls.count(true), 3);  // recoveries at idle ticks 31, 62 and 93
    // Moving to the next city must not stop the crawl.
    EXPECT_EQ(console.stopCount, 0);
}

// CityFinished waits for the detail queue. The first tick does nothing while shop/1 is queued and
// not done. Once shop/1 is in DetailDoneList, the second tick prunes it. The third tick, with the
// queue empty, hands over to sh.
TEST_F(Watchdog, FinishedCityHandsOverOnceTheQueueIsDrained)
{
    st().CityQueue = QStringList({QStringLiteral("sh@上海"), QStringLiteral("gz@广州")});
    st().DetailQueue = entriesFor({QStringLiteral("shop/1")});
    st().DetailSeenList = QStringList({QStringLiteral("shop/1"), QStringLiteral("shop/2")});
    st().DetailDoneList = QStringList();
    st().CurrentStep = Step::CityFinished;

    ctl->process();
    EXPECT_EQ(st().CrawlCityCode, QStringLiteral("bj"));
    EXPECT_TRUE(browser.loads().isEmpty());

    // Only entries that are already in DetailDoneList are pruned from the queue.
    st().DetailDoneList->append(QStringLiteral("shop/1"));
    ctl->process();  // prunes
    EXPECT_EQ(st().CrawlCityCode, QStringLiteral("bj"));
    EXPECT_TRUE(st().DetailQueue->isEmpty());

    ctl->process();
    // A hand-over from CityFinished logs with the prefix 16, while the Recover case below logs
    // with 15.
    EXPECT_TRUE(console.logLines.contains(QStringLiteral("16completedQuery111")));
    EXPECT_TRUE(console.logLines.contains(QStringLiteral("changed to 上海 火锅")));
    EXPECT_EQ(console.status, QStringLiteral("正在采集 上海 火锅"));
    EXPECT_EQ(st().CrawlCityCode, QStringLiteral("sh"));
    EXPECT_EQ(st().CrawlCityName, QStringLiteral("上海"));
    EXPECT_EQ(st().CrawlCityUrl, cityUrl("sh"));
    EXPECT_EQ(st().CurrentStep, Step::CityLoading);
    EXPECT_EQ(browser.loads(), QStringList({cityUrl("sh")}));
    EXPECT_EQ(st().LastProgressTick, clock.now());
    // The new city is taken off the front of CityQueue, leaving gz for the next hand-over.
    EXPECT_EQ(*st().CityQueue, QStringList({QStringLiteral("gz@广州")}));
    // DetailSeenList is cleared for the new city, but DetailDoneList keeps shop/1 across cities.
    EXPECT_TRUE(st().DetailSeenList->isEmpty());
    EXPECT_EQ(*st().DetailDoneList, QStringList({QStringLiteral("shop/1")}));
    EXPECT_EQ(console.stopCount, 0);
    EXPECT_EQ(console.citiesTaken, 1);  // the console learns of the new city
}

// The Recover step with no DetailQueue hands over at once, from deadDetect alone, logged with the
// prefix 15.
TEST_F(Watchdog, RecoverStepWithEmptyQueueAlsoHandsOver)
{
    st().CityQueue = QStringList({QStringLiteral("sh@上海")});
    st().CurrentStep = Step::Recover;
    ctl->deadDetect();
    EXPECT_TRUE(console.logLines.contains(QStringLiteral("15completedQuery111")));
    EXPECT_EQ(st().CrawlCityCode, QStringLiteral("sh"));
}

// Both an unset CityQueue and an empty one mean there is no next city. The console is stopped
// once, no city is taken, the bj fields stay as they were and nothing is loaded.
TEST_F(Watchdog, LastCityFinishedStopsTheCrawl)
{
    for (const bool queueExists : {false, true}) {
        // SetUp resets stopCount between the two passes, so each pass expects exactly one stop.
        SetUp();
        if (queueExists)
            st().CityQueue = QStringList();
        st().CurrentStep = Step::CityFinished;
        ctl->process();
        EXPECT_EQ(console.stopCount, 1);
        EXPECT_EQ(console.citiesTaken, 0);
        EXPECT_EQ(st().CrawlCityCode, QStringLiteral("bj"));
        EXPECT_TRUE(browser.loads().isEmpty());
    }
}

// An entry with no @ throws inside process(), which catches it. One error line goes to the
// console, naming the entry. The trace is logged, the proxy is called with true, and the bad entry
// is dropped from the queue. The city fields, the step and LastProgressTick (still 0) stay
// unchanged, so the next tick takes sh with no new error.
TEST_F(Watchdog, CityEntryWithoutSeparatorFailsInsideTheTick)
{
    st().CityQueue = QStringList({QStringLiteral("nocity"), QStringLiteral("sh@上海")});
    st().CurrentStep = Step::CityFinished;
    ctl->process();

    ASSERT_EQ(console.regLines.size(), 1);
    EXPECT_TRUE(console.regLines.first().startsWith(QStringLiteral("遇到异常")));
    EXPECT_TRUE(console.regLines.first().contains(QStringLiteral("nocity")));
    // mid(4) drops the four-character label at the start of the error line, so the logged trace is
    // the fixed prefix followed by the rest of that line.
    const QString trace = QStringLiteral("process() try except end") + console.regLines.first().mid(4);
    EXPECT_TRUE(console.logLines.contains(trace));
    EXPECT_EQ(proxy.calls, QList<bool>({true}));
    // The bad entry is removed before the split fails. That is why the second process() reaches sh
    // instead of failing on nocity again.
    EXPECT_EQ(*st().CityQueue, QStringList({QStringLiteral("sh@上海")}));
    EXPECT_EQ(st().CrawlCityCode, QStringLiteral("bj"));
    EXPECT_EQ(st().CrawlCityName, QStringLiteral("北京"));
    EXPECT_EQ(st().CrawlCityUrl, cityUrl("bj"));
    EXPECT_EQ(st().CurrentStep, Step::CityFinished);
    EXPECT_EQ(st().LastProgressTick, 0u);

    ctl->process();
    EXPECT_EQ(st().CrawlCityCode, QStringLiteral("sh"));
    EXPECT_EQ(console.regLines.size(), 1);
}

TEST_F(Watchdog, SplitCityEntry)
{
    const struct {
        QString entry;
        QString code, name;
    } cases[] = {
        {QStringLiteral("bj@北京"), QStringLiteral("bj"), QStringLiteral("北京")},
        {QStringLiteral("bj@北京@extra"), QStringLiteral("bj"), QStringLiteral("北京")},
        {QStringLiteral("bj@"), QStringLiteral("bj"), QString()},
        {QStringLiteral("BJ@北京"), QStringLiteral("bj"), QStringLiteral("北京")},
        {QStringLiteral(" ZhouShan @舟山"), QStringLiteral("zhoushan"), QStringLiteral("舟山")},
    };
    for (const auto& c : cases) {
        const CityChoice city = splitCityEntry(c.entry);
        EXPECT_EQ(city.code, c.code);
        EXPECT_EQ(city.name, c.name);
        EXPECT_EQ(city.url, QStringLiteral("http://") + c.code + QStringLiteral(".localhost:18080/"));
    }
    EXPECT_THROW(splitCityEntry(QStringLiteral("bj")), CityEntryError);

    // takeNextCity returns false both for an unset CityQueue and for an empty one.
    st().CityQueue.reset();
    EXPECT_FALSE(takeNextCity());
    st().CityQueue = QStringList();
    EXPECT_FALSE(takeNextCity());
}

} // namespace
