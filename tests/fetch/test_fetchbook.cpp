// Fetch bookkeeping on the main thread and the user-agent form.
#include "crawler/crawlstate.h"
#include "crawler/fetchbook.h"
#include "crawler/fetcher.h"
#include "sites/crawledsite.h"
#include "fakeconsole.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <map>
#include <stdexcept>

using namespace qu;

namespace {

class CountingProxy : public ProxySwitcher {
public:
    QList<bool> calls;
    void switchProxy(bool toBrowser) override { calls.append(toBrowser); }
};

class ThrowingConsole : public test::FakeConsole {
public:
    void addRowToTable(const QString&, const QString&, const QString&, const QString&, const QString&,
                       const QString&) override
    {
        throw std::runtime_error("intake refused the row");
    }
};

class FetchBookTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        crawlState().resetForTests();
        env.console = &console;
        env.proxy = &proxy;
    }
    void TearDown() override { crawlState().resetForTests(); }

    bool done(const QString& path) const
    {
        const auto& d = crawlState().DetailDoneList;
        return d && d->contains(path);
    }

    test::FakeConsole console;
    CountingProxy proxy;
    CrawlEnv env;
};

TEST_F(FetchBookTest, FailureDecidesWhetherThePathIsFinished)
{
    struct Case {
        const char* good;     // GoodPathPrefixes before
        const char* path;
        const char* message;
        bool finished;
    };
    const Case cases[] = {
        {"", "deal/1", "Connection refused", false},        // no success yet: retried
        {"", "deal/1", "HTTP/1.1 404 Not Found", true},      // 404 always finishes
        {"", "noslash", "", false},
        {"deal", "deal/7", "timeout", false},               // known prefix: retried
        {"deal", "shop/7", "timeout", true},                // unknown prefix: abandoned
        {"deal", "shop/7", "", true},                       // page without a name alike
        {"deal", "noslash", "timeout", true},               // empty prefix never contained
        {"dealshop", "alsh/3", "timeout", false},           // loose substring test
        {"deal", "deal/8", "HTTP/1.1 404 Not Found", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.good) + " " + c.path + " " + c.message);
        crawlState().resetForTests();
        crawlState().GoodPathPrefixes = QString::fromUtf8(c.good);
        fetchFailed(env, QString::fromUtf8(c.path), QString::fromUtf8(c.message));
        EXPECT_EQ(done(QString::fromUtf8(c.path)), c.finished);
        EXPECT_EQ(crawlState().FetchErrorCount, 1);
    }
    // An answer that can never give a row (too large, a redirect loop) finishes its path
    // at once, known prefix or not; the same message without the mark leaves it queued.
    for (const bool unusable : {true, false}) {
        crawlState().resetForTests();
        crawlState().GoodPathPrefixes = QStringLiteral("deal");
        handOverFetch(env, FetchResult{QStringLiteral("deal/9"), {}, {}, {}, {}, {}, unusable},
                      QStringLiteral("Response body larger than 8388608 bytes"));
        EXPECT_EQ(done(QStringLiteral("deal/9")), unusable);
        EXPECT_EQ(crawlState().FetchErrorCount, 1);
    }
}

TEST_F(FetchBookTest, ErrorMessageIsTracedAndSlowsDispatch)
{
    fetchFailed(env, QStringLiteral("deal/1"), QStringLiteral("Connection refused"));
    EXPECT_EQ(console.regLines, QStringList{QStringLiteral("deal/1 遇到异常:Connection refused")});
    EXPECT_EQ(crawlState().FetchesPerTick, 1);

    // A page without a name: counted, but no trace and no slow-down.
    crawlState().FetchesPerTick = 5;
    fetchFailed(env, QStringLiteral("deal/2"), QString());
    EXPECT_EQ(console.regLines.size(), 1);
    EXPECT_EQ(crawlState().FetchesPerTick, 5);
    EXPECT_EQ(crawlState().FetchErrorCount, 2);
}

TEST_F(FetchBookTest, ThirteenthFailureSwitchesProxyAndDropsCookie)
{
    crawlState().setSharedCookie(QStringLiteral("sid=1"));
    for (int i = 0; i < 12; ++i)
        fetchFailed(env, QStringLiteral("deal/%1").arg(i), QString());
    EXPECT_TRUE(proxy.calls.isEmpty());
    EXPECT_EQ(crawlState().FetchErrorCount, 12);
    EXPECT_EQ(crawlState().sharedCookie(), QStringLiteral("sid=1"));
    EXPECT_EQ(crawlState().FetchesPerTick, 5);

    fetchFailed(env, QStringLiteral("deal/12"), QString());
    EXPECT_EQ(proxy.calls, QList<bool>{false});
    EXPECT_EQ(crawlState().FetchErrorCount, 0);
    EXPECT_TRUE(crawlState().sharedCookie().isEmpty());
    EXPECT_EQ(crawlState().FetchesPerTick, 1);
}

