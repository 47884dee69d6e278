// Detail fetches end to end against loopback servers: the worker threads, the
// hand-over to the main thread and the bookkeeping it runs.
#include "crawler/crawlstate.h"
#include "crawler/fetcher.h"
#include "crawler/proxypool.h"
#include "sites/crawledsite.h"
#include "fakeconsole.h"
#include "loopserver.h"
#include "testsite.h"

#include <QRegularExpression>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

using namespace qu;
using qu::test::waitUntil;

namespace {

const char* PageForm =
    "<html><head><title>t</title></head><body>\n"
    "<h1 class=\"seller-name\">老王火锅</h1>\n"
    "<div class=\"item\"><span>地址：</span><span>长安街1号</span></div>\n"
    "<div class=\"item\"><span>电话：</span><span>13800000000 010-1234</span></div>\n"
    "</body></html>";

const char* DataForm =
    "<html><body><script>window.AppData={\"poiId\":2,\"name\":\"小李面馆\",\"avgScore\":4.1,"
    "\"address\":\"海淀路2号\",\"phone\":\"010-5555\",\"openTime\":\"9:00\"};</script></body></html>";

std::string utf16le(const QString& text)
{
    std::string out;
    for (const QChar c : text) {
        out += char(c.unicode() & 0xFF);
        out += char(c.unicode() >> 8);
    }
    return out;
}

class NullProxy : public ProxySwitcher {
public:
    int calls = 0;
    void switchProxy(bool) override { ++calls; }
};

// The detail site: both page forms, misbehaving pages, cookies, header echo, a stall.
class SiteServer : public test::LoopServer {
public:
    std::mutex m;
    httplib::Headers lastHeaders;   // guarded by m
    std::atomic<int> requests{0};
    std::atomic<bool> releaseStall{false};

    SiteServer()
    {
        auto& s = http();
        s.set_keep_alive_max_count(1);
        s.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
            ++requests;
            return httplib::Server::HandlerResponse::Unhandled;
        });
        s.Get("/deal/1[a-z]?", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(PageForm, "text/html; charset=utf-8");
        });
        // Declares GBK but sends UTF-8: the body is read as UTF-8 all the same.
        s.Get("/shop/2", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(DataForm, "text/html; charset=GBK");
        });
        s.Get("/deal/blocked", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string("<html><body>") + std::string(200, ' ') + "页面暂时无法访问</body></html>",
                            "text/html");
        });
        s.Get("/deal/short", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html>请稍候</html>", "text/html");
        });
        s.Get("/deal/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("gone", "text/plain");
        });
        s.Get("/other/broken", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
        });
        s.Get("/deal/cookies", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "a=1; Path=/");
            res.set_header("Set-Cookie", "b=2; Path=/");
            res.set_content(PageForm, "text/html");
        });
        // A cookie set on a redirect hop is kept with the final page's.
        s.Get("/deal/hop", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "r=9; Path=/");
            res.set_redirect("/deal/landing");
        });
        s.Get("/deal/landing", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "z=1; Path=/");
            res.set_content(PageForm, "text/html");
        });
        // The site deletes a cookie and renews another.
        s.Get("/deal/forget", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "a=; Max-Age=0; Path=/");
            res.set_header("Set-Cookie", "z=2; Path=/");
            res.set_content(PageForm, "text/html");
        });
        s.Get("/home", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "home=h1; Path=/");
            res.set_content(PageForm, "text/html");  // a name on it, still no row
        });
        s.Get("/deal/echo", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard<std::mutex> g(m);
                lastHeaders = req.headers;
            }
            res.set_content(PageForm, "text/html");
        });
        // The page form in UTF-16, by label (with an odd byte at the end) and by BOM alone.
        s.Get("/deal/utf16", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(utf16le(QString::fromUtf8(PageForm)) + 'x', "text/html; charset=UTF-16LE");
        });
        s.Get("/deal/utf16bom", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("\xFF\xFE" + utf16le(QString::fromUtf8(PageForm)), "text/html");
        });
        s.Get("/deal/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/deal/loop"); });
        // 17 MiB, once with a length up front and once streamed without one.
        s.Get("/deal/huge", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(17 << 20, 'x'), "text/html");
        });
        s.Get("/deal/hugestream", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/html", [](size_t offset, httplib::DataSink& sink) {
                const std::string chunk(64 << 10, 'y');
                if (offset >= (17u << 20)) {
                    sink.done();
                    return true;
                }
                return sink.write(chunk.data(), chunk.size());
            });
        });
        // Sends the head and some body, then nothing until released (or 9 s).
        s.Get("/deal/stall[0-9]?", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/html", [this](size_t, httplib::DataSink& sink) {
                sink.write("<html><body>", 12);
                for (int i = 0; i < 900 && !releaseStall; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                sink.done();
                return true;
            });
        });
        start();
    }
    ~SiteServer()
    {
        releaseStall = true;
        stop();
    }
    std::string header(const char* name)
    {
        std::lock_guard<std::mutex> g(m);
        auto it = lastHeaders.find(name);
        return it == lastHeaders.end() ? std::string("<none>") : it->second;
    }
};

class FetcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        crawlState().resetForTests();
        site() = Site();
        site().SiteHost = server.hostPort();
        site().homeOverride = QStringLiteral("http://%1/home").arg(server.hostPort());
        // The crawl has moved on since the paths below were queued (for 北京, 火锅).
        crawlState().CrawlCityName = QStringLiteral("上海");
        crawlState().CrawlKeyword = QStringLiteral("烧烤");
        env.console = &console;
        env.proxy = &proxy;
        hub = std::make_unique<FetchHub>(env);
    }
    void TearDown() override
    {
        server.releaseStall = true;
        EXPECT_TRUE(hub->shutdown(5000));
        hub.reset();
        crawlState().resetForTests();
        site() = Site();
    }

    // Starts the fetches and serves their hand-overs until every worker ended. At most
    // 4 at a time: the loopback servers listen with a backlog of 5, and a connection
    // beyond it waits for the kernel's SYN retry (1 s and more).
    void fetchAll(const QStringList& paths)
    {
        for (const QString& p : paths) {
            ASSERT_TRUE(waitUntil([&] { return hub->running() < 4; }, 15000));
            hub->startFetch(DetailEntry{p, QStringLiteral("北京"), QStringLiteral("火锅")});
        }
        ASSERT_TRUE(waitUntil([&] { return hub->running() == 0; }, 15000));
        QCoreApplication::processEvents();
    }
    bool done(const QString& path) const
    {
        const auto& d = crawlState().DetailDoneList;
        return d && d->contains(path);
    }

    SiteServer server;
    test::FakeConsole console;
    NullProxy proxy;
    CrawlEnv env;
    std::unique_ptr<FetchHub> hub;
};

TEST_F(FetcherTest, BothPageFormsBecomeRows)
{
    fetchAll({QStringLiteral("deal/1"), QStringLiteral("shop/2")});
    ASSERT_EQ(console.rows.size(), 2);
    std::sort(console.rows.begin(), console.rows.end(),
              [](const auto& a, const auto& b) { return a.url < b.url; });
    const auto& page = console.rows[0];
    EXPECT_EQ(page.title, QStringLiteral("老王火锅"));
    EXPECT_EQ(page.address, QStringLiteral("长安街1号"));
    EXPECT_EQ(page.mobile, QStringLiteral("13800000000 010-1234"));
    EXPECT_EQ(page.zone, QStringLiteral("北京"));
    EXPECT_EQ(page.industry, QStringLiteral("火锅"));
    EXPECT_EQ(page.url, QStringLiteral("https://%1/deal/1").arg(server.hostPort()));
    const auto& data = console.rows[1];
    EXPECT_EQ(data.title, QStringLiteral("小李面馆"));
    EXPECT_EQ(data.address, QStringLiteral("海淀路2号"));
    EXPECT_EQ(data.mobile, QStringLiteral("010-5555"));
    EXPECT_TRUE(done(QStringLiteral("deal/1")));
    EXPECT_TRUE(done(QStringLiteral("shop/2")));
    EXPECT_EQ(crawlState().GoodPathPrefixes.size(), 8);  // "deal" and "shop", either order
}

