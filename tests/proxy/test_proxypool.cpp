// The proxy pool: line rule, the shared 5000 ms limit, page refill, expiry notice and
// the two targets; a hand-advanced clock and a loopback page server.
#include "../fetch/loopserver.h"
#include "crawler/crawlstate.h"
#include "crawler/proxypool.h"
#include "crawler/systemproxy.h"
#include "fakeconsole.h"

#include <gtest/gtest.h>
#include <atomic>
#include <mutex>
#include <thread>

using namespace qu;

namespace {

class RecordingSystemProxy : public SystemProxy {
public:
    QStringList calls;
    bool setSystemProxy(const QString& host, const QString& port, const QString& bypass, bool enable) override
    {
        calls << host + QLatin1Char('|') + port + QLatin1Char('|') + bypass + QLatin1Char('|') +
                     (enable ? QStringLiteral("on") : QStringLiteral("off"));
        return false;  // the result is ignored
    }
};

// Serves /list with whatever the test sets.
class PageServer : public test::LoopServer {
public:
    // Guards body, contentType, status and hits, which the server's handler thread and the test
    // thread both touch. A test that sets status directly must take it too.
    std::mutex m;
    std::string body, contentType = "text/plain";
    int status = 200;
    int hits = 0;
    std::atomic<bool> hold{false};  // answers wait while set (at most 10 s)
    PageServer()
    {
        http().Get("/list", [this](const httplib::Request&, httplib::Response& res) {
            // 1000 waits of 10 ms cap the hold at 10 s, so a handler cannot block forever. The
            // lock is taken only after the wait, so answer() calls are not held up by it.
            for (int i = 0; i < 1000 && hold; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::lock_guard<std::mutex> g(m);
            ++hits;
            res.status = status;
            res.set_content(body, contentType.c_str());
        });
        start();
    }
    // The default type declares UTF-8. The field's own start value declares no charset at all.
    void answer(const std::string& b, const std::string& type = "text/plain; charset=utf-8")
    {
        std::lock_guard<std::mutex> g(m);
        body = b;
        contentType = type;
    }
    QString url() const { return QStringLiteral("http://%1/list").arg(hostPort()); }
};

class ProxyPoolTest : public ::testing::Test {
protected:
    // crawlState() is process-wide, so it is reset before and after each test to keep ProxyList,
    // the endpoint and the last switch tick from leaking between tests.
    void SetUp() override { crawlState().resetForTests(); }
    void TearDown() override { crawlState().resetForTests(); }

    QString detailEndpoint() const
    {
        // Returns an empty string when no host is set, so tests can expect "" for "no detail
        // endpoint taken".
        const auto ep = crawlState().httpProxy();
        return ep.host.isEmpty() ? QString() : ep.host + QLatin1Char(':') + ep.port;
    }

    // A switch, and the wait for its end (the page request runs on a thread of its own).
    void switchAndWait(bool toBrowser)
    {
        pool.switchProxy(toBrowser);
        // switchAndWait returns at once when no page is fetched. With a page, the switch ends on
        // another thread, so the test polls for up to 10 s.
        ASSERT_TRUE(test::waitUntil([this] { return !pool.switching(); }, 10000));
    }

