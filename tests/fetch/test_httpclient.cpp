// The HTTP client: the stall clock restarts on every byte; certificates are verified.
#include "crawler/httpclient.h"
#include "testenv.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>
#include <httplib.h>
#include <mutex>
#include <thread>
#include <vector>

using namespace qu;

namespace {

// A self-signed certificate for localhost / 127.0.0.1 in the test's working folder.
bool makeCertificate(const QString& dir)
{
    QProcess p;
    // key.pem and cert.pem are relative names, so this working directory is what puts them in dir.
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
             QStringLiteral("-nodes"), QStringLiteral("-keyout"), QStringLiteral("key.pem"), QStringLiteral("-out"),
             QStringLiteral("cert.pem"), QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
             QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
             QStringLiteral("subjectAltName=DNS:localhost,DNS:site.localhost,IP:127.0.0.1")});
    // Success needs all three: the wait did not run out its 30 s, openssl was not killed, and it
    // exited with code 0.
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A slow but steady answer outlasts the stall time-out: only silence ends a transfer.
TEST(HttpClientStall, SteadyTrickleIsNotAStall)
{
    httplib::Server server;
    server.Get("/drip", [](const httplib::Request&, httplib::Response& res) {
        // The provider is called again and again with the count of bytes sent so far; one byte per
        // call means offset 6 ends the body after six writes.
        res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
            if (offset >= 6) {
                sink.done();
                return true;
            }
            // Six bytes at 500 ms each take about 3 s, twice the 1500 ms stall limit, yet no
            // single gap comes near it.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            return sink.write("x", 1);
        });
    });
    // Binding to any free port keeps parallel runs from colliding; the port is then put into the
    // URL.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread loop([&] { server.listen_after_bind(); });
    // Waiting until the server listens keeps httpGet from racing the server thread and being
    // refused.
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    HttpRequest req;
    req.url = QStringLiteral("http://127.0.0.1:%1/drip").arg(port);
    req.stallTimeoutMs = 1500;  // the whole answer takes about 3 s
    const HttpResponse r = httpGet(req);
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.body, QByteArray("xxxxxx"));

    // stop makes listen_after_bind return, without which join would block forever.
    server.stop();
    loop.join();
}

TEST(HttpClientTls, VerifiesCertificates)
{
    const QString dir = test::workDir();
    ASSERT_TRUE(makeCertificate(dir)) << "openssl req failed";
    const std::string cert = QDir(dir).filePath(QStringLiteral("cert.pem")).toStdString();
    const std::string key = QDir(dir).filePath(QStringLiteral("key.pem")).toStdString();
    httplib::SSLServer server(cert.c_str(), key.c_str());
    ASSERT_TRUE(server.is_valid());
    server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("secure", "text/plain"); });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread loop([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    HttpRequest req;
    req.url = QStringLiteral("https://127.0.0.1:%1/").arg(port);
    // Without caFile the self-signed certificate is not trusted, so the fetch must fail with an
    // error naming the certificate.
    const HttpResponse refused = httpGet(req);
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.error.contains(QStringLiteral("certificate"), Qt::CaseInsensitive)) << refused.error.toStdString();

    // The generated certificate itself serves as the CA, so the same request now succeeds.
    req.caFile = QString::fromStdString(cert);
    const HttpResponse trusted = httpGet(req);
    EXPECT_TRUE(trusted.ok) << trusted.error.toStdString();
    EXPECT_EQ(trusted.body, QByteArray("secure"));

    server.stop();
    loop.join();
}

