#pragma once
// Memory and threads of a process and all its descendants (the program and its Qt
// WebEngine helper processes), read from /proc. Linux only.
#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace qu::test {

struct TreeSample {
    qint64 rssKiB = 0;         // resident set of the whole tree
    int threads = 0;           // live threads of the whole tree
    int processes = 0;
    qint64 rootRssKiB = 0;     // the root process alone
    int rootThreads = 0;
};

namespace proctree_detail {

inline QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

// VmRSS (KiB) and Threads of one process; false when it is gone.
inline bool status(qint64 pid, qint64& rssKiB, int& threads)
{
    const QString text = readAll(QStringLiteral("/proc/%1/status").arg(pid));
    if (text.isEmpty())
        return false;
    rssKiB = 0;
    threads = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("VmRSS:")))
            rssKiB = line.mid(6).trimmed().section(QLatin1Char(' '), 0, 0).toLongLong();
        else if (line.startsWith(QLatin1String("Threads:")))
            threads = line.mid(8).trimmed().toInt();
    }
    return true;
}

} // namespace proctree_detail

// One reading of the tree under `root` (the root included).
inline TreeSample sampleTree(qint64 root)
{
    // Parent of every process: field 4 of /proc/PID/stat, after the ")" closing the name.
    QMap<qint64, QList<qint64>> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& e : entries) {
        bool isPid = false;
        const qint64 pid = e.toLongLong(&isPid);
        if (!isPid)
            continue;
        const QString stat = proctree_detail::readAll(QStringLiteral("/proc/%1/stat").arg(pid));
        const qsizetype close = stat.lastIndexOf(QLatin1Char(')'));
        if (close < 0)
            continue;
        const QStringList f = stat.mid(close + 2).split(QLatin1Char(' '));
        if (f.size() > 1)
            children[f.at(1).toLongLong()].append(pid);
    }
    TreeSample s;
    QList<qint64> todo{root};
    while (!todo.isEmpty()) {
        const qint64 pid = todo.takeLast();
        qint64 rss = 0;
        int threads = 0;
        if (!proctree_detail::status(pid, rss, threads))
            continue;
        s.rssKiB += rss;
        s.threads += threads;
        ++s.processes;
        if (pid == root) {
            s.rootRssKiB = rss;
            s.rootThreads = threads;
        }
        todo.append(children.value(pid));
    }
    return s;
}

// Samples a tree on a thread of its own every `periodMs` and keeps the peaks.
class TreePeaks {
public:
    explicit TreePeaks(qint64 root, int periodMs = 100) : root_(root)
    {
        thread_ = std::thread([this, periodMs] {
            while (!stop_) {
                take(sampleTree(root_));
                std::this_thread::sleep_for(std::chrono::milliseconds(periodMs));
            }
        });
    }
    ~TreePeaks() { finish(); }
    TreePeaks(const TreePeaks&) = delete;
    TreePeaks& operator=(const TreePeaks&) = delete;

    void finish()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    // Highest value of each field over the samples (each field on its own).
    TreeSample peak() const
    {
        std::lock_guard<std::mutex> lock(mu_);
        return peak_;
    }
    int samples() const
    {
        std::lock_guard<std::mutex> lock(mu_);
        return samples_;
    }

private:
    void take(const TreeSample& s)
    {
        if (s.processes == 0)
            return;
        std::lock_guard<std::mutex> lock(mu_);
        ++samples_;
        peak_.rssKiB = std::max(peak_.rssKiB, s.rssKiB);
        peak_.threads = std::max(peak_.threads, s.threads);
        peak_.processes = std::max(peak_.processes, s.processes);
        peak_.rootRssKiB = std::max(peak_.rootRssKiB, s.rootRssKiB);
        peak_.rootThreads = std::max(peak_.rootThreads, s.rootThreads);
    }

    qint64 root_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mu_;
    TreeSample peak_;
    int samples_ = 0;
};

} // namespace qu::test