    ManualTickClock clock{100000};
    test::FakeConsole console;
    RecordingSystemProxy system;
    ProxyPool pool{&console, &system, 3000};
};

TEST_F(ProxyPoolTest, ListLinesAreConsumedOneBySwitch)
{
    struct Step {
        int advanceMs;
        const char* expect;  // detail endpoint after the call
    };
    struct Case {
        const char* name;
        const char* list;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"blank line between",
         "192.0.2.1:80\r\n\r\n192.0.2.2:81\r\n",
         {{0, "192.0.2.1:80"}, {5000, "192.0.2.1:80"}, {0, "192.0.2.2:81"}, {0, "192.0.2.2:81"}, {9000, "192.0.2.2:81"}}},
        {"blanks around host and port", " 192.0.2.9 :\t8080 \n", {{0, "192.0.2.9:8080"}}},
        {"CR line ends", "192.0.2.3:1\r192.0.2.4:2", {{0, "192.0.2.3:1"}, {5000, "192.0.2.4:2"}}},
        {"too soon after a switch", "192.0.2.5:1\n192.0.2.6:2\n", {{0, "192.0.2.5:1"}, {4999, "192.0.2.5:1"}, {1, "192.0.2.6:2"}}},
        {"unusable lines skipped", "[::1]:80\nuser:pw@192.0.2.7:3128\nnoport\n192.0.2.8:8\n",
         {{0, ""}, {0, ""}, {0, ""}, {0, "192.0.2.8:8"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh state, because the list and the last switch tick persist
        // across switches.
        crawlState().resetForTests();
        crawlState().ProxyList = proxyLines(QString::fromUtf8(c.list));
        for (const Step& s : c.steps) {
            clock.advance(s.advanceMs);
            // false selects the detail target; only this test's calls to true reach the system
            // proxy.
            switchAndWait(false);
            EXPECT_EQ(detailEndpoint(), QString::fromUtf8(s.expect));
        }
    }
}

TEST_F(ProxyPoolTest, UsedUpListIsSilent)
{
    crawlState().ProxyList = QStringList{QStringLiteral("192.0.2.1:80")};
    switchAndWait(false);
    EXPECT_EQ(console.sysLines, (QStringList{QStringLiteral("尝试查找IP2"), QStringLiteral("获取到1个IP"),
                                             QStringLiteral("切换到IP 192.0.2.1:80")}));
    EXPECT_EQ(console.status2, QStringLiteral("切换到IP 192.0.2.1:80"));
    console.sysLines.clear();
    // Once the list is used up, switches to either target write nothing to the console and never
    // touch the system proxy.
    clock.advance(10000);
    switchAndWait(false);
    switchAndWait(true);
    EXPECT_TRUE(console.sysLines.isEmpty());
    EXPECT_TRUE(console.regLines.isEmpty());
    EXPECT_TRUE(system.calls.isEmpty());

    // reset() makes the optional list absent, which is a different case from an empty list.
    crawlState().ProxyList.reset();  // absent list, no page: silent too
    switchAndWait(false);
    EXPECT_TRUE(console.sysLines.isEmpty());
}

TEST_F(ProxyPoolTest, BrowserTargetAndSharedLimit)
{
    crawlState().ProxyList = QStringList{QStringLiteral("192.0.2.1:80"), QStringLiteral("192.0.2.2:81")};
    switchAndWait(false);
    // The browser switch comes only 4000 ms after the detail switch, so it is refused.
    clock.advance(4000);
    switchAndWait(true);  // shares the detail switch's limit
    EXPECT_TRUE(system.calls.isEmpty());
    EXPECT_FALSE(crawlState().SystemProxyEngaged);

    // The total is now 4000 + 1000 = 5000 ms, so the browser switch runs and takes the next line.
    // It engages the system proxy with bypass "1" and leaves the detail endpoint alone.
    clock.advance(1000);
    switchAndWait(true);
    EXPECT_EQ(system.calls, QStringList{QStringLiteral("192.0.2.2|81|1|on")});
    EXPECT_TRUE(crawlState().SystemProxyEngaged);
    EXPECT_EQ(detailEndpoint(), QStringLiteral("192.0.2.1:80"));  // detail endpoint kept
    EXPECT_TRUE(console.logLines.contains(QStringLiteral("ChangeProxy to 192.0.2.2:81")));
    EXPECT_EQ(console.status2, QStringLiteral("切换IP到 192.0.2.2:81"));
    EXPECT_EQ(console.sysLines.last(), QStringLiteral("切换IP到 192.0.2.2:81"));
    EXPECT_EQ(crawlState().LastProxySwitchTick, clock.now());
}

TEST_F(ProxyPoolTest, PageRefillUsesFirstLineEachTime)
{
    PageServer page;
    // The blanks and tab around the URL must be trimmed, or the request would never reach the
    // server.
    console.proxyPage = QStringLiteral("  ") + page.url() + QStringLiteral(" \t");
    page.answer("192.0.2.10:8000\r\n192.0.2.11:8001\r\n");
    // The page's two lines replace this list. The first line is taken and the other is kept.
    crawlState().ProxyList = QStringList{QStringLiteral("192.0.2.99:1")};  // replaced by the page
    switchAndWait(false);
    EXPECT_EQ(detailEndpoint(), QStringLiteral("192.0.2.10:8000"));
    EXPECT_EQ(*crawlState().ProxyList, QStringList{QStringLiteral("192.0.2.11:8001")});
    EXPECT_EQ(console.sysLines, (QStringList{QStringLiteral("尝试查找IP2"), QStringLiteral("正在从设置的网页获取IP"),
                                             QStringLiteral("获取到2个IP"), QStringLiteral("切换到IP 192.0.2.10:8000")}));
    EXPECT_TRUE(console.logLines.contains(QStringLiteral("正在从设置的网页获取IP")));

    // Fetched again at the next switch; the kept rest never gets used.
    page.answer("192.0.2.12:8002\n192.0.2.13:8003");
    clock.advance(5000);
    switchAndWait(true);
    EXPECT_EQ(system.calls, QStringList{QStringLiteral("192.0.2.12|8002|1|on")});
    EXPECT_EQ(page.hits, 2);
}

// The page request does not hold the main thread: the call returns while the page has
// not answered; until the switch ends, no other switch starts (no second request, no
// second endpoint taken), and whenSwitched() callbacks wait for its end.
TEST_F(ProxyPoolTest, PageRequestRunsWhileTheCallerGoesOn)
{
    PageServer page;
    console.proxyPage = page.url();
    page.answer("192.0.2.40:8040\n192.0.2.41:8041\n");
    page.hold = true;
    pool.switchProxy(false);
    EXPECT_TRUE(pool.switching());
    int ended = 0;
    pool.whenSwitched([&ended] { ++ended; });
    // Even 60000 ms later, both calls are ignored while the first switch is under way. Only one
    // search line appears on the console.
    clock.advance(60000);
    pool.switchProxy(false);
    pool.switchProxy(true);
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(detailEndpoint().isEmpty());
    EXPECT_EQ(console.sysLines.count(QStringLiteral("尝试查找IP2")), 1);

    page.hold = false;
    ASSERT_TRUE(test::waitUntil([this] { return !pool.switching(); }, 10000));
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(detailEndpoint(), QStringLiteral("192.0.2.40:8040"));
    EXPECT_TRUE(system.calls.isEmpty());
    EXPECT_EQ(page.hits, 1);
    // With no switch under way, whenSwitched runs the callback at once.
    pool.whenSwitched([&ended] { ++ended; });  // none under way: at once
    EXPECT_EQ(ended, 2);
}

// A list in UTF-16 that holds one lone surrogate (a file or page cut inside a pair)
// still splits into its lines; only the line with the bad unit is unusable.
TEST_F(ProxyPoolTest, LoneSurrogateKeepsTheOtherLines)
{
    const QString text = QStringLiteral("192.0.2.30:80\r\nbad") + QChar(0xD800) + QStringLiteral("\n192.0.2.31:81\r");
    EXPECT_EQ(proxyLines(text), (QStringList{QStringLiteral("192.0.2.30:80"), QStringLiteral("bad") + QChar(0xD800),
                                             QStringLiteral("192.0.2.31:81")}));

    PageServer page;
    console.proxyPage = page.url();
    // The bytes are the raw UTF-16 code units of text, sent under a utf-16le charset.
    const QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    page.answer(utf16.toStdString(), "text/plain; charset=utf-16le");
    switchAndWait(false);
    EXPECT_EQ(detailEndpoint(), QStringLiteral("192.0.2.30:80"));
    // Three lines minus the one taken leaves two, so the line with the bad unit stays in the list.
    EXPECT_EQ(crawlState().ProxyList->size(), 2);
}

TEST_F(ProxyPoolTest, ExpiryNoticeKeepsOldList)
{
    PageServer page;
    console.proxyPage = page.url();
    crawlState().ProxyList = QStringList{QStringLiteral("192.0.2.1:80")};
    struct Case {
        const char* name;
        std::string body;
        std::string type;
    };
    const Case cases[] = {
        {"renewal word beside valid lines", "192.0.2.20:80\n您的套餐需续费\n192.0.2.21:81\n", "text/plain; charset=utf-8"},
        {"expired word in GBK", "\xb9\xfd\xc6\xda 192.0.2.22:80", "text/plain; charset=GBK"},
        {"no charset declared: UTF-8", "IP已过期", "text/plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        console.status2.clear();
        console.sysLines.clear();
        page.answer(c.body, c.type);
        switchAndWait(false);
        EXPECT_EQ(console.status2, QStringLiteral("IP过期需要续费"));
        EXPECT_EQ(console.sysLines.last(), QStringLiteral("IP过期需要续费"));
        // An expiry notice keeps the old list and takes no endpoint. LastProxySwitchTick stays 0,
        // so the limit is not started.
        EXPECT_EQ(*crawlState().ProxyList, QStringList{QStringLiteral("192.0.2.1:80")});
        EXPECT_TRUE(detailEndpoint().isEmpty());
        EXPECT_EQ(crawlState().LastProxySwitchTick, 0u);
    }
}

TEST_F(ProxyPoolTest, FailingOrEmptyPageEmptiesTheList)
{
    PageServer page;
    crawlState().ProxyList = QStringList{QStringLiteral("192.0.2.1:80")};

    // An empty page still replaces the list, so the old line is dropped too.
    page.answer("");
    console.proxyPage = page.url();
    switchAndWait(false);
    EXPECT_TRUE(crawlState().ProxyList->isEmpty());
    EXPECT_EQ(console.status2, QStringLiteral("没有获取到IP"));
    EXPECT_TRUE(console.regLines.contains(QStringLiteral("没有获取到IP")));

    // Unreachable page (nothing listens on the stopped server's port), then a 404.
    crawlState().ProxyList = QStringList{QStringLiteral("192.0.2.1:80")};
    console.regLines.clear();
    PageServer gone;
    // The URL is captured before stop(), so it names a port where nothing listens.
    const QString goneUrl = gone.url();
    gone.stop();
    console.proxyPage = goneUrl;
    switchAndWait(false);
    EXPECT_TRUE(crawlState().ProxyList->isEmpty());
    EXPECT_EQ(console.status2, QStringLiteral("没有获取到IP"));
    // An unreachable page gives two register lines: the fetch error, then the same no-IP line as
    // an empty page.
    ASSERT_EQ(console.regLines.size(), 2);
    EXPECT_TRUE(console.regLines.at(0).startsWith(QStringLiteral("网址无法获取到IP:")));
    EXPECT_EQ(console.regLines.at(1), QStringLiteral("没有获取到IP"));

    {
        // status and body are read by the handler thread, so they are set under the same lock that
        // answer() uses.
        std::lock_guard<std::mutex> g(page.m);
        page.status = 404;
        page.body = "192.0.2.30:80";  // an error page's lines are not used
    }
    console.proxyPage = page.url();
    console.regLines.clear();
    switchAndWait(false);
    EXPECT_TRUE(detailEndpoint().isEmpty());
    // The register line carries the HTTP status line. The body's valid-looking line is not used.
    EXPECT_EQ(console.regLines.first(), QStringLiteral("网址无法获取到IP:HTTP/1.1 404 Not Found"));
    EXPECT_EQ(crawlState().LastProxySwitchTick, 0u);
}

} // namespace
