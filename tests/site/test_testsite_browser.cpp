// The local site in a real browser: the crawler's own page scripts (search, result size,
// filter tags, popover, expanded group, collect, next page) act on its pages as they
// would on the listing site. `app` is a stand-in that records the calls in the page.
#include "sites/crawledsite.h"
#include "testsite.h"

#include <QEventLoop>
#include <QFile>
#include <QSignalSpy>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <gtest/gtest.h>

// Readable texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using qu::test::TestSite;

class SiteBrowser : public ::testing::Test {
protected:
    void SetUp() override
    {
        QFile jq(QStringLiteral(QUILLON_JQUERY_SOURCE));
        ASSERT_TRUE(jq.open(QIODevice::ReadOnly));
        jquery_ = QString::fromUtf8(jq.readAll());
        // A page with a view runs its timers at full speed (a viewless page is throttled).
        view_.setAttribute(Qt::WA_DontShowOnScreen);
        view_.resize(1000, 800);
        view_.show();
    }

    QWebEnginePage* page() { return view_.page(); }

    QVariant js(const QString& script)
    {
        QVariant result;
        QEventLoop loop;
        page()->runJavaScript(script, [&](const QVariant& v) { result = v; loop.quit(); });
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        return result;
    }

    // jQuery and the recording `app`, as the crawler window provides them at load end.
    void prepare()
    {
        js(jquery_);
        js(QStringLiteral("window.__steps=[]; window.__links=[];"
                          "window.app={updateStep:function(s){__steps.push(s);return 'success';},"
                          "setListId:function(l){__links.push(l);return 'success';}};"));
    }

    bool load(const QString& url)
    {
        QSignalSpy spy(page(), &QWebEnginePage::loadFinished);
        page()->load(QUrl(url));
        if (!spy.wait(20000) || !spy.last().at(0).toBool())
            return false;
        prepare();
        return true;
    }

    // Runs a crawler script; returns the steps it reported. With navigates, waits for
    // the page the script's click opens and prepares it.
    QStringList step(const QString& script, bool navigates = false)
    {
        QSignalSpy spy(page(), &QWebEnginePage::loadFinished);
        js(QStringLiteral("window.__steps=[];"));
        js(script);
        const QStringList steps = js(QStringLiteral("window.__steps")).toStringList();
        if (navigates) {
            EXPECT_TRUE(spy.wait(20000)) << "no page opened by: " << script.left(80).toStdString();
            prepare();
        }
        return steps;
    }

    void settle(int ms)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

    QString url() { return page()->url().toString(); }

    QWebEngineView view_;
    QString jquery_;
};

TEST_F(SiteBrowser, SearchAndFilterWalkWithTheCrawlersScripts)
{
    TestSite site;
    ASSERT_TRUE(load(site.cityUrl("bj")));
    // The frames of the city page load too (same-origin one readable from here).
    EXPECT_TRUE(js(QStringLiteral("document.querySelector('iframe.login-frame').contentDocument.body.textContent"))
                    .toString().contains(QStringLiteral("login")));

    const QString keyword = QStringLiteral("火锅\"a\\b</script>");
    EXPECT_EQ(step(qu::scripts::search(keyword), true), QStringList{"2"});
    ASSERT_FALSE(site.searches().isEmpty());
    EXPECT_EQ(site.searches().last().keyword, keyword);
    EXPECT_EQ(js(QStringLiteral("$('input.header-search-input').val()")).toString(), keyword);
    const QString results = url();

    EXPECT_EQ(step(qu::scripts::resultSize()), QStringList{"11"});
    step(qu::scripts::mapRemoval());
    EXPECT_EQ(js(QStringLiteral("$('#map').length + $('#mini-map').length")).toInt(), 0);

    // Tag 2 opens its popover; sub-tag 1 opens its list, whose pages the arrow walks.
    EXPECT_EQ(step(qu::scripts::filterTag(2)), QStringList{"12"});
    settle(300);
    EXPECT_EQ(js(QStringLiteral("$('div.popover-content div.tag-group.tag-group-expend a.tag.tag-empty').length")).toInt(), 4);
    EXPECT_EQ(step(qu::scripts::popoverTag(1), true), QStringList{"33"});
    EXPECT_TRUE(url().endsWith(QStringLiteral("?cat=2&sub=1"))) << url().toStdString();
    EXPECT_EQ(step(qu::scripts::collectLinksInTag()).last(), QStringLiteral("44"));
    const QStringList links = js(QStringLiteral("window.__links")).toStringList();
    EXPECT_EQ(links.size(), js(QStringLiteral("$('a.link.item-title').length")).toInt());
    EXPECT_TRUE(links.first().startsWith(QStringLiteral("http"))) << "absolute hrefs";
    EXPECT_EQ(step(qu::scripts::nextPageInTag(), true), QStringList{"33"});
    EXPECT_TRUE(url().contains(QStringLiteral("/pn2/?cat=2&sub=1"))) << url().toStdString();
    // On a filtered page the same tag opens the same popover again.
    EXPECT_EQ(step(qu::scripts::filterTag(2)), QStringList{"12"});
    settle(300);
    EXPECT_EQ(step(qu::scripts::popoverTag(4)), QStringList{"13"});

    // Past the last tag: the expanded group, whose tag 1 opens the first district.
    ASSERT_TRUE(load(results));
    EXPECT_EQ(step(qu::scripts::filterTag(6)), QStringList{"5"});
    EXPECT_EQ(step(qu::scripts::expandedGroupTag(1), true), QStringList{"3"});
    EXPECT_TRUE(url().endsWith(QStringLiteral("?area=1"))) << url().toStdString();
    // The last page has an arrow without an address.
    ASSERT_TRUE(load(site.cityUrl("bj") + QStringLiteral("s/k/pn32/")));
    EXPECT_EQ(step(qu::scripts::nextPage()), QStringList{"16"});
    ASSERT_TRUE(load(site.cityUrl("zhoushan") + QStringLiteral("s/k/")));
    EXPECT_EQ(step(qu::scripts::resultSize()), QStringList{"3"});
}

