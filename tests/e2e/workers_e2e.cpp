// Many machines, one harvest, end to end: the real executable as batch workers sharing
// the test cluster's PostgreSQL store and job queue, crawling the local copy of the site
// from a run folder of their own; one of them killed in the middle of a city.
#include "pgtest.h"
#include "records/intake.h"
#include "records/jobqueue.h"
#include "records/pgconn.h"
#include "records/store.h"
#include "testenv.h"
#include "testsite.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QSysInfo>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>

using namespace qu;

namespace {

struct Finished {
    int exitCode = -1;
    QString out, err;
};

class WorkersE2E : public ::testing::Test {
protected:
    QString runDir;

    void SetUp() override
    {
        runDir = test::workDir() + QStringLiteral("/run");
        ASSERT_TRUE(test::makeRunFolder(runDir, QStringLiteral(QUILLON_EXE)));
    }

    void writeIni(const QString& text)
    {
        QFile ini(runDir + QStringLiteral("/app/app.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(text.toUtf8());
    }

    void prepare(QProcess& p) const
    {
        p.setWorkingDirectory(runDir);
        p.setProcessEnvironment(test::headlessProgramEnvironment());
    }

    Finished run(const QStringList& args, int timeoutMs = 60000)
    {
        QProcess p;
        prepare(p);
        p.start(runDir + QStringLiteral("/quillon"), args);
        Finished r;
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "run did not end: " << args.join(' ').toStdString();
        }
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
        r.err = QString::fromLocal8Bit(p.readAllStandardError());
        return r;
    }

    std::unique_ptr<QProcess> startWorker(const QString& url, int leaseSeconds)
    {
        auto p = std::make_unique<QProcess>();
        prepare(*p);
        p->start(runDir + QStringLiteral("/quillon"),
                 {QStringLiteral("--store"), url, QStringLiteral("--worker"), QStringLiteral("--lease-seconds"),
                  QString::number(leaseSeconds)});
        EXPECT_TRUE(p->waitForStarted());
        return p;
    }

    static QString workerOf(const QProcess& p)
    {
        return QStringLiteral("%1:%2").arg(QSysInfo::machineHostName()).arg(p.processId());
    }
};

// Three workers crawl five cities from one queue; the one crawling 厦门 is killed with
// SIGKILL in the middle of it. Another worker takes the city over once the lease runs
// out: every job ends done, and every merchant a crawl can reach is stored once.
TEST_F(WorkersE2E, ThreeWorkersOneKilledMidCityEveryMerchantStoredOnce)
{
    test::TestSiteOptions options;
    options.pageSize = 6;
    options.moreCities = true;
    test::TestSite site(options);
    writeIni(site.iniSection());
    const QString url = test::pgFreshUrl();
    ASSERT_FALSE(url.isEmpty());
    const QStringList cities = {"xm@厦门", "sanya@三亚", "zhoushan@舟山", "dali@大理", "lijiang@丽江"};

    QStringList enqueue = {QStringLiteral("--store"), url, QStringLiteral("--enqueue"), QStringLiteral("--keyword"),
                           QStringLiteral("火锅")};
    for (const QString& c : cities)
        enqueue << QStringLiteral("--city") << c;
    const Finished added = run(enqueue);
    ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
    EXPECT_TRUE(added.out.contains(QStringLiteral("加入 5 个任务"))) << added.out.toStdString();

    constexpr int LeaseSeconds = 8;
    std::vector<std::unique_ptr<QProcess>> workers;
    for (int i = 0; i < 3; ++i)
        workers.push_back(startWorker(url, LeaseSeconds));

    // The victim: the worker of 厦门 once it stored a few rows and has paths still open.
    PgConnection db(url);
    QString victimName;
    QProcess* victim = nullptr;
    QDeadlineTimer deadline(300000);
    while (!victim && !deadline.hasExpired()) {
        QTest::qWait(200);
        if (db.exec("SELECT to_regclass('ditudata') IS NULL").text(0, 0) == QLatin1String("t"))
            continue;  // no worker has made the tables yet
        const PgResult r = db.exec(
            "SELECT j.worker, (SELECT count(*) FROM ditudata d WHERE d.city='厦门'),"
            " (SELECT count(*) FROM quillon_job_paths p WHERE p.job_id=j.id AND NOT p.fetched) "
            "FROM quillon_jobs j WHERE j.city='xm@厦门' AND j.state=1");
        if (r.rows() == 1 && r.int64(0, 1) >= 3 && r.int64(0, 2) >= 1) {
            for (const auto& w : workers)
                if (workerOf(*w) == r.text(0, 0))
                    victim = w.get();
            victimName = r.text(0, 0);
        }
    }
    ASSERT_NE(victim, nullptr) << "厦门 never got under way";
    const qint64 storedBeforeKill = db.exec("SELECT count(*) FROM ditudata WHERE city='厦门'").int64(0, 0);
    ::kill(pid_t(victim->processId()), SIGKILL);
    victim->waitForFinished(10000);

    QString output;
    for (const auto& w : workers) {
        if (w.get() == victim)
            continue;
        ASSERT_TRUE(w->waitForFinished(600000)) << "a worker did not end";
        output += QString::fromLocal8Bit(w->readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(w->readAllStandardError());
        EXPECT_EQ(w->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(w->exitCode(), 0) << err.toStdString();
    }
    EXPECT_TRUE(output.contains(QStringLiteral("接手任务 #1 xm@厦门 火锅"))) << output.toStdString();

    // Every job done; 厦门 finished by another worker after the first claim was lost.
    const std::vector<JobInfo> jobs = JobQueue(url, QStringLiteral("check")).list();
    ASSERT_EQ(jobs.size(), 5u);
    for (const JobInfo& j : jobs) {
        EXPECT_EQ(j.state, JobState::Done) << j.order.city.toStdString();
        if (j.order.city == QLatin1String("xm@厦门")) {
            EXPECT_EQ(j.attempts, 2);
            EXPECT_NE(j.worker, victimName);
        }
    }
    EXPECT_GT(db.exec("SELECT count(*) FROM ditudata WHERE city='厦门'").int64(0, 0), storedBeforeKill);

    // Stored once: no url twice, no row outside the reachable merchants of the five cities.
    EXPECT_EQ(db.exec("SELECT count(*) - count(DISTINCT url) FROM ditudata").int64(0, 0), 0);
    const QString prefix = QStringLiteral("https://") + site.host() + QLatin1Char('/');
    QHash<QString, QString> reachableCity;  // url -> city code
    for (const QString& c : cities) {
        const QString code = c.section('@', 0, 0);
        for (const QString& path : site.reachablePaths(code))
            reachableCity.insert(prefix + path, code);
    }
    const PgResult stored = db.exec("SELECT url, mobile FROM ditudata");
    QSet<QString> storedUrls;
    QSet<QString> storedMobiles;  // scrambled, as stored
    for (int i = 0; i < stored.rows(); ++i) {
        storedUrls << stored.text(i, 0);
        storedMobiles << stored.text(i, 1);
        EXPECT_TRUE(reachableCity.contains(stored.text(i, 0))) << stored.text(i, 0).toStdString();
    }
    // Every reachable merchant whose row intake takes is stored, unless intake dropped it
    // as showing a number already shown (merchants of a chain share one).
    int expected = 0;
    for (auto it = reachableCity.cbegin(); it != reachableCity.cend(); ++it) {
        const auto m = site.merchant(it.key().mid(prefix.size()).section(QLatin1Char('?'), 0, 0));
        ASSERT_TRUE(m.has_value()) << it.key().toStdString();
        ResultGrid grid;
        const IntakeOutcome alone = intakeRow(grid, {}, IntakeFields{m->name, m->phone, m->address, {}, {}, it.key()});
        if (!alone.accepted)
            continue;
        ++expected;
        if (!storedUrls.contains(it.key())) {
            PgConnection check(url);
            const bool shared = check.exec("SELECT count(*) FROM ditudata WHERE mobile=$1 AND mobile<>''",
                                           {qu::scrambleText(alone.record.mobile)})
                                    .int64(0, 0) > 0;
            EXPECT_TRUE(shared) << "not stored: " << it.key().toStdString() << " " << m->name.toStdString();
        }
    }
    EXPECT_GT(expected, 60);  // the five cities hold that many merchants a crawl takes

    // The rows export from the server with the same writers.
    const Finished exported = run({QStringLiteral("--store"), url, QStringLiteral("--export"), QStringLiteral("csv"),
                              QStringLiteral("--out"), test::workDir() + QStringLiteral("/out/all")});
    ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    QFile csv(test::workDir() + QStringLiteral("/out/all_1.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_EQ(csv.readAll().count('\n'), stored.rows() + 1);
}

// A worker started while the server is down waits, says so, and goes on when it is up.
TEST_F(WorkersE2E, AWorkerStartedWhileTheServerIsDownWaitsForIt)
{
    test::TestSiteOptions options;
    options.pageSize = 6;
    test::TestSite site(options);
    test::OwnPgCluster server;
    ASSERT_FALSE(server.url().isEmpty());
    // The store's address from app.ini this time.
    writeIni(site.iniSection() + QStringLiteral("\n[STORE]\nurl=%1\n").arg(server.url()));
    const Finished added = run({QStringLiteral("--enqueue"), QStringLiteral("--city"), QStringLiteral("lijiang@丽江"),
                           QStringLiteral("--keyword"), QStringLiteral("火锅"), QStringLiteral("--no-landline")});
    ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
    server.pause();

    QProcess worker;
    prepare(worker);
    worker.start(runDir + QStringLiteral("/quillon"), {QStringLiteral("--worker"), QStringLiteral("--lease-seconds"),
                                                       QStringLiteral("10")});
    QString out;
    QDeadlineTimer deadline(120000);
    while (!out.contains(QStringLiteral("等待数据库服务器")) && !deadline.hasExpired()) {
        worker.waitForReadyRead(200);
        out += QString::fromLocal8Bit(worker.readAllStandardOutput());
    }
    ASSERT_TRUE(out.contains(QStringLiteral("等待数据库服务器"))) << out.toStdString();
    const QString err = QString::fromLocal8Bit(worker.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("无法连接数据库服务器"))) << err.toStdString();
    EXPECT_FALSE(worker.waitForFinished(3000));  // still waiting
    server.resume();
    ASSERT_TRUE(worker.waitForFinished(240000));
    out += QString::fromLocal8Bit(worker.readAllStandardOutput());
    EXPECT_EQ(worker.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("数据库服务器已恢复"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("任务 #1 lijiang@丽江 火锅 [不要座机] 完成"))) << out.toStdString();

    const Finished status = run({QStringLiteral("--status")});
    EXPECT_EQ(status.exitCode, 0);
    EXPECT_TRUE(status.out.contains(QStringLiteral("完成 1"))) << status.out.toStdString();
}

// Wrong store addresses, a server that is not there and a wrong password: one line each,
// exit status 2 or 1, the password never shown.
TEST_F(WorkersE2E, StoreFaultsGiveOneClearLine)
{
    writeIni(QString());
    const QString good = test::pgServerUrl();
    struct Case {
        const char* what;
        QString url;
        int exitCode;
        QString says;
    };
    const Case cases[] = {
        {"not a port", QStringLiteral("postgresql://quillon:pw@127.0.0.1:port/db"), 2, "is not a port number"},
        {"unknown option", QStringLiteral("postgresql://quillon@127.0.0.1/db?colour=red"), 2, "invalid URI query parameter"},
        {"refused", QStringLiteral("postgresql://quillon:pw@127.0.0.1:1/quillon"), 1, "Connection refused"},
        {"wrong password", test::pgUrlWithPassword(good, QStringLiteral("n0t-it")), 1,
         "password authentication failed for user \"quillon\""},
    };
    for (const Case& c : cases) {
        for (const QString& command : {QStringLiteral("--status"), QStringLiteral("--export")}) {
            QStringList args = {QStringLiteral("--store"), c.url, command};
            if (command == QLatin1String("--export"))
                args << QStringLiteral("csv") << QStringLiteral("--out") << QStringLiteral("x");
            const Finished r = run(args);
            EXPECT_EQ(r.exitCode, c.exitCode) << c.what << " " << command.toStdString();
            EXPECT_TRUE(r.err.contains(c.says)) << c.what << ": " << r.err.toStdString();
            EXPECT_FALSE(r.err.contains(QStringLiteral("n0t-it"))) << c.what;
            EXPECT_EQ(r.err.trimmed().count('\n') <= 1, true) << c.what << ": " << r.err.toStdString();
        }
    }
    // The queue's commands and the worker need a server store.
    const Finished noStore = run({QStringLiteral("--status")});
    EXPECT_EQ(noStore.exitCode, 2);
    EXPECT_TRUE(noStore.err.contains(QStringLiteral("--status needs a PostgreSQL store"))) << noStore.err.toStdString();
}

} // namespace
