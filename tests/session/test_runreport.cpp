// The run report: what each city got and missed, and whether a user can take it as
// complete. First the report on its own (plain calls), then as the session's collector
// fills it from a crawl driven with fakes.
#include "crawlfakes.h"
#include "crawler/fetchbook.h"
#include "crawler/linkintake.h"
#include "session/crawlsession.h"
#include "session/proxyhealth.h"
#include "session/runreportcollector.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace qu;
using namespace qu::test;

namespace {

// Builds a link entry from UTF-8 literals: its path, the city it was gathered for, and its
// keyword.
DetailEntry at(const char* path, const char* city, const char* keyword = "火锅")
{
    return DetailEntry{QString::fromUtf8(path), QString::fromUtf8(city), QString::fromUtf8(keyword)};
}

// Both helpers index the per-city count arrays by the enum's integer value, so the arrays follow
// the enum order.
int fetches(const CityReport& c, FetchOutcome o) { return c.fetches[static_cast<int>(o)]; }
int drops(const CityReport& c, RowDrop d) { return c.drops[static_cast<int>(d)]; }

// Two cities: 北京 ends by the no-progress rule with links still queued; 上海's walk
// finishes. 北京's links are fetched while 上海 is walked and still count for 北京.
TEST(RunReport, CountsGoToTheCityTheLinkWasGatheredFor)
{
    RunReport r;
    // As the continued-crawl test's "resumed" check shows, the last flag marks a continued crawl;
    // the two before it are filter settings.
    r.crawlStarted(QStringLiteral("火锅"), true, false, false);
    // Arguments are code, name, keyword and detail proxy; the empty proxy is the first entry of
    // detailProxies and appears as "direct" in JSON.
    r.cityStarted(QStringLiteral("bj"), QStringLiteral("北京"), QStringLiteral("火锅"), QString());
    r.resultPage();
    r.listPage();
    r.listPage();
    for (const char* p : {"deal/1", "deal/2", "deal/3", "deal/4"})
        r.linkGathered(at(p, "北京"));
    r.fetched(at("deal/1", "北京"), FetchOutcome::Ok);
    r.rowAccepted(QStringLiteral("北京"), QStringLiteral("火锅"));
    // A link counts as ended only through pathFinished; gathered links that never get one are
    // counted in unfinished.
    r.pathFinished(QStringLiteral("deal/1"));
    // deal/2 is blocked first and succeeds later, and both fetches count, so 北京 ends with two Ok
    // fetches: deal/1 and deal/2.
    r.fetched(at("deal/2", "北京"), FetchOutcome::Blocked);
    r.cookieRefresh();
    // false switches the detail fetcher's proxy; true, in the JSON test, switches the browser's.
    r.proxySwitch(false, QStringLiteral("192.0.2.1:80"));
    // 北京 ends with deal/2 to deal/4 still open; they end later, so unfinished ends at 0.
    r.cityEnded(CityEnd::NoProgress);

    r.cityStarted(QStringLiteral("sh"), QStringLiteral("上海"), QStringLiteral("火锅"), QStringLiteral("192.0.2.1:80"));
    r.resultPage();
    r.linkGathered(at("deal/9", "上海"));
    r.linkGathered(at("deal/1", "上海"));  // fetched for 北京 already: pruned unfetched
    r.fetched(at("deal/2", "北京"), FetchOutcome::Ok);
    r.rowDropped(QStringLiteral("北京"), QStringLiteral("火锅"), RowDrop::NoContact);
    r.pathFinished(QStringLiteral("deal/2"));
    r.fetched(at("deal/3", "北京"), FetchOutcome::NotFound);
    r.pathFinished(QStringLiteral("deal/3"));
    // A timeout and then a network error on the same link count as two fetches, but only one
    // abandoned link.
    r.fetched(at("deal/4", "北京"), FetchOutcome::Timeout);
    r.fetched(at("deal/4", "北京"), FetchOutcome::NetworkError);
    r.pathFinished(QStringLiteral("deal/4"));  // given up by the prefix rule
    r.fetched(at("deal/9", "上海"), FetchOutcome::Ok);
    r.rowDropped(QStringLiteral("上海"), QStringLiteral("火锅"), RowDrop::InStore);
    r.pathFinished(QStringLiteral("deal/9"));
    r.cityEnded(CityEnd::Finished);
    r.crawlStopped();

    ASSERT_EQ(r.cities().size(), 2);
    const CityReport& bj = r.cities()[0];
    EXPECT_EQ(bj.resultPages, 1);
    EXPECT_EQ(bj.listPages, 2);
    EXPECT_EQ(bj.linksGathered, 4);
    // 北京's fetches add up to 6: two Ok, one each of blocked, not found, timeout and network error.
    EXPECT_EQ(fetches(bj, FetchOutcome::Ok), 2);
    EXPECT_EQ(fetches(bj, FetchOutcome::Blocked), 1);
    EXPECT_EQ(fetches(bj, FetchOutcome::NotFound), 1);
    EXPECT_EQ(fetches(bj, FetchOutcome::Timeout), 1);
    EXPECT_EQ(fetches(bj, FetchOutcome::NetworkError), 1);
    EXPECT_EQ(bj.rowsAccepted, 1);
    EXPECT_EQ(drops(bj, RowDrop::NoContact), 1);
    EXPECT_EQ(bj.unfinished, 0);
    EXPECT_EQ(bj.abandoned, 1);  // deal/4; the 404 is not counted as given up
    EXPECT_EQ(bj.cookieRefreshes, 1);
    EXPECT_EQ(bj.proxySwitches, 1);
    // Starts with the empty direct proxy, then the proxy switched to during the city.
    EXPECT_EQ(bj.detailProxies, QStringList({QString(), QStringLiteral("192.0.2.1:80")}));
    EXPECT_FALSE(bj.complete());
    EXPECT_EQ(bj.verdict(), QStringLiteral("不完整：无进展转下一城市；1 条链接失败放弃"));

    const CityReport& sh = r.cities()[1];
    // deal/1 counts as gathered for 上海, and also in linksKnown, because 北京 had fetched it already.
    EXPECT_EQ(sh.linksGathered, 2);
    EXPECT_EQ(sh.linksKnown, 1);
    EXPECT_EQ(sh.unfinished, 0);
    EXPECT_EQ(drops(sh, RowDrop::InStore), 1);
    EXPECT_TRUE(sh.complete());
    EXPECT_EQ(sh.verdict(), QStringLiteral("完整"));

    const CityReport sum = r.totals();
    // 4 + 2 links; 6 + 1 fetches, 上海 having one Ok; one dropped row per city.
    EXPECT_EQ(sum.linksGathered, 6);
    EXPECT_EQ(sum.fetchesTotal(), 7);
    EXPECT_EQ(sum.dropsTotal(), 2);
}

// Whatever the walk says, a city is complete only when every link it gathered ended.
TEST(RunReport, VerdictsACityCannotBeMistakenForComplete)
{
    struct Case {
        // An empty end means cityEnded is never called and the city is still running.
        std::optional<CityEnd> end;
        bool fetchAll;
        QString verdict;
    };
    const Case cases[] = {
        {CityEnd::Finished, true, QStringLiteral("完整")},
        {CityEnd::Finished, false, QStringLiteral("不完整：1 条链接未采集")},
        {CityEnd::Stopped, true, QStringLiteral("不完整：已停止")},
        {CityEnd::GaveUp, true, QStringLiteral("不完整：恢复中放弃")},
        {CityEnd::NoProgress, false, QStringLiteral("不完整：无进展转下一城市；1 条链接未采集")},
        {std::nullopt, false, QStringLiteral("采集中：1 条链接未采集")},
        {std::nullopt, true, QStringLiteral("采集中")},
    };
    for (const Case& c : cases) {
        RunReport r;
        r.crawlStarted(QStringLiteral("k"), false, false, false);
        r.cityStarted(QStringLiteral("a"), QStringLiteral("甲"), QStringLiteral("k"), QString());
        // deal/1 always finishes; deal/2 finishes only when fetchAll is set, otherwise the verdict
        // reports one unfinished link.
        r.linkGathered(at("deal/1", "甲", "k"));
        r.linkGathered(at("deal/2", "甲", "k"));
        r.fetched(at("deal/1", "甲", "k"), FetchOutcome::Ok);
        r.pathFinished(QStringLiteral("deal/1"));
        if (c.fetchAll) {
            r.fetched(at("deal/2", "甲", "k"), FetchOutcome::Ok);
            r.pathFinished(QStringLiteral("deal/2"));
        }
        if (c.end)
            r.cityEnded(*c.end);
        EXPECT_EQ(r.cities()[0].verdict(), c.verdict) << c.verdict.toStdString();
        // complete() is true exactly when the verdict is the complete one.
        EXPECT_EQ(r.cities()[0].complete(), c.verdict == QStringLiteral("完整"));
        // The terminal table marks every city that is not complete.
        const QString line = r.toTable().split('\n')[1];
        EXPECT_EQ(line.startsWith(QStringLiteral("! ")), c.verdict != QStringLiteral("完整")) << line.toStdString();
    }
}

// A continued crawl: kept links of the city it walks again count there once the city
// starts; those of a city it does not walk again get a row of their own.
TEST(RunReport, ContinuedCrawlCarriesKeptLinksOver)
{
    RunReport r;
    // The last flag is set, so the JSON below reports "resumed" as true.
    r.crawlStarted(QStringLiteral("火锅"), false, false, true);
    // Paths finished by the earlier run. deal/1 gathered again later counts as linksKnown rather
    // than as work to do.
    r.seedFinished({QStringLiteral("deal/1")});
    // Kept links plus the cities walked again. 厦门 is not walked again, so it gets its own row at
    // once, not running. 北京's two links wait until 北京 starts.
    r.carryOver({at("deal/5", "厦门"), at("deal/7", "北京"), at("deal/8", "北京")}, {QStringLiteral("北京")});
    ASSERT_EQ(r.cities().size(), 1);
    EXPECT_TRUE(r.cities()[0].carriedOver);
    EXPECT_EQ(r.cities()[0].name, QStringLiteral("厦门"));
    EXPECT_FALSE(r.cities()[0].running());

    r.cityStarted(QStringLiteral("bj"), QStringLiteral("北京"), QStringLiteral("火锅"), QString());
    r.linkGathered(at("deal/1", "北京"));  // fetched by the first run
    // Fetched for 厦门 while 北京 is current, so it counts in the carried-over row.
    r.fetched(at("deal/5", "厦门"), FetchOutcome::Ok);
    r.pathFinished(QStringLiteral("deal/5"));
    r.fetched(at("deal/7", "北京"), FetchOutcome::Ok);
    r.pathFinished(QStringLiteral("deal/7"));
    // deal/8 was carried over but never fetched, so 北京 stays incomplete even though its walk
    // finished.
    r.cityEnded(CityEnd::Finished);

    const CityReport& xm = r.cities()[0];
    EXPECT_EQ(xm.linksCarried, 1);
    EXPECT_EQ(fetches(xm, FetchOutcome::Ok), 1);
    EXPECT_TRUE(xm.complete());
    const CityReport& bj = r.cities()[1];
    EXPECT_EQ(bj.linksCarried, 2);
    EXPECT_EQ(bj.linksKnown, 1);
    EXPECT_EQ(bj.unfinished, 1);  // deal/8
    EXPECT_EQ(bj.verdict(), QStringLiteral("不完整：1 条链接未采集"));

    const QJsonObject json = r.toJson();
    EXPECT_TRUE(json[QStringLiteral("resumed")].toBool());
    const QJsonArray cities = json[QStringLiteral("cities")].toArray();
    EXPECT_EQ(cities[0].toObject()[QStringLiteral("end")].toString(), QStringLiteral("carriedOver"));
    EXPECT_EQ(cities[1].toObject()[QStringLiteral("linksCarriedOver")].toInt(), 2);
}

// The JSON carries every field the README lists; the CSV has a header, a line per city
// and a total, and quotes what needs quoting.
TEST(RunReport, JsonAndCsvForms)
{
    RunReport r;
    // A fixed start time makes the timestamps comparable. The city ends at t0+60 (09:01:00) and
    // the crawl at t0+61.
    const QDateTime t0 = QDateTime::fromString(QStringLiteral("2026-03-01T09:00:00"), Qt::ISODate);
    r.crawlStarted(QStringLiteral("火锅"), true, true, false, t0);
    r.cityStarted(QStringLiteral("bj"), QStringLiteral("北京"), QStringLiteral("火锅"), QString(), t0);
    // The browser proxy (true) and the detail proxy (false) each get their own list, and each list
    // begins with "direct".
    r.proxySwitch(true, QStringLiteral("192.0.2.9:3128"));
    r.proxySwitch(false, QStringLiteral("192.0.2.1:80"));
    r.cityEnded(CityEnd::Finished, t0.addSecs(60));
    r.crawlStopped(t0.addSecs(61));

    const QJsonObject o = r.toJson();
    for (const char* key : {"keyword", "resumed", "filters", "started", "ended", "citiesIncomplete", "cities", "totals"})
        EXPECT_TRUE(o.contains(QLatin1String(key))) << key;
    EXPECT_EQ(o[QStringLiteral("started")].toString(), QStringLiteral("2026-03-01T09:00:00"));
    EXPECT_TRUE(o[QStringLiteral("filters")].toObject()[QStringLiteral("noLandline")].toBool());
    const QJsonObject city = o[QStringLiteral("cities")].toArray()[0].toObject();
    for (const char* key : {"code", "name", "keyword", "started", "ended", "end", "complete", "verdict", "resultPages",
                            "listPages", "linksGathered", "linksAlreadyFetched", "linksCarriedOver", "linksUnfinished",
                            "linksAbandoned", "fetches", "rowsAccepted", "rowsDropped", "storeErrors",
                            "cookieRefreshes", "proxySwitches", "proxies", "carriedOver"})
        EXPECT_TRUE(city.contains(QLatin1String(key))) << key;
    for (const char* key : {"ok", "noName", "blocked", "short", "notFound", "timeout", "networkError"})
        EXPECT_TRUE(city[QStringLiteral("fetches")].toObject().contains(QLatin1String(key))) << key;
    for (const char* key : {"notANumber", "noContact", "landlineOnly", "duplicateInGrid", "duplicateInStore"})
        EXPECT_TRUE(city[QStringLiteral("rowsDropped")].toObject().contains(QLatin1String(key))) << key;
    EXPECT_EQ(city[QStringLiteral("end")].toString(), QStringLiteral("finished"));
    EXPECT_EQ(city[QStringLiteral("ended")].toString(), QStringLiteral("2026-03-01T09:01:00"));
    EXPECT_EQ(city[QStringLiteral("proxies")].toObject()[QStringLiteral("detail")].toArray(),
              QJsonArray({QStringLiteral("direct"), QStringLiteral("192.0.2.1:80")}));
    EXPECT_EQ(city[QStringLiteral("proxies")].toObject()[QStringLiteral("browser")].toArray(),
              QJsonArray({QStringLiteral("direct"), QStringLiteral("192.0.2.9:3128")}));
    EXPECT_EQ(o[QStringLiteral("citiesIncomplete")].toInt(), 0);

    const QByteArray csv = r.toCsv();
    // The CSV begins with the UTF-8 byte order mark; mid(3) strips it before the text is split.
    ASSERT_TRUE(csv.startsWith("\xEF\xBB\xBF"));
    // Rows end in CRLF: the header, one city, and the totals make 3 lines.
    const QStringList lines = QString::fromUtf8(csv.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].split(',').size(), RunReport::columnTitles().size());
    // The city column is the name with the code in parentheses, and times are written as month-day
    // and time.
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("北京 (bj),完整,采集完毕,03-01 09:00:00,03-01 09:01:00,")))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(",直连 192.0.2.1:80 浏览器 192.0.2.9:3128"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("合计,,,"))) << lines[2].toStdString();
}

