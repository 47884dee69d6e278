// The crawl step machine against the real crawler browser and the local site: ticks
// run every 200 ms instead of 1000 ms, detail fetches are recorded by a fake launcher
// (fetching has its own tests), and the watchdog works on the real clock.
#include "browser/bridgepage.h"
#include "browser/tform1.h"
#include "crawlfakes.h"
#include "crawler/crawlstate.h"
#include "crawler/stepmachine.h"
#include "sites/crawledsite.h"
#include "testenv.h"
#include "testsite.h"
#include "util/tickclock.h"

#include <QElapsedTimer>
#include <QMap>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <functional>
#include <iostream>

using namespace qu;
using namespace qu::test;

namespace {

constexpr int kTickMs = 200;

// Forwards to the crawler window; records loads and cookie clears, and can swallow
// the clears (a site that keeps blocking the same visitor whatever its cookies).
class RecordingBrowser : public CrawlBrowser {
public:
    explicit RecordingBrowser(CrawlBrowser* inner) : inner_(inner) {}
    bool passClears = true;
    int clears = 0;
    QStringList loads;

    bool exists() const override { return inner_->exists(); }
    QString currentUrl() const override { return inner_->currentUrl(); }
    void loadUrl(const QString& url) override
    {
        loads.append(url);
        inner_->loadUrl(url);
    }
    void executeJavaScript(const QString& script) override { inner_->executeJavaScript(script); }
    void clearCookies() override
    {
        ++clears;
        if (passClears)
            inner_->clearCookies();
    }

private:
    CrawlBrowser* inner_;
};

// Records fetch starts; with `finish`, a fetch of a detail path is over at once (as a
// fetch that delivered its row or gave up), so the queue drains.
class InstantFetcher : public FetchLauncher {
public:
    bool finish = false;
    QStringList starts;
    void startFetch(const DetailEntry& entry) override
    {
        starts.append(entry.path);
        if (finish && entry.path != site().SiteHomeUrl()) {
            CrawlState& s = crawlState();
            if (!s.DetailDoneList)
                s.DetailDoneList = QStringList();
            s.DetailDoneList->append(entry.path);
        }
    }
};

class CrawlE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        installJqlite(workDir());
        QSignalSpy firstLoad(form.page(), &QWebEnginePage::loadFinished);
        ASSERT_TRUE(firstLoad.wait(20000)) << "about:blank never finished loading";
        crawlState().resetForTests();
        form.clearCookies();
        QTest::qWait(100);
    }
    void TearDown() override
    {
        ctl.reset();
        form.loadUrl(QStringLiteral("about:blank"));
        crawlState().resetForTests();
        site() = Site{};
    }

    void useSite(const TestSiteOptions& options)
    {
        testSite = std::make_unique<TestSite>(options);
        site() = Site{};
        site().SiteDomain = testSite->domain();
        site().SiteHost = testSite->host();
        site().homeOverride = testSite->homeUrl();
    }

    // What the console's start button does, up to loading the first city page.
    void start(const QStringList& cities, const QString& keyword)
    {
        CrawlState& s = crawlState();
        s.CityQueue = cities;
        s.CrawlKeyword = keyword;
        browser.clearCookies();
        if (s.DetailQueue)
            s.DetailQueue->clear();
        if (s.DetailSeenList)
            s.DetailSeenList->clear();
        s.DetailDoneList = QStringList();
        s.CurrentStep = Step::CityLoading;
        s.LastProgressTick = 0;
        s.LastFetchTick = 0;
        s.CrawlSource = QStringLiteral("美团");
        ASSERT_TRUE(takeNextCity());
        browser.loadUrl(s.CrawlCityUrl);
        ctl = std::make_unique<TOBJMeituan>(CrawlEnv{&browser, &console, &fetcher, &proxy});
    }

    // Ticks until `done` holds (checked after each tick) or the time runs out; returns
    // the ticks run. Records the step each tick began with.
    int tickUntil(const std::function<bool()>& done, int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        int ticks = 0;
        while (t.elapsed() < timeoutMs) {
            QTest::qWait(kTickMs);
            if (clock)
                clock->advance(1000);  // the product's tick, for the watchdog's clock
            stepsSeen.append(crawlState().CurrentStep);
            ctl->process();
            ++ticks;
            if (done())
                return ticks;
        }
        ADD_FAILURE() << "timed out after " << ticks << " ticks at step " << stepCode(crawlState().CurrentStep);
        return ticks;
    }

    // Pages of each list (city and filter) that were requested but leave a gap: a page
    // skipped on the way to a later one.
    QStringList skippedPages() const
    {
        QMap<QString, QSet<int>> pages;
        for (const SiteSearch& s : testSite->searches())
            pages[s.city + QLatin1Char(' ') + s.query].insert(s.page);
        QStringList out;
        for (auto it = pages.cbegin(); it != pages.cend(); ++it)
            for (int p = 1; p < *std::max_element(it->cbegin(), it->cend()); ++p)
                if (!it->contains(p))
                    out << it.key() + QStringLiteral(" page ") + QString::number(p);
        return out;
    }

    static QSet<QString> queued()
    {
        const auto& q = crawlState().DetailQueue;
        if (!q)
            return {};
        const QStringList paths = detailPaths(*q);
        return QSet<QString>(paths.cbegin(), paths.cend());
    }

    RecordingConsole console;
    TForm1 form{&console};
    RecordingBrowser browser{&form};
    InstantFetcher fetcher;
    FakeProxy proxy;
    std::unique_ptr<TestSite> testSite;
    std::unique_ptr<TOBJMeituan> ctl;
    std::unique_ptr<ManualTickClock> clock;  // set: each tick is 1000 ms for the watchdog
    QList<Step> stepsSeen;
};

