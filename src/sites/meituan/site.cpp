/*
 * Keeps the site's addresses in one process-wide Site object. Its defaults come from the struct,
 * may be replaced by the SITE section of an INI file through loadSiteOverride, and are then read
 * by the URL builders. City and detail-fetch addresses use http, while the home page and stored
 * rows use https unless homeOverride says otherwise.
 */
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

namespace {

// "Host:port" or "host" -> "host", lower case.
QString hostName(const QString& hostPort)
{
    QString h = hostPort.trimmed().toLower();
    // "[::1]:8080" gives "::1"; without a closing bracket the lower-cased text is returned whole.
    if (h.startsWith(QLatin1Char('['))) {  // [IPv6]:port
        const qsizetype end = h.indexOf(QLatin1Char(']'));
        return end > 0 ? h.mid(1, end - 1) : h;
    }
    const qsizetype colon = h.indexOf(QLatin1Char(':'));
    return colon >= 0 ? h.left(colon) : h;
}

} // namespace

QStringList Site::cookieDomains() const
{
    QStringList out;
    const QString domain = hostName(SiteDomain);
    const QString host = hostName(SiteHost);
    if (!domain.isEmpty())
        out << domain;
    const bool withinDomain = host == domain || host.endsWith(QLatin1Char('.') + domain);
    if (!host.isEmpty() && host != domain && (!withinDomain || !domain.contains(QLatin1Char('.'))))
        out << host;
    return out;
}

QString Site::detailFetchUrl(const QString& path) const
{
    return QStringLiteral("http://") + SiteHost + QStringLiteral("/") + path;
}

QString Site::detailRowUrl(const QString& path) const
{
    return QStringLiteral("https://") + SiteHost + QStringLiteral("/") + path;
}

Site& site()
{
    static Site s;
    return s;
}

void loadSiteOverride(const QString& iniPath)
{
    Site& s = site();
    // A missing key and an empty value both read as empty, and either keeps the default.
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
