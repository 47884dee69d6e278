// Link intake of app.setListId: trimming, prefix removal, drops and duplicates.
#include "crawler/crawlstate.h"
#include "crawler/linkintake.h"
#include "sites/crawledsite.h"

#include <gtest/gtest.h>

using qu::crawlState;

namespace {

// Each test starts from reset crawl state with the site host set, because takeDetailLink strips
// prefixes built from that host.
class LinkIntake : public ::testing::Test {
protected:
    void SetUp() override
    {
        crawlState().resetForTests();
        qu::site().SiteHost = QStringLiteral("www.example.localhost");
    }
    // queue() reduces DetailQueue to its paths and seen() reads DetailSeenList. Both treat a list
    // that was never created as empty.
    QStringList queue() const { return qu::detailPaths(crawlState().DetailQueue.value_or(qu::DetailList{})); }
    QStringList seen() const { return crawlState().DetailSeenList.value_or(QStringList{}); }
};

// One table row: the input link, the expected return of takeDetailLink, and the single path
// expected in both lists.
struct Case {
    const char* what;
    QString link;
    bool handled;
    QString stored;  // empty: nothing stored
};

TEST_F(LinkIntake, SingleLinkTable)
{
    // Space, tab, CR and LF, used around links to check trimming.
    const QString u = QStringLiteral(" \t\r\n");
    const Case cases[] = {
        {"https detail link", "https://www.example.localhost/shop/123", true, "shop/123"},
        {"http detail link", "http://www.example.localhost/shop/9?x=1", true, "shop/9?x=1"},
        {"surrounding blanks and control chars trimmed", u + "https://www.example.localhost/shop/7" + u + QChar(0x01), true, "shop/7"},
        {"U+00A0 is not trimmed", QStringLiteral("https://www.example.localhost/shop/8") + QChar(0xA0), true,
         QStringLiteral("shop/8") + QChar(0xA0)},
        {"relative path kept as it is", "shop/5", true, "shop/5"},
        {"blank link: handled, nothing stored", u, true, ""},
        {"empty link", "", true, ""},
        {"home page over https", "https://www.example.localhost/", false, ""},
        {"home page over http", " http://www.example.localhost/ ", false, ""},
        {"city sub-domain", "http://bj.example.localhost/s/x", false, ""},
        {"another host", "https://other.localhost/shop/1", false, ""},
        {"http in the query", "https://www.example.localhost/r?u=http%3A", false, ""},
        {"host without trailing slash is not the prefix", "https://www.example.localhost", false, ""},
        {"host name compared case-sensitively", "https://WWW.example.localhost/shop/1", false, ""},
        {"only the first http prefix removed", "http://www.example.localhost/http://www.example.localhost/a", false, ""},
        {"http prefix removed, then https prefix", "http://www.example.localhost/https://www.example.localhost/a", true, "a"},
        {"HTTP in upper case is not http", "HTTPS://www.example.localhost/shop/2", true, "HTTPS://www.example.localhost/shop/2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset per row so a path stored by an earlier row is not treated as a duplicate.
        crawlState().resetForTests();
        EXPECT_EQ(qu::takeDetailLink(c.link), c.handled);
        // Both lists exist after any call, even one that stores nothing.
        ASSERT_TRUE(crawlState().DetailQueue.has_value());
        ASSERT_TRUE(crawlState().DetailSeenList.has_value());
        // An empty `stored` means both lists must stay empty, even when the link counted as
        // handled.
        const QStringList expected = c.stored.isEmpty() ? QStringList{} : QStringList{c.stored};
        EXPECT_EQ(queue(), expected);
        EXPECT_EQ(seen(), expected);
    }
}

TEST_F(LinkIntake, DuplicatesAreJudgedBySeenListOnly)
{
    // Each call returns true even when it stores nothing.
    EXPECT_TRUE(qu::takeDetailLink(QStringLiteral("https://www.example.localhost/shop/1")));
    // Once trimmed and stripped of its prefix this is shop/1 again, so it is dropped as already
    // seen.
    EXPECT_TRUE(qu::takeDetailLink(QStringLiteral("  http://www.example.localhost/shop/1")));  // same path
    // Paths are compared case-sensitively, so SHOP/1 counts as a new path.
    EXPECT_TRUE(qu::takeDetailLink(QStringLiteral("https://www.example.localhost/SHOP/1")));   // case differs
    EXPECT_EQ(queue(), (QStringList{"shop/1", "SHOP/1"}));
    EXPECT_EQ(seen(), (QStringList{"shop/1", "SHOP/1"}));

    // A change of city clears the seen list only: the path is accepted again even though
    // an equal text still waits in the queue.
    crawlState().DetailSeenList->clear();
    EXPECT_TRUE(qu::takeDetailLink(QStringLiteral("https://www.example.localhost/shop/1")));
    EXPECT_EQ(queue(), (QStringList{"shop/1", "SHOP/1", "shop/1"}));
    // After the clear, the seen list holds only the re-accepted path.
    EXPECT_EQ(seen(), QStringList{"shop/1"});

    // A path that left the queue (fetched) but is still in the seen list stays out.
    crawlState().DetailQueue->clear();
    // Still reported as handled, although nothing is queued.
    EXPECT_TRUE(qu::takeDetailLink(QStringLiteral("shop/1")));
    EXPECT_TRUE(queue().isEmpty());
}

TEST_F(LinkIntake, QueuedPathKeepsTheCityAndKeywordOfItsCrawl)
{
    // Each queued entry records CrawlCityName and CrawlKeyword as they were at intake.
    crawlState().CrawlCityName = QStringLiteral("厦门");
    crawlState().CrawlKeyword = QStringLiteral("火锅");
    EXPECT_TRUE(qu::takeDetailLink(QStringLiteral("https://www.example.localhost/shop/1")));
    crawlState().CrawlCityName = QStringLiteral("北京");  // the hand-over to the next city
    crawlState().DetailSeenList->clear();
    EXPECT_TRUE(qu::takeDetailLink(QStringLiteral("https://www.example.localhost/shop/2")));
    const qu::DetailList expected{{QStringLiteral("shop/1"), QStringLiteral("厦门"), QStringLiteral("火锅")},
                                  {QStringLiteral("shop/2"), QStringLiteral("北京"), QStringLiteral("火锅")}};
    // Entries compare as (path, city, keyword) triples. shop/1 keeps its first city after
    // CrawlCityName changed, so later changes do not rewrite queued entries.
    EXPECT_EQ(*crawlState().DetailQueue, expected);
}

} // namespace