// A session's cookies follow the redirect chain to every host of the site's domain (other
// port, https) and never to a host outside it; cookies set on the way join them.
TEST(HttpClientCookies, FollowRedirectsWithinTheDomainOnly)
{
    const QString dir = test::workDir();
    ASSERT_TRUE(makeCertificate(dir)) << "openssl req failed";
    const std::string cert = QDir(dir).filePath(QStringLiteral("cert.pem")).toStdString();
    const std::string key = QDir(dir).filePath(QStringLiteral("key.pem")).toStdString();

    std::mutex m;
    // The mutex is needed because handlers append on server threads while the test reads through
    // last().
    std::vector<std::string> arrived;  // "<server> <cookie pairs in name order, or -none->"
    const auto echo = [&](const char* name) {
        // name is captured by value because echo's parameter is gone once echo returns, while m
        // and arrived live for the whole test.
        return [&, name](const httplib::Request& req, httplib::Response& res) {
            QStringList pairs = QString::fromStdString(req.get_header_value("Cookie")).split(QStringLiteral("; "), Qt::SkipEmptyParts);
            // Sorting makes the logged line independent of the order the client writes cookies in.
            pairs.sort();
            std::lock_guard<std::mutex> g(m);
            arrived.push_back(std::string(name) + " " + (pairs.isEmpty() ? "-none-" : pairs.join(QStringLiteral("; ")).toStdString()));
            res.set_content("ok", "text/plain");
        };
    };
    httplib::Server first, second;
    httplib::SSLServer secure(cert.c_str(), key.c_str());
    ASSERT_TRUE(secure.is_valid());
    second.Get("/echo", echo("second"));
    secure.Get("/echo", echo("secure"));
    // The two target ports are bound before first's handlers are set up, because the redirect URLs
    // embed them.
    const int secondPort = second.bind_to_any_port("127.0.0.1");
    const int securePort = secure.bind_to_any_port("127.0.0.1");
    // /port sets r=9 on the redirect itself and sends the client to another host of the domain on
    // another port.
    first.Get("/port", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "r=9; Path=/");
        res.set_redirect("http://www.site.localhost:" + std::to_string(secondPort) + "/echo");
    });
    first.Get("/away", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("http://127.0.0.1:" + std::to_string(secondPort) + "/echo");
    });
    first.Get("/tls", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("https://site.localhost:" + std::to_string(securePort) + "/echo");
    });
    const int firstPort = first.bind_to_any_port("127.0.0.1");
    std::vector<std::thread> loops;
    for (httplib::Server* s : {&first, &second, static_cast<httplib::Server*>(&secure)})
        loops.emplace_back([s] { s->listen_after_bind(); });
    for (httplib::Server* s : {&first, &second, static_cast<httplib::Server*>(&secure)})
        while (!s->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const auto fetch = [&](const char* path) {
        HttpRequest req;
        req.url = QStringLiteral("http://www.site.localhost:%1%2").arg(firstPort).arg(QLatin1String(path));
        req.caFile = QString::fromStdString(cert);
        // Each fetch starts from these two cookies alone, and cookieDomains limits them to hosts
        // under site.localhost.
        req.cookies = {{"sid", "abc"}, {"x", "1"}};
        req.cookieDomains = {QStringLiteral("site.localhost")};
        return httpGet(req);
    };
    const auto last = [&] {
        std::lock_guard<std::mutex> g(m);
        // An empty string when nothing arrived makes a missing hop fail the comparison below.
        return arrived.empty() ? std::string() : arrived.back();
    };

    const HttpResponse port = fetch("/port");
    ASSERT_TRUE(port.ok) << port.error.toStdString();
    // r=9 from the redirect joins sid and x; sorted by name this gives "r=9; sid=abc; x=1".
    EXPECT_EQ(last(), "second r=9; sid=abc; x=1");
    // cookies holds only what was set during this fetch, while cookieJar holds all three.
    EXPECT_EQ(port.cookies, (QList<QPair<QByteArray, QByteArray>>{{"r", "9"}}));
    EXPECT_EQ(port.cookieJar.size(), 3);
    EXPECT_TRUE(port.cookieJar.contains({"sid", "abc"}) && port.cookieJar.contains({"r", "9"}));

    ASSERT_TRUE(fetch("/tls").ok);
    // r=9 is absent because each fetch builds a fresh request with only sid and x.
    EXPECT_EQ(last(), "secure sid=abc; x=1");

    const HttpResponse away = fetch("/away");
    ASSERT_TRUE(away.ok) << away.error.toStdString();
    EXPECT_EQ(last(), "second -none-");
    EXPECT_TRUE(away.cookies.isEmpty());

    // Why the cookies are not a header line: libcurl drops it on the hop to another port.
    HttpRequest header;
    header.url = QStringLiteral("http://www.site.localhost:%1/port").arg(firstPort);
    // The cookie goes as a raw header line here, with no cookies or cookieDomains set.
    header.headers << QByteArray("Cookie: sid=abc");
    ASSERT_TRUE(httpGet(header).ok);
    // Only r=9 reaches second: the header's sid=abc is lost on the hop while the cookie set on the
    // redirect still follows.
    EXPECT_EQ(last(), "second r=9");

    // All servers are stopped before any join, since each loop thread returns only once its server
    // stops.
    for (httplib::Server* s : {&first, &second, static_cast<httplib::Server*>(&secure)})
        s->stop();
    for (auto& t : loops)
        t.join();
}

} // namespace
