// Figures for the detail fetcher:
//  - extraction time per page (both forms, a 200 KB page with the fields near the end);
//  - fetch + main-thread hand-over throughput: N fetches of a 20 KB page from a loopback
//    server, started in bursts as the crawl tick does but without its 1 s pause. At
//    most 4 in flight: the Debian cpp-httplib listens with a backlog of 5, and SYNs
//    beyond it are retried by the kernel a second later, which would measure the
//    test server instead of the fetcher.
#include "crawler/crawlstate.h"
#include "crawler/fetcher.h"
#include "sites/crawledsite.h"

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <httplib.h>
#include <thread>

using namespace qu;
using Clock = std::chrono::steady_clock;

namespace {

// Console that throws away log and status output, counts rows handed to the table and counts
// `logSysReg` calls as errors.
class CountingConsole : public CrawlConsole {
public:
    int rows = 0;
    int errors = 0;
    QString firstError;
    void log(const QString&) override {}
    void logSys(const QString&) override {}
    void logSysReg(const QString& s) override
    {
        // The post-increment reads 0 only on the first call, so only the first error text is kept.
        if (errors++ == 0)
            firstError = s;
    }
    bool syslogEnabled() const override { return false; }
    void setStatusLine(const QString&) override {}
    void setStatusLine2(const QString&) override {}
    void stopCollecting() override {}
    void cityTaken() override {}
    QString proxyPageUrl() const override { return {}; }
    void addRowToTable(const QString&, const QString&, const QString&, const QString&, const QString&,
                       const QString&) override
    {
        ++rows;
    }
};

// Appends filler lines until the string holds at least `fillerBytes` UTF-8 bytes (it can overshoot
// by up to one filler line), then puts the name, address and phone at the very end, so extraction
// has to scan past all the filler.
std::string pageForm(int fillerBytes)
{
    std::string s = "<html><body>";
    while (static_cast<int>(s.size()) < fillerBytes)
        s += "<div class=\"filler\">商户信息 lorem ipsum dolor sit amet</div>\n";
    s += "<h1 class=\"seller-name\">老王火锅</h1>\n"
         "<div class=\"item\"><span>地址：</span><span>长安街1号</span></div>\n"
         "<div class=\"item\"><span>电话：</span><span>13800000000</span></div></body></html>";
    return s;
}

// Uses the same filler, then ends with one script line whose JSON object carries the merchant
// fields.
std::string dataForm(int fillerBytes)
{
    std::string s = "<html><body>";
    while (static_cast<int>(s.size()) < fillerBytes)
        s += "<div class=\"filler\">商户信息 lorem ipsum dolor sit amet</div>\n";
    s += "<script>window.x={\"name\":\"小李面馆\",\"avgScore\":4,\"address\":\"海淀路2号\",\"phone\":\"010-5555\"}</script>";
    return s;
}

void benchParse()
{
    // Each form is parsed 200 times; `found` counts the runs that produced a non-empty name.
    for (const auto& [name, body] : {std::pair{"page form", pageForm(200000)}, std::pair{"embedded form", dataForm(200000)}}) {
        const QString text = QString::fromUtf8(body);
        const int runs = 200;
        const auto t0 = Clock::now();
        int found = 0;
        for (int i = 0; i < runs; ++i)
            found += !parseDetailPage(text).name.isEmpty();
        // Total elapsed time divided by runs gives the mean microseconds per page.
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / runs;
        std::printf("extraction, %s, %zu KB page: %.0f us per page (%d/%d found)\n", name, body.size() / 1024, us,
                    found, runs);
    }
}

void benchFetch(int n)
{
    httplib::Server server;
    // Each accepted connection is handled on a pool of 64 threads.
    server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    // With a keep-alive count of 1, every connection serves one request and is then closed.
    server.set_keep_alive_max_count(1);
    const std::string page = pageForm(20000);
    server.Get(R"(/deal/\d+)", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(page, "text/html; charset=utf-8");
    });
    // Port 0 semantics: a free loopback port is picked; listening runs on its own thread, and the
    // wait below keeps fetches from starting before the server accepts.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread loop([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The paths started below are `deal/k`, which the `/deal/\d+` route answers.
    site().SiteHost = QStringLiteral("127.0.0.1:%1").arg(port);

    CountingConsole console;
    CrawlEnv env;
    env.console = &console;
    FetchHub hub(env);
    int peak = 0;
    const auto t0 = Clock::now();
    // Each burst first waits, pumping events in slices of at most 1 ms, until no fetch is running,
    // then starts up to 4; n = 1000 gives 250 bursts of 4.
    for (int i = 0; i < n; i += 4) {
        while (hub.running() > 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        for (int k = i; k < i + 4 && k < n; ++k)
            hub.startFetch({QStringLiteral("deal/%1").arg(k), {}, {}});
        // Sampled right after a burst starts, when the running count is highest.
        peak = std::max(peak, hub.running());
        QCoreApplication::processEvents();
    }
    while (hub.running() > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // A last pass handles events posted as the final fetches ended, before the clock is read.
    QCoreApplication::processEvents();
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("fetch + hand-over, %d fetches of a %zu KB page: %.2f s, %.0f fetches/s, %d rows, %d errors, "
                "peak %d workers\n",
                n, page.size() / 1024, secs, n / secs, console.rows, console.errors, peak);
    if (console.errors)
        std::printf("  first error: %s\n", qPrintable(console.firstError));
    // The hub is shut down before the server; stopping the server makes `listen_after_bind` return
    // so the thread can be joined.
    hub.shutdown();
    server.stop();
    loop.join();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchParse();
    benchFetch(1000);
    return 0;
}
