/*
 * Tracks which endpoint the detail fetches and the browser use, how many detail fetches failed
 * since the last switch and how many switches this crawl made. The session's start and stop
 * signals and the crawl core's fetch and switch events feed it, and each update emits changed()
 * with the new text().
 */
#include "proxyhealth.h"

#include "crawler/crawlstate.h"
#include "session/crawlsession.h"

namespace qu {
namespace {

QString shown(const QString& endpoint) { return endpoint.isEmpty() ? QStringLiteral("直连") : endpoint; }

QString detailNow()
{
    // The detail fetches' endpoint comes from the crawl state's HTTP proxy as "host:port"; an
    // empty host means direct and gives an empty string, which shown() turns into 直连.
    const CrawlState::Endpoint e = crawlState().httpProxy();
    return e.host.isEmpty() ? QString() : e.host + QLatin1Char(':') + e.port;
}

} // namespace

ProxyHealth::ProxyHealth(CrawlSession& session, QObject* parent) : QObject(parent)
{
    connect(&session, &CrawlSession::crawlStarted, this, [this] {
        // The detail fetches keep their endpoint across crawls; the browser starts direct.
        detail_ = detailNow();
        browser_.clear();
        failures_ = 0;
        switches_ = 0;
        emit changed(text());
    });
    connect(&session, &CrawlSession::crawlStopped, this, [this] {
        browser_.clear();  // the stop sequence resets the browser's proxy
        emit changed(text());
    });
    connect(&crawlEvents(), &CrawlEvents::detailFetched, this, [this](const DetailEntry&, FetchOutcome outcome) {
        if (outcome == FetchOutcome::Ok)
            return;
        ++failures_;
        emit changed(text());
    });
    connect(&crawlEvents(), &CrawlEvents::proxySwitched, this, [this](bool toBrowser, const QString& endpoint) {
        (toBrowser ? browser_ : detail_) = endpoint;
        const int before = failures_;
        failures_ = 0;
        ++switches_;
        emit switched(toBrowser, endpoint, before, switches_);
        emit changed(text());
    });
}

QString ProxyHealth::text() const
{
    QString proxy = shown(detail_);
    if (browser_ != detail_)
        proxy = QStringLiteral("详情 %1，浏览器 %2").arg(shown(detail_), shown(browser_));
    return QStringLiteral("代理：%1 · 切换后失败 %2 次 · 本次切换 %3 次").arg(proxy).arg(failures_).arg(switches_);
}

} // namespace qu
