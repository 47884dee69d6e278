// Keeping an unfinished crawl in dwz.db and continuing it: the keeper's tables beside
// the store's (an older store keeps working), the session's recorder keeping the crawl as
// it changes, and resume() walking the city in progress again without fetching a path
// the first run finished.
#include "crawlfakes.h"
#include "crawler/fetchbook.h"
#include "crawler/linkintake.h"
#include "records/sqlconn.h"
#include "records/store.h"
#include "session/crawlsession.h"
#include "session/resumerecorder.h"
#include "session/runreportcollector.h"
#include "session/sqlitecrawlkeeper.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace qu;
using namespace qu::test;

namespace {

QString freshFile(const char* name)
{
    const QString path = QDir(test::workDir()).absoluteFilePath(QString::fromUtf8(name));
    QFile::remove(path);
    return path;
}

DetailEntry entry(const char* path, const char* city)
{
    return DetailEntry{QString::fromUtf8(path), QString::fromUtf8(city), QStringLiteral("火锅")};
}

TEST(SqliteCrawlKeeper, KeepsUpdatesAndForgetsACrawlBesideTheStoresRows)
{
    const QString path = freshFile("keeper.db");
    DBconn store(path);
    store.initDB();
    MerchantRecord row;
    row.title = QStringLiteral("老店");
    row.mobile = QStringLiteral("13800000001");
    row.url = QStringLiteral("https://www.localhost:9/deal/0");
    ASSERT_TRUE(store.addRecord(row));

    SqliteCrawlKeeper keeper(path);
    EXPECT_FALSE(keeper.load().has_value());  // a store of an earlier version: nothing kept
    keeper.update(KeptChanges{QStringLiteral("bj@北京"), QStringList{}, {entry("deal/1", "北京")}, {}});
    EXPECT_FALSE(keeper.load().has_value());  // updates without a kept crawl change nothing

    KeptCrawl k;
    k.keyword = QStringLiteral("火锅");
    k.dropLandlineOnly = true;
    k.cityQueue = {QStringLiteral("bj@北京"), QStringLiteral("sh@上海"), QStringLiteral("odd@名字\"带引号")};
    k.started = QDateTime::fromString(QStringLiteral("2026-03-01T09:00:00"), Qt::ISODate);
    keeper.begin(k);

    KeptChanges c;
    c.cityInProgress = QStringLiteral("bj@北京");
    c.cityQueue = QStringList{QStringLiteral("sh@上海"), QStringLiteral("odd@名字\"带引号")};
    c.gathered = {entry("deal/1", "北京"), entry("deal/2", "北京"), entry("deal/3", "北京")};
    c.finished = {QStringLiteral("deal/2")};
    keeper.update(c);
    // A path gathered again for another city keeps its first; a finished path that was
    // never kept as gathered is kept as finished.
    keeper.update(KeptChanges{std::nullopt, std::nullopt, {entry("deal/1", "上海")},
                              {QStringLiteral("deal/3"), QStringLiteral("deal/9")}});

    const std::optional<KeptCrawl> kept = keeper.load();
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->keyword, QStringLiteral("火锅"));
    EXPECT_FALSE(kept->dropNoContact);
    EXPECT_TRUE(kept->dropLandlineOnly);
    EXPECT_EQ(kept->cityInProgress, QStringLiteral("bj@北京"));
    EXPECT_EQ(kept->cityQueue, *c.cityQueue);
    EXPECT_EQ(kept->unfinished, DetailList{entry("deal/1", "北京")});
    EXPECT_EQ(kept->finished, QStringList({QStringLiteral("deal/2"), QStringLiteral("deal/3"), QStringLiteral("deal/9")}));
    EXPECT_EQ(kept->started, k.started);
    EXPECT_EQ(kept->citiesToWalk(), QStringList({QStringLiteral("bj@北京"), QStringLiteral("sh@上海"),
                                                 QStringLiteral("odd@名字\"带引号")}));
    EXPECT_EQ(kept->cityNames(2), QStringLiteral("北京、上海 等 3 个城市"));

