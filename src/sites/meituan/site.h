#pragma once
// The listing site's addresses and its source tag. Defaults point at the real site; the
// section SITE of app/app.ini may point the program at a local copy (for tests and
// demonstrations):
//
//   [SITE]
//   ; city pages are http://<code>.localhost:8080/
//   domain=localhost:8080
//   ; detail pages are http://www.localhost:8080/<path>
//   host=www.localhost:8080
//   ; optional; defaults to "https://" + host, or to "http://" + host for a
//   ; *.localhost host
//   home=http://www.localhost:8080
//
// (util/inifile.h: comments on lines of their own, or after a blank and ";".)
#include <QString>
#include <QStringList>

namespace qu {

// The crawl source the rows of this site carry ("美团"); set at the first crawl start.
inline const QString SourceTag = QStringLiteral("美团");

struct Site {
    QString SiteDomain = QStringLiteral("meituan.com");
    QString SiteHost = QStringLiteral("www.meituan.com");
    QString homeOverride;  // empty: "https://" + SiteHost

    // "https://" + SiteHost, without a trailing slash (or the override).
    QString SiteHomeUrl() const;
    // "http://" + code + "." + SiteDomain + "/".
    QString cityUrl(const QString& cityCode) const;
    // Host names (without port, lower case) whose hosts and sub-domains receive the
    // shared cookie: SiteDomain's, and SiteHost's too when it lies outside SiteDomain or
    // when SiteDomain is a single label (a local copy on "localhost", whose sub-domains
    // the HTTP client cannot cover by the domain alone).
    QStringList cookieDomains() const;
    // Where a detail page is fetched: "http://" + SiteHost + "/" + path.
    QString detailFetchUrl(const QString& path) const;
    // The detail page's address as a stored row carries it: "https://" + SiteHost + "/" + path.
    QString detailRowUrl(const QString& path) const;
};

// The site of this process. Main thread writes it once at start-up (before any
// fetch runs); fetch threads only read it.
Site& site();

// Applies the SITE section of the given INI file; missing keys keep the defaults.
void loadSiteOverride(const QString& iniPath);

} // namespace qu
