#include "site.h"

#include "util/inifile.h"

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
    Site& s = site();
    const QString domain = readIniValue(iniPath, QStringLiteral("SITE"), QStringLiteral("domain"));
    const QString host = readIniValue(iniPath, QStringLiteral("SITE"), QStringLiteral("host"));
    const QString home = readIniValue(iniPath, QStringLiteral("SITE"), QStringLiteral("home"));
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
}

} // namespace qu
