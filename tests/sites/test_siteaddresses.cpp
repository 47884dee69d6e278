// The SITE section of app/app.ini points the program at a copy of the listing site.
#include "sites/crawledsite.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace qu;

namespace {

Site loaded(const QByteArray& ini)
{
    const QString path = QDir(test::workDir()).absoluteFilePath(QStringLiteral("site.ini"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(ini);
    f.close();
    site() = Site{};
    loadSiteOverride(path);
    Site s = site();
    site() = Site{};
    return s;
}

} // namespace

TEST(SiteOverride, SectionKeysAndDefaults)
{
    struct Case {
        QByteArray ini;
        QString domain, host, home, city;
    };
    const Case cases[] = {
        {"", QStringLiteral("meituan.com"), QStringLiteral("www.meituan.com"), QStringLiteral("https://www.meituan.com"),
         QStringLiteral("http://bj.meituan.com/")},
        {"[SITE]\ndomain=localhost:8080\nhost=www.localhost:8080\n", QStringLiteral("localhost:8080"),
         QStringLiteral("www.localhost:8080"), QStringLiteral("http://www.localhost:8080"),
         QStringLiteral("http://bj.localhost:8080/")},
        {"[SITE]\ndomain=localhost:8080\nhost=www.localhost:8080\nhome=https://www.localhost:8443\n",
         QStringLiteral("localhost:8080"), QStringLiteral("www.localhost:8080"), QStringLiteral("https://www.localhost:8443"),
         QStringLiteral("http://bj.localhost:8080/")},
        {"[SITE]\nhost=www.example.org\n", QStringLiteral("meituan.com"), QStringLiteral("www.example.org"),
         QStringLiteral("https://www.example.org"), QStringLiteral("http://bj.meituan.com/")},
        {"[PROXY]\nproxyURL=http://x/\n", QStringLiteral("meituan.com"), QStringLiteral("www.meituan.com"),
         QStringLiteral("https://www.meituan.com"), QStringLiteral("http://bj.meituan.com/")},
    };
    for (const Case& c : cases) {
        const Site s = loaded(c.ini);
        EXPECT_EQ(s.SiteDomain, c.domain) << c.ini.constData();
        EXPECT_EQ(s.SiteHost, c.host) << c.ini.constData();
        EXPECT_EQ(s.SiteHomeUrl(), c.home) << c.ini.constData();
        EXPECT_EQ(s.cityUrl(QStringLiteral("bj")), c.city) << c.ini.constData();
    }
}
