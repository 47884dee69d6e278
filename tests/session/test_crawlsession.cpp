// The crawl session without any window: start and stop sequences, the tick, the city
// events, the rows with the city and keyword of their own crawl, the settings it reads.
// Fakes stand in for the browser, the fetch launcher and the proxy pool; the store is a
// real file in the test folder; the watchdog runs on a clock the test advances.
#include "crawlfakes.h"
#include "crawler/crawlstate.h"
#include "crawler/fetchbook.h"
#include "crawler/linkintake.h"
#include "crawler/systemproxy.h"
#include "records/store.h"
#include "session/crawlsession.h"
#include "testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <chrono>
#include <functional>

using namespace qu;
using namespace qu::test;

namespace {

class FakeSystemProxy : public SystemProxy {
public:
    int resets = 0;
    bool setSystemProxy(const QString& host, const QString&, const QString&, bool enable) override
    {
        if (!enable && host.isEmpty())
            ++resets;
        return true;
    }
};

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        crawlState().resetForTests();
        test::installJqlite(test::workDir());
        site() = Site{};
        site().SiteDomain = QStringLiteral("localhost:9");
        site().SiteHost = QStringLiteral("www.localhost:9");
        storePath = QDir(test::workDir()).absoluteFilePath(QStringLiteral("session.db"));
        QFile::remove(storePath);
        session = std::make_unique<CrawlSession>(storePath);
        session->wire(CrawlEnv{&browser, nullptr, &fetcher, &proxy}, &systemProxy);
        record();
        ASSERT_TRUE(session->openStore());
    }
    void TearDown() override
    {
        session.reset();
        crawlState().resetForTests();
        site() = Site{};
    }

    // Every event in order, as one short line each.
    void record()
    {
        CrawlSession* s = session.get();
        QObject::connect(s, &CrawlSession::crawlStarted, [this](const QString& k) { events << "started " + k; });
        QObject::connect(s, &CrawlSession::crawlStopped, [this] { events << QStringLiteral("stopped"); });
        QObject::connect(s, &CrawlSession::cityStarted, [this](const QString& code, const QString& name, const QString& k) {
            events << "city+ " + code + ' ' + name + ' ' + k;
        });
        QObject::connect(s, &CrawlSession::cityEnded,
                         [this](const QString& code, const QString& name) { events << "city- " + code + ' ' + name; });
        QObject::connect(s, &CrawlSession::statusLine, [this](const QString& t) { status = t; });
        QObject::connect(s, &CrawlSession::statusLine2, [this](const QString& t) { status2 = t; });
        QObject::connect(s, &CrawlSession::runLogLine, [this](const QString& t) { runLog << t; });
        QObject::connect(s, &CrawlSession::rowAccepted, [this](const MerchantRecord& r, qint64 count) {
            events << QStringLiteral("row+ %1 %2").arg(r.title).arg(count);
        });
        QObject::connect(s, &CrawlSession::rowDropped,
                         [this](RowDrop d, const QString& title) { events << "row- " + rowDropText(d) + ' ' + title; });
        QObject::connect(s, &CrawlSession::countChanged, [this](qint64 n) { events << QStringLiteral("count %1").arg(n); });
        QObject::connect(s, &CrawlSession::storeError, [this](const QString&) { events << QStringLiteral("store error"); });
    }

    void settle(const QStringList& cities, const QString& keyword)
    {
        CrawlSettings s;
        s.cities = cities;
        s.keyword = keyword;
        session->setSettings(s);
    }
    QStringList cityEvents() const
    {
        QStringList out;
        for (const QString& e : events)
            if (e.startsWith(QStringLiteral("city")) || e.startsWith(QStringLiteral("st")))
                out << e;
        return out;
    }
    // A fetch of a queued entry comes back with a merchant page.
    void deliver(const DetailEntry& entry, const QString& title, const QString& phone)
    {
        handOverFetch(CrawlEnv{&browser, session.get(), &fetcher, &proxy},
                      FetchResult{entry.path, title, QStringLiteral("路1号"), phone, entry.city, entry.keyword},
                      QString());
    }
    static CrawlState& st() { return crawlState(); }

    ManualTickClock clock{10'000'000};
    FakeBrowser browser;
    FakeFetcher fetcher;
    FakeProxy proxy;
    FakeSystemProxy systemProxy;
    QString storePath;
    std::unique_ptr<CrawlSession> session;
    QStringList events;
    QStringList runLog;
    QString status, status2;
};

