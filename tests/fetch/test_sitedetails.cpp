// The detail pages of the local site, fetched by the real worker threads and taken in by
// the real intake and store: the stored fields are the merchants' real names, addresses
// and numbers, whichever escaping and number forms a page uses.
#include "crawler/crawlstate.h"
#include "crawler/fetcher.h"
#include "sites/crawledsite.h"
#include "fakeconsole.h"
#include "loopserver.h"
#include "records/resultgrid.h"
#include "records/store.h"
#include "session/rowpipeline.h"
#include "testenv.h"
#include "testsite.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <gtest/gtest.h>

// Readable failure messages.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace qu;
using qu::test::waitUntil;

namespace {

class NoProxy : public ProxySwitcher {
public:
    void switchProxy(bool) override {}
};

// The console's row intake as the program runs it: the row pipeline (intake against the
// grid, the store, the counter).
class StoringConsole : public test::FakeConsole {
public:
    explicit StoringConsole(DBconn& db) : pipeline_(grid_, db) {}
    void addRowToTable(const QString& title, const QString& pMobile, const QString& address, const QString& zone,
                       const QString& industry, const QString& url) override
    {
        pipeline_.take(IntakeFields{title, pMobile, address, zone, industry, url}, IntakeControls{});
    }

private:
    ResultGrid grid_;
    RowPipeline pipeline_;
};

} // namespace

TEST(SiteDetails, StoredFieldsAreTheMerchantsRealValues)
{
    crawlState().resetForTests();
    test::TestSite testSite;
    site() = Site();
    site().SiteHost = testSite.host();
    site().homeOverride = testSite.homeUrl();
    crawlState().CrawlCityName = QStringLiteral("厦门");
    crawlState().CrawlKeyword = QStringLiteral("火锅");

    DBconn db(QDir(test::workDir()).filePath(QStringLiteral("sitedetails.db")));
    db.initDB();
    db.clearData();
    StoringConsole console(db);
    NoProxy proxy;
    CrawlEnv env;
    env.console = &console;
    env.proxy = &proxy;
    FetchHub hub(env);

    QStringList paths;
    for (const char* city : {"xm", "zhoushan", "lijiang"})
        paths += testSite.detailPaths(QString::fromLatin1(city));
    for (const QString& p : paths) {
        ASSERT_TRUE(waitUntil([&] { return hub.running() < 4; }, 15000));
        hub.startFetch(DetailEntry{p, QStringLiteral("厦门"), QStringLiteral("火锅")});
    }
    ASSERT_TRUE(waitUntil([&] { return hub.running() == 0; }, 30000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(console.regLines.isEmpty()) << console.regLines.join('\n').toStdString();

    const QString prefix = QStringLiteral("https://") + testSite.host() + QLatin1Char('/');
    QHash<QString, MerchantRecord> stored;
    for (const MerchantRecord& r : db.readRows(0, 10000)) {
        ASSERT_TRUE(r.url.startsWith(prefix)) << r.url.toStdString();
        stored.insert(r.url.mid(prefix.size()), r);
    }
    QSet<QString> storedMobiles;
    QSet<QString> storedNames;
    int checked = 0;
    for (const QString& path : paths) {
        const auto m = testSite.merchant(path);
        ASSERT_TRUE(m.has_value());
        const auto it = stored.constFind(path);
        if (it == stored.constEnd())
            continue;
        ++checked;
        const MerchantRecord& r = it.value();
        // The store keeps titles and addresses without single quotes.
        EXPECT_EQ(r.title, QString(m->name).remove(QLatin1Char('\''))) << path.toStdString();
        EXPECT_EQ(r.address, QString(m->address).remove(QLatin1Char('\''))) << path.toStdString();
        EXPECT_EQ(r.mobile, m->mobiles.join(' ')) << path.toStdString() << " " << m->phone.toStdString();
        EXPECT_EQ(r.phone, m->landlines.join(' ')) << path.toStdString() << " " << m->phone.toStdString();
        storedMobiles.insert(r.mobile);
        storedNames.insert(r.title + QLatin1Char('|') + r.address);
    }
    // A merchant is missing only when its phone text is words or it repeats a stored
    // merchant's mobiles or name and address (the duplicate rules).
    for (const QString& path : paths) {
        if (stored.contains(path))
            continue;
        const auto m = testSite.merchant(path);
        const bool repeat = (!m->mobiles.isEmpty() && storedMobiles.contains(m->mobiles.join(' '))) ||
                            storedNames.contains(QString(m->name).remove(QLatin1Char('\'')) + QLatin1Char('|') +
                                                 QString(m->address).remove(QLatin1Char('\'')));
        EXPECT_TRUE(m->phoneInWords || repeat) << "not stored: " << path.toStdString() << " " << m->phone.toStdString();
    }
    EXPECT_GT(checked, 150);
    EXPECT_TRUE(hub.shutdown(5000));
    crawlState().resetForTests();
    site() = Site();
}