    // A new crawl replaces the kept one.
    KeptCrawl other;
    other.keyword = QStringLiteral("烧烤");
    other.cityQueue = {QStringLiteral("xm@厦门")};
    keeper.begin(other);
    EXPECT_EQ(keeper.load()->keyword, QStringLiteral("烧烤"));
    EXPECT_TRUE(keeper.load()->unfinished.isEmpty());
    EXPECT_TRUE(keeper.load()->finished.isEmpty());

    keeper.discard();
    EXPECT_FALSE(keeper.load().has_value());
    // The store's rows and tables are untouched throughout.
    EXPECT_EQ(store.getTotalCountDitudata(), 1);
    store.initDB();
    EXPECT_EQ(store.readRows(0, 10).front().title, QStringLiteral("老店"));
}

class ResumeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        crawlState().resetForTests();
        site() = Site{};
        site().SiteDomain = QStringLiteral("localhost:9");
        site().SiteHost = QStringLiteral("www.localhost:9");
        storePath = freshFile("resume.db");
        open();
    }
    void TearDown() override
    {
        session.reset();
        crawlState().resetForTests();
        site() = Site{};
    }
    // A session as a new process would have it (the crawl state of the old one is gone).
    void open()
    {
        session.reset();
        crawlState().resetForTests();
        fetcher.starts.clear();
        fetcher.entries.clear();
        browser.events.clear();
        session = std::make_unique<CrawlSession>(storePath);
        session->wire(CrawlEnv{&browser, nullptr, &fetcher, &proxy}, nullptr);
        ASSERT_TRUE(session->openStore());
        env = CrawlEnv{&browser, session.get(), &fetcher, &proxy};
    }
    void start(const QStringList& cities, bool noContact = false)
    {
        CrawlSettings s;
        s.cities = cities;
        s.keyword = QStringLiteral("火锅");
        s.dropNoContact = noContact;
        session->setSettings(s);
        ASSERT_EQ(session->start(), CrawlSession::StartResult::Started);
    }
    void gather(const QStringList& paths)
    {
        for (const QString& p : paths)
            ASSERT_TRUE(takeDetailLink(QStringLiteral("https://www.localhost:9/") + p));
    }
    void deliver(const QString& path)
    {
        for (const DetailEntry& e : *crawlState().DetailQueue) {
            if (e.path != path)
                continue;
            handOverFetch(env,
                          FetchResult{e.path, QStringLiteral("店 ") + path, QStringLiteral("路1号"),
                                      QStringLiteral("13800000%1").arg(path.section('/', 1).toInt(), 3, 10, QChar('0')),
                                      e.city, e.keyword},
                          QString());
            return;
        }
        ADD_FAILURE() << "not queued: " << path.toStdString();
    }
    std::optional<KeptCrawl> kept()
    {
        session->resumeRecorder().flush();
        return session->keeper().load();
    }

    ManualTickClock clock{10'000'000};
    FakeBrowser browser;
    FakeFetcher fetcher;
    FakeProxy proxy;
    QString storePath;
    std::unique_ptr<CrawlSession> session;
    CrawlEnv env;
};

