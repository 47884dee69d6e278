// Start-up of an export-only batch run (quillon --export csv --out ...) with 100 000
// stored rows: the executable is started in a run folder of its own, and the time from
// its start to the first file it creates in the output folder (the writers begin) is the
// start-up; the time to its exit is the whole run. For scale, `quillon --help`: loading the
// executable and its shared libraries (Qt WebEngine's among them), nothing else. Medians of
// seven runs.
//
// Usage: bench_exportstart [path of a quillon executable]   (default: the one built here)
// Any build can be measured this way, an earlier one included.
#include "records/store.h"
#include "samplerows.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <poll.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString exe = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(QUILLON_EXE);
    QTemporaryDir dir;
    const QString run = dir.filePath(QStringLiteral("run"));
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(run + QStringLiteral("/app"));
    QDir().mkpath(out);
    if (!QFile::copy(exe, run + QStringLiteral("/quillon"))) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(exe));
        return 1;
    }
    QFile::setPermissions(run + QStringLiteral("/quillon"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    {
        qu::DBconn db(run + QStringLiteral("/dwz.db"));
        db.initDB();
        std::vector<qu::MerchantRecord> rows;
        rows.reserve(100000);
        for (int i = 0; i < 100000; ++i)
            rows.push_back(qu::bench::sampleRecord(i));
        db.addRows(rows);
        std::printf("store: %lld rows\n", static_cast<long long>(db.getTotalCountDitudata()));
    }
    QDir().mkpath(dir.filePath(QStringLiteral("xdg")));
    QFile::setPermissions(dir.filePath(QStringLiteral("xdg")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("xdg")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    if (::geteuid() == 0)
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));  // what earlier builds needed

    std::vector<double> helpMs;
    for (int k = 0; k < 7; ++k) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(run);
        QElapsedTimer t;
        t.start();
        p.start(run + QStringLiteral("/quillon"), {QStringLiteral("--help")});
        p.waitForFinished(60000);
        helpMs.push_back(t.nsecsElapsed() / 1e6);
    }
    std::vector<double> startMs, totalMs;
    for (int k = 0; k < 7; ++k) {
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        const int fd = ::inotify_init1(IN_NONBLOCK);
        ::inotify_add_watch(fd, QFile::encodeName(out).constData(), IN_CREATE);
        QElapsedTimer t;
        std::atomic<qint64> firstFileNs{-1};
        std::atomic<bool> stop{false};
        std::thread watcher([&] {
            pollfd p{fd, POLLIN, 0};
            while (!stop && firstFileNs < 0) {
                if (::poll(&p, 1, 20) > 0)
                    firstFileNs = t.nsecsElapsed();
            }
        });
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(run);
        t.start();
        p.start(run + QStringLiteral("/quillon"),
                {QStringLiteral("--export"), QStringLiteral("csv"), QStringLiteral("--out"), out + QStringLiteral("/rows")});
        p.waitForFinished(300000);
        const qint64 total = t.nsecsElapsed();
        stop = true;
        watcher.join();
        ::close(fd);
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || firstFileNs < 0) {
            std::fprintf(stderr, "run failed (exit %d): %s\n", p.exitCode(), p.readAllStandardError().constData());
            return 1;
        }
        startMs.push_back(firstFileNs / 1e6);
        totalMs.push_back(total / 1e6);
    }
    std::printf("export-only run, 100 000 rows, csv: start-up %.0f ms (start to first export file), "
                "whole run %.0f ms; quillon --help %.0f ms (medians of 7)\n",
                median(startMs), median(totalMs), median(helpMs));
    std::printf("after the runs, the run folder holds: %s\n",
                qPrintable(QDir(run).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).join(QLatin1Char(' '))));
    return 0;
}
