// The built executable started the way a user starts it from a shell on a server: `cd` to
// the run folder, then ./quillon, with the environment of a plain login (no display, no
// XDG_RUNTIME_DIR, none of the Qt WebEngine variables the other tests set). CI runs as
// root, so this is also the root user's first run. Standard error of a crawl carries the
// root notice (as root) and nothing else; an export-only run starts no browser and prints
// nothing there.
#include "records/store.h"
#include "testenv.h"
#include "testsite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace qu;

namespace {

struct ShellRun {
    int exitCode = -1;
    QString out;
    QString err;
};

class ShellE2E : public ::testing::Test {
protected:
    QString runDir;

    void SetUp() override
    {
        runDir = test::workDir() + QStringLiteral("/shell run");  // a space, as a user's folder may have
        QDir(runDir).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(runDir + QStringLiteral("/app")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLON_EXE), runDir + QStringLiteral("/quillon")));
        QFile::setPermissions(runDir + QStringLiteral("/quillon"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        test::installJqlite(runDir);
    }

    // `command` runs in the run folder under /bin/sh.
    ShellRun shell(const QString& command, int timeoutMs = 240000) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"QTWEBENGINE_DISABLE_SANDBOX", "QTWEBENGINE_CHROMIUM_FLAGS", "XDG_RUNTIME_DIR",
                                 "QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "QT_LOGGING_RULES"})
            env.remove(QString::fromLatin1(name));
        // The user's proxy settings file stays inside the test folder.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), test::workDir() + QStringLiteral("/config"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("cd \"%1\" && %2").arg(runDir, command)});
        ShellRun r;
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "run did not end: " << command.toStdString();
        }
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
        r.err = QString::fromLocal8Bit(p.readAllStandardError());
        return r;
    }

    // What standard error of a run with the browser may hold: the root notice, one line.
    static void expectOnlyTheNotice(const ShellRun& r)
    {
        if (::geteuid() == 0) {
            EXPECT_TRUE(r.err.startsWith(QStringLiteral("quillon: running as root"))) << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(QStringLiteral("sandbox"))) << r.err.toStdString();
            EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << r.err.toStdString();
            EXPECT_TRUE(r.err.endsWith(QLatin1Char('\n'))) << r.err.toStdString();
        } else {
            EXPECT_EQ(r.err, QString()) << r.err.toStdString();
        }
    }
};

TEST_F(ShellE2E, OneCityCrawlThenExportOnly)
{
    test::TestSite site;
    {
        QFile ini(runDir + QStringLiteral("/app/app.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(site.iniSection().toUtf8());
    }

    const ShellRun crawl = shell(QStringLiteral("./quillon --city lijiang@丽江 --keyword 火锅"));
    EXPECT_EQ(crawl.exitCode, 0) << crawl.out.toStdString() << crawl.err.toStdString();
    EXPECT_TRUE(crawl.out.contains(QStringLiteral("已完成"))) << crawl.out.toStdString();
    expectOnlyTheNotice(crawl);
    const qint64 stored = DBconn(runDir + QStringLiteral("/dwz.db")).getTotalCountDitudata();
    EXPECT_GT(stored, 5);

    // The export alone needs no browser: no `cache` folder, no sandbox notice. The folder
    // of --out is made as needed.
    ASSERT_TRUE(QDir(runDir + QStringLiteral("/cache")).removeRecursively());
    const QString out = test::workDir() + QStringLiteral("/shell out/new");
    QDir(test::workDir() + QStringLiteral("/shell out")).removeRecursively();
    const ShellRun exported = shell(QStringLiteral("./quillon --export csv --out \"%1/rows\"").arg(out));
    EXPECT_EQ(exported.exitCode, 0) << exported.out.toStdString() << exported.err.toStdString();
    EXPECT_EQ(exported.err, QString()) << exported.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(runDir + QStringLiteral("/cache")));
    QFile csv(out + QStringLiteral("/rows_1.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_EQ(csv.readAll().count('\n'), stored + 1);  // a heading line, then a line per row
}

} // namespace
