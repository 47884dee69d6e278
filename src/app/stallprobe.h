#pragma once
// Event-loop latency probe, for measurements (bench/crawl/stalls.sh): with the
// environment variable QUILLON_STALL_PROBE naming a file, a precise 10 ms timer runs on
// the main thread for the life of the probe, and how late each of its timeouts comes is
// the time the main thread's event loop could not turn (counted from the loop's first
// turn: the start-up before it is not a stall). At that first turn it writes the line
// "event loop turning" to the file (the desktop program's main window is shown and
// ready by then: bench/console/startup.py). At the end the probe writes one line: the samples, the longest stall, stalls over 50 ms, and the five
// longest with their time since the start (all in ms). Without the variable it does
// nothing.
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <memory>
#include <vector>

namespace qu {

class StallProbe {
public:
    StallProbe();  // reads QUILLON_STALL_PROBE
    ~StallProbe();  // writes the line
    StallProbe(const StallProbe&) = delete;
    StallProbe& operator=(const StallProbe&) = delete;

private:
    void sample();

    QString path_;
    std::unique_ptr<QTimer> timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;   // ns
    qint64 samples_ = 0;
    int over50_ = 0;
    std::vector<std::pair<qint64, qint64>> worst_;  // (stall ns, at ns), the five longest
};

} // namespace qu
