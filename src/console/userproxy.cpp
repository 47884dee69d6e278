/*
 * Stores the user's proxy choice in an INI file, applies it to the whole application, then starts
 * an optional BrowserProxyRefresh that callers wait on through whenApplied. BrowserProxyRefresh
 * tracks one throwaway page load with a running flag, a single-shot timeout timer and a
 * loadFinished connection. Whichever of the two fires first calls finish, which releases the
 * queued waiters.
 */
#include "userproxy.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>

namespace qu {

UserProxySettings::UserProxySettings(QString settingsPath, BrowserProxyRefresh* refresh)
    : path_(settingsPath.isEmpty() ? defaultPath() : std::move(settingsPath)), refresh_(refresh)
{
}

QString UserProxySettings::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Quillon/internet-settings.ini");
}

// The file is written first, then the application proxy is set, then the refresh starts; a failed
// mkpath or write returns false before the proxy changes. The proxy becomes HTTP only when enable
// is set, the host is non-empty and the trimmed port parses as 0 to 65535. For port "80a" it is
// NoProxy, though the file still records the raw text.
bool UserProxySettings::setSystemProxy(const QString& host, const QString& port, const QString&, bool enable)
{
    try {
        const QString server = host + QStringLiteral(":") + port;
        const QFileInfo info(path_);
        if (!QDir().mkpath(info.absolutePath()))
            return false;
        {
            QSettings ini(path_, QSettings::IniFormat);
            ini.beginGroup(QStringLiteral("Internet Settings"));
            ini.setValue(QStringLiteral("ProxyServer"), server);
            ini.setValue(QStringLiteral("ProxyEnable"), enable ? 1 : 0);
            ini.endGroup();
            ini.sync();
            if (ini.status() != QSettings::NoError)
                return false;
        }
        bool portOk = false;
        const ushort portNumber = port.trimmed().toUShort(&portOk);
        if (enable && !host.isEmpty() && portOk)
            QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, host, portNumber));
        else
            QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        if (refresh_)
            refresh_->start();
        return true;
    } catch (...) {
        return false;
    }
}

// Without a refresh object the callback runs at once, inside this call.
void UserProxySettings::whenApplied(std::function<void()> then)
{
    if (refresh_)
        refresh_->whenDone(std::move(then));
    else
        then();
}

BrowserProxyRefresh::BrowserProxyRefresh(QWebEnginePage* page, int timeoutMs) : page_(page), timeoutMs_(timeoutMs)
{
    timer_.setSingleShot(true);
    // Timeout and loadFinished both lead to finish, which ignores whichever arrives second.
    QObject::connect(&timer_, &QTimer::timeout, [this] { finish(); });
}

BrowserProxyRefresh::~BrowserProxyRefresh() { QObject::disconnect(loaded_); }

void BrowserProxyRefresh::start()
{
    // Dropping the old connection first keeps at most one loadFinished connection alive. A restart
    // keeps the existing waiters and restarts the timeout.
    QObject::disconnect(loaded_);
    running_ = true;
    loaded_ = QObject::connect(page_, &QWebEnginePage::loadFinished, page_, [this] { finish(); });
    page_->load(QUrl(QStringLiteral("http://127.0.0.1:9/")));
    timer_.start(timeoutMs_);
}

void BrowserProxyRefresh::whenDone(std::function<void()> then)
{
    if (!running_) {
        then();
        return;
    }
    waiters_.push_back(std::move(then));
}

// running_ is cleared and the connection dropped before any waiter runs, so a waiter that calls
// start() sets running_ again, and the remaining waiters are moved back to wait for that new
// refresh.
void BrowserProxyRefresh::finish()
{
    if (!running_)
        return;
    running_ = false;
    timer_.stop();
    QObject::disconnect(loaded_);
    std::vector<std::function<void()>> waiters;
    waiters.swap(waiters_);
    for (auto& w : waiters) {
        if (running_) {
            waiters_.push_back(std::move(w));  // a waiter started the next refresh
            continue;
        }
        w();
    }
}

} // namespace qu