TEST_F(FetcherTest, BlockedAndShortPagesStayQueuedAndRaiseCookieCounter)
{
    fetchAll({QStringLiteral("deal/blocked"), QStringLiteral("deal/short")});
    EXPECT_EQ(crawlState().CookieRefreshCounter.load(), 4);
    EXPECT_TRUE(console.rows.isEmpty());
    EXPECT_TRUE(console.regLines.isEmpty());
    EXPECT_FALSE(crawlState().DetailDoneList.has_value());
    EXPECT_EQ(crawlState().FetchErrorCount, 0);  // not counted as failures
}

TEST_F(FetcherTest, NotFoundAndUnknownPrefixAbandonOthersStay)
{
    crawlState().GoodPathPrefixes = QStringLiteral("deal");
    fetchAll({QStringLiteral("deal/missing"), QStringLiteral("other/broken"), QStringLiteral("deal/nothere")});
    EXPECT_TRUE(done(QStringLiteral("deal/missing")));
    EXPECT_TRUE(done(QStringLiteral("other/broken")));   // 500, prefix never succeeded
    EXPECT_TRUE(done(QStringLiteral("deal/nothere")));   // 404 from the server's default
    EXPECT_TRUE(console.regLines.contains(QStringLiteral("deal/missing 遇到异常:HTTP/1.1 404 Not Found")));
    EXPECT_TRUE(console.regLines.contains(QStringLiteral("other/broken 遇到异常:HTTP/1.1 500 Internal Server Error")));
    EXPECT_EQ(crawlState().FetchErrorCount, 3);
    EXPECT_EQ(crawlState().FetchesPerTick, 1);

    crawlState().GoodPathPrefixes.clear();
    fetchAll({QStringLiteral("other/broken")});
    EXPECT_EQ(crawlState().DetailDoneList->count(QStringLiteral("other/broken")), 1);  // not added twice
    crawlState().DetailDoneList->clear();
    fetchAll({QStringLiteral("other/broken")});
    EXPECT_FALSE(done(QStringLiteral("other/broken")));  // no success yet: retried later
}

TEST_F(FetcherTest, ResponseCookiesRenewSharedCookie)
{
    crawlState().setSharedCookie(QStringLiteral("keep=1"));
    fetchAll({QStringLiteral("deal/1")});  // sets none
    EXPECT_EQ(crawlState().sharedCookie(), QStringLiteral("keep=1"));

    // New cookies join the ones sent; a value set again replaces the old one in place.
    fetchAll({QStringLiteral("deal/cookies")});
    EXPECT_EQ(crawlState().sharedCookie(), QStringLiteral("keep=1; a=1; b=2"));
    fetchAll({QStringLiteral("deal/hop")});  // one on the redirect, one on the page
    EXPECT_EQ(crawlState().sharedCookie(), QStringLiteral("keep=1; a=1; b=2; r=9; z=1"));
    fetchAll({QStringLiteral("deal/forget")});  // deleted by the site: gone
    EXPECT_EQ(crawlState().sharedCookie(), QStringLiteral("keep=1; b=2; r=9; z=2"));
    EXPECT_EQ(console.rows.size(), 4);

    // The home page only renews the cookie: no row, no bookkeeping.
    console.rows.clear();
    crawlState().setSharedCookie(QString());
    fetchAll({site().SiteHomeUrl()});
    EXPECT_EQ(crawlState().sharedCookie(), QStringLiteral("home=h1"));
    EXPECT_TRUE(console.rows.isEmpty());
    EXPECT_EQ(crawlState().FetchErrorCount, 0);
}

TEST(SharedCookieText, PairsAndRenewal)
{
    EXPECT_EQ(cookiePairs(QStringLiteral(" a=1;b=x=y ; ;=n; c ;d=")),
              (QList<CookiePair>{{"a", "1"}, {"b", "x=y"}, {"d", ""}}));
    struct Case {
        const char* sent;
        QList<CookiePair> jar;
        const char* renewed;
    };
    for (const Case& c : {Case{"a=1; b=2", {{"b", "3"}, {"c", "4"}, {"a", "1"}}, "a=1; b=3; c=4"},
                          Case{"a=1; b=2", {{"c", "4"}}, "c=4"},
                          Case{"", {{"c", "4"}, {"d", "5"}}, "c=4; d=5"}})
        EXPECT_EQ(renewedCookie(cookiePairs(QString::fromUtf8(c.sent)), c.jar), QString::fromUtf8(c.renewed)) << c.sent;
}

