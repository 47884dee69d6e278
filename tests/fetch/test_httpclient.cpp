// The HTTP client: the stall clock restarts on every byte; certificates are verified.
#include "crawler/httpclient.h"
#include "testenv.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>
#include <httplib.h>
#include <thread>

using namespace qu;

namespace {

// A self-signed certificate for localhost / 127.0.0.1 in the test's working folder.
bool makeCertificate(const QString& dir)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
             QStringLiteral("-nodes"), QStringLiteral("-keyout"), QStringLiteral("key.pem"), QStringLiteral("-out"),
             QStringLiteral("cert.pem"), QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
             QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
             QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1")});
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A slow but steady answer outlasts the stall time-out: only silence ends a transfer.
TEST(HttpClientStall, SteadyTrickleIsNotAStall)
{
    httplib::Server server;
    server.Get("/drip", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
            if (offset >= 6) {
                sink.done();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            return sink.write("x", 1);
        });
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread loop([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    HttpRequest req;
    req.url = QStringLiteral("http://127.0.0.1:%1/drip").arg(port);
    req.stallTimeoutMs = 1500;  // the whole answer takes about 3 s
    const HttpResponse r = httpGet(req);
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.body, QByteArray("xxxxxx"));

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
    const HttpResponse refused = httpGet(req);
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.error.contains(QStringLiteral("certificate"), Qt::CaseInsensitive)) << refused.error.toStdString();

    req.caFile = QString::fromStdString(cert);
    const HttpResponse trusted = httpGet(req);
    EXPECT_TRUE(trusted.ok) << trusted.error.toStdString();
    EXPECT_EQ(trusted.body, QByteArray("secure"));

    server.stop();
    loop.join();
}

} // namespace