TEST_F(SessionTest, StartNeedsACityThenAKeyword)
{
    settle({}, QStringLiteral("火锅"));
    EXPECT_EQ(session->start(), CrawlSession::StartResult::NoCity);
    settle({QStringLiteral("bj@北京")}, QStringLiteral(" \t "));
    EXPECT_EQ(session->start(), CrawlSession::StartResult::NoKeyword);
    EXPECT_FALSE(session->collecting());
    EXPECT_FALSE(session->timer().isActive());
    EXPECT_EQ(st().CityQueue->size(), 1);
    EXPECT_TRUE(browser.events.isEmpty());
    EXPECT_EQ(events, QStringList{QStringLiteral("count 0")});  // from openStore only
}

// Without a usable page-script library no page would ever move the crawl on: the start
// refuses, says why on the status line and in the run log, and changes nothing.
TEST_F(SessionTest, StartRefusedWithoutAUsableScriptLibrary)
{
    const QString lib = QDir(test::workDir()).absoluteFilePath(QStringLiteral("libs/jqlite"));
    const struct {
        const char* name;
        std::function<void()> spoil;
        const char* says;
    } cases[] = {
        {"missing", [&] { QFile::remove(lib); }, "缺少脚本库 libs/jqlite"},
        {"a folder in its place", [&] { QFile::remove(lib); QDir().mkpath(lib); }, "缺少脚本库 libs/jqlite"},
        {"empty", [&] { QFile f(lib); f.open(QIODevice::WriteOnly); f.write(" \n"); }, "libs/jqlite 是空文件"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        runLog.clear();
        c.spoil();
        CrawlSettings set;
        set.cities = {QStringLiteral("bj@北京")};
        set.keyword = QStringLiteral("火锅");
        set.runLog = true;
        session->setSettings(set);
        EXPECT_EQ(session->start(), CrawlSession::StartResult::NoScriptLibrary);
        EXPECT_TRUE(session->startRefusal().contains(QString::fromUtf8(c.says))) << session->startRefusal().toStdString();
        EXPECT_EQ(status, session->startRefusal());
        EXPECT_EQ(runLog, QStringList{session->startRefusal()});
        EXPECT_FALSE(session->collecting());
        EXPECT_FALSE(session->timer().isActive());
        EXPECT_TRUE(browser.events.isEmpty());
        EXPECT_EQ(st().CityQueue->size(), 1);
        QDir(lib).removeRecursively();
        TearDown();
    }
    SetUp();  // the library back: the start runs, and the refusal is forgotten
    settle({QStringLiteral("bj@北京")}, QStringLiteral("火锅"));
    EXPECT_EQ(session->start(), CrawlSession::StartResult::Started);
    EXPECT_TRUE(session->startRefusal().isEmpty());
}

TEST_F(SessionTest, StartAndStopSequencesAndTheNextStartTakesTheNextCity)
{
    settle({QStringLiteral("bj@北京"), QStringLiteral("sh@上海")}, QStringLiteral(" 火锅 "));
    st().DetailQueue = entriesFor({QStringLiteral("deal/1")});
    st().LastProgressTick = 77;
    st().SystemProxyEngaged = true;

    ASSERT_EQ(session->start(), CrawlSession::StartResult::Started);
    EXPECT_TRUE(session->collecting());
    EXPECT_TRUE(session->timer().isActive());
    EXPECT_EQ(session->timer().interval(), 1000);
    EXPECT_EQ(browser.events, QStringList({QStringLiteral("clear"), QStringLiteral("load:http://bj.localhost:9/")}));
    EXPECT_EQ(st().CrawlKeyword, QStringLiteral("火锅"));
    EXPECT_EQ(st().CrawlCityCode, QStringLiteral("bj"));
    EXPECT_EQ(st().CrawlCityName, QStringLiteral("北京"));
    EXPECT_EQ(st().CrawlCityUrl, QStringLiteral("http://bj.localhost:9/"));
    EXPECT_EQ(st().CrawlSource, QStringLiteral("美团"));
    EXPECT_EQ(st().CurrentStep, Step::CityLoading);
    EXPECT_TRUE(st().DetailQueue->isEmpty());
    EXPECT_TRUE(st().DetailDoneList.has_value());
    EXPECT_EQ(st().LastProgressTick, clock.now());  // no progress counts from the start
    EXPECT_EQ(status, QStringLiteral("正在采集 北京 火锅"));

    // A second start while collecting changes nothing, not even the keyword.
    settle({}, QStringLiteral("烧烤"));
    EXPECT_EQ(session->start(), CrawlSession::StartResult::Running);
    EXPECT_EQ(st().CrawlKeyword, QStringLiteral("火锅"));
    EXPECT_EQ(browser.loads().size(), 1);

    session->stop();
    EXPECT_FALSE(session->collecting());
    EXPECT_FALSE(session->timer().isActive());
    EXPECT_EQ(status, QStringLiteral("已完成"));
    EXPECT_TRUE(status2.isEmpty());
    EXPECT_EQ(browser.loads().last(), QStringLiteral("about:blank"));
    EXPECT_EQ(systemProxy.resets, 1);
    EXPECT_EQ(st().CurrentStep, Step::CityLoading);

    settle({}, QStringLiteral("火锅"));
    ASSERT_EQ(session->start(), CrawlSession::StartResult::Started);
    EXPECT_EQ(browser.loads().last(), QStringLiteral("http://sh.localhost:9/"));
    session->stop();
    EXPECT_EQ(session->start(), CrawlSession::StartResult::NoCity);
    EXPECT_EQ(cityEvents(), QStringList({"started 火锅", "city+ bj 北京 火锅", "city- bj 北京", "stopped",
                                         "started 火锅", "city+ sh 上海 火锅", "city- sh 上海", "stopped"}));
}

// Each hand-over is reported as it happens, so a city that ends at the next tick after
// it started is reported like any other.
TEST_F(SessionTest, EveryCityStartsAndEndsOnceEvenWithinOneTick)
{
    settle({QStringLiteral("a@甲"), QStringLiteral("b@乙"), QStringLiteral("c@丙")}, QStringLiteral("火锅"));
    ASSERT_EQ(session->start(), CrawlSession::StartResult::Started);
    for (int tick = 0; tick < 3; ++tick) {
        st().CurrentStep = Step::CityFinished;  // nothing queued: hand over at this tick
        session->tick();
    }
    EXPECT_FALSE(session->collecting());
    EXPECT_EQ(cityEvents(), QStringList({"started 火锅", "city+ a 甲 火锅", "city- a 甲", "city+ b 乙 火锅",
                                         "city- b 乙", "city+ c 丙 火锅", "city- c 丙", "stopped"}));
    EXPECT_EQ(status, QStringLiteral("已完成"));
}

// A path keeps the city and keyword it was queued for: fetched after the hand-over to
// the next city, or after a stop and a new crawl with another keyword, its row is
// stored under its own.
TEST_F(SessionTest, PathQueuedForACityIsStoredWithItAfterTheHandOverAndAfterStop)
{
    settle({QStringLiteral("xm@厦门"), QStringLiteral("bj@北京")}, QStringLiteral("火锅"));
    ASSERT_EQ(session->start(), CrawlSession::StartResult::Started);
    ASSERT_TRUE(takeDetailLink(QStringLiteral("https://www.localhost:9/deal/1")));
    ASSERT_TRUE(takeDetailLink(QStringLiteral("https://www.localhost:9/deal/2")));

    // No row for too long: the watchdog hands over with both paths still queued.
    st().CurrentStep = Step::CollectLinks;
    st().LastProgressTick = clock.now();
    clock.advance(600001);
    session->tick();
    ASSERT_EQ(st().CrawlCityName, QStringLiteral("北京"));
    ASSERT_GE(fetcher.entries.size(), 1);
    const DetailEntry first = fetcher.entries.first();
    EXPECT_EQ(first.path, QStringLiteral("deal/1"));
    deliver(first, QStringLiteral("厦门店"), QStringLiteral("13800000001"));

    // The second path is in flight when the crawl stops; a new crawl searches another
    // keyword before its row arrives.
    const DetailEntry second = st().DetailQueue->at(1);
    session->stop();
    settle({QStringLiteral("sh@上海")}, QStringLiteral("烧烤"));
    ASSERT_EQ(session->start(), CrawlSession::StartResult::Started);
    deliver(second, QStringLiteral("厦门二店"), QStringLiteral("13800000002"));
    session->stop();

    const auto rows = session->store().readRows(0, 10);
    ASSERT_EQ(rows.size(), 2u);
    for (const MerchantRecord& r : rows) {
        EXPECT_EQ(r.city, QStringLiteral("厦门")) << r.title.toStdString();
        EXPECT_EQ(r.keyword, QStringLiteral("火锅")) << r.title.toStdString();
    }
    EXPECT_EQ(session->grid().cell(ResultGrid::ColCity, 2), QStringLiteral("厦门"));
    EXPECT_EQ(session->successCount(), 2);
}

TEST_F(SessionTest, RowsAreCountedWhenStoredAndFiltersComeFromTheSettings)
{
    CrawlSettings s;
    s.dropNoContact = true;
    session->setSettings(s);
    const DetailEntry entry{QStringLiteral("deal/1"), QStringLiteral("北京"), QStringLiteral("火锅")};
    deliver(entry, QStringLiteral("店一"), QStringLiteral("13800000001"));
    deliver(entry, QStringLiteral("店一"), QStringLiteral("13800000001"));
    deliver(entry, QStringLiteral("店二"), QString());
    EXPECT_EQ(events, QStringList({"count 0", "row+ 店一 1", "row- 表格中已有 店一", "row- 没有联系方式 店二"}));
    EXPECT_EQ(status2, QStringLiteral("过滤没有联系方式数据：店二"));
    EXPECT_EQ(session->store().getTotalCountDitudata(), 1);

    // After clearing, a store that cannot be written reports the error and counts nothing.
    ASSERT_TRUE(session->clearData());
    QFile::remove(storePath);
    QFile junk(storePath);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    events.clear();
    deliver(entry, QStringLiteral("店三"), QStringLiteral("13800000003"));
    EXPECT_EQ(events, QStringList{QStringLiteral("store error")});
    EXPECT_EQ(session->grid().rowCounter(), 1);
    EXPECT_EQ(session->successCount(), 0);
}

TEST_F(SessionTest, ClearIsRefusedWhileCollecting)
{
    deliver(DetailEntry{QStringLiteral("deal/1"), QStringLiteral("北京"), QStringLiteral("火锅")},
            QStringLiteral("店一"), QStringLiteral("13800000001"));
    settle({QStringLiteral("bj@北京")}, QStringLiteral("火锅"));
    ASSERT_EQ(session->start(), CrawlSession::StartResult::Started);
    EXPECT_FALSE(session->clearData());
    EXPECT_EQ(session->successCount(), 1);
    EXPECT_EQ(session->store().getTotalCountDitudata(), 1);
    session->stop();
    EXPECT_TRUE(session->clearData());
    EXPECT_EQ(session->successCount(), 0);
    EXPECT_EQ(session->grid().rowCounter(), 0);
    EXPECT_EQ(session->store().getTotalCountDitudata(), 0);
    EXPECT_EQ(events.last(), QStringLiteral("count 0"));
}

TEST_F(SessionTest, RunLogLinesOnlyWhileTheRunLogIsOn)
{
    settle({QStringLiteral("bj@北京")}, QStringLiteral("火锅"));
    ASSERT_EQ(session->start(), CrawlSession::StartResult::Started);
    session->tick();
    EXPECT_TRUE(runLog.isEmpty());
    CrawlSettings s = session->settings();
    s.cities.clear();
    s.runLog = true;
    session->setSettings(s);
    session->tick();
    EXPECT_EQ(runLog, QStringList{QStringLiteral("心跳:-2 0")});
    EXPECT_TRUE(st().CityQueue->isEmpty());  // the queue was left alone
    session->stop();
}

TEST_F(SessionTest, EndOfTheSessionResetsTheUsersProxySettingsOnlyWhenTheCrawlChangedThem)
{
    session.reset();
    EXPECT_EQ(systemProxy.resets, 0);
    SetUp();
    st().SystemProxyEngaged = true;
    session.reset();
    EXPECT_EQ(systemProxy.resets, 1);
}

} // namespace

