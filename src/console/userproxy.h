#pragma once
// The user's proxy settings, as the crawler browser follows them. The program keeps
// `ProxyServer` ("host:port") and `ProxyEnable` (1 or 0) for the current user in a
// per-user settings file (by default <config>/Quillon/internet-settings.ini, group
// "Internet Settings") and applies the proxy to the embedded browser through Qt's
// application proxy, which Qt WebEngine follows.
//
// Qt WebEngine picks up a changed application proxy one request late, so after each
// change the layer sends one throwaway request (the `refresh` callback) so that the
// next navigation already uses the new setting.
#include "crawler/systemproxy.h"

#include <QString>
#include <functional>

class QWebEnginePage;

namespace qu {

class UserProxySettings : public SystemProxy {
public:
    // `settingsPath` empty: the per-user default. `refresh` runs after every change.
    explicit UserProxySettings(QString settingsPath = QString(), std::function<void()> refresh = {});

    // Writes ProxyServer = host + ":" + port and ProxyEnable, applies them; false (and no
    // message) on any failure. `bypass` is accepted for the callers' sake and not used:
    // loopback addresses never go through a proxy anyway.
    bool setSystemProxy(const QString& host, const QString& port, const QString& bypass, bool enable) override;

    QString path() const { return path_; }
    static QString defaultPath();

private:
    QString path_;
    std::function<void()> refresh_;
};

// The throwaway request: loads a closed loopback port (refused at once, and never sent
// through a proxy) in `page`, a page of the shared browser profile, and waits until it
// has finished, at most `timeoutMs`. The
// wait runs a local event loop without user input (no click can start or stop a crawl
// inside it); the main window ignores timer ticks that arrive during it.
void refreshBrowserProxy(QWebEnginePage* page, int timeoutMs = 5000);

} // namespace qu
