// The batch mode end to end: the real executable, run from a run folder of its own
// against the local copy of the site, at the product's 1000 ms tick.
#include "records/sqlconn.h"
#include "records/store.h"
#include "session/sqlitecrawlkeeper.h"
#include "testenv.h"
#include "testsite.h"

#include <QDir>
#include <QFile>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>

using namespace qu;

namespace {

// Outcome of one batch run. exitCode stays -1 when the process did not exit normally, which
// includes being killed after a timeout.
struct BatchRun {
    int exitCode = -1;
    QString out;
    QString err;
};

class BatchE2E : public ::testing::Test {
protected:
    // Run folder inside the test work directory, rebuilt by SetUp for each test.
    QString runDir;

    void SetUp() override
    {
        // The run folder is prepared from the executable at QUILLON_EXE, and the test stops if
        // that fails.
        runDir = test::workDir() + QStringLiteral("/run");
        ASSERT_TRUE(test::makeRunFolder(runDir, QStringLiteral(QUILLON_EXE)));
    }

    // Writes the site's ini section as the program's app/app.ini. WriteOnly truncates any earlier
    // content.
    void writeSite(const test::TestSite& site)
    {
        QFile ini(runDir + QStringLiteral("/app/app.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(site.iniSection().toUtf8());
    }

    // Headless, in the run folder, with the user's settings inside the test folder.
    void prepare(QProcess& p) const
    {
        p.setWorkingDirectory(runDir);
        p.setProcessEnvironment(test::headlessProgramEnvironment());
    }

    // Starts quillon from the run folder and waits up to timeoutMs, 240000 ms by default. On a
    // timeout it kills the process and waits again, so the output can still be read. It records a
    // failure but still returns what was captured. Output is read only once the process has ended.
    BatchRun run(const QStringList& args, int timeoutMs = 240000)
    {
        QProcess p;
        prepare(p);
        p.start(runDir + QStringLiteral("/quillon"), args);
        BatchRun r;
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "batch run did not end";
        }
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
        r.err = QString::fromLocal8Bit(p.readAllStandardError());
        return r;
    }
};

// With pages of 6, a crawl of zhoushan must store more than 5 rows, each with the city, the
// keyword and a url on the site's host. The second identical run must add no rows. An export-only
// run then splits the rows into files of 5.
TEST_F(BatchE2E, CrawlLandsInTheStoreAndASecondRunAddsNoDuplicates)
{
    test::TestSiteOptions options;
    options.pageSize = 6;
    test::TestSite site(options);
    writeSite(site);

    const QStringList args = {QStringLiteral("--city"), QStringLiteral("zhoushan@舟山"), QStringLiteral("--keyword"),
                              QStringLiteral("火锅")};
    const BatchRun first = run(args);
    ASSERT_EQ(first.exitCode, 0) << first.out.toStdString() << first.err.toStdString();
    EXPECT_TRUE(first.out.contains(QStringLiteral("正在采集 舟山 火锅"))) << first.out.toStdString();
    EXPECT_TRUE(first.out.contains(QStringLiteral("已完成"))) << first.out.toStdString();
    // The store is opened on the run folder's dwz.db and kept open, so the count after the second
    // run is read from the same file.
    DBconn db(runDir + QStringLiteral("/dwz.db"));
    const qint64 stored = db.getTotalCountDitudata();
    EXPECT_GT(stored, 5);
    for (const MerchantRecord& r : db.readRows(0, stored)) {
        EXPECT_EQ(r.city, QStringLiteral("舟山"));
        EXPECT_EQ(r.keyword, QStringLiteral("火锅"));
        EXPECT_TRUE(r.url.startsWith(QStringLiteral("https://") + site.host() + QStringLiteral("/")));
    }

    const BatchRun second = run(args);
    ASSERT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_EQ(db.getTotalCountDitudata(), stored);

    // Export alone, after the crawls.
    const QString out = test::workDir() + QStringLiteral("/out");
    QDir().mkpath(out);
    const BatchRun exported = run({QStringLiteral("--export"), QStringLiteral("csv"), QStringLiteral("--rows-per-file"),
                              QStringLiteral("5"), QStringLiteral("--out"), out + QStringLiteral("/rows")});
    ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    EXPECT_TRUE(QFile::exists(out + QStringLiteral("/rows_1.csv")));
    // (stored + 4) / 5 rounds up, so 13 rows give 3 files: 5, 5 and 3.
    EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), (stored + 4) / 5);
}

