#pragma once
// A local copy of the listing site for tests and demonstrations: an HTTP server on
// 127.0.0.1 (an ephemeral port unless one is asked for) that answers on its own threads
// for the life of the object. Chromium and libcurl resolve every *.localhost name to
// 127.0.0.1, so the server tells hosts apart by the Host header:
//
//   http://<city>.localhost:PORT/          city page: search box, the site's own script
//   http://<city>.localhost:PORT/s/<kw>/   result list (pn<k>/ for page k, ?cat= ?sub= ?area=)
//   http://www.localhost:PORT/             home page, sets the cookies uuid and _lxsdk_cuid
//   http://www.localhost:PORT/deal/<id>    detail pages (also shop/<id>; any query ignored)
//   http://www.localhost:PORT/frames       a page with a same-origin and a cross-origin frame
//   http://other.localhost:PORT/...        another host (promoted links, framed adverts)
//
// A second port (secondPort()) serves the same site; detail requests can be sent there
// by a redirect (setDetailRedirect).
//
// Switches (setters below) make the site behave as the real one can: slow result pages,
// tags that stay tag-empty, cities that never load, redirected detail pages, pages whose
// own scripts use the name `app`; and hostile ones: huge, trickling, mis-encoded and
// endlessly redirected detail pages, names with U+FFFF and NUL, pages whose scripts
// define globals with the names the crawler's scripts use.
//
// Result lists longer than 32 pages show only 32 (the last numbered pagination item then
// reads "32"); the filter bars reach the rest. Data is fixed by the seed and page size:
//   bj (北京)        > 32 pages, needs the filter walk
//   xm (厦门)        10 pages
//   zhoushan (舟山)  3 pages
//   lijiang (丽江)   1 page, no pagination
//   with moreCities also sanya (三亚) 4 pages and dali (大理) 2 pages
// The second filter bar holds: 0 全部 and 1 热门 (tag-empty), then 美食, 休闲娱乐, 丽人 and
// 生活服务, whose popovers list "全部…" at index 0 and sub-categories from index 1. With
// emptyTagInWalk, 丽人 (index 4) is a tag-empty tag instead.
//
// Sessions: a city page or result list fetched without the session cookie "uuid" starts
// a new session (Set-Cookie). A search is a request for the first page of a result list
// (keyword or filter); paging does not count. Once a session has made the configured
// number of searches, its city page and the first pages of its result lists show
// <p class="error-word"> (and no results) until a request comes without the cookie.
//
// Known limit: a keyword that is exactly "." or ".." is folded away by the browser's URL
// handling before it reaches the server.
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace qu::test {

enum class DetailFault {
    None,
    Blocked,    // 200 with a page carrying 页面暂时无法访问
    Short,      // 200 with a body under 60 characters
    NotFound,   // 404 Not Found
    Slow,       // waits ms before sending anything
    Stall,      // headers and the first half of the body, then no data for ms, then the rest
    NoHeading,  // page form with "seller-name" on it but without the name heading
};

// Where the main port sends detail requests (deal/..., shop/...). A real site moves
// visitors on to another port, host or scheme of its own; libcurl drops a custom Cookie
// header on such a hop.
enum class DetailRedirect {
    None,
    OtherPort,    // 302 to the same address on the site's second port (same host name)
    ForeignHost,  // 302 to 127.0.0.1 on the second port: a host outside the site's domain
};

// How a city page misbehaves (the city can never be searched).
enum class CityFault {
    None,
    Hang,    // no answer for a while (20 s), then 504 Gateway Time-out (a proxy giving up)
    Verify,  // a verification page without the search box
};

// Hostile detail answers (hostile.h tells each one's bytes): what a broken server, cache or
// tarpit sends instead of a detail page.
enum class HostileDetail {
    None,
    Huge,          // 100 MiB page, chunked
    Trickle,       // one byte every 2 s
    BadUtf8,       // invalid UTF-8 in the name
    BadUtf16,      // UTF-16LE page with lone surrogates in the name, odd length
    RedirectLoop,  // two addresses redirecting to each other
    NameControls,  // U+FFFF and NUL in the name
};

// What the site saw of its Huge and Trickle answers.
struct HostileAnswers {
    int started = 0;
    int ended = 0;           // sent in full, or the client went away
    qint64 bytesSent = 0;    // body bytes handed to the socket, all answers together
    qint64 longestMs = 0;    // the longest answer, first byte to end
};

struct TestSiteOptions {
    quint64 seed = 1;
    int pageSize = 15;           // result links per page (plus repeats and promoted links)
    int port = 0;                // 0: any free port
    bool cityFrames = true;      // city pages embed two frames (several load ends per load)
    bool emptyTagInWalk = false; // see above
    // Detail pages escape their texts in the ways real pages do (sitepages.h: numeric
    // character references, JSON \u escapes, the one-line data with "address" last);
    // off: only what the page's syntax needs.
    bool escapeVariety = true;
    bool moreCities = false;     // two more cities: sanya (三亚) 4 pages, dali (大理) 2 pages
    // Long runs (the soak benchmark): every city with this many times its merchants, and
    // this many HTTP forward proxies on 127.0.0.1 that serve the site itself (proxyPorts();
    // a proxy list page at /proxies.txt on the main host, see setProxyList).
    int scale = 1;
    int proxies = 0;
};

// One request as the server saw it.
struct SiteRequest {
    QString host;    // Host header
    int port = 0;    // the port it arrived on (port() or secondPort())
    QString target;  // path and query as sent
    QString cookie, userAgent, accept, acceptLanguage;  // headers (empty when absent)
};

// One result-list request.
struct SiteSearch {
    QString city, keyword;  // keyword decoded from the address
    QString query;          // filter query ("" or "?cat=2&sub=1" ...)
    int page = 1;
    QString session;        // session cookie value the request ended up with
    bool error = false;     // answered with the error element
};

// A merchant: its real name and address, its phone text as the page shows it (after
// the page's escaping is undone), and its real numbers.
struct SiteMerchant {
    QString path;      // "deal/<id>" or "shop/<id>"
    QString city;      // city code
    QString name, address, phone;  // plain texts; the page escapes them (HTML or JSON)
    bool embedded = false;         // embedded-data form (else page form)
    // The numbers the phone text writes, in the program's form: mobiles as 11 digits,
    // landlines as 0592-12345678 (extension after one more "-"), 400-123-4567; each once.
    QStringList mobiles, landlines;
    bool phoneInWords = false;  // the phone text is words ("暂无电话")
};

class TestSite {
public:
    explicit TestSite(const TestSiteOptions& options = {});  // throws when it cannot listen
    ~TestSite();
    TestSite(const TestSite&) = delete;
    TestSite& operator=(const TestSite&) = delete;

    int port() const;
    int secondPort() const;                       // a second listener serving the same site
    QString domain() const;                       // "localhost:PORT"
    QString host() const;                         // "www.localhost:PORT"
    QString homeUrl() const;                      // "http://www.localhost:PORT"
    QString cityUrl(const QString& code) const;   // "http://<code>.localhost:PORT/"
    QString iniSection() const;                   // the SITE section for app/app.ini

    QStringList cityCodes() const;
    QString cityName(const QString& code) const;
    // Every merchant's detail path of the city, in list order.
    QStringList detailPaths(const QString& city) const;
    std::optional<SiteMerchant> merchant(const QString& path) const;

    // Site-relative detail paths (links without the "http://host/" or "https://host/"
    // prefix, as the crawler stores them; links to other hosts left out) that a walk by
    // these rules collects:
    //  - the unfiltered list has at most 31 pages (its last numbered item is not "32"):
    //    all its pages;
    //  - otherwise, for every tag of the second filter bar from index 2 on: a tag-empty
    //    tag's whole list, a popover tag's sub-tags from index 1 on (each whole list);
    //    then only the tag at index 1 of the expanded group (the districts), whole list.
    // A walk that re-collects a tag-empty tag at every return to it never gets past it;
    // this set assumes the walk moves on.
    QSet<QString> reachablePaths(const QString& city) const;

    // Misbehaviour of detail pages (deal/..., shop/...), thread-safe. path: a detail path
    // without query ("deal/123"), or empty for every detail page; a path's own setting
    // wins over the all-pages one. times: answers it applies to (-1: until changed).
    void setDetailFault(DetailFault fault, int ms = 0, const QString& path = {}, int times = -1);
    void clearDetailFaults();
    // Set-Cookie values sent with every detail answer, e.g. "dsid=abc; Path=/".
    void setDetailCookies(const QStringList& setCookieValues);
    void setDetailRedirect(DetailRedirect redirect);
    // On: a detail page is answered with the blocked page unless the request carries a
    // session cookie "uuid" that the home page issued (as the real site does for visitors
    // without its cookies).
    void setDetailNeedsCookie(bool on);
    // The error element after this many searches per session; 0: never.
    void setErrorAfterSearches(int searches);
    void resetSessions();  // forgets every session's searches
    void setCityFrames(bool on);
    // The site's own scripts on city and result pages assign a global `app`.
    void setPagesAssignApp(bool on);
    // Result and list pages (everything under /s/) answer only after this many ms.
    void setResultDelay(int ms);
    // A selected tag-empty tag keeps its tag-empty class and leads to its own list again
    // (off: it shows as "tag active" and leads back to the unfiltered list).
    void setStickyEmptyTags(bool on);
    void setCityFault(const QString& code, CityFault fault, int hangMs = 20000);

    // Hostile switches (see HostileDetail). path: a detail path without query, or empty
    // for every detail page; a path's own setting wins. times: answers it applies to
    // (-1: until changed).
    void setHostileDetail(HostileDetail kind, const QString& path = {}, int times = -1);
    HostileAnswers hostileAnswers() const;
    // The site's own scripts on city and result pages define globals named tag, xlen and
    // nxt (page-framework names: `let tag`, `const xlen`, and a `var nxt` pager object its
    // own next-page handler uses) and assign `app`.
    void setPagesDefineGlobals(bool on);

    // Everyday misbehaviour for long runs: this share (percent) of detail answers, those
    // without a fault of their own, is blocked, short, 404, slow (3 s) or stalled (8 s),
    // in turn. 0: none.
    void setDetailFaultShare(int percent);
    // The site's guard against heavy visitors: after `requests` detail requests arriving
    // on one port (the site's own, or a proxy's: one visitor address each), that port gets
    // the blocked page for detail requests for `seconds`, then counts afresh. 0: off.
    void setBlockAfter(int requests, int seconds);
    // The forward proxies' ports (TestSiteOptions::proxies).
    QList<int> proxyPorts() const;
    // /proxies.txt lists the proxies as host:port lines, one more line in front on each
    // request (so each fetch of the page starts with the next proxy); with deadPort, a
    // closed port takes its turn among them. delayMs: the page answers this late (a
    // proxy provider's slow list page).
    void setProxyList(int deadPort = 0, int delayMs = 0);

    QList<SiteRequest> requests() const;
    // Requests on the main host for "/" + relTarget (query included, as the crawler stores it).
    int requestCount(const QString& relTarget) const;
    QList<SiteSearch> searches() const;
    void clearLog();

    void stop();  // stops listening; running answers end early (also done by the destructor)

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace qu::test
