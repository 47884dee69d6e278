// The real executable (batch mode, product tick) crawling the local site while the site
// misbehaves in ways no well-behaved site does: a 100 MiB detail page, a trickling one,
// invalid UTF-8 and UTF-16, a redirect loop, page globals with the names the crawler's
// scripts use. Each run crawls two cities, the hostile page in the
// first; the crawl must go on with the other paths and with the next city. The process
// tree (the program and its Qt WebEngine processes) is sampled every 100 ms; the peaks
// are printed as [ measure ] lines.
#include "proctree.h"
#include "records/store.h"
#include "testenv.h"
#include "testsite.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>
#include <iostream>

// Readable texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace qu;
using test::HostileDetail;

namespace {

const QString kFirstCity = QStringLiteral("lijiang");
const QString kFirstName = QStringLiteral("丽江");
const QString kSecondCity = QStringLiteral("zhoushan");
const QString kSecondName = QStringLiteral("舟山");

struct Outcome {
    int exitCode = -1;
    QString out, err;
    test::TreeSample peak;
    std::vector<MerchantRecord> rows;
};

class HostileE2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        runDir = test::workDir() + QStringLiteral("/run");
        ASSERT_TRUE(test::makeRunFolder(runDir, QStringLiteral(QUILLON_EXE)));
        site = std::make_unique<test::TestSite>();
        QFile ini(runDir + QStringLiteral("/app/app.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(site->iniSection().toUtf8());
    }

    // A merchant of the first city whose row intake keeps as it is: the page form (name
    // in the heading), a plain name, a mobile number.
    QString plainMerchantPath() const
    {
        static const QRegularExpression mobile(QStringLiteral("1[3-9][0-9]{9}"));
        for (const QString& p : site->reachablePaths(kFirstCity)) {
            const auto m = site->merchant(p.section(QLatin1Char('?'), 0, 0));
            if (m && !m->embedded && !m->name.contains(QLatin1Char('&')) && mobile.match(m->phone).hasMatch())
                return p;
        }
        return {};
    }

    // Crawls both cities with the batch mode, sampling the process tree.
    Outcome crawl(const char* label)
    {
        QProcess p;
        p.setWorkingDirectory(runDir);
        p.setProcessEnvironment(test::headlessProgramEnvironment());
        p.start(runDir + QStringLiteral("/quillon"),
                {QStringLiteral("--city"), kFirstCity + QLatin1Char('@') + kFirstName, QStringLiteral("--city"),
                 kSecondCity + QLatin1Char('@') + kSecondName, QStringLiteral("--keyword"), QStringLiteral("火锅")});
        Outcome o;
        if (!p.waitForStarted(30000)) {
            ADD_FAILURE() << "batch run did not start";
            return o;
        }
        test::TreePeaks peaks(p.processId());
        if (!p.waitForFinished(400000)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "batch run did not end";
        }
        peaks.finish();
        o.peak = peaks.peak();
        o.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        o.out = QString::fromLocal8Bit(p.readAllStandardOutput());
        o.err = QString::fromLocal8Bit(p.readAllStandardError());
        DBconn db(runDir + QStringLiteral("/dwz.db"));
        o.rows = db.readRows(0, db.getTotalCountDitudata());
        std::cout << "[ measure ] " << label << ": peak RSS of the process tree " << o.peak.rssKiB / 1024
                  << " MiB (program " << o.peak.rootRssKiB / 1024 << " MiB), peak threads " << o.peak.threads
                  << " (program " << o.peak.rootThreads << "), " << o.peak.processes << " processes, "
                  << peaks.samples() << " samples" << std::endl;
        return o;
    }

    const MerchantRecord* rowOf(const Outcome& o, const QString& path) const
    {
        const QString url = QStringLiteral("https://") + site->host() + QLatin1Char('/') + path;
        for (const MerchantRecord& r : o.rows)
            if (r.url == url)
                return &r;
        return nullptr;
    }

    // The crawl went on: exit 0, both cities crawled, every reachable path of both asked
    // for, rows of both stored.
    void expectCrawlWentOn(const Outcome& o, const QString& hostilePath = {})
    {
        EXPECT_EQ(o.exitCode, 0) << o.out.toStdString() << o.err.toStdString();
        EXPECT_TRUE(o.out.contains(QStringLiteral("正在采集 ") + kSecondName)) << o.out.toStdString();
        for (const QString& city : {kFirstCity, kSecondCity})
            for (const QString& p : site->reachablePaths(city))
                EXPECT_GE(site->requestCount(p), 1) << "never asked for " << p.toStdString();
        int first = 0, second = 0;
        for (const MerchantRecord& r : o.rows) {
            first += r.city == kFirstName;
            second += r.city == kSecondName;
        }
        EXPECT_GT(first, hostilePath.isEmpty() ? 0 : 1);
        EXPECT_GT(second, 10);
    }

    void expectReadableText(HostileDetail kind, const char* label)
    {
        const QString path = plainMerchantPath();
        ASSERT_FALSE(path.isEmpty());
        const auto m = site->merchant(path.section(QLatin1Char('?'), 0, 0));
        site->setHostileDetail(kind, m->path);
        const Outcome o = crawl(label);
        expectCrawlWentOn(o, path);
        const MerchantRecord* row = rowOf(o, path);
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(row->title.contains(QChar(QChar::ReplacementCharacter))) << row->title.toStdString();
        EXPECT_EQ(QString(row->title).remove(QChar(QChar::ReplacementCharacter)), m->name);
        for (const QChar c : row->title)
            EXPECT_FALSE(c.isSurrogate()) << row->title.toStdString();
        EXPECT_EQ(row->address, m->address);
    }

    QString runDir;
    std::unique_ptr<test::TestSite> site;
};

TEST_F(HostileE2E, WellBehavedSiteForComparison)
{
    const Outcome o = crawl("well-behaved site");
    expectCrawlWentOn(o);
}

// The fetch stops reading at its 8 MiB limit and gives the path up: no row, never asked
// for pass after pass.
TEST_F(HostileE2E, HundredMiBDetailPageIsCutOffAndDropped)
{
    const QString path = plainMerchantPath();
    ASSERT_FALSE(path.isEmpty());
    site->setHostileDetail(HostileDetail::Huge, path.section(QLatin1Char('?'), 0, 0));
    const Outcome o = crawl("100 MiB detail page");
    expectCrawlWentOn(o, path);
    EXPECT_EQ(rowOf(o, path), nullptr);
    const test::HostileAnswers a = site->hostileAnswers();
    std::cout << "[ measure ] 100 MiB detail page: " << a.started << " answers, " << a.bytesSent / 1024
              << " KiB sent in all" << std::endl;
    EXPECT_GE(a.started, 1);
    EXPECT_LE(a.started, 3);  // dropped after its first answer (a second may already run)
    EXPECT_LT(a.bytesSent, a.started * 24LL * 1024 * 1024);  // the limit plus socket buffers
    EXPECT_EQ(a.ended, a.started);
}

// Each trickling answer is given up at the fetch's 30 s deadline; the path stays queued,
// and once the site answers normally its row arrives. Meanwhile the crawl goes on.
TEST_F(HostileE2E, TricklingDetailPageEndsAtTheFetchDeadline)
{
    const QString path = plainMerchantPath();
    ASSERT_FALSE(path.isEmpty());
    site->setHostileDetail(HostileDetail::Trickle, path.section(QLatin1Char('?'), 0, 0), 2);
    const Outcome o = crawl("trickling detail page");
    expectCrawlWentOn(o, path);
    // The site sees an answer end at its next byte (every 2 s) after the program closed
    // the connection, which may be after the program has exited.
    for (QDeadlineTimer settle(6000); site->hostileAnswers().ended < site->hostileAnswers().started && !settle.hasExpired();)
        QTest::qWait(100);
    const test::HostileAnswers a = site->hostileAnswers();
    std::cout << "[ measure ] trickling detail page: " << a.started << " answers, longest " << a.longestMs
              << " ms, " << a.bytesSent << " bytes sent in all" << std::endl;
    EXPECT_EQ(a.started, 2);
    EXPECT_EQ(a.ended, 2);
    EXPECT_GE(a.longestMs, 25000);
    EXPECT_LT(a.longestMs, 40000);  // 30 s, plus the next byte that finds the socket closed
    const MerchantRecord* row = rowOf(o, path);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->title, site->merchant(path.section(QLatin1Char('?'), 0, 0))->name);
}