// ---------------------------------------------------------------------------------------
// The collector and the proxy-health line, fed by a session crawling with fakes.

class CollectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Crawl state and site are process-wide, so each test resets them and points the site at
        // localhost:9 before a session exists.
        crawlState().resetForTests();
        site() = Site{};
        site().SiteDomain = QStringLiteral("localhost:9");
        site().SiteHost = QStringLiteral("www.localhost:9");
        storePath = QDir(test::workDir()).absoluteFilePath(QStringLiteral("report.db"));
        QFile::remove(storePath);
        session = std::make_unique<CrawlSession>(storePath);
        // Wired first without a session. env then gets the session pointer, because handOverFetch
        // delivers through it.
        session->wire(CrawlEnv{&browser, nullptr, &fetcher, &proxy}, nullptr);
        ASSERT_TRUE(session->openStore());
        env = CrawlEnv{&browser, session.get(), &fetcher, &proxy};
    }
    void TearDown() override
    {
        // The session is destroyed before the shared state is reset, so the next test starts from
        // clean globals.
        session.reset();
        crawlState().resetForTests();
        site() = Site{};
    }
    void start(const QStringList& cities)
    {
        CrawlSettings s;
        // Cities are given as code@name.
        s.cities = cities;
        s.keyword = QStringLiteral("火锅");
        session->setSettings(s);
        ASSERT_EQ(session->start(), CrawlSession::StartResult::Started);
    }
    void deliver(const DetailEntry& e, const QString& title, const QString& phone)
    {
        // Reports the fetch outcome first (NoName when the title is empty), then hands the result
        // to the session with no error message.
        crawlEvents().reportFetch(e, title.isEmpty() ? FetchOutcome::NoName : FetchOutcome::Ok);
        handOverFetch(env, FetchResult{e.path, title, QStringLiteral("路1号"), phone, e.city, e.keyword}, QString());
    }
    void fail(const DetailEntry& e, FetchOutcome outcome, const QString& message)
    {
        crawlEvents().reportFetch(e, outcome);
        // Reports the failure and hands over an empty result carrying the error message.
        handOverFetch(env, FetchResult{e.path, {}, {}, {}, e.city, e.keyword}, message);
    }
    const RunReport& report() { return session->report().report(); }
    static CrawlState& st() { return crawlState(); }

    // Moved by hand; the test sets LastProgressTick from it and advances it past the no-progress
    // limit.
    ManualTickClock clock{10'000'000};
    FakeBrowser browser;
    FakeFetcher fetcher;
    FakeProxy proxy;
    QString storePath;
    std::unique_ptr<CrawlSession> session;
    CrawlEnv env;
};