// SIGINT is sent once the first city line appears. The program must end normally with code 0,
// print the Ctrl-C stop line and print the completion line.
TEST_F(BatchE2E, InterruptStopsLikeTheStopButton)
{
    test::TestSiteOptions options;
    options.pageSize = 6;
    test::TestSite site(options);
    writeSite(site);
    QProcess p;
    prepare(p);
    p.start(runDir + QStringLiteral("/quillon"),
            {QStringLiteral("--city"), QStringLiteral("bj@北京"), QStringLiteral("--keyword"), QStringLiteral("火锅")});
    ASSERT_TRUE(p.waitForStarted());
    // Wait until the crawl is under way (the first city line), then interrupt.
    QString out;
    // Reads stdout in 200 ms waits for up to 60 s until the city line shows that the crawl has
    // started.
    QDeadlineTimer started(60000);
    while (!out.contains(QStringLiteral("正在采集 北京")) && !started.hasExpired()) {
        p.waitForReadyRead(200);
        out += QString::fromLocal8Bit(p.readAllStandardOutput());
    }
    ASSERT_TRUE(out.contains(QStringLiteral("正在采集 北京"))) << out.toStdString();
    // Lets the crawl run for 3 s past its start before the interrupt.
    QTest::qWait(3000);
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(60000));
    out += QString::fromLocal8Bit(p.readAllStandardOutput());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(out.contains(QStringLiteral("停止采集（Ctrl-C）"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("已完成"))) << out.toStdString();
}

// Without libs/jqlite the run exits 1 and names the missing library on stderr. The site logs no
// search, so the check runs before any crawling.
TEST_F(BatchE2E, MissingScriptLibraryExitsWithOneAndSaysWhy)
{
    test::TestSite site;
    writeSite(site);
    ASSERT_TRUE(QFile::remove(runDir + QStringLiteral("/libs/jqlite")));
    const BatchRun r = run({QStringLiteral("--city"), QStringLiteral("lijiang@丽江"), QStringLiteral("--keyword"),
                            QStringLiteral("火锅")}, 60000);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("缺少脚本库 libs/jqlite"))) << r.err.toStdString();
    EXPECT_TRUE(site.searches().isEmpty());
}

// Detail paths the site was asked for, in order ("deal/1000042").
QStringList detailRequests(const test::TestSite& site)
{
    QStringList out;
    for (const test::SiteRequest& r : site.requests()) {
        if (!r.host.startsWith(QStringLiteral("www.")))
            continue;
        const QString path = r.target.mid(1).section(QLatin1Char('?'), 0, 0);
        if (path.startsWith(QStringLiteral("deal/")) || path.startsWith(QStringLiteral("shop/")))
            out << path;
    }
    return out;
}

// The site's phone texts of the merchants at `paths`.
QSet<QString> phonesOf(const test::TestSite& site, const QSet<QString>& paths)
{
    QSet<QString> out;
    for (const QString& path : paths) {
        const std::optional<test::SiteMerchant> m = site.merchant(path);
        out << (m ? m->phone : QStringLiteral("? ") + path);
    }
    return out;
}

// Detail paths of the stored rows.
QStringList storedPaths(DBconn& db, const test::TestSite& site)
{
    QStringList out;
    const QString prefix = QStringLiteral("https://") + site.host() + QLatin1Char('/');
    for (const MerchantRecord& r : db.readRows(0, db.getTotalCountDitudata()))
        out << r.url.mid(prefix.size());
    return out;
}

