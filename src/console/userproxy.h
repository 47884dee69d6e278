#pragma once
// The user's proxy settings, as the crawler browser follows them. The program keeps
// `ProxyServer` ("host:port") and `ProxyEnable` (1 or 0) for the current user in a
// per-user settings file (by default <config>/Quillon/internet-settings.ini, group
// "Internet Settings") and applies the proxy to the embedded browser through Qt's
// application proxy, which Qt WebEngine follows.
//
// Qt WebEngine picks up a changed application proxy one request late, so after each
// change the layer sends one throwaway request (BrowserProxyRefresh) so that the next
// navigation already uses the new setting; whenApplied() waits for it.
#include "crawler/systemproxy.h"

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <vector>

class QWebEnginePage;

namespace qu {

// The throwaway request, without blocking: start() loads a closed loopback port
// (refused at once, and never sent through a proxy) in `page`, a page of the shared
// browser profile, and returns. The refresh ends with the page's next load end, or after
// `timeoutMs`. A start while one runs starts it over; its waiters wait for the new one.
// Known limit: the load end of the load a restart cut short can end the new one early.
// Main thread only.
class BrowserProxyRefresh {
public:
    explicit BrowserProxyRefresh(QWebEnginePage* page, int timeoutMs = 5000);
    ~BrowserProxyRefresh();
    BrowserProxyRefresh(const BrowserProxyRefresh&) = delete;
    BrowserProxyRefresh& operator=(const BrowserProxyRefresh&) = delete;

    void start();
    bool running() const { return running_; }
    // Runs `then` when the refresh ends (at once when none runs).
    void whenDone(std::function<void()> then);

private:
    void finish();

    QWebEnginePage* page_;
    int timeoutMs_;
    QTimer timer_;
    QMetaObject::Connection loaded_;
    bool running_ = false;
    std::vector<std::function<void()>> waiters_;
};

class UserProxySettings : public SystemProxy {
public:
    // `settingsPath` empty: the per-user default. `refresh` (may be null; must outlive
    // this) is started after every change.
    explicit UserProxySettings(QString settingsPath = QString(), BrowserProxyRefresh* refresh = nullptr);

    // Writes ProxyServer = host + ":" + port and ProxyEnable, applies them; false (and no
    // message) on any failure. `bypass` is accepted for the callers' sake and not used:
    // loopback addresses never go through a proxy anyway.
    bool setSystemProxy(const QString& host, const QString& port, const QString& bypass, bool enable) override;
    // Waits for the throwaway request of the last change.
    void whenApplied(std::function<void()> then) override;

    QString path() const { return path_; }
    static QString defaultPath();

private:
    QString path_;
    BrowserProxyRefresh* refresh_;
};

} // namespace qu