TEST_F(CrawlE2E, SmallCityPagesThroughItsListToTheEnd)
{
    useSite({});
    start({QStringLiteral("zhoushan@舟山")}, QStringLiteral("火锅"));
    tickUntil([] { return crawlState().CurrentStep == Step::CityFinished; }, 60000);

    // Paths as the crawler stores them (some links carry a query).
    const QSet<QString> expected = testSite->reachablePaths(QStringLiteral("zhoushan"));
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(queued(), expected);
    EXPECT_EQ(crawlState().DetailQueue->size(), expected.size());  // no path twice
    EXPECT_TRUE(stepsSeen.contains(Step::CollectLinks));
    EXPECT_TRUE(stepsSeen.contains(Step::NextPage));
    EXPECT_FALSE(stepsSeen.contains(Step::ChooseFilterTag));
    EXPECT_EQ(console.stopCount, 0);  // the queue still waits for its fetches
    const QList<SiteSearch> searches = testSite->searches();
    ASSERT_FALSE(searches.isEmpty());
    EXPECT_EQ(searches.first().keyword, QStringLiteral("火锅"));
}

TEST_F(CrawlE2E, CappedCityFilterWalkGathersExactlyTheReachablePaths)
{
    TestSiteOptions options;
    options.pageSize = 4;
    useSite(options);
    start({QStringLiteral("bj@北京")}, QStringLiteral("火锅"));
    const int ticks = tickUntil([] { return crawlState().CurrentStep == Step::CityFinished; }, 400000);

    const QSet<QString> reachable = testSite->reachablePaths(QStringLiteral("bj"));
    const QSet<QString> got = queued();
    std::cout << "[ measure ] capped city walk: " << ticks << " ticks of " << kTickMs << " ms, " << got.size()
              << " detail paths gathered, " << reachable.size() << " reachable, "
              << (got & reachable).size() << " in common" << std::endl;
    EXPECT_EQ(got - reachable, QSet<QString>());
    EXPECT_EQ(reachable - got, QSet<QString>());
    EXPECT_TRUE(stepsSeen.contains(Step::ChooseFilterTag));
    EXPECT_TRUE(stepsSeen.contains(Step::ChoosePopoverTag));
    EXPECT_TRUE(stepsSeen.contains(Step::SubTagsUsedUp));
    EXPECT_TRUE(stepsSeen.contains(Step::ExpandedGroup));
    EXPECT_GE(crawlState().FilterTagIndex, 6);  // every tag of the bar from index 2 tried
}

TEST_F(CrawlE2E, ErrorPageClearsCookiesReloadsAndRecovers)
{
    useSite({});
    testSite->setErrorAfterSearches(1);
    const QString city = testSite->cityUrl(QStringLiteral("zhoushan"));

    // The visitor has used up its searches, and clearing cookies does not help yet.
    browser.passClears = false;
    start({QStringLiteral("zhoushan@舟山")}, QStringLiteral("火锅"));
    QSignalSpy loaded(form.page(), &QWebEnginePage::loadFinished);
    ASSERT_TRUE(loaded.wait(20000));
    form.loadUrl(testSite->cityUrl(QStringLiteral("zhoushan")) + QStringLiteral("s/x/"));
    ASSERT_TRUE(loaded.wait(20000));
    crawlState().CurrentStep = Step::CityLoading;
    browser.loadUrl(city);

    tickUntil([this] { return proxy.calls.contains(true); }, 60000);
    EXPECT_TRUE(stepsSeen.contains(Step::SiteErrorPage));
    EXPECT_GE(browser.clears, 4);                  // start, two tries, the recovery
    EXPECT_GE(browser.loads.count(city), 4);       // start, two reloads, the recovery
    EXPECT_TRUE(console.logLines.contains(QStringLiteral("Form1 ClearCookies2")));
    EXPECT_EQ(crawlState().ClearCookieTries, 0);

    // With the cookies really cleared the next page starts a fresh session.
    browser.passClears = true;
    tickUntil([] { return crawlState().CurrentStep == Step::CityFinished; }, 90000);
    EXPECT_EQ(queued(), testSite->reachablePaths(QStringLiteral("zhoushan")));
}