TEST_F(FetcherTest, RequestHeaders)
{
    crawlState().setSharedCookie(QStringLiteral("sid=abc; x=1"));
    fetchAll({QStringLiteral("deal/echo")});
    EXPECT_EQ(server.header("Accept"),
              "text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,image/apng,*/*;q=0.8");
    EXPECT_EQ(server.header("Accept-Language"), "zh-CN,zh;q=0.9,en-US;q=0.8,en;q=0.7");
    EXPECT_EQ(server.header("Cookie"), "sid=abc; x=1");
    const QRegularExpression ua(QStringLiteral(
        "^Mozilla/5\\.0 \\(Windows NT 6\\.1; WOW64\\) AppleWebKit/537\\.36 \\(KHTML, like Gecko\\) "
        "Chrome/\\d+\\.\\d+\\.\\d+\\.\\d+ Safari/537\\.\\d+$"));
    EXPECT_TRUE(ua.match(QString::fromStdString(server.header("User-Agent"))).hasMatch()) << server.header("User-Agent");

    crawlState().setSharedCookie(QString());
    fetchAll({QStringLiteral("deal/echo")});
    EXPECT_EQ(server.header("Cookie"), "<none>");
}

TEST_F(FetcherTest, NonNumericProxyPortFailsWithoutRequest)
{
    crawlState().setHttpProxy(QStringLiteral("127.0.0.1"), QStringLiteral("80a"));
    const int before = server.requests;
    fetchAll({QStringLiteral("deal/1")});
    EXPECT_EQ(server.requests.load(), before);
    EXPECT_TRUE(console.rows.isEmpty());
    EXPECT_EQ(console.regLines, QStringList{QStringLiteral("deal/1 遇到异常:'80a' is not a valid integer value")});
    EXPECT_EQ(crawlState().FetchErrorCount, 1);
}

TEST_F(FetcherTest, ReadStallFailsTheFetch)
{
    const auto start = std::chrono::steady_clock::now();
    fetchAll({QStringLiteral("deal/stall")});
    const auto secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(console.regLines.size(), 1);
    EXPECT_TRUE(console.regLines.first().startsWith(QStringLiteral("deal/stall 遇到异常:Read timed out")))
        << console.regLines.first().toStdString();
    EXPECT_GE(secs, 5.9);
    EXPECT_FALSE(done(QStringLiteral("deal/stall")));
}

// A body over 8 MiB is no detail page, and a redirect loop never ends in one: the fetch
// fails, and the path is finished (asking again would get the same).
TEST_F(FetcherTest, OversizedBodyAndRedirectLoopFailAndFinishThePath)
{
    crawlState().GoodPathPrefixes = QStringLiteral("deal");
    fetchAll({QStringLiteral("deal/huge"), QStringLiteral("deal/hugestream"), QStringLiteral("deal/loop")});
    EXPECT_TRUE(console.rows.isEmpty());
    ASSERT_EQ(console.regLines.size(), 3);
    for (const QString& line : console.regLines) {
        if (line.startsWith(QStringLiteral("deal/loop")))
            EXPECT_TRUE(line.contains(QStringLiteral("redirects"))) << line.toStdString();
        else
            EXPECT_TRUE(line.endsWith(QStringLiteral("遇到异常:Response body larger than 8388608 bytes"))) << line.toStdString();
    }
    for (const char* p : {"deal/huge", "deal/hugestream", "deal/loop"})
        EXPECT_TRUE(done(QString::fromUtf8(p))) << p;
}

TEST_F(FetcherTest, Utf16PagesByLabelOrByteOrderMarkBecomeRows)
{
    fetchAll({QStringLiteral("deal/utf16"), QStringLiteral("deal/utf16bom")});
    ASSERT_EQ(console.rows.size(), 2);
    for (const auto& row : console.rows) {
        EXPECT_EQ(row.title, QStringLiteral("老王火锅"));
        EXPECT_EQ(row.address, QStringLiteral("长安街1号"));
    }
}

