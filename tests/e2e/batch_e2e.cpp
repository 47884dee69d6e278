// The batch mode end to end: the real executable, run from a run folder of its own
// against the local copy of the site, at the product's 1000 ms tick.
#include "records/sqlconn.h"
#include "records/store.h"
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

struct BatchRun {
    int exitCode = -1;
    QString out;
    QString err;
};

class BatchE2E : public ::testing::Test {
protected:
    QString runDir;

    void SetUp() override
    {
        runDir = test::workDir() + QStringLiteral("/run");
        QDir(runDir).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(runDir + QStringLiteral("/app")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLON_EXE), runDir + QStringLiteral("/quillon")));
        QFile::setPermissions(runDir + QStringLiteral("/quillon"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        test::installJqlite(runDir);
    }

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
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), test::workDir() + QStringLiteral("/config"));
        p.setProcessEnvironment(env);
    }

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
    EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), (stored + 4) / 5);
}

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
    QDeadlineTimer started(60000);
    while (!out.contains(QStringLiteral("正在采集 北京")) && !started.hasExpired()) {
        p.waitForReadyRead(200);
        out += QString::fromLocal8Bit(p.readAllStandardOutput());
    }
    ASSERT_TRUE(out.contains(QStringLiteral("正在采集 北京"))) << out.toStdString();
    QTest::qWait(3000);
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(60000));
    out += QString::fromLocal8Bit(p.readAllStandardOutput());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(out.contains(QStringLiteral("停止采集（Ctrl-C）"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("已完成"))) << out.toStdString();
}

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

// Batch options a scheduled run needs: a time limit that stops like the stop button,
// quiet output.
TEST_F(BatchE2E, TimeLimitAndQuiet)
{
    test::TestSiteOptions options;
    options.pageSize = 6;
    test::TestSite site(options);
    writeSite(site);
    QElapsedTimer clock;
    clock.start();
    const BatchRun r = run({QStringLiteral("--city"), QStringLiteral("bj@北京"), QStringLiteral("--keyword"),
                            QStringLiteral("火锅"), QStringLiteral("--max-minutes"), QStringLiteral("0.25"),
                            QStringLiteral("--quiet")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    // 15 s of crawling (the city has more pages than that), then the running fetches.
    EXPECT_GE(clock.elapsed(), 15000);
    EXPECT_LE(clock.elapsed(), 90000);
    DBconn db(runDir + QStringLiteral("/dwz.db"));
    EXPECT_GT(db.getTotalCountDitudata(), 0);
}

TEST_F(BatchE2E, WrongArgumentsExitWithTwoAndHelpWithZero)
{
    const BatchRun bad = run({QStringLiteral("--city"), QStringLiteral("nocode")}, 30000);
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(bad.err.contains(QStringLiteral("--city"))) << bad.err.toStdString();
    // A mistyped or unknown option never starts the desktop program.
    const BatchRun typo = run({QStringLiteral("--ciyt"), QStringLiteral("bj@北京")}, 30000);
    EXPECT_EQ(typo.exitCode, 2);
    EXPECT_TRUE(typo.err.contains(QStringLiteral("Unknown option: --ciyt"))) << typo.err.toStdString();
    const BatchRun unknown = run({QStringLiteral("--resume")}, 30000);
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("Unknown option: --resume"))) << unknown.err.toStdString();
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
        const QStringList lines = r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const auto named = std::find_if(lines.begin(), lines.end(), [&](const QString& l) {
            return l.contains(store) && l.contains(QStringLiteral("file is not a database"));
        });
        ASSERT_NE(named, lines.end()) << r.err.toStdString();
        EXPECT_FALSE(named->contains(QLatin1Char('\r'))) << named->toStdString();
        EXPECT_FALSE(QDir(out).exists() && !QDir(out).entryList(QDir::Files).isEmpty());
    }
    EXPECT_TRUE(site.searches().isEmpty());
}

} // namespace
