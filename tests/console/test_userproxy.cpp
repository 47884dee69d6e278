// The user's proxy settings as the crawler browser follows them: applying an endpoint
// sends the browser's next navigation through it, resetting sends it direct again, and
// the per-user settings file holds ProxyServer / ProxyEnable as written.
//
// Chromium never sends loopback names through a proxy, so the page is addressed by a
// name only the test proxy "resolves": the proxy answers every request itself.
#include "browser/tform1.h"
#include "browser/webenginesetup.h"
#include "console/userproxy.h"
#include "crawler/crawlstate.h"
#include "crawler/proxypool.h"
#include "fakeconsole.h"
#include "testenv.h"

#include <httplib.h>

#include <QDir>
#include <QSettings>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

using namespace qu;

namespace {

// A forward proxy stand-in: answers every request with the target it was asked for.
class TestProxy {
public:
    TestProxy()
    {
        server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                targets_.push_back(req.target.empty() ? req.path : req.target);
            }
            res.set_content("<html><body>via-proxy " + req.path + "</body></html>", "text/html");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~TestProxy()
    {
        server_.stop();
        thread_.join();
    }
    int port() const { return port_; }
    std::vector<std::string> targets()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return targets_;
    }

private:
    httplib::Server server_;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> targets_;
    int port_ = 0;
};

bool seen(const std::vector<std::string>& targets, const std::string& part)
{
    for (const auto& t : targets)
        if (t.find(part) != std::string::npos)
            return true;
    return false;
}

QString pageText(QWebEnginePage* page)
{
    QString text;
    bool done = false;
    page->toPlainText([&](const QString& t) {
        text = t;
        done = true;
    });
    QDeadlineTimer deadline(5000);
    while (!done && !deadline.hasExpired())
        QTest::qWait(10);
    return text;
}

// The change has reached the browser (its throwaway request ended).
bool applied(SystemProxy& settings)
{
    bool done = false;
    settings.whenApplied([&done] { done = true; });
    return QTest::qWaitFor([&done] { return done; }, 10000);
}

bool loadInCrawler(TForm1& form, const QString& url)
{
    QSignalSpy spy(form.Chromium1->page(), &QWebEnginePage::loadFinished);
    form.loadUrl(url);
    return spy.wait(20000);
}

} // namespace

TEST(UserProxy, CrawlerBrowserFollowsAppliedProxyAndGoesDirectAfterReset)
{
    TestProxy proxy;
    test::FakeConsole console;
    TForm1 crawler(&console);
    QWebEnginePage refreshPage(browserProfile());
    BrowserProxyRefresh refresh(&refreshPage);
    const QString settingsFile = QDir(test::workDir()).absoluteFilePath(QStringLiteral("cfg/internet-settings.ini"));
    UserProxySettings settings(settingsFile, &refresh);

    ASSERT_TRUE(settings.setSystemProxy(QStringLiteral("127.0.0.1"), QString::number(proxy.port()), QStringLiteral("1"), true));
    EXPECT_TRUE(refresh.running());  // returned without waiting for the browser
    ASSERT_TRUE(applied(settings));
    {
        QSettings ini(settingsFile, QSettings::IniFormat);
        EXPECT_EQ(ini.value(QStringLiteral("Internet Settings/ProxyServer")).toString(),
                  QStringLiteral("127.0.0.1:%1").arg(proxy.port()));
        EXPECT_EQ(ini.value(QStringLiteral("Internet Settings/ProxyEnable")).toInt(), 1);
    }
    ASSERT_TRUE(loadInCrawler(crawler, QStringLiteral("http://shop.quillon-test.example/first")));
    EXPECT_TRUE(seen(proxy.targets(), "/first"));
    EXPECT_TRUE(pageText(crawler.Chromium1->page()).contains(QStringLiteral("via-proxy")));

    ASSERT_TRUE(settings.setSystemProxy(QString(), QString(), QStringLiteral("1"), false));
    ASSERT_TRUE(applied(settings));
    {
        QSettings ini(settingsFile, QSettings::IniFormat);
        EXPECT_EQ(ini.value(QStringLiteral("Internet Settings/ProxyServer")).toString(), QStringLiteral(":"));
        EXPECT_EQ(ini.value(QStringLiteral("Internet Settings/ProxyEnable")).toInt(), 0);
    }
    loadInCrawler(crawler, QStringLiteral("http://shop.quillon-test.example/second"));
    EXPECT_FALSE(seen(proxy.targets(), "/second"));
    EXPECT_FALSE(pageText(crawler.Chromium1->page()).contains(QStringLiteral("via-proxy")));
}

TEST(UserProxy, ProxyPoolSwitchesTheCrawlerBrowser)
{
    crawlState().resetForTests();
    TestProxy proxy;
    test::FakeConsole console;
    TForm1 crawler(&console);
    QWebEnginePage refreshPage(browserProfile());
    BrowserProxyRefresh refresh(&refreshPage);
    UserProxySettings settings(QDir(test::workDir()).absoluteFilePath(QStringLiteral("cfg2/internet-settings.ini")),
                               &refresh);
    ProxyPool pool(&console, &settings);
    const QString endpoint = QStringLiteral("127.0.0.1:%1").arg(proxy.port());
    crawlState().ProxyList = QStringList{QStringLiteral(" 127.0.0.1 : %1 ").arg(proxy.port())};

    pool.switchProxy(true);
    // The switch lasts until the browser goes the new way; nothing else switches meanwhile.
    EXPECT_TRUE(pool.switching());
    crawlState().LastProxySwitchTick = 0;  // past the interval limit: only the switch under way refuses
    crawlState().ProxyList = QStringList{QStringLiteral("127.0.0.1:9")};
    pool.switchProxy(true);
    EXPECT_EQ(crawlState().ProxyList->size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&pool] { return !pool.switching(); }, 10000));
    EXPECT_TRUE(crawlState().SystemProxyEngaged);
    EXPECT_EQ(console.status2, QStringLiteral("切换IP到 ") + endpoint);
    ASSERT_TRUE(loadInCrawler(crawler, QStringLiteral("http://shop.quillon-test.example/pooled")));
    EXPECT_TRUE(seen(proxy.targets(), "/pooled"));
    // The detail fetches keep their own endpoint: the browser switch leaves it alone.
    EXPECT_TRUE(crawlState().httpProxy().host.isEmpty());
    settings.setSystemProxy(QString(), QString(), QStringLiteral("1"), false);
    crawlState().resetForTests();
}

TEST(UserProxy, UnwritableSettingsGiveFalseWithoutMessage)
{
    const QString blocker = QDir(test::workDir()).absoluteFilePath(QStringLiteral("blocker"));
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // A file where the settings folder should be: nothing can be written below it.
    UserProxySettings settings(blocker + QStringLiteral("/sub/internet-settings.ini"));
    EXPECT_FALSE(settings.setSystemProxy(QStringLiteral("127.0.0.1"), QStringLiteral("1"), QStringLiteral("1"), true));
}