TEST_F(CrawlE2E, TwoCitiesHandOverAndTheCrawlEndsByItself)
{
    useSite({});
    fetcher.finish = true;
    start({QStringLiteral("lijiang@丽江"), QStringLiteral("zhoushan@舟山")}, QStringLiteral("火锅"));
    tickUntil([this] { return console.stopCount > 0; }, 90000);

    EXPECT_EQ(console.stopCount, 1);
    EXPECT_EQ(console.logLines.count(QStringLiteral("16completedQuery111")), 2);
    EXPECT_TRUE(console.logLines.contains(QStringLiteral("changed to 舟山 火锅")));
    EXPECT_EQ(console.status, QStringLiteral("正在采集 舟山 火锅"));
    const QSet<QString> both = testSite->reachablePaths(QStringLiteral("lijiang"))
                             | testSite->reachablePaths(QStringLiteral("zhoushan"));
    const QSet<QString> fetched(fetcher.starts.cbegin(), fetcher.starts.cend());
    EXPECT_EQ(fetched - QSet<QString>{site().SiteHomeUrl()}, both);
    QSet<QString> cities;
    for (const SiteSearch& s : testSite->searches())
        cities.insert(s.city);
    EXPECT_EQ(cities, QSet<QString>({QStringLiteral("lijiang"), QStringLiteral("zhoushan")}));
}

TEST_F(CrawlE2E, CityCodeInCapitalsIsCrawled)
{
    useSite({});
    start({QStringLiteral("LiJiang@丽江")}, QStringLiteral("火锅"));
    EXPECT_EQ(crawlState().CrawlCityUrl, testSite->cityUrl(QStringLiteral("lijiang")));
    tickUntil([] { return crawlState().CurrentStep == Step::CityFinished; }, 60000);
    EXPECT_EQ(queued(), testSite->reachablePaths(QStringLiteral("lijiang")));
    EXPECT_FALSE(console.sysLines.contains(QStringLiteral("正在尝试重新打开")));
}

TEST_F(CrawlE2E, SiteScriptsThatAssignAppDoNotCutTheBridge)
{
    useSite({});
    testSite->setPagesAssignApp(true);
    start({QStringLiteral("zhoushan@舟山")}, QStringLiteral("火锅"));
    tickUntil([] { return crawlState().CurrentStep == Step::CityFinished; }, 60000);
    EXPECT_EQ(queued(), testSite->reachablePaths(QStringLiteral("zhoushan")));
}

// The site's scripts define tag, xlen and nxt (and assign app) on every city and result
// page: the whole filter walk of a capped city still gathers every reachable path.
TEST_F(CrawlE2E, SiteGlobalsNamedLikeTheScriptsVariablesDoNotStopTheWalk)
{
    TestSiteOptions options;
    options.pageSize = 4;
    useSite(options);
    testSite->setPagesDefineGlobals(true);
    start({QStringLiteral("bj@北京")}, QStringLiteral("火锅"));
    tickUntil([] { return crawlState().CurrentStep == Step::CityFinished; }, 400000);
    EXPECT_EQ(queued(), testSite->reachablePaths(QStringLiteral("bj")));
    EXPECT_TRUE(stepsSeen.contains(Step::ChoosePopoverTag));
    EXPECT_TRUE(stepsSeen.contains(Step::ExpandedGroup));
}

// Result and list pages slower than a tick: every page is read once it has loaded, none
// is read twice for the next one and none is skipped.
TEST_F(CrawlE2E, SlowResultPagesAreWaitedForAndNoneIsSkipped)
{
    struct Case {
        int delayMs;
        const char* city;
        int pageSize;
        bool tagWalk;
    };
    for (const Case& c : {Case{3000, "xm", 15, false}, Case{1500, "bj", 4, true}}) {
        SCOPED_TRACE(c.delayMs);
        TestSiteOptions options;
        options.pageSize = c.pageSize;
        useSite(options);
        testSite->setResultDelay(c.delayMs);
        const qint64 waitsBefore = crawlState().SlowPageWaitTicks;
        start({QStringLiteral("%1@城").arg(QLatin1String(c.city))}, QStringLiteral("火锅"));
        const int ticks = tickUntil([] { return crawlState().CurrentStep == Step::CityFinished; }, 400000);
        const qint64 waits = crawlState().SlowPageWaitTicks - waitsBefore;
        std::cout << "[ measure ] " << c.city << " with " << c.delayMs << " ms pages: " << ticks << " ticks of "
                  << kTickMs << " ms, " << waits << " waited" << std::endl;
        EXPECT_EQ(queued(), testSite->reachablePaths(QString::fromLatin1(c.city)));
        EXPECT_EQ(skippedPages(), QStringList());
        EXPECT_GT(waits, 0);
        EXPECT_EQ(stepsSeen.contains(Step::ChooseFilterTag), c.tagWalk);
        EXPECT_FALSE(console.logLines.contains(QStringLiteral("reloadShouye and ClearCookies")));
        ctl.reset();
        stepsSeen.clear();
        crawlState().DetailQueue.reset();
    }
}