TEST_F(FetchBookTest, RowGoesToIntakeAndResetsTheCounters)
{
    ManualTickClock clock(50000);
    site().SiteHost = QStringLiteral("www.example.localhost");
    CrawlState& st = crawlState();
    // The crawl moved on to the next city since the path was queued.
    st.CrawlCityName = QStringLiteral("上海");
    st.CrawlKeyword = QStringLiteral("烧烤");
    st.FetchErrorCount = 7;
    st.CookieRefreshCounter = 6;
    st.FetchesPerTick = 1;

    deliverResult(env, FetchResult{QStringLiteral("deal/42"), QStringLiteral("老王火锅"), QStringLiteral("长安街1号"),
                                   QStringLiteral("13800000000 010-1234"), QStringLiteral("北京"),
                                   QStringLiteral("火锅")});
    ASSERT_EQ(console.rows.size(), 1);
    const auto& row = console.rows.first();
    EXPECT_EQ(row.title, QStringLiteral("老王火锅"));
    EXPECT_EQ(row.mobile, QStringLiteral("13800000000 010-1234"));
    EXPECT_EQ(row.address, QStringLiteral("长安街1号"));
    EXPECT_EQ(row.zone, QStringLiteral("北京"));
    EXPECT_EQ(row.industry, QStringLiteral("火锅"));
    EXPECT_EQ(row.url, QStringLiteral("https://www.example.localhost/deal/42"));
    EXPECT_TRUE(done(QStringLiteral("deal/42")));
    EXPECT_EQ(st.GoodPathPrefixes, QStringLiteral("deal"));
    EXPECT_EQ(st.FetchErrorCount, 0);
    EXPECT_EQ(st.CookieRefreshCounter.load(), 0);
    EXPECT_EQ(st.FetchesPerTick, 5);
    EXPECT_EQ(st.LastFetchTick, 50000u);

    // Prefixes accumulate without separators and without repeats; done entries once.
    deliverResult(env, FetchResult{QStringLiteral("shop/2"), QStringLiteral("x"), {}, {}, {}, {}});
    deliverResult(env, FetchResult{QStringLiteral("deal/42"), QStringLiteral("x"), {}, {}, {}, {}});
    EXPECT_EQ(st.GoodPathPrefixes, QStringLiteral("dealshop"));
    EXPECT_EQ(st.DetailDoneList->count(QStringLiteral("deal/42")), 1);
    site() = Site();
}

TEST_F(FetchBookTest, PageWithoutNameIsAFailure)
{
    crawlState().GoodPathPrefixes = QStringLiteral("deal");
    crawlState().LastFetchTick = 9;
    deliverResult(env, FetchResult{QStringLiteral("shop/1"), QString(), QStringLiteral("addr"), QString(), {}, {}});
    EXPECT_TRUE(console.rows.isEmpty());
    EXPECT_EQ(crawlState().FetchErrorCount, 1);
    EXPECT_TRUE(done(QStringLiteral("shop/1")));  // unknown prefix
    EXPECT_EQ(crawlState().LastFetchTick, 9u);
}

TEST_F(FetchBookTest, IntakeExceptionComesBackAsError)
{
    ThrowingConsole throwing;
    env.console = &throwing;
    crawlState().FetchErrorCount = 3;
    handOverFetch(env, FetchResult{QStringLiteral("deal/5"), QStringLiteral("name"), {}, {}, {}, {}}, QString());
    EXPECT_EQ(throwing.regLines, QStringList{QStringLiteral("deal/5 遇到异常:intake refused the row")});
    EXPECT_EQ(crawlState().FetchErrorCount, 4);  // no success reset, one failure counted
    EXPECT_EQ(crawlState().FetchesPerTick, 1);
    EXPECT_TRUE(done(QStringLiteral("deal/5")));  // marked before intake ran
}

TEST_F(FetchBookTest, HandOverWithMessageIsAnError)
{
    handOverFetch(env, FetchResult{QStringLiteral("deal/6"), QStringLiteral("ignored"), {}, {}, {}, {}},
                  QStringLiteral("HTTP/1.1 404 Not Found"));
    EXPECT_TRUE(console.rows.isEmpty());
    EXPECT_TRUE(done(QStringLiteral("deal/6")));
    EXPECT_EQ(console.regLines.size(), 1);
}

TEST(RandomUserAgent, FormAndRanges)
{
    const QRegularExpression form(QStringLiteral(
        "^Mozilla/5\\.0 \\(Windows NT 6\\.1; WOW64\\) AppleWebKit/537\\.36 \\(KHTML, like Gecko\\) "
        "Chrome/(\\d+)\\.(\\d+)\\.(\\d+)\\.(\\d+) Safari/537\\.(\\d+)$"));
    bool seenDifferent = false;
    const QString first = randomUserAgent();
    for (int i = 0; i < 500; ++i) {
        const QString ua = randomUserAgent();
        seenDifferent |= ua != first;
        const auto m = form.match(ua);
        ASSERT_TRUE(m.hasMatch()) << ua.toStdString();
        EXPECT_GE(m.captured(1).toInt(), 30);
        EXPECT_LE(m.captured(1).toInt(), 70);
        for (int g = 2; g <= 4; ++g)
            EXPECT_LE(m.captured(g).toInt(), 9999);
        EXPECT_GE(m.captured(5).toInt(), 1);
        EXPECT_LE(m.captured(5).toInt(), 36);
    }
    EXPECT_TRUE(seenDifferent);
}

TEST(RandomBetween, FoldedDistribution)
{
    // (30, 70): r in 0..69 folded onto 41 values, so 30..58 come up twice as often.
    std::map<int, int> hits;
    const int draws = 70000;
    for (int i = 0; i < draws; ++i)
        ++hits[randomBetween(30, 70)];
    EXPECT_EQ(hits.begin()->first, 30);
    EXPECT_EQ(hits.rbegin()->first, 70);
    EXPECT_EQ(hits.size(), 41u);
    double low = 0, high = 0;
    for (const auto& [v, n] : hits)
        (v <= 58 ? low : high) += n;
    const double ratio = (low / 29) / (high / 12);
    EXPECT_NEAR(ratio, 2.0, 0.2);

    std::map<int, int> small;
    for (int i = 0; i < 3600; ++i)
        ++small[randomBetween(1, 36)];
    EXPECT_EQ(small.begin()->first, 1);
    EXPECT_EQ(small.rbegin()->first, 36);
}

} // namespace