// Invalid sequences read as U+FFFD; the rest of the name, the address and the row are kept.
TEST_F(HostileE2E, InvalidUtf8PageKeepsItsReadableText)
{
    expectReadableText(HostileDetail::BadUtf8, "invalid UTF-8 page");
}

TEST_F(HostileE2E, InvalidUtf16PageKeepsItsReadableText)
{
    expectReadableText(HostileDetail::BadUtf16, "invalid UTF-16 page");
}

// libcurl follows 10 redirects and gives up; the path is dropped after that.
TEST_F(HostileE2E, RedirectLoopIsGivenUp)
{
    const QString path = plainMerchantPath();
    ASSERT_FALSE(path.isEmpty());
    const QString bare = path.section(QLatin1Char('?'), 0, 0);
    site->setHostileDetail(HostileDetail::RedirectLoop, bare);
    const Outcome o = crawl("redirect loop");
    expectCrawlWentOn(o, path);
    EXPECT_EQ(rowOf(o, path), nullptr);
    int hops = 0;
    for (const test::SiteRequest& r : site->requests())
        hops += r.target.startsWith(QLatin1Char('/') + bare);
    std::cout << "[ measure ] redirect loop: " << hops << " requests to the looping page" << std::endl;
    EXPECT_GE(hops, 11);
    EXPECT_LE(hops, 3 * 11);  // one fetch (a second may already run), never pass after pass
}

// The site's scripts define tag, xlen, nxt and app on every city and result page; the
// crawl pages through them as through any other.
TEST_F(HostileE2E, PageGlobalsWithTheScriptsNames)
{
    site->setPagesDefineGlobals(true);
    const Outcome o = crawl("page globals app, tag, xlen, nxt");
    expectCrawlWentOn(o);
}

} // namespace
