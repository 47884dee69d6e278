// The whole program against the local copy of the site: keyword and cities in, rows in
// the grid, the count and the store out. Real crawler browser, real fetch threads, real
// intake and store; only the tick is faster than the product's 1000 ms.
#include "app/program.h"
#include "console/tform2.h"
#include "crawler/crawlstate.h"
#include "crawler/fetcher.h"
#include "sites/crawledsite.h"
#include "util/notifier.h"
#include "records/intake.h"
#include "records/store.h"
#include "testenv.h"
#include "util/textutil.h"
#include "testsite.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace qu;

namespace {

class SilentNotifier : public Notifier {
public:
    QStringList texts;
    void information(QWidget*, const QString& t) override { texts << t; }
    void error(QWidget*, const QString& t) override { texts << QStringLiteral("error: ") + t; }
    bool question(QWidget*, const QString&) override { return false; }
};

// What the grid must show for a merchant, by the intake rules.
struct Expected {
    QString title, mobiles, landlines;
    bool dropped = false;  // a telephone text in words is dropped without notice
};

// The merchant's real values: the page's escaping undone, its numbers in one form.
Expected expectedRow(const test::SiteMerchant& m)
{
    Expected e;
    e.title = m.name.trimmed();
    e.dropped = m.phoneInWords;
    e.mobiles = m.mobiles.join(QLatin1Char(' '));
    e.landlines = m.landlines.join(QLatin1Char(' '));
    return e;
}

struct ProgramE2E : ::testing::Test {
    void SetUp() override
    {
        crawlState().resetForTests();
        test::installJqlite(test::workDir());
        QFile::remove(QDir(test::workDir()).absoluteFilePath(QStringLiteral("dwz.db")));
    }
    void TearDown() override { site() = Site{}; }

    // A small-page copy of the site that the program points at.
    std::unique_ptr<test::TestSite> startSite()
    {
        test::TestSiteOptions options;
        options.pageSize = 6;
        auto testSite = std::make_unique<test::TestSite>(options);
        site().SiteDomain = testSite->domain();
        site().SiteHost = testSite->host();
        site().homeOverride = testSite->homeUrl();
        return testSite;
    }

    void crawlAndCheckRows(test::TestSite& testSite, const QStringList& entries, int minRows);

