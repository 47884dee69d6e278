/*
 * Runs a local imitation of the listing site for tests. One httplib handler, shared by the main
 * port, a second port and any forward proxies, routes each GET by its Host header. The main host
 * serves the home page, the proxy list, the frames page and deal/shop detail pages. A city host
 * serves its city page and its search result pages. All settings, logs and session counters sit in
 * `Impl` under one mutex: the test thread writes them through `TestSite`'s setters and the server
 * pool threads read them. Every timed wait goes through `pause`, so `stop()` can wake slow or
 * hanging answers before it joins the listen threads.
 */
#include "testsite.h"

#include "hostile.h"
#include "sitepages.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <tuple>
#include <thread>

namespace qu::test {

using namespace site;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Keeps empty pieces and always returns at least one: "" gives {""}, and "/s/k/" gives {"", "s",
// "k", ""}, which is what the path checks in `cityHost` count on.
std::vector<std::string> splitRaw(const std::string& s, char sep)
{
    std::vector<std::string> out(1);
    for (const char c : s) {
        if (c == sep)
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

int toInt(const std::string& s, int fallback)
{
    // Only one to six plain digits reach `stoi`, so it cannot throw or overflow; "12a", "" or "-3"
    // give the fallback instead.
    if (s.empty() || s.size() > 6 || s.find_first_not_of("0123456789") != std::string::npos)
        return fallback;
    return std::stoi(s);
}

// Returns the value of the first "name=" part after its leading spaces, or "" when there is none;
// callers treat "" as having no cookie. The `rfind(..., 0) == 0` is a prefix test.
std::string cookieValue(const std::string& header, const std::string& name)
{
    for (auto part : splitRaw(header, ';')) {
        while (!part.empty() && part.front() == ' ')
            part.erase(0, 1);
        if (part.rfind(name + "=", 0) == 0)
            return part.substr(name.size() + 1);
    }
    return "";
}

const char* const kHtml = "text/html;charset=utf-8";

} // namespace

struct TestSite::Impl {
    // One configured detail-page fault. `times` counts the answers it still applies to;
    // `takeFault` only counts down a positive value, so -1 keeps the fault until it is replaced or
    // cleared.
    struct Fault {
        DetailFault kind = DetailFault::None;
        int ms = 0;
        int times = -1;
    };

    // Only the frames flag comes from the options; the other page switches start off and are set
    // later through the setters.
    explicit Impl(const TestSiteOptions& o)
        : options(o), data(o.seed, o.pageSize, o.emptyTagInWalk, o.moreCities, o.scale), frames(o.cityFrames) {}

    TestSiteOptions options;
    SiteData data;
    Hosts hosts;
    int port = 0;
    httplib::Server server;
    httplib::Server server2;  // the second port
    int port2 = 0;
    std::thread thread, thread2;
    // Set when a listen loop returns, so the constructor's wait ends even if a server stopped
    // before `is_running()` was ever seen true.
    std::atomic<bool> listenEnded{false}, listenEnded2{false};

    mutable std::mutex mu;
    std::condition_variable wake;
    bool stopping = false;
    std::map<std::string, Fault> faults;  // "" = every detail page
    std::vector<std::string> detailCookies;
    DetailRedirect redirect = DetailRedirect::None;
    bool detailNeedsCookie = false;
    std::set<std::string> homeSessions;  // "uuid" values the home page issued
    int errorAfter = 0;
    bool frames = true;
    bool assignsApp = false;
    bool stickyEmptyTags = false;
    int resultDelayMs = 0;
    std::map<std::string, std::pair<CityFault, int>> cityFaults;  // code -> fault, hang ms
    std::map<std::string, int> sessions;  // session id -> searches made
    int sessionSerial = 0;
    // Every request in arrival order, including the ones later answered with 404.
    QList<SiteRequest> log;
    QList<SiteSearch> searchLog;
    HostileDetails hostile;       // has its own lock
    bool definesGlobals = false;  // under mu

    // Long runs: forward proxies, the proxy list page, the fault share (all under mu).
    std::vector<std::unique_ptr<httplib::Server>> proxyServers;
    std::vector<std::thread> proxyThreads;
    std::vector<int> proxyPortList;
    int deadProxyPort = 0;
    int proxyListDelayMs = 0;
    int proxyListServed = 0;
    int faultShare = 0;
    uint64_t detailAnswers = 0;
    int blockAfter = 0, blockSeconds = 0;
    // Detail-request counter per arrival port. The default `blockedUntil` lies in the past, so a
    // new visitor starts unblocked.
    struct Visitor {
        int requests = 0;
        std::chrono::steady_clock::time_point blockedUntil{};
    };
    std::map<int, Visitor> visitors;  // by arrival port

    // Whether the visitor of this arrival port is blocked for this detail request.
    bool visitorBlocked(int port)
    {
        std::lock_guard<std::mutex> lock(mu);
        if (blockAfter <= 0)
            return false;
        Visitor& v = visitors[port];
        const auto now = std::chrono::steady_clock::now();
        if (now < v.blockedUntil)
            return true;
        if (++v.requests <= blockAfter)
            return false;
        v.requests = 0;
        v.blockedUntil = now + std::chrono::seconds(blockSeconds);
        return true;
    }

    // The fault of one detail answer under the fault share (None for most).
    Fault sharedFault()
    {
        std::lock_guard<std::mutex> lock(mu);
        if (faultShare <= 0)
            return {};
        // The hash depends only on the seed and on how many shared-fault draws came before, so one
        // seed with one request order gives the same faults each run.
        const uint64_t h = mix(options.seed * 7919 + ++detailAnswers);
        // Hits when h % 100 is below the share: with a share of 20, values 0 to 19 hit and 20 to
        // 99 pass.
        if (int(h % 100) >= faultShare)
            return {};
        static const DetailFault kinds[] = {DetailFault::Blocked, DetailFault::Short, DetailFault::NotFound,
                                            DetailFault::Slow, DetailFault::Stall};
        // Uses the digits above the last two, so the kind is picked apart from the share test.
        const DetailFault kind = kinds[(h / 100) % 5];
        // Slow pages wait 3000 ms and stalled ones 8000 ms; the fault applies to this one answer.
        return {kind, kind == DetailFault::Slow ? 3000 : kind == DetailFault::Stall ? 8000 : 0, 1};
    }
    // Rotates the start by one on each call. With proxies A and B plus dead port D, the first call
    // lists A, B, D and the second lists B, D, A. An empty list yields an empty text.
    std::string proxyList()
    {
        std::lock_guard<std::mutex> lock(mu);
        std::vector<int> ports = proxyPortList;
        if (deadProxyPort > 0)
            ports.push_back(deadProxyPort);
        std::string out;
        for (size_t i = 0; i < ports.size(); ++i)
            out += "127.0.0.1:" + std::to_string(ports[(i + size_t(proxyListServed)) % ports.size()]) + "\n";
        ++proxyListServed;
        return out;
    }

    // Waits up to ms; false when the site is stopping.
    bool pause(int ms)
    {
        std::unique_lock<std::mutex> lock(mu);
        return !wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
    }

    // Ids look like "s<seed mod 100000>x<serial>"; the serial rises on each call, so no two ids
    // from one site repeat.
    std::string newSessionId()  // under mu
    {
        return "s" + std::to_string(options.seed % 100000) + "x" + std::to_string(++sessionSerial);
    }

    // The session of a city-host request (a new one, with its cookies, when it has none);
    // under mu.
    std::string session(const httplib::Request& req, httplib::Response& res, const City& c)
    {
        std::string id = cookieValue(req.get_header_value("Cookie"), "uuid");
        if (id.empty()) {
            id = newSessionId();
            res.set_header("Set-Cookie", "uuid=" + id + "; Path=/");
            // ci is the first merchant's city index plus one, or 0 for a city without merchants.
            res.set_header("Set-Cookie", "ci=" + std::to_string(c.merchants.empty() ? 0 : c.merchants[0].city + 1) + "; Path=/");
        }
        // `try_emplace` leaves the search count of a known session untouched and starts a new one
        // at 0.
        sessions.try_emplace(id, 0);
        return id;
    }

    // An entry for the exact path wins over the "" entry. A counted fault is erased on the answer
    // that brings it to zero.
    Fault takeFault(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(mu);
        auto it = faults.find(path);
        if (it == faults.end())
            it = faults.find("");
        if (it == faults.end())
            return {};
        Fault f = it->second;
        if (it->second.times > 0 && --it->second.times == 0)
            faults.erase(it);
        return f;
    }

    void handle(const httplib::Request& req, httplib::Response& res);
    void cityHost(const City& c, const std::string& path, const std::string& query,
                  const httplib::Request& req, httplib::Response& res);
    void detail(const std::string& path, const httplib::Request& req, httplib::Response& res);
    void notFound(httplib::Response& res)
    {
        res.status = 404;
        res.set_content(notFoundPage(), kHtml);
    }
};

void TestSite::Impl::handle(const httplib::Request& req, httplib::Response& res)
{
    // Lowercased, so host routing and the logged host ignore case.
    std::string hostHeader = req.get_header_value("Host");
    for (auto& ch : hostHeader)
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    {
        std::lock_guard<std::mutex> lock(mu);
        log.append({q(hostHeader), req.local_port, q(req.target), q(req.get_header_value("Cookie")),
                    q(req.get_header_value("User-Agent")), q(req.get_header_value("Accept")),
                    q(req.get_header_value("Accept-Language"))});
    }
    // Drops the port; without ':' `rfind` gives npos and the whole header is kept.
    std::string name = hostHeader.substr(0, hostHeader.rfind(':'));
    const std::string suffix = ".localhost";
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.resize(name.size() - suffix.size());
    else
        name = "www";  // 127.0.0.1 and plain localhost reach the main host

    const auto qm = req.target.find('?');
    const std::string path = req.target.substr(0, qm);
    const std::string query = qm == std::string::npos ? "" : req.target.substr(qm + 1);

    // Frame pages answer on any host, before host routing.
    if (path.rfind("/frame/", 0) == 0) {
        res.set_content(framePage(name + " " + path.substr(7)), kHtml);
    } else if (name == "www") {
        // Each home visit issues a fresh session id and records it in `homeSessions`, which the
        // detail cookie check accepts.
        if (path == "/") {
            std::string id;
            {
                std::lock_guard<std::mutex> lock(mu);
                id = newSessionId();
                homeSessions.insert(id);
            }
            res.set_header("Set-Cookie", "uuid=" + id + "; Path=/");
            res.set_header("Set-Cookie", "_lxsdk_cuid=c" + std::to_string(mix(options.seed) % 1000000) + "-" + id + "; Path=/");
            res.set_content(homePage(data, hosts), kHtml);
        } else if (path == "/proxies.txt") {
            int delayMs = 0;
            {
                std::lock_guard<std::mutex> lock(mu);
                delayMs = proxyListDelayMs;
            }
            if (delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            res.set_content(proxyList(), "text/plain;charset=utf-8");
        } else if (path == "/frames") {
            res.set_content(framesPage(hosts), kHtml);
        } else if (path.rfind("/deal/", 0) == 0 || path.rfind("/shop/", 0) == 0) {
            // Detail handling takes the path without its leading slash.
            detail(path.substr(1), req, res);
        } else {
            notFound(res);
        }
    } else if (const City* c = data.city(name)) {
        cityHost(*c, path, query, req, res);
    } else if (name == "other") {
        res.set_content(framePage("other " + path), kHtml);
    } else {
        notFound(res);
    }
}

void TestSite::Impl::cityHost(const City& c, const std::string& path, const std::string& query,
                              const httplib::Request& req, httplib::Response& res)
{
    PageContext ctx{hosts, false, false};
    CityFault cityFault = CityFault::None;
    int hangMs = 0;
    int delay = 0;
    {
        std::lock_guard<std::mutex> lock(mu);
        ctx.assignsApp = assignsApp;
        ctx.stickyEmptyTags = stickyEmptyTags;
        ctx.definesGlobals = definesGlobals;
        delay = resultDelayMs;
        if (auto it = cityFaults.find(c.code); it != cityFaults.end())
            std::tie(cityFault, hangMs) = it->second;
    }
    if (path == "/" && cityFault == CityFault::Hang) {
        // On stop the handler returns with the untouched response rather than the 504 page.
        if (!pause(hangMs))
            return;
        res.status = 504;
        res.set_content(gatewayTimeoutPage(), kHtml);
        return;
    }
    if (path == "/" && cityFault == CityFault::Verify) {
        res.set_content(verifyPage(), kHtml);
        return;
    }
    if (path == "/") {
        {
            std::lock_guard<std::mutex> lock(mu);
            const std::string id = session(req, res, c);
            // With errorAfter 1, a session that has already made one search gets the error element
            // on its city page; 0 turns the check off.
            ctx.error = errorAfter > 0 && sessions[id] >= errorAfter;
            ctx.frames = frames;
        }
        res.set_content(cityPage(c, ctx), kHtml);
        return;
    }
    // "/s/<keyword>/" or "/s/<keyword>/pn<k>/", split before decoding so that an encoded
    // "/" in the keyword stays part of it.
    const auto parts = splitRaw(path, '/');
    int page = 1;
    // "/s/k/pn2/" splits into five parts and gives page 2. "/s/k/" has four parts and stays on
    // page 1. "pnx" gives 0, which the next check turns into a 404.
    if (parts.size() == 5 && parts[3].rfind("pn", 0) == 0)
        page = toInt(parts[3].substr(2), 0);
    if (parts.size() < 4 || parts.size() > 5 || parts[1] != "s" || !parts.back().empty() || page < 1) {
        notFound(res);
        return;
    }
    Filter f;
    // Unknown keys are ignored; a missing or non-numeric value becomes -1, and a repeated key
    // keeps its last value.
    for (const auto& kv : splitRaw(query, '&')) {
        const auto eq = kv.find('=');
        const std::string key = kv.substr(0, eq);
        const int value = eq == std::string::npos ? -1 : toInt(kv.substr(eq + 1), -1);
        if (key == "cat") f.cat = value;
        if (key == "sub") f.sub = value;
        if (key == "area") f.area = value;
    }
    // The delay comes before the session counting, so a stop during it neither counts a search nor
    // logs one.
    if (delay > 0 && !pause(delay))
        return;
    // Decoded only after the split, so an encoded "/" stays inside the keyword.
    const std::string keyword = urlDecode(parts[2]);
    std::string id;
    {
        std::lock_guard<std::mutex> lock(mu);
        id = session(req, res, c);
        int& made = sessions[id];
        // Only page 1 counts as a search and can show the error; later pages of the same search
        // keep the flag false.
        if (page == 1) {
            ctx.error = errorAfter > 0 && made >= errorAfter;
            ++made;
        }
        searchLog.append({q(c.code), q(keyword), q(f.query()), page, q(id), ctx.error});
    }
    res.set_content(resultsPage(data, c, keyword, f, page, ctx), kHtml);
}

void TestSite::Impl::detail(const std::string& path, const httplib::Request& req, httplib::Response& res)
{
    bool blocked = false;
    {
        std::lock_guard<std::mutex> lock(mu);
        // Only requests that reached the first port are redirected, so the redirected request
        // arriving on the second port is answered normally.
        if (redirect != DetailRedirect::None && req.local_port == port) {
            // OtherPort keeps the main host's name with the port cut off; any other mode uses
            // 127.0.0.1.
            const std::string host = redirect == DetailRedirect::OtherPort ? hosts.www.substr(0, hosts.www.rfind(':'))
                                                                          : std::string("127.0.0.1");
            res.set_redirect("http://" + host + ":" + std::to_string(port2) + req.target);
            return;
        }
        // With the check on, a detail request passes only when its uuid cookie is one the home
        // page issued.
        blocked = detailNeedsCookie && !homeSessions.count(cookieValue(req.get_header_value("Cookie"), "uuid"));
    }
    if (blocked || visitorBlocked(req.local_port)) {
        res.set_content(blockedPage(), kHtml);
        return;
    }
    const Merchant* hostileFor = data.merchantByPath(path);
    // Hostile answers come first; when `serve` returns true the response is already complete.
    if (hostile.serve(path, hostileFor, req, res, [this](const Merchant& hm) {
            return detailPage(hm, data.cities()[size_t(hm.city)], false, options.escapeVariety);
        }))
        return;
    // A per-path or catch-all fault comes first; the shared share is drawn only when neither
    // applies.
    Fault fault = takeFault(path);
    if (fault.kind == DetailFault::None)
        fault = sharedFault();
    {
        std::lock_guard<std::mutex> lock(mu);
        // The configured cookies are added to every answer from here on, fault pages included.
        for (const auto& line : detailCookies)
            res.set_header("Set-Cookie", line);
    }
    const Merchant* m = data.merchantByPath(path);
    switch (fault.kind) {
    case DetailFault::Blocked: res.set_content(blockedPage(), kHtml); return;
    case DetailFault::Short: res.set_content(shortPage(), kHtml); return;
    case DetailFault::NotFound: notFound(res); return;
    case DetailFault::Slow:
        // Slow waits and then serves the normal page; a stop during the wait leaves the response
        // as it is.
        if (!pause(fault.ms))
            return;
        break;
    default: break;
    }
    if (!m) {
        notFound(res);
        return;
    }
    const std::string body = detailPage(*m, data.cities()[size_t(m->city)], fault.kind == DetailFault::NoHeading,
                                        options.escapeVariety);
    if (fault.kind != DetailFault::Stall) {
        res.set_content(body, kHtml);
        return;
    }
    const int ms = fault.ms;
    // Stall sends half the body at once, then waits `ms` before sending the rest. For a 1000-byte
    // body that is 500 bytes, then after 8000 ms the other 500. A stop during the wait aborts the
    // answer by returning false.
    res.set_content_provider(body.size(), kHtml,
        [this, body, ms, sent = false](size_t offset, size_t, httplib::DataSink& sink) mutable {
            const size_t half = body.size() / 2;
            if (!sent) {  // first call: half the body, then silence
                sent = true;
                return sink.write(body.data(), half);
            }
            if (offset == half && !pause(ms))
                return false;
            return sink.write(body.data() + offset, body.size() - offset);
        });
}

TestSite::TestSite(const TestSiteOptions& options) : d(std::make_unique<Impl>(options))
{
    // One request per connection and short request reads, so stopping never waits long
    // on an idle browser socket.
    for (httplib::Server* server : {&d->server, &d->server2}) {
        // Each server gets its own pool of 24 worker threads.
        server->new_task_queue = [] { return new httplib::ThreadPool(24); };
        server->set_keep_alive_max_count(1);
        // The arguments are seconds and microseconds, so each read gives up after 0.3 s.
        server->set_read_timeout(0, 300000);
        server->Get(".*", [this](const httplib::Request& req, httplib::Response& res) { d->handle(req, res); });
    }
    // A fixed port that cannot be bound becomes -1 and leads to the throw below.
    if (options.port > 0)
        d->port = d->server.bind_to_port("127.0.0.1", options.port) ? options.port : -1;
    else
        d->port = d->server.bind_to_any_port("127.0.0.1");
    if (d->port <= 0)
        throw std::runtime_error("test site: cannot listen on 127.0.0.1:" + std::to_string(options.port));
    d->port2 = d->server2.bind_to_any_port("127.0.0.1");
    if (d->port2 <= 0)
        throw std::runtime_error("test site: cannot listen on a second port");
    d->hosts = {"www.localhost:" + std::to_string(d->port), "localhost:" + std::to_string(d->port)};
    d->thread = std::thread([this] {
        d->server.listen_after_bind();
        d->listenEnded = true;
    });
    d->thread2 = std::thread([this] {
        d->server2.listen_after_bind();
        d->listenEnded2 = true;
    });
    // Forward proxies: a request in absolute form ("GET http://host/path") is answered as
    // the site answers "/path" for that host.
    for (int i = 0; i < options.proxies; ++i) {
        auto proxy = std::make_unique<httplib::Server>();
        proxy->new_task_queue = [] { return new httplib::ThreadPool(8); };
        proxy->set_keep_alive_max_count(1);
        proxy->set_read_timeout(0, 300000);
        proxy->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            httplib::Request local = req;
            if (local.target.rfind("http://", 0) == 0) {
                const auto slash = local.target.find('/', 7);
                local.target = slash == std::string::npos ? "/" : local.target.substr(slash);
            }
            d->handle(local, res);
        });
        const int port = proxy->bind_to_any_port("127.0.0.1");
        if (port <= 0)
            throw std::runtime_error("test site: cannot listen for a proxy");
        httplib::Server* raw = proxy.get();
        d->proxyPortList.push_back(port);
        d->proxyThreads.emplace_back([raw] { raw->listen_after_bind(); });
        // Waits until this proxy accepts, so that `stop()` can end its loop later.
        while (!raw->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        d->proxyServers.push_back(std::move(proxy));
    }
    // stop() only takes effect on a running server: return once the accept loops run.
    while ((!d->server.is_running() && !d->listenEnded) || (!d->server2.is_running() && !d->listenEnded2))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestSite::~TestSite() { stop(); }

// Sets `stopping` and wakes every `pause` before stopping the servers, so handlers stuck in a wait
// return and the pools can finish. The `joinable` checks make a second call, such as the one from
// the destructor, skip the joins.
void TestSite::stop()
{
    {
        std::lock_guard<std::mutex> lock(d->mu);
        d->stopping = true;
    }
    d->wake.notify_all();
    d->hostile.stop();
    if (d->thread.joinable()) {
        d->server.stop();
        d->thread.join();
    }
    if (d->thread2.joinable()) {
        d->server2.stop();
        d->thread2.join();
    }
    for (size_t i = 0; i < d->proxyThreads.size(); ++i) {
        if (d->proxyThreads[i].joinable()) {
            d->proxyServers[i]->stop();
            d->proxyThreads[i].join();
        }
    }
}

int TestSite::port() const { return d->port; }
int TestSite::secondPort() const { return d->port2; }
QString TestSite::domain() const { return q(d->hosts.domain); }
QString TestSite::host() const { return q(d->hosts.www); }
QString TestSite::homeUrl() const { return QStringLiteral("http://") + host(); }
// The code is put in front of the domain as a subdomain, with a trailing slash.
QString TestSite::cityUrl(const QString& code) const { return QStringLiteral("http://%1.%2/").arg(code, domain()); }

// A "[SITE]" section with the domain, the host and the home address, one key per line.
QString TestSite::iniSection() const
{
    return QStringLiteral("[SITE]\ndomain=%1\nhost=%2\nhome=%3\n").arg(domain(), host(), homeUrl());
}

QStringList TestSite::cityCodes() const
{
    QStringList out;
    for (const auto& c : d->data.cities())
        out << q(c.code);
    return out;
}

QString TestSite::cityName(const QString& code) const
{
    const City* c = d->data.city(code.toStdString());
    return c ? q(c->name) : QString();
}

QStringList TestSite::detailPaths(const QString& city) const
{
    QStringList out;
    if (const City* c = d->data.city(city.toStdString()))
        for (const auto& m : c->merchants)
            out << q(m.path());
    return out;
}

std::optional<SiteMerchant> TestSite::merchant(const QString& path) const
{
    const Merchant* m = d->data.merchantByPath(path.toStdString());
    if (!m)
        return std::nullopt;
    const auto list = [](const std::vector<std::string>& v) {
        QStringList out;
        for (const auto& s : v)
            out << q(s);
        return out;
    };
    // The city code is looked up through the merchant's city index into the city list.
    return SiteMerchant{q(m->path()), q(d->data.cities()[size_t(m->city)].code), q(m->name), q(m->address),
                        q(m->phone), m->embedded, list(m->mobiles), list(m->landlines), m->phoneInWords};
}

QSet<QString> TestSite::reachablePaths(const QString& city) const
{
    QSet<QString> out;
    if (const City* c = d->data.city(city.toStdString()))
        for (const auto& p : d->data.reachable(*c, d->hosts))
            out.insert(q(p));
    return out;
}

// A fault of None or a times of 0 removes the entry for that path. An empty path sets the fault
// for every detail page that has no entry of its own.
void TestSite::setDetailFault(DetailFault fault, int ms, const QString& path, int times)
{
    std::lock_guard<std::mutex> lock(d->mu);
    if (fault == DetailFault::None || times == 0)
        d->faults.erase(path.toStdString());
    else
        d->faults[path.toStdString()] = {fault, ms, times};
}

void TestSite::clearDetailFaults()
{
    std::lock_guard<std::mutex> lock(d->mu);
    d->faults.clear();
}

void TestSite::setDetailCookies(const QStringList& setCookieValues)
{
    std::lock_guard<std::mutex> lock(d->mu);
    d->detailCookies.clear();
    for (const auto& v : setCookieValues)
        d->detailCookies.push_back(v.toStdString());
}

void TestSite::setDetailRedirect(DetailRedirect redirect)
{
    std::lock_guard<std::mutex> lock(d->mu);
    d->redirect = redirect;
}

void TestSite::setDetailNeedsCookie(bool on)
{
    std::lock_guard<std::mutex> lock(d->mu);
    d->detailNeedsCookie = on;
}

// Zero or less turns the error element off.
void TestSite::setErrorAfterSearches(int searches)
{
    std::lock_guard<std::mutex> lock(d->mu);
    d->errorAfter = searches;
}

// Only the search counts are cleared; a browser that still sends its uuid is counted again from 0,
// and `homeSessions` keeps every id the home page issued.
void TestSite::resetSessions()
{
    std::lock_guard<std::mutex> lock(d->mu);
    d->sessions.clear();
}

void TestSite::setCityFrames(bool on)
{
    std::lock_guard<std::mutex> lock(d->mu);
    d->frames = on;
}

void TestSite::setPagesAssignApp(bool on)
{
    std::lock_guard<std::mutex> lock(d->mu);
    d->assignsApp = on;
}

void TestSite::setResultDelay(int ms)
{
    std::lock_guard<std::mutex> lock(d->mu);
    d->resultDelayMs = ms;
}

void TestSite::setStickyEmptyTags(bool on)
{
    std::lock_guard<std::mutex> lock(d->mu);
    d->stickyEmptyTags = on;
}

void TestSite::setCityFault(const QString& code, CityFault fault, int hangMs)
{
    std::lock_guard<std::mutex> lock(d->mu);
    if (fault == CityFault::None)
        d->cityFaults.erase(code.toStdString());
    else
        d->cityFaults[code.toStdString()] = {fault, hangMs};
}

void TestSite::setHostileDetail(HostileDetail kind, const QString& path, int times)
{
    d->hostile.set(kind, path.toStdString(), times);
}

HostileAnswers TestSite::hostileAnswers() const { return d->hostile.answers(); }

void TestSite::setPagesDefineGlobals(bool on)
{
    std::lock_guard<std::mutex> lock(d->mu);
    d->definesGlobals = on;
}

void TestSite::setDetailFaultShare(int percent)
{
    std::lock_guard<std::mutex> lock(d->mu);
    // Values outside 0 to 100 are clamped.
    d->faultShare = std::clamp(percent, 0, 100);
}

void TestSite::setBlockAfter(int requests, int seconds)
{
    std::lock_guard<std::mutex> lock(d->mu);
    d->blockAfter = std::max(0, requests);
    d->blockSeconds = std::max(0, seconds);
    // Clearing the visitors makes the new limits start from a zero count and no block.
    d->visitors.clear();
}

QList<int> TestSite::proxyPorts() const
{
    std::lock_guard<std::mutex> lock(d->mu);
    return QList<int>(d->proxyPortList.cbegin(), d->proxyPortList.cend());
}

void TestSite::setProxyList(int deadPort, int delayMs)
{
    std::lock_guard<std::mutex> lock(d->mu);
    // A dead port of 0 or less is left out of the list; a delay of 0 answers at once.
    d->deadProxyPort = deadPort;
    d->proxyListDelayMs = delayMs;
}

QList<SiteRequest> TestSite::requests() const
{
    std::lock_guard<std::mutex> lock(d->mu);
    return d->log;
}

int TestSite::requestCount(const QString& relTarget) const
{
    const QString target = QLatin1Char('/') + relTarget;
    std::lock_guard<std::mutex> lock(d->mu);
    int n = 0;
    for (const auto& r : d->log)
        if (r.target == target && (r.host.startsWith(QLatin1String("www.")) || !r.host.contains(QLatin1String(".localhost"))))
            ++n;
    return n;
}

QList<SiteSearch> TestSite::searches() const
{
    std::lock_guard<std::mutex> lock(d->mu);
    return d->searchLog;
}

void TestSite::clearLog()
{
    std::lock_guard<std::mutex> lock(d->mu);
    // Both logs are emptied, while sessions, faults and settings stay as they are.
    d->log.clear();
    d->searchLog.clear();
}

} // namespace qu::test
