#include "site.h"

#include <QSettings>

namespace qu {

QString Site::SiteHomeUrl() const
{
    if (!homeOverride.isEmpty())
        return homeOverride;
    return QStringLiteral("https://") + SiteHost;
}

QString Site::cityUrl(const QString& cityCode) const
{
    return QStringLiteral("http://") + cityCode + QStringLiteral(".") + SiteDomain + QStringLiteral("/");
}

Site& site()
{
    static Site s;
    return s;
}

void loadSiteOverride(const QString& iniPath)
{
    QSettings ini(iniPath, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("SITE"));
    Site& s = site();
    const QString domain = ini.value(QStringLiteral("domain")).toString().trimmed();
    const QString host = ini.value(QStringLiteral("host")).toString().trimmed();
    const QString home = ini.value(QStringLiteral("home")).toString().trimmed();
    if (!domain.isEmpty())
        s.SiteDomain = domain;
    if (!host.isEmpty())
        s.SiteHost = host;
    if (!home.isEmpty()) {
        s.homeOverride = home;
    } else if (!host.isEmpty()) {
        // A copy of the site on this machine (*.localhost) cannot have a certificate a
        // browser trusts, so its home page is plain http unless the section says otherwise.
        const QString name = host.section(QLatin1Char(':'), 0, 0).toLower();
        if (name == QLatin1String("localhost") || name.endsWith(QLatin1String(".localhost")))
            s.homeOverride = QStringLiteral("http://") + host;
    }
    ini.endGroup();
}

} // namespace qu
