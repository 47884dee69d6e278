#include "userproxy.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QSettings>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>

namespace qu {

UserProxySettings::UserProxySettings(QString settingsPath, std::function<void()> refresh)
    : path_(settingsPath.isEmpty() ? defaultPath() : std::move(settingsPath)), refresh_(std::move(refresh))
{
}

QString UserProxySettings::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Quillon/internet-settings.ini");
}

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
            refresh_();
        return true;
    } catch (...) {
        return false;
    }
}

void refreshBrowserProxy(QWebEnginePage* page, int timeoutMs)
{
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    const auto connection = QObject::connect(page, &QWebEnginePage::loadFinished, &loop, &QEventLoop::quit);
    page->load(QUrl(QStringLiteral("http://127.0.0.1:9/")));
    timeout.start(timeoutMs);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    QObject::disconnect(connection);
}

} // namespace qu