// The crawl is kept as it goes: the city in progress, the queue after it, the paths.
TEST_F(ResumeTest, TheCrawlIsKeptAsItChanges)
{
    start({QStringLiteral("xm@厦门"), QStringLiteral("bj@北京"), QStringLiteral("sh@上海")}, true);
    std::optional<KeptCrawl> k = kept();
    ASSERT_TRUE(k.has_value());
    EXPECT_EQ(k->keyword, QStringLiteral("火锅"));
    EXPECT_TRUE(k->dropNoContact);
    EXPECT_EQ(k->cityInProgress, QStringLiteral("xm@厦门"));
    EXPECT_EQ(k->cityQueue, QStringList({QStringLiteral("bj@北京"), QStringLiteral("sh@上海")}));

    gather({QStringLiteral("deal/1"), QStringLiteral("deal/2")});
    deliver(QStringLiteral("deal/1"));
    // Written once control returns to the event loop, not later.
    QCoreApplication::processEvents();
    k = session->keeper().load();
    EXPECT_EQ(k->unfinished, DetailList{entry("deal/2", "厦门")});
    EXPECT_EQ(k->finished, QStringList{QStringLiteral("deal/1")});

    // A hand-over moves the city in progress on.
    crawlState().CurrentStep = Step::CityFinished;
    crawlState().DetailQueue->clear();
    session->tick();
    k = kept();
    EXPECT_EQ(k->cityInProgress, QStringLiteral("bj@北京"));
    EXPECT_EQ(k->cityQueue, QStringList{QStringLiteral("sh@上海")});
    EXPECT_EQ(k->unfinished.size(), 1);  // deal/2 was never fetched

    // The user's stop keeps it; a crawl that walked every city forgets it.
    session->stop();
    EXPECT_TRUE(kept().has_value());
    start({QStringLiteral("gz@广州")});
    EXPECT_EQ(kept()->citiesToWalk(), QStringList{QStringLiteral("gz@广州")});  // replaced
    crawlState().CurrentStep = Step::CityFinished;
    session->tick();
    ASSERT_FALSE(session->collecting());
    EXPECT_FALSE(kept().has_value());
}

// A crawl killed in its first city continues there: the city is walked again from its
// first page, the paths the first run finished are not fetched again, its unfinished
// paths are, and no row is stored twice.
TEST_F(ResumeTest, ResumeWalksTheCityAgainAndFetchesOnlyWhatIsLeft)
{
    start({QStringLiteral("xm@厦门"), QStringLiteral("bj@北京")});
    gather({QStringLiteral("deal/1"), QStringLiteral("deal/2"), QStringLiteral("deal/3")});
    deliver(QStringLiteral("deal/1"));
    deliver(QStringLiteral("deal/2"));
    QCoreApplication::processEvents();
    const qint64 storedBefore = session->store().getTotalCountDitudata();
    ASSERT_EQ(storedBefore, 2);

    open();  // the process was killed: a new one starts
    const std::optional<KeptCrawl> k = session->keeper().load();
    ASSERT_TRUE(k.has_value());
    QStringList starts;
    QObject::connect(session.get(), &CrawlSession::crawlStarted,
                     [&starts](const QString& keyword, bool resumed) { starts << keyword + (resumed ? " resumed" : ""); });
    ASSERT_EQ(session->resume(*k), CrawlSession::StartResult::Started);
    EXPECT_EQ(starts, QStringList{QStringLiteral("火锅 resumed")});
    EXPECT_EQ(browser.loads(), QStringList{QStringLiteral("http://xm.localhost:9/")});
    EXPECT_EQ(crawlState().CrawlCityName, QStringLiteral("厦门"));
    EXPECT_EQ(*crawlState().CityQueue, QStringList{QStringLiteral("bj@北京")});
    EXPECT_EQ(session->settings().keyword, QStringLiteral("火锅"));

    // The walk reports the city's links again, and one more.
    gather({QStringLiteral("deal/1"), QStringLiteral("deal/2"), QStringLiteral("deal/3"), QStringLiteral("deal/4")});
    EXPECT_EQ(detailPaths(*crawlState().DetailQueue),
              QStringList({QStringLiteral("deal/3"), QStringLiteral("deal/1"), QStringLiteral("deal/2"),
                           QStringLiteral("deal/4")}));  // deal/3 once: it was queued from the kept crawl
    crawlState().CurrentStep = Step::CollectLinks;
    for (int i = 0; i < 8; ++i)
        session->tick();
    QStringList fetched = fetcher.starts;
    fetched.removeDuplicates();
    EXPECT_EQ(fetched, QStringList({QStringLiteral("deal/3"), QStringLiteral("deal/4")}));
    deliver(QStringLiteral("deal/3"));
    deliver(QStringLiteral("deal/4"));
    EXPECT_EQ(session->store().getTotalCountDitudata(), 4);

    // The report of the continued crawl counts the kept path and the ones already done.
    const CityReport& xm = session->report().report().cities().first();
    EXPECT_EQ(xm.linksCarried, 1);
    EXPECT_EQ(xm.linksKnown, 2);
    EXPECT_EQ(xm.unfinished, 0);
    session->stop();
}

