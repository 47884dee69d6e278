/*
 * Serves fixed pages for browser tests and turns QtWebEngine's asynchronous page loads and script
 * calls into blocking calls with a time limit. Both PageServer constructors build a cpp-httplib
 * server (plain, or TLS from cert and key files) and call start, which registers one handler,
 * binds to a free loopback port and listens on a background thread. Tests fill the page map with
 * setPage while that thread reads it, so both sides go through mutex_. The destructor stops the
 * server and joins the thread. makeSelfSignedCert runs openssl to write the files the TLS
 * constructor takes.
 */
#include "browsertestutil.h"

#include <QEventLoop>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <httplib.h>
#include <optional>

namespace qu::test {

PageServer::PageServer()
    : server_(std::make_unique<httplib::Server>())
{
    start();
}

// The two paths are converted to the local 8-bit encoding; the temporary byte arrays live until
// the SSLServer constructor returns, which is all it needs here.
PageServer::PageServer(const QString& certFile, const QString& keyFile)
    : server_(std::make_unique<httplib::SSLServer>(certFile.toLocal8Bit().constData(), keyFile.toLocal8Bit().constData()))
    , tls_(true)
{
    start();
}

void PageServer::start()
{
    // The handler runs on the server's threads while setPage runs on the test thread, so pages_ is
    // read under the same mutex. Any GET path without a page gets a plain-text 404.
    server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = pages_.find(req.path);
        if (it == pages_.end()) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        res.set_content(it->second, "text/html;charset=utf-8");
    });
    // Short reads and no keep-alive, so stopping never waits on an idle browser socket.
    server_->set_keep_alive_max_count(1);
    // The read timeout is 0 seconds plus 300000 microseconds, which is 0.3 s.
    server_->set_read_timeout(0, 300000);
    port_ = server_->bind_to_any_port("127.0.0.1");
    // Binding happens before the thread starts, so port_ is already known when the constructor
    // returns and url() can be called at once.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
}

PageServer::~PageServer()
{
    // stop makes listen_after_bind return, so the join below does not block.
    server_->stop();
    if (thread_.joinable())
        thread_.join();
}

void PageServer::setPage(const QString& path, const QString& html)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Pages are keyed by the exact request path. Setting a path again replaces its page for later
    // requests.
    pages_[path.toStdString()] = html.toStdString();
}

QString PageServer::url(const QString& path, const QString& host) const
{
    return QStringLiteral("%1://%2:%3%4").arg(tls_ ? QStringLiteral("https") : QStringLiteral("http"), host).arg(port_).arg(path);
}

bool loadAndWait(QWebEnginePage* page, const QString& url, int timeoutMs)
{
    // The spy is attached before load() so that a loadFinished signal that comes quickly is still
    // recorded. The ok flag is read from the last signal.
    QSignalSpy spy(page, &QWebEnginePage::loadFinished);
    page->load(QUrl(url));
    if (!spy.wait(timeoutMs))
        return false;
    return spy.last().at(0).toBool();
}

QVariant runJs(QWebEnginePage* page, const QString& script, int timeoutMs)
{
    // The callback sets result and quits the loop. The loop runs only if no result has come yet.
    // If the timer ends it first, the string "<timeout>" is returned in place of a value.
    std::optional<QVariant> result;
    QEventLoop loop;
    page->runJavaScript(script, QWebEngineScript::MainWorld, [&](const QVariant& v) {
        result = v;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!result)
        loop.exec();
    return result.value_or(QVariant(QStringLiteral("<timeout>")));
}

bool makeSelfSignedCert(const QString& dir, QString* certFile, QString* keyFile)
{
    *certFile = dir + QStringLiteral("/cert.pem");
    *keyFile = dir + QStringLiteral("/key.pem");
    // openssl is found on the PATH. -nodes writes the key without a passphrase, and the
    // certificate is valid for 2 days with CN=localhost.
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=localhost"), QStringLiteral("-keyout"), *keyFile, QStringLiteral("-out"),
                   *certFile});
    // Returns false if openssl did not finish within 30 s, crashed, or exited with a nonzero code.
    return openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
}

} // namespace qu::test