// A two-city crawl killed with SIGKILL in its first city; --resume finishes it: the same
// rows as the crawl run without interruption (every reachable merchant that intake keeps,
// once), the city in progress walked again from its first page, and no detail page that
// the first run finished fetched again.
TEST_F(BatchE2E, ResumeAfterSigkillFinishesTheCrawlWithoutRepeatingFetches)
{
    test::TestSiteOptions options;
    options.pageSize = 6;
    test::TestSite site(options);
    writeSite(site);
    const QStringList crawl = {QStringLiteral("--city"), QStringLiteral("xm@厦门"), QStringLiteral("--city"),
                               QStringLiteral("zhoushan@舟山"), QStringLiteral("--keyword"), QStringLiteral("火锅")};
    const QString store = runDir + QStringLiteral("/dwz.db");

    // The crawl without interruption, for comparison.
    const BatchRun whole = run(crawl);
    ASSERT_EQ(whole.exitCode, 0) << whole.err.toStdString();
    QSet<QString> expected;
    int wholeFetches = 0;
    {
        DBconn db(store);
        const QStringList rows = storedPaths(db, site);
        expected = QSet<QString>(rows.cbegin(), rows.cend());
        wholeFetches = static_cast<int>(detailRequests(site).size());
    }
    // More than 20 rows makes the whole crawl larger than the 12 fetches the kill waits for.
    ASSERT_GT(expected.size(), 20);
    // Removing the store and clearing the site log makes the killed run start from nothing, and
    // its requests are counted alone.
    ASSERT_TRUE(QFile::remove(store));
    site.clearLog();

    QProcess p;
    prepare(p);
    p.start(runDir + QStringLiteral("/quillon"), crawl);
    ASSERT_TRUE(p.waitForStarted());
    QDeadlineTimer busy(120000);
    // Polls every 100 ms until 12 detail fetches are seen, 120 s pass, or the process stops on its
    // own.
    while (detailRequests(site).size() < 12 && !busy.hasExpired() && p.state() == QProcess::Running)
        QTest::qWait(100);
    ASSERT_GE(detailRequests(site).size(), 12) << p.readAllStandardOutput().toStdString();
    ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
    ASSERT_TRUE(p.waitForFinished(30000));
    // SIGKILL gives the program no chance to exit cleanly. What it kept in the store is exactly
    // what it had written before the kill.
    EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);

    // The kept crawl is read back from the same store: the keyword, xm as the city in progress and
    // zhoushan still queued.
    const std::optional<KeptCrawl> kept = SqliteCrawlKeeper(store).load();
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->keyword, QStringLiteral("火锅"));
    EXPECT_EQ(kept->cityInProgress, QStringLiteral("xm@厦门"));
    EXPECT_EQ(kept->cityQueue, QStringList{QStringLiteral("zhoushan@舟山")});
    DBconn db(store);
    const QStringList firstRows = storedPaths(db, site);
    EXPECT_FALSE(firstRows.isEmpty());
    const int firstFetches = static_cast<int>(detailRequests(site).size());
    // The log is cleared so that the requests checked below are those of the resumed run only.
    site.clearLog();

    QElapsedTimer clock;
    clock.start();
    const QString report = test::workDir() + QStringLiteral("/reports/resumed.json");
    QFile::remove(report);
    const BatchRun second = run({QStringLiteral("--resume"), QStringLiteral("--report"), report});
    ASSERT_EQ(second.exitCode, 0) << second.out.toStdString() << second.err.toStdString();
    EXPECT_TRUE(second.out.contains(QStringLiteral("继续上次未完成的采集：厦门、舟山，关键词 火锅")))
        << second.out.toStdString();
    EXPECT_TRUE(second.out.contains(QStringLiteral("正在采集 厦门 火锅")));
    EXPECT_TRUE(second.out.contains(QStringLiteral("正在采集 舟山 火锅")));

    // The city in progress was searched again from its first page, first.
    const QList<test::SiteSearch> searches = site.searches();
    ASSERT_FALSE(searches.isEmpty());
    // The first search of the resumed run is xm at page 1, so the city in progress starts again
    // from its first page.
    EXPECT_EQ(searches.first().city, QStringLiteral("xm"));
    EXPECT_EQ(searches.first().page, 1);

    // No path the first run finished, and none whose row it stored, was fetched again.
    const QStringList again = detailRequests(site);
    const QSet<QString> againSet(again.cbegin(), again.cend());
    for (const QString& path : kept->finished)
        EXPECT_FALSE(againSet.contains(path)) << "fetched again: " << path.toStdString();
    for (const QString& path : firstRows)
        EXPECT_FALSE(againSet.contains(path)) << "row stored by the first run, fetched again: " << path.toStdString();

    // The rows of the crawl without interruption, each once, with its own city.
    const QStringList rows = storedPaths(db, site);
    const QSet<QString> rowSet(rows.cbegin(), rows.cend());
    // Equal list and set sizes mean no path was stored twice.
    EXPECT_EQ(rows.size(), rowSet.size());
    EXPECT_EQ(rowSet.size(), expected.size());
    // Every 13th merchant of the site shares the previous one's number, and intake keeps
    // whichever of the two is fetched first: the same merchants means the same numbers.
    EXPECT_EQ(phonesOf(site, rowSet), phonesOf(site, expected));
    for (const MerchantRecord& r : db.readRows(0, rows.size())) {
        const QString path = r.url.section(QLatin1Char('/'), 3, -1).section(QLatin1Char('?'), 0, 0);
        const std::optional<test::SiteMerchant> m = site.merchant(path);
        ASSERT_TRUE(m.has_value()) << path.toStdString();
        // A row's city must match its merchant: xm maps to 厦门, and any other code maps to 舟山.
        EXPECT_EQ(r.city, m->city == QStringLiteral("xm") ? QStringLiteral("厦门") : QStringLiteral("舟山"));
    }
    EXPECT_FALSE(SqliteCrawlKeeper(store).load().has_value());  // the crawl ran to its end

    QFile json(report);
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    const QJsonObject o = QJsonDocument::fromJson(json.readAll()).object();
    EXPECT_TRUE(o[QStringLiteral("resumed")].toBool());
    const QJsonArray cities = o[QStringLiteral("cities")].toArray();
    ASSERT_EQ(cities.size(), 2);
    EXPECT_EQ(cities[0].toObject()[QStringLiteral("name")].toString(), QStringLiteral("厦门"));
    // The report credits the resumed city with at least one link that the killed run had already
    // fetched.
    EXPECT_GE(cities[0].toObject()[QStringLiteral("linksAlreadyFetched")].toInt(), 1);
    // The figures are printed for the reader only; nothing checks them.
    std::printf("[ figures ] uninterrupted: %d detail fetches, %lld rows; killed run: %d fetches, %lld rows; "
                "resume: %lld fetches, %lld rows in %.1f s\n",
                wholeFetches, static_cast<long long>(expected.size()), firstFetches,
                static_cast<long long>(firstRows.size()), static_cast<long long>(again.size()),
                static_cast<long long>(rows.size() - firstRows.size()), clock.elapsed() / 1000.0);
}