namespace {

// A proxy pool whose switches end when the test says so (as a page request or the
// browser's pick-up of the proxy would).
class PendingProxy : public ProxySwitcher {
public:
    QList<bool> calls;
    bool pending = false;
    std::vector<std::function<void()>> waiters;
    void switchProxy(bool toBrowser) override
    {
        calls.append(toBrowser);
        pending = true;
    }
    bool switching() const override { return pending; }
    void whenSwitched(std::function<void()> then) override
    {
        if (pending)
            waiters.push_back(std::move(then));
        else
            then();
    }
    void finish(const QString& port)
    {
        crawlState().setHttpProxy(QStringLiteral("192.0.2.7"), port);
        pending = false;
        auto run = std::move(waiters);
        waiters.clear();
        for (auto& w : run)
            w();
    }
};

// Records each start with the detail endpoint it would use.
class EndpointFetcher : public FetchLauncher {
public:
    QStringList starts;  // "path@port"
    void startFetch(const DetailEntry& entry) override
    {
        starts << entry.path + QLatin1Char('@') + crawlState().httpProxy().port;
    }
};

} // namespace

// A proxy switch that goes on after its call: the ticks that come meanwhile are skipped
// (no second switch), the detail fetches and browser calls the crawl makes after the
// switch wait for its end and then go, in order, the new way; the ones made before it
// are not held. A stop drops what waits.
TEST_F(SessionTest, CrawlWaitsForAProxySwitchUnderWay)
{
    PendingProxy pending;
    EndpointFetcher fetches;
    session->wire(CrawlEnv{&browser, nullptr, &fetches, &pending}, &systemProxy);
    settle({QStringLiteral("bj@北京")}, QStringLiteral("火锅"));
    ASSERT_EQ(session->start(), CrawlSession::StartResult::Started);
    browser.events.clear();
    QStringList paths;
    for (int i = 1; i <= 7; ++i)
        paths << QStringLiteral("deal/%1").arg(i);
    st().DetailQueue = entriesFor(paths);
    st().LastFetchTick = 1;  // long without a success: the detail proxy is due
    st().CurrentStep = kUnnamedStep;

    session->tick();
    EXPECT_EQ(pending.calls, QList<bool>{false});
    EXPECT_TRUE(fetches.starts.isEmpty());
    for (int i = 0; i < 3; ++i)
        session->tick();
    EXPECT_EQ(pending.calls, QList<bool>{false});
    EXPECT_TRUE(fetches.starts.isEmpty());

    pending.finish(QStringLiteral("8001"));
    EXPECT_EQ(fetches.starts, QStringList({"deal/1@8001", "deal/2@8001", "deal/3@8001", "deal/4@8001", "deal/5@8001"}));

    // The browser's switch (Recover), after this tick's fetch starts.
    st().CurrentStep = Step::Recover;
    session->tick();
    EXPECT_EQ(pending.calls, (QList<bool>{false, true}));
    EXPECT_EQ(fetches.starts.mid(5), QStringList({"deal/6@8001", "deal/7@8001", "deal/1@8001", "deal/2@8001"}));
    EXPECT_TRUE(browser.events.isEmpty());
    session->tick();
    EXPECT_EQ(pending.calls.size(), 2);
    pending.finish(QStringLiteral("8001"));
    EXPECT_EQ(browser.events, QStringList({QStringLiteral("clear"), QStringLiteral("load:http://bj.localhost:9/")}));

    // Stopped during a switch: the reload it asked for is dropped, the blank page waits.
    browser.events.clear();
    st().CurrentStep = Step::Recover;
    session->tick();
    ASSERT_EQ(pending.calls.size(), 3);
    session->stop();
    EXPECT_TRUE(browser.events.isEmpty());
    pending.finish(QStringLiteral("8002"));
    EXPECT_EQ(browser.events, QStringList{QStringLiteral("load:about:blank")});
}

