// Latency of one app call from a page script to the main thread.
//
// The page stamps each call with performance.timeOrigin + performance.now() (ms since
// the epoch, sub-millisecond); the receiver compares it with the wall clock when the
// message arrives. Both clocks are the system clock, so the figures are one-way
// latencies (give or take the clock coarsening Chromium applies, well under 0.1 ms).
//
//   spaced: 1000 calls, one every 2 ms (what a crawler page does)
//   burst:  1000 calls in one loop (worst case queueing; also the throughput)
#include "browser/bridgepage.h"
#include "browser/webenginesetup.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

double wallMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

struct Figures {
    std::vector<double> latencies;
    double firstArrival = 0;
    double lastArrival = 0;
};

Figures measure(qu::BridgePage* page, const QString& script, int calls)
{
    Figures f;
    QEventLoop loop;
    auto conn = QObject::connect(page, &qu::BridgePage::processMessage, page,
                                 [&](const QString& name, const QStringList& args) {
                                     const double now = wallMs();
                                     if (name != QLatin1String("checkPageEnd"))
                                         return;
                                     if (f.latencies.empty())
                                         f.firstArrival = now;
                                     f.lastArrival = now;
                                     f.latencies.push_back(now - args.value(0).toDouble());
                                     if (int(f.latencies.size()) == calls)
                                         loop.quit();
                                 });
    page->runJavaScript(script);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(conn);
    return f;
}

void print(const char* label, Figures f, int calls)
{
    if (f.latencies.size() != size_t(calls)) {
        std::printf("%-7s incomplete: %zu of %d calls arrived\n", label, f.latencies.size(), calls);
        return;
    }
    std::sort(f.latencies.begin(), f.latencies.end());
    const double median = f.latencies[f.latencies.size() / 2];
    const double p99 = f.latencies[f.latencies.size() * 99 / 100];
    std::printf("%-7s calls=%d  latency ms: min=%.3f median=%.3f p99=%.3f max=%.3f  arrivals span %.1f ms\n", label,
                calls, f.latencies.front(), median, p99, f.latencies.back(), f.lastArrival - f.firstArrival);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    qu::prepareWebEngine();
    QApplication app(argc, argv);

    QFile page(dir.filePath(QStringLiteral("page.html")));
    page.open(QIODevice::WriteOnly);
    page.write("<!DOCTYPE html><html><body>bench</body></html>");
    page.close();

    QWebEngineView view;
    view.setAttribute(Qt::WA_DontShowOnScreen);
    auto* bridge = new qu::BridgePage(&view);
    view.setPage(bridge);
    view.resize(1117, 642);
    view.show();
    {
        QEventLoop loop;
        QObject::connect(bridge, &QWebEnginePage::loadFinished, &loop, &QEventLoop::quit);
        view.load(qu::localFileUrl(page.fileName()));
        loop.exec();
    }

    constexpr int kCalls = 1000;
    const auto stamp = QStringLiteral("String(performance.timeOrigin + performance.now())");
    // Warm-up, not counted.
    measure(bridge, QStringLiteral("for (var i = 0; i < 100; i++) app.checkPageEnd(%1);").arg(stamp), 100);

    print("spaced", measure(bridge, QStringLiteral("(function () { var n = 0; (function tick() {"
                                                   " app.checkPageEnd(%1); if (++n < %2) setTimeout(tick, 2); })(); })();")
                                        .arg(stamp)
                                        .arg(kCalls),
                            kCalls),
          kCalls);
    print("burst", measure(bridge, QStringLiteral("for (var i = 0; i < %2; i++) app.checkPageEnd(%1);").arg(stamp).arg(kCalls),
                           kCalls),
          kCalls);
    return 0;
}
