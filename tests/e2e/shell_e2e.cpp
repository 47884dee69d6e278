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
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QMap>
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
        ASSERT_TRUE(test::makeRunFolder(runDir, QStringLiteral(QUILLON_EXE)));
        QFile::copy(QFileInfo(QStringLiteral(QUILLON_EXE)).absolutePath() + QStringLiteral("/libs/cty"),
                    runDir + QStringLiteral("/libs/cty"));
    }

    static QProcessEnvironment loginEnvironment()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"QTWEBENGINE_DISABLE_SANDBOX", "QTWEBENGINE_CHROMIUM_FLAGS", "XDG_RUNTIME_DIR",
                                 "QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "QT_LOGGING_RULES"})
            env.remove(QString::fromLatin1(name));
        // The user's proxy settings file stays inside the test folder.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), test::workDir() + QStringLiteral("/config"));
        return env;
    }

    // `command` runs under /bin/sh in `folder` (default: the run folder).
    ShellRun shell(const QString& command, int timeoutMs = 240000, QString folder = QString()) const
    {
        if (folder.isEmpty())
            folder = runDir;
        QProcess p;
        p.setProcessEnvironment(loginEnvironment());
        p.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("cd \"%1\" && %2").arg(folder, command)});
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
    static void expectOnlyTheNotice(const ShellRun& r) { expectOnlyTheNotice(r.err); }
    static void expectOnlyTheNotice(const QString& err)
    {
        const ShellRun r{0, QString(), err};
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

TEST_F(ShellE2E, OutsideTheRunFolderEachModeSaysWhereToStartAndStartsNothing)
{
    const QString elsewhere = test::workDir() + QStringLiteral("/elsewhere");
    QDir(elsewhere).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QString exe = QStringLiteral("\"%1/quillon\"").arg(runDir);
    struct Case {
        const char* name;
        QString command;
        bool desktop;
    };
    const Case cases[] = {
        {"desktop program (as from a launcher)", QStringLiteral("QT_QPA_PLATFORM=offscreen ") + exe, true},
        {"crawl", exe + QStringLiteral(" --city lijiang@丽江 --keyword 火锅"), false},
        {"export only", exe + QStringLiteral(" --export csv --out rows"), false},
    };
    for (const Case& c : cases) {
        const ShellRun r = shell(c.command, 60000, elsewhere);
        EXPECT_EQ(r.exitCode, 1) << c.name;
        EXPECT_TRUE(r.err.contains(QStringLiteral("cd '%1' && ./quillon").arg(runDir))) << c.name << r.err.toStdString();
        EXPECT_EQ(r.err.contains(QStringLiteral("quillon.desktop")), c.desktop) << c.name << r.err.toStdString();
        EXPECT_EQ(r.err.count(QLatin1Char('\n')), 1) << c.name << r.err.toStdString();
        EXPECT_TRUE(QDir(elsewhere).isEmpty()) << c.name << ": files left in the working folder";
        EXPECT_FALSE(QFileInfo::exists(runDir + QStringLiteral("/cache"))) << c.name;
        EXPECT_FALSE(QFileInfo::exists(runDir + QStringLiteral("/dwz.db"))) << c.name;
    }
}

// A desktop entry value as the desktop entry format escapes it (\\ \s \n \t \r).
QString unescapeDesktopValue(const QString& v)
{
    QString out;
    for (qsizetype i = 0; i < v.size(); ++i) {
        if (v[i] != QLatin1Char('\\') || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        const QChar c = v[++i];
        out += c == QLatin1Char('s') ? QChar(u' ') : c == QLatin1Char('n') ? QChar(u'\n')
             : c == QLatin1Char('t') ? QChar(u'\t') : c == QLatin1Char('r') ? QChar(u'\r') : c;
    }
    return out;
}

// The program of an Exec value: the first argument, quoted or not.
QString execProgram(const QString& exec)
{
    QString program;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (quoted && c == QLatin1Char('\\') && i + 1 < exec.size())
            program += exec[++i];
        else if (!quoted && c == QLatin1Char(' '))
            break;
        else
            program += c;
    }
    return program;
}

TEST_F(ShellE2E, DesktopEntryStartsTheProgramInItsRunFolder)
{
    // The entry the build lays out beside the executable.
    const QString built = QFileInfo(QStringLiteral(QUILLON_EXE)).absolutePath();
    QFile file(built + QStringLiteral("/quillon.desktop"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QMap<QString, QString> entry;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            entry.insert(line.left(eq), unescapeDesktopValue(line.mid(eq + 1)));
    }
    EXPECT_EQ(entry.value(QStringLiteral("Type")), QStringLiteral("Application"));
    EXPECT_EQ(entry.value(QStringLiteral("Terminal")), QStringLiteral("false"));
    EXPECT_EQ(QFileInfo(execProgram(entry.value(QStringLiteral("Exec")))).canonicalFilePath(),
              QFileInfo(QStringLiteral(QUILLON_EXE)).canonicalFilePath());
    EXPECT_EQ(QFileInfo(entry.value(QStringLiteral("Path"))).canonicalFilePath(), QFileInfo(built).canonicalFilePath());

    // A launcher starts the program in Path: the desktop program comes up and stays
    // (here on the offscreen platform, in a run folder of the test's own).
    QProcess p;
    QProcessEnvironment env = loginEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(runDir);
    p.start(runDir + QStringLiteral("/quillon"), {});
    ASSERT_TRUE(p.waitForStarted());
    QDeadlineTimer up(60000);
    while (!(QFileInfo::exists(runDir + QStringLiteral("/dwz.db")) && QFileInfo::exists(runDir + QStringLiteral("/cache"))) &&
           !up.hasExpired() && p.state() == QProcess::Running)
        p.waitForFinished(100);
    EXPECT_FALSE(p.waitForFinished(3000)) << "the program ended: " << p.readAllStandardError().toStdString();
    EXPECT_TRUE(QFileInfo::exists(runDir + QStringLiteral("/dwz.db")));
    p.terminate();
    p.waitForFinished(30000);
    expectOnlyTheNotice(QString::fromLocal8Bit(p.readAllStandardError()));
}

} // namespace