// Batch options a scheduled run needs: a time limit that stops like the stop button and
// keeps the crawl for --resume, quiet output, the report file.
TEST_F(BatchE2E, TimeLimitQuietAndReport)
{
    test::TestSiteOptions options;
    options.pageSize = 6;
    test::TestSite site(options);
    writeSite(site);
    const QString report = test::workDir() + QStringLiteral("/reports/limit.json");
    QFile::remove(report);
    const BatchRun r = run({QStringLiteral("--city"), QStringLiteral("bj@北京"), QStringLiteral("--keyword"),
                            QStringLiteral("火锅"), QStringLiteral("--max-minutes"), QStringLiteral("0.25"),
                            QStringLiteral("--quiet"), QStringLiteral("--report"), report});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    QFile json(report);
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    const QJsonObject o = QJsonDocument::fromJson(json.readAll()).object();
    const QJsonObject city = o[QStringLiteral("cities")].toArray()[0].toObject();
    EXPECT_EQ(city[QStringLiteral("end")].toString(), QStringLiteral("stopped"));
    EXPECT_FALSE(city[QStringLiteral("complete")].toBool());
    EXPECT_EQ(o[QStringLiteral("citiesIncomplete")].toInt(), 1);
    const QDateTime started = QDateTime::fromString(o[QStringLiteral("started")].toString(), Qt::ISODate);
    const QDateTime ended = QDateTime::fromString(o[QStringLiteral("ended")].toString(), Qt::ISODate);
    EXPECT_GE(started.secsTo(ended), 14);
    EXPECT_LE(started.secsTo(ended), 40);
    // Stopped, so kept for --resume.
    const std::optional<KeptCrawl> kept = SqliteCrawlKeeper(runDir + QStringLiteral("/dwz.db")).load();
    ASSERT_TRUE(kept.has_value());
    // A stopped crawl is kept for --resume, with bj as the city in progress.
    EXPECT_EQ(kept->cityInProgress, QStringLiteral("bj@北京"));
}

TEST_F(BatchE2E, WrongArgumentsExitWithTwoAndHelpWithZero)
{
    // A --city value with no @ is rejected with exit code 2 and an error that names --city.
    const BatchRun bad = run({QStringLiteral("--city"), QStringLiteral("nocode")}, 30000);
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(bad.err.contains(QStringLiteral("--city"))) << bad.err.toStdString();
    // A mistyped option, or --resume with nothing kept, never starts the desktop program.
    const BatchRun typo = run({QStringLiteral("--ciyt"), QStringLiteral("bj@北京")}, 30000);
    EXPECT_EQ(typo.exitCode, 2);
    EXPECT_TRUE(typo.err.contains(QStringLiteral("Unknown option: --ciyt"))) << typo.err.toStdString();
    // --resume with nothing kept exits with 1, unlike the argument errors that exit with 2.
    const BatchRun nothing = run({QStringLiteral("--resume")}, 120000);
    EXPECT_EQ(nothing.exitCode, 1);
    EXPECT_TRUE(nothing.err.contains(QStringLiteral("no unfinished crawl"))) << nothing.err.toStdString();
    // --help exits with 0 and prints the option list to stdout.
    const BatchRun help = run({QStringLiteral("--help")}, 30000);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains(QStringLiteral("--keyword"))) << help.out.toStdString();
}