    std::unique_ptr<Program> startProgram(Notifier* notifier)
    {
        const QString dir = test::workDir();
        return std::make_unique<Program>(notifier, ProgramWindows::Main, dir + QStringLiteral("/dwz.db"),
                                         dir + QStringLiteral("/cfg/proxy.ini"));
    }
};

// Crawls the cities with the whole program and checks the grid, the counter and the
// store: every row from a reachable detail page, once, with the columns the intake rules
// give; every reachable merchant shown unless intake drops or merges it.
void ProgramE2E::crawlAndCheckRows(test::TestSite& testSite, const QStringList& entries, int minRows)
{
    SilentNotifier notifier;
    const auto started = startProgram(&notifier);
    Program& program = *started;
    TForm2& console = program.main();
    ASSERT_FALSE(console.terminateRequested());
    console.Timer1->setInterval(150);

    bool stopped = false;
    QObject::connect(&console, &TForm2::crawlStopped, [&stopped] { stopped = true; });
    crawlState().CityQueue = entries;
    console.keywordEdit->setText(QStringLiteral("火锅"));
    console.caijiClick();
    ASSERT_TRUE(console.collecting());

    QDeadlineTimer deadline(240000);
    while (!stopped && !deadline.hasExpired())
        QTest::qWait(50);
    ASSERT_TRUE(stopped) << "crawl did not end; step " << stepCode(crawlState().CurrentStep);
    // Fetches already running still deliver.
    while (program.fetches().running() > 0 && !deadline.hasExpired())
        QTest::qWait(50);
    EXPECT_EQ(console.statusLabel->text(), QStringLiteral("已完成"));

    // Every row comes from a reachable detail page, once, with the columns the intake
    // rules give for its telephone text.
    QSet<QString> reachable;
    for (const QString& entry : entries)
        reachable.unite(testSite.reachablePaths(entry.section(QLatin1Char('@'), 0, 0)));
    const ResultGrid& grid = console.grid();
    const QString prefix = QStringLiteral("https://") + testSite.host() + QStringLiteral("/");
    QSet<QString> urls;
    QSet<QString> titles;
    for (int r = 1; r <= grid.rowCounter(); ++r) {
        const QString url = grid.cell(ResultGrid::ColUrl, r);
        ASSERT_TRUE(url.startsWith(prefix)) << url.toStdString();
        const QString path = url.mid(prefix.size());
        EXPECT_TRUE(reachable.contains(path)) << path.toStdString();
        EXPECT_FALSE(urls.contains(url)) << "twice: " << url.toStdString();
        urls.insert(url);
        const auto m = testSite.merchant(path.section(QLatin1Char('?'), 0, 0));
        ASSERT_TRUE(m.has_value()) << path.toStdString();
        const Expected e = expectedRow(*m);
        EXPECT_FALSE(e.dropped) << path.toStdString();
        EXPECT_EQ(grid.cell(ResultGrid::ColTitle, r), e.title) << path.toStdString();
        EXPECT_EQ(grid.cell(ResultGrid::ColMobile, r), e.mobiles) << path.toStdString();
        EXPECT_EQ(grid.cell(ResultGrid::ColPhone, r), e.landlines) << path.toStdString();
        EXPECT_EQ(grid.cell(ResultGrid::ColNumber, r), QString::number(r));
        EXPECT_EQ(grid.cell(ResultGrid::ColKeyword, r), QStringLiteral("火锅"));
        titles.insert(e.title);
    }
    // Every reachable merchant is shown, unless intake drops it (a telephone in words) or
    // it repeats a shown row's telephone or name and address.
    int missing = 0;
    for (const QString& path : reachable) {
        const auto m = testSite.merchant(path.section(QLatin1Char('?'), 0, 0));
        ASSERT_TRUE(m.has_value());
        const Expected e = expectedRow(*m);
        if (e.dropped || titles.contains(e.title))
            continue;
        bool duplicate = false;
        for (int r = 1; r <= grid.rowCounter() && !duplicate; ++r)
            duplicate = !e.mobiles.isEmpty() && grid.cell(ResultGrid::ColMobile, r) == e.mobiles;
        if (!duplicate) {
            ++missing;
            ADD_FAILURE() << "not collected: " << path.toStdString();
        }
    }
    EXPECT_EQ(missing, 0);
    EXPECT_GT(grid.rowCounter(), minRows);
    EXPECT_EQ(console.dataCountLabel->text(), QString::number(grid.rowCounter()));
    EXPECT_EQ(console.dbconn().getTotalCountDitudata(), grid.rowCounter());
    EXPECT_TRUE(notifier.texts.isEmpty()) << notifier.texts.join(QLatin1Char('|')).toStdString();
}

TEST_F(ProgramE2E, SmallAndMediumCityFromKeywordToRows)
{
    const auto siteCopy = startSite();
    crawlAndCheckRows(*siteCopy, {QStringLiteral("zhoushan@舟山"), QStringLiteral("xm@厦门")}, 20);
}

// The site sends detail requests on to its second port and answers with the blocked page
// to a visitor without its session cookie: the shared cookie goes along on the hop, so
// every merchant is still collected, and the cookie is seen arriving there.
TEST_F(ProgramE2E, DetailPagesRedirectedToAnotherPortStillGetTheSharedCookie)
{
    const auto siteCopy = startSite();
    siteCopy->setDetailRedirect(test::DetailRedirect::OtherPort);
    siteCopy->setDetailNeedsCookie(true);
    crawlAndCheckRows(*siteCopy, {QStringLiteral("zhoushan@舟山")}, 10);
    int withCookie = 0;
    for (const test::SiteRequest& r : siteCopy->requests())
        withCookie += r.port == siteCopy->secondPort() && r.cookie.contains(QStringLiteral("uuid="));
    EXPECT_GT(withCookie, 10);
}

TEST_F(ProgramE2E, ClosingWhileFetchesRunAndWaitNeitherHangsNorCrashes)
{
    const auto testSite = startSite();
    // Detail answers take long, so fetches are still running when the window closes.
    testSite->setDetailFault(test::DetailFault::Slow, 4000);
    SilentNotifier notifier;
    auto program = startProgram(&notifier);
    const QString dir = test::workDir();
    TForm2& console = program->main();
    console.Timer1->setInterval(150);
    bool closed = false;
    QObject::connect(&console, &TForm2::closed, [&closed] { closed = true; });
    crawlState().CityQueue = QStringList{QStringLiteral("xm@厦门")};
    console.keywordEdit->setText(QStringLiteral("火锅"));
    console.caijiClick();

    QDeadlineTimer deadline(120000);
    while (program->fetches().running() < 3 && !deadline.hasExpired())
        QTest::qWait(50);
    ASSERT_GE(program->fetches().running(), 3);
    console.close();
    EXPECT_TRUE(closed);
    program->shutdown();
    program.reset();
    // Answers that arrive after the program is gone deliver nothing.
    DBconn store(dir + QStringLiteral("/dwz.db"));
    const qint64 rows = store.getTotalCountDitudata();
    QTest::qWait(4500);
    EXPECT_EQ(store.getTotalCountDitudata(), rows);
    crawlState().resetForTests();
}

} // namespace
