/*
 * Measures main-thread event-loop stalls when QUILLON_STALL_PROBE names a file. A precise 10 ms
 * timer checks how late each timeout comes, and the probe keeps a count of stalls over 50 ms along
 * with the five worst. The destructor appends the summary line to that file.
 */
#include "stallprobe.h"

#include <QFile>
#include <algorithm>

namespace qu {

namespace {
constexpr int kPeriodMs = 10;
}

StallProbe::StallProbe() : path_(qEnvironmentVariable("QUILLON_STALL_PROBE"))
{
    if (path_.isEmpty())
        return;
    timer_ = std::make_unique<QTimer>();
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(kPeriodMs);
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { sample(); });
    clock_.start();
    last_ = clock_.nsecsElapsed();
    timer_->start();
}

void StallProbe::sample()
{
    const qint64 now = clock_.nsecsElapsed();
    // Lateness past the period: a timeout 75 ms after the previous one gives 65 ms, which is
    // counted as over 50; an early timeout gives a negative value.
    const qint64 stall = now - last_ - qint64(kPeriodMs) * 1000000;
    last_ = now;
    // The first timeout only marks the event loop's start (start-up work comes before it):
    // written at once, for start-up measurements.
    if (samples_++ == 0) {
        QFile out(path_);
        if (out.open(QIODevice::WriteOnly | QIODevice::Append))
            out.write("event loop turning\n");
        return;
    }
    if (stall > 50 * 1000000LL)
        ++over50_;
    worst_.emplace_back(stall, now);
    // Sorted longest first and cut to five, so the front entry is the maximum that the summary
    // reports.
    std::sort(worst_.begin(), worst_.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    if (worst_.size() > 5)
        worst_.resize(5);
}

StallProbe::~StallProbe()
{
    if (path_.isEmpty())
        return;
    // Stops sampling before the summary reads the fields.
    timer_.reset();
    QString line = QStringLiteral("samples=%1 max_stall_ms=%2 over_50ms=%3 worst=")
                       .arg(samples_)
                       .arg(worst_.empty() ? 0.0 : worst_.front().first / 1e6, 0, 'f', 1)
                       .arg(over50_);
    for (const auto& [stall, at] : worst_)
        line += QStringLiteral("%1@%2s ").arg(stall / 1e6, 0, 'f', 1).arg(at / 1e9, 0, 'f', 1);
    QFile out(path_);
    if (out.open(QIODevice::WriteOnly | QIODevice::Append))
        out.write(line.trimmed().toUtf8() + '\n');
}

} // namespace qu