TEST_F(SiteBrowser, TagEmptyTagOpensItsListDirectly)
{
    qu::test::TestSiteOptions options;
    options.emptyTagInWalk = true;
    TestSite site(options);
    ASSERT_TRUE(load(site.cityUrl("bj") + QStringLiteral("s/k/")));
    EXPECT_EQ(step(qu::scripts::filterTag(4), true), QStringList{"33"});
    EXPECT_TRUE(url().endsWith(QStringLiteral("/s/k/?cat=4"))) << url().toStdString();
}

TEST_F(SiteBrowser, ErrorElementUntilCookiesAreCleared)
{
    TestSite site;
    site.setErrorAfterSearches(1);
    ASSERT_TRUE(load(site.cityUrl("xm")));
    EXPECT_EQ(step(qu::scripts::search(QStringLiteral("a")), true), QStringList{"2"});
    EXPECT_EQ(step(qu::scripts::resultSize()), QStringList{"3"});
    ASSERT_TRUE(load(site.cityUrl("xm")));
    EXPECT_EQ(step(qu::scripts::search(QStringLiteral("a"))), QStringList{"14"});

    page()->profile()->cookieStore()->deleteAllCookies();
    settle(300);  // the deletion is asynchronous
    ASSERT_TRUE(load(site.cityUrl("xm")));
    EXPECT_EQ(step(qu::scripts::search(QStringLiteral("a")), true), QStringList{"2"});
}

} // namespace

namespace {

// The site's own scripts define tag, xlen and nxt (and assign app): the crawler's scripts
// still walk its pages, and leave the site's globals as the site set them.
TEST_F(SiteBrowser, PageGlobalsWithTheScriptsNamesBreakNeitherSide)
{
    TestSite site;
    site.setPagesDefineGlobals(true);
    ASSERT_TRUE(load(site.cityUrl("bj")));
    const QString siteGlobals = QStringLiteral("tag.name + ' ' + xlen + ' ' + typeof nxt.go");
    EXPECT_EQ(js(siteGlobals).toString(), QStringLiteral("site-tag 42 function"));
    EXPECT_EQ(step(qu::scripts::search(QStringLiteral("火锅")), true), QStringList{"2"});
    const QString results = url();
    EXPECT_EQ(step(qu::scripts::resultSize()), QStringList{"11"});
    step(qu::scripts::mapRemoval());
    EXPECT_EQ(js(QStringLiteral("$('#map').length + $('#mini-map').length")).toInt(), 0);
    EXPECT_EQ(step(qu::scripts::filterTag(2)), QStringList{"12"});
    settle(300);
    EXPECT_EQ(step(qu::scripts::popoverTag(1), true), QStringList{"33"});
    EXPECT_EQ(step(qu::scripts::collectLinksInTag()).last(), QStringLiteral("44"));
    EXPECT_EQ(step(qu::scripts::nextPageInTag(), true), QStringList{"33"});
    EXPECT_TRUE(url().contains(QStringLiteral("/pn2/?cat=2&sub=1"))) << url().toStdString();
    EXPECT_EQ(js(siteGlobals).toString(), QStringLiteral("site-tag 42 function"));

    ASSERT_TRUE(load(results));
    EXPECT_EQ(step(qu::scripts::filterTag(6)), QStringList{"5"});
    EXPECT_EQ(step(qu::scripts::expandedGroupTag(1), true), QStringList{"3"});
    EXPECT_EQ(step(qu::scripts::nextPage(), true), QStringList{"3"});
    EXPECT_TRUE(url().contains(QStringLiteral("/pn2/?area=1"))) << url().toStdString();
    EXPECT_EQ(js(siteGlobals).toString(), QStringLiteral("site-tag 42 function"));
}

} // namespace