// Closing while workers wait on the main thread and while transfers run: shutdown
// releases and aborts them, delivers nothing and returns well within its bound.
TEST_F(FetcherTest, ShutdownWithWaitingAndRunningFetches)
{
    for (const char* path : {"deal/1", "deal/1b", "deal/1c", "deal/stall", "deal/stall2"})
        hub->startFetch({QString::fromLatin1(path), {}, {}});
    // The fast ones have their answers and wait for the main thread, which does not turn.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (server.requests < 5 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(hub->running(), 5);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(hub->shutdown(5000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000));
    EXPECT_EQ(hub->running(), 0);
    QCoreApplication::processEvents();  // queued hand-overs of the closed hub do nothing
    EXPECT_TRUE(console.rows.isEmpty());
    EXPECT_TRUE(console.regLines.isEmpty());

    hub->startFetch({QStringLiteral("deal/1"), {}, {}});  // refused after shutdown
    EXPECT_EQ(hub->running(), 0);
}

// Destroying the hub (program exit) with hand-overs already queued.
TEST_F(FetcherTest, DestroyingHubWithQueuedHandOvers)
{
    for (const char* path : {"deal/1", "deal/1b", "deal/1c"})
        hub->startFetch({QString::fromLatin1(path), {}, {}});
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (server.requests < 3 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    hub.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(console.rows.isEmpty());
    hub = std::make_unique<FetchHub>(env);  // for TearDown
}

// A server that holds every detail request until released and counts how many it holds
// at once; enough threads to serve many more than the hub may run.
class HoldingServer : public test::LoopServer {
public:
    std::mutex m;
    std::condition_variable cv;
    int held = 0, mostHeld = 0;  // guarded by m
    bool released = false;       // guarded by m
    HoldingServer()
    {
        http().new_task_queue = [] { return new httplib::ThreadPool(48); };
        http().Get("/deal/.*", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock<std::mutex> lock(m);
            mostHeld = std::max(mostHeld, ++held);
            cv.wait_for(lock, std::chrono::seconds(20), [this] { return released; });
            --held;
            res.set_content(PageForm, "text/html");
        });
        start();
    }
    ~HoldingServer() { release(); }
    void release()
    {
        {
            std::lock_guard<std::mutex> g(m);
            released = true;
        }
        cv.notify_all();
    }
    int heldNow()
    {
        std::lock_guard<std::mutex> g(m);
        return held;
    }
};

// A site that answers slowly: at most MaxTransfers fetches run at once, on as many
// threads; MaxWaiting more wait their turn and run later; the fetches beyond those are
// refused and leave their paths queued (not finished) for the next pass.
TEST_F(FetcherTest, SlowSiteHoldsAtMostTheBoundOfTransfers)
{
    HoldingServer slow;
    site().SiteHost = slow.hostPort();
    const int accepted = FetchHub::MaxTransfers + FetchHub::MaxWaiting;
    QStringList paths;
    for (int i = 0; i < accepted + 5; ++i) {
        paths << QStringLiteral("deal/%1").arg(i);
        hub->startFetch(DetailEntry{paths.last(), QStringLiteral("北京"), QStringLiteral("火锅")});
    }
    EXPECT_EQ(hub->running(), accepted);
    ASSERT_TRUE(waitUntil([&] { return slow.heldNow() == FetchHub::MaxTransfers; }, 15000)) << slow.heldNow();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(slow.heldNow(), FetchHub::MaxTransfers);
    EXPECT_EQ(hub->transfers(), FetchHub::MaxTransfers);
    EXPECT_EQ(hub->workers(), FetchHub::MaxTransfers);
    EXPECT_EQ(hub->running(), accepted);

    slow.release();
    ASSERT_TRUE(waitUntil([&] { return hub->running() == 0; }, 30000));
    QCoreApplication::processEvents();
    EXPECT_EQ(console.rows.size(), accepted);
    {
        std::lock_guard<std::mutex> g(slow.m);
        EXPECT_EQ(slow.mostHeld, FetchHub::MaxTransfers);
    }
    for (int i = 0; i < paths.size(); ++i)
        EXPECT_EQ(done(paths.at(i)), i < accepted) << paths.at(i).toStdString();
    EXPECT_EQ(console.logLines.filter(QStringLiteral("fetches all busy")).size(), 5);

    // Idle workers end; a new fetch starts one again.
    ASSERT_TRUE(waitUntil([&] { return hub->workers() == 0; }, FetchHub::WorkerIdleMs + 5000));
    fetchAll({QStringLiteral("deal/again")});
    EXPECT_EQ(console.rows.size(), accepted + 1);
}

