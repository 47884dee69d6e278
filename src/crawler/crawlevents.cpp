/*
 * Provides the process-wide CrawlEvents object and turns fetch outcomes and city endings into
 * display text. reportFetch may be called from any thread. On the object's own thread it emits
 * detailFetched directly; from elsewhere it copies entry and outcome into a queued call that emits
 * on that thread.
 */
#include "crawlevents.h"

#include <QCoreApplication>
#include <QThread>

namespace qu {

CrawlEvents& crawlEvents()
{
    // Created once, on the first call. When an application exists it is moved to the application's
    // thread, so queued emits arrive there; before that it stays on the calling thread.
    static CrawlEvents* events = [] {
        auto* e = new CrawlEvents;  // lives as long as the process
        if (QCoreApplication* app = QCoreApplication::instance())
            e->moveToThread(app->thread());
        return e;
    }();
    return *events;
}

void CrawlEvents::reportFetch(const DetailEntry& entry, FetchOutcome outcome)
{
    if (QThread::currentThread() == thread()) {
        emit detailFetched(entry, outcome);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, entry, outcome] { emit detailFetched(entry, outcome); }, Qt::QueuedConnection);
}

QString fetchOutcomeText(FetchOutcome outcome)
{
    switch (outcome) {
    case FetchOutcome::Ok: return QStringLiteral("成功");
    case FetchOutcome::NoName: return QStringLiteral("无名称");
    case FetchOutcome::Blocked: return QStringLiteral("被拦截");
    case FetchOutcome::Short: return QStringLiteral("页面过短");
    case FetchOutcome::NotFound: return QStringLiteral("404");
    case FetchOutcome::Timeout: return QStringLiteral("超时");
    case FetchOutcome::NetworkError: return QStringLiteral("网络错误");
    }
    // A value outside the listed enumerators yields an empty string.
    return {};
}

QString cityEndText(CityEnd end)
{
    switch (end) {
    case CityEnd::Finished: return QStringLiteral("采集完毕");
    case CityEnd::NoProgress: return QStringLiteral("无进展转下一城市");
    case CityEnd::GaveUp: return QStringLiteral("恢复中放弃");
    case CityEnd::Stopped: return QStringLiteral("已停止");
    }
    return {};
}

} // namespace qu
