// The crawl session driven against the local copy of the site in a program without a
// main window (as the batch mode runs it): the real crawler browser, fetch threads,
// intake and store; only the tick is faster than the product's 1000 ms. What the test
// sees is the session's events and the store.
#include "app/program.h"
#include "console/tform2.h"
#include "crawler/crawlstate.h"
#include "crawler/fetcher.h"
#include "session/crawlsession.h"
#include "sites/crawledsite.h"
#include "testenv.h"
#include "testsite.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QSet>
#include <QTest>
#include <gtest/gtest.h>

using namespace qu;

namespace {

constexpr int kTickMs = 250;

struct SessionE2E : ::testing::Test {
    void SetUp() override
    {
        crawlState().resetForTests();
        test::installJqlite(test::workDir());
        QFile::remove(QDir(test::workDir()).absoluteFilePath(QStringLiteral("dwz.db")));
    }
    void TearDown() override
    {
        crawlState().resetForTests();
        site() = Site{};
    }
};

TEST_F(SessionE2E, TwoCitiesWithoutAMainWindowEventsAndStoredRows)
{
    test::TestSiteOptions options;
    options.pageSize = 6;
    test::TestSite testSite(options);
    site().SiteDomain = testSite.domain();
    site().SiteHost = testSite.host();
    site().homeOverride = testSite.homeUrl();

    const QString dir = test::workDir();
    Program program(nullptr, ProgramWindows::None, dir + QStringLiteral("/dwz.db"), dir + QStringLiteral("/cfg/proxy.ini"));
    ASSERT_FALSE(program.hasMainWindow());
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<TForm2*>(w), nullptr) << "a main window exists";

    CrawlSession& session = program.session();
    QStringList events;
    qint64 accepted = 0, lastCount = -1;
    QObject::connect(&session, &CrawlSession::crawlStarted, [&](const QString& k) { events << "started " + k; });
    QObject::connect(&session, &CrawlSession::crawlStopped, [&] { events << QStringLiteral("stopped"); });
    QObject::connect(&session, &CrawlSession::cityStarted,
                     [&](const QString& code, const QString&, const QString&) { events << "city+ " + code; });
    QObject::connect(&session, &CrawlSession::cityEnded,
                     [&](const QString& code, const QString&) { events << "city- " + code; });
    QObject::connect(&session, &CrawlSession::rowAccepted, [&](const MerchantRecord&, qint64 count) {
        ++accepted;
        lastCount = count;
    });
    QStringList storeErrors;
    QObject::connect(&session, &CrawlSession::storeError, [&](const QString& m) { storeErrors << m; });
    ASSERT_TRUE(session.openStore());
    session.timer().setInterval(kTickMs);

    CrawlSettings settings = session.settings();
    settings.cities = {QStringLiteral("lijiang@丽江"), QStringLiteral("zhoushan@舟山")};
    settings.keyword = QStringLiteral("火锅");
    session.setSettings(settings);
    ASSERT_EQ(session.start(), CrawlSession::StartResult::Started);

    QDeadlineTimer deadline(240000);
    while (session.collecting() && !deadline.hasExpired())
        QTest::qWait(50);
    ASSERT_FALSE(session.collecting()) << "crawl did not end; step " << stepCode(crawlState().CurrentStep);
    while (program.fetches().running() > 0 && !deadline.hasExpired())
        QTest::qWait(50);

    // Every city started and ended once, in the order of the queue.
    EXPECT_EQ(events, QStringList({"started 火锅", "city+ lijiang", "city- lijiang", "city+ zhoushan",
                                   "city- zhoushan", "stopped"}));
    EXPECT_TRUE(storeErrors.isEmpty()) << storeErrors.join(QLatin1Char('|')).toStdString();

    // Every stored row comes from a reachable detail page of its own city, under that
    // city's name and the keyword; the counter counts exactly the stored rows.
    const QSet<QString> reachable =
        testSite.reachablePaths(QStringLiteral("lijiang")) | testSite.reachablePaths(QStringLiteral("zhoushan"));
    const QString prefix = QStringLiteral("https://") + testSite.host() + QStringLiteral("/");
    const qint64 stored = session.store().getTotalCountDitudata();
    ASSERT_GT(stored, 10);
    QSet<QString> cities;
    for (const MerchantRecord& r : session.store().readRows(0, stored)) {
        ASSERT_TRUE(r.url.startsWith(prefix)) << r.url.toStdString();
        const QString path = r.url.mid(prefix.size());
        EXPECT_TRUE(reachable.contains(path)) << path.toStdString();
        const auto m = testSite.merchant(path.section(QLatin1Char('?'), 0, 0));
        ASSERT_TRUE(m.has_value()) << path.toStdString();
        EXPECT_EQ(r.city, testSite.cityName(m->city)) << path.toStdString();
        EXPECT_EQ(r.keyword, QStringLiteral("火锅"));
        cities.insert(r.city);
    }
    EXPECT_EQ(cities, QSet<QString>({QStringLiteral("丽江"), QStringLiteral("舟山")}));
    EXPECT_EQ(accepted, stored);
    EXPECT_EQ(lastCount, stored);
    EXPECT_EQ(session.successCount(), stored);
    program.shutdown();
}

} // namespace