// A pass over the queue that comes round to a path whose fetch still runs does not
// request it again; once that fetch ended, the path can be fetched again.
TEST_F(FetcherTest, APathIsFetchedOnceAtATime)
{
    HoldingServer slow;
    site().SiteHost = slow.hostPort();
    const DetailEntry entry{QStringLiteral("deal/7"), QStringLiteral("北京"), QStringLiteral("火锅")};
    hub->startFetch(entry);
    ASSERT_TRUE(waitUntil([&] { return slow.heldNow() == 1; }, 15000));
    hub->startFetch(entry);
    hub->startFetch(DetailEntry{QStringLiteral("deal/8"), QStringLiteral("北京"), QStringLiteral("火锅")});
    ASSERT_TRUE(waitUntil([&] { return slow.heldNow() == 2; }, 15000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(hub->running(), 2);
    EXPECT_EQ(slow.heldNow(), 2);
    EXPECT_EQ(console.logLines.filter(QStringLiteral("already being fetched: deal/7")).size(), 1);

    slow.release();
    ASSERT_TRUE(waitUntil([&] { return hub->running() == 0; }, 30000));
    QCoreApplication::processEvents();
    EXPECT_EQ(console.rows.size(), 2);
    fetchAll({entry.path});
    EXPECT_EQ(console.rows.size(), 3);
    std::lock_guard<std::mutex> g(slow.m);
    EXPECT_EQ(slow.mostHeld, 2);
}

// On the local copy of the site, which blocks detail pages without its session cookie:
// detail requests redirected to another port of the site still carry the shared cookie;
// a redirect to a host outside the site's domain gets none.
TEST(FetcherOnTheSite, SharedCookieFollowsRedirectsWithinTheSiteOnly)
{
    test::TestSite testSite;
    testSite.setDetailNeedsCookie(true);
    testSite.setDetailRedirect(test::DetailRedirect::OtherPort);
    crawlState().resetForTests();
    site() = Site();
    site().SiteDomain = testSite.domain();
    site().SiteHost = testSite.host();
    site().homeOverride = testSite.homeUrl();
    test::FakeConsole console;
    NullProxy proxy;
    FetchHub hub(CrawlEnv{nullptr, &console, nullptr, &proxy});
    const auto fetchAll = [&hub](const QStringList& murls) {
        for (const QString& u : murls)
            hub.startFetch(DetailEntry{u, QStringLiteral("丽江"), QStringLiteral("火锅")});
        ASSERT_TRUE(waitUntil([&] { return hub.running() == 0; }, 15000));
        QCoreApplication::processEvents();
    };
    // The cookie headers (pairs sorted) of the requests for the path on the second port.
    const auto arrivedOnSecondPort = [&](const QString& path) {
        QStringList cookies;
        for (const test::SiteRequest& r : testSite.requests())
            if (r.port == testSite.secondPort() && r.target == QLatin1Char('/') + path) {
                QStringList pairs = r.cookie.split(QStringLiteral("; "));
                pairs.sort();
                cookies << pairs.join(QStringLiteral("; "));
            }
        return cookies;
    };

    const QStringList paths = testSite.detailPaths(QStringLiteral("lijiang")).mid(0, 4);
    fetchAll({site().SiteHomeUrl()});
    const QString cookie = crawlState().sharedCookie();
    ASSERT_TRUE(cookie.startsWith(QStringLiteral("uuid="))) << cookie.toStdString();
    QStringList sortedPairs = cookie.split(QStringLiteral("; "));
    sortedPairs.sort();
    fetchAll(paths);
    ASSERT_EQ(console.rows.size(), paths.size());
    for (const QString& p : paths) {
        EXPECT_EQ(arrivedOnSecondPort(p), QStringList{sortedPairs.join(QStringLiteral("; "))}) << p.toStdString();
        EXPECT_TRUE(crawlState().DetailDoneList->contains(p));
    }
    EXPECT_EQ(crawlState().CookieRefreshCounter.load(), 0);

    testSite.setDetailRedirect(test::DetailRedirect::ForeignHost);
    const QString foreign = testSite.detailPaths(QStringLiteral("lijiang")).at(5);
    fetchAll({foreign});
    EXPECT_EQ(arrivedOnSecondPort(foreign), QStringList{QString()});
    EXPECT_EQ(console.rows.size(), paths.size());            // blocked: no row
    EXPECT_EQ(crawlState().CookieRefreshCounter.load(), 2);  // counted as a blocked page
    EXPECT_EQ(crawlState().sharedCookie(), cookie);

    EXPECT_TRUE(hub.shutdown(5000));
    crawlState().resetForTests();
    site() = Site();
}

// A proxy that serves every absolute-form request itself and records the targets.
class FakeProxyServer : public test::LoopServer {
public:
    std::mutex m;
    QStringList targets;  // guarded by m
    explicit FakeProxyServer(bool working)
    {
        http().Get(".*", [this, working](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard<std::mutex> g(m);
                targets << QString::fromStdString(req.path + " Host=" + req.get_header_value("Host"));
            }
            if (working)
                res.set_content(PageForm, "text/html");
            else
                res.status = 503;
        });
        start();
    }
    QStringList seen()
    {
        std::lock_guard<std::mutex> g(m);
        return targets;
    }
};

TEST_F(FetcherTest, FetchesGoThroughProxyAndMoveOnAfterTheFailureRule)
{
    ManualTickClock clock(100000);
    FakeProxyServer bad(false), good(true);
    // Port 9 on this host is closed: only a proxy can answer.
    site().SiteHost = QStringLiteral("detail.localhost:9");
    ProxyPool pool(&console, nullptr);
    hub.reset();
    env.proxy = &pool;
    hub = std::make_unique<FetchHub>(env);
    crawlState().ProxyList = QStringList{QStringLiteral("127.0.0.1:%1").arg(bad.port()),
                                         QStringLiteral("127.0.0.1: %1 ").arg(good.port())};
    pool.switchProxy(false);
    ASSERT_EQ(crawlState().httpProxy().port, QString::number(bad.port()));
    clock.advance(6000);
    crawlState().setSharedCookie(QStringLiteral("sid=1"));

    QStringList paths;
    for (int i = 0; i < 12; ++i)
        paths << QStringLiteral("deal/%1").arg(i);
    fetchAll(paths);
    EXPECT_EQ(crawlState().FetchErrorCount, 12);
    EXPECT_EQ(crawlState().sharedCookie(), QStringLiteral("sid=1"));
    fetchAll({QStringLiteral("deal/12")});  // the 13th failure
    EXPECT_EQ(crawlState().FetchErrorCount, 0);
    EXPECT_TRUE(crawlState().sharedCookie().isEmpty());
    EXPECT_EQ(crawlState().httpProxy().port, QString::number(good.port()));
    EXPECT_EQ(bad.seen().size(), 13);
    EXPECT_TRUE(bad.seen().contains(QStringLiteral("http://detail.localhost:9/deal/12 Host=detail.localhost:9")));

    fetchAll({QStringLiteral("deal/77")});
    ASSERT_EQ(console.rows.size(), 1);
    EXPECT_EQ(console.rows.first().url, QStringLiteral("https://detail.localhost:9/deal/77"));
    EXPECT_EQ(good.seen(), QStringList{QStringLiteral("http://detail.localhost:9/deal/77 Host=detail.localhost:9")});
    EXPECT_TRUE(console.sysLines.contains(QStringLiteral("切换到IP 127.0.0.1:%1").arg(good.port())));
}

} // namespace