// A path finished in an earlier city and reported again in the city walked after a resume
// is pruned unfetched too; a kept path of a city not walked again is still fetched and
// stored under its own city.
TEST_F(ResumeTest, KeptPathsOfAFinishedCityAreFetchedUnderTheirOwnCity)
{
    start({QStringLiteral("xm@厦门"), QStringLiteral("bj@北京")});
    gather({QStringLiteral("deal/1"), QStringLiteral("deal/2")});
    deliver(QStringLiteral("deal/1"));
    crawlState().CurrentStep = Step::CollectLinks;
    crawlState().LastProgressTick = clock.now();
    clock.advance(600001);
    session->tick();  // no progress: 北京 starts with deal/2 still queued
    ASSERT_EQ(crawlState().CrawlCityName, QStringLiteral("北京"));
    session->stop();

    open();
    ASSERT_EQ(session->resume(*session->keeper().load()), CrawlSession::StartResult::Started);
    EXPECT_EQ(crawlState().CrawlCityName, QStringLiteral("北京"));
    EXPECT_TRUE(crawlState().CityQueue->isEmpty());
    gather({QStringLiteral("deal/1")});  // also listed in 北京
    deliver(QStringLiteral("deal/2"));
    crawlState().CurrentStep = Step::CollectLinks;
    for (int i = 0; i < 4; ++i)
        session->tick();
    EXPECT_FALSE(fetcher.starts.contains(QStringLiteral("deal/1")));
    const auto rows = session->store().readRows(0, 10);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].city, QStringLiteral("厦门"));
    EXPECT_EQ(session->report().report().cities().first().name, QStringLiteral("厦门"));
    EXPECT_TRUE(session->report().report().cities().first().carriedOver);
    session->stop();
}

// A keeper that fails does not stop the crawl; it is reported once and its changes are
// written with the next one that succeeds.
TEST_F(ResumeTest, AFailingKeeperIsReportedOnceAndCatchesUp)
{
    class FlakyKeeper : public CrawlKeeper {
    public:
        bool broken = true;
        KeptChanges written;
        std::optional<KeptCrawl> load() override { return std::nullopt; }
        void begin(const KeptCrawl&) override {}
        void update(const KeptChanges& c) override
        {
            if (broken)
                throw StoreError("disk full");
            written.gathered << c.gathered;
            written.finished << c.finished;
        }
        void discard() override {}
    };
    auto owned = std::make_unique<FlakyKeeper>();
    FlakyKeeper* keeper = owned.get();
    session->setKeeper(std::move(owned));
    QStringList failures;
    QObject::connect(&session->resumeRecorder(), &ResumeRecorder::failed,
                     [&failures](const QString& m) { failures << m; });
    start({QStringLiteral("xm@厦门")});
    gather({QStringLiteral("deal/1")});
    session->resumeRecorder().flush();
    gather({QStringLiteral("deal/2")});
    session->resumeRecorder().flush();
    EXPECT_EQ(failures, QStringList{QStringLiteral("disk full")});
    keeper->broken = false;
    deliver(QStringLiteral("deal/1"));
    session->resumeRecorder().flush();
    EXPECT_EQ(detailPaths(keeper->written.gathered), QStringList({QStringLiteral("deal/1"), QStringLiteral("deal/2")}));
    EXPECT_EQ(keeper->written.finished, QStringList{QStringLiteral("deal/1")});
    EXPECT_TRUE(session->collecting());
    session->stop();
}

} // namespace