// An export-only run over a store with a row that cannot be read: it names the row and
// column, writes nothing and exits 1; with --skip-bad-rows it writes the other rows and
// lists the skipped ids.
TEST_F(BatchE2E, ExportNamesBadRowsAndSkipsThemWhenAsked)
{
    const QString store = runDir + QStringLiteral("/dwz.db");
    {
        DBconn db(store);
        db.initDB();
        std::vector<MerchantRecord> rows(6);
        for (int i = 0; i < 6; ++i)
            rows[size_t(i)].title = QStringLiteral("商户%1").arg(i + 1);
        ASSERT_EQ(db.addRows(rows), 6);
        SqlConnection(store).exec("UPDATE ditudata SET mobile = 'ZZ' WHERE id IN (2, 3)");
    }
    const QString out = test::workDir() + QStringLiteral("/out-bad");
    // The output folder is removed first, so the no-files check sees only this run's output.
    QDir(out).removeRecursively();
    const QStringList args = {QStringLiteral("--export"), QStringLiteral("csv"), QStringLiteral("--out"),
                              out + QStringLiteral("/rows")};
    const BatchRun failed = run(args, 60000);
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_TRUE(failed.err.contains(QStringLiteral("Row 2 of the store \"%1\", column mobile").arg(store)))
        << failed.err.toStdString();
    EXPECT_TRUE(failed.err.contains(QStringLiteral("--skip-bad-rows"))) << failed.err.toStdString();
    EXPECT_TRUE(QDir(out).entryList(QDir::Files).isEmpty());

    const BatchRun skipped = run(args + QStringList{QStringLiteral("--skip-bad-rows")}, 60000);
    ASSERT_EQ(skipped.exitCode, 0) << skipped.err.toStdString();
    EXPECT_TRUE(skipped.out.contains(QStringLiteral("导出 4 条数据"))) << skipped.out.toStdString();
    EXPECT_TRUE(skipped.out.contains(QStringLiteral("跳过了无法读取的数据（编号）：2-3"))) << skipped.out.toStdString();
    EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList{QStringLiteral("rows_1.csv")});
}

// A store that cannot be opened, at start-up: the export-only run and the crawl both say
// so at once, on one line naming the file, and exit 1 (the crawl never searches).
TEST_F(BatchE2E, StartUpStoreErrorsPrintAtOnceAndExitOne)
{
    test::TestSite site;
    writeSite(site);
    const QString store = runDir + QStringLiteral("/dwz.db");
    QFile junk(store);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    const QString out = test::workDir() + QStringLiteral("/out-junk");
    const QList<QStringList> runs = {
        {QStringLiteral("--export"), QStringLiteral("csv"), QStringLiteral("--out"), out + QStringLiteral("/rows")},
        {QStringLiteral("--city"), QStringLiteral("lijiang@丽江"), QStringLiteral("--keyword"), QStringLiteral("火锅"),
         QStringLiteral("--export"), QStringLiteral("csv"), QStringLiteral("--out"), out + QStringLiteral("/rows")},
    };
    for (const QStringList& args : runs) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        const BatchRun r = run(args, 120000);
        EXPECT_EQ(r.exitCode, 1);
        // Empty lines are skipped, so a trailing newline does not yield an empty line.
        const QStringList lines = r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const auto named = std::find_if(lines.begin(), lines.end(), [&](const QString& l) {
            return l.contains(store) && l.contains(QStringLiteral("file is not a database"));
        });
        ASSERT_NE(named, lines.end()) << r.err.toStdString();
        // The line must hold no carriage return, so the message prints as one clean line.
        EXPECT_FALSE(named->contains(QLatin1Char('\r'))) << named->toStdString();
        // The output folder may be absent or empty, but it must not hold any file.
        EXPECT_FALSE(QDir(out).exists() && !QDir(out).entryList(QDir::Files).isEmpty());
    }
    // The crawl fails before any search, so the site's search log is still empty after both runs.
    EXPECT_TRUE(site.searches().isEmpty());
}

} // namespace
