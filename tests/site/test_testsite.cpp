// The local listing site's own behaviours, seen from outside over HTTP (libcurl, which
// resolves *.localhost to 127.0.0.1 as the program's fetcher does).
#include "sitedata.h"
#include "sitepages.h"
#include "testsite.h"
#include "util/pattern.h"

#include <QRegularExpression>
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using qu::test::DetailFault;
using qu::test::TestSite;
using qu::test::TestSiteOptions;

namespace {

// Filled by get and its two callbacks. Status may be set even when ok is false, e.g. after a
// timeout once headers have arrived.
struct Reply {
    bool ok = false;  // transfer completed
    long status = 0;
    std::string body;
    std::vector<std::string> setCookies;
    std::string location;  // Location header
};

// libcurl write callback. Returning size * n accepts the chunk; returning any other count makes
// the transfer fail.
size_t onBody(char* p, size_t size, size_t n, void* out)
{
    static_cast<std::string*>(out)->append(p, size * n);
    return size * n;
}

// Called once per header line, with the line ending still attached, which the find_first_of cut
// removes. The prefix match is case-sensitive and collects every Set-Cookie in arrival order.
size_t onHeader(char* p, size_t size, size_t n, void* out)
{
    std::string line(p, size * n);
    auto* r = static_cast<Reply*>(out);
    if (line.rfind("Set-Cookie: ", 0) == 0)
        r->setCookies.push_back(line.substr(12, line.find_first_of("\r\n") - 12));
    if (line.rfind("Location: ", 0) == 0)
        r->location = line.substr(10, line.find_first_of("\r\n") - 10);
    return size * n;
}

// One easy handle per request and no cookie engine, so nothing carries over between calls: a
// session exists only when the caller passes its cookie. Redirects are not followed, so a 302 and
// its Location stay visible. The fixed user agent and Accept header are what the request log is
// checked against.
Reply get(const QString& url, const std::string& cookie = {}, long timeoutMs = 10000)
{
    Reply r;
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, url.toUtf8().constData());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &r);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "site-test/1.0");
    curl_slist* headers = curl_slist_append(nullptr, "Accept: text/html");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    if (!cookie.empty())
        curl_easy_setopt(c, CURLOPT_COOKIE, cookie.c_str());
    // The response code is read even after a failed transfer; it stays 0 when no answer arrived.
    r.ok = curl_easy_perform(c) == CURLE_OK;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(c);
    return r;
}

bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// Reverses htmlEscape's five entities. "&amp;" goes last, so "&amp;lt;" becomes "&lt;" and not
// "<". Each search resumes after the replacement.
std::string unescape(std::string s)
{
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"&quot;", "\""}, {"&#39;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
        for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
            s.replace(at, from.size(), to);
    return s;
}

// Returns every match's group, HTML-unescaped; group 0 is the whole match. The default ECMAScript
// grammar supports the lazy .*? and (?:...) the patterns use.
std::vector<std::string> captures(const std::string& s, const std::string& re, int group = 1)
{
    std::vector<std::string> out;
    const std::regex rx(re);
    for (auto it = std::sregex_iterator(s.begin(), s.end(), rx); it != std::sregex_iterator(); ++it)
        out.push_back(unescape((*it)[group].str()));
    return out;
}

