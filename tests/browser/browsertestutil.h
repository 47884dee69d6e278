#pragma once
// Helpers for the browser tests: a loopback HTTP(S) server with fixed pages, loading a
// page and waiting for it, running a script and waiting for its result.
#include <QString>
#include <QVariant>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <ostream>

class QWebEnginePage;

// Readable texts in gtest failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace httplib {
class Server;
}

namespace qu::test {

// Serves fixed pages on 127.0.0.1 (any port); the host name in requests is ignored, so
// http://<anything>.localhost:<port>/ reaches it too (Chromium resolves *.localhost to
// loopback). With cert and key files it speaks HTTPS.
class PageServer {
public:
    PageServer();
    PageServer(const QString& certFile, const QString& keyFile);
    ~PageServer();
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    void setPage(const QString& path, const QString& html);
    int port() const { return port_; }
    // "http://<host>:<port><path>" (or https).
    QString url(const QString& path, const QString& host = QStringLiteral("127.0.0.1")) const;

private:
    void start();

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::mutex mutex_;
    std::map<std::string, std::string> pages_;
    int port_ = 0;
    bool tls_ = false;
};

// Loads url and waits for loadFinished; returns its ok flag (false on timeout too).
bool loadAndWait(QWebEnginePage* page, const QString& url, int timeoutMs = 20000);

// Runs a script in the main world of the main frame and waits for its result.
QVariant runJs(QWebEnginePage* page, const QString& script, int timeoutMs = 10000);

// Writes a self-signed certificate for 127.0.0.1 / localhost into dir with openssl;
// returns false when openssl failed.
bool makeSelfSignedCert(const QString& dir, QString* certFile, QString* keyFile);

} // namespace qu::test