// Selected tag-empty tags that keep tag-empty (and, as the default site does, ones that
// toggle off): the walk reaches every tag and ends by itself, the watchdog never helps.
TEST_F(CrawlE2E, TagEmptyTagsThatStayTagEmptyAreWalkedOnce)
{
    for (const bool sticky : {true, false}) {
        SCOPED_TRACE(sticky ? "tags stay tag-empty" : "tags toggle off");
        TestSiteOptions options;
        options.pageSize = 4;
        options.emptyTagInWalk = true;
        useSite(options);
        testSite->setStickyEmptyTags(sticky);
        start({QStringLiteral("bj@北京")}, QStringLiteral("火锅"));
        tickUntil([] { return crawlState().CurrentStep == Step::CityFinished; }, 400000);

        EXPECT_EQ(queued(), testSite->reachablePaths(QStringLiteral("bj")));
        EXPECT_GE(crawlState().FilterTagIndex, 6);  // past the last tag of the bar
        EXPECT_TRUE(stepsSeen.contains(Step::ExpandedGroup));
        EXPECT_EQ(stepsSeen.contains(Step::NextFilterTag), sticky);
        int tagListFirstPages = 0;
        for (const SiteSearch& s : testSite->searches())
            tagListFirstPages += s.query == QStringLiteral("?cat=4") && s.page == 1;
        EXPECT_EQ(tagListFirstPages, 1);
        EXPECT_FALSE(console.logLines.contains(QStringLiteral("reloadShouye and ClearCookies")));
        EXPECT_FALSE(console.logLines.contains(QStringLiteral("completedQuery222")));
        ctl.reset();
        stepsSeen.clear();
        console.logLines.clear();
        crawlState().DetailQueue.reset();
    }
}

// A first city whose page never loads: reloads, recoveries, and two minutes (of the
// product's ticks) after the start the crawl moves on; the next city is crawled under
// its own name, and the crawl ends by itself.
TEST_F(CrawlE2E, FirstCityThatNeverLoadsIsLeftAndTheNextOneCrawled)
{
    useSite({});
    testSite->setCityFault(QStringLiteral("xm"), CityFault::Hang, 3000);
    clock = std::make_unique<ManualTickClock>(50000);
    fetcher.finish = true;
    start({QStringLiteral("xm@厦门"), QStringLiteral("lijiang@丽江")}, QStringLiteral("火锅"));
    const int ticks = tickUntil([this] { return console.stopCount > 0; }, 240000);
    std::cout << "[ measure ] first city never loads: " << ticks << " ticks" << std::endl;

    EXPECT_TRUE(console.logLines.contains(QStringLiteral("completedQuery222")));
    EXPECT_TRUE(console.logLines.contains(QStringLiteral("changed to 丽江 火锅")));
    EXPECT_GE(proxy.calls.count(true), 3);  // the recoveries of the broken city
    const QSet<QString> fetched(fetcher.starts.cbegin(), fetcher.starts.cend());
    EXPECT_EQ(fetched - QSet<QString>{site().SiteHomeUrl()}, testSite->reachablePaths(QStringLiteral("lijiang")));
    for (const SiteSearch& s : testSite->searches())
        EXPECT_EQ(s.city, QStringLiteral("lijiang"));
    clock.reset();
}

TEST_F(CrawlE2E, KeywordWithQuoteAndBackslashStillSearches)
{
    useSite({});
    const QString keyword = QStringLiteral(R"(5" 火锅\店)");
    start({QStringLiteral("lijiang@丽江")}, keyword);
    tickUntil([] { return crawlState().CurrentStep == Step::CityFinished; }, 60000);

    const QList<SiteSearch> searches = testSite->searches();
    ASSERT_FALSE(searches.isEmpty());
    EXPECT_EQ(searches.first().keyword, keyword);
    EXPECT_EQ(queued(), testSite->reachablePaths(QStringLiteral("lijiang")));
}

} // namespace
