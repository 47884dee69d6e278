#include "webenginesetup.h"

#include "appbridge.h"
#include "filescheme.h"

#include <QCoreApplication>
#include <QDir>
#include <QUrl>
#include <QWebEngineProfile>
#include <QWebEngineUrlScheme>

namespace qu {

void prepareWebEngine()
{
    QWebEngineUrlScheme scheme("local");
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::LocalScheme | QWebEngineUrlScheme::LocalAccessAllowed);
    QWebEngineUrlScheme::registerScheme(scheme);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

QWebEngineProfile* browserProfile()
{
    static QWebEngineProfile* profile = [] {
        auto* p = new QWebEngineProfile(QStringLiteral("Quillon"), QCoreApplication::instance());
        const QString cache = QDir::current().absoluteFilePath(QStringLiteral("cache"));
        p->setPersistentStoragePath(cache);
        p->setCachePath(cache);
        p->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
        p->installUrlSchemeHandler("local", new TFileScheme(p));
        installAppBridge(p);
        return p;
    }();
    return profile;
}

QUrl localFileUrl(const QString& absolutePath)
{
    QUrl url;
    url.setScheme(QStringLiteral("local"));
    url.setHost(QStringLiteral("files"));
    url.setPath(QDir::fromNativeSeparators(absolutePath));
    return url;
}

} // namespace qu