// The window's start-up counts the rows on a thread, from a snapshot of the store taken
// at once: a row accepted before the count arrives adds to it; a count that arrives
// after the store was emptied is void.
TEST_F(SessionTest, RowsCountedLaterFromTheStoreAsItStoodAtStartUp)
{
    const auto waitCount = [](CrawlSession& s) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (s.counting() && std::chrono::steady_clock::now() < end)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return !s.counting();
    };
    session.reset();
    {
        DBconn db(storePath);
        std::vector<MerchantRecord> rows;
        for (int i = 1; i <= 3; ++i) {
            MerchantRecord r;
            r.title = QStringLiteral("店%1").arg(i);
            r.mobile = QStringLiteral("1380000000%1").arg(i);
            r.address = QStringLiteral("路%1号").arg(i);
            rows.push_back(r);
        }
        ASSERT_EQ(db.addRows(rows), 3);
    }
    {
        CrawlSession later(storePath);
        QList<qint64> counts;
        QObject::connect(&later, &CrawlSession::countChanged, [&counts](qint64 n) { counts << n; });
        ASSERT_TRUE(later.openStore(true));
        EXPECT_TRUE(later.counting());
        EXPECT_EQ(later.successCount(), 0);
        EXPECT_EQ(later.grid().rowCounter(), 3);
        later.addRowToTable(QStringLiteral("新店"), QStringLiteral("13912345678"), QStringLiteral("新路"),
                            QStringLiteral("北京"), QStringLiteral("火锅"), QStringLiteral("https://h/deal/9"));
        ASSERT_TRUE(waitCount(later));
        EXPECT_EQ(later.successCount(), 4);
        EXPECT_EQ(counts.last(), 4);
        EXPECT_EQ(later.store().getTotalCountDitudata(), 4);
    }
    {
        CrawlSession later(storePath);
        ASSERT_TRUE(later.openStore(true));
        ASSERT_TRUE(later.clearData());
        EXPECT_FALSE(later.counting());
        // Long enough for the thread's count to have come back and been dropped.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (std::chrono::steady_clock::now() < end)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(later.successCount(), 0);
        EXPECT_EQ(later.store().getTotalCountDitudata(), 0);
    }
}