// What the crawler's page scripts read from a result page.
std::vector<std::string> titleLinks(const std::string& page)
{
    // Only the item-title anchors count; the picture link of each card has the same href and is
    // not matched.
    return captures(page, R"re(<a class="link item-title" href="([^"]*)")re");
}
std::string lastNumItem(const std::string& page)
{
    // Since the last page is always the last numbered item, this is the page count as shown, e.g.
    // "32"; it is "" when the page has no pagination.
    const auto items = captures(page, R"re(<li class="pagination-item num-item[^"]*">(.*?)</li>)re");
    return items.empty() ? "" : std::regex_replace(items.back(), std::regex("<[^>]*>"), "");
}
std::string nextHref(const std::string& page)
{
    // The href group is optional, so a right arrow without href (the last page) yields "" and ends
    // a walk, as does a page without pagination.
    const auto arrows = captures(page, R"re(<a class="right-arrow iconfont icon-btn_right"(?: href="([^"]*)")?>)re");
    return arrows.empty() ? "" : arrows.front();
}
// The piece of the page from the n-th filter bar up to the next one.
std::string filterBar(const std::string& page, size_t n)
{
    // n = 0 is the district bar, 1 the category bar and 2 the sort bar. The piece ends at the next
    // bar or, for the last one, at the end of the page.
    size_t at = 0;
    for (size_t i = 0; i <= n; ++i) {
        at = page.find("<div class=\"filter-component", at + 1);
        if (at == std::string::npos)
            return "";
    }
    return page.substr(at, page.find("<div class=\"filter-component", at + 1) - at);
}

// Walks the city over HTTP by the rules TestSite::reachablePaths documents, reading only
// what the page scripts read, and returns the site-relative paths collected.
std::set<std::string> walkCity(TestSite& site, const QString& city, const std::string& keyword)
{
    // Paths are fetched from the city host, while siteRelative keeps only links to the www host.
    const std::string origin = "http://" + city.toStdString() + "." + site.domain().toStdString();
    const std::string www = site.host().toStdString();
    std::set<std::string> out;
    const auto walkList = [&](const std::string& first) {
        std::string target = first;
        // Follows the right arrow from page to page. Forty pages, beyond kMaxPages, is the bound
        // on a list that never ends: the loop fetches at most 41 pages and fails the expectation
        // instead of running forever.
        for (int pages = 0; !target.empty(); ++pages) {
            EXPECT_LE(pages, 40) << "no end of the list at " << first;
            const Reply r = get(QString::fromStdString(origin + target));
            EXPECT_EQ(r.status, 200) << target;
            for (const auto& link : titleLinks(r.body))
                if (auto rel = qu::test::site::siteRelative(link, www); !rel.empty())
                    out.insert(rel);
            target = pages < 40 ? nextHref(r.body) : "";
        }
    };
    const std::string search = "/s/" + qu::test::site::urlEncode(keyword) + "/";
    const Reply first = get(QString::fromStdString(origin + search));
    // Only a list capped at 32 pages is split up by the filters; any shorter list is walked whole
    // from the search page.
    if (lastNumItem(first.body) != "32") {
        walkList(search);
        return out;
    }
    const std::string bar = filterBar(first.body, 1);
    // Matches the attributes in the order tagLink and the popover tags write them: class, then an
    // optional href, then an optional data-sub. Group 1 is what follows "tag", e.g. " tag-empty
    // active".
    const std::regex tagRx(R"re(<a class="tag([^"]*)"(?: href="([^"]*)")?(?: data-sub="([^"]*)")?>)re");
    std::vector<std::smatch> tags;
    for (auto it = std::sregex_iterator(bar.begin(), bar.end(), tagRx); it != std::sregex_iterator(); ++it)
        tags.push_back(*it);
    // Tags 0 and 1 are skipped, as the walk's rules require.
    for (size_t i = 2; i < tags.size(); ++i) {
        if (has(tags[i][1].str(), "tag-empty")) {
            // This match is used directly rather than through captures, so the href still has its
            // "&amp;" and is unescaped here.
            walkList(unescape(tags[i][2].str()));
            continue;
        }
        // The attribute is unescaped back to the JSON array before the hrefs are pulled out of it.
        const auto subs = captures(unescape(tags[i][3].str()), R"re("href":"([^"]*)")re");
        // Entry 0 is the whole category; only the sub-categories from index 1 are walked.
        for (size_t s = 1; s < subs.size(); ++s)
            walkList(subs[s]);
    }
    // The expanded group is the first bar's; its index 1 is the first district.
    const auto districts = captures(filterBar(first.body, 0), R"re(<a class="tag tag-empty[^"]*" href="([^"]*)")re");
    // Only the first district is walked, and only when the bar has one beyond "全部".
    if (districts.size() > 1)
        walkList(districts[1]);
    return out;
}

std::set<std::string> toStd(const QSet<QString>& s)
{
    std::set<std::string> out;
    for (const auto& p : s)
        out.insert(p.toStdString());
    return out;
}

} // namespace

TEST(TestSite, HostsCityPageSessionCookieAndRoutes)
{
    TestSite site;
    ASSERT_GT(site.port(), 0);
    EXPECT_EQ(site.domain(), QStringLiteral("localhost:%1").arg(site.port()));
    EXPECT_EQ(site.host(), QStringLiteral("www.localhost:%1").arg(site.port()));
    EXPECT_EQ(site.cityUrl("xm"), QStringLiteral("http://xm.localhost:%1/").arg(site.port()));

    const Reply city = get(site.cityUrl("bj"));
    ASSERT_EQ(city.status, 200);
    EXPECT_TRUE(has(city.body, R"(<input class="header-search-input")"));
    EXPECT_TRUE(has(city.body, R"(<button class="header-search-btn")"));
    EXPECT_TRUE(has(city.body, "addEventListener('click', search)"));
    EXPECT_FALSE(has(city.body, "error-word"));
    ASSERT_FALSE(city.setCookies.empty());
    // The first cookie of a city visit is the session's "uuid".
    EXPECT_EQ(city.setCookies[0].rfind("uuid=", 0), 0u);
    // A request that carries the session cookie gets no new one.
    const std::string session = city.setCookies[0].substr(0, city.setCookies[0].find(';'));
    EXPECT_TRUE(get(site.cityUrl("bj"), session).setCookies.empty());
    // Frames from this host and from another sub-domain, switchable.
    EXPECT_TRUE(has(city.body, R"(src="/frame/login")"));
    EXPECT_TRUE(has(city.body, "src=\"http://other." + site.domain().toStdString() + "/frame/ad\""));
    // Frames can be switched off without a restart.
    site.setCityFrames(false);
    EXPECT_FALSE(has(get(site.cityUrl("bj")).body, "<iframe"));
    const Reply frames = get(site.homeUrl() + "/frames");
    EXPECT_TRUE(has(frames.body, "<iframe class=\"login-frame\"") && has(frames.body, "<iframe class=\"ad-frame\""));
    EXPECT_EQ(get(QStringLiteral("http://other.%1/frame/ad").arg(site.domain())).status, 200);

    const Reply home = get(site.homeUrl());
    EXPECT_EQ(home.status, 200);
    ASSERT_EQ(home.setCookies.size(), 2u);
    EXPECT_EQ(home.setCookies[1].rfind("_lxsdk_cuid=", 0), 0u);
    // The home page sets two cookies and new values on every visit, even from the same client.
    EXPECT_NE(get(site.homeUrl()).setCookies[0], home.setCookies[0]) << "each visit renews the cookies";

    // 404 cases: an unknown city sub-domain, an unknown path on the home host, a search path
    // without a keyword and a page segment that is not a number.
    for (const QString& url : {QStringLiteral("http://nosuchcity.%1/").arg(site.domain()),
                               site.homeUrl() + "/nothing", site.cityUrl("bj") + "s/", site.cityUrl("bj") + "s/x/pnx/"})
        EXPECT_EQ(get(url).status, 404) << url.toStdString();
}

TEST(TestSite, DetailRedirectsAndTheCookieRequirement)
{
    TestSite site;
    const QString path = site.detailPaths("xm").at(3);
    // The page's title element carries the name, HTML-escaped, in every escape form.
    const std::string name = qu::test::site::htmlEscape(site.merchant(path)->name.toStdString());
    const QString url = site.homeUrl() + "/" + path;
    const std::string home = get(site.homeUrl()).setCookies.at(0);
    const std::string session = home.substr(0, home.find(';'));
    EXPECT_TRUE(has(get(url).body, name));  // both switches off

    site.setDetailNeedsCookie(true);
    // With the requirement on, no cookie, a forged uuid and an unrelated cookie all get the
    // blocked page; only a session the site issued passes.
    for (const std::string& cookie : {std::string(), std::string("uuid=forged"), std::string("ci=1")})
        EXPECT_TRUE(has(get(url, cookie).body, "页面暂时无法访问")) << cookie;
    EXPECT_TRUE(has(get(url, "ci=1; " + session).body, name));

    struct Case {
        qu::test::DetailRedirect redirect;
        std::string host;
    };
    for (const Case& c : {Case{qu::test::DetailRedirect::OtherPort, "www.localhost"},
                          Case{qu::test::DetailRedirect::ForeignHost, "127.0.0.1"}}) {
        site.setDetailRedirect(c.redirect);
        const std::string target = "http://" + c.host + ":" + std::to_string(site.secondPort()) + "/" + path.toStdString();
        const Reply moved = get(url, session);
        EXPECT_EQ(moved.status, 302);
        EXPECT_EQ(moved.location, target);
        // The second port serves the page itself, under the same rule.
        EXPECT_TRUE(has(get(QString::fromStdString(target), session).body, name)) << target;
        // The second port keeps the cookie rule: without the session it answers with the blocked
        // page.
        EXPECT_TRUE(has(get(QString::fromStdString(target)).body, "页面暂时无法访问")) << target;
    }
    const QList<qu::test::SiteRequest> log = site.requests();
    ASSERT_FALSE(log.isEmpty());
    // The log is in arrival order, and each entry records the port it came in on.
    EXPECT_EQ(log.last().port, site.secondPort());
    EXPECT_EQ(log.first().port, site.port());
}

TEST(TestSite, SlowResultPagesBrokenCitiesAndTheSitesOwnApp)
{
    TestSite site;
    const auto timed = [](const QString& url) {
        const auto start = std::chrono::steady_clock::now();
        Reply r = get(url);
        return std::make_pair(r, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    };
    site.setResultDelay(600);
    const auto [results, resultSecs] = timed(site.cityUrl("xm") + "s/k/pn2/");
    EXPECT_FALSE(titleLinks(results.body).empty());
    // The delay applies to result pages only: the city page answers well within it.
    EXPECT_GE(resultSecs, 0.6);
    const auto [city, citySecs] = timed(site.cityUrl("xm"));
    EXPECT_TRUE(has(city.body, R"(<input class="header-search-input")"));
    EXPECT_LT(citySecs, 0.5);
    site.setResultDelay(0);

    site.setCityFault("zhoushan", qu::test::CityFault::Verify);
    const Reply verify = get(site.cityUrl("zhoushan"));
    EXPECT_EQ(verify.status, 200);
    // The verification page carries neither the search box nor the error element.
    EXPECT_FALSE(has(verify.body, R"(<input class="header-search-input")") || has(verify.body, R"(<p class="error-word")"));
    site.setCityFault("zhoushan", qu::test::CityFault::Hang, 400);
    const auto [hung, hungSecs] = timed(site.cityUrl("zhoushan"));
    // A hang of 400 ms ends in a 504 after at least that long, and only for that city.
    EXPECT_EQ(hung.status, 504);
    EXPECT_GE(hungSecs, 0.4);
    EXPECT_FALSE(has(hung.body, R"(<input class="header-search-input")"));
    EXPECT_TRUE(has(get(site.cityUrl("xm")).body, R"(<input class="header-search-input")"));  // other cities load
    site.setCityFault("zhoushan", qu::test::CityFault::None);
    EXPECT_TRUE(has(get(site.cityUrl("zhoushan")).body, R"(<input class="header-search-input")"));

    EXPECT_FALSE(has(get(site.cityUrl("xm")).body, "window.app ="));
    // The switch adds the site's own `app` script to both city and result pages.
    site.setPagesAssignApp(true);
    for (const QString& url : {site.cityUrl("xm"), site.cityUrl("xm") + "s/k/"})
        EXPECT_TRUE(has(get(url).body, "window.app =")) << url.toStdString();
}

// On its own list a tag-empty tag toggles off, or with the switch keeps tag-empty.
TEST(TestSite, SelectedTagEmptyTagTogglesOrStays)
{
    TestSiteOptions options;
    options.emptyTagInWalk = true;
    TestSite site(options);
    // With emptyTagInWalk, tag 4 has no sub-tags, so this is the list of a selected tag-empty tag.
    const QString list = site.cityUrl("bj") + "s/k/?cat=4";
    const std::regex tagRx(R"re(<a class="tag([^"]*)"(?: href="([^"]*)")?)re");
    const auto tag4 = [&] {
        const std::string bar = filterBar(get(list).body, 1);
        std::vector<std::pair<std::string, std::string>> tags;
        for (auto it = std::sregex_iterator(bar.begin(), bar.end(), tagRx); it != std::sregex_iterator(); ++it)
            tags.push_back({(*it)[1].str(), unescape((*it)[2].str())});
        // Index 4 counts every tag of the bar, popover tags included; those have no href, so their
        // second field is empty.
        return tags.size() > 4 ? tags[4] : std::make_pair(std::string("missing"), std::string());
    };
    // By default the selected tag drops tag-empty and leads back to the bare list.
    EXPECT_EQ(tag4(), std::make_pair(std::string(" active"), std::string("/s/k/")));
    site.setStickyEmptyTags(true);
    EXPECT_EQ(tag4(), std::make_pair(std::string(" tag-empty active"), std::string("/s/k/?cat=4")));
}

TEST(TestSite, KeywordArrivesExactlyAndIsShownSafely)
{
    TestSite site;
    // Holds a space, quotes, a backslash, a script end tag, markup, '&', an apostrophe, '/', '%',
    // '+' and '?', so every escaper on the page is exercised.
    const std::string keyword = "火锅 \"a\\b</script><b>&'/%+?";
    const Reply r = get(site.cityUrl("xm") + "s/" + QString::fromStdString(qu::test::site::urlEncode(keyword)) + "/");
    ASSERT_EQ(r.status, 200);
    ASSERT_EQ(site.searches().size(), 1);
    // The server decodes the path to exactly the keyword sent.
    EXPECT_EQ(site.searches()[0].keyword.toStdString(), keyword);
    EXPECT_EQ(site.searches()[0].city, QStringLiteral("xm"));
    // The search box holds it (attribute-escaped), and no script of the page is cut short.
    const auto values = captures(r.body, R"re(<input class="header-search-input" [^>]*value="([^"]*)")re");
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0], keyword);
    EXPECT_EQ(captures(r.body, "<script>").size(), captures(r.body, "</script>").size());
    EXPECT_FALSE(has(r.body, "<b>&"));
}

TEST(TestSite, PaginationCapsAtThirtyTwoPages)
{
    TestSite site;
    struct Case {
        const char* city;
        const char* lastItem;  // text of the last numbered item on page 1
        int pages;             // pages reached by following the next arrow
    };
    // bj is long enough to hit the cap; lijiang fits on one page, so it has no pagination at all
    // and its last item is "".
    for (const Case& c : {Case{"bj", "32", 32}, Case{"xm", "10", 10}, Case{"zhoushan", "3", 3}, Case{"lijiang", "", 1}}) {
        SCOPED_TRACE(c.city);
        const QString origin = QStringLiteral("http://%1.%2").arg(QLatin1String(c.city), site.domain());
        std::string target = "/s/kw/";
        std::string first;
        int pages = 0;
        // The 40-page bound ends the loop if the arrows never stop.
        while (!target.empty() && pages < 40) {
            const Reply r = get(origin + QString::fromStdString(target));
            ASSERT_EQ(r.status, 200) << target;
            if (pages++ == 0)
                first = r.body;
            EXPECT_FALSE(titleLinks(r.body).empty()) << target;
            EXPECT_TRUE(has(r.body, R"(<div id="map")") && has(r.body, R"(<div id="mini-map")"));
            target = nextHref(r.body);
        }
        EXPECT_EQ(lastNumItem(first), c.lastItem);
        EXPECT_EQ(pages, c.pages);
        // A right arrow exists on page 1 exactly when there is more than one page.
        EXPECT_EQ(has(first, "icon-btn_right"), c.pages > 1);
    }
}

TEST(TestSite, ResultLinksMixSchemesQueriesOtherHostsAndRepeats)
{
    TestSite site;
    const std::string www = site.host().toStdString();
    int https = 0, query = 0, otherHost = 0, cityHost = 0;
    std::vector<std::string> all;
    for (int p = 1; p <= 10; ++p) {
        const auto links = titleLinks(get(site.cityUrl("xm") + (p > 1 ? QStringLiteral("s/k/pn%1/").arg(p) : QStringLiteral("s/k/"))).body);
        for (const auto& l : links) {
            https += l.rfind("https://" + www + "/", 0) == 0;
            query += has(l, "?source=list");
            otherHost += l.rfind("http://other.", 0) == 0;
            // A city host contains ".localhost" but neither the www host nor the "other." prefix.
            cityHost += has(l, ".localhost") && !has(l, www) && !has(l, "other.");
            all.push_back(l);
        }
    }
    EXPECT_GT(https, 0);
    EXPECT_GT(query, 0);
    EXPECT_GT(otherHost, 0);
    EXPECT_GT(cityHost, 0);
    // Fewer distinct links than links in all means some link appears more than once across the ten
    // pages.
    EXPECT_LT(std::set<std::string>(all.begin(), all.end()).size(), all.size()) << "some links repeat across pages";
}

TEST(TestSite, SiteRelativeFollowsTheCrawlersLinkRule)
{
    const std::string www = "www.localhost:80";
    struct Case {
        const char* link;
        const char* rel;
    };
    // The cases show the trimming (leading space, trailing tab), a bare root giving "", a city
    // host and the other host giving "" because "http" is left, and a query that merely contains
    // "http" also giving "".
    for (const Case& c : {Case{"http://www.localhost:80/deal/1", "deal/1"},
                          Case{" https://www.localhost:80/shop/2?source=list\t", "shop/2?source=list"},
                          Case{"http://www.localhost:80/", ""},
                          Case{"http://bj.localhost:80/shop/3", ""},
                          Case{"http://other.localhost:80/deal/4", ""},
                          Case{"http://www.localhost:80/deal/5?r=http%3A", ""}})
        EXPECT_EQ(qu::test::site::siteRelative(c.link, www), c.rel) << c.link;
}

TEST(TestSite, ReachablePathsMatchAWalkOverThePages)
{
    for (const bool emptyTag : {false, true}) {
        SCOPED_TRACE(emptyTag ? "tag-empty tag in the walk" : "popover tags only");
        TestSiteOptions options;
        // Six items per page makes bj's list reach the 32-page cap while the other cities stay
        // below it.
        options.pageSize = 6;
        options.emptyTagInWalk = emptyTag;
        TestSite site(options);
        for (const QString& city : site.cityCodes()) {
            SCOPED_TRACE(city.toStdString());
            const auto reachable = toStd(site.reachablePaths(city));
            EXPECT_EQ(walkCity(site, city, "美食"), reachable);

            // Every reachable path names a merchant of this city; a small list reaches all.
            std::set<std::string> merchants;
            for (const auto& p : reachable) {
                // The query is cut off before the lookup, since a reachable path may carry
                // "?source=list".
                const auto m = site.merchant(QString::fromStdString(p.substr(0, p.find('?'))));
                ASSERT_TRUE(m.has_value()) << p;
                EXPECT_EQ(m->city, city);
                merchants.insert(m->path.toStdString());
            }
            const QStringList all = site.detailPaths(city);
            // Only bj is capped and split by filters; the walk misses its merchants outside the
            // walked tags and district, while every other city is walked whole.
            if (city == "bj")
                EXPECT_LT(merchants.size(), size_t(all.size())) << "the walk skips tags 0, 1 and most districts";
            else
                EXPECT_EQ(merchants.size(), size_t(all.size()));
        }
    }
    TestSite a, b;
    // The data depend only on the seed: two sites with the default seed agree, and seed 7 gives
    // other data.
    EXPECT_EQ(a.detailPaths("bj"), b.detailPaths("bj")) << "same seed, same data";
    TestSiteOptions other;
    other.seed = 7;
    EXPECT_NE(TestSite(other).detailPaths("bj"), a.detailPaths("bj"));
}

TEST(TestSite, PopoverTagsAndExpandedGroupCarryTheClassesTheWalkNeeds)
{
    TestSite site;
    // A filtered list that is not capped still shows both bars with all their tags.
    const Reply r = get(site.cityUrl("bj") + "s/k/?cat=2&sub=1");
    ASSERT_EQ(r.status, 200);
    // Filtered lists keep both bars, so the walk can click the same tag again there.
    const std::string bar = filterBar(r.body, 1);
    // `<a class="tag` followed by a space or a quote matches every tag of the category bar; the
    // six are split between direct links and popover tags.
    EXPECT_EQ(captures(bar, R"(<a class="tag[ "])", 0).size(), 6u);
    // Exactly tags 0 and 1 are tag-empty when emptyTagInWalk is off.
    EXPECT_EQ(captures(bar, R"(<a class="tag tag-empty)", 0).size(), 2u);
    EXPECT_FALSE(has(r.body, R"(class="popover-content")")) << "the popover exists only after a click";
    EXPECT_TRUE(has(r.body, "pop.className = 'popover'") && has(r.body, "'popover-content'")
                && has(r.body, "'tag-group tag-group-expend'") && has(r.body, "'tag tag-empty'"));
    // The only expanded group on the page is the first bar's district group.
    EXPECT_EQ(captures(r.body, R"(<div class="tag-group tag-group-expend">)", 0).size(), 1u);
    EXPECT_TRUE(has(filterBar(r.body, 0), R"(<div class="tag-group tag-group-expend">)"));
    EXPECT_NE(lastNumItem(r.body), "32");
}

// Detail pages in both forms. With only the escaping the syntax needs, the fetcher's
// plain patterns (group 1 as it stands) take each field as the page escaped it. With the
// escape variety (the default), pages use numeric references, the JSON \u form and the
// one-line data, and the plain patterns then give a wrong field on some pages of each
// kind: the extraction has to decode and to stay inside one JSON value.
TEST(TestSite, DetailPagesInBothFormsAndTheirEscapes)
{
    struct Form {
        QString title, address, phone;
    };
    const Form pageForm{QStringLiteral("<h1 class=\"seller-name\">(.*?)</h1>"),
                        QStringLiteral("<div class=\"item\"><span>地址：</span>.*?<span>(.*?)</span>"),
                        QStringLiteral("<div class=\"item\"><span>电话：</span>.*?<span>(.*?)</span>")};
    // The name pattern needs ",\"avgScore\"" after the value, which only the merchant's name has.
    // In the one-line form "address" is followed by "\"}," rather than "\",", so the lazy address
    // pattern runs into the next object.
    const Form embedded{QStringLiteral("\"name\":\"(.*?)\",\"avgScore\""), QStringLiteral("\"address\":\"(.*?)\","),
                        QStringLiteral("\"phone\":\"(.*?)\"")};
    const auto q = [](const std::string& s) { return QString::fromStdString(s); };
    for (const bool variety : {false, true}) {
        SCOPED_TRACE(variety ? "escape variety" : "plain escapes");
        TestSiteOptions options;
        options.escapeVariety = variety;
        TestSite site(options);
        int forms[2] = {0, 0};
        int wrong[2][3] = {};  // [embedded][field]: plain capture differs from the escaped value
        std::set<std::string> marks;
        int n = 0;
        for (const QString& path : site.detailPaths("zhoushan") + site.detailPaths("xm")) {
            const auto m = site.merchant(path);
            ASSERT_TRUE(m.has_value());
            // Every third request adds "?source=list": detail pages must answer the same with a
            // query.
            const Reply r = get(site.homeUrl() + "/" + path + (++n % 3 ? "" : "?source=list"));
            ASSERT_EQ(r.status, 200) << path.toStdString();
            const QString body = QString::fromStdString(r.body);
            // "seller-name" appears exactly on page-form pages.
            EXPECT_EQ(body.contains("seller-name"), !m->embedded) << path.toStdString();
            const Form& f = m->embedded ? embedded : pageForm;
            const auto escaped = [&](const QString& plain) {
                return q(m->embedded ? qu::test::site::jsonEscape(plain.toStdString())
                                     : qu::test::site::htmlEscape(plain.toStdString()));
            };
            // Each row pairs the plain pattern's capture with the value escaped the plain way for
            // that form.
            const QString fields[3][2] = {{qu::firstMatch(body, f.title).group1, escaped(m->name)},
                                          {qu::firstMatch(body, f.address).group1, escaped(m->address)},
                                          {qu::firstMatch(body, f.phone).group1, escaped(m->phone)}};
            for (int k = 0; k < 3; ++k) {
                if (!variety) {
                    EXPECT_EQ(fields[k][0], fields[k][1]) << path.toStdString() << " field " << k;
                }
                // The bool embedded picks the row: 0 is the page form, 1 the embedded form.
                wrong[m->embedded][k] += fields[k][0] != fields[k][1];
            }
            ++forms[m->embedded];
            for (const char* mark : {"\\u", "\\/", "&#x27;", "&amp;", "&quot;", "\\\"", "&#134071;", "\\ud842\\udfb7",
                                     "\"},\"poiInfo\":{"}) {
                // The two-line templates break the line before "poiInfo", so that mark appears
                // only on one-line pages.
                if (r.body.find(mark) != std::string::npos)
                    marks.insert(mark);
            }
            if (std::regex_search(r.body, std::regex("&#\\d{3,};")))
                marks.insert("numeric reference");
        }
        EXPECT_GT(forms[0], 20);
        EXPECT_GT(forms[1], 20);
        // With the variety every field of both forms is wrong on some page, and without it on
        // none.
        for (int form = 0; form < 2; ++form)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(wrong[form][k] > 0, variety) << "form " << form << " field " << k;
        // Nine marks plus the numeric-reference pattern make ten. Plain escaping leaves only the
        // three marks that names, addresses or phones needing escapes produce.
        if (variety)
            EXPECT_EQ(marks.size(), 10u);
        else
            EXPECT_EQ(marks, (std::set<std::string>{"&amp;", "&quot;", "\\\""}));
    }
}

// The telephone texts: every kind turns up, in the forms merchants write numbers in, and
// the merchants' real numbers are known.
TEST(TestSite, PhoneTextsOfEveryKindWithTheirRealNumbers)
{
    TestSite site;
    QStringList texts;
    QStringList landlines;
    int sharedPhone = 0, inWords = 0;
    QSet<QString> phones;
    for (const QString& city : site.cityCodes()) {
        for (const QString& path : site.detailPaths(city)) {
            const auto m = site.merchant(path);
            texts << m->phone;
            landlines += m->landlines;
            inWords += m->phoneInWords;
            for (const QString& mobile : m->mobiles)
                EXPECT_TRUE(QRegularExpression("^1[3-9]\\d{9}$").match(mobile).hasMatch()) << mobile.toStdString();
            if (!m->phone.isEmpty() && !m->phoneInWords)
                sharedPhone += phones.contains(m->phone);
            phones.insert(m->phone);
            // A merchant has no real numbers exactly when its text is empty or in words.
            EXPECT_EQ(m->mobiles.isEmpty() && m->landlines.isEmpty(), m->phone.isEmpty() || m->phoneInWords)
                << m->phone.toStdString();
        }
    }
    EXPECT_GT(sharedPhone, 0);
    EXPECT_GT(inWords, 0);
    // At least one text matches each form, e.g. two mobiles joined by "/", full-width digits,
    // "+86" and "0086" prefixes, an extension after "转" and a mobile followed by a word.
    for (const char* re : {"^1\\d{10}$", "^1\\d{10}，", "^1\\d{10}/1\\d{10}$", "^\\(0\\d+\\)\\d{8}$", "^（0\\d+）\\d{8}$",
                           "^0\\d+-\\d{8} ", "^电话：", "^$", "^暂无电话$", "^1\\d\\d-\\d{4}-\\d{4}$", "^1\\d\\d \\d{4} \\d{4}$",
                           "^\\+86 1", "^0086-1", "^86-1", "^１", "^＋８６", "^0\\d+ \\d{8}$", "^（０", "转\\d{3}$",
                           "^400\\d{7}$", "^400-\\d{3}-\\d{4}$", "^(1\\d{10}) \\S+$"})
        EXPECT_FALSE(texts.filter(QRegularExpression(QString::fromUtf8(re))).isEmpty()) << re;
    for (const char* re : {"^0\\d{2,3}-\\d{8}$", "^0\\d{2,3}-\\d{8}-\\d{3}$", "^400-\\d{3}-\\d{4}$"})
        EXPECT_FALSE(landlines.filter(QRegularExpression(QString::fromUtf8(re))).isEmpty()) << re;

    const QString deal = site.detailPaths("xm").filter("deal/").first();
    // Ids are unique over both kinds, so a deal's id under "shop/" finds nothing; deal id 1 does
    // not exist either. mid(5) drops "deal/".
    EXPECT_EQ(get(site.homeUrl() + "/shop/" + deal.mid(5)).status, 404) << "the id belongs to a deal";
    EXPECT_EQ(get(site.homeUrl() + "/deal/1").status, 404);
}

TEST(TestSite, DetailFaultsPerPathOrForAll)
{
    TestSite site;
    const QStringList paths = site.detailPaths("zhoushan");
    const QString a = paths[0], b = paths[1];
    const auto url = [&](const QString& p) { return site.homeUrl() + "/" + p; };

    struct Case {
        DetailFault fault;
        long status;
        bool blocked, shortBody, name;
    };
    // Each case replaces the fault on path a only; Short means under 60 characters, and NoHeading
    // keeps "seller-name" only in the wrap class.
    for (const Case& c : {Case{DetailFault::Blocked, 200, true, false, false}, Case{DetailFault::Short, 200, false, true, false},
                          Case{DetailFault::NotFound, 404, false, false, false}, Case{DetailFault::NoHeading, 200, false, false, false}}) {
        site.setDetailFault(c.fault, 0, a);
        const Reply r = get(url(a));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(has(r.body, "页面暂时无法访问"), c.blocked);
        EXPECT_EQ(QString::fromStdString(r.body).size() < 60, c.shortBody);
        EXPECT_FALSE(has(r.body, "<h1 class=\"seller-name\">"));
        EXPECT_EQ(has(r.body, "seller-name"), c.fault == DetailFault::NoHeading);
        // Path b must keep its normal page in either form: embedded (poiId) or page form (the h1).
        EXPECT_TRUE(has(get(url(b)).body, "poiId") || has(get(url(b)).body, "<h1 class=\"seller-name\">"))
            << "other paths unaffected";
    }
    // All pages, a path's own setting winning, and a fault limited to one answer.
    site.clearDetailFaults();
    site.setDetailFault(DetailFault::Blocked);
    // A path's own setting wins over the fault for all pages.
    site.setDetailFault(DetailFault::NotFound, 0, a);
    EXPECT_EQ(get(url(a)).status, 404);
    EXPECT_TRUE(has(get(url(b)).body, "页面暂时无法访问"));
    site.setDetailFault(DetailFault::None);
    // The fourth argument limits the fault to one answer: the next answer is short, the one after
    // it whole again.
    site.setDetailFault(DetailFault::Short, 0, b, 1);
    EXPECT_LT(get(url(b)).body.size(), 60u);
    EXPECT_GT(get(url(b)).body.size(), 200u);

    // Slow and stalled answers outlast a short read time-out and complete for a patient one.
    site.clearDetailFaults();
    site.setDetailFault(DetailFault::Slow, 800, a);
    site.setDetailFault(DetailFault::Stall, 800, b);
    // Both faults hold the answer 800 ms, so a 300 ms timeout fails while a 10 s one gets the
    // whole page.
    EXPECT_FALSE(get(url(a), {}, 300).ok);
    EXPECT_FALSE(get(url(b), {}, 300).ok);
    for (const QString& p : {a, b}) {
        const Reply r = get(url(p), {}, 10000);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(qu::firstMatch(QString::fromStdString(r.body), QStringLiteral("</html>")).matched, true) << "whole body";
    }
}

TEST(TestSite, RecordsRequestHeadersAndSetsDetailCookies)
{
    TestSite site;
    const QString path = site.detailPaths("lijiang").first();
    // Detail answers set these cookies, in this order.
    site.setDetailCookies({QStringLiteral("dsid=abc; Path=/"), QStringLiteral("dtoken=2; Path=/")});
    const Reply r = get(site.homeUrl() + "/" + path, "uuid=s1; _lxsdk_cuid=c2");
    EXPECT_EQ(r.setCookies, (std::vector<std::string>{"dsid=abc; Path=/", "dtoken=2; Path=/"}));
    get(site.homeUrl() + "/" + path + "?source=list");
    get(site.homeUrl() + "/" + path);

    // Counts are kept per exact target, so the query form is counted apart.
    EXPECT_EQ(site.requestCount(path), 2);
    EXPECT_EQ(site.requestCount(path + "?source=list"), 1);
    const auto log = site.requests();
    ASSERT_EQ(log.size(), 3);
    EXPECT_EQ(log[0].host, site.host());
    EXPECT_EQ(log[0].target, "/" + path);
    EXPECT_EQ(log[0].cookie, QStringLiteral("uuid=s1; _lxsdk_cuid=c2"));
    EXPECT_EQ(log[0].userAgent, QStringLiteral("site-test/1.0"));
    EXPECT_EQ(log[0].accept, QStringLiteral("text/html"));
    // The second request went out without a cookie, and the log records it empty.
    EXPECT_TRUE(log[1].cookie.isEmpty());
    site.clearLog();
    // Clearing the log also resets the per-path counts.
    EXPECT_EQ(site.requestCount(path), 0);
}

TEST(TestSite, ErrorElementAfterNSearchesUntilTheSessionCookieGoes)
{
    TestSite site;
    site.setErrorAfterSearches(2);
    const Reply city = get(site.cityUrl("xm"));
    const std::string cookie = city.setCookies.at(0).substr(0, city.setCookies[0].find(';'));
    const auto search = [&](const QString& rest, const std::string& c) { return get(site.cityUrl("xm") + rest, c); };
    const auto isError = [](const Reply& r) { return has(r.body, R"(<p class="error-word">)"); };

    EXPECT_FALSE(isError(search("s/a/", cookie)));
    // The page segment does not count as a search toward the limit.
    EXPECT_FALSE(isError(search("s/a/pn2/", cookie))) << "paging is not a search";
    EXPECT_FALSE(isError(search("s/a/?cat=2&sub=1", cookie)));
    const Reply third = search("s/a/", cookie);
    // In this sequence the third request, the plain search again, is the one that shows the error
    // element.
    EXPECT_TRUE(isError(third));
    // The error page has no list but keeps the search box.
    EXPECT_TRUE(titleLinks(third.body).empty());
    EXPECT_TRUE(has(third.body, "header-search-input"));
    // The error also shows on the city page while the session lasts.
    EXPECT_TRUE(isError(get(site.cityUrl("xm"), cookie)));
    EXPECT_TRUE(site.searches().last().error);

    // Cleared cookies: a new session starts clean; the old one keeps its count.
    const Reply fresh = get(site.cityUrl("xm"));
    // A request without the cookie starts a new session, which shows no error.
    EXPECT_FALSE(isError(fresh));
    EXPECT_FALSE(fresh.setCookies.empty());
    EXPECT_TRUE(isError(get(site.cityUrl("xm"), cookie)));
    site.resetSessions();
    // resetSessions forgets the counts, so the old cookie is clean again.
    EXPECT_FALSE(isError(get(site.cityUrl("xm"), cookie)));
    // Zero turns the limit off.
    site.setErrorAfterSearches(0);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(isError(search("s/a/", cookie)));
}

TEST(TestSite, StoppingDoesNotWaitForAStalledAnswer)
{
    auto site = std::make_unique<TestSite>();
    const QString path = site->detailPaths("lijiang").first();
    // The stall (60 s) is shorter than the client's 90 s timeout, so only the site's shutdown can
    // end it early.
    site->setDetailFault(DetailFault::Stall, 60000, path);
    const QString url = site->homeUrl() + "/" + path;
    std::thread client([url] { get(url, {}, 90000); });
    // Waiting until the request is logged makes sure the site is holding the answer before it is
    // destroyed.
    while (site->requestCount(path) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto start = std::chrono::steady_clock::now();
    site.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // The client returns once the server has closed the connection.
    client.join();
}

// Hostile answers carry exactly the bytes they promise.
TEST(TestSite, HostileDetailAnswersByteForByte)
{
    using qu::test::HostileDetail;
    TestSiteOptions plain;  // the heading holds the name's own bytes
    plain.escapeVariety = false;
    TestSite site(plain);
    // A merchant of the page form (name in the heading) whose name needs no escaping and
    // lies in the BMP.
    QString pagePath;
    for (const QString& p : site.detailPaths("lijiang")) {
        const QString n = site.merchant(p)->name;
        const bool bmp = std::none_of(n.begin(), n.end(), [](QChar c) { return c.isSurrogate(); });
        // The name must be in the page form, need no HTML escaping and contain no surrogates, so
        // the heading's bytes equal the name's bytes and cutting off one character at each end
        // stays on character boundaries.
        if (!site.merchant(p)->embedded && pagePath.isEmpty() && bmp &&
            qu::test::site::htmlEscape(n.toStdString()) == n.toStdString())
            pagePath = p;
    }
    ASSERT_FALSE(pagePath.isEmpty());
    const std::string name = site.merchant(pagePath)->name.toStdString();
    const QString url = site.homeUrl() + "/" + pagePath;
    const auto heading = [](const std::string& body) {
        const auto h = captures(body, R"re(<h1 class="seller-name">([^<]*)</h1>)re");
        return h.empty() ? std::string("(none)") : h.front();
    };
    // The name's first character, then the bad pieces, the middle, more bad pieces, the
    // last character.
    const QString qname = QString::fromStdString(name);
    // Builds the expected heading: the first character, piece a, the middle, piece b, the last
    // character.
    const auto withPieces = [&](const std::string& a, const std::string& b) {
        return qname.left(1).toStdString() + a + qname.mid(1, qname.size() - 2).toStdString() + b
             + qname.right(1).toStdString();
    };

    site.setHostileDetail(HostileDetail::BadUtf8, pagePath);
    // The heading must carry exactly these bytes, uncorrected.
    EXPECT_EQ(heading(get(url).body), withPieces(std::string("\xFF\xC3", 2), std::string("\xE6\x9D\xC0\xAF\xED\xA0\x80", 7)));
    site.setHostileDetail(HostileDetail::NameControls, pagePath);
    EXPECT_EQ(heading(get(url).body), withPieces("\xEF\xBF\xBF", std::string("\0", 1)));

    site.setHostileDetail(HostileDetail::BadUtf16, pagePath);
    const Reply utf16 = get(url);
    // An odd length: the body is read as little-endian 16-bit units, and the last byte is left
    // over.
    ASSERT_EQ(utf16.body.size() % 2, 1u);
    std::u16string units(utf16.body.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = char16_t(uint8_t(utf16.body[2 * i]) | uint8_t(utf16.body[2 * i + 1]) << 8);
    const QString text = QString::fromUtf16(units.data(), qsizetype(units.size()));
    // The text holds the 0xD800 and 0xDC00 units around the name's middle.
    EXPECT_TRUE(text.contains(qname.left(1) + QChar(0xD800) + qname.mid(1, qname.size() - 2) + QChar(0xDC00)
                              + qname.right(1)));

    // The loop: A sends to A?loop=1, which sends back to A.
    site.setHostileDetail(HostileDetail::RedirectLoop, pagePath);
    const Reply hop1 = get(url);
    EXPECT_EQ(hop1.status, 302);
    // The first hop adds "?loop=1", and the second drops it again, which closes the loop.
    EXPECT_TRUE(has(hop1.location, "/" + pagePath.toStdString() + "?loop=1")) << hop1.location;
    const Reply hop2 = get(url + "?loop=1");
    EXPECT_EQ(hop2.status, 302);
    EXPECT_TRUE(has(hop2.location, "/" + pagePath.toStdString())) << hop2.location;
    EXPECT_FALSE(has(hop2.location, "loop")) << hop2.location;

    // Another path stays ordinary.
    const QString other = site.detailPaths("lijiang").last();
    EXPECT_EQ(get(site.homeUrl() + "/" + other).status, 200);
    site.setHostileDetail(HostileDetail::None, pagePath);
    // With None the heading is the plain name again.
    EXPECT_EQ(heading(get(url).body), name);
}

TEST(TestSite, HugeAnswerStreamsWithoutLengthAndTrickleSendsAByteEveryTwoSeconds)
{
    using qu::test::HostileDetail;
    TestSite site;
    const QStringList paths = site.detailPaths("lijiang");
    site.setHostileDetail(HostileDetail::Huge, paths[0]);
    site.setHostileDetail(HostileDetail::Trickle, paths[1]);

    // Read 1 MiB of the huge page, then hang up.
    struct Read {
        std::string head;
        size_t total = 0;
        bool lengthGiven = false;
    } read;
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, (site.homeUrl() + "/" + paths[0]).toUtf8().constData());
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &read);
    // The unary plus turns the captureless lambda into a plain function pointer, the form the
    // variadic curl_easy_setopt needs. Returning 0 once more than 1 MiB has arrived makes curl
    // abort the transfer.
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, +[](char* p, size_t s, size_t n, void* out) -> size_t {
        auto* r = static_cast<Read*>(out);
        if (r->head.size() < 4096)
            r->head.append(p, std::min(s * n, 4096 - r->head.size()));
        r->total += s * n;
        return r->total > 1024 * 1024 ? 0 : s * n;
    });
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &read);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, +[](char* p, size_t s, size_t n, void* out) -> size_t {
        if (std::string(p, s * n).rfind("Content-Length:", 0) == 0)
            static_cast<Read*>(out)->lengthGiven = true;
        return s * n;
    });
    // The abort comes from the callback, so the result is a write error, not an end of body.
    EXPECT_EQ(curl_easy_perform(c), CURLE_WRITE_ERROR);
    curl_easy_cleanup(c);
    // The huge answer streams without a Content-Length header.
    EXPECT_FALSE(read.lengthGiven);
    EXPECT_TRUE(has(read.head, "<h1 class=\"seller-name\">") || has(read.head, "window.AppData")) << read.head;

    // A patient reader gets the trickle's first bytes one by one; an impatient one gives up.
    const auto start = std::chrono::steady_clock::now();
    const Reply trickle = get(site.homeUrl() + "/" + paths[1], {}, 5000);
    EXPECT_FALSE(trickle.ok);
    // At about one byte every two seconds, a 5 s timeout sees two to four bytes.
    EXPECT_GE(trickle.body.size(), 2u);
    EXPECT_LE(trickle.body.size(), 4u);
    // The bytes are the start of the page.
    EXPECT_EQ(trickle.body, std::string("<!DOCTYPE html>").substr(0, trickle.body.size()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));

    // Both answers end once their readers are gone (the trickle at its next byte).
    for (int i = 0; i < 100 && site.hostileAnswers().ended < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto answers = site.hostileAnswers();
    EXPECT_EQ(answers.started, 2);
    EXPECT_EQ(answers.ended, 2);
    EXPECT_GE(answers.bytesSent, 1024 * 1024);
    // At least the 1 MiB read, but bounded: the server stops writing once the reader hangs up.
    EXPECT_LT(answers.bytesSent, 100LL * 1024 * 1024);
}

// For long runs: a bigger site, forward proxies that serve it, their list page, and a
// share of faulty detail answers.
TEST(TestSite, ScaleProxiesAndFaultShare)
{
    TestSiteOptions options;
    options.scale = 3;
    options.proxies = 2;
    TestSite site(options);
    EXPECT_EQ(site.detailPaths("zhoushan").size(), 3 * TestSite().detailPaths("zhoushan").size());
    std::set<QString> unique;
    for (const QString& city : site.cityCodes())
        for (const QString& p : site.detailPaths(city))
            EXPECT_TRUE(unique.insert(p).second) << "twice: " << p.toStdString();

    const QList<int> ports = site.proxyPorts();
    ASSERT_EQ(ports.size(), 2);
    const QString path = site.detailPaths("lijiang").first();
    for (const int port : ports) {
        std::string body;
        CURL* c = curl_easy_init();
        curl_easy_setopt(c, CURLOPT_URL, (site.homeUrl() + "/" + path).toUtf8().constData());
        // The full URL goes to each proxy, which fetches it from the site.
        curl_easy_setopt(c, CURLOPT_PROXY, QStringLiteral("127.0.0.1:%1").arg(port).toUtf8().constData());
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
        EXPECT_EQ(curl_easy_perform(c), CURLE_OK);
        curl_easy_cleanup(c);
        EXPECT_TRUE(has(body, qu::test::site::htmlEscape(site.merchant(path)->name.toStdString()))
                    || has(body, "AppData")) << body.substr(0, 300);
    }
    // The log records the proxy's port for requests that came through it.
    EXPECT_EQ(site.requests().last().port, ports.last());

    // The list starts one further on at each request; a dead port takes its turn.
    site.setProxyList(9);
    const std::string first = get(site.homeUrl() + "/proxies.txt").body;
    const std::string second = get(site.homeUrl() + "/proxies.txt").body;
    const std::string p0 = "127.0.0.1:" + std::to_string(ports[0]) + "\n";
    const std::string p1 = "127.0.0.1:" + std::to_string(ports[1]) + "\n";
    EXPECT_EQ(first, p0 + p1 + "127.0.0.1:9\n");
    // Each request starts the list one entry further on, so the dead port moves forward in turn.
    EXPECT_EQ(second, p1 + "127.0.0.1:9\n" + p0);

    // A heavy visitor is blocked for a while; a proxy is another visitor.
    site.setBlockAfter(2, 1);
    const auto blocked = [&](const QString& proxy) {
        std::string body;
        CURL* c = curl_easy_init();
        curl_easy_setopt(c, CURLOPT_URL, (site.homeUrl() + "/" + path).toUtf8().constData());
        // An empty proxy string makes libcurl use no proxy at all.
        curl_easy_setopt(c, CURLOPT_PROXY, proxy.toUtf8().constData());
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
        curl_easy_perform(c);
        curl_easy_cleanup(c);
        return has(body, "页面暂时无法访问");
    };
    const QString direct;  // empty: no proxy
    const QString viaProxy = QStringLiteral("127.0.0.1:%1").arg(ports[0]);
    EXPECT_FALSE(blocked(direct));
    EXPECT_FALSE(blocked(direct));
    EXPECT_TRUE(blocked(direct));
    EXPECT_TRUE(blocked(direct));
    // A proxy counts as another visitor and is not blocked.
    EXPECT_FALSE(blocked(viaProxy));
    // After the pause the direct visitor is no longer blocked.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_FALSE(blocked(direct));
    site.setBlockAfter(0, 0);

    // All answers faulty: the kinds come in turn, none of them a page with a name.
    site.setDetailFaultShare(100);
    std::set<long> statuses;
    int named = 0;
    for (int i = 0; i < 12; ++i) {
        // The 2 s timeout keeps a slow fault kind from holding up the loop.
        const Reply r = get(site.homeUrl() + "/" + path, {}, 2000);
        statuses.insert(r.status);
        named += has(r.body, "seller-name") || has(r.body, "AppData");
    }
    EXPECT_EQ(named, 0);
    // The faulty kinds come in turn, and over twelve answers one of them is a 404.
    EXPECT_TRUE(statuses.count(404));
    site.setDetailFaultShare(0);
    EXPECT_EQ(get(site.homeUrl() + "/" + path).status, 200);
}
