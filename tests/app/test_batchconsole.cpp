// The batch mode's console printer against a crawl session driven by hand (fakes for the
// browser, the fetch launcher and the proxy pool): a line for every city, however short
// its crawl, the status line, store errors.
#include "app/batchrun.h"
#include "crawlfakes.h"
#include "crawler/fetchbook.h"
#include "records/sqlconn.h"
#include "session/crawlsession.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace qu;
using namespace qu::test;

namespace {

class BatchConsoleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // crawlState() outlives each test, so it is reset here and again in TearDown. This keeps
        // steps, queues and counters from one test out of the next.
        crawlState().resetForTests();
        test::installJqlite(test::workDir());
        site() = Site{};
        site().SiteDomain = QStringLiteral("localhost:9");
        site().SiteHost = QStringLiteral("www.localhost:9");
        storePath = QDir(test::workDir()).absoluteFilePath(QStringLiteral("batch.db"));
        // Removing the file gives each test an empty store. An old batch.db would carry its rows
        // into the counts.
        QFile::remove(storePath);
        session = std::make_unique<CrawlSession>(storePath);
        // The session slot of CrawlEnv is null here. deliver passes a CrawlEnv that has the
        // session in that slot.
        session->wire(CrawlEnv{&browser, nullptr, &fetcher, &proxy}, nullptr);
        // The console is built before openStore, so anything reported while the store opens
        // reaches out or err.
        console = std::make_unique<BatchConsole>(
            *session, [this](const QString& l) { out << l; }, [this](const QString& l) { err << l; });
        ASSERT_TRUE(session->openStore());
    }
    void TearDown() override
    {
        // Teardown runs in reverse order of construction. The console was built on *session, so it
        // goes first.
        console.reset();
        session.reset();
        crawlState().resetForTests();
        site() = Site{};
    }
    void deliver(const QString& path, const QString& title, const QString& phone)
    {
        // Hands one fetched merchant over as the fetch launcher would. Only path, title and phone
        // vary; the other fields and the trailing empty string are the same every time.
        handOverFetch(CrawlEnv{&browser, session.get(), &fetcher, &proxy},
                      FetchResult{path, title, QStringLiteral("路1号"), phone,
                                  QStringLiteral("甲"), QStringLiteral("火锅")},
                      QString());
    }

    FakeBrowser browser;
    FakeFetcher fetcher;
    FakeProxy proxy;
    QString storePath;
    std::unique_ptr<CrawlSession> session;
    std::unique_ptr<BatchConsole> console;
    QStringList out, err;
};

// The cities are handed over at consecutive ticks with no event loop turn between them:
// a printer that polled a label would see only the last one.
TEST_F(BatchConsoleTest, OneLineForEveryCityEvenOneThatEndsAtTheNextTick)
{
    CrawlSettings s;
    s.cities = {QStringLiteral("a@甲"), QStringLiteral("b@乙"), QStringLiteral("c@丙")};
    s.keyword = QStringLiteral("火锅");
    session->setSettings(s);
    ASSERT_EQ(session->start(), CrawlSession::StartResult::Started);
    // Each pass marks the current city finished and ticks once. Three ticks move through a, b and
    // c, and after the third the session is no longer collecting.
    for (int tick = 0; tick < 3; ++tick) {
        crawlState().CurrentStep = Step::CityFinished;
        session->tick();
    }
    EXPECT_FALSE(session->collecting());
    EXPECT_EQ(out, QStringList({"正在采集 甲 火锅", "正在采集 乙 火锅", "正在采集 丙 火锅"}));
    EXPECT_TRUE(err.isEmpty());
}

TEST_F(BatchConsoleTest, StatusLineCountsRowsOfThisRunAndOfTheStore)
{
    // This row is stored before the run starts. It counts in total=2 below but not in rows=1,
    // which is deal/4 alone.
    deliver(QStringLiteral("deal/1"), QStringLiteral("店一"), QStringLiteral("13800000001"));
    CrawlSettings s;
    s.cities = {QStringLiteral("a@甲")};
    s.keyword = QStringLiteral("火锅");
    session->setSettings(s);
    // The console is rebuilt after deal/1 is stored. The expected rows=1 shows that deal/1 is not
    // counted as a row of this run.
    console = std::make_unique<BatchConsole>(*session, [this](const QString& l) { out << l; },
                                             [this](const QString& l) { err << l; });
    ASSERT_EQ(session->start(), CrawlSession::StartResult::Started);
    // These two entries give queue=2 in the status line.
    crawlState().DetailQueue = entriesFor({QStringLiteral("deal/2"), QStringLiteral("deal/3")});
    // statusLine prints this step as step=3.
    crawlState().CurrentStep = Step::CollectLinks;
    deliver(QStringLiteral("deal/4"), QStringLiteral("店二"), QStringLiteral("13800000002"));
    crawlState().SlowPageWaitTicks = 4;
    EXPECT_EQ(console->statusLine(), QStringLiteral("step=3 queue=2 rows=1 total=2 waits=4 city=甲"));
    session->stop();
}

TEST_F(BatchConsoleTest, StoreErrorsGoToTheErrorLinesAndAreCounted)
{
    // Replaces the store with 4096 bytes of 'x', which SQLite rejects as "file is not a database"
    // when the next row is written.
    QFile::remove(storePath);
    QFile junk(storePath);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    deliver(QStringLiteral("deal/1"), QStringLiteral("店一"), QStringLiteral("13800000001"));
    // The failed write is counted once and gives exactly one error line.
    EXPECT_EQ(console->storeErrors(), 1);
    ASSERT_EQ(err.size(), 1);
    // One line a terminal shows whole (SQLite's parts are CR-separated), naming the store.
    const QString line = err.first();
    EXPECT_TRUE(line.startsWith(QStringLiteral("error: Store \"%1\": ").arg(storePath))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral(" — ")) && line.contains(QStringLiteral("file is not a database")))
        << line.toStdString();
    EXPECT_FALSE(line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n'))) << line.toStdString();
    // The row never reached the store, so nothing is counted as stored.
    EXPECT_EQ(console->rowsStored(), 0);

    // At start-up, a stored row that cannot be read is named by id and column.
    QFile::remove(storePath);
    {
        // A fresh session builds a valid store holding one default record, which gets row id 1.
        // The scope closes it before the raw SQL edit.
        CrawlSession fresh(storePath);
        ASSERT_TRUE(fresh.openStore());
        fresh.store().addRecord(MerchantRecord{});
    }
    // Puts 'QQ' in the mobile column, which is read back as a hexadecimal number. Reopening
    // therefore fails on row 1, column mobile.
    SqlConnection(storePath).exec("UPDATE ditudata SET mobile = 'QQ'");
    CrawlSession reopened(storePath);
    // The first half left one line in err, so the load error from openStore below lands at err[1].
    BatchConsole printer(reopened, [](const QString&) {}, [this](const QString& l) { err << l; });
    EXPECT_FALSE(reopened.openStore());
    ASSERT_EQ(err.size(), 2);
    EXPECT_EQ(err[1], QStringLiteral("error: Row 1 of the store \"%1\", column mobile: 'QQ' is not a valid hexadecimal "
                                     "number").arg(storePath));
}

} // namespace