TEST_F(CollectorTest, ACrawlOfTwoCitiesAsTheReportSeesIt)
{
    QStringList health;
    // Collects every proxy-health text the session emits.
    QObject::connect(&session->proxyHealth(), &ProxyHealth::changed, [&health](const QString& t) { health << t; });
    start({QStringLiteral("bj@北京"), QStringLiteral("sh@上海")});
    emit crawlEvents().resultPageLoaded();
    ASSERT_TRUE(takeDetailLink(QStringLiteral("https://www.localhost:9/deal/1")));
    ASSERT_TRUE(takeDetailLink(QStringLiteral("https://www.localhost:9/deal/2")));
    ASSERT_TRUE(takeDetailLink(QStringLiteral("https://www.localhost:9/deal/3")));
    emit crawlEvents().listPageCollected();
    // A copy, so entries can still be delivered after the session has changed or pruned its queue.
    const DetailList queued = *st().DetailQueue;
    deliver(queued[0], QStringLiteral("店一"), QStringLiteral("13800000001"));
    // Words instead of digits, so the row is dropped as NotANumber and not accepted.
    deliver(queued[1], QStringLiteral("店二"), QStringLiteral("壹叁捌"));  // words, not a number
    fail(queued[2], FetchOutcome::Timeout, QStringLiteral("Read timed out"));
    // The timeout is the only failure since the last switch.
    EXPECT_EQ(session->proxyHealth().failuresSinceSwitch(), 1);
    emit crawlEvents().proxySwitched(false, QStringLiteral("192.0.2.1:80"));
    // The switch resets the failure count to 0 and counts one switch for this run.
    EXPECT_EQ(session->proxyHealth().text(), QStringLiteral("代理：详情 192.0.2.1:80，浏览器 直连 · 切换后失败 0 次 · 本次切换 1 次"));

    // No row for two minutes with almost nothing queued: 北京 is handed over.
    st().CurrentStep = Step::CollectLinks;
    st().LastProgressTick = clock.now();
    // 120001 ms is just over two minutes since the last progress, so the next tick hands 北京 over.
    clock.advance(120001);
    session->tick();
    ASSERT_EQ(st().CrawlCityName, QStringLiteral("上海"));
    // 上海's walk finishes with nothing queued but 北京's deal/3, fetched meanwhile.
    deliver(queued[2], QStringLiteral("店三"), QStringLiteral("13800000003"));
    st().CurrentStep = Step::CityFinished;
    session->tick();  // prunes deal/3
    session->tick();  // the hand-over finds no city left: the crawl ran out
    EXPECT_FALSE(session->collecting());

    const QList<CityReport>& cities = report().cities();
    ASSERT_EQ(cities.size(), 2);
    EXPECT_EQ(cities[0].end, CityEnd::NoProgress);
    EXPECT_EQ(cities[0].resultPages, 1);
    EXPECT_EQ(cities[0].listPages, 1);
    EXPECT_EQ(cities[0].linksGathered, 3);
    EXPECT_EQ(fetches(cities[0], FetchOutcome::Ok), 3);
    EXPECT_EQ(fetches(cities[0], FetchOutcome::Timeout), 1);
    EXPECT_EQ(cities[0].rowsAccepted, 2);
    EXPECT_EQ(drops(cities[0], RowDrop::NotANumber), 1);
    // 0 because deal/3 ended late, even though 北京 still is not complete.
    EXPECT_EQ(cities[0].unfinished, 0);
    EXPECT_EQ(cities[0].proxySwitches, 1);
    EXPECT_FALSE(cities[0].complete());
    EXPECT_EQ(cities[1].end, CityEnd::Finished);
    EXPECT_TRUE(cities[1].complete());
    EXPECT_TRUE(report().ended().isValid());
    EXPECT_FALSE(health.isEmpty());
}

TEST_F(CollectorTest, AStoppedCityIsReportedStopped)
{
    start({QStringLiteral("bj@北京"), QStringLiteral("sh@上海")});
    ASSERT_TRUE(takeDetailLink(QStringLiteral("https://www.localhost:9/deal/1")));
    // Stopping with deal/1 queued and unfetched gives the Stopped end and one unfinished link.
    session->stop();
    ASSERT_EQ(report().cities().size(), 1);
    EXPECT_EQ(report().cities()[0].end, CityEnd::Stopped);
    EXPECT_EQ(report().cities()[0].verdict(), QStringLiteral("不完整：已停止；1 条链接未采集"));
    // The next start is a new report.
    start({});
    ASSERT_EQ(report().cities().size(), 1);
    EXPECT_EQ(report().cities()[0].name, QStringLiteral("上海"));
    session->stop();
}

} // namespace
