#pragma once
// A cpp-httplib server on 127.0.0.1 (any free port) running on its own thread for the
// life of the object, plus a wait helper that keeps the main thread's event loop
// turning (fetch hand-overs are queued calls onto it).
#include <QCoreApplication>
#include <QString>
#include <chrono>
#include <functional>
#include <httplib.h>
#include <thread>

namespace qu::test {

class LoopServer {
public:
    LoopServer() = default;
    ~LoopServer() { stop(); }
    LoopServer(const LoopServer&) = delete;
    LoopServer& operator=(const LoopServer&) = delete;

    httplib::Server& http() { return server_; }

    // Call after the routes are set up.
    void start()
    {
        port_ = server_.bind_to_any_port("127.0.0.1");
        // The socket listens from here on; connections queue until the loop accepts.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() before the accept loop runs would be lost and join() would hang.
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void stop()
    {
        if (thread_.joinable()) {
            server_.stop();
            thread_.join();
        }
    }
    int port() const { return port_; }
    // "127.0.0.1:<port>"
    QString hostPort() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

// Runs the event loop until `done` holds or `timeoutMs` passed; returns done().
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace qu::test
