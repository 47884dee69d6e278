// The SITE section of app/app.ini points the program at a copy of the listing site.
#include "sites/crawledsite.h"
#include "testenv.h"
#include "util/inifile.h"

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

// The site.h comment's example, and a section header or value with a comment after it.
TEST(SiteOverride, CommentsAfterHeadersAndValues)
{
    const Site s = loaded("[SITE]   ; point the program at a copy of the listing site\n"
                          "domain=localhost:8080        ; city pages are http://<code>.localhost:8080/\n"
                          "host=www.localhost:8080\t; detail pages\n");
    EXPECT_EQ(s.SiteDomain, QStringLiteral("localhost:8080"));
    EXPECT_EQ(s.SiteHost, QStringLiteral("www.localhost:8080"));
    EXPECT_EQ(s.SiteHomeUrl(), QStringLiteral("http://www.localhost:8080"));
}

// The README's app.ini example, copied as it stands, gives the values it shows: each
// key line's text after "=", and the SITE section points the program at the local copy.
TEST(SiteOverride, ReadmeExampleWorksWhenCopied)
{
    QFile readme(QStringLiteral(QUILLON_SOURCE_DIR "/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    const qsizetype heading = text.indexOf(QStringLiteral("## Settings (`app/app.ini`)"));
    ASSERT_GE(heading, 0);
    const qsizetype start = text.indexOf(QStringLiteral("```ini\n"), heading);
    ASSERT_GE(start, 0);
    const qsizetype end = text.indexOf(QStringLiteral("\n```"), start);
    ASSERT_GT(end, start);
    const QString example = text.mid(start + 7, end - start - 7);

    const QString path = QDir(test::workDir()).absoluteFilePath(QStringLiteral("readme.ini"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(example.toUtf8());
    }
    QString section;
    int keys = 0;
    for (const QString& raw : example.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            EXPECT_TRUE(line.endsWith(QLatin1Char(']'))) << "comment after a header: " << line.toStdString();
            section = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        ASSERT_GT(eq, 0) << line.toStdString();
        ++keys;
        EXPECT_EQ(readIniValue(path, section, line.left(eq), QStringLiteral("<missing>")), line.mid(eq + 1))
            << section.toStdString() << ": " << line.toStdString();
    }
    EXPECT_GE(keys, 10);
    EXPECT_EQ(readIniValue(path, QStringLiteral("PROXY"), QStringLiteral("proxyURL")),
              QStringLiteral("http://example.invalid/ip.txt"));
    EXPECT_EQ(readIniValue(path, QStringLiteral("UPDATE"), QStringLiteral("host")), QStringLiteral("localhost"));

    site() = Site{};
    loadSiteOverride(path);
    EXPECT_EQ(site().SiteDomain, QStringLiteral("localhost:8080"));
    EXPECT_EQ(site().SiteHost, QStringLiteral("www.localhost:8080"));
    EXPECT_EQ(site().SiteHomeUrl(), QStringLiteral("http://www.localhost:8080"));
    site() = Site{};
}
