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

// The same crawl run again on one store by a newly started program adds, shows and counts
// nothing: the store holds the same rows, and the counter stays the number of stored
// rows. Once with the grid shown again from the store as at every start, once with the
// grid emptied, as when the stored rows lie beyond the 5000 a start shows (the merchants
// that intake merged with another row by their mobiles come again then, too).
TEST_F(SessionE2E, SameCrawlAgainGivesTheSameRowsAndCount)
{
    test::TestSiteOptions options;
    options.pageSize = 6;
    test::TestSite testSite(options);
    site().SiteDomain = testSite.domain();
    site().SiteHost = testSite.host();
    site().homeOverride = testSite.homeUrl();
    const QString dir = test::workDir();

    struct Run {
        QStringList rows;
        qint64 accepted = 0, dropped = 0, count = 0, shownBefore = 0, shownAfter = 0, duplicateNotices = 0;
    };
    const auto crawl = [&](bool gridEmptied) {
        Run run;
        crawlState().resetForTests();
        Program program(nullptr, ProgramWindows::None, dir + QStringLiteral("/dwz.db"), dir + QStringLiteral("/cfg/proxy.ini"));
        CrawlSession& session = program.session();
        QObject::connect(&session, &CrawlSession::rowAccepted, [&](const MerchantRecord&, qint64) { ++run.accepted; });
        QObject::connect(&session, &CrawlSession::rowDropped, [&](RowDrop, const QString&) { ++run.dropped; });
        QObject::connect(&session, &CrawlSession::statusLine2,
                         [&](const QString& t) { run.duplicateNotices += t.startsWith(QStringLiteral("去重：")); });
        EXPECT_TRUE(session.openStore());
        if (gridEmptied)
            session.grid().empty();
        run.shownBefore = session.grid().rowCounter();
        session.timer().setInterval(kTickMs);
        CrawlSettings settings = session.settings();
        settings.cities = {QStringLiteral("lijiang@丽江"), QStringLiteral("zhoushan@舟山")};
        settings.keyword = QStringLiteral("火锅");
        session.setSettings(settings);
        EXPECT_EQ(session.start(), CrawlSession::StartResult::Started);
        QDeadlineTimer deadline(240000);
        while (session.collecting() && !deadline.hasExpired())
            QTest::qWait(50);
        EXPECT_FALSE(session.collecting()) << "crawl did not end; step " << stepCode(crawlState().CurrentStep);
        while (program.fetches().running() > 0 && !deadline.hasExpired())
            QTest::qWait(50);
        for (const MerchantRecord& r : session.store().readRows(0, session.store().getTotalCountDitudata()))
            run.rows << QStringList{r.title, r.mobile, r.phone, r.address, r.url, r.city, r.keyword}.join(QLatin1Char('|'));
        run.count = session.successCount();
        run.shownAfter = session.grid().rowCounter();
        program.shutdown();
        return run;
    };

    const Run first = crawl(false);
    ASSERT_GT(first.rows.size(), 10);
    EXPECT_EQ(first.accepted, first.rows.size());
    for (const bool gridEmptied : {false, true}) {
        SCOPED_TRACE(gridEmptied ? "grid emptied" : "grid from the store");
        const Run again = crawl(gridEmptied);
        EXPECT_EQ(again.rows, first.rows);
        EXPECT_EQ(again.count, first.count);
        EXPECT_EQ(again.accepted, 0);
        EXPECT_EQ(again.shownAfter, again.shownBefore);
        // Every merchant of the first run came again and was reported as a duplicate.
        EXPECT_GE(again.dropped, first.accepted);
        EXPECT_GE(again.duplicateNotices, first.accepted);
    }
}

} // namespace
